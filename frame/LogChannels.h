// The library's two logs: the replica log (an IReplicaFileLog of the caller or made by
// class id) and the server log of the hosting process (ServerLogger).
//
// Levels: 1 errors, 2 notices, 4 timings, 5 information, 100 debug detail. Logging never
// fails the caller: a null log writes nothing, the log's own results are ignored, and
// the error loggers leave the thread's COM error info in place.
#pragma once

#include "platform/gdb/Enums.h"
#include "platform/ulmix/ReplicaFileLog.h"
#include "platform/ulmix/String.h"

namespace DataExtractionUtil {

// Writes the description of the thread's COM error info (source, "", "", description,
// level, code) and leaves the error on the thread; nothing without error info.
QUORVEL_API void LogErrorInfo(IReplicaFileLog* log, LPCOLESTR sourceMethod, LONG level, LONG messageCode);

// Writes one line. At level 1 the description of the thread's error, when it has one,
// follows the message after a blank (the error stays on the thread). A negative seconds
// value writes a plain line, any other value a line with that elapsed time.
QUORVEL_API void LogReplicaInfo(IReplicaFileLog* log, LPCOLESTR sourceMethod, LPCOLESTR secondText, LPCOLESTR thirdText,
                    LPCOLESTR message, LONG level, LONG messageCode, double seconds);

// Formats a message only when the log takes its level, which it asks once, at
// construction. It writes into the caller's log (held by reference, not owned); a null
// log takes nothing.
class QUORVEL_API FormattingReplicaFileLogger {
public:
    FormattingReplicaFileLogger(LONG level, ComPtr<IReplicaFileLog>& log, const String& secondText,
                                const String& sourceMethod, LONG messageCode);
    FormattingReplicaFileLogger(const FormattingReplicaFileLogger&) = default;
    FormattingReplicaFileLogger(FormattingReplicaFileLogger&&) = default;
    ~FormattingReplicaFileLogger() = default;

    // When the level is enabled: formats the message printf-style and writes it with the
    // code given here. Returns hr either way, so that a caller can log a failure and
    // return it in one statement.
    template <typename... A>
    HRESULT AddMessage(HRESULT hr, LONG messageCode, const String& format, const A&... args) {
        if (!m_willLog) return hr;
        m_message.Format(format, args...);
        Write(messageCode);
        return hr;
    }

    // The last formatted message; empty until one was formatted.
    String GetMessageW() const { return m_message; }
    bool WillLog() const { return m_willLog; }

private:
    void Write(LONG messageCode);

    ComPtr<IReplicaFileLog>& m_log;
    bool m_willLog;
    LONG m_level;
    String m_sourceMethod;
    LONG m_messageCode;
    String m_message;
    String m_secondText;
    String m_thirdText;
};

}  // namespace DataExtractionUtil

namespace SynchronizeUtil {

// Whether the server log takes lines of this level.
QUORVEL_API bool WillLogIntoServer(LONG level);
QUORVEL_API void LogMessageIntoServer(LONG level, LPCOLESTR sourceMethod, LONG messageCode, LPCOLESTR message);
QUORVEL_API void LogMessageIntoServer(LONG level, LPCOLESTR sourceMethod, LONG messageCode, double seconds, LPCOLESTR message);

// Writes the time elapsed since startClock (a TavoClock value) in seconds, with an empty
// third text. E_POINTER without a log, else S_OK.
QUORVEL_API HRESULT ProfileTime(IReplicaFileLog* log, LONG startClock, LPCOLESTR secondText, LPCOLESTR message,
                    LPCOLESTR sourceMethod, LONG level, tavoGeoDataServerMessageCodeEnum messageCode);

}  // namespace SynchronizeUtil
