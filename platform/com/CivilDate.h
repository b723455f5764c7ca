// Civil dates: the one place of the day arithmetic behind OLE dates, the engine's stored
// date text and the clock's JavaScript times. OLE dates count days from 30 December 1899
// (day 0). The fraction is the time of day; below day 0 it counts away from zero, so -1.25
// is 29 December 1899 06:00 and values in (-1, 0) alias the same times on day 0.
#pragma once

#include <cstdint>

#include "platform/com/Types.h"

namespace com {

inline constexpr int64_t c_msPerDay = 86400000;
// Days from OLE day 0 (1899-12-30) to 1970-01-01.
inline constexpr int64_t c_oleDayOf1970 = 25569;

constexpr bool IsLeapYear(int64_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr int64_t DaysInMonth(int64_t year, int64_t month) noexcept {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// True for a day that exists in the proleptic Gregorian calendar (any year).
constexpr bool IsCivilDate(int64_t year, int64_t month, int64_t day) noexcept {
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) noexcept {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDay {
    int64_t year;
    int64_t month;
    int64_t day;
};

// The date of a day counted from 1970-01-01.
constexpr CivilDay CivilFromDays(int64_t days) noexcept {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2), m, d};
}

// Splits an OLE date into its day on a straight time line (OLE day numbers) and the time
// of that day in units (unitsPerDay of them), rounded to the nearest unit; a time that
// rounds to the next midnight moves to the next day. False for NaN and for dates too far
// out to count in 64 bits.
QUORVEL_API bool SplitOleDate(DATE date, int64_t unitsPerDay, int64_t& day, int64_t& units) noexcept;

// The OLE date of a day (OLE day number) and a time of that day in units.
inline DATE JoinOleDate(int64_t day, int64_t units, int64_t unitsPerDay) noexcept {
    const double fraction = static_cast<double>(units) / static_cast<double>(unitsPerDay);
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

// The same two rules over fractional days on a straight line (for times in milliseconds
// that need not be whole): an OLE date as days since day 0 counted straight, and back.
QUORVEL_API double OleDateToLinearDays(DATE date) noexcept;
QUORVEL_API DATE LinearDaysToOleDate(double days) noexcept;

}  // namespace com
