/*
 * Exercises two objects made through the class registry: a set of GUIDs that keeps insertion
 * order, and a collection that files such sets under LONG keys. Each object is walked by a
 * position it keeps itself, so Reset has to come before a fresh walk. MakeSet and Walk create and
 * read the sets for the tests; they report with EXPECT, so a test runs on after a failure inside
 * them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdb/GuidSet.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

constexpr GUID kA = MakeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr GUID kB = MakeGuid("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
constexpr GUID kC = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");

ComPtr<IGUIDSet> MakeSet(std::initializer_list<GUID> guids = {}) {
    ComPtr<IGUIDSet> set;
    EXPECT_EQ(AfCreateInstance(CLSID_GUIDSet, set), S_OK);
    for (const GUID& g : guids) EXPECT_EQ(set->Add(g), S_OK);
    return set;
}

// Every GUID of a walk from the start, checking that the end is S_FALSE with GUID_NULL.
std::vector<GUID> Walk(IGUIDSet* set) {
    std::vector<GUID> out;
    EXPECT_EQ(set->Reset(), S_OK);
    // Starting from kA gives the last check its force: with an empty set, the single Next call
    // must itself have written GUID_NULL.
    GUID g = kA;
    HRESULT hr;
    while ((hr = set->Next(&g)) == S_OK) out.push_back(g);
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(g, GUID_NULL);
    return out;
}

TEST(GuidSet, KeepsInsertionOrderOnceAndForgetsWhatIsRemoved) {
    // kB is given twice. MakeSet expects S_OK for the repeat too, but the walk shows it once, at
    // its first place.
    ComPtr<IGUIDSet> set = MakeSet({kB, kA, kB, kC});
    EXPECT_EQ(Walk(set), (std::vector<GUID>{kB, kA, kC}));
    LONGLONG count = 0;
    set->Count(&count);
    EXPECT_EQ(count, 3);

    EXPECT_EQ(set->Remove(kA), S_OK);
    // Removing an absent GUID gives S_FALSE, which SUCCEEDED would count as success.
    EXPECT_EQ(set->Remove(kA), S_FALSE);
    VARIANT_BOOL found = VARIANT_TRUE;
    EXPECT_EQ(set->Find(kA, &found), S_OK);
    EXPECT_EQ(found, VARIANT_FALSE);
    EXPECT_EQ(set->Find(kC, &found), S_OK);
    EXPECT_EQ(found, VARIANT_TRUE);
    // Added again, it comes at the end.
    EXPECT_EQ(set->Add(kA), S_OK);
    EXPECT_EQ(Walk(set), (std::vector<GUID>{kB, kC, kA}));

    // A GUID added during a walk comes later in it.
    set->Reset();
    GUID g;
    ASSERT_EQ(set->Next(&g), S_OK);
    // GUID_NULL can be a member, so the return code of Next, not the GUID it hands out, tells
    // where the walk ends.
    EXPECT_EQ(set->Add(GUID_NULL), S_OK);
    std::vector<GUID> rest;
    while (set->Next(&g) == S_OK) rest.push_back(g);
    EXPECT_EQ(rest, (std::vector<GUID>{kC, kA, GUID_NULL}));

    EXPECT_EQ(set->RemoveAll(), S_OK);
    EXPECT_TRUE(Walk(set).empty());
    set->Count(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(set->Next(nullptr), E_POINTER);
    EXPECT_EQ(set->Find(kA, nullptr), E_POINTER);
}

TEST(IndexedGuidSets, HoldSetsByReferenceUnderTheirKeysAndWalkTheKeysInOrder) {
    ComPtr<IIndexedGUIDSets> sets;
    ASSERT_EQ(AfCreateInstance(CLSID_IndexedGUIDSets, sets), S_OK);
    ComPtr<IGUIDSet> got;
    // An unused key is not an error: FAILED would not catch this S_FALSE, so a caller has to test
    // for it or for the null set.
    EXPECT_EQ(sets->GetGUIDSet(5, &got), S_FALSE);
    EXPECT_FALSE(got);
    EXPECT_EQ(sets->PutGUIDSet(5, nullptr), E_POINTER);

    ComPtr<IGUIDSet> five = MakeSet({kA}), minus = MakeSet({kB});
    ASSERT_EQ(sets->PutGUIDSet(5, five), S_OK);
    ASSERT_EQ(sets->PutGUIDSet(-2, minus), S_OK);
    // Filled after it was put, the set shows the new GUID through the keyed sets.
    five->Add(kC);
    ASSERT_EQ(sets->GetGUIDSet(5, &got), S_OK);
    EXPECT_EQ(got.Get(), five.Get());
    EXPECT_EQ(Walk(got), (std::vector<GUID>{kA, kC}));

    // A set put under a key that holds one replaces it.
    ComPtr<IGUIDSet> other = MakeSet();
    ASSERT_EQ(sets->PutGUIDSet(-2, other), S_OK);
    LONG count = 0;
    sets->Count(&count);
    EXPECT_EQ(count, 2);

    // The raw pointers hold no reference; other and five keep the sets alive until the comparison.
    std::vector<std::pair<LONG, IGUIDSet*>> walked;
    LONG key = 0;
    ComPtr<IGUIDSet> set;
    sets->Reset();
    while (sets->Next(&key, &set) == S_OK) walked.emplace_back(key, set.Get());
    // The call that ends the walk also overwrites both outputs. Negative keys such as -2 are
    // accepted, so the loop goes by the return code and not by the key.
    EXPECT_EQ(key, -1);
    EXPECT_FALSE(set);
    EXPECT_EQ(walked, (std::vector<std::pair<LONG, IGUIDSet*>>{{-2, other.Get()}, {5, five.Get()}}));
}

}  // namespace
