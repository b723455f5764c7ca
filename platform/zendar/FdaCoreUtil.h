// Error chaining: each failure puts a new error object in front of the thread's chain, so a
// caller several layers up can tell what failed at each level.
#pragma once

#include "platform/com/ErrorInfo.h"

// The chain side of the thread's error object. Index 0 is the newest (outermost) error; the
// following indexes are its causes, down to the first failure.
struct QUORVEL_API IErrorChain : IUnknown {
    static constexpr IID iid = MakeGuid("{66353C17-DF5D-11D3-9FA0-00C04F6BDF0C}");
    virtual HRESULT GetCount(LONG* count) = 0;
    // The description of the error at index; E_INVALIDARG outside [0, count).
    virtual HRESULT GetDescription(LONG index, BSTR* description) = 0;
    // The error object at index, with a reference the caller releases.
    virtual HRESULT GetError(LONG index, IErrorInfo** error) = 0;
};

namespace FdaCoreUtil {

// Puts an error for hr and the interface iid on the thread, in front of the error already
// there (index 0 is the newest, outermost error). With a null text the error takes the
// standard description of hr. Returns hr.
QUORVEL_API HRESULT ChainError(HRESULT hr, REFIID iid, LPCOLESTR text);

}  // namespace FdaCoreUtil
