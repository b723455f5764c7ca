/*
 * Keeps the process's table of object classes by class id and makes objects from it. Create,
 * ProgId and IsRegistered resolve a class through Impl::Find, where the newest override goes
 * before the registered entry; ClassId applies the same precedence to a search by name. One mutex
 * guards both maps, and Find lets go of it before the factory runs, so a factory can itself call
 * the registry without deadlock.
 */
#include "platform/ulmix/ClassRegistry.h"

#include <map>
#include <mutex>
#include <new>
#include <memory>
#include <vector>

#include "platform/com/Guard.h"
#include "platform/com/Heap.h"
#include "platform/ulmix/Text.h"

struct ClassRegistry::Entry {
    std::u16string progId;
    ClassFactoryFn factory;
};

struct ClassRegistry::Impl {
    using EntryPtr = std::shared_ptr<const Entry>;
    mutable std::mutex mutex;
    std::map<CLSID, EntryPtr> classes;
    // Overrides stacked per class; an empty factory hides the class.
    std::map<CLSID, std::vector<EntryPtr>> overrides;

    // The entry of a class, shared so that a look-up allocates nothing and an override
    // that ends meanwhile does not take the entry from under its caller.
    EntryPtr Find(REFCLSID clsid) const {
        std::lock_guard lock(mutex);
        // Only the top of the stack counts. When its factory is empty the look-up ends here with
        // null and does not fall back to the registered class.
        if (auto o = overrides.find(clsid); o != overrides.end() && !o->second.empty()) {
            if (!o->second.back()->factory) return nullptr;
            return o->second.back();
        }
        if (auto c = classes.find(clsid); c != classes.end()) return c->second;
        return nullptr;
    }
};

ClassRegistry::ClassRegistry() : m_impl(new Impl) {}
ClassRegistry::~ClassRegistry() { delete m_impl; }

ClassRegistry& ClassRegistry::Instance() {
    // The registry is allocated and never deleted, so it can still be used while static objects
    // are destroyed at exit. RegisterPlatformClasses must work on the reference it gets: calling
    // Instance from there would re-enter this initialization.
    static ClassRegistry* registry = [] {
        auto* r = new ClassRegistry();
        RegisterPlatformClasses(*r);
        return r;
    }();
    return *registry;
}

void ClassRegistry::Register(REFCLSID clsid, std::u16string progId, ClassFactoryFn factory) {
    std::lock_guard lock(m_impl->mutex);
    // Registering a class id again replaces its entry; a Create already running keeps the earlier
    // one through its shared pointer.
    m_impl->classes[clsid] = std::make_shared<const Entry>(Entry{std::move(progId), std::move(factory)});
}

bool ClassRegistry::IsRegistered(REFCLSID clsid) const { return m_impl->Find(clsid) != nullptr; }

HRESULT ClassRegistry::Create(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) const {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto entry = m_impl->Find(clsid);
    if (!entry) return REGDB_E_CLASSNOTREG;
    // A class's constructor may run out of memory in its text and container members.
    HRESULT hr = com::Guard(riid, [&] { return entry->factory(outer, riid, ppv); });
    // A factory that fails after storing a pointer must not leave it visible to the caller.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

HRESULT ClassRegistry::ClassId(std::u16string_view progId, CLSID& clsid) const {
    clsid = GUID_NULL;
    if (progId.empty()) return CO_E_CLASSSTRING;
    std::lock_guard lock(m_impl->mutex);
    for (const auto& [id, stack] : m_impl->overrides) {
        // A hidden class has no factory and is skipped, so its name is not found here, nor in the
        // second loop, which passes over classes that have an override.
        if (!stack.empty() && stack.back()->factory && CompareNoCase(stack.back()->progId, progId) == 0) {
            clsid = id;
            return S_OK;
        }
    }
    for (const auto& [id, entry] : m_impl->classes) {
        auto o = m_impl->overrides.find(id);
        if (o != m_impl->overrides.end() && !o->second.empty()) continue;  // hidden or renamed for now
        if (CompareNoCase(entry->progId, progId) == 0) {
            clsid = id;
            return S_OK;
        }
    }
    return CO_E_CLASSSTRING;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_POINTER;
    return com::Guard(IUnknown::iid, [&] { return ClassRegistry::Instance().ClassId(progId, *clsid); });
}

HRESULT ClassRegistry::ProgId(REFCLSID clsid, std::u16string& progId) const {
    auto entry = m_impl->Find(clsid);
    if (!entry) return REGDB_E_CLASSNOTREG;
    return com::Guard(IUnknown::iid, [&] {
        progId = entry->progId;
        return S_OK;
    });
}

ScopedClassOverride::ScopedClassOverride(REFCLSID clsid, ClassFactoryFn factory, std::u16string progId)
    : m_clsid(clsid) {
    auto& impl = *ClassRegistry::Instance().m_impl;
    std::lock_guard lock(impl.mutex);
    impl.overrides[clsid].push_back(std::make_shared<const ClassRegistry::Entry>(ClassRegistry::Entry{std::move(progId), std::move(factory)}));
}

ScopedClassOverride::~ScopedClassOverride() {
    auto& impl = *ClassRegistry::Instance().m_impl;
    std::lock_guard lock(impl.mutex);
    auto& stack = impl.overrides[m_clsid];
    // This removes the top entry whichever object is ending, so overrides of one class must end in
    // the reverse order of their creation.
    if (!stack.empty()) stack.pop_back();
    if (stack.empty()) impl.overrides.erase(m_clsid);
}

HRESULT AfCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** ppv) {
    return ClassRegistry::Instance().Create(clsid, outer, riid, ppv);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    std::u16string name;
    HRESULT hr = ClassRegistry::Instance().ProgId(clsid, name);
    if (FAILED(hr)) return hr;
    // The extra character holds the terminating zero: a name of 3 characters takes 4 * 2 = 8
    // bytes.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    *progId = out;
    return S_OK;
}
