// Out-parameters of the feature-service descriptions.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/ulmix/String.h"

namespace fsout {

// A new BSTR of the text; E_POINTER for a null out-parameter.
inline HRESULT CopyText(const String& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = text.MakeBSTR();
    return *out ? S_OK : E_OUTOFMEMORY;
}

template <typename T>
HRESULT Out(T value, T* out, HRESULT nullResult = E_POINTER) {
    if (!out) return nullResult;
    *out = value;
    return S_OK;
}

inline SHORT Bool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace fsout
