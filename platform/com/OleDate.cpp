/*
 * Converts between OLE dates, calendar fields and en-US text. Going out, a date is split into a
 * day and seconds, turned into calendar fields and then printed; coming in, text or fields are
 * checked, reduced to a day and milliseconds, and joined into one number. Day 0, 30 December 1899,
 * stands for "no date": a time alone is parsed onto it, and formatting leaves it out. The locale
 * calls share the same text builders, which do no checking, so their callers validate the fields
 * first.
 */
#include "platform/com/OleDate.h"

#include "platform/com/CivilDate.h"
#include "platform/com/Nls.h"

#include <cmath>

// OLE dates (their day arithmetic is CivilDate.h's). As in OLE, dates meet calendar parts
// in whole seconds: a date's time is rounded to the second and a calendar time's
// milliseconds are not read.

namespace {

using com::c_msPerDay;
using com::c_oleDayOf1970;
constexpr int64_t kFirstDay = -657434;  // 1 January 100
constexpr int64_t kLastDay = 2958465;   // 31 December 9999

// Splits a date of the years 100 to 9999 into its day and the units of that day.
bool Split(DATE date, int64_t unitsPerDay, int64_t& day, int64_t& units) {
    // The fraction of a negative OLE date counts away from zero, so noon on 1 January 100 is
    // -657434.5. The bound therefore lies a full day below kFirstDay, and the day is checked again
    // once split.
    if (!(date > double(kFirstDay - 1) && date < double(kLastDay + 1))) return false;  // NaN too
    return com::SplitOleDate(date, unitsPerDay, day, units) && day >= kFirstDay && day <= kLastDay;
}

DATE Join(int64_t day, int64_t ms) { return com::JoinOleDate(day, ms, c_msPerDay); }

// Shifts a day count based on 1970 to the OLE base; OleDateToParts subtracts the same constant to
// go back.
int64_t OleDay(int64_t y, int64_t m, int64_t d) { return com::DaysFromCivil(y, m, d) + c_oleDayOf1970; }

// Expects a value of zero or more. Digits are collected lowest first, then written in reverse
// after the padding: 5 with minDigits 2 gives "05". The do loop makes 0 yield one digit.
void AppendNumber(std::u16string& out, int64_t value, int minDigits) {
    char16_t digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < minDigits; ++i) out += u'0';
    while (n > 0) out += digits[--n];
}

// "M/d/yyyy"
void AppendShortDate(std::u16string& out, const SYSTEMTIME& st) {
    AppendNumber(out, st.wMonth, 1);
    out += u'/';
    AppendNumber(out, st.wDay, 1);
    out += u'/';
    AppendNumber(out, st.wYear, 4);
}

// "h:mm:ss tt"
void AppendTime(std::u16string& out, const SYSTEMTIME& st) {
    // Hours 0 and 12 both print as 12: 0 is "12 AM", 12 is "12 PM" and 13 is "1 PM".
    AppendNumber(out, st.wHour % 12 == 0 ? 12 : st.wHour % 12, 1);
    out += u':';
    AppendNumber(out, st.wMinute, 2);
    out += u':';
    AppendNumber(out, st.wSecond, 2);
    out += st.wHour < 12 ? u" AM" : u" PM";
}

// Copies text and its terminator into a caller's buffer: the units written with the
// terminator, the units needed when room is 0, and 0 when the text does not fit.
int CopyOut(const std::u16string& text, LPWSTR out, int room) {
    // The size query returns before `out` is looked at, so a null buffer is fine with room 0.
    // "1:05:09 PM" has 10 units and needs 11.
    int needed = static_cast<int>(text.size()) + 1;
    if (room == 0) return needed;
    if (!out || room < needed) return 0;
    text.copy(out, text.size());
    out[text.size()] = 0;
    return needed;
}

// A small reader over the text being parsed.
struct Reader {
    const char16_t* p;
    const char16_t* end;

