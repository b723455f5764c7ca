/*
 * Holds one counted reference to a FID set and replaces it by the result of each union, leaving
 * the old set unchanged for other holders.
 */
#include "platform/gdb/CFidSet.h"

#include <new>
#include <stdexcept>

CFidSet::CFidSet(IFIDSet* set) noexcept : m_set(set) {
    if (m_set) m_set->AddRef();
}

CFidSet::CFidSet(const CFidSet& other) noexcept : CFidSet(other.m_set) {}

CFidSet& CFidSet::operator=(const CFidSet& other) noexcept {
    // The new set is referenced before the old one is released, so assigning a holder to itself
    // cannot destroy the set in between.
    if (other.m_set) other.m_set->AddRef();
    if (m_set) m_set->Release();
    m_set = other.m_set;
    return *this;
}

CFidSet::~CFidSet() {
    if (m_set) m_set->Release();
    m_set = nullptr;
}

HRESULT CFidSet::Union(IFIDSet* other) {
    if (!other) return S_OK;
    if (!m_set) {
        other->AddRef();
        m_set = other;
        return S_OK;
    }
    ComPtr<IFIDSetOperator> algebra(m_set);
    if (!algebra) return E_NOINTERFACE;
    IFIDSet* result = nullptr;
    HRESULT hr = algebra->Union(other, &result);
    if (FAILED(hr)) return hr;
    // Released only after the union succeeded; the result's reference passes to the holder.
    m_set->Release();
    m_set = result;
    return S_OK;
}

CFidSet& CFidSet::operator+=(IFIDSet* other) {
    HRESULT hr = Union(other);
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    if (FAILED(hr)) throw std::runtime_error("the union of two FID sets failed");
    return *this;
}

LONGLONG CFidSet::Count() const noexcept {
    if (!m_set) return 0;
    LONGLONG count = 0;
    return SUCCEEDED(m_set->Count(&count)) ? count : -1;
}
