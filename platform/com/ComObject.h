// Reference counting and QueryInterface for the platform's COM objects. An interface that
// extends another names it as `Base`, so an object answers the base's IID too.
#pragma once

#include <atomic>
#include <new>

#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

namespace com {

namespace detail {
template <typename I, typename Self>
bool MatchInterface(Self* self, REFIID riid, void** ppv) {
    if (riid == I::iid) {
        *ppv = static_cast<I*>(self);
        return true;
    }
    if constexpr (requires { typename I::Base; })
        return MatchInterface<typename I::Base>(static_cast<I*>(self), riid, ppv);
    return false;
}
template <typename First, typename...>
struct FirstOf {
    using type = First;
};
}  // namespace detail

// An object implementing the interfaces Is...; created with one reference.
template <typename... Is>
class Object : public Is... {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IUnknown::iid) {
            *ppv = static_cast<IUnknown*>(static_cast<typename detail::FirstOf<Is...>::type*>(this));
        } else if (!(detail::MatchInterface<Is>(this, riid, ppv) || ...)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    // Adds a reference only while the object is alive; used by caches that hold objects
    // without a reference and may race with their last release.
    bool TryAddRef() {
        ULONG n = m_refs.load();
        while (n != 0)
            if (m_refs.compare_exchange_weak(n, n + 1)) return true;
        return false;
    }

protected:
    virtual ~Object() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// Makes a new object holding one reference; null when memory runs out.
template <typename T, typename... Args>
ComPtr<T> MakeObject(Args&&... args) {
    ComPtr<T> p;
    p.Attach(new (std::nothrow) T(std::forward<Args>(args)...));
    return p;
}

// Hands an interface of `obj` out through `out` with a reference for the caller.
template <typename I, typename T>
HRESULT HandOut(T* obj, I** out) {
    if (!out) return E_POINTER;
    *out = obj;
    if (obj) (*out)->AddRef();
    return S_OK;
}

}  // namespace com
