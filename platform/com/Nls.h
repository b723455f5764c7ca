// Locale calls. The platform has one locale, en-US, whatever locale is named: short date
// "M/d/yyyy", time "h:mm:ss tt".
#pragma once

#include "platform/com/Variant.h"

inline constexpr LCID LOCALE_EN_US = 0x0409;
inline constexpr int LOCALE_NAME_MAX_LENGTH = 85;
inline constexpr DWORD DATE_SHORTDATE = 0x1;

// These return the units written with the terminating zero; with `room` 0, the units
// needed (`out` may then be null); 0 when the text does not fit or the call is refused.

// "en-US" for LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT and LOCALE_EN_US; 0 for others.
QUORVEL_API int LCIDToLocaleName(LCID locale, LPWSTR name, int room, DWORD flags);
// The short date of `date` in the locale's own format: `format` must be null and flags 0
// or DATE_SHORTDATE; 0 for a null or invalid date. The time fields are not read.
QUORVEL_API int GetDateFormatEx(LPCWSTR localeName, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int room,
                    LPCWSTR calendar);
// The time of `time` in the locale's own format: `format` must be null and flags 0; 0 for
// a null or invalid time. The date fields are not read.
QUORVEL_API int GetTimeFormatEx(LPCWSTR localeName, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int room);
