/*
 * Stores log calls in a record that is held by shared pointer, so the calls can be read after the
 * logs themselves are released. Several logs may share one record, and their calls then stand in
 * one list in the order they arrived. The scoped override relies on this: its creation function
 * hands the same record to each log made by class id.
 */
#include "tests/support/RecordingReplicaLog.h"

#include <new>

#include "platform/ulmix/Text.h"

namespace testing_support {

void PrintTo(const ReplicaLogCall& call, std::ostream* os) {
    // The names are indexed by the value of Kind, so their order must follow the enum.
    static constexpr const char* kKinds[] = {"LogMessage", "LogMessageWithTime", "WillLog"};
    *os << kKinds[static_cast<int>(call.kind)] << "(\"" << Utf16ToUtf8(call.source) << "\", \""
        << Utf16ToUtf8(call.second) << "\", \"" << Utf16ToUtf8(call.third) << "\", \"" << Utf16ToUtf8(call.message)
        << "\", level " << call.level << ", code " << call.code;
    if (call.seconds) *os << ", " << *call.seconds << " s";
    *os << ")";
}

std::vector<ReplicaLogCall> ReplicaLogRecord::Lines() const {
    std::vector<ReplicaLogCall> lines;
    for (const ReplicaLogCall& call : calls)
        if (call.kind != ReplicaLogCall::Kind::WillLog) lines.push_back(call);
    return lines;
}

std::vector<std::u16string> ReplicaLogRecord::Messages() const {
    std::vector<std::u16string> messages;
    for (const ReplicaLogCall& line : Lines()) messages.push_back(line.message);
    return messages;
}

ComPtr<IReplicaFileLog> RecordingReplicaLog::Create(std::shared_ptr<ReplicaLogRecord> record) {
    // Without a record the log gets a fresh one, so m_record is never null in a log made here.
    if (!record) record = std::make_shared<ReplicaLogRecord>();
    ComPtr<IReplicaFileLog> log;
    // The object starts with a count of one, and Attach takes over that reference without adding
    // another.
    log.Attach(new RecordingReplicaLog(std::move(record)));
    return log;
}

HRESULT RecordingReplicaLog::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IUnknown::iid && riid != IReplicaFileLog::iid) return E_NOINTERFACE;
    *ppv = static_cast<IReplicaFileLog*>(this);
    AddRef();
    return S_OK;
}

ULONG RecordingReplicaLog::Release() {
    // The count is copied first because m_refs is gone once the object has deleted itself.
    ULONG refs = --m_refs;
    if (refs == 0) delete this;
    return refs;
}

HRESULT RecordingReplicaLog::LogMessage(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third,
                                        const OLECHAR* message, LONG level, LONG code) {
    // The texts are copied, since the caller's buffers need not outlive the call.
    m_record->calls.push_back({ReplicaLogCall::Kind::LogMessage, std::u16string(TextView(source)),
                               std::u16string(TextView(second)), std::u16string(TextView(third)),
                               std::u16string(TextView(message)), level, code, std::nullopt});
    return S_OK;
}

HRESULT RecordingReplicaLog::LogMessageWithTime(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third,
                                                const OLECHAR* message, LONG level, LONG code, double seconds) {
    m_record->calls.push_back({ReplicaLogCall::Kind::LogMessageWithTime, std::u16string(TextView(source)),
                               std::u16string(TextView(second)), std::u16string(TextView(third)),
                               std::u16string(TextView(message)), level, code, seconds});
    return S_OK;
}

HRESULT RecordingReplicaLog::WillLog(LONG level, VARIANT_BOOL* enabled) {
    m_record->calls.push_back({ReplicaLogCall::Kind::WillLog, {}, {}, {}, {}, level, 0, std::nullopt});
    // The question is recorded even when there is nowhere to put the answer. With the default
    // limit of 100, level 100 is enabled and level 101 is not.
    if (!enabled) return E_POINTER;
    *enabled = level <= m_record->willLogUpTo ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The cast is unchecked, so a pointer to another implementation of the interface must not be
// passed.
RecordingReplicaLog& Recording(IReplicaFileLog* log) { return *static_cast<RecordingReplicaLog*>(log); }

// The function captures copies of both shared pointers, so m_record and m_created must be declared
// before m_override to be initialised by then.
ScopedRecordingReplicaLog::ScopedRecordingReplicaLog()
    : m_override(
          CLSID_ReplicaFileLog,
          [record = m_record, created = m_created](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
              if (outer) return CLASS_E_NOAGGREGATION;
              ComPtr<IReplicaFileLog> log = RecordingReplicaLog::Create(record);
              // A refused aggregation is not counted, but a log that lacks the requested interface
              // is.
              ++*created;
              return log->QueryInterface(riid, ppv);
          },
          u"Tests.RecordingReplicaLog") {}

}  // namespace testing_support
