/*
 * Turns a format and a list of tagged arguments into UTF-16 text in one pass from left to right.
 * Both entry points copy plain units themselves and let ParseSpec read a conversion into a Spec;
 * Convert then checks it against the argument's kind and hands it to the writer for that kind.
 * FormatPrintf shares its argument position with ParseSpec, because a '*' takes its value from the
 * same list, ahead of the value to be printed. FormatInserts picks arguments by number and gives
 * ParseSpec none. Problems appear as marks inside the text, not as an error to the caller.
 */
#include "platform/ulmix/Format.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <vector>

namespace ulmix {
namespace {

using Kind = FormatArg::Kind;

// One parsed conversion. The defaults describe a plain one, so FormatInserts can set the verb
// alone and use it without parsing.
struct Spec {
    bool left = false, zero = false, plus = false, blank = false, alt = false;
    // -1 and 0 both mean no minimum width; the writers pad only for values above 0.
    int width = -1;
    // -1 means none was given, which differs from 0: for the value zero "%d" prints "0" while
    // "%.0d" prints nothing.
    int precision = -1;
    int bits = 32;      // 8, 16, 32 or 64 for integers
    char16_t verb = 0;
    bool badStar = false;  // a '*' without a fitting argument (already marked)
    std::u16string_view text;  // the whole conversion as written, for marks
};

// Makes one unit of each byte, so it suits ASCII only; UTF-8 text has to go through Utf8ToUtf16.
// The cast keeps a byte above 0x7F from being sign-extended where char is signed.
void Append(std::u16string& out, std::string_view ascii) {
    for (char c : ascii) out.push_back(static_cast<unsigned char>(c));
}

// A verb of 0 leaves the letter out: u'd' with "text" gives "%!d(text)", 0 with "BADVERB" gives
// "%!(BADVERB)".
void Mark(std::u16string& out, char16_t verb, std::string_view what) {
    out += u"%!";
    if (verb) out.push_back(verb);
    out.push_back(u'(');
    Append(out, what);
    out.push_back(u')');
}

// The wording that goes into a mark when an argument does not fit. Integers are told apart by
// width because a 64-bit one is refused by a 32-bit conversion.
const char* KindName(const FormatArg& a) {
    switch (a.kind) {
        case Kind::Signed:
        case Kind::Unsigned: return a.bits > 32 ? "64-bit integer" : "integer";
        case Kind::Floating: return "number";
        case Kind::Text:
        case Kind::NarrowText: return "text";
        case Kind::Pointer: return "pointer";
    }
    return "?";
}

// Fills up to the width and never cuts: a longer body is written whole. Zeros go in front of
// everything, so "%05s" of "ab" gives "000ab"; signed numbers need their zeros after the sign and
// are padded in FormatInteger instead.
void Pad(std::u16string& out, std::u16string_view body, const Spec& s) {
    size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
    size_t fill = width > body.size() ? width - body.size() : 0;
    if (s.left) {
        out += body;
        out.append(fill, u' ');
    } else {
        out.append(fill, s.zero ? u'0' : u' ');
        out += body;
    }
}

// Builds the number as a prefix (sign or 0x) and a body of digits, kept apart until the end
// because zero fill has to go between them.
void FormatInteger(std::u16string& out, const FormatArg& a, const Spec& s) {
    bool isSigned = s.verb == u'd' || s.verb == u'i';
    // Reinterpret the argument at the conversion's width, as the C runtime does.
    uint64_t bits = a.kind == Kind::Signed ? static_cast<uint64_t>(a.i) : a.u;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case for the full mask.
    uint64_t mask = s.bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << s.bits) - 1);
    bits &= mask;
    bool negative = false;
    uint64_t magnitude = bits;
    if (isSigned) {
        uint64_t signBit = uint64_t{1} << (s.bits - 1);
        if (bits & signBit) {
            negative = true;
            // Two's complement negation within the width. "%hd" of 65535 has 16 bits with the top
            // one set, so the magnitude is 1 and the result "-1". Working unsigned also covers the
            // lowest value, whose magnitude has no signed counterpart: "%hhd" of 128 gives "-128".
            magnitude = (~bits + 1) & mask;
        }
    }
    unsigned base = 10;
    const char* digits = "0123456789abcdef";
    if (s.verb == u'x') base = 16;
    if (s.verb == u'X') {
        base = 16;
        digits = "0123456789ABCDEF";
    }
    if (s.verb == u'o') base = 8;

