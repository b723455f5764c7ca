// An ordered map from an (id, flag) pair to a COM object it holds one reference on. Keys
// order by id, then false before true.
#pragma once

#include <map>
#include <utility>

#include "platform/com/Unknown.h"

class QUORVEL_API LongBoolKeyUnknownHash {
public:
    using Key = std::pair<LONG, bool>;
    using Map = std::map<Key, IUnknown*>;

    LongBoolKeyUnknownHash() = default;
    // The copy holds the same entries, each with a reference of its own.
    LongBoolKeyUnknownHash(const LongBoolKeyUnknownHash& source);
    // Assignment to itself does nothing; otherwise the objects held before are released.
    LongBoolKeyUnknownHash& operator=(const LongBoolKeyUnknownHash& source);
    ~LongBoolKeyUnknownHash();

    // Hands out the held object without a reference; false with null when the key is absent.
    bool Lookup(LONG id, bool flag, IUnknown*& out) const;
    // Holds `value` under the key with a reference of its own, releasing an object held
    // there before. A null value changes nothing.
    void SetAt(LONG id, bool flag, IUnknown* value);
    // Releases every held object and empties the map.
    void Release();

    LONG Count() const { return static_cast<LONG>(m_map.size()); }
    // Key order.
    Map::const_iterator begin() const { return m_map.begin(); }
    Map::const_iterator end() const { return m_map.end(); }

private:
    Map m_map;
};
