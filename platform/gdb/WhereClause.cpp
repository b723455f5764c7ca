#include "platform/gdb/WhereClause.h"

#include "platform/gdb/internal/SqlSafety.h"
#include "platform/ulmix/Text.h"

namespace gdb {
namespace {

bool IsWordUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c >= 0x80;
}

// True when "/*" or the word SELECT stands outside string literals and quoted identifiers.
// The clause is balanced, so every literal and identifier is closed.
bool HasCommentOrSelect(std::u16string_view s) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const char16_t c = s[i];
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const char16_t close = c == u'[' ? u']' : c;
            for (++i; i < n; ++i) {
                if (s[i] != close) continue;
                if (close != u']' && i + 1 < n && s[i + 1] == close) {
                    ++i;
                    continue;
                }
                break;
            }
            ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && s[i + 1] == u'*') return true;
        if (IsWordUnit(c)) {
            const size_t start = i;
            while (i < n && IsWordUnit(s[i])) ++i;
            if (EqualsNoCase(s.substr(start, i - start), u"select")) return true;
            continue;
        }
        ++i;
    }
    return false;
}

}  // namespace

bool IsSafeOutsideWhereClause(std::u16string_view clause) {
    return IsBalancedExpression(clause) && !HasCommentOrSelect(clause);
}

}  // namespace gdb
