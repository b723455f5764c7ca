// The error-description object: the plain text of an error code, for messages that reach
// people (chained errors without a text of their own, error reports, logs).
#pragma once

#include "platform/com/Unknown.h"

QUORVEL_API inline constexpr CLSID CLSID_ErrorDescription = MakeGuid("{8768D0C9-2423-11D3-80B2-00C04F686238}");

struct QUORVEL_API IErrorDescription : IUnknown {
    static constexpr IID iid = MakeGuid("{7173AE81-241B-11D3-80B2-00C04F686238}");
    // A new BSTR with the text of code; E_FAIL (and a null text) for a code it does not know.
    virtual HRESULT GetErrorDescription(LONG code, BSTR* text) = 0;
};

class ClassRegistry;

namespace zendar {

// The standard text of an HRESULT, or null when there is none.
QUORVEL_API LPCOLESTR StandardErrorDescription(HRESULT hr);

}  // namespace zendar

// Registers the classes of the geodatabase core (called once from RegisterPlatformClasses).
void RegisterZendarClasses(ClassRegistry& registry);
