// A prepared statement of the engine's connection, finalized on destruction.
#pragma once

struct sqlite3_stmt;

namespace gdb {

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& o) noexcept : m_stmt(o.m_stmt) { o.m_stmt = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    ~Statement();
    sqlite3_stmt* Get() const noexcept { return m_stmt; }
    // The address for a new statement; the one held until now is finalized first.
    sqlite3_stmt** Put() noexcept;
    explicit operator bool() const noexcept { return m_stmt != nullptr; }
    // Resets the statement and clears its bindings.
    void Reset() noexcept;
    // Resets the statement for its next run, keeping the bindings (a statement whose every
    // parameter is bound again before each step).
    void Rewind() noexcept;
    // Finalizes the statement now.
    void Finalize() noexcept { Put(); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace gdb
