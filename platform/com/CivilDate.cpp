/*
 * Converts OLE dates, whose fraction counts away from zero below day 0, to a straight time line
 * and back.
 */
#include "platform/com/CivilDate.h"

#include <cmath>

namespace com {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool SplitOleDate(DATE date, int64_t unitsPerDay, int64_t& day, int64_t& units) noexcept {
    // |date| * unitsPerDay must stay well inside 64 bits (NaN fails the test too).
    if (!(std::fabs(date) < 9.0e18 / static_cast<double>(unitsPerDay))) return false;
    const double whole = std::trunc(date);
    const double fraction = std::fabs(date - whole);
    // For -1.25 and 24 units a day, total is -24 + 6 = -18; the floor division gives day -1 and
    // leaves 6 units.
    const int64_t total = static_cast<int64_t>(whole) * unitsPerDay + std::llround(fraction * static_cast<double>(unitsPerDay));
    day = FloorDiv(total, unitsPerDay);
    units = total - day * unitsPerDay;
    return true;
}

double OleDateToLinearDays(DATE date) noexcept {
    if (!(date < 0)) return date;
    const double day = std::trunc(date);
    // -1.25 becomes -1 + 0.25 = -0.75.
    return day + (day - date);
}

DATE LinearDaysToOleDate(double days) noexcept {
    if (days >= 0) return days;
    // Floor, not trunc: -0.75 lies in day -1, a quarter in, giving -1.25.
    const double day = std::floor(days);
    const double fraction = days - day;
    return fraction == 0 ? day : day - fraction;
}

}  // namespace com
