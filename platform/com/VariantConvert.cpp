// VariantChangeType: the OLE Automation coercions between the scalar VARIANT types, with
// the en-US conventions of the platform (decimal point, M/d/yyyy dates, "True"/"False").
//
// Rules kept throughout:
// - Real numbers become integers rounded half to even; a result outside the target's range
//   is DISP_E_OVERFLOW, a source that cannot become the target is DISP_E_TYPEMISMATCH.
// - EMPTY is 0, "" or false; NULL converts to nothing but NULL (and EMPTY refuses it).
// - VARIANT_TRUE is -1; as an unsigned integer it keeps its bits (255 as UI1), as in OLE.
// - Text numbers: blanks around, one leading sign, digits with a decimal point and an
//   exponent. No thousands separators, currency signs or hexadecimal forms.
// - Text from doubles has up to 15 significant digits (7 for R4) in the %G manner:
//   1234.5, 0.1, 1E+20.
// - Conversions are exact wherever both sides allow it: text, CY and DECIMAL go through
//   decimal arithmetic, never through a double.
#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/com/OleDate.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

constexpr UInt128 kDecimalMax = (UInt128{1} << 96) - 1;
constexpr int kDecimalMaxScale = 28;

UInt128 Pow10(int n) {
    UInt128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// An exact decimal: magnitude below 2^96 with 0..28 digits after the point.
struct Dec {
    UInt128 mag = 0;
    int scale = 0;
    bool neg = false;
};

// Rounds mag / divisor half to even.
UInt128 DivideRounded(UInt128 mag, UInt128 divisor) {
    UInt128 q = mag / divisor, r = mag % divisor;
    UInt128 twice = r * 2;
    if (twice > divisor || (twice == divisor && (q & 1))) ++q;
    return q;
}

Int128 Signed(UInt128 mag, bool neg) { return neg ? -static_cast<Int128>(mag) : static_cast<Int128>(mag); }

Int128 DecToInteger(const Dec& d) { return Signed(DivideRounded(d.mag, Pow10(d.scale)), d.neg); }

Dec DecFromInteger(Int128 v) {
    Dec d;
    d.neg = v < 0;
    d.mag = d.neg ? static_cast<UInt128>(-v) : static_cast<UInt128>(v);
    return d;
}

void StripZeros(Dec& d) {
    while (d.scale > 0 && d.mag % 10 == 0) {
        d.mag /= 10;
        --d.scale;
    }
}

bool DecFromDECIMAL(const DECIMAL& in, Dec& d) {
    if (in.scale > kDecimalMaxScale || (in.sign & ~DECIMAL_NEG)) return false;
    d.mag = (UInt128{in.Hi32} << 64) | in.Lo64;
    d.scale = in.scale;
    d.neg = (in.sign & DECIMAL_NEG) && d.mag != 0;
    return true;
}

void DecToDECIMAL(const Dec& d, DECIMAL& out) {
    out.scale = static_cast<BYTE>(d.scale);
    out.sign = d.neg && d.mag != 0 ? DECIMAL_NEG : 0;
    out.Hi32 = static_cast<ULONG>(d.mag >> 64);
    out.Lo64 = static_cast<ULONGLONG>(d.mag);
}

// --- Number text -----------------------------------------------------------------------

// A number read from text: digits (no leading zeros) times 10^exponent.
struct ParsedNumber {
    std::string digits;
    int64_t exponent = 0;
    bool neg = false;
};

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

void Trim(const char16_t*& p, const char16_t*& end) {
    while (p < end && IsBlank(*p)) ++p;
    while (end > p && IsBlank(end[-1])) --end;
}

template <typename Char>
bool ParseNumber(const Char* p, const Char* end, ParsedNumber& out) {
    out = ParsedNumber{};
    if (p < end && (*p == '+' || *p == '-')) out.neg = *p++ == '-';
    int64_t fractionDigits = 0;
    bool anyDigit = false, inFraction = false;
    for (; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            anyDigit = true;
            if (!out.digits.empty() || *p != '0') out.digits += static_cast<char>(*p);
            if (inFraction) ++fractionDigits;
        } else if (*p == '.' && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool expNeg = false;
        if (p < end && (*p == '+' || *p == '-')) expNeg = *p++ == '-';
        if (p == end || !(*p >= '0' && *p <= '9')) return false;
        int64_t e = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (e < 1000000) e = e * 10 + (*p - '0');
        out.exponent = expNeg ? -e : e;
    }
    if (p != end) return false;
    out.exponent -= fractionDigits;
    return true;
}

bool ParseNumberText(const OLECHAR* text, size_t length, ParsedNumber& out) {
    const char16_t* p = text;
    const char16_t* end = text + length;
    Trim(p, end);
    return ParseNumber(p, end, out);
}

// Decimal digits of the number's integer part: its order of magnitude.
int64_t Magnitude(const ParsedNumber& n) { return static_cast<int64_t>(n.digits.size()) + n.exponent; }

// The nearest double; false when it is beyond the double range.
bool ParsedToDouble(const ParsedNumber& n, double& out) {
    out = 0.0;
    if (!n.digits.empty()) {
        if (Magnitude(n) > 310) return false;
        if (Magnitude(n) >= -330) {
            std::string text = n.digits + "e" + std::to_string(n.exponent);
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
            (void)ptr;
            if (ec == std::errc::result_out_of_range) {
                if (Magnitude(n) > 0) return false;
                out = 0.0;
            }
        }
    }
    if (n.neg) out = -out;
    return true;
}

// The number with `scale` digits after the point, as an integer rounded half to even from
// all its digits (so nothing is rounded twice); false beyond 30 digits.
bool RoundParsed(const ParsedNumber& n, int64_t scale, UInt128& mag) {
    mag = 0;
    if (n.digits.empty()) return true;
    int64_t size = static_cast<int64_t>(n.digits.size());
    int64_t kept = Magnitude(n) + scale;  // digits before the cut
    if (kept > 30) return false;
    for (int64_t i = 0; i < std::min(kept, size); ++i) mag = mag * 10 + static_cast<unsigned>(n.digits[i] - '0');
    if (kept >= size) {
        mag *= Pow10(static_cast<int>(kept - size));
    } else if (kept >= 0) {
        char first = n.digits[kept];
        bool restNonZero = n.digits.find_first_not_of('0', kept + 1) != std::string::npos;
        if (first > '5' || (first == '5' && (restNonZero || (mag & 1)))) ++mag;
    }
    // (kept < 0: less than half of the last place, so zero)
    return true;
}

// The nearest DECIMAL, with as many digits after the point as fit; false when the integer
// part does not fit.
bool ParsedToDec(const ParsedNumber& n, Dec& out) {
    out = Dec{};
    for (int64_t scale = std::clamp<int64_t>(-n.exponent, 0, kDecimalMaxScale); scale >= 0; --scale) {
        UInt128 mag;
        if (RoundParsed(n, scale, mag) && mag <= kDecimalMax) {
            out.mag = mag;
            out.scale = static_cast<int>(scale);
            out.neg = n.neg && mag != 0;
            return true;
        }
    }
    return false;
}

// --- Number to text --------------------------------------------------------------------

void AppendUnsigned(std::u16string& out, UInt128 v) {
    char16_t digits[40];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v > 0);
    while (n > 0) out += digits[--n];
}

