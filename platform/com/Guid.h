// GUIDs: layout, comparison, hashing and the braced upper-case text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <compare>
#include <cstring>
#include <functional>

#include "platform/com/HResult.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    friend constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b) {
        if (auto c = a.Data1 <=> b.Data1; c != 0) return c;
        if (auto c = a.Data2 <=> b.Data2; c != 0) return c;
        if (auto c = a.Data3 <=> b.Data3; c != 0) return c;
        for (int i = 0; i < 8; ++i)
            if (auto c = a.Data4[i] <=> b.Data4[i]; c != 0) return c;
        return std::strong_ordering::equal;
    }
};

using IID = GUID;
using CLSID = GUID;
using UUID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr const GUID& IID_NULL = GUID_NULL;
inline constexpr const GUID& CLSID_NULL = GUID_NULL;

namespace com_detail {
consteval uint32_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    throw "invalid hex digit in GUID literal";
}
consteval uint32_t Hex(const char* s, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 16 + HexDigit(s[i]);
    return v;
}
}  // namespace com_detail

// A GUID written as a compile-time literal, with or without braces:
//   constexpr IID iid = MakeGuid("{D4803EE1-79F4-11D0-97FC-0080C7F79481}");
template <size_t N>
consteval GUID MakeGuid(const char (&text)[N]) {
    static_assert(N == 37 || N == 39, "a GUID literal has 36 characters, or 38 with braces");
    const char* s = text + (N == 39 ? 1 : 0);
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "bad GUID literal";
    GUID g{};
    g.Data1 = com_detail::Hex(s, 8);
    g.Data2 = static_cast<uint16_t>(com_detail::Hex(s + 9, 4));
    g.Data3 = static_cast<uint16_t>(com_detail::Hex(s + 14, 4));
    g.Data4[0] = static_cast<uint8_t>(com_detail::Hex(s + 19, 2));
    g.Data4[1] = static_cast<uint8_t>(com_detail::Hex(s + 21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(com_detail::Hex(s + 24 + 2 * i, 2));
    return g;
}

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// Writes the braced text and its terminating zero; returns the characters written with
// the terminator (39), or 0 when fewer than 39 fit.
QUORVEL_API int StringFromGUID2(REFGUID guid, LPOLESTR out, int room);
QUORVEL_API int TAVO_StringFromGUID2(REFGUID guid, LPOLESTR out, int room);
// Parses braced GUID text (hex digits of either case). E_INVALIDARG for anything else,
// with *out set to GUID_NULL.
QUORVEL_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
QUORVEL_API HRESULT TAVO_CLSIDFromString(LPCOLESTR text, CLSID* out);
QUORVEL_API HRESULT IIDFromString(LPCOLESTR text, IID* out);
// A new random GUID (version 4, variant 1) from the operating system's random source.
QUORVEL_API HRESULT CoCreateGuid(GUID* out);

template <>
struct std::hash<GUID> {
    size_t operator()(const GUID& g) const noexcept {
        uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<uint64_t>{}(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};
