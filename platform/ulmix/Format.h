// The formatter behind String::Format and String::FormatMessageW: printf meaning of the
// Windows C runtime over 16-bit text, and the %1-style inserts of message tables.
//
// Arguments are checked against their conversion at run time; nothing goes through C
// varargs, so a mismatch is never undefined behaviour. Each argument becomes a FormatArg
// (an integer with its width, a floating value, a text or a pointer); any other type
// fails to compile.
//
// printf conversions: %d %i (signed), %u %x %X %o (unsigned), %c (one 16-bit unit),
// %s (text; %ls %ws %hs %S alike), %f %F %e %E %g %G %a %A (double), %p, %%. Flags - 0 +
// blank #, width and precision (also '*' from an int argument). Size prefixes follow
// Windows: none, h, l and I32 are 32 bits (h and hh narrow the value further), ll, I64,
// z and j are 64 bits; L is accepted before floating conversions. Widths and precisions
// count UTF-16 units; the precision of %s never splits a surrogate pair. A null text
// pointer prints "(null)"; a String or BString that holds nothing prints as empty text.
//
// Marks that stand in for a conversion that cannot be made (and consume what they name):
//   %!d(text)       the argument does not fit the conversion (a text for %d, a 64-bit
//                   integer for %d without ll, an integer for %f, ...); the argument is used up
//   %!d(MISSING)    no argument left for the conversion
//   %!n(BADVERB)    an unknown conversion, and %n, which never writes through a pointer
//   %!(NOVERB)      a lone '%' at the end of the format
// Arguments beyond the last conversion are ignored, as in C.
//
// Message inserts: %1 to %99 take the argument of that number, formatted by the printf
// conversion between exclamation marks (%2!d!, %1!-10s!) or as text when there is none.
// %0 ends the message, %n is a line break (CR LF), %r a carriage return, %t a tab; %% %.
// %! and %<blank> give the character itself, as does % before any other character. An
// insert beyond the arguments is marked %!3(MISSING); '*' inside !...! is not supported
// and is marked %!*(BADVERB).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/com/Types.h"
#include "platform/ulmix/Text.h"

namespace ulmix {

struct FormatArg {
    enum class Kind : uint8_t { Signed, Unsigned, Floating, Text, NarrowText, Pointer };
    Kind kind = Kind::Signed;
    uint8_t bits = 32;      // width of an integer argument
    bool nullText = false;  // a null text pointer ("(null)")
    union {
        int64_t i;
        uint64_t u;
        double d;
        const void* p;
    };
    std::u16string_view text;
    std::string_view narrow;

    FormatArg() : i(0) {}
};

namespace format_detail {

template <typename T>
constexpr bool kAlwaysFalse = false;

template <typename T>
FormatArg MakeArg(const T& v) {
    using D = std::remove_cvref_t<T>;
    FormatArg a;
    if constexpr (std::is_same_v<D, bool>) {
        a.kind = FormatArg::Kind::Signed;
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_same_v<D, char16_t> || std::is_same_v<D, char32_t>) {
        a.kind = FormatArg::Kind::Unsigned;
        a.bits = 32;
        a.u = static_cast<uint64_t>(v);
    } else if constexpr (std::is_enum_v<D>) {
        return MakeArg(static_cast<std::underlying_type_t<D>>(v));
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = FormatArg::Kind::Signed;
        a.bits = sizeof(D) > 4 ? 64 : 32;
        a.i = static_cast<int64_t>(v);
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = FormatArg::Kind::Unsigned;
        a.bits = sizeof(D) > 4 ? 64 : 32;
        a.u = static_cast<uint64_t>(v);
    } else if constexpr (std::is_same_v<D, float> || std::is_same_v<D, double>) {
        a.kind = FormatArg::Kind::Floating;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_same_v<D, std::u16string> || std::is_same_v<D, std::u16string_view>) {
        a.kind = FormatArg::Kind::Text;
        a.text = v;
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        a.kind = FormatArg::Kind::NarrowText;
        a.narrow = v;
    } else if constexpr (std::is_pointer_v<D> &&
                         (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<D>>, char16_t>)) {
        a.kind = FormatArg::Kind::Text;
        a.nullText = v == nullptr;
        if (v) a.text = std::u16string_view(v);
    } else if constexpr (std::is_array_v<D> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<D>>, char16_t>) {
        a.kind = FormatArg::Kind::Text;
        a.text = std::u16string_view(v);
    } else if constexpr (std::is_pointer_v<D> && (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<D>>, char>)) {
        a.kind = FormatArg::Kind::NarrowText;
        a.nullText = v == nullptr;
        if (v) a.narrow = std::string_view(v);
    } else if constexpr (std::is_array_v<D> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<D>>, char>) {
        a.kind = FormatArg::Kind::NarrowText;
        a.narrow = std::string_view(v);
    } else if constexpr (std::is_class_v<D> && std::is_convertible_v<const D&, const char16_t*>) {
        // String and BString: a holder of nothing is the empty text.
        a.kind = FormatArg::Kind::Text;
        a.text = TextView(static_cast<const char16_t*>(v));
    } else if constexpr (std::is_pointer_v<D> || std::is_null_pointer_v<D>) {
        a.kind = FormatArg::Kind::Pointer;
        a.p = static_cast<const void*>(v);
    } else {
        static_assert(kAlwaysFalse<D>, "this type cannot be formatted");
    }
    return a;
}

}  // namespace format_detail

// The arguments of one call, converted. The views they hold refer to the caller's
// arguments, which outlive the full expression of the call.
template <typename... A>
std::array<FormatArg, sizeof...(A)> MakeFormatArgs(const A&... args) {
    return {format_detail::MakeArg(args)...};
}

QUORVEL_API std::u16string FormatPrintf(std::u16string_view format, std::span<const FormatArg> args);
QUORVEL_API std::u16string FormatInserts(std::u16string_view format, std::span<const FormatArg> args);

}  // namespace ulmix
