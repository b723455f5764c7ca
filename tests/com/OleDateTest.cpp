/*
 * Checks the conversion between OLE dates (days counted from 1899-12-30 with the time as a
 * fraction) and SYSTEMTIME in both directions, and the en-US date and time texts. One table of
 * dates drives both directions, so a row added to it has to hold for the way back too. The
 * remaining tests cover rounding to whole seconds, the limits of the range and buffer sizes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "platform/com/Nls.h"
#include "platform/com/Variant.h"

namespace {

// The whole part picks the day and the size of the fraction gives the time, below zero as well:
// -1.25 is day -1 (1899-12-29) at a quarter of the day, 6:00. For -0.5 the whole part is 0, so it
// means the same as 0.5. Days of the week count from Sunday as 0.
struct DateCase {
    double date;
    WORD year, month, day, hour, minute, second, ms, dayOfWeek;
};

// Both sides of day 0 (1899-12-30, a Saturday): before it the fraction counts away from zero.
const DateCase kDates[] = {
    {0, 1899, 12, 30, 0, 0, 0, 0, 6},
    {1.5, 1899, 12, 31, 12, 0, 0, 0, 0},
    {-1.25, 1899, 12, 29, 6, 0, 0, 0, 5},
    {-0.5, 1899, 12, 30, 12, 0, 0, 0, 6},
    {-2.75, 1899, 12, 28, 18, 0, 0, 0, 4},
    {36526.5, 2000, 1, 1, 12, 0, 0, 0, 6},
    {36585, 2000, 2, 29, 0, 0, 0, 0, 2},
    {2958465 + 86399.0 / 86400, 9999, 12, 31, 23, 59, 59, 0, 5},
    {2958465, 9999, 12, 31, 0, 0, 0, 0, 5},
    {-657434, 100, 1, 1, 0, 0, 0, 0, 5},
    {-1.0 - 0.9999999999, 1899, 12, 30, 0, 0, 0, 0, 6},  // rounds into the next day
};

TEST(OleDate, ToSystemTimeOnBothSidesOfDayZero) {
    for (const DateCase& c : kDates) {
        SYSTEMTIME st{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st)) << c.date;
        EXPECT_EQ(st.wYear, c.year) << c.date;
        EXPECT_EQ(st.wMonth, c.month) << c.date;
        EXPECT_EQ(st.wDay, c.day) << c.date;
        EXPECT_EQ(st.wHour, c.hour) << c.date;
        EXPECT_EQ(st.wMinute, c.minute) << c.date;
        EXPECT_EQ(st.wSecond, c.second) << c.date;
        EXPECT_EQ(st.wMilliseconds, c.ms) << c.date;
        EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek) << c.date;
    }
}

TEST(OleDate, FromSystemTimeIsTheInverse) {
    for (const DateCase& c : kDates) {
        // SYSTEMTIME has the day of the week between month and day. No row of the table falls on
        // day 3, so a conversion that used it would show up.
        SYSTEMTIME st{c.year, c.month, 3, c.day, c.hour, c.minute, c.second, c.ms};  // day of week ignored
        double date = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
        // -0.5 is an alias of 0.5, and the rounded case lands on day 0 itself.
        double expected = c.date == -0.5 ? 0.5 : c.date < -1.9 && c.date > -2.0 ? 0.0 : c.date;
        // The tolerance is in days: 1e-9 of a day is less than a tenth of a millisecond.
        EXPECT_NEAR(date, expected, 1e-9) << c.date;
    }
}

TEST(OleDate, CalendarTimesAreWholeSeconds) {
    // A date's time rounds to the nearest second, into the next day when it must.
    struct {
        double date;
        WORD day, hour, minute, second;
    } const cases[] = {
        {36526 + 0.4 / 86400, 1, 0, 0, 0},
        {36526 + 0.6 / 86400, 1, 0, 0, 1},
        {36526.999, 1, 23, 58, 34},  // 23:58:33.6
        {36526 + 86399.6 / 86400, 2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SYSTEMTIME st{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st)) << c.date;
        EXPECT_EQ(st.wYear, 2000) << c.date;
        EXPECT_EQ(st.wMonth, 1) << c.date;
        EXPECT_EQ(st.wDay, c.day) << c.date;
        EXPECT_EQ(st.wHour, c.hour) << c.date;
        EXPECT_EQ(st.wMinute, c.minute) << c.date;
        EXPECT_EQ(st.wSecond, c.second) << c.date;
        EXPECT_EQ(st.wMilliseconds, 0) << c.date;
    }
    // A calendar time's milliseconds are not read.
    for (WORD ms : {0, 999, 1000}) {
        // Even 1000, which is no valid millisecond count, is accepted, because the field is not
        // looked at.
        SYSTEMTIME st{2000, 1, 6, 1, 12, 0, 0, ms};
        double date = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&st, &date)) << ms;
        EXPECT_EQ(date, 36526.5) << ms;
    }
}

TEST(OleDate, OutOfRangeIsRefused) {
    SYSTEMTIME st;
    // The first two are one day past either end of the range, 9999-12-31 and 100-01-01. NaN
    // compares false with everything, so a range check must be written in a way that refuses it.
    for (double d : {2958466.0, -657435.0, 1e300, std::nan("")}) EXPECT_FALSE(VariantTimeToSystemTime(d, &st)) << d;
    EXPECT_FALSE(VariantTimeToSystemTime(0, nullptr));
    // The last second of 9999 is in range; a time that rounds past it is not.
    EXPECT_TRUE(VariantTimeToSystemTime(2958465 + 86399.4 / 86400, &st));
    // This is about 9 milliseconds before midnight, so it rounds to the first second of year
    // 10000.
    EXPECT_FALSE(VariantTimeToSystemTime(2958465.9999999, &st));

    // In order: month 13 and 0, February 29 in 1900 (not a leap year), April 31, years 99 and
    // 10000, hour 24, minute 60, second 60.
    const SYSTEMTIME bad[] = {
        {2000, 13, 0, 1, 0, 0, 0, 0}, {2000, 0, 0, 1, 0, 0, 0, 0},  {1900, 2, 0, 29, 0, 0, 0, 0},
        {2001, 4, 0, 31, 0, 0, 0, 0}, {99, 1, 0, 1, 0, 0, 0, 0},    {10000, 1, 0, 1, 0, 0, 0, 0},
        {2000, 1, 0, 1, 24, 0, 0, 0}, {2000, 1, 0, 1, 0, 60, 0, 0}, {2000, 1, 0, 1, 0, 0, 60, 0},
    };
    double date = 0;
    for (const SYSTEMTIME& s : bad) EXPECT_FALSE(SystemTimeToVariantTime(&s, &date)) << s.wYear << "-" << s.wMonth;
    EXPECT_FALSE(SystemTimeToVariantTime(nullptr, &date));
}

TEST(OleDate, LocaleFormatsAreEnUs) {
    WCHAR name[LOCALE_NAME_MAX_LENGTH];
    ASSERT_EQ(LCIDToLocaleName(LOCALE_USER_DEFAULT, name, LOCALE_NAME_MAX_LENGTH, 0), 6);
    EXPECT_EQ(std::u16string(name), u"en-US");
    // A null buffer of size 0 asks for the length needed: five letters and the terminator.
    EXPECT_EQ(LCIDToLocaleName(LOCALE_USER_DEFAULT, nullptr, 0, 0), 6);
    EXPECT_EQ(LCIDToLocaleName(LOCALE_USER_DEFAULT, name, 5, 0), 0);  // no room for the terminator
    EXPECT_EQ(LCIDToLocaleName(0x0407, name, LOCALE_NAME_MAX_LENGTH, 0), 0);

    struct TimeCase {
        SYSTEMTIME st;
        const char16_t* date;
        const char16_t* time;
    };
    // Hour 0 shows as 12 AM and hour 12 as 12 PM. Years are padded to four digits, months, days
    // and hours are not, and the 999 milliseconds are dropped, not rounded up.
    const TimeCase cases[] = {
        {{1899, 12, 6, 30, 0, 0, 0, 0}, u"12/30/1899", u"12:00:00 AM"},  // day 0 still shows its date
        {{2000, 1, 6, 1, 12, 0, 0, 0}, u"1/1/2000", u"12:00:00 PM"},
        {{2021, 11, 0, 28, 23, 59, 59, 999}, u"11/28/2021", u"11:59:59 PM"},
        {{100, 1, 0, 1, 9, 5, 7, 0}, u"1/1/0100", u"9:05:07 AM"},
    };
    WCHAR buf[100];
    for (const TimeCase& c : cases) {
        int n = GetDateFormatEx(name, 0, &c.st, nullptr, buf, 100, nullptr);
        EXPECT_EQ(std::u16string(buf), c.date);
        EXPECT_EQ(n, static_cast<int>(std::u16string(c.date).size()) + 1);
        n = GetTimeFormatEx(name, 0, &c.st, nullptr, buf, 100);
        EXPECT_EQ(std::u16string(buf), c.time);
        EXPECT_EQ(n, static_cast<int>(std::u16string(c.time).size()) + 1);
    }
    // Holds both an impossible date (2001 has no February 29) and an impossible hour, so one value
    // serves both refusals.
    SYSTEMTIME bad{2001, 2, 0, 29, 24, 0, 0, 0};
    EXPECT_EQ(GetDateFormatEx(name, 0, &bad, nullptr, buf, 100, nullptr), 0);
    EXPECT_EQ(GetTimeFormatEx(name, 0, &bad, nullptr, buf, 100), 0);
    // "1/1/2000" has 8 characters and needs room for 9, the number the next call reports.
    EXPECT_EQ(GetDateFormatEx(name, 0, &cases[1].st, nullptr, buf, 8, nullptr), 0);
    EXPECT_EQ(GetDateFormatEx(name, 0, &cases[1].st, nullptr, nullptr, 0, nullptr), 9);
    EXPECT_EQ(GetDateFormatEx(name, 0, &cases[1].st, u"yyyy", buf, 100, nullptr), 0);  // only the default format
    EXPECT_EQ(GetDateFormatEx(name, 0, nullptr, nullptr, buf, 100, nullptr), 0);
}

}  // namespace