    bool AtEnd() const { return p == end; }
    // Gives 0 at the end, so Take of a real character fails there without a separate check.
    char16_t Peek() const { return p < end ? *p : 0; }
    static bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
    void SkipBlanks() {
        while (p < end && IsBlank(*p)) ++p;
    }
    bool Take(char16_t c) {
        if (Peek() != c) return false;
        ++p;
        return true;
    }
    // Up to maxDigits decimal digits; `count` tells how many were read.
    bool Number(int64_t& value, int maxDigits, int& count) {
        // Digits past maxDigits stay unread. With a limit of 2, "123:" leaves "3:", and the
        // caller's Take of the colon then fails.
        value = 0;
        count = 0;
        while (p < end && *p >= u'0' && *p <= u'9' && count < maxDigits) {
            value = value * 10 + (*p++ - u'0');
            ++count;
        }
        return count > 0;
    }
    bool Number(int64_t& value, int maxDigits) {
        int count;
        return Number(value, maxDigits, count);
    }
    // "AM" or "PM" without regard to case: 0 none, 1 AM, 2 PM.
    int Meridiem() {
        if (end - p < 2 || (p[1] != u'M' && p[1] != u'm')) return 0;
        int kind = (p[0] == u'A' || p[0] == u'a') ? 1 : (p[0] == u'P' || p[0] == u'p') ? 2 : 0;
        if (kind) p += 2;
        return kind;
    }
};

// Reads h:mm with optional seconds, fraction and AM or PM. On failure the reader may have moved
// and ms may be set, so a caller that goes on must restore both.
bool ReadTime(Reader& r, int64_t& ms) {
    int64_t h, mi, s = 0, frac = 0;
    if (!r.Number(h, 2) || !r.Take(u':') || !r.Number(mi, 2)) return false;
    if (r.Take(u':')) {
        if (!r.Number(s, 2)) return false;
        if (r.Take(u'.')) {
            // Fractions of a second, rounded to the millisecond.
            int64_t digits = 0;
            int count = 0;
            if (!r.Number(digits, 3, count)) return false;
            // Scales a short fraction to milliseconds: ".5" becomes 5, 50, 500.
            for (; count < 3; ++count) digits *= 10;
            frac = digits;
            if (r.Peek() >= u'0' && r.Peek() <= u'9') {
                // The fourth digit rounds and the rest are skipped: ".1236" gives 124. ".9996"
                // gives 1000, which the sum below carries into the next second.
                if (r.Peek() >= u'5') ++frac;
                while (r.Peek() >= u'0' && r.Peek() <= u'9') r.Take(r.Peek());
            }
        }
    }
    const char16_t* beforeBlanks = r.p;
    r.SkipBlanks();
    int meridiem = r.Meridiem();
    if (!meridiem) r.p = beforeBlanks;
    if (meridiem) {
        if (h < 1 || h > 12) return false;
        // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
        h = h % 12 + (meridiem == 2 ? 12 : 0);
    }
    if (h > 23 || mi > 59 || s > 59) return false;
    ms = ((h * 60 + mi) * 60 + s) * 1000 + frac;
    // Rounding can push 23:59:59.9996 up to a full day, which is refused rather than moved to the
    // next date.
    return ms < c_msPerDay;
}

bool ValidDate(int64_t y, int64_t m, int64_t d) { return y >= 100 && y <= 9999 && com::IsCivilDate(y, m, d); }

}  // namespace

