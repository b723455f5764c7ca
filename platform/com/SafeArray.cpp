#include "platform/com/SafeArray.h"

// Placeholder until the array implementation lands.
HRESULT SafeArrayDestroy(SAFEARRAY*) { return E_NOTIMPL; }
HRESULT SafeArrayCopy(SAFEARRAY*, SAFEARRAY** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
