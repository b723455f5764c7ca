/*
 * Orders two field values in a fixed sequence of tests: the type number decides first, and only
 * values of one type reach the switch, which reads the union member belonging to that type.
 * Floating-point members go through RealLess and byte-wise ones through BytesLess; the rest use
 * the built-in or pointer order. Nothing is stored between calls.
 */
#include "frame/CompareVariants.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

// NaN after every number, equal to itself.
template <typename F>
bool RealLess(F a, F b) {
    if (std::isnan(a)) return false;
    // Without this test a NaN would be equivalent to both 1 and 2 although 1 orders before 2,
    // which breaks a strict weak ordering.
    if (std::isnan(b)) return true;
    return a < b;
}

bool BytesLess(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    const size_t common = aBytes < bBytes ? aBytes : bBytes;
    // An empty BSTR may be a null pointer, so memcmp is not called for zero common bytes.
    const int byBytes = common ? std::memcmp(a, b, common) : 0;
    return byBytes != 0 ? byBytes < 0 : aBytes < bBytes;
}

}  // namespace

namespace GdbCoreUtil {

bool CompareVariants::operator()(const Variant& a, const Variant& b) const noexcept {
    if (a.vt != b.vt) return a.vt < b.vt;
    switch (a.vt) {
        case VT_I2:
        case VT_BOOL:
            // VARIANT_TRUE is -1, so true orders before false.
            return a.iVal < b.iVal;
        case VT_I4:
        case VT_ERROR:
            return a.lVal < b.lVal;
        case VT_R4:
            return RealLess(a.fltVal, b.fltVal);
        case VT_R8:
        case VT_DATE:
            return RealLess(a.dblVal, b.dblVal);
        case VT_CY:
            return BytesLess(&a.cyVal, sizeof(CY), &b.cyVal, sizeof(CY));
        case VT_BSTR:
            return BytesLess(a.bstrVal, SysStringByteLen(a.bstrVal), b.bstrVal,
                             SysStringByteLen(b.bstrVal));
        case VT_DISPATCH:
        case VT_UNKNOWN:
            // std::less gives a total order even for unrelated pointers, which the built-in < does
            // not promise.
            return std::less<const IUnknown*>()(a.punkVal, b.punkVal);
        case VT_DECIMAL:
            return BytesLess(static_cast<const VARIANT*>(&a), sizeof(VARIANT),
                             static_cast<const VARIANT*>(&b), sizeof(VARIANT));
        case VT_I1:
            return static_cast<signed char>(a.cVal) < static_cast<signed char>(b.cVal);
        case VT_UI1:
            return a.bVal < b.bVal;
        case VT_UI2:
            return a.uiVal < b.uiVal;
        case VT_UI4:
            return a.ulVal < b.ulVal;
        case VT_I8:
            return a.llVal < b.llVal;
        default:
            return false;
    }
}

}  // namespace GdbCoreUtil
