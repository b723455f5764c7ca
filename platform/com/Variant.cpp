/*
 * Manages the ownership of what a VARIANT holds, with vt deciding what is freed or duplicated.
 * Arrays go through SafeArrayDestroy and SafeArrayCopy, which come back to VariantClear and
 * VariantCopy for elements that are variants, so nested values are handled by recursion.
 */
#include "platform/com/Variant.h"

#include <cstring>

#include "platform/com/SafeArray.h"

void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    VARTYPE vt = v->vt;
    // A VT_BYREF pointer is borrowed, so it is wiped without freeing its target.
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            if (v->parray) {
                HRESULT hr = SafeArrayDestroy(v->parray);
                if (FAILED(hr)) return hr;
            }
        } else {
            switch (vt) {
                case VT_BSTR:
                    SysFreeString(v->bstrVal);
                    break;
                case VT_UNKNOWN:
                case VT_DISPATCH:
                    if (v->punkVal) v->punkVal->Release();
                    break;
                default:
                    break;
            }
        }
    }
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    VARIANT tmp;
    // Copying all 16 bytes also carries a DECIMAL, whose fields reach into the reserved words.
    std::memcpy(&tmp, src, sizeof tmp);
    VARTYPE vt = src->vt;
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            tmp.parray = nullptr;
            if (src->parray) {
                HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
                if (FAILED(hr)) return hr;
            }
        } else if (vt == VT_BSTR) {
            tmp.bstrVal = nullptr;
            if (src->bstrVal) {
                // By byte length, so that an odd-length BSTR stays as it was.
                tmp.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                                    SysStringByteLen(src->bstrVal));
                if (!tmp.bstrVal) return E_OUTOFMEMORY;
            }
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            if (tmp.punkVal) tmp.punkVal->AddRef();
        }
    }
    // src is not read from here on, so it may lie inside something dest owns.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        // dest kept its locked array, so the unused duplicate is released.
        VariantClear(&tmp);
        return hr;
    }
    std::memcpy(dest, &tmp, sizeof tmp);
    return S_OK;
}
