// OLE dates inside the COM layer: calendar parts and the en-US text forms used by the
// VARIANT conversions. Not part of the platform's public face; callers outside com use
// VariantTimeToSystemTime, SystemTimeToVariantTime and VariantChangeType.
#pragma once

#include <string>

#include "platform/com/Variant.h"

namespace com {

// Calendar parts of a date rounded to the second (milliseconds 0). False outside
// 1 January 100 .. 31 December 9999.
QUORVEL_API bool OleDateToParts(DATE date, SYSTEMTIME& st);

// The en-US display form "M/d/yyyy h:mm:ss tt", seconds rounded: the time is left out at
// midnight and the date on day 0 (30 December 1899). False when out of range.
QUORVEL_API bool FormatOleDate(DATE date, std::u16string& out);

// Reads "M/d/yyyy" or "yyyy-M-d", optionally followed (after blanks or 'T') by a time
// "h:mm[:ss[.fff]]" with an optional AM/PM, or such a time alone (on day 0). Blanks around
// are allowed; one- and two-digit years fall in 1930..2029. False for anything else.
QUORVEL_API bool ParseOleDate(const char16_t* text, size_t length, DATE& out);

}  // namespace com
