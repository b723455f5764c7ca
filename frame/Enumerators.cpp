/*
 * Implements a string enumerator and a connection-point container. EnumBSTR fills its array of
 * copies through Append during construction, hands out a fresh copy on each successful Next for a
 * non-null text, and frees its own copies when destroyed. The container searches its list of
 * points or wraps it in an Enumerator, and releases the points in its destructor.
 */
#include "frame/Enumerators.h"

EnumBSTR::~EnumBSTR() { FreeStrings(); }

HRESULT EnumBSTR::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IEnumBSTR::iid) return HandOut(static_cast<IEnumBSTR*>(this), ppv);
    return Unknown::InternalQueryInterface(riid, ppv);
}

const WCHAR* EnumBSTR::GetClassNameW() { return u"EnumBSTR"; }

HRESULT EnumBSTR::Next(BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (m_position >= m_strings.Count()) return S_FALSE;
    const BSTR source = m_strings[m_position];
    // A null text is a valid item: the caller gets S_OK with null, and only S_FALSE marks the end.
    if (source) {
        *text = SysAllocStringLen(source, SysStringLen(source));
        if (!*text) return E_OUTOFMEMORY;
    }
    // Advances only after the copy succeeded, so a call that ran out of memory can be repeated for
    // the same item.
    ++m_position;
    return S_OK;
}

HRESULT EnumBSTR::Reset() {
    m_position = 0;
    return S_OK;
}

void EnumBSTR::Append(const OLECHAR* name) {
    BSTR copy = nullptr;
    if (name) {
        copy = SysAllocString(name);
        if (!copy) throw std::bad_alloc();
    }
    if (!m_strings.Add(copy)) {
        // The array did not take the copy, so FreeStrings would not reach it.
        SysFreeString(copy);
        throw std::bad_alloc();
    }
}

// Leaves the freed pointers in the array, so it may run only once per object: from the destructor,
// or from the constructor's catch block, after which the destructor does not run.
void EnumBSTR::FreeStrings() {
    for (BSTR s : m_strings) SysFreeString(s);
}

ConnectionPointContainer::ConnectionPointContainer(IUnknown* outer) : Unknown(outer) {}

ConnectionPointContainer::~ConnectionPointContainer() { ReleaseConnectionPoints(); }

HRESULT ConnectionPointContainer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IConnectionPointContainer::iid) return HandOut(static_cast<IConnectionPointContainer*>(this), ppv);
    return Unknown::InternalQueryInterface(riid, ppv);
}

const WCHAR* ConnectionPointContainer::GetClassNameW() { return u"ConnectionPointContainer"; }

HRESULT ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (m_connectionPoints.Count() == 0) return OLE_E_NOCONNECTION;
    using PointEnumerator = Enumerator<IEnumConnectionPoints, IConnectionPoint>;
    PointEnumerator* enumerator;
    try {
        // Passing this container as owner keeps it, and so its points, alive while the enumerator
        // exists.
        enumerator = new PointEnumerator(static_cast<IConnectionPointContainer*>(this), m_connectionPoints);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = enumerator->QueryInterface(IEnumConnectionPoints::iid, reinterpret_cast<void**>(out));
    // Drops the creation reference; the caller keeps the one from QueryInterface, and if that
    // failed the enumerator is destroyed here.
    enumerator->Release();
    return hr;
}

HRESULT ConnectionPointContainer::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (IConnectionPoint* point : m_connectionPoints) {
        if (!point) continue;
        IID iid = GUID_NULL;
        point->GetConnectionInterface(&iid);  // a point that cannot tell matches nothing
        if (iid == riid) return point->QueryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(out));
    }
    return E_NOINTERFACE;
}

void ConnectionPointContainer::ReleaseConnectionPoints() { m_connectionPoints.ReleaseAll(); }
