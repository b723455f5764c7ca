// A replica log that keeps every call with all its arguments, for tests that check what
// the library writes. WillLog answers from a level limit the test sets (every level by
// default).
//
// Where the library makes its log by class id, ScopedRecordingReplicaLog puts the
// recording log in place of the replica file log class for a scope; every log made then
// records into one shared list of calls.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ReplicaFileLog.h"

namespace testing_support {

struct ReplicaLogCall {
    enum class Kind { LogMessage, LogMessageWithTime, WillLog };
    Kind kind;
    std::u16string source;
    std::u16string second;
    std::u16string third;
    std::u16string message;
    LONG level = 0;
    LONG code = 0;                  // 0 for WillLog
    std::optional<double> seconds;  // LogMessageWithTime only

    // A plain line, for comparisons with what was written.
    static ReplicaLogCall Line(std::u16string source, std::u16string second, std::u16string third,
                               std::u16string message, LONG level, LONG code) {
        return {Kind::LogMessage, std::move(source), std::move(second), std::move(third), std::move(message), level,
                code, std::nullopt};
    }
    friend bool operator==(const ReplicaLogCall&, const ReplicaLogCall&) = default;
};
// For test failure messages.
void PrintTo(const ReplicaLogCall& call, std::ostream* os);

// The calls of every log that records into it, in order, and the level limit they answer
// WillLog with.
struct ReplicaLogRecord {
    std::vector<ReplicaLogCall> calls;
    LONG willLogUpTo = 100;
    // The lines written (both kinds of writes), without the WillLog questions.
    std::vector<ReplicaLogCall> Lines() const;
    // The messages of the lines written.
    std::vector<std::u16string> Messages() const;
};

class RecordingReplicaLog final : public IReplicaFileLog {
public:
    // A new log (one reference, the caller's) that records into record, or into a record
    // of its own.
    static ComPtr<IReplicaFileLog> Create(std::shared_ptr<ReplicaLogRecord> record = nullptr);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT LogMessage(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third, const OLECHAR* message,
                       LONG level, LONG code) override;
    HRESULT LogMessageWithTime(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third,
                               const OLECHAR* message, LONG level, LONG code, double seconds) override;
    HRESULT WillLog(LONG level, VARIANT_BOOL* enabled) override;

    ReplicaLogRecord& Record() { return *m_record; }

private:
    explicit RecordingReplicaLog(std::shared_ptr<ReplicaLogRecord> record) : m_record(std::move(record)) {}
    ~RecordingReplicaLog() = default;

    ULONG m_refs = 1;
    std::shared_ptr<ReplicaLogRecord> m_record;
};

// The recording log of a log pointer that Create made.
RecordingReplicaLog& Recording(IReplicaFileLog* log);

// Makes CLSID_ReplicaFileLog create recording logs for its lifetime.
class ScopedRecordingReplicaLog {
public:
    ScopedRecordingReplicaLog();
    ScopedRecordingReplicaLog(const ScopedRecordingReplicaLog&) = delete;
    ScopedRecordingReplicaLog& operator=(const ScopedRecordingReplicaLog&) = delete;

    ReplicaLogRecord& Record() { return *m_record; }
    // How many logs were made by class id in the scope.
    int Created() const { return *m_created; }

private:
    std::shared_ptr<ReplicaLogRecord> m_record = std::make_shared<ReplicaLogRecord>();
    std::shared_ptr<int> m_created = std::make_shared<int>(0);
    ScopedClassOverride m_override;
};

}  // namespace testing_support
