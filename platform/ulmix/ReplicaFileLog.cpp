#include "platform/ulmix/ReplicaFileLog.h"

#include <atomic>
#include <optional>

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
        Write(source, second, third, message, level, code, std::nullopt);
        return S_OK;
    }
    HRESULT LogMessageWithTime(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third,
                               const OLECHAR* message, LONG level, LONG code, double seconds) override {
        Write(source, second, third, message, level, code, seconds);
        return S_OK;
    }
    HRESULT WillLog(LONG level, VARIANT_BOOL* enabled) override {
        if (!enabled) return E_POINTER;
        *enabled = Path(level).empty() ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }

private:
    ~ReplicaFileLog() = default;

    // The file a line of this level goes to; empty when it is not written.
    static std::string Path(LONG level) {
        if (level > Settings::GetInteger(u"ReplicaLog", u"Level").value_or(1)) return {};
        return Utf16ToUtf8(Settings::GetText(u"ReplicaLog", u"File"));
    }

    static void Write(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third, const OLECHAR* message,
                      LONG level, LONG code, std::optional<double> seconds) {
        std::string path = Path(level);
        if (path.empty()) return;
        std::string line = ulmix::LogTimestamp();
        ulmix::AppendField(line, std::to_string(level));
        ulmix::AppendField(line, std::to_string(code));
        ulmix::AppendField(line, TextView(source));
        ulmix::AppendField(line, TextView(second));
        ulmix::AppendField(line, TextView(third));
        ulmix::AppendField(line, seconds ? ulmix::FormatSeconds(*seconds) : std::string());
        ulmix::AppendField(line, TextView(message));
        ulmix::AppendLine(path, line);
    }

    std::atomic<ULONG> m_refs{1};
};

}  // namespace

void RegisterUlmixClasses(ClassRegistry& registry) {
    registry.Register(CLSID_ReplicaFileLog, u"Ulmix.ReplicaFileLog", MakeFactory<ReplicaFileLog>());
}
