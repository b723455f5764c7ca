// A minimal COM object for the com tests: counts its references, answers IUnknown and
// optionally IDispatch, and records that it was deleted.
#pragma once

#include "platform/com/Unknown.h"

namespace comtest {

struct IProbe : IUnknown {
    static constexpr IID iid = MakeGuid("{6F1D3A52-0B7C-4E29-9A41-3C8E5D27B610}");
    virtual int Value() = 0;
};

class CountedObject final : public IProbe, public IDispatch {
public:
    // The flag behind deleted must outlive the object, as the last Release writes to it. With
    // dispatch false, QueryInterface refuses IDispatch although the class derives from it.
    explicit CountedObject(bool* deleted = nullptr, bool dispatch = false) : m_deleted(deleted), m_dispatch(dispatch) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // Both bases carry an IUnknown, so it is answered through IProbe, the same pointer
        // Unknown() gives, which keeps identity comparisons valid.
        if (riid == IUnknown::iid || riid == IProbe::iid) {
            *ppv = static_cast<IProbe*>(this);
        } else if (riid == IDispatch::iid && m_dispatch) {
            *ppv = static_cast<IDispatch*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is copied first because m_refs is gone after delete this.
        ULONG n = --m_refs;
        if (n == 0) {
            if (m_deleted) *m_deleted = true;
            delete this;
        }
        return n;
    }
    int Value() override { return 7; }

    ULONG Refs() const { return m_refs; }
    IUnknown* Unknown() { return static_cast<IProbe*>(this); }

private:
    // Counts the creator's reference, so one Release without an AddRef deletes the object.
    ULONG m_refs = 1;
    bool* m_deleted;
    bool m_dispatch;
};

}  // namespace comtest
