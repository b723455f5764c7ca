/*
 * Tests sets of 64-bit ids, the collection that files such sets under an index, and the holder
 * class that merges them. A set keeps its ids in insertion order and carries its own walk
 * position, which Reset moves to the start and Next advances. The helpers turn a complete walk
 * into a vector, so most checks compare order and content in one step. Other tests change a set or
 * collection in the middle of a walk, combine sets without altering the operands, and make
 * allocations fail to see that nothing was half changed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/Heap.h"
#include "platform/gdb/CFidSet.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/IndexedFidSets.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

// Add must return S_OK here even for an id that is already held, because some tests pass lists
// with repeats.
ComPtr<IFIDSet> MakeSet(std::initializer_list<LONGLONG> ids = {}) {
    ComPtr<IFIDSet> set;
    EXPECT_EQ(AfCreateInstance(CLSID_FIDSet, set), S_OK);
    for (LONGLONG id : ids) EXPECT_EQ(set->Add(id), S_OK);
    return set;
}

// Every id of a walk from the start, checking that the end is S_FALSE with -1.
std::vector<LONGLONG> Walk(IFIDSet* set) {
    // Uses the set's own walk position and leaves it at the end. Calling this in the middle of
    // another walk of the same set would lose that walk's place.
    std::vector<LONGLONG> ids;
    EXPECT_EQ(set->Reset(), S_OK);
    LONGLONG id = 0;
    HRESULT hr;
    while ((hr = set->Next(&id)) == S_OK) ids.push_back(id);
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(id, -1);
    return ids;
}

LONGLONG CountOf(IFIDSet* set) {
    LONGLONG n = -1;
    EXPECT_EQ(set->Count(&n), S_OK);
    return n;
}

bool Has(IFIDSet* set, LONGLONG id) {
    // 7 is neither of the two valid results, so the check below fails if Find doesn't write its
    // output.
    VARIANT_BOOL found = 7;
    EXPECT_EQ(set->Find(id, &found), S_OK);
    EXPECT_TRUE(found == VARIANT_TRUE || found == VARIANT_FALSE);
    return found == VARIANT_TRUE;
}

using Ids = std::vector<LONGLONG>;

// Seven adds with two repeats leave five ids, each at the place of its first add. 9000000000 needs
// more than 32 bits, and a negative id is accepted like others.
TEST(FidSet, InsertionOrderWithoutDuplicates) {
    auto set = MakeSet({9000000000LL, 3, -5, 3, 0, 9000000000LL, 7});
    EXPECT_EQ(CountOf(set), 5);
    EXPECT_EQ(Walk(set), (Ids{9000000000LL, 3, -5, 0, 7}));
    EXPECT_TRUE(Has(set, -5));
    EXPECT_TRUE(Has(set, 9000000000LL));
    EXPECT_FALSE(Has(set, 4));
}

TEST(FidSet, EndOfWalkStaysAtEndUntilReset) {
    auto set = MakeSet({1, 2});
    LONGLONG id = 0;
    EXPECT_EQ(set->Next(&id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(set->Next(&id), S_OK);
    EXPECT_EQ(id, 2);
    for (int i = 0; i < 2; ++i) {
        // Overwritten on each pass, so that the -1 must come from the call just made and not from
        // the one before.
        id = 0;
        EXPECT_EQ(set->Next(&id), S_FALSE);
        EXPECT_EQ(id, -1);
    }
    EXPECT_EQ(set->Reset(), S_OK);
    EXPECT_EQ(set->Next(&id), S_OK);
    EXPECT_EQ(id, 1);

    // A new set can be walked without a Reset first.
    auto empty = MakeSet();
    EXPECT_EQ(empty->Next(&id), S_FALSE);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(CountOf(empty), 0);
}

// Deleting an id gives up its place, so adding it again puts it last. Deleting an id that isn't
// held gives S_FALSE, which counts as success in COM, so a FAILED test won't notice it.
TEST(FidSet, DeleteThenAddGoesToTheEnd) {
    auto set = MakeSet({1, 2, 3});
    EXPECT_EQ(set->Delete(2), S_OK);
    EXPECT_EQ(set->Delete(2), S_FALSE);
    EXPECT_EQ(set->Delete(42), S_FALSE);
    EXPECT_FALSE(Has(set, 2));
    EXPECT_EQ(CountOf(set), 2);
    EXPECT_EQ(set->Add(2), S_OK);
    EXPECT_EQ(Walk(set), (Ids{1, 3, 2}));
    EXPECT_EQ(set->RemoveAll(), S_OK);
    EXPECT_EQ(CountOf(set), 0);
    EXPECT_EQ(Walk(set), Ids{});
    EXPECT_EQ(set->Add(5), S_OK);
    EXPECT_EQ(Walk(set), Ids{5});
}

TEST(FidSet, ChangesDuringAWalk) {
    auto set = MakeSet({1, 2, 3, 4});
    LONGLONG id = 0;
    ASSERT_EQ(set->Next(&id), S_OK);  // 1
    // Removing an id behind the walk must not shift its position, or the next call would pass over
    // 2.
    EXPECT_EQ(set->Delete(1), S_OK);  // already handed out
    EXPECT_EQ(set->Delete(3), S_OK);  // not reached yet: skipped
    EXPECT_EQ(set->Add(5), S_OK);     // comes later in the walk
    Ids rest;
    while (set->Next(&id) == S_OK) rest.push_back(id);
    EXPECT_EQ(rest, (Ids{2, 4, 5}));
}

// Enough deletes to compact the list in the middle of a walk, with the table's probe runs
// reshaped by many removals; order, membership and the walk's place must survive.
TEST(FidSet, ManyIdsWithDeletesAndCompaction) {
    constexpr LONGLONG n = 200000;
    auto set = MakeSet();
    for (LONGLONG i = 0; i < n; ++i) ASSERT_EQ(set->Add(i * 7), S_OK);
    LONGLONG id = 0;
    // Ten steps hand out i = 0 to 9, so the last id is 9 * 7 = 63. The walk is left here while the
    // deletes run.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(set->Next(&id), S_OK);
    EXPECT_EQ(id, 63);
    // Keeps every fourth id and removes the other 150,000, including 63, on which the walk stands.
    // The next kept index after 9 is 12, hence the 84 expected below.
    for (LONGLONG i = 0; i < n; ++i) {
        if (i % 4 != 0) {
            ASSERT_EQ(set->Delete(i * 7), S_OK);
        }
    }
    EXPECT_EQ(CountOf(set), n / 4);
    ASSERT_EQ(set->Next(&id), S_OK);
    EXPECT_EQ(id, 84);  // the first kept id after 63
    for (LONGLONG i = 0; i < n; ++i) ASSERT_EQ(Has(set, i * 7), i % 4 == 0) << i;
    // Adds back 25 of the deleted ids, i = 1, 5, up to 97. They have to come after all the kept
    // ones.
    for (LONGLONG i = 1; i < 100; i += 4) ASSERT_EQ(set->Add(i * 7), S_OK);
    Ids all = Walk(set);
    ASSERT_EQ(all.size(), static_cast<size_t>(n / 4 + 25));
    // The kept ids have i = 4k, so position k holds 4k * 7 = 28k. The added ids follow from
    // position 50,000, starting with 7 and ending with 679.
    for (size_t k = 0; k < static_cast<size_t>(n / 4); ++k) ASSERT_EQ(all[k], static_cast<LONGLONG>(k) * 28);
    EXPECT_EQ(all[n / 4], 7);
    EXPECT_EQ(all.back(), 97 * 7);
}

// The clone starts with the same ids in the same order and then changes separately. IsEqual
// compares contents, while IsIdentical asks whether both are one object, so a fresh clone is equal
// but not identical.
TEST(FidSet, CloneIsIndependentAndEqual) {
    auto set = MakeSet({4, 8, 15});
    ComPtr<IClone> clone;
    ASSERT_EQ(ComPtr<IClone>(set)->Clone(&clone), S_OK);
    ComPtr<IFIDSet> copy(clone);
    ASSERT_TRUE(copy);
    EXPECT_EQ(Walk(copy), (Ids{4, 8, 15}));

    // Each result starts at the opposite of what its first check expects, so a call that wrote
    // nothing would fail the test.
    VARIANT_BOOL equal = VARIANT_FALSE, identical = VARIANT_TRUE;
    EXPECT_EQ(ComPtr<IClone>(set)->IsEqual(clone, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    EXPECT_EQ(ComPtr<IClone>(set)->IsIdentical(clone, &identical), S_OK);
    EXPECT_EQ(identical, VARIANT_FALSE);
    EXPECT_EQ(ComPtr<IClone>(set)->IsIdentical(ComPtr<IClone>(set), &identical), S_OK);
    EXPECT_EQ(identical, VARIANT_TRUE);

    // The variables copy and clone are two interfaces of one object, so the comparison with clone
    // below sees the 16 added here.
    EXPECT_EQ(copy->Add(16), S_OK);
    EXPECT_EQ(set->Delete(4), S_OK);
    EXPECT_EQ(Walk(set), (Ids{8, 15}));
    EXPECT_EQ(Walk(copy), (Ids{4, 8, 15, 16}));
    EXPECT_EQ(ComPtr<IClone>(set)->IsEqual(clone, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);

    // Equality ignores order; Assign copies order and ids.
    auto reordered = MakeSet({15, 8});
    EXPECT_EQ(ComPtr<IClone>(set)->IsEqual(ComPtr<IClone>(reordered), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    // Assign replaces the contents and doesn't merge: the set held 8 and 15 and now has the four
    // ids in the clone's order.
    EXPECT_EQ(ComPtr<IClone>(set)->Assign(clone), S_OK);
    EXPECT_EQ(Walk(set), (Ids{4, 8, 15, 16}));
}

// Two operand lists and the expected walk of each result. The difference is what a has and b
// doesn't, so swapping the operands would change it.
struct AlgebraCase {
    const char* name;
    Ids a, b, unionIds, intersectIds, differenceIds;
};
// gtest prints a case, in its output and in the test list, as its name.
void PrintTo(const AlgebraCase& c, std::ostream* os) { *os << c.name; }

class FidSetAlgebra : public ::testing::TestWithParam<AlgebraCase> {};

// In "Overlap", a is 3, 1, 2 and b is 2, 4, 3, 5. The union is a's ids followed by the new ones of
// b in b's order, so 3, 1, 2, 4, 5. The intersection is 3, 2 as in a, not 2, 3 as in b, and the
// difference is 1.
TEST_P(FidSetAlgebra, KeepsTheFirstSetsOrderAndChangesNoOperand) {
    const AlgebraCase& c = GetParam();
    auto a = MakeSet();
    auto b = MakeSet();
    for (LONGLONG id : c.a) a->Add(id);
    for (LONGLONG id : c.b) b->Add(id);
    ComPtr<IFIDSetOperator> op(a);
    ASSERT_TRUE(op);
    ComPtr<IFIDSet> u, i, d;
    ASSERT_EQ(op->Union(b, &u), S_OK);
    ASSERT_EQ(op->Intersect(b, &i), S_OK);
    ASSERT_EQ(op->Difference(b, &d), S_OK);
    EXPECT_EQ(Walk(u), c.unionIds);
    EXPECT_EQ(Walk(i), c.intersectIds);
    EXPECT_EQ(Walk(d), c.differenceIds);
    // The operands are walked again after all three operations to show that neither lost, gained
    // or reordered an id.
    EXPECT_EQ(Walk(a), c.a);
    EXPECT_EQ(Walk(b), c.b);
    EXPECT_FALSE(IsSameObject(u, a));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FidSetAlgebra,
    ::testing::Values(AlgebraCase{"Overlap", {3, 1, 2}, {2, 4, 3, 5}, {3, 1, 2, 4, 5}, {3, 2}, {1}},
                      AlgebraCase{"Disjoint", {1, 2}, {9, 8}, {1, 2, 9, 8}, {}, {1, 2}},
                      AlgebraCase{"BothEmpty", {}, {}, {}, {}, {}},
                      AlgebraCase{"FirstEmpty", {}, {7, 6}, {7, 6}, {}, {}},
                      AlgebraCase{"Same", {5, 6}, {6, 5}, {5, 6}, {5, 6}, {}}),
    [](const auto& info) { return info.param.name; });

// Passing a set as its own operand must work, though both sides then read the same list. A null
// operand also clears the result pointer, which held the empty difference until then.
TEST(FidSet, AlgebraWithItselfAndNullArguments) {
    auto a = MakeSet({1, 2});
    ComPtr<IFIDSetOperator> op(a);
    ComPtr<IFIDSet> r;
    ASSERT_EQ(op->Union(a, &r), S_OK);
    EXPECT_EQ(Walk(r), (Ids{1, 2}));
    ASSERT_EQ(op->Difference(a, &r), S_OK);
    EXPECT_EQ(CountOf(r), 0);
    EXPECT_EQ(op->Union(nullptr, &r), E_POINTER);
    EXPECT_FALSE(r);
    EXPECT_EQ(op->Union(a, nullptr), E_POINTER);
    EXPECT_EQ(a->Next(nullptr), E_POINTER);
    EXPECT_EQ(a->Count(nullptr), E_POINTER);
    EXPECT_EQ(a->Find(1, nullptr), E_POINTER);
}

// --- indexed collections and the set holder ---

ComPtr<IIndexedFIDSets> MakeIndexed() {
    ComPtr<IIndexedFIDSets> sets;
    EXPECT_EQ(AfCreateInstance(CLSID_IndexedFIDSets, sets), S_OK);
    return sets;
}

// The (index, set) pairs of a walk from the start, checking the end.
std::vector<std::pair<LONG, IFIDSet*>> WalkIndexed(IIndexedFIDSets* sets) {
    // The walk goes through a second interface of the same collection. The pairs keep raw pointers
    // without references, so they can be compared for identity but are valid only while the caller
    // or the collection holds the sets.
    ComPtr<IEnumIndexedFIDSets> walk(sets);
    EXPECT_TRUE(walk);
    std::vector<std::pair<LONG, IFIDSet*>> out;
    EXPECT_EQ(walk->Reset(), S_OK);
    LONG index = 0;
    ComPtr<IFIDSet> set;
    HRESULT hr;
    while ((hr = walk->Next(&index, &set)) == S_OK) out.emplace_back(index, set.Get());
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(set);
    return out;
}

TEST(IndexedFidSets, HoldsTheCallersSetsAndWalksByIndex) {
    auto sets = MakeIndexed();
    auto a = MakeSet({1, 2}), b = MakeSet({3}), c = MakeSet();
    EXPECT_EQ(sets->Add(1001, a), S_OK);
    EXPECT_EQ(sets->Add(-4, b), S_OK);
    EXPECT_EQ(sets->Add(7, c), S_OK);
    EXPECT_EQ(sets->Add(8, nullptr), E_POINTER);
    using Pairs = std::vector<std::pair<LONG, IFIDSet*>>;
    // The walk goes by rising index, negative ones first, and not in the order of the adds.
    EXPECT_EQ(WalkIndexed(sets), (Pairs{{-4, b.Get()}, {7, c.Get()}, {1001, a.Get()}}));

    // Shared, not copied: an id added to the caller's set shows through the collection.
    ComPtr<IFIDSet> held;
    ASSERT_EQ(sets->get_FIDSet(1001, &held), S_OK);
    EXPECT_EQ(held.Get(), a.Get());
    ASSERT_EQ(a->Add(5), S_OK);
    EXPECT_EQ(CountOf(held), 3);

    // A set added under a held index takes its place; a missing index is S_FALSE.
    EXPECT_EQ(sets->Add(7, b), S_OK);
    EXPECT_EQ(sets->get_FIDSet(7, &held), S_OK);
    EXPECT_EQ(held.Get(), b.Get());
    // S_FALSE passes a SUCCEEDED test, so callers have to check the code or the pointer. The
    // pointer held b until now and must come back empty.
    EXPECT_EQ(sets->get_FIDSet(9, &held), S_FALSE);
    EXPECT_FALSE(held);
    EXPECT_EQ(sets->Remove(9), S_FALSE);
    EXPECT_EQ(sets->Remove(-4), S_OK);
    LONG count = 0;
    EXPECT_EQ(sets->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(WalkIndexed(sets), (Pairs{{7, b.Get()}, {1001, a.Get()}}));
}

// The walk goes on to the next higher index that is held at that moment. After 1 was handed out, 5
// is gone, 0 lies behind and isn't visited, and 12 was added ahead, so 9 and 12 remain.
TEST(IndexedFidSets, ChangesDuringAWalk) {
    auto sets = MakeIndexed();
    auto s = MakeSet({1});
    for (LONG index : {1, 5, 9}) ASSERT_EQ(sets->Add(index, s), S_OK);
    ComPtr<IEnumIndexedFIDSets> walk(sets);
    ASSERT_EQ(walk->Reset(), S_OK);
    LONG index = 0;
    ComPtr<IFIDSet> set;
    ASSERT_EQ(walk->Next(&index, &set), S_OK);
    EXPECT_EQ(index, 1);
    // Removing the index just handed out, one ahead, and adding one behind and one ahead.
    ASSERT_EQ(sets->Remove(1), S_OK);
    ASSERT_EQ(sets->Remove(5), S_OK);
    ASSERT_EQ(sets->Add(0, s), S_OK);
    ASSERT_EQ(sets->Add(12, s), S_OK);
    std::vector<LONG> rest;
    while (walk->Next(&index, &set) == S_OK) rest.push_back(index);
    EXPECT_EQ(rest, (std::vector<LONG>{9, 12}));
}

// Adding to a holder builds a new set and points the holder at it. The copy made before still
// shares the first set with its two ids, while the holder has four: 3 and 1, then 2 and 4 as the
// new ones.
TEST(CFidSet, UnionReplacesTheHeldSetAndChangesNoOperand) {
    auto first = MakeSet({3, 1}), second = MakeSet({2, 1, 4});
    CFidSet holder(first);
    CFidSet copy(holder);  // shares first
    holder += second;
    EXPECT_EQ(Walk(holder.Get()), (Ids{3, 1, 2, 4}));
    EXPECT_EQ(holder.Count(), 4);
    EXPECT_EQ(Walk(first), (Ids{3, 1}));
    EXPECT_EQ(Walk(second), (Ids{2, 1, 4}));
    EXPECT_EQ(copy.Get(), first.Get());
    EXPECT_EQ(copy.Count(), 2);

    // A holder of no set takes the other set itself; null changes nothing.
    CFidSet empty;
    EXPECT_EQ(empty.Count(), 0);
    empty += nullptr;
    EXPECT_EQ(empty.Get(), nullptr);
    // Nothing is merged here, so the holder shares the very same set. A later change to that set
    // would show through both holders.
    empty += copy;
    EXPECT_EQ(empty.Get(), first.Get());
}

// Both kinds of holder must finish all allocation before they change what they hold. The sets are
// made before the failure begins, and the contents are compared after it ends.
TEST(IndexedFidSets, ChangesWithoutMemoryLeaveBothKindsOfHolderAsTheyWere) {
    auto sets = MakeIndexed();
    auto a = MakeSet({1}), b = MakeSet({2});
    ASSERT_EQ(sets->Add(1, a), S_OK);
    CFidSet holder(a);
    {
        com::ScopedAllocationFailure fail(1, true);
        EXPECT_EQ(sets->Add(2, b), E_OUTOFMEMORY);
        EXPECT_EQ(holder.Union(b), E_OUTOFMEMORY);
        // The operator has no result code to return, so it throws where the Union method returns
        // E_OUTOFMEMORY.
        EXPECT_THROW(holder += b, std::bad_alloc);
    }
    using Pairs = std::vector<std::pair<LONG, IFIDSet*>>;
    EXPECT_EQ(WalkIndexed(sets), (Pairs{{1, a.Get()}}));
    EXPECT_EQ(holder.Get(), a.Get());
    EXPECT_EQ(Walk(a), (Ids{1}));
}

}  // namespace
