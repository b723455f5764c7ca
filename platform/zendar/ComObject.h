// The IUnknown of the geodatabase core's small COM classes: one count, and one side per
// interface, the first of which also answers IUnknown.
#pragma once

#include <atomic>

#include "platform/com/Unknown.h"

namespace zendar {

template <typename First, typename... Others>
class ComObject : public First, public Others... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IUnknown::iid || riid == First::iid)
            *ppv = static_cast<First*>(this);
        else
            (void)((riid == Others::iid && (*ppv = static_cast<Others*>(this))) || ...);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

}  // namespace zendar
