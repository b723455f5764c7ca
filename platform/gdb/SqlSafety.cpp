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

namespace {

// The character classes of SQLite's tokenizer (tokenize.c), for the units below 0x80.
enum CharClass : unsigned char {
    X,         // 'x' or 'X': a name, or the start of a blob literal
    Kywd0,     // a letter that may start a keyword
    Kywd,      // another letter or '_'
    Digit,
    Dollar,    // '$': a bind parameter
    VarAlpha,  // '@', '#', ':': a bind parameter
    VarNum,    // '?': a bind parameter
    Space,
    Quote,     // '"', '\'', '`'
    Quote2,    // '['
    Pipe,
    Minus,     // '-', or "--" a comment
    Lt,
    Gt,
    Eq,
    Bang,      // '!', only in "!="
    Slash,     // '/', or "/*" a comment
    Lp,
    Rp,
    Semi,
    Plus,
    Star,
    Percent,
    Comma,
    And,
    Tilda,
    Dot,
    Id,        // a unit of names (every unit from 0x80 up)
    Illegal,
    Nul,
    Bom,       // U+FEFF: a blank at the start of a token
};

constexpr CharClass kAsciiClass[128] = {
    // 0x00
    Nul, Illegal, Illegal, Illegal, Illegal, Illegal, Illegal, Illegal,
    Illegal, Space, Space, Illegal, Space, Space, Illegal, Illegal,
    // 0x10
    Illegal, Illegal, Illegal, Illegal, Illegal, Illegal, Illegal, Illegal,
    Illegal, Illegal, Illegal, Illegal, Illegal, Illegal, Illegal, Illegal,
    // 0x20  ' ' ! " # $ % & ' ( ) * + , - . /
    Space, Bang, Quote, VarAlpha, Dollar, Percent, And, Quote,
    Lp, Rp, Star, Plus, Comma, Minus, Dot, Slash,
    // 0x30  0-9 : ; < = > ?
    Digit, Digit, Digit, Digit, Digit, Digit, Digit, Digit,
    Digit, Digit, VarAlpha, Semi, Lt, Eq, Gt, VarNum,
    // 0x40  @ A-O
    VarAlpha, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0,
    Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0,
    // 0x50  P-W X Y Z [ \ ] ^ _
    Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0,
    X, Kywd, Kywd, Quote2, Illegal, Illegal, Illegal, Kywd,
    // 0x60  ` a-o
    Quote, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0,
    Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0,
    // 0x70  p-w x y z { | } ~ DEL
    Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0, Kywd0,
    X, Kywd, Kywd, Illegal, Pipe, Illegal, Tilda, Illegal,
};

CharClass ClassOf(char16_t c) {
    if (c < 0x80) return kAsciiClass[c];
    return c == 0xFEFF ? Bom : Id;
}

// SQLite's sqlite3Isspace: blanks inside a run of blanks (0x0B among them, which cannot
// start one).
bool IsSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
// SQLite's IdChar: letters, digits, '$', '_' and every unit from 0x80 up.
bool IsIdChar(char16_t c) {
    if (c >= 0x80) return true;
    const CharClass k = kAsciiClass[c];
    return k == X || k == Kywd0 || k == Kywd || k == Digit || c == u'$';
}

// Every unit of text SQLite turns into UTF-8 one for one: no NUL (which ends SQLite's text)
// and no surrogate without its partner.
bool IsWholeText(std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == 0) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

ClauseJudgement JudgeClause(std::u16string_view s) noexcept {
    ClauseJudgement verdict;
    if (!IsWholeText(s)) return verdict;
    const size_t n = s.size();
    // The unit at i, or NUL past the end (where SQLite's text ends).
    auto at = [&](size_t i) -> char16_t { return i < n ? s[i] : u'\0'; };
    int depth = 0;
    bool tokens = false;
    bool select = false;
    size_t i = 0;
    while (i < n) {
        const char16_t c = s[i];
        const CharClass k = ClassOf(c);
        if (k == Space) {
            for (++i; i < n && IsSpace(s[i]); ++i) {
            }
            continue;
        }
        if (k == Bom) {
            ++i;
            continue;
        }
        tokens = true;
        switch (k) {
            case Minus:
                if (at(i + 1) == u'-') return verdict;  // a comment to the end of the line
                i += at(i + 1) == u'>' ? (at(i + 2) == u'>' ? 3 : 2) : 1;
                break;
            case Slash:
                // "/*" is refused even at the very end, where SQLite alone would read a '/'
                // and a '*': after it the engine's own text follows.
                if (at(i + 1) == u'*') return verdict;
                ++i;
                break;
            case Lp:
                ++depth;
                ++i;
                break;
            case Rp:
                if (--depth < 0) return verdict;
                ++i;
                break;
            case Quote: {
                size_t j = i + 1;
                for (; j < n; ++j) {
                    if (s[j] != c) continue;
                    if (at(j + 1) != c) break;
                    ++j;
                }
                if (j >= n) return verdict;  // unterminated
                i = j + 1;
                break;
            }
            case Quote2: {
                size_t j = i + 1;
                while (j < n && s[j] != u']') ++j;
                if (j >= n) return verdict;
                i = j + 1;
                break;
            }
            case Bang:
                if (at(i + 1) != u'=') return verdict;
                i += 2;
                break;
            case Dot:
                if (!IsDigit(at(i + 1))) {
                    ++i;
                    break;
                }
                [[fallthrough]];
            case Digit: {
                if (c == u'0' && (at(i + 1) == u'x' || at(i + 1) == u'X') && IsHexDigit(at(i + 2))) {
                    for (i += 3; IsHexDigit(at(i)); ++i) {
                    }
                    break;
                }
                while (IsDigit(at(i))) ++i;
                if (at(i) == u'.') {
                    ++i;
                    while (IsDigit(at(i))) ++i;
                }
                if ((at(i) == u'e' || at(i) == u'E') &&
                    (IsDigit(at(i + 1)) || ((at(i + 1) == u'+' || at(i + 1) == u'-') && IsDigit(at(i + 2))))) {
                    i += 2;
                    while (IsDigit(at(i))) ++i;
                }
                if (IsIdChar(at(i))) return verdict;  // "12abc" is no token
                break;
            }
            case X:
                if (at(i + 1) == u'\'') {
                    size_t j = i + 2;
                    while (IsHexDigit(at(j))) ++j;
                    if (at(j) != u'\'' || (j - i - 2) % 2) return verdict;
                    i = j + 1;
                    break;
                }
                [[fallthrough]];
            case Kywd0:
            case Kywd:
            case Id: {
                const size_t start = i;
                while (i < n && IsIdChar(s[i])) ++i;
                if (EqualsNoCase(s.substr(start, i - start), u"select")) select = true;
                break;
            }
            case Semi:
            case Dollar:
            case VarAlpha:
            case VarNum:
            case Illegal:
            case Nul:
                return verdict;
            default:  // the other operators: a unit each, or two that join ("||", "<=", "==")
                ++i;
                break;
        }
    }
    verdict.blank = !tokens;
    verdict.oneExpression = tokens && depth == 0;
    verdict.hasSelect = select;
    return verdict;
}

}  // namespace gdb
