// Thread error info: one error object per thread, handed out by GetErrorInfo (which clears
// the slot) and put there by SetErrorInfo.
#pragma once

#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

struct QUORVEL_API IErrorInfo : IUnknown {
    static constexpr IID iid = MakeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

struct QUORVEL_API ICreateErrorInfo : IUnknown {
    static constexpr IID iid = MakeGuid("{22F03340-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPCOLESTR source) = 0;
    virtual HRESULT SetDescription(LPCOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPCOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

struct QUORVEL_API ISupportErrorInfo : IUnknown {
    static constexpr IID iid = MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

// Hands out the thread's error object (the caller owns the reference) and empties the
// slot; S_FALSE with *out null when there is none.
QUORVEL_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out);
// Puts an error object on the thread (adding a reference); null clears the slot.
QUORVEL_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// A new, empty error object; it answers both ICreateErrorInfo and IErrorInfo.
QUORVEL_API HRESULT CreateErrorInfo(ICreateErrorInfo** out);

namespace com {

// The platform's one way to report a failure as error info: a fresh error object with the
// interface, the source (null for none) and the description replaces the thread's error.
// When memory for it runs out the thread is left with no error rather than an unrelated
// one. Returns hr. Chained errors (FdaCoreUtil::ChainError) keep their own rule.
QUORVEL_API HRESULT SetError(HRESULT hr, REFIID iid, LPCOLESTR source, std::u16string_view description) noexcept;

// Keeps the thread's error info through a scope: whatever the calls inside put there, the
// error pending when the scope began (or none, when none was) is there again at its end.
class ScopedErrorInfo {
public:
    ScopedErrorInfo() { GetErrorInfo(0, &m_pending); }
    ~ScopedErrorInfo() { SetErrorInfo(0, m_pending); }
    ScopedErrorInfo(const ScopedErrorInfo&) = delete;
    ScopedErrorInfo& operator=(const ScopedErrorInfo&) = delete;

private:
    ComPtr<IErrorInfo> m_pending;
};

}  // namespace com
