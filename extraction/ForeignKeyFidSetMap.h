// Object ids collected per object class and foreign-key field: one FID set per pair of
// class id and field name, made on first use.
#pragma once

#include <map>
#include <utility>

#include "platform/gdb/FidSet.h"
#include "platform/ulmix/ReplicaFileLog.h"
#include "platform/ulmix/String.h"

class QUORVEL_API ObjectClassForeignKeyFidSetMap {
public:
    // (object class id, foreign-key field name)
    using Key = std::pair<LONG, String>;

    // Class ids in ascending order, then field names without case: two names that differ
    // only in case are one key.
    struct KeyLess {
        bool operator()(const Key& a, const Key& b) const noexcept {
            if (a.first != b.first) return a.first < b.first;
            return a.second.CompareNoCase(b.second) < 0;
        }
    };
    // Each entry holds a reference to its set, or null.
    using Map = std::map<Key, ComPtr<IFIDSet>, KeyLess>;
    using const_iterator = Map::const_iterator;

    ObjectClassForeignKeyFidSetMap() = default;
    // Copies share the sets: each copy holds its own reference to the same set. Copying
    // throws std::bad_alloc when memory runs out and leaves the target as it was.
    ObjectClassForeignKeyFidSetMap(const ObjectClassForeignKeyFidSetMap& other) = default;
    ObjectClassForeignKeyFidSetMap& operator=(const ObjectClassForeignKeyFidSetMap& other);
    // Takes the entries over; the source is left empty.
    ObjectClassForeignKeyFidSetMap(ObjectClassForeignKeyFidSetMap&& other) noexcept;
    ObjectClassForeignKeyFidSetMap& operator=(ObjectClassForeignKeyFidSetMap&& other) noexcept;
    // Releases every held set.
    ~ObjectClassForeignKeyFidSetMap() = default;

    // The entries in key order.
    const_iterator begin() const noexcept { return m_sets.begin(); }
    const_iterator end() const noexcept { return m_sets.end(); }

    // The set of the key. A key not yet in the map gets a new, empty set (null when that
    // set cannot be made: the key then holds null). Throws std::bad_alloc, with nothing
    // changed, when the map cannot grow.
    ComPtr<IFIDSet> GetFidSet(LONG classId, const String& fieldName);
    // Puts the set under the key and hands back the set held there before (null for a new
    // key), which the map no longer holds. Throws std::bad_alloc, with nothing changed,
    // when the map cannot grow.
    ComPtr<IFIDSet> SetFidSet(LONG classId, const String& fieldName, ComPtr<IFIDSet> set);
    // Adds the id to the key's set (made when needed) and returns the add's result;
    // E_OUTOFMEMORY when the map cannot grow or the set cannot be made.
    HRESULT AddId(LONG classId, const String& fieldName, LONG objectId);

    // A self test of the map and of the FID sets, written to the log only: the entries of
    // a small map and two sets combined, through the FID-set printer.
    static void test(IReplicaFileLog* log);

private:
    Map m_sets;
};
