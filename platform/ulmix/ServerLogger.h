// ServerLogger: the log of the server process that hosts the library. Made where needed;
// every instance writes to the same place.
//
// Settings (Settings.h):
//   [Server]     RunningInServer = true     the process is a server process (default: not)
//   [ServerLog]  File = /path/server.log    where lines go (default: nowhere)
//                Level = 5                  lines of this level and below are written
//                                           (default 1: errors only)
// Levels: 1 errors, 2 notices, 4 timings, 5 information, 100 debug detail.
//
// A line of the file (UTF-8, tab-separated, one line per message):
//   <UTC time yyyy-mm-ddThh:mm:ss.fffZ> <level> <message code> <source> <seconds> <text>
// where seconds is empty for messages without an elapsed time. Tabs, line breaks and
// backslashes inside the fields are written as \t, \n, \r and \\, so that no text can
// forge or split a line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/com/Types.h"

class QUORVEL_API ServerLogger {
public:
    // True only when the settings say so.
    static bool IsRunningInServer();
    // Whether a line of this level would be written (to the file or to a capture).
    bool WillLog(LONG level) const;
    void LogMessage(LONG level, const OLECHAR* source, LONG code, const OLECHAR* text) const;
    void LogMessage(LONG level, const OLECHAR* source, LONG code, double seconds, const OLECHAR* text) const;

private:
    void Write(LONG level, const OLECHAR* source, LONG code, std::optional<double> seconds, const OLECHAR* text) const;
};

// Records, for its lifetime, every server-log line up to its level (by default every
// level the library writes), in addition to the file. Captures nest: each active one
// records.
class QUORVEL_API ServerLogCapture {
public:
    struct Line {
        LONG level;
        std::u16string source;
        LONG code;
        std::optional<double> seconds;
        std::u16string text;
    };

    explicit ServerLogCapture(LONG level = 100);
    ~ServerLogCapture();
    ServerLogCapture(const ServerLogCapture&) = delete;
    ServerLogCapture& operator=(const ServerLogCapture&) = delete;

    std::vector<Line> Lines() const;
    void Clear();
    LONG Level() const { return m_level; }

private:
    friend class ServerLogger;
    LONG m_level;
    std::vector<Line> m_lines;
};

// Server-log lines (level 1, code 90012) saying that a 64-bit object id, or a count, does
// not fit into 32 bits.
QUORVEL_API void LogOIDConversionError(LONGLONG id);
QUORVEL_API void LogCountConversionError(LONGLONG count);
