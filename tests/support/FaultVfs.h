// A SQLite VFS over SQLite's default one that fails chosen operations of the files opened
// through it, so that tests see what a failing disk does: the nth read, write, sync or lock
// (counted together over every file, from the moment it is armed) returns the error given
// (SQLITE_IOERR_..., SQLITE_FULL, SQLITE_BUSY), once or from then on. Waits of SQLite's busy
// handler on connections of this VFS return at once, so that a lock held "for ever" fails
// after the connection's busy time-out without taking its time, and syncs never wait for
// the disk.
#pragma once

#include <atomic>

namespace testing_support {

class FaultVfs {
public:
    enum Op : unsigned { Read = 1, Write = 2, Sync = 4, Lock = 8 };

    // The one instance, registered with SQLite (not as the default) on first use.
    static FaultVfs& Get();
    static constexpr const char* kName = "quorvel-fault";

    // From now on the nth operation of the kinds in `ops` (1 for the first) fails with rc;
    // with `sticky` every one after it fails too.
    void Arm(unsigned ops, int n, int rc, bool sticky = false);
    void Disarm();
    // Operations of the armed kinds counted since Arm.
    int Seen() const { return m_seen.load(); }
    // Whether an operation was failed since Arm.
    bool Fired() const { return m_fired.load(); }

    // For the file shim: the result an operation of that kind gets now, 0 to run it.
    int Next(Op op);

private:
    FaultVfs() = default;
    std::atomic<unsigned> m_ops{0};
    std::atomic<int> m_n{0};
    std::atomic<int> m_rc{0};
    std::atomic<bool> m_sticky{false};
    std::atomic<int> m_seen{0};
    std::atomic<bool> m_fired{false};
};

}  // namespace testing_support
