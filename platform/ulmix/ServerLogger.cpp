/*
 * Sends log lines to two kinds of destination: the captures alive at the moment and the file named
 * in the settings. ServerLogger holds no state; both LogMessage forms go to Write, which applies
 * each destination's own level. A ServerLogCapture enters itself in the shared g_captures list
 * when made and leaves it when destroyed. g_captureMutex guards that list and the recorded lines
 * of the captures in it.
 */
#include "platform/ulmix/ServerLogger.h"

#include <algorithm>
#include <mutex>

#include "platform/ulmix/LogLine.h"
#include "platform/ulmix/Settings.h"
#include "platform/ulmix/String.h"

namespace {

std::mutex g_captureMutex;
// Plain pointers, not owned: they stay valid because a capture's destructor removes its entry
// under the mutex.
std::vector<ServerLogCapture*> g_captures;

LONG FileLevel() { return static_cast<LONG>(Settings::GetInteger(u"ServerLog", u"Level").value_or(1)); }

std::string FilePath() { return Utf16ToUtf8(Settings::GetText(u"ServerLog", u"File")); }

bool CaptureWants(LONG level) {
    std::lock_guard lock(g_captureMutex);
    return std::any_of(g_captures.begin(), g_captures.end(), [&](auto* c) { return level <= c->Level(); });
}

}  // namespace

bool ServerLogger::IsRunningInServer() { return Settings::GetFlag(u"Server", u"RunningInServer", false); }

bool ServerLogger::WillLog(LONG level) const {
    if (level <= FileLevel() && !FilePath().empty()) return true;
    return CaptureWants(level);
}

void ServerLogger::LogMessage(LONG level, const OLECHAR* source, LONG code, const OLECHAR* text) const {
    Write(level, source, code, std::nullopt, text);
}

void ServerLogger::LogMessage(LONG level, const OLECHAR* source, LONG code, double seconds,
                              const OLECHAR* text) const {
    Write(level, source, code, seconds, text);
}

void ServerLogger::Write(LONG level, const OLECHAR* source, LONG code, std::optional<double> seconds,
                         const OLECHAR* text) const {
    {
        // Captures are served apart from the file, so they record even when no file is set. The
        // lock ends with this block and is not held while settings are read or the file is
        // written.
        std::lock_guard lock(g_captureMutex);
        for (auto* c : g_captures)
            if (level <= c->m_level)
                c->m_lines.push_back(ServerLogCapture::Line{level, std::u16string(TextView(source)), code, seconds,
                                                            std::u16string(TextView(text))});
    }
    if (level > FileLevel()) return;
    std::string path = FilePath();
    if (path.empty()) return;
    std::string line = ulmix::LogTimestamp();
    ulmix::AppendField(line, std::to_string(level));
    ulmix::AppendField(line, std::to_string(code));
    ulmix::AppendField(line, TextView(source));
    ulmix::AppendField(line, seconds ? ulmix::FormatSeconds(*seconds) : std::string());
    ulmix::AppendField(line, TextView(text));
    ulmix::AppendLine(path, line);
}

ServerLogCapture::ServerLogCapture(LONG level) : m_level(level) {
    // m_level is set before the object is listed, since another thread's Write may read it as soon
    // as the lock is released.
    std::lock_guard lock(g_captureMutex);
    g_captures.push_back(this);
}

ServerLogCapture::~ServerLogCapture() {
    // Waits for a Write on another thread that may still be adding to m_lines.
    std::lock_guard lock(g_captureMutex);
    g_captures.erase(std::remove(g_captures.begin(), g_captures.end(), this), g_captures.end());
}

std::vector<ServerLogCapture::Line> ServerLogCapture::Lines() const {
    // Copied under the lock, so the caller's list stays unchanged while logging goes on.
    std::lock_guard lock(g_captureMutex);
    return m_lines;
}

void ServerLogCapture::Clear() {
    std::lock_guard lock(g_captureMutex);
    m_lines.clear();
}

void LogOIDConversionError(LONGLONG id) {
    String text;
    text.Format(u"The object id %lld does not fit into 32 bits.", id);
    ServerLogger().LogMessage(1, u"LogOIDConversionError", 90012, text);
}

void LogCountConversionError(LONGLONG count) {
    String text;
    text.Format(u"The count %lld does not fit into 32 bits.", count);
    ServerLogger().LogMessage(1, u"LogCountConversionError", 90012, text);
}
