/*
 * Checks how two id sets are divided into the ids in the first alone, in both and in the second
 * alone, and how the same is done index by index for collections of sets. Helpers build the inputs
 * from literals and read the outputs back into standard containers, so results compare with ==,
 * order included. Where it matters whether a set was shared or newly made, the tests compare
 * pointers instead. The failure tests repeat a split with a different allocation failing each time
 * and accept either the whole result or none of it.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "extraction/SplitFidSets.h"
#include "platform/com/Heap.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

using DataExtractionUtil::GetIndexedFIDSets;
using DataExtractionUtil::SplitFIDSets;
using Ids = std::vector<LONGLONG>;
// A set's ids, or nothing for a null set.
using MaybeIds = std::optional<Ids>;

// Ids go in one by one in the order given, and the expected orders in the split tests depend on
// that.
ComPtr<IFIDSet> NewSet(const Ids& ids) {
    ComPtr<IFIDSet> set;
    EXPECT_EQ(AfCreateInstance(CLSID_FIDSet, set), S_OK);
    for (LONGLONG id : ids) set->Add(id);
    return set;
}

// An empty set gives an empty list and a null one gives nullopt, so a part that should be null but
// is merely empty fails the comparison. Reset allows the same set to be read repeatedly.
MaybeIds IdsOf(IFIDSet* set) {
    if (!set) return std::nullopt;
    Ids ids;
    set->Reset();
    for (LONGLONG id = -1; set->Next(&id) == S_OK;) ids.push_back(id);
    return ids;
}

ComPtr<IIndexedFIDSets> NewCollection(const std::map<LONG, ComPtr<IFIDSet>>& sets) {
    ComPtr<IIndexedFIDSets> collection;
    EXPECT_EQ(AfCreateInstance(CLSID_IndexedFIDSets, collection), S_OK);
    for (const auto& [index, set] : sets) collection->Add(index, set);
    return collection;
}

// index -> ids, in index order.
std::map<LONG, Ids> Contents(IIndexedFIDSets* collection) {
    std::map<LONG, Ids> out;
    // Walks the collection through its enumerator interface, starting over with Reset. Each entry
    // must hold a set that is not null, since the optional from IdsOf is dereferenced unchecked.
    ComPtr<IEnumIndexedFIDSets> walk(collection);
    walk->Reset();
    LONG index = -1;
    ComPtr<IFIDSet> set;
    while (walk->Next(&index, &set) == S_OK) out[index] = *IdsOf(set);
    return out;
}

// Returns the stored pointer itself, for checks on identity that Contents cannot make because it
// copies the ids out.
ComPtr<IFIDSet> SetUnder(IIndexedFIDSets* collection, LONG index) {
    ComPtr<IFIDSet> set;
    collection->get_FIDSet(index, &set);
    return set;
}

// Runs attempt(n) for n = 1, 2, ... (the nth allocation failing) until it succeeds; at
// least one attempt must have failed before.
template <typename Attempt>
void EveryAllocationFailing(Attempt&& attempt) {
    int failures = 0;
    // If an attempt makes five allocations, runs 1 to 5 fail and run 6 succeeds, which ends the
    // loop. The bound keeps an attempt that always fails from looping forever.
    for (int nth = 1; nth < 400; ++nth) {
        SCOPED_TRACE(nth);
        if (attempt(nth) == S_OK) {
            // Success on the very first run would mean that no failure reached the code under
            // test.
            EXPECT_GT(failures, 0);
            return;
        }
        ++failures;
    }
    ADD_FAILURE() << "no attempt succeeded";
}

// Two input sets and the three parts expected of them; nullopt stands for a part that must come
// back null.
struct SplitCase {
    Ids first, second;
    MaybeIds onlyInFirst, inBoth, onlyInSecond;
};

TEST(SplitFIDSets, SplitsIntoOnlyFirstBothAndOnlySecondWithEmptyPartsNull) {
    const std::vector<SplitCase> cases = {
        {{1, 2, 3}, {2, 3, 4}, Ids{1}, Ids{2, 3}, Ids{4}},
        {{1, 2}, {1, 2}, std::nullopt, Ids{1, 2}, std::nullopt},
        {{}, {}, std::nullopt, std::nullopt, std::nullopt},
        {{5, 1, 3}, {}, Ids{5, 1, 3}, std::nullopt, std::nullopt},
        {{}, {9, 8}, std::nullopt, std::nullopt, Ids{9, 8}},
        // Each part keeps the order of the set it comes from.
        {{30, 10, 20, 40}, {40, 50, 20, 5}, Ids{30, 10}, Ids{20, 40}, Ids{50, 5}},
    };
    // In the last case 20 and 40 are shared. The common part lists them as 20, 40, the order of
    // the first set, and not as 40, 20, the order of the second.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const SplitCase& c = cases[i];
        ComPtr<IFIDSet> a, both, b;
        ASSERT_EQ(SplitFIDSets(NewSet(c.first), NewSet(c.second), &a, &both, &b), S_OK);
        EXPECT_EQ(IdsOf(a), c.onlyInFirst);
        EXPECT_EQ(IdsOf(both), c.inBoth);
        EXPECT_EQ(IdsOf(b), c.onlyInSecond);
    }

    // A set split against itself lies wholly in both.
    ComPtr<IFIDSet> same = NewSet({4, 2}), a, both, b;
    ASSERT_EQ(SplitFIDSets(same, same, &a, &both, &b), S_OK);
    EXPECT_EQ(IdsOf(a), std::nullopt);
    EXPECT_EQ(IdsOf(both), (Ids{4, 2}));
    EXPECT_EQ(IdsOf(b), std::nullopt);
}

TEST(SplitFIDSets, RefusesNullsAndHandsNothingOutOnFailure) {
    ComPtr<IFIDSet> one = NewSet({1}), a, both, b;
    EXPECT_EQ(SplitFIDSets(one, one, nullptr, &both, &b), E_POINTER);
    EXPECT_EQ(SplitFIDSets(one, one, &a, nullptr, &b), E_POINTER);
    EXPECT_EQ(SplitFIDSets(one, one, &a, &both, nullptr), E_POINTER);
    // A null set: the outputs are null all the same.
    IFIDSet* const garbage = reinterpret_cast<IFIDSet*>(0x1);
    IFIDSet* outs[3] = {garbage, garbage, garbage};
    EXPECT_EQ(SplitFIDSets(nullptr, one, &outs[0], &outs[1], &outs[2]), E_POINTER);
    EXPECT_EQ(SplitFIDSets(one, nullptr, &outs[0], &outs[1], &outs[2]), E_POINTER);
    EXPECT_FALSE(outs[0] || outs[1] || outs[2]);

    // Every allocation that fails in turn: either the whole split or a failure with the
    // outputs null.
    ComPtr<IFIDSet> first = NewSet({1, 2, 3}), second = NewSet({2, 3, 4});
    EveryAllocationFailing([&](int nth) {
        ComPtr<IFIDSet> parts[3];
        HRESULT hr;
        {
            // The inner scope ends the forced failure before the results are read, and the inputs
            // were built earlier, so it covers the split alone.
            com::ScopedAllocationFailure failure(nth);
            hr = SplitFIDSets(first, second, &parts[0], &parts[1], &parts[2]);
        }
        if (hr == S_OK) {
            EXPECT_EQ(IdsOf(parts[0]), (Ids{1}));
            EXPECT_EQ(IdsOf(parts[2]), (Ids{4}));
        } else {
            // Out of memory is the one failure code accepted; another code would mean that the
            // cause got lost on the way.
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_FALSE(parts[0] || parts[1] || parts[2]);
        }
        return hr;
    });
}

TEST(GetIndexedFIDSets, SplitsIndexByIndexAndSharesTheSetsAddedWhole) {
    // Index 3 overlaps in part, 4 is equal on both sides, 7 has an empty set in the second, and 8
    // and 9 each exist on one side. A part without ids gets no entry: 4 appears under in-both
    // alone, and 7 under only-first alone.
    ComPtr<IFIDSet> seven = NewSet({1, 2}), emptySeven = NewSet({});
    ComPtr<IFIDSet> threeFirst = NewSet({1, 2, 3}), threeSecond = NewSet({2, 3, 4});
    ComPtr<IFIDSet> fourFirst = NewSet({5}), fourSecond = NewSet({5});
    ComPtr<IFIDSet> eight = NewSet({8}), nine = NewSet({9, 10});
    ComPtr<IIndexedFIDSets> first = NewCollection({{3, threeFirst}, {4, fourFirst}, {7, seven}, {8, eight}});
    ComPtr<IIndexedFIDSets> second = NewCollection({{3, threeSecond}, {4, fourSecond}, {7, emptySeven}, {9, nine}});

    ComPtr<IIndexedFIDSets> a, both, b;
    ASSERT_EQ(GetIndexedFIDSets(first, second, &a, &both, &b), S_OK);
    EXPECT_EQ(Contents(a), (std::map<LONG, Ids>{{3, {1}}, {7, {1, 2}}, {8, {8}}}));
    EXPECT_EQ(Contents(both), (std::map<LONG, Ids>{{3, {2, 3}}, {4, {5}}}));
    EXPECT_EQ(Contents(b), (std::map<LONG, Ids>{{3, {4}}, {9, {9, 10}}}));

    // Sets the second has no ids for, and sets the first lacks, are the caller's own.
    EXPECT_EQ(SetUnder(a, 7).Get(), seven.Get());
    EXPECT_EQ(SetUnder(a, 8).Get(), eight.Get());
    EXPECT_EQ(SetUnder(b, 9).Get(), nine.Get());
    // Split parts are new sets.
    EXPECT_NE(SetUnder(both, 4).Get(), fourFirst.Get());
    EXPECT_NE(SetUnder(both, 4).Get(), fourSecond.Get());

    // Only the second has index 9: in-both is an empty collection, handed out all the same.
    ComPtr<IIndexedFIDSets> onlyNine = NewCollection({{9, nine}});
    ASSERT_EQ(GetIndexedFIDSets(NewCollection({}), onlyNine, &a, &both, &b), S_OK);
    EXPECT_TRUE(Contents(a).empty());
    // An empty in-both collection is not null, unlike an empty part of a single split.
    ASSERT_TRUE(both);
    EXPECT_TRUE(Contents(both).empty());
    EXPECT_EQ(SetUnder(b, 9).Get(), nine.Get());
}

// Null differs from empty here: the other collection is passed through as the same object, and the
// remaining two outputs are null.
TEST(GetIndexedFIDSets, ANullCollectionHandsTheOtherOutWhole) {
    ComPtr<IIndexedFIDSets> some = NewCollection({{1, NewSet({1})}});
    ComPtr<IIndexedFIDSets> a, both, b;
    ASSERT_EQ(GetIndexedFIDSets(nullptr, some, &a, &both, &b), S_OK);
    EXPECT_FALSE(a || both);
    EXPECT_EQ(b.Get(), some.Get());

    ASSERT_EQ(GetIndexedFIDSets(some, nullptr, &a, &both, &b), S_OK);
    EXPECT_EQ(a.Get(), some.Get());
    EXPECT_FALSE(both || b);

    IIndexedFIDSets* const garbage = reinterpret_cast<IIndexedFIDSets*>(0x1);
    IIndexedFIDSets* outs[3] = {garbage, garbage, garbage};
    EXPECT_EQ(GetIndexedFIDSets(nullptr, nullptr, &outs[0], &outs[1], &outs[2]), E_POINTER);
    EXPECT_FALSE(outs[0] || outs[1] || outs[2]);
    EXPECT_EQ(GetIndexedFIDSets(some, some, nullptr, &both, &b), E_POINTER);
    EXPECT_EQ(GetIndexedFIDSets(some, some, &a, &both, nullptr), E_POINTER);
}

TEST(GetIndexedFIDSets, AFailedSplitIsReturnedAndHandsNothingOut) {
    // Index 1 needs a real split, 2 exists in the first alone and 3 in the second alone, so the
    // failures meet both the splitting and the adding of whole sets.
    ComPtr<IIndexedFIDSets> first = NewCollection({{1, NewSet({1, 2})}, {2, NewSet({3})}});
    ComPtr<IIndexedFIDSets> second = NewCollection({{1, NewSet({2, 5})}, {3, NewSet({6})}});
    EveryAllocationFailing([&](int nth) {
        ComPtr<IIndexedFIDSets> out[3];
        HRESULT hr;
        {
            com::ScopedAllocationFailure failure(nth);
            hr = GetIndexedFIDSets(first, second, &out[0], &out[1], &out[2]);
        }
        if (hr == S_OK) {
            EXPECT_EQ(Contents(out[0]), (std::map<LONG, Ids>{{1, {1}}, {2, {3}}}));
            EXPECT_EQ(Contents(out[1]), (std::map<LONG, Ids>{{1, {2}}}));
            EXPECT_EQ(Contents(out[2]), (std::map<LONG, Ids>{{1, {5}}, {3, {6}}}));
        } else {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_FALSE(out[0] || out[1] || out[2]);
        }
        return hr;
    });
    // The caller's collections are as they were.
    EXPECT_EQ(Contents(first), (std::map<LONG, Ids>{{1, {1, 2}}, {2, {3}}}));
    EXPECT_EQ(Contents(second), (std::map<LONG, Ids>{{1, {2, 5}}, {3, {6}}}));
}

}  // namespace
