// Small text helpers of the engine: BSTR out-parameters, ASCII no-case comparison,
// UTF-8 <-> UTF-16 for paths and log text.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/HResult.h"

namespace gdb {

// A new BSTR of `text` into *out; E_POINTER for a null out.
HRESULT OutText(std::u16string_view text, BSTR* out);
inline std::u16string ToText(LPCOLESTR s) { return s ? std::u16string(s) : std::u16string(); }

inline char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
std::u16string FoldCase(std::u16string_view s);

std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);

// Strips blanks at both ends.
std::u16string_view Trim(std::u16string_view s);

}  // namespace gdb
