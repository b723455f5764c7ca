// COM objects that only count their references. They are never deleted by their last
// Release, so a test can still read the count, and they note a reference taken after the
// count reached zero or a release below zero: the use of an object that would be gone.
#pragma once

#include "platform/com/Unknown.h"

namespace testing_support {

// Answers IUnknown and I. A class for an interface with operations of its own derives
// from CountingObject<I> and implements them.
template <typename I = IUnknown>
class CountingObject : public I {
public:
    // Starts with the one reference of its creator.
    CountingObject() = default;
    CountingObject(const CountingObject&) = delete;
    CountingObject& operator=(const CountingObject&) = delete;
    virtual ~CountingObject() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IUnknown::iid || riid == I::iid) {
            *ppv = static_cast<I*>(this);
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

using CountingUnknown = CountingObject<IUnknown>;

}  // namespace testing_support
