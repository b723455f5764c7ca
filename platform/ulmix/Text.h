// Text helpers shared by the whole platform: the one case fold behind every comparison
// that ignores case, and the conversions between UTF-8 (files, environment, logs) and
// UTF-16 (all text inside the system).
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/Types.h"

// Folds one UTF-16 unit to lower case: A-Z only, like tolower in the C locale. Every
// no-case comparison, ordering, set, map and hash folds through this, so that they agree
// on which texts are equal; letters outside ASCII keep their case.
constexpr char16_t FoldCase(char16_t c) noexcept {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}
constexpr char16_t UpperCase(char16_t c) noexcept {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// Compares folded units in order; a shorter text that is a prefix of the other comes
// first. Answers -1, 0 or 1.
QUORVEL_API int CompareNoCase(std::u16string_view a, std::u16string_view b) noexcept;
// The same for zero-terminated texts; a null text is the empty text.
QUORVEL_API int CompareNoCase(const OLECHAR* a, const OLECHAR* b) noexcept;
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) noexcept {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// A zero-terminated text as a view; null is the empty text.
inline std::u16string_view TextView(const OLECHAR* text) noexcept {
    return text ? std::u16string_view(text) : std::u16string_view();
}

namespace text_detail {
inline std::u16string_view AsView(std::u16string_view s) noexcept { return s; }
inline std::u16string_view AsView(const OLECHAR* s) noexcept { return TextView(s); }
template <typename T>
    requires requires(const T& t) {
        { t.view() } -> std::convertible_to<std::u16string_view>;
    }
std::u16string_view AsView(const T& t) noexcept {
    return t.view();
}
}  // namespace text_detail

// Strict ordering without regard to case, for sets and maps of names (std::u16string,
// String, BString or plain text).
struct StringLessNoCase {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
        return CompareNoCase(text_detail::AsView(a), text_detail::AsView(b)) < 0;
    }
};

// Hash and equality that fold the same way, for unordered containers of names.
QUORVEL_API size_t HashNoCase(std::u16string_view s) noexcept;
struct StringHashNoCase {
    using is_transparent = void;
    template <typename A>
    size_t operator()(const A& a) const noexcept {
        return HashNoCase(text_detail::AsView(a));
    }
};
struct StringEqualNoCase {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
        return EqualsNoCase(text_detail::AsView(a), text_detail::AsView(b));
    }
};

// UTF-8 to UTF-16. Every ill-formed sequence (stray continuation byte, truncated, overlong,
// encoded surrogate, beyond U+10FFFF) becomes one U+FFFD per maximal ill-formed part.
QUORVEL_API std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8. A surrogate without its partner becomes U+FFFD.
QUORVEL_API std::string Utf16ToUtf8(std::u16string_view utf16);

// The strict forms, for text that must arrive unit for unit: ill-formed input (any part the
// lossy forms would replace by U+FFFD) is refused with false, `out` is left as it was and
// *invalidAt (when given) is the offset of the first ill-formed part, in bytes or units of
// the input. Running out of memory throws std::bad_alloc, with `out` unchanged.
QUORVEL_API bool Utf8ToUtf16Strict(std::string_view utf8, std::u16string& out, size_t* invalidAt = nullptr);
QUORVEL_API bool Utf16ToUtf8Strict(std::u16string_view utf16, std::string& out, size_t* invalidAt = nullptr);
