// The JSON text conventions that the object model and the streaming writer share: strings
// escaped so that no UTF-16 unit is lost, integers as integers, doubles in their shortest
// form that reads back to the same value, and the error reports of both.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/Guid.h"

namespace json {

// Objects and arrays nest at most this deep, in parsed text and in written text.
inline constexpr int c_maxDepth = 256;

// Appends text as a quoted JSON string. Quote, backslash and control characters are escaped
// (\n, \t, ... or \u00XX), and so are U+2028/U+2029 and surrogates that are not part of a
// pair (as \uXXXX, so the text survives a conversion to UTF-8). Pairs pass unchanged.
QUORVEL_API void AppendString(std::u16string& out, std::u16string_view text);
QUORVEL_API void AppendInteger(std::u16string& out, LONGLONG value);
// Appends the shortest text that reads back as the same double, with ".0" added when that
// text would read as an integer (1.0, -0.0). False, and nothing appended, for NaN and the
// infinities, which JSON cannot express.
QUORVEL_API bool AppendDouble(std::u16string& out, double value);

// Puts a fresh error on the thread (description, source, interface) and returns hr.
QUORVEL_API HRESULT ReportError(HRESULT hr, REFIID iid, LPCOLESTR source, std::u16string_view description);

}  // namespace json