    std::string body;
    // Digits come out lowest first, so each is put in front. Zero yields no digits at all; the
    // precision rules below decide what is shown for it.
    for (uint64_t m = magnitude; m; m /= base) body.insert(body.begin(), digits[m % base]);
    if (s.precision >= 0) {
        if (body.size() < static_cast<size_t>(s.precision)) body.insert(0, static_cast<size_t>(s.precision) - body.size(), '0');
    } else if (body.empty()) {
        body = "0";
    }
    // The octal '#' asks for a leading zero, not a fixed prefix: 8 gives "010", but a body already
    // starting with '0' gets no second one. It also restores the "0" that "%#.0o" would lose for
    // zero.
    if (s.alt && base == 8 && (body.empty() || body[0] != '0')) body.insert(body.begin(), '0');

    std::string prefix;
    if (isSigned) {
        if (negative)
            prefix = "-";
        else if (s.plus)
            prefix = "+";
        else if (s.blank)
            prefix = " ";
    }
    // Zero gets no 0x, so "%#x" of 0 is just "0".
    if (s.alt && base == 16 && magnitude != 0) prefix += s.verb == u'X' ? "0X" : "0x";

    size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
    size_t len = prefix.size() + body.size();
    size_t fill = width > len ? width - len : 0;
    std::u16string text;
    if (s.left) {
        Append(text, prefix);
        Append(text, body);
        text.append(fill, u' ');
    } else if (s.zero && s.precision < 0) {
        // Zero fill follows the prefix: "%08d" of -42 has 3 units and 5 zeros to add, giving
        // "-0000042". A '-' flag or a precision turns this off, and blanks are used.
        Append(text, prefix);
        text.append(fill, u'0');
        Append(text, body);
    } else {
        text.append(fill, u' ');
        Append(text, prefix);
        Append(text, body);
    }
    out += text;
}

// Rebuilds the conversion as a narrow format string for snprintf. The size prefix is dropped
// because the value is already a double, and the verb must be one of the floating letters, which
// Convert ensures.
void FormatFloating(std::u16string& out, double value, const Spec& s) {
    // The output is ASCII, so the C library's own padding counts units correctly.
    std::string f = "%";
    if (s.left) f += '-';
    if (s.zero) f += '0';
    if (s.plus) f += '+';
    if (s.blank) f += ' ';
    if (s.alt) f += '#';
    if (s.width > 0) f += std::to_string(s.width);
    if (s.precision >= 0) f += "." + std::to_string(s.precision);
    f += static_cast<char>(s.verb);
    // The first call only measures, so a large value under %f or a wide field gets a buffer that
    // fits. The extra byte holds the terminator, which is left out of the appended text.
    int n = std::snprintf(nullptr, 0, f.c_str(), value);
    if (n < 0) return;
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), f.c_str(), value);
    Append(out, std::string_view(buf.data(), static_cast<size_t>(n)));
}

