/*
 * Implements the reference count and interface lookup of a COM object, and the tear-offs it hands
 * out for error info and class id. Each object is counted in one module-wide atomic counter from
 * its constructor to its destructor.
 */
#include "frame/Unknown.h"

#include "platform/com/Heap.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {
std::atomic<LONG> g_liveObjects{0};
}

BOOL UnknownErrorBase::SupportsErrorInfo(REFIID, void**) { return 0; }
BOOL UnknownErrorBase::SupportsExtendedErrorInfo() { return 0; }

namespace tavo {

Unknown::Unknown(IUnknown* outer) : m_outer(outer ? outer : &m_inner) { g_liveObjects.fetch_add(1); }

Unknown::~Unknown() { g_liveObjects.fetch_sub(1); }

HRESULT Unknown::InternalQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid) {
        *ppv = static_cast<IUnknown*>(&m_inner);
        InternalAddRef();
        return S_OK;
    }
    if (riid == ISupportErrorInfo::iid) {
        if (!SupportsErrorInfo(riid, ppv)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ISupportErrorInfo*>(new ErrorInfoImpl(this));
        // No AddRef is needed: a tear-off starts with a count of one, which becomes the caller's
        // reference, and its constructor has already taken one on the controlling IUnknown.
        return S_OK;
    }
    if (riid == IClassID::iid) {
        *ppv = static_cast<IClassID*>(new ClassIDImpl(this));
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG Unknown::InternalAddRef() { return ++m_refs; }

ULONG Unknown::InternalRelease() {
    ULONG n = --m_refs;
    if (n == 0) {
        // Called here and not from the destructor, where overrides in derived classes could no
        // longer be reached.
        InternalFinalRelease();
        delete this;
    }
    return n;
}

const WCHAR* Unknown::GetClassNameW() { return u"Unknown"; }

HRESULT Unknown::GetClassID(CLSID*) { return S_OK; }

void Unknown::InternalFinalRelease() {}

HRESULT Unknown::InternalInitialize() { return S_OK; }

LONG Unknown::LiveObjectCount() { return g_liveObjects.load(); }

}  // namespace tavo

HRESULT ErrorInfoImpl::InterfaceSupportsErrorInfo(REFIID) { return S_OK; }

HRESULT ClassIDImpl::GetClassID(CLSID* clsid) { return m_owner->GetClassID(clsid); }

HRESULT ClassIDImpl::GetProgID(BSTR* progId) {
    if (!progId) return E_POINTER;
    CLSID clsid = GUID_NULL;
    if (FAILED(GetClassID(&clsid))) return E_FAIL;
    LPOLESTR name = nullptr;
    HRESULT hr = ProgIDFromCLSID(clsid, &name);
    if (FAILED(hr)) return hr;
    BSTR copy = SysAllocString(name);
    // Freed before the copy is tested, so that running out of memory does not leak the name.
    CoTaskMemFree(name);
    if (!copy) return E_OUTOFMEMORY;
    *progId = copy;
    return S_OK;
}
