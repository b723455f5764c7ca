#include "platform/ulmix/Text.h"

#include <type_traits>

int CompareNoCase(std::u16string_view a, std::u16string_view b) noexcept {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldCase(a[i]);
        char16_t y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareNoCase(const OLECHAR* a, const OLECHAR* b) noexcept { return CompareNoCase(TextView(a), TextView(b)); }

size_t HashNoCase(std::u16string_view s) noexcept {
    // FNV-1a over the folded units.
    uint64_t h = 0xCBF29CE484222325ull;
    for (char16_t c : s) {
        h ^= FoldCase(c);
        h *= 0x100000001B3ull;
    }
    return static_cast<size_t>(h);
}

namespace {

constexpr char32_t kIllFormed = 0xFFFFFFFF;

// The code point of the UTF-8 sequence that starts at in[i] (not ASCII), or kIllFormed for
// a maximal ill-formed part; `next` is where decoding goes on (the byte that broke a
// sequence starts the next one).
inline char32_t DecodeUtf8(std::string_view in, size_t i, size_t& next) {
    const size_t n = in.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    unsigned char b0 = byte(i);
    // Lead byte: the number of continuation bytes and the range allowed for the first of
    // them (which rules out overlong forms, surrogates and values past U+10FFFF).
    int more;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        next = i + 1;
        return kIllFormed;
    }
    size_t j = i + 1;
    for (int k = 0; k < more; ++k, ++j) {
        unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        if (j >= n || byte(j) < l || byte(j) > h) {
            next = j;
            return kIllFormed;
        }
        cp = (cp << 6) | (byte(j) & 0x3F);
    }
    next = j;
    return cp;
}

inline void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// The code point at in[i], or kIllFormed for a surrogate without its partner; `next` is
// the unit after it.
inline char32_t DecodeUtf16(std::u16string_view in, size_t i, size_t& next) {
    char32_t cp = in[i];
    next = i + 1;
    if (cp < 0xD800 || cp > 0xDFFF) return cp;
    if (cp <= 0xDBFF && next < in.size() && in[next] >= 0xDC00 && in[next] <= 0xDFFF)
        return 0x10000 + ((cp - 0xD800) << 10) + (in[next++] - 0xDC00);
    return kIllFormed;
}

inline void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Converts in into out unit by unit: ASCII as it is, other sequences through decode and
// append. An ill-formed part becomes U+FFFD, or, when strict, ends the conversion with false
// and its offset in *invalidAt.
template <typename In, typename Out, typename Decode, typename Append>
bool Convert(In in, Out& out, bool strict, size_t* invalidAt, Decode decode, Append append) {
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const auto unit = static_cast<std::make_unsigned_t<typename In::value_type>>(in[i]);
        if (unit < 0x80) {
            out.push_back(static_cast<typename Out::value_type>(unit));
            ++i;
            continue;
        }
        const size_t at = i;
        char32_t cp = decode(in, i, i);
        if (cp == kIllFormed) {
            if (strict) {
                if (invalidAt) *invalidAt = at;
                return false;
            }
            cp = 0xFFFD;
        }
        append(out, cp);
    }
    return true;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view in) {
    std::u16string out;
    Convert(in, out, false, nullptr, DecodeUtf8, AppendUtf16);
    return out;
}

bool Utf8ToUtf16Strict(std::string_view in, std::u16string& out, size_t* invalidAt) {
    std::u16string text;
    if (!Convert(in, text, true, invalidAt, DecodeUtf8, AppendUtf16)) return false;
    out.swap(text);
    return true;
}

std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    Convert(in, out, false, nullptr, DecodeUtf16, AppendUtf8);
    return out;
}

bool Utf16ToUtf8Strict(std::u16string_view in, std::string& out, size_t* invalidAt) {
    std::string text;
    if (!Convert(in, text, true, invalidAt, DecodeUtf16, AppendUtf8)) return false;
    out.swap(text);
    return true;
}
