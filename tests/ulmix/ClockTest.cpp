/*
 * Checks the conversion between OLE dates, in days from 1899-12-30, and milliseconds from 1970,
 * then the tick clock and the display text of dates. Clock overrides nest: the innermost gives the
 * time, and its end brings back the one before it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/Types.h"
#include "platform/ulmix/Clock.h"

namespace {

TEST(JSTime, KnownDates) {
    struct Case {
        const char* what;
        DATE date;
        double ms;
    };
    // 45000.25 is 19431.25 days after 25569, and 19431.25 * 86400000 gives 1678860000000. Before
    // day zero the fraction still runs forward in its day: -1.25 is day -1 at 06:00, not 18:00 on
    // the day before.
    const Case cases[] = {
        {"epoch", 25569.0, 0.0},
        {"one second after", 25569.0 + 1.0 / 86400.0, 1000.0},
        {"OLE day zero", 0.0, -2209161600000.0},
        {"noon of day zero", 0.5, -2209161600000.0 + 43200000.0},
        {"1899-12-29 06:00", -1.25, -2209161600000.0 - 86400000.0 + 21600000.0},
        {"1969-12-31 18:00", 25568.75, -21600000.0},
        {"2023-03-15 06:00", 45000.25, 1678860000000.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertToJStime(c.date), c.ms) << c.what;
        // A tolerance of 1e-9 days is less than a tenth of a millisecond.
        EXPECT_NEAR(ConvertFromJStime(c.ms), c.date, 1e-9) << c.what;
    }
    // -0.5 and 0.5 both stand for noon of day zero.
    EXPECT_EQ(ConvertToJStime(-0.5), ConvertToJStime(0.5));
}

TEST(JSTime, RoundTripToTheMillisecond) {
    for (double ms : {0.0, 1.0, 999.0, 1000.0, 1678860000123.0, -1.0, -86400001.0, -2209161600001.0,
                      -2209161600000.0 - 86400000.0 * 3 - 1, 253402300799999.0}) {
        DATE d = ConvertFromJStime(ms);
        EXPECT_EQ(ConvertToJStime(d), ms) << ms;
        // Callers truncate the result toward zero; rounding keeps that exact.
        EXPECT_EQ(static_cast<LONGLONG>(ConvertToJStime(d)), static_cast<LONGLONG>(ms)) << ms;
    }
    // Before day zero the time of day counts away from zero.
    DATE d = ConvertFromJStime(-2209161600000.0 - 86400000.0 + 21600000.0);
    EXPECT_NEAR(d, -1.25, 1e-12);
}

TEST(Clock, OverrideGivesExactTimings) {
    LONG realStart = TavoClock();
    EXPECT_GE(TavoClockMilliseconds(), 0);
    {
        ScopedClockOverride clock(1000);
        LONG start = TavoClock();
        clock.Advance(1500);
        EXPECT_EQ((TavoClock() - start) / 1000.0, 1.5);
        EXPECT_EQ(GetTickCount(), 2500u);
        {
            // 2^32 + 5 leaves 5 in the low 32 bits.
            ScopedClockOverride inner(LONGLONG{1} << 32 | 5);  // wraps in 32 bits
            EXPECT_EQ(GetTickCount(), 5u);
            EXPECT_EQ(TavoClock(), 5);
        }
        EXPECT_EQ(TavoClock(), 2500);
        // With all 32 bits set, the signed clock reads -1 and the unsigned tick count 4294967295.
        clock.Set(0xFFFFFFFFll);
        EXPECT_EQ(TavoClock(), -1);
        EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
    }
    // Subtracting as unsigned keeps the difference right even if the clock wrapped between the
    // readings.
    EXPECT_GE(static_cast<LONG>(static_cast<ULONG>(TavoClock()) - static_cast<ULONG>(realStart)), 0);
}

}  // namespace

namespace {

TEST(DatetimeFormat, DisplayText) {
    EXPECT_EQ(DatetimeFormat::VariantDateToDateString(45000.25).ToUtf8(), "3/15/2023 6:00:00 AM");
    EXPECT_EQ(DatetimeFormat::VariantDateToDateString(45000.0).ToUtf8(), "3/15/2023");
    // 3e6 lies beyond 2958465, which is 9999-12-31, the last OLE date.
    EXPECT_EQ(DatetimeFormat::VariantDateToDateString(3e6).ToUtf8(), "");
}

}  // namespace