// The precision cuts first and the width pads afterwards, both counted in UTF-16 units. The cut
// applies to "(null)" as well: "%.3s" of a null pointer gives "(nu".
void FormatText(std::u16string& out, const FormatArg& a, const Spec& s) {
    // Holds the converted text while the view below points into it, so it has to live until Pad
    // has run.
    std::u16string decoded;
    std::u16string_view text;
    if (a.nullText) {
        text = u"(null)";
    } else if (a.kind == Kind::NarrowText) {
        decoded = Utf8ToUtf16(a.narrow);
        text = decoded;
    } else {
        text = a.text;
    }
    // Cuts only when the text is longer than the precision, which also keeps text[keep] in range
    // in the test below. For 'A' followed by a surrogate pair, "%.2s" would end on the first half,
    // so keep drops from 2 to 1.
    if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision)) {
        size_t keep = static_cast<size_t>(s.precision);
        // Never keep the first half of a surrogate pair without its second half.
        if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF && text[keep] >= 0xDC00 && text[keep] <= 0xDFFF)
            --keep;
        text = text.substr(0, keep);
    }
    Pad(out, text, s);
}

void FormatPointer(std::u16string& out, const void* p, const Spec& s) {
    // Windows prints a pointer as 16 upper-case hex digits.
    char buf[32];
    // The digits are fixed at 16 with leading zeros; a precision has no effect and only a width
    // above 16 adds padding.
    std::snprintf(buf, sizeof buf, "%016" PRIX64, static_cast<ULONGLONG>(reinterpret_cast<uintptr_t>(p)));
    std::u16string body;
    Append(body, buf);
    Pad(out, body, s);
}

bool IsInteger(const FormatArg& a) { return a.kind == Kind::Signed || a.kind == Kind::Unsigned; }

// Parses one conversion after its '%' at format[pos]; pos ends after the verb. Reads '*'
// values from args through next. Answers false for a format that ends inside it.
bool ParseSpec(std::u16string_view format, size_t& pos, Spec& s, std::span<const FormatArg> args, size_t& next,
               std::u16string& out, bool allowStar) {
    size_t start = pos - 1;
    // Answers 0 past the end, so the lookahead below needs no length checks; 0 matches no flag,
    // digit or prefix.
    auto at = [&](size_t k) -> char16_t { return k < format.size() ? format[k] : 0; };
    // Flags may come in any order and repeat. A '0' is taken here as a flag, so in "%08d" the
    // width read next is 8.
    for (;; ++pos) {
        char16_t c = at(pos);
        if (c == u'-') s.left = true;
        else if (c == u'0') s.zero = true;
        else if (c == u'+') s.plus = true;
        else if (c == u' ') s.blank = true;
        else if (c == u'#') s.alt = true;
        else break;
    }
    auto readNumber = [&](int& value) {
        int64_t v = 0;
        while (at(pos) >= u'0' && at(pos) <= u'9') {
            v = v * 10 + (at(pos) - u'0');
            // Clamping at each digit keeps v small enough that the next multiplication by 10
            // cannot overflow, however many digits follow. With no digits the value becomes 0,
            // which is how "%.f" gets precision 0.
            if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max();
            ++pos;
        }
        value = static_cast<int>(v);
    };
    bool badStar = false;
    auto readStar = [&](int& value, bool isWidth) {
        ++pos;
        if (!allowStar) {
            badStar = true;
            return;
        }
        if (next >= args.size() || !IsInteger(args[next]) || args[next].bits > 32) {
            badStar = true;
            // An unsuitable argument is still used up, so that the conversion takes the one after
            // it.
            if (next < args.size()) ++next;
            return;
        }
        const FormatArg& n = args[next++];
        int64_t v = n.kind == Kind::Signed ? n.i : static_cast<int32_t>(n.u);
        // A negative width means left alignment: -6 acts like "%-6". Negating in 64 bits also
        // works for the lowest int, which is then clamped to the largest.
        if (isWidth && v < 0) {
            s.left = true;
            v = -v;
        }
        // A negative precision counts as none given.
        value = v < 0 ? -1 : static_cast<int>(v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : v);
    };
    if (at(pos) == u'*')
        readStar(s.width, true);
    else
        readNumber(s.width);
    if (at(pos) == u'.') {
        ++pos;
        if (at(pos) == u'*')
            readStar(s.precision, false);
        else
            readNumber(s.precision);
    }
    // Size prefix.
    char16_t c = at(pos);
    // A single 'l' leaves 32 bits, since long has that size on Windows. 'L' and 'w' are skipped
    // without changing the width.
    if (c == u'h') {
        ++pos;
        s.bits = 16;
        if (at(pos) == u'h') {
            ++pos;
            s.bits = 8;
        }
    } else if (c == u'l') {
        ++pos;
        if (at(pos) == u'l') {
            ++pos;
            s.bits = 64;
        }
    } else if (c == u'L' || c == u'w') {
        ++pos;
    } else if (c == u'z' || c == u'j' || c == u't') {
        ++pos;
        s.bits = 64;
    } else if (c == u'I') {
        if (at(pos + 1) == u'6' && at(pos + 2) == u'4') {
            pos += 3;
            s.bits = 64;
        } else if (at(pos + 1) == u'3' && at(pos + 2) == u'2') {
            pos += 3;
        } else {
            ++pos;
            s.bits = 64;  // I alone is pointer-sized
        }
    }
    // The format ended before a verb. Arguments already taken by a '*' stay used, which no longer
    // matters because the caller stops here.
    if (pos >= format.size()) {
        out += u"%!(NOVERB)";
        return false;
    }
    s.verb = format[pos++];
    s.text = format.substr(start, pos - start);
    // The mark waits until the verb has been read, so that pos is past the whole conversion and
    // the caller can go on with the text after it.
    if (badStar) {
        Mark(out, u'*', "BADVERB");
        s.badStar = true;
    }
    return true;
}

