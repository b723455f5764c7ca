#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "extraction/ForeignKeyFidSetMap.h"
#include "frame/FidSetPrinter.h"
#include "platform/com/Heap.h"
#include "tests/support/RecordingReplicaLog.h"

namespace {

using Map = ObjectClassForeignKeyFidSetMap;
using testing_support::RecordingReplicaLog;
using testing_support::ReplicaLogCall;

// The references held on the object.
ULONG Refs(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

std::vector<LONGLONG> Ids(IFIDSet* set) {
    std::vector<LONGLONG> ids;
    set->Reset();
    for (LONGLONG id = -1; set->Next(&id) == S_OK;) ids.push_back(id);
    return ids;
}

std::vector<std::pair<LONG, std::u16string>> Keys(const Map& map) {
    std::vector<std::pair<LONG, std::u16string>> keys;
    for (const auto& [key, set] : map) keys.emplace_back(key.first, key.second.str());
    return keys;
}

ComPtr<IFIDSet> NewSet(std::vector<LONGLONG> ids = {}) {
    ComPtr<IFIDSet> set;
    EXPECT_EQ(AfCreateInstance(CLSID_FIDSet, set), S_OK);
    for (LONGLONG id : ids) set->Add(id);
    return set;
}

TEST(ForeignKeyFidSetMap, KeysGoByClassIdThenByFieldNameWithoutCase) {
    Map map;
    ComPtr<IFIDSet> a = map.GetFidSet(1001, u"a");
    ComPtr<IFIDSet> b = map.GetFidSet(1, u"b");
    ComPtr<IFIDSet> upperA = map.GetFidSet(1, u"A");
    ASSERT_TRUE(a && b && upperA);
    EXPECT_EQ(Keys(map), (std::vector<std::pair<LONG, std::u16string>>{{1, u"A"}, {1, u"b"}, {1001, u"a"}}));

    // A name that differs only in case is the same key, and the first spelling stays.
    EXPECT_EQ(map.GetFidSet(1, u"a").Get(), upperA.Get());
    EXPECT_EQ(map.GetFidSet(1001, u"A").Get(), a.Get());
    EXPECT_EQ(Keys(map).size(), 3u);

    // Ids far apart, whose difference does not fit in 32 bits, are ordered too.
    Map extremes;
    for (LONG id : {INT_MAX, INT_MIN, 0, -1, INT_MAX - 1}) extremes.GetFidSet(id, u"fk");
    std::vector<LONG> ids;
    for (const auto& [key, set] : extremes) ids.push_back(key.first);
    EXPECT_EQ(ids, (std::vector<LONG>{INT_MIN, -1, 0, INT_MAX - 1, INT_MAX}));
}

TEST(ForeignKeyFidSetMap, SetFidSetHandsBackTheSetHeldBeforeAndAddIdFillsTheKeysSet) {
    Map map;
    ComPtr<IFIDSet> first = NewSet({7}), second = NewSet({8});
    EXPECT_FALSE(map.SetFidSet(5, u"FK", first));
    EXPECT_EQ(Refs(first), 2u);  // ours and the map's
    ComPtr<IFIDSet> previous = map.SetFidSet(5, u"fk", second);
    EXPECT_EQ(previous.Get(), first.Get());
    previous = nullptr;
    EXPECT_EQ(Refs(first), 1u);  // no longer held by the map
    EXPECT_EQ(map.GetFidSet(5, u"Fk").Get(), second.Get());

    // AddId makes the set of a new key, holding exactly that id, and adds to it later.
    EXPECT_EQ(map.AddId(6, u"OWNER_ID", 42), S_OK);
    EXPECT_EQ(Ids(map.GetFidSet(6, u"owner_id")), (std::vector<LONGLONG>{42}));
    EXPECT_EQ(map.AddId(6, u"OWNER_ID", 43), S_OK);
    EXPECT_EQ(map.AddId(5, u"FK", 9), S_OK);
    EXPECT_EQ(Ids(map.GetFidSet(6, u"OWNER_ID")), (std::vector<LONGLONG>{42, 43}));
    EXPECT_EQ(Ids(second), (std::vector<LONGLONG>{8, 9}));

    // A key that holds null: GetFidSet gives null, AddId puts a new set there.
    EXPECT_EQ(map.SetFidSet(7, u"FK", nullptr), nullptr);
    EXPECT_EQ(map.GetFidSet(7, u"FK"), nullptr);
    EXPECT_EQ(map.AddId(7, u"FK", 1), S_OK);
    ComPtr<IFIDSet> made = map.GetFidSet(7, u"FK");
    ASSERT_TRUE(made);
    EXPECT_EQ(Ids(made), (std::vector<LONGLONG>{1}));
}

TEST(ForeignKeyFidSetMap, AnAddIdThatRunsOutOfMemoryChangesNothing) {
    NewSet();  // the class registry fills itself at its first use, outside the sweep
    bool completed = false;
    int failures = 0;
    for (int nth = 1; !completed && nth < 100; ++nth) {
        SCOPED_TRACE(nth);
        Map map;
        HRESULT hr;
        {
            com::ScopedAllocationFailure failure(nth);
            hr = map.AddId(3, u"FK", 11);
        }
        if (hr == S_OK) {
            completed = true;
            EXPECT_EQ(Ids(map.GetFidSet(3, u"FK")), (std::vector<LONGLONG>{11}));
        } else {
            ++failures;
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_EQ(map.begin(), map.end());  // no key left behind without its id
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failures, 0);
}

TEST(ForeignKeyFidSetMap, CopiesShareTheSetsAndEachHolderKeepsItsOwnReference) {
    ComPtr<IFIDSet> shared = NewSet({1}), other = NewSet({2});
    {
        Map map;
        map.SetFidSet(5, u"FK", shared);
        ASSERT_EQ(Refs(shared), 2u);

        Map copy(map);
        EXPECT_EQ(Refs(shared), 3u);
        EXPECT_EQ(copy.GetFidSet(5, u"fk").Get(), shared.Get());

        Map assigned;
        assigned.SetFidSet(9, u"X", other);
        ASSERT_EQ(Refs(other), 2u);
        assigned = map;  // the target's own entries go first
        EXPECT_EQ(Refs(other), 1u);
        EXPECT_EQ(Refs(shared), 4u);
        EXPECT_EQ(Keys(assigned), Keys(map));

        // Self-assignment changes nothing.
        Map& self = assigned;
        assigned = self;
        assigned = std::move(self);
        EXPECT_EQ(Refs(shared), 4u);
        EXPECT_EQ(Keys(assigned), (std::vector<std::pair<LONG, std::u16string>>{{5, u"FK"}}));

        // Moving takes the entries over and leaves the source empty.
        Map moved(std::move(copy));
        EXPECT_EQ(copy.begin(), copy.end());
        EXPECT_EQ(Refs(shared), 4u);
        Map target;
        target.SetFidSet(9, u"X", other);
        target = std::move(moved);
        EXPECT_EQ(moved.begin(), moved.end());
        EXPECT_EQ(Refs(other), 1u);
        EXPECT_EQ(Refs(shared), 4u);
        EXPECT_EQ(target.GetFidSet(5, u"FK").Get(), shared.Get());
    }
    // Every holder released its reference.
    EXPECT_EQ(Refs(shared), 1u);
    EXPECT_EQ(Refs(other), 1u);
}

TEST(ForeignKeyFidSetMap, TheSelfTestWritesTheEntriesInKeyOrderThenBothSets) {
    SynchronizeUtil::FidSetPrinter::ReleaseFidSetPrinter();  // a printer with the defaults
    ComPtr<IReplicaFileLog> log = RecordingReplicaLog::Create();
    Map::test(log);
    auto line = [](const char16_t* message) {
        return ReplicaLogCall::Line(u"testNewDataStructures", u"", u"", message, 100, 90015);
    };
    EXPECT_EQ(testing_support::Recording(log).Record().Lines(),
              (std::vector<ReplicaLogCall>{line(u"ocId=1, foreignKeyFieldName=key1 Print batch: 1. [1]"),
                                           line(u"ocId=1, foreignKeyFieldName=key2 Print batch: 1. [2]"),
                                           line(u"ocId=1001, foreignKeyFieldName=key3 Print batch: 1. [3, 4, 5]"),
                                           line(u"fidSet1 Print batch: 1. [1, 2]"),
                                           line(u"ipFIDSet2 Print batch: 1. [2]")}));
    SynchronizeUtil::FidSetPrinter::ReleaseFidSetPrinter();

    Map::test(nullptr);  // writes nowhere, fails nothing
}

}  // namespace
