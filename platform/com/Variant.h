// VARIANT, the tagged value of OLE Automation, and its conversions.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// Currency: a 64-bit integer scaled by 10000.
union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;
};

inline constexpr BYTE DECIMAL_NEG = 0x80;

// 96-bit unsigned integer with a sign and a power-of-ten scale (0..28).
struct DECIMAL {
    USHORT wReserved;
    BYTE scale;
    BYTE sign;
    ULONG Hi32;
    union {
        struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        ULONGLONG Lo64;
    };
};

struct SAFEARRAY;

struct VARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                // VT_BYREF forms
                CHAR* pcVal;
                BYTE* pbVal;
                SHORT* piVal;
                USHORT* puiVal;
                LONG* plVal;
                ULONG* pulVal;
                INT* pintVal;
                UINT* puintVal;
                LONGLONG* pllVal;
                ULONGLONG* pullVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                DECIMAL* pdecVal;
                void* byref;
            };
        };
        DECIMAL decVal;
    };
};
using VARIANTARG = VARIANT;
static_assert(sizeof(VARIANT) == 16);

// Flags of VariantChangeType(Ex).
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;

QUORVEL_API void VariantInit(VARIANT* v);
// Frees what the value owns (BSTR, interface reference, array) and leaves VT_EMPTY. A value
// holding a locked array is left as it is: DISP_E_ARRAYISLOCKED.
QUORVEL_API HRESULT VariantClear(VARIANT* v);
// Deep copy: BSTRs (by byte length) and arrays are duplicated, interface references added,
// references (VT_BYREF) copied as pointers. The destination is cleared only once the copy
// exists, so a failure leaves it as it was. dest may be src.
QUORVEL_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts between EMPTY, NULL, I1, I2, I4, I8, UI1, UI2, UI4, UI8, INT, UINT, R4, R8, CY,
// DATE, BOOL, BSTR and DECIMAL (UNKNOWN and DISPATCH only into each other, by
// QueryInterface; the same type is a copy). A VT_BYREF source is read through.
// - Reals become integers rounded half to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// - DISP_E_OVERFLOW when the value does not fit the target, DISP_E_TYPEMISMATCH when it
//   cannot be converted (NULL to anything but NULL, text that is no number, interfaces to
//   scalars), DISP_E_BADVARTYPE for a type that is not a VARIANT type.
// - EMPTY is 0, "", false, date 0. VARIANT_TRUE is -1.
// - Text to numbers: blanks around, a leading sign, a decimal point and an exponent;
//   "True"/"False" (any case) or a number to BOOL; the forms ParseOleDate reads to DATE.
// - To text: integers plain, R8 with up to 15 significant digits and R4 with 7 in the %G
//   manner (1234.5, 0.1, 1E+20), CY and DECIMAL exact without trailing zeros, BOOL "-1"/"0"
//   ("True"/"False" with VARIANT_ALPHABOOL or VARIANT_LOCALBOOL), DATE as "M/d/yyyy h:mm:ss
//   tt" with the time left out at midnight and the date on day 0.
// dest may be src; on failure dest stays as it was. Every locale converts as en-US.
QUORVEL_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
QUORVEL_API HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// OLE dates count days from 1899-12-30; the fraction is the time of day, and for negative
// dates it counts away from zero (-1.25 is 1899-12-29 06:00; -0.5 is the same moment as
// 0.5). Dates run from 1 January 100 to 31 December 9999. Both directions work in whole
// seconds, as OLE does: VariantTimeToSystemTime rounds the time to the nearest second
// (wMilliseconds 0) and fills wDayOfWeek; SystemTimeToVariantTime reads neither
// wMilliseconds nor wDayOfWeek and refuses another field out of range (FALSE).
QUORVEL_API INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* st);
QUORVEL_API INT SystemTimeToVariantTime(const SYSTEMTIME* st, DOUBLE* vtime);
