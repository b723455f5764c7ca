/*
 * Serves settings from a cached copy of the INI file. A query goes through WithSettings, which
 * locks the cache, lets Refresh compare the file's path, size, inode and modification time with
 * those of the last read, and hands the cache to the query's function. When something differs,
 * Parse rebuilds the sections and their index. GetText, GetInteger and GetFlag build on Get and
 * convert the stored text on each call. Results are copies, so they stay valid after the lock is
 * released.
 */
#include "platform/ulmix/Settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/ulmix/Text.h"

namespace Settings {
namespace {

struct Section {
    std::u16string name;
    // Keys in order of first appearance, which the sorted map below does not keep.
    std::vector<std::u16string> order;
    std::map<std::u16string, std::u16string, StringLessNoCase> values;
};

struct Cache {
    std::mutex mutex;
    bool loaded = false;
    std::string path;
    struct timespec mtime{};
    // -1 stands for no file read; no real size can match it.
    off_t size = -1;
    ino_t inode = 0;
    std::vector<Section> sections;
    // Holds positions in sections rather than pointers, since the vector moves its elements when
    // it grows.
    std::map<std::u16string, size_t, StringLessNoCase> index;
};

Cache& TheCache() {
    static Cache* cache = new Cache();  // never destroyed: loggers may run during exit
    return *cache;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string ResolvePath() {
    std::string p = Env("QUORVEL_SETTINGS");
    if (!p.empty()) return p;
    std::string xdg = Env("XDG_CONFIG_HOME");
    if (!xdg.empty()) return xdg + "/quorvel/settings.ini";
    std::string home = Env("HOME");
    if (!home.empty()) return home + "/.config/quorvel/settings.ini";
    return {};
}

std::u16string_view Trim(std::u16string_view s) {
    // 0xFEFF is the byte-order mark, which can stand before the first line.
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xFEFF; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

void Parse(Cache& c, const std::string& bytes) {
    c.sections.clear();
    c.index.clear();
    auto sectionFor = [&](std::u16string_view name) -> size_t {
        // A header that appears again, even in other case, continues the earlier section.
        auto it = c.index.find(name);
        if (it != c.index.end()) return it->second;
        c.sections.push_back(Section{std::u16string(name), {}, {}});
        c.index.emplace(std::u16string(name), c.sections.size() - 1);
        return c.sections.size() - 1;
    };
    std::u16string text = Utf8ToUtf16(bytes);
    size_t current = std::u16string::npos;
    size_t pos = 0;
    // For the last line end is text.size(), so pos becomes size + 1 and the loop ends, also for an
    // empty text.
    while (pos <= text.size()) {
        size_t end = text.find(u'\n', pos);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line = Trim(std::u16string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
        if (line.front() == u'[') {
            // The last bracket closes the name, so [a]b] names a]b, and text behind it is ignored.
            size_t close = line.rfind(u']');
            if (close == std::u16string_view::npos || close == 0) continue;
            current = sectionFor(Trim(line.substr(1, close - 1)));
            continue;
        }
        // The first equals sign separates: in a = b=c the value is b=c.
        size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos) continue;
        std::u16string_view key = Trim(line.substr(0, eq));
        std::u16string_view value = Trim(line.substr(eq + 1));
        if (key.empty()) continue;
        // Quotes come off after trimming, so blanks inside them survive; the size check leaves a
        // lone quote alone.
        if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
        if (current == std::u16string::npos) current = sectionFor(u"");
        Section& section = c.sections[current];
        auto [it, fresh] = section.values.insert_or_assign(std::u16string(key), std::u16string(value));
        // An overwritten key keeps its first place and spelling.
        if (fresh) section.order.push_back(it->first);
    }
}

// Brings the cache up to date with the file; the caller holds the mutex.
void Refresh(Cache& c) {
    // Resolved anew each time, so a changed environment variable takes effect at the next query.
    std::string path = ResolvePath();
    struct stat st{};
    bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (c.loaded && path == c.path) {
        if (!exists && c.size == -1) return;
        if (exists && c.size == st.st_size && c.inode == st.st_ino && c.mtime.tv_sec == st.st_mtim.tv_sec &&
            c.mtime.tv_nsec == st.st_mtim.tv_nsec)
            return;
    }
    c.loaded = true;
    c.path = path;
    c.size = -1;
    c.sections.clear();
    c.index.clear();
    if (!exists) return;
    std::ifstream in(path, std::ios::binary);
    // With size still -1, a file that exists but cannot be opened is tried again at the next
    // query.
    if (!in) return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // These stamps were taken before the read, so a file that changed meanwhile is compared with
    // its older state next time and read again.
    c.size = st.st_size;
    c.inode = st.st_ino;
    c.mtime = st.st_mtim;
    Parse(c, bytes.str());
}

template <typename F>
auto WithSettings(F f) {
    Cache& c = TheCache();
    std::lock_guard lock(c.mutex);
    Refresh(c);
    // f must return a copy and must not call another query of this namespace: the mutex is held
    // and is not recursive.
    return f(c);
}

}  // namespace

std::string FilePath() { return ResolvePath(); }

std::optional<std::u16string> Get(std::u16string_view section, std::u16string_view key) {
    return WithSettings([&](Cache& c) -> std::optional<std::u16string> {
        auto s = c.index.find(section);
        if (s == c.index.end()) return std::nullopt;
        const auto& values = c.sections[s->second].values;
        auto v = values.find(key);
        if (v == values.end()) return std::nullopt;
        return v->second;
    });
}

std::u16string GetText(std::u16string_view section, std::u16string_view key, std::u16string_view fallback) {
    auto v = Get(section, key);
    return v ? *v : std::u16string(fallback);
}

std::optional<LONGLONG> ParseInteger(std::u16string_view t) {
    t = Trim(t);
    bool negative = false;
    if (!t.empty() && (t.front() == u'-' || t.front() == u'+')) {
        negative = t.front() == u'-';
        t.remove_prefix(1);
    }
    unsigned base = 10;
    // A bare 0x stays decimal and then fails at the x.
    if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char16_t ch : t) {
        unsigned d;
        if (ch >= u'0' && ch <= u'9')
            d = ch - u'0';
        else if (base == 16 && FoldCase(ch) >= u'a' && FoldCase(ch) <= u'f')
            d = FoldCase(ch) - u'a' + 10;
        else
            return std::nullopt;
        // Tests v * base + d for overflow before computing it. In decimal, 1844674407370955161 may
        // still take a 5 (giving UINT64_MAX) but not a 6.
        if (v > (UINT64_MAX - d) / base) return std::nullopt;
        v = v * base + d;
    }
    if (negative) {
        // The magnitude may reach 2^63, one more than INT64_MAX, which admits INT64_MIN. Negating
        // it as unsigned avoids signed overflow: 5 becomes 2^64 - 5, which is -5 as LONGLONG.
        if (v > uint64_t{1} << 63) return std::nullopt;
        return static_cast<LONGLONG>(~v + 1);
    }
    // Hex may spell the bit pattern of a negative number; decimal must fit as it is.
    if (v > static_cast<uint64_t>(INT64_MAX) && base == 10) return std::nullopt;
    return static_cast<LONGLONG>(v);
}

std::optional<LONGLONG> GetInteger(std::u16string_view section, std::u16string_view key) {
    auto v = Get(section, key);
    if (!v) return std::nullopt;
    return ParseInteger(*v);
}

bool GetFlag(std::u16string_view section, std::u16string_view key, bool fallback) {
    auto v = Get(section, key);
    if (!v) return fallback;
    for (auto t : {u"1", u"true", u"yes", u"on"})
        if (EqualsNoCase(*v, t)) return true;
    for (auto f : {u"0", u"false", u"no", u"off"})
        if (EqualsNoCase(*v, f)) return false;
    return fallback;
}

bool HasSection(std::u16string_view section) {
    return WithSettings([&](Cache& c) { return c.index.find(section) != c.index.end(); });
}

std::vector<std::u16string> Sections() {
    return WithSettings([](Cache& c) {
        std::vector<std::u16string> names;
        for (const auto& s : c.sections) names.push_back(s.name);
        return names;
    });
}

std::vector<std::u16string> Keys(std::u16string_view section) {
    return WithSettings([&](Cache& c) {
        auto s = c.index.find(section);
        return s == c.index.end() ? std::vector<std::u16string>{} : c.sections[s->second].order;
    });
}

void Reload() {
    Cache& c = TheCache();
    std::lock_guard lock(c.mutex);
    // Only marks the cache stale; the next query then skips the comparison and reads the file.
    c.loaded = false;
}

}  // namespace Settings
