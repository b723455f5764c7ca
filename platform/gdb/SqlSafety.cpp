#include "platform/gdb/internal/SqlSafety.h"

#include "platform/gdb/internal/Text.h"

namespace gdb {

bool IsValidName(std::u16string_view name) {
    if (name.empty() || name.size() > 128) return false;
    if (name[0] >= u'0' && name[0] <= u'9') return false;
    for (char16_t c : name) {
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                  c >= 0x80;
        if (!ok) return false;
    }
    std::u16string folded = FoldCase(name);
    // SQLite's own objects, the catalog, and the one name of the row id the engine's SQL uses.
    if (folded.rfind(u"sqlite_", 0) == 0 || folded.rfind(u"gdb_", 0) == 0) return false;
    if (folded == u"_rowid_") return false;
    return true;
}

bool IsBalancedExpression(std::u16string_view s) {
    int depth = 0;
    size_t i = 0, n = s.size();
    while (i < n) {
        char16_t c = s[i];
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            char16_t close = c == u'[' ? u']' : c;
            ++i;
            while (true) {
                if (i >= n) return false;
                if (s[i] == close) {
                    if (close != u']' && i + 1 < n && s[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        if (c == u'-' && i + 1 < n && s[i + 1] == u'-') return false;  // would swallow the closing text
        if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            size_t end = s.find(u"*/", i + 2);
            if (end == std::u16string_view::npos) return false;
            i = end + 2;
            continue;
        }
        if (c == u';') return false;
        if (c == u'(') ++depth;
        if (c == u')' && --depth < 0) return false;
        ++i;
    }
    return depth == 0;
}

}  // namespace gdb