// Writes one conversion for `a` (null when the arguments ran out).
void Convert(std::u16string& out, const Spec& s, const FormatArg* a) {
    // Each group checks for a missing argument first, then for the kind, and only then reads the
    // union member belonging to that kind.
    char16_t v = s.verb;
    switch (v) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            if (!a) return Mark(out, v, "MISSING");
            // A narrower argument is accepted by a 64-bit conversion, as it is stored widened; a
            // 64-bit one is refused by the others even if its value would fit. "%hd" still takes a
            // 32-bit argument and narrows it.
            if (!IsInteger(*a) || a->bits > (s.bits == 64 ? 64 : 32)) return Mark(out, v, KindName(*a));
            return FormatInteger(out, *a, s);
        case u'c':
        case u'C': {
            if (!a) return Mark(out, v, "MISSING");
            if (!IsInteger(*a) || a->bits > 32) return Mark(out, v, KindName(*a));
            // Only the low 16 bits are printed, so a code point above 0xFFFF does not come out as
            // a surrogate pair.
            char16_t unit = static_cast<char16_t>(a->u & 0xFFFF);
            return Pad(out, std::u16string_view(&unit, 1), s);
        }
        case u's':
        case u'S':
        case u'Z':
            if (!a) return Mark(out, v, "MISSING");
            if (a->kind != Kind::Text && a->kind != Kind::NarrowText) return Mark(out, v, KindName(*a));
            return FormatText(out, *a, s);
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            if (!a) return Mark(out, v, "MISSING");
            if (a->kind != Kind::Floating) return Mark(out, v, KindName(*a));
            return FormatFloating(out, a->d, s);
        case u'p':
            if (!a) return Mark(out, v, "MISSING");
            if (a->kind != Kind::Pointer) return Mark(out, v, KindName(*a));
            return FormatPointer(out, a->p, s);
        default:
            return Mark(out, v, "BADVERB");
    }
}

