/*
 * Builds the chain of errors that a thread carries. ChainError takes the current error off the
 * thread, makes a new error object, places the older errors behind it and puts the result back as
 * one ChainedError. The list is kept flat and newest first, so each further call adds one entry at
 * the front. Because GetErrorInfo removes the error from the thread, the paths through ChainError
 * end by setting one again.
 */
#include "platform/zendar/FdaCoreUtil.h"

#include <new>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/zendar/ErrorDescription.h"

namespace {

// The thread's error object once an error has been chained: the newest error first, then
// its causes. As an IErrorInfo it reads as the newest error.
class ChainedError final : public com::Object<IErrorInfo, IErrorChain> {
public:
    // The list must hold at least one error, since Newest reads the front without checking;
    // ChainError starts it with the fresh error.
    explicit ChainedError(std::vector<ComPtr<IErrorInfo>> errors) : m_errors(std::move(errors)) {}

    HRESULT GetGUID(GUID* guid) override { return Newest()->GetGUID(guid); }
    HRESULT GetSource(BSTR* source) override { return Newest()->GetSource(source); }
    HRESULT GetDescription(BSTR* description) override { return Newest()->GetDescription(description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return Newest()->GetHelpFile(helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) override { return Newest()->GetHelpContext(helpContext); }

    HRESULT GetCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_errors.size());
        return S_OK;
    }
    HRESULT GetDescription(LONG index, BSTR* description) override {
        if (!description) return E_POINTER;
        *description = nullptr;
        // With three errors the valid indexes are 0 to 2: index 2 is the first failure, and 3
        // gives E_INVALIDARG.
        if (index < 0 || static_cast<size_t>(index) >= m_errors.size()) return E_INVALIDARG;
        return m_errors[index]->GetDescription(description);
    }
    HRESULT GetError(LONG index, IErrorInfo** error) override {
        if (!error) return E_POINTER;
        *error = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= m_errors.size()) return E_INVALIDARG;
        return m_errors[index].CopyTo(error);
    }

private:
    IErrorInfo* Newest() const { return m_errors.front().Get(); }

    std::vector<ComPtr<IErrorInfo>> m_errors;  // never empty
};

// Writes eight digits from the highest four bits down, leading zeros included: the code 2 becomes
// "Error 0x00000002."
std::u16string UnknownErrorText(HRESULT hr) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string text = u"Error 0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += kHex[(static_cast<uint32_t>(hr) >> shift) & 0xF];
    return text + u".";
}

// The errors of the thread's error object, newest first.
void AppendErrors(IErrorInfo* info, std::vector<ComPtr<IErrorInfo>>& errors) {
    // A chain is unpacked into its single errors and not added as one entry. Nested as one entry
    // it would read as its newest error only, and the causes below would vanish from the count and
    // the descriptions.
    ComPtr<IErrorChain> chain(info);
    LONG count = 0;
    if (!chain || FAILED(chain->GetCount(&count))) {
        errors.emplace_back(info);
        return;
    }
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IErrorInfo> cause;
        // An entry that cannot be read is left out, so the new chain can be shorter than the old
        // one plus one.
        if (SUCCEEDED(chain->GetError(i, &cause)) && cause) errors.push_back(std::move(cause));
    }
}

}  // namespace

namespace FdaCoreUtil {

HRESULT ChainError(HRESULT hr, REFIID iid, LPCOLESTR text) {
    ComPtr<IErrorInfo> previous;
    // This clears the thread's error and passes its reference to previous. Returning from here on
    // without SetErrorInfo would lose the causes.
    GetErrorInfo(0, &previous);

    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> fresh;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(iid);
        // The caller's text comes first, then the table's text for hr, then the code in hex, so
        // the new error gets a description in each case.
        if (text) {
            create->SetDescription(text);
        } else if (LPCOLESTR standard = zendar::StandardErrorDescription(hr)) {
            create->SetDescription(standard);
        } else {
            create->SetDescription(UnknownErrorText(hr).c_str());
        }
        fresh = create;
    }

    // Stays null when the error object could not be created or the list ran out of memory; both
    // cases end in the restore below.
    ChainedError* chained = nullptr;
    if (fresh) {
        try {
            std::vector<ComPtr<IErrorInfo>> errors{fresh};
            if (previous) AppendErrors(previous, errors);
            chained = new ChainedError(std::move(errors));
        } catch (const std::bad_alloc&) {
            chained = nullptr;
        }
    }
    // Without memory for the new error the causes stay on the thread as they were.
    if (!chained) {
        SetErrorInfo(0, previous);
        return hr;
    }
    SetErrorInfo(0, chained);
    // SetErrorInfo holds its own reference, so the one from new is given up here; without this the
    // chain would leak.
    chained->Release();
    return hr;
}

}  // namespace FdaCoreUtil