std::u16string IntegerText(Int128 v) {
    std::u16string out;
    if (v < 0) out += u'-';
    AppendUnsigned(out, v < 0 ? static_cast<UInt128>(-v) : static_cast<UInt128>(v));
    return out;
}

std::u16string DecText(Dec d) {
    StripZeros(d);
    std::u16string digits;
    AppendUnsigned(digits, d.mag);
    if (d.scale > 0) {
        if (static_cast<int>(digits.size()) <= d.scale) digits.insert(0, d.scale - digits.size() + 1, u'0');
        digits.insert(digits.size() - d.scale, 1, u'.');
    }
    if (d.neg && d.mag != 0) digits.insert(0, 1, u'-');
    return digits;
}

// %.{digits}G of the C locale: trailing zeros removed, exponent from 1E-05 and 1E+{digits}.
std::u16string RealText(double v, int digits) {
    if (v == 0) return u"0";  // never "-0"
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    (void)ec;
    std::u16string out;
    for (char* p = buf; p < end; ++p) out += static_cast<char16_t>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    return out;
}

// The DECIMAL nearest a double rounded to `digits` significant digits, as OLE does (0.1 is
// 0.1, not the binary value's 55 digits).
bool DoubleToDec(double v, int digits, Dec& out) {
    if (!std::isfinite(v)) return false;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1);
    (void)ec;
    ParsedNumber n;
    if (!ParseNumber(buf, end, n) || !ParsedToDec(n, out)) return false;
    StripZeros(out);
    return true;
}

