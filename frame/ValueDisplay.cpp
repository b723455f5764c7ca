/*
 * Turns variants into display text along two routes: a date wanted as text is split into calendar
 * parts and formatted by locale, and everything else goes straight to the platform's conversion.
 * The short overload only forwards to the long one with VT_BSTR.
 */
#include "frame/ValueDisplay.h"

#include <string>

#include "platform/com/Nls.h"

namespace {

// The dates shown: after -657435 and before 2958466. Dates before 1601 (-109205) keep the
// form VariantChangeTypeEx gives them.
constexpr DATE c_firstShown = -657435.0;
constexpr DATE c_lastShown = 2958466.0;
constexpr DATE c_first1601 = -109205.0;
constexpr int c_bufferUnits = 100;

// Allocates before clearing, so running out of memory leaves *out as it was, and out may be the
// variant the text came from.
HRESULT PutText(VARIANT* out, const std::u16string& text) {
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b) return E_OUTOFMEMORY;
    VariantClear(out);
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
}

HRESULT DateForDisplay(VARIANT* out, const VARIANT* in) {
    const DATE date = in->date;
    // The range test is negated so that NaN, which fails both comparisons, also ends here.
    if (!(date > c_firstShown && date < c_lastShown)) return PutText(out, u"<?>");
    // The date formatting functions below reject years before 1601.
    if (date < c_first1601) return VariantChangeTypeEx(out, in, LOCALE_USER_DEFAULT, 0, VT_BSTR);
    SYSTEMTIME parts{};
    if (!VariantTimeToSystemTime(date, &parts)) return E_FAIL;
    OLECHAR locale[LOCALE_NAME_MAX_LENGTH] = {};
    if (!LCIDToLocaleName(LOCALE_USER_DEFAULT, locale, LOCALE_NAME_MAX_LENGTH, 0)) return E_FAIL;
    OLECHAR buffer[c_bufferUnits];
    if (!GetDateFormatEx(locale, 0, &parts, nullptr, buffer, c_bufferUnits, nullptr)) return E_FAIL;
    std::u16string text(buffer);
    // 1.0 gives only "12/31/1899", while 1.5 gives "12/31/1899 12:00:00 PM".
    if (parts.wHour != 0 || parts.wMinute != 0 || parts.wSecond != 0) {
        if (!GetTimeFormatEx(locale, 0, &parts, nullptr, buffer, c_bufferUnits)) return E_FAIL;
        text += u' ';
        text += buffer;
    }
    return PutText(out, text);
}

}  // namespace

HRESULT VariantChangeTypeForDisplay(VARIANT* out, const VARIANT* in, USHORT, VARTYPE type) {
    if (!out || !in) return E_INVALIDARG;
    if (type != VT_BSTR || in->vt != VT_DATE)
        return VariantChangeTypeEx(out, in, LOCALE_USER_DEFAULT, 0, type);
    return DateForDisplay(out, in);
}

HRESULT VariantChangeTypeForDisplay(VARIANT* out, const VARIANT* in) {
    return VariantChangeTypeForDisplay(out, in, 0, VT_BSTR);
}
