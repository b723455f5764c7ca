/*
 * Stores FID sets in one ordered map and hands out references to them. GetFidSet, SetFidSet and
 * AddId search by the same key and differ in how they treat a missing or null entry: GetFidSet
 * stores whatever it could make, SetFidSet puts the given set in, and AddId stores a new set only
 * once that set has taken its first id. Because the sets are held by reference, an id added
 * through one holder shows up for the others. The self test drives these calls and prints the
 * outcome to the log.
 */
#include "extraction/ForeignKeyFidSetMap.h"

#include <exception>
#include <initializer_list>

#include "frame/FidSetPrinter.h"
#include "platform/com/Guard.h"
#include "platform/gdb/CFidSet.h"

namespace {

HRESULT NewFidSet(ComPtr<IFIDSet>& set) { return AfCreateInstance(CLSID_FIDSet, set); }

void PrintSet(IFIDSet* set, IReplicaFileLog* log, const OLECHAR* label) {
    SynchronizeUtil::PrintFidSet(set, log, label, u"testNewDataStructures", u"", u"");
}

void RunSelfTest(IReplicaFileLog* log) {
    ComPtr<IFIDSet> fidSet1, fidSet2;
    if (FAILED(NewFidSet(fidSet1)) || FAILED(NewFidSet(fidSet2))) return;
    fidSet1->Add(1);
    fidSet2->Add(2);
    CFidSet unionSet(fidSet1);
    unionSet += fidSet2.Get();

    {
        ObjectClassForeignKeyFidSetMap map;
        map.AddId(1, u"key1", 1);
        map.AddId(1, u"key2", 2);
        // The first of the three calls makes the set and the other two add to it, so the map ends
        // with three entries: (1, key1), (1, key2) and (1001, key3).
        for (LONG id : {3, 4, 5}) map.AddId(1001, u"key3", id);

        map.GetFidSet(1, u"key1");
        map.GetFidSet(1, u"key2");
        CFidSet third(map.GetFidSet(1001, u"key3"));
        third += fidSet2.Get();
        third.Count();

        for (const auto& [key, set] : map) {
            String label;
            label.Format(u"ocId=%ld, foreignKeyFieldName=%s", key.first, key.second.GetString());
            PrintSet(set, log, label);
        }
    }

    PrintSet(unionSet.Get(), log, u"fidSet1");
    PrintSet(fidSet2, log, u"ipFIDSet2");
}

}  // namespace

ObjectClassForeignKeyFidSetMap& ObjectClassForeignKeyFidSetMap::operator=(const ObjectClassForeignKeyFidSetMap& other) {
    if (this != &other) {
        // The copy is the step that can throw, so it comes before the swap; the old entries go
        // when `copy` leaves the block.
        Map copy(other.m_sets);
        m_sets.swap(copy);
    }
    return *this;
}

ObjectClassForeignKeyFidSetMap::ObjectClassForeignKeyFidSetMap(ObjectClassForeignKeyFidSetMap&& other) noexcept
    : m_sets(std::move(other.m_sets)) {
    // The standard leaves a moved-from map valid but does not promise that it is empty, hence the
    // explicit clear.
    other.m_sets.clear();
}

ObjectClassForeignKeyFidSetMap& ObjectClassForeignKeyFidSetMap::operator=(ObjectClassForeignKeyFidSetMap&& other) noexcept {
    // Without this test a self-move would end in the clear below and lose the entries.
    if (this != &other) {
        m_sets = std::move(other.m_sets);
        other.m_sets.clear();
    }
    return *this;
}

ComPtr<IFIDSet> ObjectClassForeignKeyFidSetMap::GetFidSet(LONG classId, const String& fieldName) {
    Key key(classId, fieldName);
    // A key that holds null is returned as null, with no new attempt to make a set; AddId does
    // make that attempt.
    if (auto it = m_sets.find(key); it != m_sets.end()) return it->second;
    ComPtr<IFIDSet> set;
    NewFidSet(set);  // a set that cannot be made leaves the key holding null
    m_sets.emplace(std::move(key), set);
    return set;
}

ComPtr<IFIDSet> ObjectClassForeignKeyFidSetMap::SetFidSet(LONG classId, const String& fieldName, ComPtr<IFIDSet> set) {
    Key key(classId, fieldName);
    if (auto it = m_sets.find(key); it != m_sets.end()) {
        // Moved out first, so that the assignment below does not release the reference meant for
        // the caller.
        ComPtr<IFIDSet> previous = std::move(it->second);
        it->second = std::move(set);
        return previous;
    }
    m_sets.emplace(std::move(key), std::move(set));
    return nullptr;
}

HRESULT ObjectClassForeignKeyFidSetMap::AddId(LONG classId, const String& fieldName, LONG objectId) {
    return com::Guard(IFIDSet::iid, [&]() -> HRESULT {
        Key key(classId, fieldName);
        auto it = m_sets.find(key);
        if (it != m_sets.end() && it->second) return it->second->Add(objectId);
        // A new key, or one that holds no set: the set is made and filled before the map
        // takes it, so a failure changes nothing.
        ComPtr<IFIDSet> set;
        if (HRESULT hr = NewFidSet(set); FAILED(hr)) return hr;
        HRESULT hr = set->Add(objectId);
        if (FAILED(hr)) return hr;
        // Nothing has changed the map since the find, so `it` is still valid here.
        if (it != m_sets.end()) it->second = std::move(set);
        else m_sets.emplace(std::move(key), std::move(set));
        return hr;
    });
}

void ObjectClassForeignKeyFidSetMap::test(IReplicaFileLog* log) {
    // The self test only writes; running out of memory, or a union that fails, ends it.
    try {
        RunSelfTest(log);
    } catch (const std::exception&) {
    }
}
