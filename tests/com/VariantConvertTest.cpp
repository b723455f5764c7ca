/*
 * Drives VariantChangeType through a table of conversions and then through cases the table cannot
 * show: round trips through text, source and destination being the same VARIANT, references,
 * interfaces and running out of memory. For a table row, Make turns the written Value into a
 * VARIANT, the conversion runs, and Same compares the result with a VARIANT made from the expected
 * Value. Make allocates a BSTR for a text, so whoever receives such a VARIANT has to clear it. A
 * failed conversion must leave the destination as it was, and several tests build on that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/com/Heap.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "tests/support/CountedObject.h"

namespace {

// A value as the table writes it: a type and the one field that matters for it.
struct Value {
    VARTYPE vt = VT_EMPTY;
    LONGLONG i = 0;      // integers, BOOL, ERROR, CY (raw, scaled by 10000)
    // Kept apart from i because values above INT64_MAX, such as UINT64_MAX in the table, do not
    // fit a LONGLONG.
    ULONGLONG u = 0;     // UI8
    double d = 0;        // R4, R8, DATE
    const char16_t* text = nullptr;
    // DECIMAL
    ULONGLONG lo = 0;
    // The number is (hi * 2^64 + lo) / 10^scale, with neg for the sign. UINT32_MAX over UINT64_MAX
    // gives 2^96 - 1, the largest value; one more overflows.
    ULONG hi = 0;
    BYTE scale = 0;
    bool neg = false;
};

// The field i is signed and 64 bits wide, so it can hold the values of the integer types except
// VT_UI8. Make narrows it to the type asked for.
Value Int(VARTYPE vt, LONGLONG i) { return Value{.vt = vt, .i = i}; }
Value UI8(ULONGLONG u) { return Value{.vt = VT_UI8, .u = u}; }
// As text a double gets at most 15 significant digits: 2.0 / 3 ends in 667. 123456789012345 has 15
// digits and is written out, while 1e15 would need 16 and becomes 1E+15.
Value R8(double d) { return Value{.vt = VT_R8, .d = d}; }
// Make narrows the value to a float before the conversion sees it. 16777217 becomes 16777216, and
// at seven significant digits that reads 1.677722E+07.
Value R4(double d) { return Value{.vt = VT_R4, .d = d}; }
// As text, a date on day 0 shows just its time and a date at midnight just its day: 0.25 is
// "6:00:00 AM" and 36526 is "1/1/2000". Zero is both, and shows the time.
Value Date(double d) { return Value{.vt = VT_DATE, .d = d}; }
// A number may have blanks around it, a sign and an exponent, but the whole text must be used up:
// " 12 " is 12, while "12abc", "1 2" and "1,000" are type mismatches.
Value Text(const char16_t* t) { return Value{.vt = VT_BSTR, .text = t}; }
// True has all bits set, so it reads as -1 in signed types and as 255 in a VT_UI1. In the other
// direction, any number but zero becomes this same -1: 5 and 0.1 both do.
Value Bool(bool b) { return Value{.vt = VT_BOOL, .i = b ? -1 : 0}; }
// raw is the amount times 10000: Cy(25000) is 2.5 and rounds to the even 2, while Cy(-25001) is
// -2.5001, just past the half, and rounds to -3.
Value Cy(LONGLONG raw) { return Value{.vt = VT_CY, .i = raw}; }
// Dec(12345, 1, true) is -1234.5. The scale goes up to 28: Dec(1, 29) is refused as an invalid
// argument, and a text with 29 decimals is rounded to 28.
Value Dec(ULONGLONG lo, BYTE scale, bool neg = false, ULONG hi = 0) {
    return Value{.vt = VT_DECIMAL, .lo = lo, .hi = hi, .scale = scale, .neg = neg};
}
const Value kEmpty{.vt = VT_EMPTY};
const Value kNull{.vt = VT_NULL};

// The result owns its text, if it has one, and the caller must pass it to VariantClear.
VARIANT Make(const Value& v) {
    VARIANT out;
    VariantInit(&out);
    switch (v.vt) {
        case VT_I1: out.cVal = static_cast<CHAR>(v.i); break;
        case VT_UI1: out.bVal = static_cast<BYTE>(v.i); break;
        case VT_I2: out.iVal = static_cast<SHORT>(v.i); break;
        case VT_UI2: out.uiVal = static_cast<USHORT>(v.i); break;
        case VT_I4: out.lVal = static_cast<LONG>(v.i); break;
        case VT_UI4: out.ulVal = static_cast<ULONG>(v.i); break;
        case VT_INT: out.intVal = static_cast<INT>(v.i); break;
        case VT_UINT: out.uintVal = static_cast<UINT>(v.i); break;
        case VT_I8: out.llVal = v.i; break;
        case VT_UI8: out.ullVal = v.u; break;
        case VT_BOOL: out.boolVal = static_cast<VARIANT_BOOL>(v.i); break;
        case VT_ERROR: out.scode = static_cast<SCODE>(v.i); break;
        case VT_CY: out.cyVal.int64 = v.i; break;
        case VT_R4: out.fltVal = static_cast<FLOAT>(v.d); break;
        case VT_R8: out.dblVal = v.d; break;
        case VT_DATE: out.date = v.d; break;
        case VT_BSTR: out.bstrVal = SysAllocString(v.text); break;
        case VT_DECIMAL:
            out.decVal.Lo64 = v.lo;
            out.decVal.Hi32 = v.hi;
            out.decVal.scale = v.scale;
            out.decVal.sign = v.neg ? DECIMAL_NEG : 0;
            break;
        default: break;
    }
    // Set last, because a DECIMAL lies over the whole VARIANT, including the place where vt is
    // kept.
    out.vt = v.vt;
    return out;
}

// Uses the stored length, so a zero character inside the text would not cut it short.
std::u16string TextOf(const VARIANT& v) { return std::u16string(v.bstrVal, SysStringLen(v.bstrVal)); }

// Cuts each character down to a char, which is good enough for the ASCII texts used here.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Describes a VARIANT for failure messages.
std::string Show(const VARIANT& v) {
    std::string s = "vt " + std::to_string(v.vt) + " ";
    switch (v.vt) {
        case VT_BSTR: return s + "\"" + Narrow(TextOf(v)) + "\"";
        case VT_R4: return s + std::to_string(v.fltVal);
        case VT_R8:
        // A DATE is a double in the same place, so dblVal reads it as well.
        case VT_DATE: {
            char buf[40];
            // 17 significant digits tell any two different doubles apart, so a mismatch in the
            // last bit is visible in the message.
            std::snprintf(buf, sizeof buf, "%.17g", v.dblVal);
            return s + buf;
        }
        case VT_DECIMAL:
            return s + "dec hi " + std::to_string(v.decVal.Hi32) + " lo " + std::to_string(v.decVal.Lo64) + " scale " +
                   std::to_string(v.decVal.scale) + " sign " + std::to_string(v.decVal.sign);
        // Prints the eight bytes as one signed number, so a VT_UI8 above INT64_MAX shows as
        // negative.
        default: return s + std::to_string(v.llVal);
    }
}

bool Same(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    if (a.vt == VT_BSTR) return TextOf(a) == TextOf(b);
    // Compares the bytes, not the numbers, so the scale has to match too: 15 with scale 1 is not
    // the same as 150 with scale 2, although both are 1.5.
    if (a.vt == VT_DECIMAL) return std::memcmp(&a.decVal, &b.decVal, sizeof(DECIMAL)) == 0;
    // Compares the full eight bytes, whatever the type. Reals must match to the last bit, and the
    // bytes that a narrow type does not use must agree as well.
    return a.llVal == b.llVal;
}

struct Case {
    Value from;
    VARTYPE to;
    // DISP_E_TYPEMISMATCH means the value cannot be read as the target at all, such as "abc" or
    // NULL as an integer. DISP_E_OVERFLOW means it was read but does not fit, such as "3000000000"
    // as VT_I4. DISP_E_BADVARTYPE means the target is no type to convert to.
    HRESULT hr;
    Value expected;  // when hr is S_OK
    // Comes last so that rows without flags can leave it out; VARIANT_ALPHABOOL is the one flag
    // the table uses.
    USHORT flags = 0;
};

// The range is tested after rounding: 2147483647.5 rounds to the even 2147483648 and overflows,
// while -2147483648.5 rounds to -2147483648 and fits. Rounding has to look at the whole text:
// 1.00005 as CY is 10000.5 units and goes to the even 10000, but with a 1 many digits further on
// it is past the half and gives 10001. Rows that expect a failure write {} for the value, which is
// then not read.
const Case kCases[] = {
    // Real to integer: half to even, then range.
    {R8(2.5), VT_I4, S_OK, Int(VT_I4, 2)},
    {R8(3.5), VT_I4, S_OK, Int(VT_I4, 4)},
    {R8(-2.5), VT_I4, S_OK, Int(VT_I4, -2)},
    {R8(-3.5), VT_I4, S_OK, Int(VT_I4, -4)},
    {R8(0.5), VT_I4, S_OK, Int(VT_I4, 0)},
    {R8(2.4999), VT_I4, S_OK, Int(VT_I4, 2)},
    {R8(2.5001), VT_I4, S_OK, Int(VT_I4, 3)},
    {R8(-0.5), VT_UI1, S_OK, Int(VT_UI1, 0)},
    {R8(2147483647.4), VT_I4, S_OK, Int(VT_I4, 2147483647)},
    {R8(2147483647.5), VT_I4, DISP_E_OVERFLOW, {}},
    {R8(2147483648.0), VT_I4, DISP_E_OVERFLOW, {}},
    {R8(-2147483648.5), VT_I4, S_OK, Int(VT_I4, INT32_MIN)},
    {R8(-2147483649.0), VT_I4, DISP_E_OVERFLOW, {}},
    {R8(255.5), VT_UI1, DISP_E_OVERFLOW, {}},
    {R8(254.5), VT_UI1, S_OK, Int(VT_UI1, 254)},
    {R8(-0.6), VT_UI1, DISP_E_OVERFLOW, {}},
    {R8(9223372036854775807.0), VT_I8, DISP_E_OVERFLOW, {}},  // the double is 2^63
    {R8(std::nan("")), VT_I4, DISP_E_OVERFLOW, {}},
    {R8(INFINITY), VT_I2, DISP_E_OVERFLOW, {}},
    {R4(1.5), VT_I2, S_OK, Int(VT_I2, 2)},
    {Date(1.5), VT_I4, S_OK, Int(VT_I4, 2)},
    // Integer to integer ranges.
    {Int(VT_I4, 128), VT_I1, DISP_E_OVERFLOW, {}},
    {Int(VT_I4, -128), VT_I1, S_OK, Int(VT_I1, -128)},
    {Int(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, {}},
    {Int(VT_I4, 65536), VT_UI2, DISP_E_OVERFLOW, {}},
    {Int(VT_I4, -32769), VT_I2, DISP_E_OVERFLOW, {}},
    {Int(VT_I4, -5), VT_I2, S_OK, Int(VT_I2, -5)},
    {Int(VT_I8, 4294967296), VT_UINT, DISP_E_OVERFLOW, {}},
    {Int(VT_I8, 4294967295), VT_UI4, S_OK, Int(VT_UI4, 4294967295)},
    {Int(VT_I8, -1), VT_UI8, DISP_E_OVERFLOW, {}},
    {UI8(UINT64_MAX), VT_I8, DISP_E_OVERFLOW, {}},
    {Int(VT_I8, 2147483648), VT_INT, DISP_E_OVERFLOW, {}},
    {Int(VT_UI4, 4000000000), VT_I8, S_OK, Int(VT_I8, 4000000000)},
    // EMPTY and NULL.
    {kEmpty, VT_I4, S_OK, Int(VT_I4, 0)},
    {kEmpty, VT_R8, S_OK, R8(0)},
    {kEmpty, VT_BSTR, S_OK, Text(u"")},
    {kEmpty, VT_BOOL, S_OK, Bool(false)},
    {kEmpty, VT_DATE, S_OK, Date(0)},
    {kEmpty, VT_CY, S_OK, Cy(0)},
    {kEmpty, VT_DECIMAL, S_OK, Dec(0, 0)},
    {kEmpty, VT_NULL, S_OK, kNull},
    {kNull, VT_I4, DISP_E_TYPEMISMATCH, {}},
    {kNull, VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    {kNull, VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    {kNull, VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
    {kNull, VT_NULL, S_OK, kNull},
    {Int(VT_I4, 3), VT_EMPTY, S_OK, kEmpty},
    // Types with no scalar value.
    {Int(VT_ERROR, E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Int(VT_I4, 1), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
    {Int(VT_I4, 1), 15, DISP_E_BADVARTYPE, {}},
    {Int(VT_I4, 1), VT_VARIANT, DISP_E_BADVARTYPE, {}},
    {Int(VT_I4, 1), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Int(VT_I4, 1), 0x1000 | VT_I4, DISP_E_BADVARTYPE, {}},  // a vector
    {Int(VT_I4, 1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, {}},
    // BOOL: true is -1; unsigned targets keep its bits.
    {Bool(true), VT_I4, S_OK, Int(VT_I4, -1)},
    {Bool(true), VT_I2, S_OK, Int(VT_I2, -1)},
    {Bool(true), VT_UI1, S_OK, Int(VT_UI1, 255)},
    {Bool(true), VT_R8, S_OK, R8(-1)},
    {Bool(true), VT_CY, S_OK, Cy(-10000)},
    {Bool(true), VT_BSTR, S_OK, Text(u"-1")},
    {Bool(false), VT_BSTR, S_OK, Text(u"0")},
    {Bool(true), VT_BSTR, S_OK, Text(u"True"), VARIANT_ALPHABOOL},
    {Bool(false), VT_BSTR, S_OK, Text(u"False"), VARIANT_ALPHABOOL},
    {Int(VT_I4, 5), VT_BOOL, S_OK, Bool(true)},
    {Int(VT_I4, 0), VT_BOOL, S_OK, Bool(false)},
    {R8(0.1), VT_BOOL, S_OK, Bool(true)},
    {Dec(0, 3, true), VT_BOOL, S_OK, Bool(false)},
    // Text to numbers.
    {Text(u" 12 "), VT_I4, S_OK, Int(VT_I4, 12)},
    {Text(u"\t-7\r\n"), VT_I2, S_OK, Int(VT_I2, -7)},
    {Text(u"1e3"), VT_I4, S_OK, Int(VT_I4, 1000)},
    {Text(u"1.5E1"), VT_I4, S_OK, Int(VT_I4, 15)},
    {Text(u"+3.5"), VT_I4, S_OK, Int(VT_I4, 4)},
    {Text(u"-2.5"), VT_I4, S_OK, Int(VT_I4, -2)},
    {Text(u".5"), VT_I4, S_OK, Int(VT_I4, 0)},
    {Text(u"5."), VT_I4, S_OK, Int(VT_I4, 5)},
    {Text(u"0.5000000000000000000000000000000001"), VT_I4, S_OK, Int(VT_I4, 1)},
    {Text(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Text(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Text(u"   "), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {Text(u"."), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {Text(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {Text(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Text(u"1 2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Text(u"--1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Text(u"1,000"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Text(u"3000000000"), VT_I4, DISP_E_OVERFLOW, {}},
    {Text(u"3000000000"), VT_UI4, S_OK, Int(VT_UI4, 3000000000)},
    {Text(u"-9223372036854775808"), VT_I8, S_OK, Int(VT_I8, INT64_MIN)},
    {Text(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, {}},
    {Text(u"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
    {Text(u"1e400"), VT_I4, DISP_E_OVERFLOW, {}},
    {Text(u"1e-400"), VT_R8, S_OK, R8(0)},
    {Text(u"0.1"), VT_R8, S_OK, R8(0.1)},
    {Text(u"-1.25e-3"), VT_R8, S_OK, R8(-0.00125)},
    {Text(u"1e39"), VT_R4, DISP_E_OVERFLOW, {}},
    {Text(u"0.1"), VT_R4, S_OK, R4(0.1f)},
    // Text to BOOL: the words, else a number.
    {Text(u"True"), VT_BOOL, S_OK, Bool(true)},
    {Text(u" false "), VT_BOOL, S_OK, Bool(false)},
    {Text(u"TRUE"), VT_BOOL, S_OK, Bool(true)},
    {Text(u"0"), VT_BOOL, S_OK, Bool(false)},
    {Text(u"-2.5"), VT_BOOL, S_OK, Bool(true)},
    {Text(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    {Text(u""), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    // Numbers to text.
    {R8(1234.5), VT_BSTR, S_OK, Text(u"1234.5")},
    {R8(0.1), VT_BSTR, S_OK, Text(u"0.1")},
    {R8(1e20), VT_BSTR, S_OK, Text(u"1E+20")},
    {R8(1e15), VT_BSTR, S_OK, Text(u"1E+15")},
    {R8(123456789012345.0), VT_BSTR, S_OK, Text(u"123456789012345")},
    {R8(0.0001), VT_BSTR, S_OK, Text(u"0.0001")},
    {R8(0.00001), VT_BSTR, S_OK, Text(u"1E-05")},
    {R8(-3.25e-7), VT_BSTR, S_OK, Text(u"-3.25E-07")},
    {R8(1.0 / 3), VT_BSTR, S_OK, Text(u"0.333333333333333")},
    {R8(2.0 / 3), VT_BSTR, S_OK, Text(u"0.666666666666667")},
    {R8(-0.0), VT_BSTR, S_OK, Text(u"0")},
    {R8(100), VT_BSTR, S_OK, Text(u"100")},
    {R4(0.1), VT_BSTR, S_OK, Text(u"0.1")},
    {R4(16777217.0), VT_BSTR, S_OK, Text(u"1.677722E+07")},
    {Int(VT_I4, -42), VT_BSTR, S_OK, Text(u"-42")},
    {UI8(UINT64_MAX), VT_BSTR, S_OK, Text(u"18446744073709551615")},
    {Int(VT_I8, INT64_MIN), VT_BSTR, S_OK, Text(u"-9223372036854775808")},
    {Int(VT_I1, -3), VT_BSTR, S_OK, Text(u"-3")},
    // CY: exact, scaled by 10000, half to even.
    {R8(1.23456), VT_CY, S_OK, Cy(12346)},
    {R8(0.00005), VT_CY, S_OK, Cy(0)},
    {R8(0.00025), VT_CY, S_OK, Cy(2)},
    {R8(0.00035), VT_CY, S_OK, Cy(4)},
    {R8(1e15), VT_CY, DISP_E_OVERFLOW, {}},
    {Int(VT_I8, 922337203685477), VT_CY, S_OK, Cy(9223372036854770000)},
    {Int(VT_I8, 922337203685478), VT_CY, DISP_E_OVERFLOW, {}},
    {Text(u"922337203685477.5807"), VT_CY, S_OK, Cy(INT64_MAX)},
    {Text(u"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, {}},
    {Text(u"-922337203685477.5808"), VT_CY, S_OK, Cy(INT64_MIN)},
    {Text(u"1.00005"), VT_CY, S_OK, Cy(10000)},
    {Text(u"1.00015"), VT_CY, S_OK, Cy(10002)},
    {Text(u"1.000050000000000000000000000000001"), VT_CY, S_OK, Cy(10001)},
    {Cy(12345), VT_BSTR, S_OK, Text(u"1.2345")},
    {Cy(15000), VT_BSTR, S_OK, Text(u"1.5")},
    {Cy(-1), VT_BSTR, S_OK, Text(u"-0.0001")},
    {Cy(25000), VT_I4, S_OK, Int(VT_I4, 2)},
    {Cy(35000), VT_I4, S_OK, Int(VT_I4, 4)},
    {Cy(-25001), VT_I4, S_OK, Int(VT_I4, -3)},
    {Cy(12345), VT_R8, S_OK, R8(1.2345)},
    {Cy(15000), VT_DECIMAL, S_OK, Dec(15000, 4)},
    // DECIMAL: 96 bits with a scale.
    {Text(u"79228162514264337593543950335"), VT_DECIMAL, S_OK, Dec(UINT64_MAX, 0, false, UINT32_MAX)},
    {Text(u"79228162514264337593543950336"), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {Text(u"-0.1"), VT_DECIMAL, S_OK, Dec(1, 1, true)},
    {Text(u"1.5e-2"), VT_DECIMAL, S_OK, Dec(15, 3)},
    {Text(u"0.12345678901234567890123456785"), VT_DECIMAL, S_OK, Dec(0x6D797A91BE38F34E, 28, false, 0x3FD35EB)},
    {R8(0.1), VT_DECIMAL, S_OK, Dec(1, 1)},
    {R8(-1234.5), VT_DECIMAL, S_OK, Dec(12345, 1, true)},
    {R8(1e29), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {R8(INFINITY), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {R4(0.1), VT_DECIMAL, S_OK, Dec(1, 1)},
    {Int(VT_I8, INT64_MIN), VT_DECIMAL, S_OK, Dec(0x8000000000000000, 0, true)},
    {Dec(25, 1), VT_I4, S_OK, Int(VT_I4, 2)},
    {Dec(35, 1), VT_I4, S_OK, Int(VT_I4, 4)},
    {Dec(UINT64_MAX, 0, false, UINT32_MAX), VT_I8, DISP_E_OVERFLOW, {}},
    {Dec(123456789, 4, true), VT_BSTR, S_OK, Text(u"-12345.6789")},
    {Dec(1500, 3), VT_BSTR, S_OK, Text(u"1.5")},
    {Dec(5, 3), VT_BSTR, S_OK, Text(u"0.005")},
    {Dec(123456789, 4, true), VT_CY, S_OK, Cy(-123456789)},
    {Dec(123456, 6), VT_CY, S_OK, Cy(1235)},
    {Dec(5, 1), VT_R8, S_OK, R8(0.5)},
    {Dec(1, 29), VT_I4, E_INVALIDARG, {}},
    // DATE: numbers in the date range, the display form both ways.
    {R8(36526.25), VT_DATE, S_OK, Date(36526.25)},
    {R8(3e6), VT_DATE, DISP_E_OVERFLOW, {}},
    {R8(-657435), VT_DATE, DISP_E_OVERFLOW, {}},
    {Bool(true), VT_DATE, S_OK, Date(-1)},
    {Date(1.5), VT_BSTR, S_OK, Text(u"12/31/1899 12:00:00 PM")},
    {Date(0), VT_BSTR, S_OK, Text(u"12:00:00 AM")},
    {Date(0.25), VT_BSTR, S_OK, Text(u"6:00:00 AM")},
    {Date(-0.5), VT_BSTR, S_OK, Text(u"12:00:00 PM")},
    {Date(-1.25), VT_BSTR, S_OK, Text(u"12/29/1899 6:00:00 AM")},
    {Date(36526), VT_BSTR, S_OK, Text(u"1/1/2000")},
    {Date(36526.75), VT_BSTR, S_OK, Text(u"1/1/2000 6:00:00 PM")},
    {Date(36526 + 0.5 / 86400 * 0.999), VT_BSTR, S_OK, Text(u"1/1/2000")},
    {Date(2958465.99999), VT_BSTR, S_OK, Text(u"12/31/9999 11:59:59 PM")},
    {Date(5e6), VT_BSTR, DISP_E_OVERFLOW, {}},
    {Text(u"1/1/2000"), VT_DATE, S_OK, Date(36526)},
    {Text(u" 1/1/2000 6:00:00 PM "), VT_DATE, S_OK, Date(36526.75)},
    {Text(u"2000-01-01T18:00:00"), VT_DATE, S_OK, Date(36526.75)},
    {Text(u"2000-01-01 18:00"), VT_DATE, S_OK, Date(36526.75)},
    {Text(u"12/29/1899 6:00 am"), VT_DATE, S_OK, Date(-1.25)},
    {Text(u"6:00:00 PM"), VT_DATE, S_OK, Date(0.75)},
    {Text(u"12:00:00 AM"), VT_DATE, S_OK, Date(0)},
    {Text(u"1/1/99"), VT_DATE, S_OK, Date(36161)},
    {Text(u"13/1/2000"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {Text(u"2/29/1900"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {Text(u"1/1/2000 25:00"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {Text(u"13:00 PM"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {Text(u"36526"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {Text(u"1/1/2000 x"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
};

TEST(VariantChangeType, TableOfConversions) {
    for (const Case& c : kCases) {
        VARIANT src = Make(c.from);
        VARIANT dest;
        // Starts empty, so that after a failed row the vt still being VT_EMPTY shows that nothing
        // was written.
        VariantInit(&dest);
        HRESULT hr = VariantChangeType(&dest, &src, c.flags, c.to);
        // Describing src after the call is fine, since source and destination are separate here.
        SCOPED_TRACE("from " + Show(src) + " to vt " + std::to_string(c.to));
        EXPECT_EQ(hr, c.hr);
        if (c.hr == S_OK) {
            // Built with the same function as the source, so it may own a text and is cleared like
            // the others.
            VARIANT expected = Make(c.expected);
            EXPECT_TRUE(Same(dest, expected)) << "got " << Show(dest) << ", expected " << Show(expected);
            VariantClear(&expected);
        } else {
            EXPECT_EQ(dest.vt, VT_EMPTY);
        }
        VariantClear(&dest);
        VariantClear(&src);
    }
}

TEST(VariantChangeType, RoundTripsThroughText) {
    // DECIMAL and CY texts come back unchanged; doubles of up to 15 digits too.
    for (const char16_t* text : {u"0", u"-1", u"0.0001", u"123456789012345678.9012345678", u"-0.5",
                                 u"79228162514264337593543950335", u"7.9228162514264337593543950335"}) {
        VARIANT src = Make(Text(text)), dec, back;
        VariantInit(&dec);
        VariantInit(&back);
        // The last two texts use all 96 bits, once with scale 0 and once with 28, so a single lost
        // digit would show. dec needs no clearing, because a DECIMAL owns no memory.
        ASSERT_EQ(VariantChangeType(&dec, &src, 0, VT_DECIMAL), S_OK) << Narrow(text);
        ASSERT_EQ(VariantChangeType(&back, &dec, 0, VT_BSTR), S_OK);
        EXPECT_EQ(TextOf(back), text);
        VariantClear(&back);
        VariantClear(&src);
    }
    for (const char16_t* text : {u"-922337203685477.5808", u"1.5", u"0.0001", u"12"}) {
        VARIANT src = Make(Text(text)), cy, back;
        VariantInit(&cy);
        VariantInit(&back);
        // The first text is the smallest CY, exactly INT64_MIN units. "1.5" is stored as 15000 and
        // must come back without its trailing zeros.
        ASSERT_EQ(VariantChangeType(&cy, &src, 0, VT_CY), S_OK);
        ASSERT_EQ(VariantChangeType(&back, &cy, 0, VT_BSTR), S_OK);
        EXPECT_EQ(TextOf(back), text);
        VariantClear(&back);
        VariantClear(&src);
    }
    for (double d : {0.1, 1234.5, 1e20, -3.25e-7, 123456789012345.0, 1e-300, 9.99999999999999e307}) {
        VARIANT src = Make(R8(d)), text, back;
        VariantInit(&text);
        VariantInit(&back);
        ASSERT_EQ(VariantChangeType(&text, &src, 0, VT_BSTR), S_OK);
        ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_R8), S_OK);
        // Compared exactly: these doubles were written with 15 digits or fewer, so the 15 digits
        // of the text lead back to the same double.
        EXPECT_EQ(back.dblVal, d) << Narrow(TextOf(text));
        VariantClear(&text);
    }
    // A date with its time survives text to the second.
    VARIANT date = Make(Date(44000.5 + 3723.0 / 86400)), text, back;
    VariantInit(&text);
    VariantInit(&back);
    ASSERT_EQ(VariantChangeType(&text, &date, 0, VT_BSTR), S_OK);
    // Day 44000 is June 18, 2020; half a day is noon, and 3723 seconds are 1:02:03 more.
    EXPECT_EQ(TextOf(text), u"6/18/2020 1:02:03 PM");
    ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_DATE), S_OK);
    EXPECT_NEAR(back.date, date.date, 1e-9);
    VariantClear(&text);
}

TEST(VariantChangeType, InPlaceAndFailureLeaveDestinationAlone) {
    VARIANT v = Make(Text(u" 12 "));
    // With one VARIANT as source and destination, the text must be read before it is freed and
    // before the number overwrites its pointer.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 12);

    VARIANT bad = Make(Text(u"twelve"));
    // In place, a failure must leave the source text as well, since it is also the destination.
    EXPECT_EQ(VariantChangeType(&bad, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(bad.vt, VT_BSTR);
    EXPECT_EQ(TextOf(bad), u"twelve");

    // A failed conversion into another VARIANT keeps what that one held.
    VARIANT dest = Make(Text(u"kept"));
    VARIANT big = Make(R8(1e10));
    EXPECT_EQ(VariantChangeType(&dest, &big, 0, VT_I4), DISP_E_OVERFLOW);
    // 1e10 is a valid number but too large for a LONG, so the failure comes late, after the source
    // has been read. The old text must not have been freed by then.
    EXPECT_EQ(TextOf(dest), u"kept");

    // Same type is a deep copy; a copy in place is harmless.
    ASSERT_EQ(VariantChangeType(&bad, &dest, 0, VT_BSTR), S_OK);
    // Equal pointers would mean that two VARIANTs own one text, and clearing both would free it
    // twice.
    EXPECT_NE(bad.bstrVal, dest.bstrVal);
    EXPECT_EQ(TextOf(bad), u"kept");
    ASSERT_EQ(VariantChangeType(&bad, &bad, 0, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(bad), u"kept");
    VariantClear(&bad);
    VariantClear(&dest);
}

TEST(VariantChangeType, ReferencesAreReadThrough) {
    double d = 2.5;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_R8;
    // The VARIANT holds just the address of d, so d must stay alive while ref is in use.
    ref.pdblVal = &d;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I2), S_OK);
    EXPECT_EQ(out.vt, VT_I2);
    EXPECT_EQ(out.iVal, 2);

    VARIANT inner = Make(Text(u"-4"));
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &inner;
    // Two steps are taken here: through the reference to inner, then from its text "-4" to the
    // number.
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I4), S_OK);
    EXPECT_EQ(out.lVal, -4);
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_NE(out.bstrVal, inner.bstrVal);  // a copy, the referenced text stays its owner's
    // out and inner own separate texts and are both cleared. ref owns nothing and needs no
    // clearing.
    VariantClear(&out);
    VariantClear(&inner);
}

TEST(VariantChangeType, InterfacesConvertOnlyToInterfaces) {
    bool deleted = false;
    auto* obj = new comtest::CountedObject(&deleted);
    VARIANT unk;
    VariantInit(&unk);
    unk.vt = VT_UNKNOWN;
    // No AddRef: unk takes over the reference from creation, so clearing unk later releases the
    // object for the last time.
    unk.punkVal = obj->Unknown();
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &unk, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &unk, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &unk, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);  // no IDispatch
    ASSERT_EQ(VariantChangeType(&out, &unk, 0, VT_UNKNOWN), S_OK);
    // One reference is held by unk and one by out; the three refused conversions before must not
    // have left one behind.
    EXPECT_EQ(obj->Refs(), 2u);
    VariantClear(&out);
    VariantClear(&unk);
    EXPECT_TRUE(deleted);

    auto* disp = new comtest::CountedObject(nullptr, true);
    // The type has to be set again, because clearing left unk empty.
    unk.vt = VT_UNKNOWN;
    unk.punkVal = disp->Unknown();
    // The object is asked for IDispatch, which this one answers and the first did not, and out
    // holds the reference that comes with it.
    ASSERT_EQ(VariantChangeType(&out, &unk, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.vt, VT_DISPATCH);
    EXPECT_EQ(disp->Refs(), 2u);
    VariantClear(&out);
    VariantClear(&unk);
}

TEST(VariantChangeType, OutOfMemoryIsReportedAndLosesNothing) {
    VARIANT src = Make(Int(VT_I4, 42));
    VARIANT dest = Make(Text(u"old"));
    int64_t live = com::LiveBlocks();
    {
        com::ScopedAllocationFailure fail(1);
        // The new text must exist before the old one is freed; otherwise running out of memory
        // would cost the caller "old".
        EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_BSTR), E_OUTOFMEMORY);
    }
    EXPECT_EQ(TextOf(dest), u"old");
    // The unchanged count shows both that "old" was not freed and that nothing half made was left
    // behind.
    EXPECT_EQ(com::LiveBlocks(), live);
    VariantClear(&dest);
}

TEST(Variant, CopyIsDeepAndKeepsOddByteLengths) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_BSTR;
    // Three bytes are one and a half characters. A copy that counted in characters would lose the
    // last byte, so the length has to be carried over in bytes.
    a.bstrVal = SysAllocStringByteLen("abc", 3);
    VARIANT b;
    VariantInit(&b);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(SysStringByteLen(b.bstrVal), 3u);
    EXPECT_EQ(std::memcmp(b.bstrVal, "abc", 3), 0);
    VariantClear(&a);
    VariantClear(&b);

    // A VARIANT holding a locked array cannot be cleared; it stays as it was.
    VARIANT arr;
    VariantInit(&arr);
    arr.vt = VT_ARRAY | VT_I4;
    // arr now owns the array, so there is no separate SafeArrayDestroy: the last VariantClear
    // frees it.
    arr.parray = SafeArrayCreateVector(VT_I4, 0, 2);
    SafeArrayLock(arr.parray);
    EXPECT_EQ(VariantClear(&arr), DISP_E_ARRAYISLOCKED);
    // The type must survive the refused clear. With an empty vt the array could no longer be
    // reached through arr and would leak.
    EXPECT_EQ(arr.vt, VT_ARRAY | VT_I4);
    SafeArrayUnlock(arr.parray);
    EXPECT_EQ(VariantClear(&arr), S_OK);
}

}  // namespace
