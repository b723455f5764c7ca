// BSTR: 16-bit text with a 32-bit byte-length prefix and a terminating zero; it may hold
// embedded zeros. A null BSTR is the empty text.
#pragma once

#include <cstring>

#include "platform/com/Types.h"

// A copy of a zero-terminated text; null in, null out.
QUORVEL_API BSTR SysAllocString(LPCOLESTR text);
// `length` characters copied from `text`, or left uninitialised (zero-filled) when text is null.
QUORVEL_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// `bytes` bytes copied from narrow `text` (or zero-filled), plus a 16-bit terminator.
QUORVEL_API BSTR SysAllocStringByteLen(const char* text, UINT bytes);
// Replace *target with a copy; the old value is freed. FALSE when memory runs out (the old
// value then stays).
QUORVEL_API INT SysReAllocString(BSTR* target, LPCOLESTR text);
QUORVEL_API INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
QUORVEL_API void SysFreeString(BSTR text);
// The byte length before the first character (read on every value of a scan: inline).
inline UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    uint32_t len;
    std::memcpy(&len, reinterpret_cast<const char*>(text) - 4, 4);
    return len;
}
inline UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

// Length of a zero-terminated 16-bit text.
QUORVEL_API size_t WideLength(const OLECHAR* text);

namespace com {

// Puts `length` characters of text into the storage of an existing BSTR when it has room,
// without allocating (a recycled value); false, and nothing changed, when it has not. text
// must not overlap target.
QUORVEL_API bool OverwriteBstr(BSTR target, const OLECHAR* text, UINT length) noexcept;

}  // namespace com
