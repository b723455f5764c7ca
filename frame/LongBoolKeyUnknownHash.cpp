#include "frame/LongBoolKeyUnknownHash.h"

LongBoolKeyUnknownHash::LongBoolKeyUnknownHash(const LongBoolKeyUnknownHash& source) : m_map(source.m_map) {
    // References are added once the copy of the map exists, so a failed copy takes none.
    for (auto& entry : m_map) entry.second->AddRef();
}

LongBoolKeyUnknownHash& LongBoolKeyUnknownHash::operator=(const LongBoolKeyUnknownHash& source) {
    if (this == &source) return *this;
    LongBoolKeyUnknownHash copy(source);
    m_map.swap(copy.m_map);
    return *this;  // the copy now holds the old entries and releases them
}

LongBoolKeyUnknownHash::~LongBoolKeyUnknownHash() { Release(); }

bool LongBoolKeyUnknownHash::Lookup(LONG id, bool flag, IUnknown*& out) const {
    out = nullptr;
    auto it = m_map.find({id, flag});
    if (it == m_map.end()) return false;
    out = it->second;
    return true;
}

void LongBoolKeyUnknownHash::SetAt(LONG id, bool flag, IUnknown* value) {
    if (!value) return;
    auto [it, added] = m_map.try_emplace({id, flag}, value);
    // The new reference comes first: the old value may be the same object, held only here.
    value->AddRef();
    if (!added) std::exchange(it->second, value)->Release();
}

void LongBoolKeyUnknownHash::Release() {
    // Emptied before the releases run, so an object that goes away sees no dangling entry.
    Map held;
    held.swap(m_map);
    for (auto& entry : held) entry.second->Release();
}
