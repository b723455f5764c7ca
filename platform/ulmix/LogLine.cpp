/*
 * Builds log lines and appends them to files. A caller starts with LogTimestamp and adds the
 * further fields with AppendField, which puts the separating tab in front of each. AppendLine then
 * supplies the line break and writes the result.
 */
#include "platform/ulmix/LogLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/ulmix/Text.h"

namespace ulmix {

std::string LogTimestamp() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Seconds and milliseconds come from the one count, so they agree: 1500 ms gives second 1 and
    // .500.
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

void AppendField(std::string& line, std::string_view field) {
    line.push_back('\t');
    for (char c : field) {
        switch (c) {
            case '\t': line += "\\t"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            // Doubled so that a backslash followed by t in the text stays distinct from an escaped
            // tab.
            case '\\': line += "\\\\"; break;
            default: line.push_back(c);
        }
    }
}

void AppendField(std::string& line, std::u16string_view field) { AppendField(line, Utf16ToUtf8(field)); }

std::string FormatSeconds(double seconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", seconds);
    return buf;
}

bool AppendLine(const std::string& path, std::string line) {
    line.push_back('\n');
    // O_APPEND places each write at the file's current end, so writers do not overwrite each
    // other.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = line.data();
    size_t left = line.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A short write goes on with the rest; zero bytes written counts as failure, or the loop
        // might never end.
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace ulmix
