/*
 * Writes the replica log through a reference-counted COM object. Both logging methods end in
 * Write, which asks Path for the destination and, if there is one, builds a tab-separated line and
 * appends it. WillLog asks the same Path, so the two apply the same rule. Level and file are
 * looked up in the settings on each call, and the object holds nothing but its reference count, so
 * instances are interchangeable.
 */
#include "platform/ulmix/ReplicaFileLog.h"

#include <atomic>
#include <optional>

#include "platform/com/Guard.h"
#include "platform/ulmix/LogLine.h"
#include "platform/ulmix/Settings.h"
#include "platform/ulmix/Text.h"

namespace {

class ReplicaFileLog final : public IReplicaFileLog {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IUnknown::iid && riid != IReplicaFileLog::iid) return E_NOINTERFACE;
        *ppv = static_cast<IReplicaFileLog*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG r = --m_refs;
        if (r == 0) delete this;
        return r;
    }

    HRESULT LogMessage(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third, const OLECHAR* message,
                       LONG level, LONG code) override {
        return com::Guard(IReplicaFileLog::iid, [&] { return Write(source, second, third, message, level, code, std::nullopt); });
    }
    HRESULT LogMessageWithTime(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third,
                               const OLECHAR* message, LONG level, LONG code, double seconds) override {
        return com::Guard(IReplicaFileLog::iid, [&] { return Write(source, second, third, message, level, code, seconds); });
    }
    HRESULT WillLog(LONG level, VARIANT_BOOL* enabled) override {
        if (!enabled) return E_POINTER;
        *enabled = VARIANT_FALSE;
        return com::Guard(IReplicaFileLog::iid, [&] {
            *enabled = Path(level).empty() ? VARIANT_FALSE : VARIANT_TRUE;
            return S_OK;
        });
    }

private:
    // Private, so that an object goes away through Release and cannot be put on the stack or
    // deleted from outside.
    ~ReplicaFileLog() = default;

    // The file a line of this level goes to; empty when it is not written.
    static std::string Path(LONG level) {
        // With Level = 2, levels 1 and 2 pass and 3 is dropped. A missing or non-numeric Level
        // counts as 1.
        if (level > Settings::GetInteger(u"ReplicaLog", u"Level").value_or(1)) return {};
        return Utf16ToUtf8(Settings::GetText(u"ReplicaLog", u"File"));
    }

    static HRESULT Write(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third, const OLECHAR* message,
                         LONG level, LONG code, std::optional<double> seconds) {
        std::string path = Path(level);
        if (path.empty()) return S_OK;
        std::string line = ulmix::LogTimestamp();
        ulmix::AppendField(line, std::to_string(level));
        ulmix::AppendField(line, std::to_string(code));
        ulmix::AppendField(line, TextView(source));
        ulmix::AppendField(line, TextView(second));
        ulmix::AppendField(line, TextView(third));
        // Added even without a time, so the message stays in the same column; a time of 0 is
        // written as 0.000 and differs from none.
        ulmix::AppendField(line, seconds ? ulmix::FormatSeconds(*seconds) : std::string());
        ulmix::AppendField(line, TextView(message));
        ulmix::AppendLine(path, line);
        return S_OK;
    }

    // Starts at 1, so whoever creates the object already holds a reference.
    std::atomic<ULONG> m_refs{1};
};

}  // namespace

void RegisterUlmixClasses(ClassRegistry& registry) {
    registry.Register(CLSID_ReplicaFileLog, u"Ulmix.ReplicaFileLog", MakeFactory<ReplicaFileLog>());
}
