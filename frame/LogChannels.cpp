/*
 * Routes messages to two destinations: a replica log passed in by the caller, and the server log
 * reached through ServerLogger. The replica side can add the text of the thread's COM error, which
 * a small scope object borrows and puts back. FormattingReplicaFileLogger asks the log about its
 * level once and keeps the answer for later messages, while the server functions only forward
 * their arguments.
 */
#include "frame/LogChannels.h"

#include <utility>

#include "platform/com/ErrorInfo.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/Clock.h"
#include "platform/ulmix/ServerLogger.h"

namespace DataExtractionUtil {

namespace {

// Holds the thread's error info for a scope and puts it back at the end, so that writing
// a line never consumes the caller's error (a log may set error info of its own).
class BorrowedErrorInfo {
public:
    // GetErrorInfo takes the error object off the thread, so the thread has none until the
    // destructor sets it again. With no error, m_info stays null and the destructor leaves the
    // thread alone.
    BorrowedErrorInfo() { GetErrorInfo(0, &m_info); }
    ~BorrowedErrorInfo() {
        if (m_info) SetErrorInfo(0, m_info);
    }
    // A copy would put the same error back a second time, at the end of its own scope.
    BorrowedErrorInfo(const BorrowedErrorInfo&) = delete;
    BorrowedErrorInfo& operator=(const BorrowedErrorInfo&) = delete;

    explicit operator bool() const { return static_cast<bool>(m_info); }
    // The description; empty when the error has none.
    BString Description() const {
        BString text;
        if (m_info) m_info->GetDescription(&text);
        return text;
    }

private:
    ComPtr<IErrorInfo> m_info;
};

}  // namespace

void LogErrorInfo(IReplicaFileLog* log, LPCOLESTR sourceMethod, LONG level, LONG messageCode) {
    if (!log) return;
    // Lives until the function returns, so the error goes back after LogMessage and replaces any
    // the log has set meanwhile.
    BorrowedErrorInfo error;
    if (!error) return;
    log->LogMessage(sourceMethod, u"", u"", error.Description(), level, messageCode);
}

void LogReplicaInfo(IReplicaFileLog* log, LPCOLESTR sourceMethod, LPCOLESTR secondText, LPCOLESTR thirdText,
                    LPCOLESTR message, LONG level, LONG messageCode, double seconds) {
    if (!log) return;
    String text(message);
    if (level == 1) {
        BorrowedErrorInfo error;
        BString description = error.Description();
        // Without a description the message stays as given, with no trailing blank.
        if (!description.IsEmpty()) {
            String combined;
            combined.Format(u"%s %s", text, description);
            text = std::move(combined);
        }
    }
    // PrintFidSet passes -1 for its size line and so gets a plain one; 0 counts as a time and is
    // written as such.
    if (seconds < 0)
        log->LogMessage(sourceMethod, secondText, thirdText, text, level, messageCode);
    else
        log->LogMessageWithTime(sourceMethod, secondText, thirdText, text, level, messageCode, seconds);
}

// Binds to the caller's smart pointer itself, not to the log inside it, so that pointer must
// outlive this object.
FormattingReplicaFileLogger::FormattingReplicaFileLogger(LONG level, ComPtr<IReplicaFileLog>& log,
                                                         const String& secondText, const String& sourceMethod,
                                                         LONG messageCode)
    : m_log(log),
      m_willLog(false),
      m_level(level),
      m_sourceMethod(sourceMethod),
      m_messageCode(messageCode),
      m_secondText(secondText) {
    // A null log or a failed query leaves m_willLog false, and AddMessage then skips the
    // formatting too.
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (m_log && SUCCEEDED(m_log->WillLog(level, &enabled))) m_willLog = enabled == VARIANT_TRUE;
}

void FormattingReplicaFileLogger::Write(LONG messageCode) {
    // Tested again because the caller's pointer may have been emptied since construction.
    if (m_log) m_log->LogMessage(m_sourceMethod, m_secondText, m_thirdText, m_message, m_level, messageCode);
}

}  // namespace DataExtractionUtil

namespace SynchronizeUtil {

bool WillLogIntoServer(LONG level) { return ServerLogger().WillLog(level); }

void LogMessageIntoServer(LONG level, LPCOLESTR sourceMethod, LONG messageCode, LPCOLESTR message) {
    ServerLogger().LogMessage(level, sourceMethod, messageCode, message);
}

void LogMessageIntoServer(LONG level, LPCOLESTR sourceMethod, LONG messageCode, double seconds, LPCOLESTR message) {
    ServerLogger().LogMessage(level, sourceMethod, messageCode, seconds, message);
}

HRESULT ProfileTime(IReplicaFileLog* log, LONG startClock, LPCOLESTR secondText, LPCOLESTR message,
                    LPCOLESTR sourceMethod, LONG level, tavoGeoDataServerMessageCodeEnum messageCode) {
    if (!log) return E_POINTER;
    // The clock wraps at 32 bits; the difference modulo 2^32 is the elapsed time.
    const auto elapsed = static_cast<LONG>(static_cast<ULONG>(TavoClock()) - static_cast<ULONG>(startClock));
    // Clock ticks count as milliseconds here. A start of 0xFFFFFF00 and a present value of 0x100
    // differ by 512 across the wrap, which is written as 0.512.
    log->LogMessageWithTime(sourceMethod, secondText, u"", message, level, messageCode, elapsed / 1000.0);
    return S_OK;
}

}  // namespace SynchronizeUtil
