// A COM object that only counts its references. It is never deleted by its last Release,
// so a test can still read the count, and it notes a reference taken after the count
// reached zero or a release below zero: the use of an object that would be gone.
#pragma once

#include "platform/com/Unknown.h"

namespace testing_support {

class CountingUnknown : public IUnknown {
public:
    // Starts with the one reference of its creator.
    CountingUnknown() = default;
    CountingUnknown(const CountingUnknown&) = delete;
    CountingUnknown& operator=(const CountingUnknown&) = delete;
    ~CountingUnknown() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IUnknown::iid) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        if (m_refs == 0) m_misused = true;
        return static_cast<ULONG>(++m_refs);
    }
    ULONG Release() override {
        if (m_refs == 0) {
            m_misused = true;
            return 0;
        }
        return static_cast<ULONG>(--m_refs);
    }

    LONG Refs() const { return m_refs; }
    // True when the object was used after its last reference was gone.
    bool Misused() const { return m_misused; }

private:
    LONG m_refs = 1;
    bool m_misused = false;
};

}  // namespace testing_support