namespace com {

// Fills st only on success. The split is in whole seconds, so wMilliseconds comes out as 0.
bool OleDateToParts(DATE date, SYSTEMTIME& st) {
    int64_t day, seconds;
    if (!Split(date, 86400, day, seconds)) return false;
    int64_t ms = seconds * 1000;
    int64_t epochDay = day - c_oleDayOf1970;
    com::CivilDay civil = com::CivilFromDays(epochDay);
    st.wYear = static_cast<WORD>(civil.year);
    st.wMonth = static_cast<WORD>(civil.month);
    st.wDay = static_cast<WORD>(civil.day);
    // Sunday is 0. The remainder is negative for days well before 1970, hence the second step:
    // epoch day -5 gives -1, then 6, a Saturday.
    st.wDayOfWeek = static_cast<WORD>(((epochDay + 4) % 7 + 7) % 7);  // 1 January 1970 was a Thursday
    st.wHour = static_cast<WORD>(ms / 3600000);
    st.wMinute = static_cast<WORD>(ms / 60000 % 60);
    st.wSecond = static_cast<WORD>(ms / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(ms % 1000);
    return true;
}

bool FormatOleDate(DATE date, std::u16string& out) {
    SYSTEMTIME st;
    if (!OleDateToParts(date, st)) return false;
    // 0.5 prints as "12:00:00 PM", 1.0 as "12/31/1899" and 1.5 as both parts. Day 0 at midnight
    // still prints its time, so the text is not empty.
    bool dayZero = st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30;
    bool midnight = st.wHour == 0 && st.wMinute == 0 && st.wSecond == 0;
    out.clear();
    if (!dayZero) AppendShortDate(out, st);
    if (!midnight || dayZero) {
        if (!dayZero) out += u' ';
        AppendTime(out, st);
    }
    return true;
}

bool ParseOleDate(const char16_t* text, size_t length, DATE& out) {
    if (!text) return false;
    Reader r{text, text + length};
    r.SkipBlanks();
    int64_t day = 0, ms = 0;
    const char16_t* start = r.p;
    int64_t a, b, c;
    int aDigits;
    bool haveDate = false;
    // The first number is read before the form is known; the separator after it decides. In
    // "12:30" neither a slash nor a dash follows, so the reader goes back and the whole text is
    // read as a time.
    if (r.Number(a, 4, aDigits)) {
        if (r.Take(u'/')) {  // M/d/y
            int yDigits;
            if (!r.Number(b, 2) || !r.Take(u'/') || !r.Number(c, 4, yDigits)) return false;
            // One- and two-digit years below 30 fall in the 2000s: 29 is 2029, 30 is 1930. Longer
            // years are taken as written.
            if (yDigits <= 2) c += c < 30 ? 2000 : 1900;
            if (!ValidDate(c, a, b)) return false;
            day = OleDay(c, a, b);
            haveDate = true;
        } else if (aDigits == 4 && r.Take(u'-')) {  // y-M-d
            if (!r.Number(b, 2) || !r.Take(u'-') || !r.Number(c, 2)) return false;
            if (!ValidDate(a, b, c)) return false;
            day = OleDay(a, b, c);
            haveDate = true;
        } else {
            r.p = start;  // a time alone
        }
    }
    if (haveDate) {
        const char16_t* afterDate = r.p;
        if (!r.Take(u'T')) r.SkipBlanks();
        if (r.AtEnd() || !ReadTime(r, ms)) {
            // Stepping back to the end of the date lets trailing blanks pass, while the end check
            // below refuses other leftovers, such as the T in "1/2/2020T".
            r.p = afterDate;
            ms = 0;
        }
    } else if (!ReadTime(r, ms)) {
        return false;
    }
    r.SkipBlanks();
    if (!r.AtEnd()) return false;
    out = Join(day, ms);
    return true;
}

}  // namespace com

INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* st) {
    if (!st) return FALSE;
    return com::OleDateToParts(vtime, *st) ? TRUE : FALSE;
}

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DOUBLE* vtime) {
    if (!st || !vtime) return FALSE;
    // wDayOfWeek is not consulted, so a wrong weekday does not fail the call.
    if (!ValidDate(st->wYear, st->wMonth, st->wDay) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59)
        return FALSE;
    int64_t day = OleDay(st->wYear, st->wMonth, st->wDay);
    int64_t ms = ((int64_t{st->wHour} * 60 + st->wMinute) * 60 + st->wSecond) * 1000;
    *vtime = Join(day, ms);
    return TRUE;
}

int LCIDToLocaleName(LCID locale, LPWSTR name, int room, DWORD) {
    if (locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT && locale != LOCALE_EN_US) return 0;
    return CopyOut(u"en-US", name, room);
}

int GetDateFormatEx(LPCWSTR, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int room, LPCWSTR) {
    // A negative room is refused here because CopyOut gives only 0 the meaning of a size query.
    // The locale name and calendar are ignored.
    if (!date || format || (flags & ~DATE_SHORTDATE) || room < 0) return 0;
    if (!ValidDate(date->wYear, date->wMonth, date->wDay)) return 0;
    std::u16string text;
    AppendShortDate(text, *date);
    return CopyOut(text, out, room);
}

int GetTimeFormatEx(LPCWSTR, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int room) {
    if (!time || format || flags || room < 0) return 0;
    // AppendTime would print hour 24 as "12:00:00 PM", so the range has to be checked first.
    if (time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59) return 0;
    std::u16string text;
    AppendTime(text, *time);
    return CopyOut(text, out, room);
}
