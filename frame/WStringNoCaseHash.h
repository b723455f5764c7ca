// Hasher of 16-bit text keys in unordered sets and maps whose keys compare without regard
// to case. It folds exactly as StringEqualNoCase (platform/ulmix/Text.h) does, so keys that
// compare equal always hash equal.
#pragma once

#include <string_view>

#include "platform/ulmix/Text.h"

// 64-bit FNV-1a over the four bytes, lowest first, of each unit's lower-case fold taken as
// a 32-bit value. The empty text hashes to the offset basis.
struct WStringNoCaseHash {
    constexpr ULONGLONG operator()(std::u16string_view key) const noexcept {
        ULONGLONG h = 0xCBF29CE484222325ull;
        for (char16_t unit : key) {
            const uint32_t folded = FoldCase(unit);
            for (int i = 0; i < 4; ++i) h = (h ^ ((folded >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
        }
        return h;
    }
};
