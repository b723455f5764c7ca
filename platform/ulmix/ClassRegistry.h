// The object factory: platform classes by class id. The registry is process-wide; tests
// put a class in or take one out for a scope with ScopedClassOverride.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/com/Unknown.h"

// Makes a new object of a class: outer is the aggregating object (null when none); the
// object is asked for riid and *ppv gets that reference.
using ClassFactoryFn = std::function<HRESULT(IUnknown* outer, REFIID riid, void** ppv)>;

class QUORVEL_API ClassRegistry {
public:
    static ClassRegistry& Instance();

    void Register(REFCLSID clsid, std::u16string progId, ClassFactoryFn factory);
    bool IsRegistered(REFCLSID clsid) const;
    HRESULT Create(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) const;
    HRESULT ProgId(REFCLSID clsid, std::u16string& progId) const;
    // The class of a programmatic name (without case; a scoped override first);
    // CO_E_CLASSSTRING when no class has it.
    HRESULT ClassId(std::u16string_view progId, CLSID& clsid) const;

private:
    friend class ScopedClassOverride;
    struct Entry;
    ClassRegistry();
    ~ClassRegistry();
    struct Impl;
    Impl* m_impl;
};

// Replaces (or with a null factory, removes) one class for the lifetime of the object.
class QUORVEL_API ScopedClassOverride {
public:
    ScopedClassOverride(REFCLSID clsid, ClassFactoryFn factory, std::u16string progId = u"");
    ~ScopedClassOverride();
    ScopedClassOverride(const ScopedClassOverride&) = delete;
    ScopedClassOverride& operator=(const ScopedClassOverride&) = delete;

private:
    CLSID m_clsid;
};

// Creates a platform object. REGDB_E_CLASSNOTREG for an unknown class id,
// CLASS_E_NOAGGREGATION where a class refuses an outer object; *ppv stays null on failure.
QUORVEL_API HRESULT AfCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

template <typename T>
HRESULT AfCreateInstance(REFCLSID clsid, ComPtr<T>& out) {
    return AfCreateInstance(clsid, nullptr, CLSCTX_ALL, T::iid, reinterpret_cast<void**>(&out));
}

// The programmatic name of a class, in task memory the caller frees with CoTaskMemFree.
QUORVEL_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// The class of a programmatic name: E_POINTER for null arguments, CO_E_CLASSSTRING (and
// GUID_NULL) for a name no class has.
QUORVEL_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

// Registers every platform class; the registry calls it once, on its first use.
void RegisterPlatformClasses(ClassRegistry& registry);

// Factory for a class that takes no outer object and is made with `new T()` holding one
// reference.
template <typename T>
ClassFactoryFn MakeFactory() {
    return [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
        if (outer) return CLASS_E_NOAGGREGATION;
        T* obj = new (std::nothrow) T();
        if (!obj) return E_OUTOFMEMORY;
        HRESULT hr = obj->QueryInterface(riid, ppv);
        obj->Release();
        return hr;
    };
}
