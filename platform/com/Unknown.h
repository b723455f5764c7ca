// IUnknown and the smart pointer that holds interface references.
#pragma once

#include <utility>

#include "platform/com/Guid.h"

struct QUORVEL_API IUnknown {
    static constexpr IID iid = MakeGuid("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// Automation's dispatch interface; the platform only passes it around.
struct IDispatch : IUnknown {
    static constexpr IID iid = MakeGuid("{00020400-0000-0000-C000-000000000046}");
};

template <typename T>
constexpr const IID& IIDOf() {
    return T::iid;
}

// Holds one reference to an interface. Constructing from a pointer of another interface
// type asks that object for T (null when it does not have it).
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ComPtr(T* p) noexcept : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr(const ComPtr& o) noexcept : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <typename U>
        requires(!std::is_same_v<U, T>)
    ComPtr(U* p) noexcept {
        if (p) p->QueryInterface(T::iid, reinterpret_cast<void**>(&m_p));
    }
    template <typename U>
        requires(!std::is_same_v<U, T>)
    ComPtr(const ComPtr<U>& o) noexcept : ComPtr(o.Get()) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& o) noexcept {
        ComPtr(o).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(std::move(o)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) noexcept {
        ComPtr(p).Swap(*this);
        return *this;
    }
    template <typename U>
        requires(!std::is_same_v<U, T>)
    ComPtr& operator=(U* p) noexcept {
        ComPtr(p).Swap(*this);
        return *this;
    }
    template <typename U>
        requires(!std::is_same_v<U, T>)
    ComPtr& operator=(const ComPtr<U>& o) noexcept {
        ComPtr(o.Get()).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    operator T*() const noexcept { return m_p; }

    // The address of the held pointer, for an out parameter: the old reference is
    // released first so that the callee's new reference is not leaked.
    T** operator&() noexcept {
        Reset();
        return &m_p;
    }
    T** GetAddressOf() noexcept { return &m_p; }
    void** ReleaseAndGetVoidAddress() noexcept { return reinterpret_cast<void**>(&(*this)); }

    void Attach(T* p) noexcept {
        Reset();
        m_p = p;
    }
    T* Detach() noexcept { return std::exchange(m_p, nullptr); }
    void Reset() noexcept {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    void Swap(ComPtr& o) noexcept { std::swap(m_p, o.m_p); }

    // Hands out an added reference through an out parameter.
    HRESULT CopyTo(T** out) const noexcept {
        if (!out) return E_POINTER;
        *out = m_p;
        if (m_p) m_p->AddRef();
        return S_OK;
    }
    template <typename U>
    HRESULT As(ComPtr<U>& out) const noexcept {
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(U::iid, reinterpret_cast<void**>(&out));
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) const noexcept {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(riid, ppv);
    }

private:
    T* m_p = nullptr;
};

// True when both pointers denote the same object: their IUnknown pointers are equal.
QUORVEL_API bool IsSameObject(IUnknown* a, IUnknown* b);

template <typename T, typename U>
bool IsSameObject(const ComPtr<T>& a, const ComPtr<U>& b) {
    return IsSameObject(static_cast<IUnknown*>(a.Get()), static_cast<IUnknown*>(b.Get()));
}

template <typename T, typename U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
    return IsSameObject(a, b);
}
