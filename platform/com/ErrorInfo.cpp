/*
 * Keeps one error object per thread, so a failing call can leave a description beside its HRESULT.
 * SetError fills an ErrorObject and stores it through SetErrorInfo; GetErrorInfo takes it out
 * again. The slot owns one reference to what it holds, and storing null clears it.
 */
#include "platform/com/ErrorInfo.h"

#include <string>
#include <utility>

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"

namespace {

// The thread's error object; its reference is released when the thread ends.
struct ErrorSlot {
    IErrorInfo* info = nullptr;
    ~ErrorSlot() {
        if (info) info->Release();
    }
};
thread_local ErrorSlot t_slot;

// Both interfaces sit on one object: a caller fills it through ICreateErrorInfo, then queries it
// for the IErrorInfo that SetErrorInfo takes.
class ErrorObject final : public com::Object<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* s) override { return Out(m_source, s); }
    HRESULT GetDescription(BSTR* s) override { return Out(m_description, s); }
    HRESULT GetHelpFile(BSTR* s) override { return Out(m_helpFile, s); }
    HRESULT GetHelpContext(DWORD* c) override {
        if (!c) return E_INVALIDARG;
        *c = m_helpContext;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) override {
        m_guid = guid;
        return S_OK;
    }
    HRESULT SetSource(LPCOLESTR s) override { return In(m_source, s); }
    HRESULT SetDescription(LPCOLESTR s) override { return In(m_description, s); }
    HRESULT SetHelpFile(LPCOLESTR s) override { return In(m_helpFile, s); }
    HRESULT SetHelpContext(DWORD c) override {
        m_helpContext = c;
        return S_OK;
    }

private:
    // An empty text still comes out as an allocated BSTR of length 0, so a null result can only
    // mean that the allocation failed.
    static HRESULT Out(const std::u16string& text, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT In(std::u16string& field, LPCOLESTR text) noexcept {
        // A string_view must not be built from a null pointer, so null is stored as empty text.
        return Assign(field, text ? std::u16string_view(text) : std::u16string_view());
    }

public:
    static HRESULT Assign(std::u16string& field, std::u16string_view text) noexcept {
        try {
            field.assign(text);
            return S_OK;
        } catch (const std::exception&) {  // bad_alloc or length_error: the old text stays
            return E_OUTOFMEMORY;
        }
    }

private:

    friend HRESULT com::SetError(HRESULT, REFIID, LPCOLESTR, std::u16string_view) noexcept;

    GUID m_guid = GUID_NULL;
    std::u16string m_source, m_description, m_helpFile;
    DWORD m_helpContext = 0;
};

}  // namespace

// The slot's reference moves to the caller without an AddRef, and the slot is left empty: a second
// call in a row returns S_FALSE and null.
HRESULT GetErrorInfo(ULONG, IErrorInfo** out) {
    if (!out) return E_INVALIDARG;
    *out = std::exchange(t_slot.info, nullptr);
    return *out ? S_OK : S_FALSE;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
    // The new reference is taken before the old one is dropped, so storing the object already in
    // the slot does not destroy it.
    if (info) info->AddRef();
    IErrorInfo* old = std::exchange(t_slot.info, info);
    if (old) old->Release();
    return S_OK;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
    // A new object starts with one reference, which goes to the caller.
    if (!out) return E_INVALIDARG;
    *out = new (std::nothrow) ErrorObject();
    return *out ? S_OK : E_OUTOFMEMORY;
}

namespace com {

HRESULT SetError(HRESULT hr, REFIID iid, LPCOLESTR source, std::u16string_view description) noexcept {
    ComPtr<ErrorObject> error;
    error.Attach(new (std::nothrow) ErrorObject());
    // The error counts as made only when both texts were stored, so a half-filled object never
    // reaches the slot.
    bool made = error && SUCCEEDED(ErrorObject::Assign(error->m_description, description)) &&
                SUCCEEDED(ErrorObject::Assign(error->m_source, source ? std::u16string_view(source) : std::u16string_view()));
    if (made) error->m_guid = iid;
    // When building fails, null clears the slot, so an earlier error is not mistaken for the one
    // behind hr. Otherwise the slot takes its own reference and the local pointer drops the first.
    SetErrorInfo(0, made ? static_cast<IErrorInfo*>(error.Get()) : nullptr);
    return hr;
}

// Building this error allocates too; if that fails, the caller still gets E_OUTOFMEMORY, without a
// description.
HRESULT OutOfMemory(REFIID iid) noexcept { return SetError(E_OUTOFMEMORY, iid, nullptr, u"Out of memory."); }

}  // namespace com
