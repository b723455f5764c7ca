// Dates and clocks: OLE dates against JavaScript times (milliseconds since 1970-01-01
// 00:00 UTC), and the millisecond clock that timings are taken from.
#pragma once

#include "platform/com/Types.h"

// Milliseconds since 1970 of an OLE date, rounded to the whole millisecond (so that a
// caller that truncates gets the millisecond the date stands for). Dates before 1970 give
// negative values. OLE dates count days from 1899-12-30 and, below zero, carry the time
// of day as a fraction counting away from zero (-1.25 is 1899-12-29 06:00).
QUORVEL_API double ConvertToJStime(DATE date);
// The OLE date of milliseconds since 1970.
QUORVEL_API DATE ConvertFromJStime(double milliseconds);

// Wall milliseconds from a steady clock since the process started, modulo 2^32 as a
// 32-bit value; take differences as (LONG)((ULONG)now - (ULONG)start). The C library's
// clock() measures processor time and is never used for timings.
QUORVEL_API LONG TavoClock();
// The same clock as an unsigned 32-bit count.
QUORVEL_API DWORD GetTickCount();
// The full 64-bit count behind both.
QUORVEL_API LONGLONG TavoClockMilliseconds();

// Stops the clock at a given count for a scope, so that tests see exact timings; Set
// moves it. Scopes nest; the innermost holds.
class QUORVEL_API ScopedClockOverride {
public:
    explicit ScopedClockOverride(LONGLONG milliseconds);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;
    void Set(LONGLONG milliseconds);
    void Advance(LONGLONG milliseconds) { Set(m_now + milliseconds); }

private:
    LONGLONG m_now;
    ScopedClockOverride* m_outer;
};

#include "platform/ulmix/String.h"

namespace DatetimeFormat {

// The display text of an OLE date in the en-US form "M/d/yyyy h:mm:ss tt" (the time is
// left out at midnight); empty for a date outside the years 100 to 9999.
QUORVEL_API String VariantDateToDateString(DATE date);

}  // namespace DatetimeFormat
