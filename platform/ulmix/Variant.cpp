/*
 * Builds, copies, moves, converts and compares VARIANT values in a class that derives from VARIANT
 * and adds no data. Copies go through VariantCopy; moves carry the bytes over and reset the source
 * to VT_EMPTY, so one owner is left to free a text, array or reference. Constructors that may
 * throw first delegate to the default one, so a throw runs the destructor, which must find a valid
 * value. The To conversions work on a temporary and leave the holder as it was.
 */
#include "platform/ulmix/Variant.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/com/Guard.h"

namespace {

void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) throw std::bad_alloc();
}

// Keeps null apart from empty: with `null` set the BSTR stays null, while an empty text allocates
// a BSTR of length 0.
void SetText(VARIANT* v, std::u16string_view text, bool null) {
    v->vt = VT_BSTR;
    v->bstrVal = nullptr;
    if (null) return;
    v->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!v->bstrVal) {
        // The delegated constructor has already completed the object, so the destructor follows
        // this throw and must meet a value that owns nothing.
        v->vt = VT_EMPTY;
        throw std::bad_alloc();
    }
}

// Both limits widen to LONGLONG, so signed and unsigned targets compare by value: 40000 is over
// the SHORT limit of 32767 but under the USHORT limit of 65535.
template <typename T>
bool Fits(LONG value) {
    return value >= static_cast<LONGLONG>(std::numeric_limits<T>::min()) &&
           value <= static_cast<LONGLONG>(std::numeric_limits<T>::max());
}

}  // namespace

Variant::Variant(const Variant& other) : Variant() { ThrowIfFailed(VariantCopy(this, &other)); }
Variant::Variant(const VARIANT& other) : Variant() { ThrowIfFailed(VariantCopy(this, &other)); }

// After the byte copy both objects hold the same pointers; resetting `other` leaves one owner,
// where two would free them twice.
Variant::Variant(Variant&& other) noexcept {
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
    VariantInit(&other);
}

Variant::Variant(IUnknown* unknown) noexcept : Variant() {
    vt = VT_UNKNOWN;
    punkVal = unknown;
    if (unknown) unknown->AddRef();
}

// The value goes into its union member while vt is still VT_EMPTY; the tag is set last, once the
// value is known to fit.
Variant::Variant(LONG value, VARTYPE type) noexcept : Variant() {
    bool fits = true;
    switch (type) {
        case VT_I4:
        case VT_INT:
            lVal = value;
            break;
        case VT_ERROR:
            scode = value;
            break;
        case VT_UI4:
        case VT_UINT:
            fits = value >= 0;
            ulVal = static_cast<ULONG>(value);
            break;
        case VT_I2:
            fits = Fits<SHORT>(value);
            iVal = static_cast<SHORT>(value);
            break;
        case VT_UI2:
            fits = Fits<USHORT>(value);
            uiVal = static_cast<USHORT>(value);
            break;
        case VT_I1:
            fits = Fits<signed char>(value);
            cVal = static_cast<CHAR>(value);
            break;
        case VT_UI1:
            fits = Fits<BYTE>(value);
            bVal = static_cast<BYTE>(value);
            break;
        case VT_BOOL:
            boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_EMPTY:
        case VT_NULL:
            break;
        default:
            vt = VT_ERROR;
            scode = E_INVALIDARG;
            return;
    }
    if (!fits) {
        // Wipes the cut-off value: 300 as VT_UI1 has put 44 in bVal.
        VariantInit(this);
        vt = VT_ERROR;
        scode = DISP_E_OVERFLOW;
        return;
    }
    vt = type;
}

Variant::Variant(SAFEARRAY* array) : Variant() {
    if (!array) return;
    VARTYPE elem = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(array, &elem))) {
        vt = VT_ERROR;
        scode = E_INVALIDARG;
        return;
    }
    SAFEARRAY* copy = nullptr;
    // vt stays VT_EMPTY until the copy exists, so a throw here leaves the destructor nothing to
    // free.
    ThrowIfFailed(SafeArrayCopy(array, &copy));
    vt = static_cast<VARTYPE>(VT_ARRAY | elem);
    parray = copy;
}

Variant::Variant(double value) noexcept : Variant() {
    vt = VT_R8;
    dblVal = value;
}

Variant::Variant(LONGLONG value) noexcept : Variant() {
    vt = VT_I8;
    llVal = value;
}

Variant::Variant(bool value) noexcept : Variant() {
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(const OLECHAR* text) : Variant() { SetText(this, TextView(text), text == nullptr); }
Variant::Variant(const String& text) : Variant() { SetText(this, text.view(), false); }
Variant::Variant(const BString& text) : Variant() { SetText(this, text.view(), text.Get() == nullptr); }

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) ThrowIfFailed(VariantCopy(this, &other));
    return *this;
}

Variant& Variant::operator=(const VARIANT& other) {
    if (static_cast<VARIANT*>(this) != &other) ThrowIfFailed(VariantCopy(this, &other));
    return *this;
}

