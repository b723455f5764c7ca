// Small text helpers of the engine over the platform's text functions.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/HResult.h"
#include "platform/ulmix/Text.h"

namespace gdb {

// A new BSTR of `text` into *out; E_POINTER for a null out.
HRESULT OutText(std::u16string_view text, BSTR* out);
inline std::u16string ToText(LPCOLESTR s) { return s ? std::u16string(s) : std::u16string(); }
inline bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return EqualsNoCase(a, b); }
// The text folded as every no-case comparison folds it (a key of no-case maps).
std::u16string FoldCase(std::u16string_view s);
inline std::string ToUtf8(std::u16string_view s) { return Utf16ToUtf8(s); }
// Strips blanks at both ends.
std::u16string_view Trim(std::u16string_view s);

}  // namespace gdb
