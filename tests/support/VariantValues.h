// VARIANT values of every type for the tests of value comparison and display, built
// field by field so that no conversion stands between a test and the value it means.
#pragma once

#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/com/SafeArray.h"
#include "platform/ulmix/Variant.h"

namespace testing_support::values {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Inf = std::numeric_limits<double>::infinity();

// Sets the type tag after fill has written the value. The tag must name the union member that fill
// wrote, since readers pick the member by vt: I4(5) puts 5 in lVal, then tags it VT_I4.
template <typename F>
inline Variant Make(VARTYPE vt, F fill) {
    Variant v;
    fill(v);
    v.vt = vt;
    return v;
}
inline Variant I1(CHAR x) {
    return Make(VT_I1, [&](Variant& v) { v.cVal = x; });
}
inline Variant UI1(BYTE x) {
    return Make(VT_UI1, [&](Variant& v) { v.bVal = x; });
}
inline Variant I2(SHORT x) {
    return Make(VT_I2, [&](Variant& v) { v.iVal = x; });
}
inline Variant UI2(USHORT x) {
    return Make(VT_UI2, [&](Variant& v) { v.uiVal = x; });
}
// Stored as given, so values besides VARIANT_TRUE (-1) and VARIANT_FALSE (0) can be made too.
inline Variant Bool(VARIANT_BOOL x) {
    return Make(VT_BOOL, [&](Variant& v) { v.boolVal = x; });
}
inline Variant I4(LONG x) {
    return Make(VT_I4, [&](Variant& v) { v.lVal = x; });
}
inline Variant UI4(ULONG x) {
    return Make(VT_UI4, [&](Variant& v) { v.ulVal = x; });
}
inline Variant Error(SCODE x) {
    return Make(VT_ERROR, [&](Variant& v) { v.scode = x; });
}
inline Variant I8(LONGLONG x) {
    return Make(VT_I8, [&](Variant& v) { v.llVal = x; });
}
inline Variant UI8(ULONGLONG x) {
    return Make(VT_UI8, [&](Variant& v) { v.ullVal = x; });
}
inline Variant Int(INT x) {
    return Make(VT_INT, [&](Variant& v) { v.intVal = x; });
}
inline Variant R4(float x) {
    return Make(VT_R4, [&](Variant& v) { v.fltVal = x; });
}
inline Variant R8(double x) {
    return Make(VT_R8, [&](Variant& v) { v.dblVal = x; });
}
inline Variant Date(double x) {
    return Make(VT_DATE, [&](Variant& v) { v.date = x; });
}
// A currency value counts ten-thousandths: Cy(12500) is 1.25.
inline Variant Cy(LONGLONG x) {
    return Make(VT_CY, [&](Variant& v) { v.cyVal.int64 = x; });
}
inline Variant Null() {
    return Make(VT_NULL, [](Variant&) {});
}
inline Variant Text(std::u16string_view s) { return Variant(BString(s)); }
// By convention a null BSTR means the empty string, though its pointer differs from an allocated
// empty one.
inline Variant NullText() {
    return Make(VT_BSTR, [](Variant& v) { v.bstrVal = nullptr; });
}
// With scale 0 the value is the integer low itself; a sign of 0x80 makes it negative, so
// Decimal(0x80, 5) is -5.
inline Variant Decimal(BYTE sign, ULONGLONG low) {
    Variant v;
    v.decVal.scale = 0;
    v.decVal.sign = sign;
    v.decVal.Hi32 = 0;
    v.decVal.Lo64 = low;
    v.vt = VT_DECIMAL;
    return v;
}
// A NaN with other payload bits than the usual quiet NaN.
inline double OtherNaN() {
    ULONGLONG bits = 0x7FF8000000000123ULL;
    double d;
    // Copying the bits keeps the payload as written.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The array holds bytes.size() elements indexed from lowerBound: three bytes from 5 have bounds 5
// to 7. It is not destroyed here, because the returned Variant carries it.
inline Variant Bytes(std::vector<BYTE> bytes, LONG lowerBound = 0) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, lowerBound, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    Variant v;
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    return v;
}
}  // namespace testing_support::values