// The header's typed assignments build a temporary and end here, so a failed allocation throws
// before the old value is touched. That value is cleared before its bytes are overwritten, or its
// text or reference would leak.
Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        VariantClear(this);
        std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
        VariantInit(&other);
    }
    return *this;
}

HRESULT Variant::Copy(const VARIANT* src) noexcept {
    if (!src) return E_POINTER;
    return VariantCopy(this, src);
}

HRESULT Variant::Attach(VARIANT* src) noexcept {
    if (!src) return E_INVALIDARG;
    // Without this test the value would be cleared before it was taken.
    if (src == static_cast<VARIANT*>(this)) return S_OK;
    HRESULT hr = VariantClear(this);
    if (FAILED(hr)) return hr;
    std::memcpy(static_cast<VARIANT*>(this), src, sizeof(VARIANT));
    VariantInit(src);
    return S_OK;
}

// `dest` must already be an initialised VARIANT, since its old content is cleared first; if that
// fails, the holder keeps its value.
HRESULT Variant::Detach(VARIANT* dest) noexcept {
    if (!dest) return E_POINTER;
    if (dest == static_cast<VARIANT*>(this)) return S_OK;
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) return hr;
    std::memcpy(dest, static_cast<VARIANT*>(this), sizeof(VARIANT));
    VariantInit(this);
    return S_OK;
}

HRESULT Variant::ChangeType(VARTYPE type, const VARIANT* src) noexcept {
    return VariantChangeType(this, src ? src : this, 0, type);
}

namespace {

// Converts a copy to `type` and hands the converted VARIANT to take on success.
template <typename Take>
HRESULT ConvertCopy(const VARIANT* v, VARTYPE type, Take take) noexcept {
    VARIANT tmp;
    VariantInit(&tmp);
    HRESULT hr = VariantChangeType(&tmp, v, 0, type);
    if (SUCCEEDED(hr)) take(tmp);
    VariantClear(&tmp);
    return hr;
}

}  // namespace

HRESULT Variant::ToDouble(double& out) const noexcept {
    return ConvertCopy(this, VT_R8, [&](VARIANT& t) { out = t.dblVal; });
}

HRESULT Variant::ToInt64(LONGLONG& out) const noexcept {
    return ConvertCopy(this, VT_I8, [&](VARIANT& t) { out = t.llVal; });
}

HRESULT Variant::ToBString(BString& out) const noexcept {
    return ConvertCopy(this, VT_BSTR, [&](VARIANT& t) {
        out.Attach(t.bstrVal);
        // The BSTR now belongs to `out`; without the new tag, the VariantClear in ConvertCopy
        // would free it.
        t.vt = VT_EMPTY;
    });
}

HRESULT Variant::ToString(String& out) const {
    BString text;
    HRESULT hr = ToBString(text);
    if (FAILED(hr)) return hr;
    // Filling a String can throw, so this step stays out of ToBString, which is noexcept.
    return com::Guard(IUnknown::iid, [&] {
        out = text;
        return S_OK;
    });
}

bool Variant::operator==(const VARIANT& o) const noexcept {
    // Nothing is converted: 5 as VT_I2 differs from 5 as VT_I4, and VT_INT differs from VT_I4
    // though both use lVal.
    if (vt != o.vt) return false;
    if (vt & (VT_ARRAY | VT_BYREF)) return byref == o.byref;
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL: return true;
        case VT_I1: return cVal == o.cVal;
        case VT_UI1: return bVal == o.bVal;
        case VT_I2: return iVal == o.iVal;
        case VT_UI2: return uiVal == o.uiVal;
        case VT_BOOL: return boolVal == o.boolVal;
        case VT_I4:
        case VT_INT: return lVal == o.lVal;
        case VT_UI4:
        case VT_UINT: return ulVal == o.ulVal;
        case VT_ERROR: return scode == o.scode;
        case VT_I8: return llVal == o.llVal;
        case VT_UI8: return ullVal == o.ullVal;
        case VT_R4: return fltVal == o.fltVal;
        case VT_R8: return dblVal == o.dblVal;
        case VT_DATE: return date == o.date;
        case VT_CY: return cyVal.int64 == o.cyVal.int64;
        case VT_BSTR:
            // SysStringLen is 0 for null, which makes null equal empty; using its length also
            // compares the units after an embedded zero.
            return std::u16string_view(bstrVal ? bstrVal : u"", SysStringLen(bstrVal)) ==
                   std::u16string_view(o.bstrVal ? o.bstrVal : u"", SysStringLen(o.bstrVal));
        case VT_UNKNOWN:
        case VT_DISPATCH: return punkVal == o.punkVal;
        case VT_DECIMAL:
            // 1.0 (digits 10, scale 1) and 1.00 (digits 100, scale 2) therefore differ.
            return decVal.scale == o.decVal.scale && decVal.sign == o.decVal.sign && decVal.Hi32 == o.decVal.Hi32 &&
                   decVal.Lo64 == o.decVal.Lo64;
        default: return std::memcmp(static_cast<const VARIANT*>(this), &o, sizeof(VARIANT)) == 0;
    }
}