double DecToDouble(const Dec& d) {
    ParsedNumber n;
    std::u16string digits;
    AppendUnsigned(digits, d.mag);
    for (char16_t c : digits) n.digits += static_cast<char>(c);
    n.exponent = -d.scale;
    n.neg = d.neg;
    double out;
    ParsedToDouble(n, out);  // always within range
    return out;
}

// Half-to-even rounding of a double to an integral double.
double RoundHalfEven(double v) {
    double f = std::floor(v);
    double diff = v - f;
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

bool EqualsNoCase(const char16_t* p, const char16_t* end, const char16_t* word) {
    for (; p < end && *word; ++p, ++word) {
        char16_t c = *p >= u'A' && *p <= u'Z' ? static_cast<char16_t>(*p - u'A' + u'a') : *p;
        if (c != *word) return false;
    }
    return p == end && !*word;
}

// --- Sources ---------------------------------------------------------------------------

// A scalar source in one of four forms.
struct Source {
    enum Kind { Empty, Integer, Real, Decimal, Text } kind = Empty;
    Int128 integer = 0;
    bool isBool = false;
    double real = 0;
    bool isFloat = false;
    bool isDate = false;
    Dec dec;
    const OLECHAR* text = nullptr;
    size_t length = 0;
};

// Reads a source that is not a reference. E_INVALIDARG for a malformed DECIMAL,
// DISP_E_TYPEMISMATCH for one with no scalar value (NULL, interfaces, errors, arrays).
HRESULT Load(const VARIANT& v, Source& s) {
    switch (v.vt) {
        case VT_EMPTY: s.kind = Source::Empty; return S_OK;
        case VT_I1: s.integer = static_cast<signed char>(v.cVal); break;
        case VT_UI1: s.integer = v.bVal; break;
        case VT_I2: s.integer = v.iVal; break;
        case VT_UI2: s.integer = v.uiVal; break;
        case VT_I4: s.integer = v.lVal; break;
        case VT_UI4: s.integer = v.ulVal; break;
        case VT_INT: s.integer = v.intVal; break;
        case VT_UINT: s.integer = v.uintVal; break;
        case VT_I8: s.integer = v.llVal; break;
        case VT_UI8: s.integer = v.ullVal; break;
        case VT_BOOL:
            s.integer = v.boolVal ? -1 : 0;
            s.isBool = true;
            break;
        case VT_R4:
            s.kind = Source::Real;
            s.real = v.fltVal;
            s.isFloat = true;
            return S_OK;
        case VT_R8:
            s.kind = Source::Real;
            s.real = v.dblVal;
            return S_OK;
        case VT_DATE:
            s.kind = Source::Real;
            s.real = v.date;
            s.isDate = true;
            return S_OK;
        case VT_CY:
            s.kind = Source::Decimal;
            s.dec = DecFromInteger(v.cyVal.int64);
            s.dec.scale = 4;
            return S_OK;
        case VT_DECIMAL:
            s.kind = Source::Decimal;
            return DecFromDECIMAL(v.decVal, s.dec) ? S_OK : E_INVALIDARG;
        case VT_BSTR:
            s.kind = Source::Text;
            s.text = v.bstrVal ? v.bstrVal : u"";
            s.length = SysStringLen(v.bstrVal);
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
    s.kind = Source::Integer;
    return S_OK;
}

// --- Targets ---------------------------------------------------------------------------

struct IntegerRange {
    Int128 lo, hi;
};

bool IntegerTarget(VARTYPE vt, IntegerRange& r) {
    switch (vt) {
        case VT_I1: r = {INT8_MIN, INT8_MAX}; return true;
        case VT_UI1: r = {0, UINT8_MAX}; return true;
        case VT_I2: r = {INT16_MIN, INT16_MAX}; return true;
        case VT_UI2: r = {0, UINT16_MAX}; return true;
        case VT_I4:
        case VT_INT: r = {INT32_MIN, INT32_MAX}; return true;
        case VT_UI4:
        case VT_UINT: r = {0, UINT32_MAX}; return true;
        case VT_I8: r = {INT64_MIN, INT64_MAX}; return true;
        case VT_UI8: r = {0, UINT64_MAX}; return true;
        default: return false;
    }
}

HRESULT ToInteger(const Source& s, const IntegerRange& range, Int128& out) {
    out = 0;
    switch (s.kind) {
        case Source::Empty: out = 0; break;
        case Source::Integer:
            // VARIANT_TRUE keeps its bits in an unsigned target.
            out = s.isBool && s.integer < 0 && range.lo == 0 ? range.hi : s.integer;
            break;
        case Source::Real: {
            double r = RoundHalfEven(s.real);
            if (!(std::fabs(r) < 0x1p100)) return DISP_E_OVERFLOW;  // NaN too
            out = static_cast<Int128>(r);
            break;
        }
        case Source::Decimal: out = DecToInteger(s.dec); break;
        case Source::Text: {
            ParsedNumber n;
            UInt128 mag;
            if (!ParseNumberText(s.text, s.length, n)) return DISP_E_TYPEMISMATCH;
            if (!RoundParsed(n, 0, mag)) return DISP_E_OVERFLOW;
            out = Signed(mag, n.neg);
            break;
        }
    }
    return out < range.lo || out > range.hi ? DISP_E_OVERFLOW : S_OK;
}

HRESULT ToDouble(const Source& s, double& out) {
    switch (s.kind) {
        case Source::Empty: out = 0; return S_OK;
        case Source::Integer: out = static_cast<double>(s.integer); return S_OK;
        case Source::Real: out = s.real; return S_OK;
        case Source::Decimal: out = DecToDouble(s.dec); return S_OK;
        case Source::Text: {
            ParsedNumber n;
            if (!ParseNumberText(s.text, s.length, n)) return DISP_E_TYPEMISMATCH;
            return ParsedToDouble(n, out) ? S_OK : DISP_E_OVERFLOW;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToDecimal(const Source& s, Dec& out) {
    switch (s.kind) {
        case Source::Empty: out = Dec{}; return S_OK;
        case Source::Integer: out = DecFromInteger(s.integer); return S_OK;
        case Source::Real: return DoubleToDec(s.real, s.isFloat ? 7 : 15, out) ? S_OK : DISP_E_OVERFLOW;
        case Source::Decimal: out = s.dec; return S_OK;
        case Source::Text: {
            ParsedNumber n;
            if (!ParseNumberText(s.text, s.length, n)) return DISP_E_TYPEMISMATCH;
            return ParsedToDec(n, out) ? S_OK : DISP_E_OVERFLOW;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToCurrency(const Source& s, LONGLONG& out) {
    Int128 scaled;
    if (s.kind == Source::Real) {
        double r = RoundHalfEven(s.real * 10000.0);
        if (!(r >= -0x1p63 && r < 0x1p63)) return DISP_E_OVERFLOW;
        out = static_cast<LONGLONG>(r);
        return S_OK;
    }
    if (s.kind == Source::Text) {
        ParsedNumber n;
        UInt128 mag;
        if (!ParseNumberText(s.text, s.length, n)) return DISP_E_TYPEMISMATCH;
        if (!RoundParsed(n, 4, mag)) return DISP_E_OVERFLOW;
        scaled = Signed(mag, n.neg);
    } else {
        Dec d;
        if (HRESULT hr = ToDecimal(s, d); FAILED(hr)) return hr;
        if (d.scale > 4)
            scaled = Signed(DivideRounded(d.mag, Pow10(d.scale - 4)), d.neg);
        else
            scaled = Signed(d.mag * Pow10(4 - d.scale), d.neg);
    }
    if (scaled < INT64_MIN || scaled > INT64_MAX) return DISP_E_OVERFLOW;
    out = static_cast<LONGLONG>(scaled);
    return S_OK;
}

HRESULT ToBool(const Source& s, bool& out) {
    switch (s.kind) {
        case Source::Empty: out = false; return S_OK;
        case Source::Integer: out = s.integer != 0; return S_OK;
        case Source::Real: out = s.real != 0; return S_OK;
        case Source::Decimal: out = s.dec.mag != 0; return S_OK;
        case Source::Text: {
            const char16_t* p = s.text;
            const char16_t* end = s.text + s.length;
            Trim(p, end);
            if (EqualsNoCase(p, end, u"true")) return out = true, S_OK;
            if (EqualsNoCase(p, end, u"false")) return out = false, S_OK;
            ParsedNumber n;
            if (!ParseNumber(p, end, n)) return DISP_E_TYPEMISMATCH;
            out = !n.digits.empty();
            return S_OK;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToDate(const Source& s, DATE& out) {
    if (s.kind == Source::Text) return com::ParseOleDate(s.text, s.length, out) ? S_OK : DISP_E_TYPEMISMATCH;
    if (HRESULT hr = ToDouble(s, out); FAILED(hr)) return hr;
    // 1 January 100 to the last moment of 31 December 9999.
    return out > -657435.0 && out < 2958466.0 ? S_OK : DISP_E_OVERFLOW;
}

HRESULT ToText(const Source& s, USHORT flags, BSTR& out) {
    std::u16string text;
    switch (s.kind) {
        case Source::Empty: break;
        case Source::Integer:
            if (s.isBool && (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)))
                text = s.integer ? u"True" : u"False";
            else
                text = IntegerText(s.integer);
            break;
        case Source::Real:
            if (s.isDate) {
                if (!com::FormatOleDate(s.real, text)) return DISP_E_OVERFLOW;
            } else {
                text = RealText(s.real, s.isFloat ? 7 : 15);
            }
            break;
        case Source::Decimal: text = DecText(s.dec); break;
        case Source::Text: text.assign(s.text, s.length); break;
    }
    out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return out ? S_OK : E_OUTOFMEMORY;
}

// A reference source read as the value it points at (a shallow view, nothing owned).
HRESULT Dereference(const VARIANT& src, VARIANT& view) {
    VARTYPE base = static_cast<VARTYPE>(src.vt & ~VT_BYREF);
    if (!src.byref) return E_INVALIDARG;
    VariantInit(&view);
    if (base & VT_ARRAY) {
        view.parray = *src.pparray;
    } else if (base == VT_VARIANT) {
        if (src.pvarVal->vt & VT_BYREF) return DISP_E_BADVARTYPE;
        view = *src.pvarVal;
        return S_OK;
    } else if (base == VT_DECIMAL) {
        view.decVal = *src.pdecVal;
    } else {
        ULONG size = com::ElementSize(base);
        if (size == 0) return DISP_E_BADVARTYPE;
        std::memcpy(&view.llVal, src.byref, size);
    }
    view.vt = base;
    return S_OK;
}

bool IsKnownType(VARTYPE vt) {
    return (vt <= VT_DECIMAL && vt != VT_VARIANT) || (vt >= VT_I1 && vt <= VT_UINT);
}

// Converts `src` (no reference) into `out`, which is empty on entry.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& out) {
    if (src.vt == vt) return VariantCopy(&out, &src);
    // A target is a scalar type or an array of one; references, vectors and the reserved
    // bits are no target.
    if ((vt & ~(VT_TYPEMASK | VT_ARRAY)) || !IsKnownType(vt & VT_TYPEMASK)) return DISP_E_BADVARTYPE;
    if (vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    if ((src.vt & ~VT_TYPEMASK) || !IsKnownType(src.vt)) return (src.vt & VT_ARRAY) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;

    // Interfaces convert only into each other.
    bool srcInterface = src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (!srcInterface) return DISP_E_TYPEMISMATCH;
        out.punkVal = nullptr;
        if (src.punkVal) {
            const IID& iid = vt == VT_DISPATCH ? IDispatch::iid : IUnknown::iid;
            if (FAILED(src.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&out.punkVal))))
                return DISP_E_TYPEMISMATCH;
        }
        out.vt = vt;
        return S_OK;
    }
    if (vt == VT_EMPTY || vt == VT_NULL) {
        if (srcInterface || src.vt == VT_ERROR || (vt == VT_EMPTY && src.vt == VT_NULL)) return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        return S_OK;
    }

    Source s;
    if (HRESULT hr = Load(src, s); FAILED(hr)) return hr;

    HRESULT hr = DISP_E_TYPEMISMATCH;
    IntegerRange range;
    if (IntegerTarget(vt, range)) {
        Int128 v = 0;
        hr = ToInteger(s, range, v);
        if (SUCCEEDED(hr)) {
            if (range.lo == 0)
                out.ullVal = static_cast<ULONGLONG>(v);
            else
                out.llVal = static_cast<LONGLONG>(v);
            // Narrower members alias the low bytes of the 64-bit value; clear the rest.
            ULONG size = com::ElementSize(vt);
            if (size < 8) std::memset(reinterpret_cast<char*>(&out.llVal) + size, 0, 8 - size);
        }
    } else {
        switch (vt) {
            case VT_R8: hr = ToDouble(s, out.dblVal); break;
            case VT_R4: {
                double d;
                hr = ToDouble(s, d);
                if (SUCCEEDED(hr) && std::fabs(d) > FLT_MAX) hr = DISP_E_OVERFLOW;
                if (SUCCEEDED(hr)) out.fltVal = static_cast<FLOAT>(d);
                break;
            }
            case VT_DATE: hr = ToDate(s, out.date); break;
            case VT_CY: hr = ToCurrency(s, out.cyVal.int64); break;
            case VT_BOOL: {
                bool b = false;
                hr = ToBool(s, b);
                out.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            }
            case VT_DECIMAL: {
                Dec d;
                hr = ToDecimal(s, d);
                if (SUCCEEDED(hr)) DecToDECIMAL(d, out.decVal);
                break;
            }
            case VT_BSTR: hr = ToText(s, flags, out.bstrVal); break;
            default: break;  // VT_ERROR
        }
    }
    if (SUCCEEDED(hr)) out.vt = vt;
    return hr;
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    VARIANT view;
    const VARIANT* from = src;
    if ((src->vt & VT_BYREF) && vt != src->vt) {
        if (HRESULT hr = Dereference(*src, view); FAILED(hr)) return hr;
        from = &view;
    }
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = Convert(*from, flags, vt, result);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // dest may be src: the result is complete before the old value goes.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    std::memcpy(dest, &result, sizeof result);
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}