// Has to list the same verbs as Convert. One handled there but absent here would be passed no
// argument and print as MISSING.
bool ConsumesArgument(char16_t verb) {
    switch (verb) {
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o': case u'c': case u'C':
        case u's': case u'S': case u'Z': case u'f': case u'F': case u'e': case u'E': case u'g':
        case u'G': case u'a': case u'A': case u'p':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::u16string FormatPrintf(std::u16string_view format, std::span<const FormatArg> args) {
    std::u16string out;
    out.reserve(format.size() + 16 * args.size());
    size_t next = 0;
    size_t pos = 0;
    while (pos < format.size()) {
        char16_t c = format[pos++];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        // Only "%%" with nothing between is a percent sign; with flags or a width, '%' becomes the
        // verb and is marked BADVERB.
        if (pos < format.size() && format[pos] == u'%') {
            out.push_back(u'%');
            ++pos;
            continue;
        }
        Spec s;
        if (!ParseSpec(format, pos, s, args, next, out, true)) break;
        if (s.badStar) {
            // The conversion is not made, but it still uses up its argument so that the
            // later ones stay in place.
            if (ConsumesArgument(s.verb) && next < args.size()) ++next;
            continue;
        }
        // Unknown verbs, %n among them, are marked and leave the argument position alone, so the
        // next conversion gets the argument it would have had.
        if (!ConsumesArgument(s.verb)) {
            Convert(out, s, nullptr);
            continue;
        }
        // Null once the list is used up; Convert then writes the MISSING mark and the rest of the
        // format still goes on.
        const FormatArg* a = next < args.size() ? &args[next] : nullptr;
        if (a) ++next;
        Convert(out, s, a);
    }
    return out;
}

std::u16string FormatInserts(std::u16string_view format, std::span<const FormatArg> args) {
    std::u16string out;
    out.reserve(format.size() + 16 * args.size());
    size_t pos = 0;
    while (pos < format.size()) {
        char16_t c = format[pos++];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        // A lone '%' at the end is kept as it is, unlike in FormatPrintf, which marks it.
        if (pos >= format.size()) {
            out.push_back(u'%');
            break;
        }
        char16_t e = format[pos];
        if (e >= u'1' && e <= u'9') {
            size_t number = e - u'0';
            ++pos;
            // At most two digits belong to the number: "%123" is insert 12 followed by a plain
            // '3'.
            if (pos < format.size() && format[pos] >= u'0' && format[pos] <= u'9') {
                number = number * 10 + (format[pos] - u'0');
                ++pos;
            }
            Spec s;
            // Without a conversion the insert is printed as text, so an integer argument there
            // gives "%!s(integer)".
            s.verb = u's';
            size_t close = std::u16string_view::npos;
            // With no closing '!' the first one is ordinary text: "%1!d" prints argument 1 and
            // then "!d".
            if (pos < format.size() && format[pos] == u'!') close = format.find(u'!', pos + 1);
            if (close != std::u16string_view::npos) {
                // The printf conversion between the marks, without its '%'.
                std::u16string conv = u"%";
                conv += format.substr(pos + 1, close - pos - 1);
                // Moves past the closing mark before parsing, so a bad conversion is skipped
                // whole.
                pos = close + 1;
                size_t p = 1, unused = 0;
                std::u16string marks;
                // The conversion has to fill the space between the marks exactly. "%1!!" gives
                // NOVERB from ParseSpec; "%1!dx!" parses but leaves the 'x' over, so no mark
                // exists yet and BADVERB is added here.
                if (!ParseSpec(conv, p, s, {}, unused, marks, false) || s.badStar || p != conv.size()) {
                    if (marks.empty()) Mark(marks, 0, "BADVERB");
                    out += marks;
                    continue;
                }
            }
            if (number > args.size()) {
                std::string n = std::to_string(number);
                out += u"%!";
                Append(out, n);
                out += u"(MISSING)";
                continue;
            }
            // Arguments are not used up, so inserts may repeat or come in any order. The number is
            // at least 1, and the test above keeps it within the list.
            Convert(out, s, &args[number - 1]);
            continue;
        }
        ++pos;
        switch (e) {
            case u'0': return out;
            case u'n': out += u"\r\n"; break;
            case u'r': out.push_back(u'\r'); break;
            case u't': out.push_back(u'\t'); break;
            default: out.push_back(e); break;
        }
    }
    return out;
}

}  // namespace ulmix
