/*
 * Checks how BaseArray grows, shrinks, copies and gives up its storage, whether it owns the block
 * or was lent one. The helpers fill arrays with Element(i), which depends only on the index, so
 * the contents can be recomputed and compared after the elements have moved. Expected capacities
 * are written out as numbers, and a change to a sizing rule shows up as a different list. Failure
 * tests open a scope in which a chosen allocation fails and inspect the array once the scope has
 * closed. Leak tests compare the count of live heap blocks before and after an inner block that
 * destroys its arrays.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/BaseArray.h"
#include "tests/support/CountingUnknown.h"

namespace {

using testing_support::CountingUnknown;

struct Record24 {
    LONGLONG a, b, c;
};
// Three 8-byte members fill this size without padding, so the memcmp in Same sees only member
// values. Padding bytes are unspecified and could make equal records differ.
static_assert(sizeof(Record24) == 24);

// For Record24 the members differ from each other, for example 5 gives {5, -5, 15}, so an element
// that was only partly copied fails the comparison.
template <typename T>
T Element(int i) {
    if constexpr (std::is_same_v<T, Record24>)
        return Record24{i, -i, 3 * i};
    else
        return static_cast<T>(i);
}

template <typename T>
bool Same(const T& x, const T& y) {
    return std::memcmp(&x, &y, sizeof(T)) == 0;
}

// Capacities an array passes through while n elements are appended, starting with the
// capacity of a new array.
template <typename T>
std::vector<LONG> CapacitiesWhileAppending(int n) {
    BaseArray<T> a;
    std::vector<LONG> seen{a.Capacity()};
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(a.Add(Element<T>(i)));
        if (a.Capacity() != seen.back()) seen.push_back(a.Capacity());
    }
    for (int i = 0; i < n; ++i) EXPECT_TRUE(Same(a[i], Element<T>(i))) << i;
    return seen;
}

// Each step in the lists is (capacity + 1) * 3 / 2, rounded down: 16 gives 17 * 3 / 2 = 25, and 25
// gives 26 * 3 / 2 = 39.
TEST(BaseArrayGrowth, CapacitiesForEachElementSize) {
    EXPECT_EQ(CapacitiesWhileAppending<LONG>(300), (std::vector<LONG>{16, 25, 39, 60, 91, 138, 208, 313}));
    EXPECT_EQ(CapacitiesWhileAppending<LONGLONG>(200), (std::vector<LONG>{8, 13, 21, 33, 51, 78, 118, 178, 268}));
    EXPECT_EQ(CapacitiesWhileAppending<Record24>(100), (std::vector<LONG>{3, 6, 10, 16, 25, 39, 60, 91, 138}));
}

TEST(BaseArrayGrowth, NinthPointerGrowsOnceAndKeepsTheFirstEight) {
    BaseArray<void*> a;
    char slots[9];
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(a.Add(&slots[i]));
    ASSERT_EQ(a.Capacity(), 8);
    ASSERT_TRUE(a.Add(&slots[8]));
    EXPECT_EQ(a.Capacity(), 13);
    EXPECT_EQ(a.Count(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], &slots[i]);
}

// Calls the rule directly, as arrays of this size are impractical to fill. The result is at least
// the first block and stays within 0x7FFFFFFF bytes; if two more elements would pass that, it is
// 0.
TEST(BaseArrayGrowth, RuleNearTheByteLimit) {
    struct Case {
        LONG capacity;
        size_t elementSize;
        LONG grown;  // 0: cannot grow
    };
    // Growing from 3 would give 4 * 3 / 2 = 6, so the first block of 8 wins. With 4-byte elements,
    // 536870911 * 4 = 0x7FFFFFFC bytes fits and 536870912 * 4 = 0x80000000 does not.
    const Case cases[] = {
        {8, 8, 13},
        {3, 8, 8},                  // half again is less than the first block
        {1, 24, 3},                 // the first block of 24-byte elements is 72 bytes
        {200000000, 8, 200000002},  // half again would pass 0x7FFFFFFF bytes: two more
        {268435453, 8, 268435455},  // (capacity + 2) * 8 = 0x7FFFFFF8 bytes still fits
        {268435454, 8, 0},          // (capacity + 2) * 8 = 0x80000000 bytes does not
        {536870909, 4, 536870911},
        {536870910, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavo::detail::GrownCapacity(c.capacity, c.elementSize), c.grown)
            << c.capacity << " x " << c.elementSize;
}

TEST(BaseArrayGrowth, AddingOneOfItsOwnElementsWhileFull) {
    BaseArray<LONGLONG> a;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(a.Add(100 + i));
    ASSERT_TRUE(a.Add(a[0]));  // the reference points into the block that is replaced
    // Nine elements fit in capacity 13, so nothing is reallocated, but the shift to the right puts
    // 107 into slot 8. Reading the reference after the shift would insert 107 instead of 100.
    ASSERT_TRUE(a.InsertAt(a[8], 0));
    EXPECT_EQ(a.Count(), 10);
    EXPECT_EQ(a[0], 100);
    EXPECT_EQ(a[9], 100);
}

// Removals one at a time from the end; the (count, capacity) pairs where it shrank.
template <typename T>
std::vector<std::pair<LONG, LONG>> ShrinksWhileRemoving(BaseArray<T>& a) {
    std::vector<std::pair<LONG, LONG>> seen;
    while (a.Count() > 0) {
        const LONG before = a.Capacity();
        // Position -1 removes the last element, so the others keep their indexes and still match
        // Element(i).
        a.RemoveAt(-1);
        if (a.Capacity() != before) seen.emplace_back(a.Count(), a.Capacity());
        for (LONG i = 0; i < a.Count(); ++i) EXPECT_TRUE(Same(a[i], Element<T>(i))) << i;
    }
    return seen;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure ends Fill,
// not the test that called it.
template <typename T>
void Fill(BaseArray<T>& a, int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(a.Add(Element<T>(i)));
}

// Appending goes from capacity 178 to 268 and never gives 200. The shrink comes when the capacity
// is 129 above the count, 200 - 71; a block of 72 can never have that much slack again.
TEST(BaseArrayShrink, EightByteArrayOfCapacity200ShrinksOnceAt71) {
    // A copy takes its source's capacity, so a copy of 200 lent slots has capacity 200.
    std::vector<LONGLONG> storage(200);
    BaseArray<LONGLONG> lent(storage.data(), 200);
    Fill(lent, 200);
    BaseArray<LONGLONG> a(lent);
    ASSERT_EQ(a.Capacity(), 200);
    EXPECT_EQ(ShrinksWhileRemoving(a), (std::vector<std::pair<LONG, LONG>>{{71, 72}}));
}

// The pairs share one threshold, an old capacity 129 above the remaining count: 313 - 184, 268 -
// 139, 256 - 127 and 208 - 79. The new size counts the element just removed: 140 * 8 = 1120 bytes
// round up to 2048, which holds 256 LONGLONGs.
TEST(BaseArrayShrink, PointsForEachElementSize) {
    using Shrinks = std::vector<std::pair<LONG, LONG>>;
    BaseArray<LONG> four;  // 300 elements: capacity 313
    Fill(four, 300);
    // Above 128 elements the block rounds to 1024 bytes: 185 * 4 = 740 -> 1024.
    EXPECT_EQ(ShrinksWhileRemoving(four), (Shrinks{{184, 256}, {127, 128}}));
    BaseArray<LONGLONG> eight;  // 200 elements: capacity 268
    Fill(eight, 200);
    EXPECT_EQ(ShrinksWhileRemoving(eight), (Shrinks{{139, 256}, {127, 128}}));
    BaseArray<Record24> twentyFour;  // 200 elements: capacity 208
    Fill(twentyFour, 200);
    EXPECT_EQ(ShrinksWhileRemoving(twentyFour), (Shrinks{{79, 80}}));
}

TEST(BaseArrayShrink, RemovalFromTheMiddleKeepsOrder) {
    BaseArray<LONG> a;
    Fill(a, 5);
    a.RemoveAt(1);
    a.RemoveAt(2);
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a[2], 4);
}

// A shrink only saves memory, so a refused block must not make the removal fail: the element goes
// and the larger block stays.
TEST(BaseArrayShrink, FailedShrinkKeepsTheOldBlock) {
    BaseArray<LONGLONG> a;
    Fill(a, 200);
    while (a.Count() > 140) a.RemoveAt(-1);
    {
        com::ScopedAllocationFailure fail(1);
        a.RemoveAt(-1);  // count 139 asks for a smaller block
    }
    EXPECT_EQ(a.Count(), 139);
    EXPECT_EQ(a.Capacity(), 268);
    // The slack is still over the threshold at count 138, so this removal asks again and gets the
    // smaller block.
    a.RemoveAt(-1);
    EXPECT_EQ(a.Capacity(), 256);
    for (LONG i = 0; i < a.Count(); ++i) EXPECT_EQ(a[i], i);
}

template <typename F>
std::string OutOfRangeText(F f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "no exception";
}

// Catches a thrown string literal, which is not derived from std::exception and would pass through
// OutOfRangeText.
template <typename F>
std::string ThrownText(F f) {
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "no exception";
}

TEST(BaseArrayPositions, InsertAtAndOutOfRange) {
    BaseArray<LONG> a;
    Fill(a, 3);
    EXPECT_TRUE(a.InsertAt(30, 3));   // at count: appends
    EXPECT_TRUE(a.InsertAt(-7, -5));  // any negative position appends
    EXPECT_TRUE(a.InsertAt(10, 0));
    EXPECT_EQ(std::vector<LONG>(a.begin(), a.end()), (std::vector<LONG>{10, 0, 1, 2, 30, -7}));
    // With six elements, 7 is the first position refused for an insert and 6 the first refused for
    // a removal.
    EXPECT_EQ(OutOfRangeText([&] { a.InsertAt(1, a.Count() + 1); }), "value outside of BaseArray bounds");
    EXPECT_EQ(OutOfRangeText([&] { a.RemoveAt(a.Count()); }), "value outside of BaseArray bounds");
    EXPECT_EQ(a.Count(), 6);
}

TEST(BaseArrayPositions, GetAtOutsideTheCount) {
    BaseArray<LONG> a;
    Fill(a, 2);
    LONG out = 99;
    EXPECT_EQ(a.GetAt(-1, &out), E_INVALIDARG);
    EXPECT_EQ(a.GetAt(2, &out), E_INVALIDARG);
    EXPECT_EQ(out, 99);
    EXPECT_EQ(a.GetAt(1, &out), S_OK);
    EXPECT_EQ(out, 1);
}

// Emptiness is tested before the bounds: index 0 is outside an empty array too, yet the result is
// the string literal and not std::out_of_range.
TEST(BaseArrayPositions, RemovingFromAnEmptyArrayThrowsItsText) {
    BaseArray<LONG> a;
    ASSERT_TRUE(a.Add(5));
    a.RemoveAt(-1);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(ThrownText([&] { a.RemoveAt(-1); }), "Cannot call Remove on empty BaseArray");
    EXPECT_EQ(ThrownText([&] { a.RemoveAt(0); }), "Cannot call Remove on empty BaseArray");
}

TEST(BaseArrayLent, StorageWithoutRoomRefusesTheFirstElement) {
    BaseArray<LONG> a(nullptr, 0);
    EXPECT_EQ(ThrownText([&] { a.Add(1); }), "Reserved is less than elements");
    EXPECT_EQ(ThrownText([&] { a.InsertAt(1, 0); }), "Reserved is less than elements");
    EXPECT_EQ(a.Count(), 0);
}

TEST(BaseArrayLent, FullLentStorageNeverGrowsNorShrinksNorIsFreed) {
    const int64_t live = com::LiveBlocks(com::AllocationKind::Heap);
    LONG storage[4] = {};
    {
        BaseArray<LONG> a(storage, 4);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(a.Add(i + 1));
        EXPECT_FALSE(a.Add(5));
        EXPECT_FALSE(a.InsertAt(5, 0));
        EXPECT_EQ(a.Count(), 4);
        EXPECT_EQ(a.Capacity(), 4);
        EXPECT_EQ(a.Data(), storage);
        a.RemoveAt(0);
        EXPECT_EQ(a.Data(), storage);
        EXPECT_FALSE(a.OwnsStorage());
    }
    // RemoveAt(0) moved 2, 3 and 4 down inside the caller's own array, and the result outlives the
    // BaseArray.
    EXPECT_EQ(storage[0], 2);
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::Heap), live);
}

TEST(BaseArrayLent, CopyOwnsItsStorage) {
    LONG storage[3] = {7, 8, 9};
    BaseArray<LONG> lent(storage, 3, 3);
    BaseArray<LONG> copy(lent);
    EXPECT_TRUE(copy.OwnsStorage());
    EXPECT_NE(copy.Data(), storage);
    EXPECT_TRUE(copy.Add(10));  // full, and owned: it grows
    // Growing from 3 by the usual step gives 6, less than the first block of 16 LONGs, so 16 is
    // used.
    EXPECT_EQ(copy.Capacity(), 16);
    EXPECT_EQ(std::vector<LONG>(copy.begin(), copy.end()), (std::vector<LONG>{7, 8, 9, 10}));
}

// Sixteen elements fill the first block, so both calls need a new one. It must be obtained before
// the old block is touched, or a failure would lose elements.
TEST(BaseArrayHeapFailure, AddAndInsertReturnFalseAndChangeNothing) {
    BaseArray<LONG> a;
    Fill(a, 16);
    const LONG* data = a.Data();
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(a.Add(16));
    }
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(a.InsertAt(-1, 0));
    }
    EXPECT_EQ(a.Count(), 16);
    EXPECT_EQ(a.Capacity(), 16);
    EXPECT_EQ(a.Data(), data);
    for (LONG i = 0; i < 16; ++i) EXPECT_EQ(a[i], i);
    EXPECT_TRUE(a.Add(16));
}

TEST(BaseArrayHeapFailure, ConstructionAndCopyingThrow) {
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_THROW(BaseArray<LONG>(), std::bad_alloc);
    }
    BaseArray<LONG> source;
    Fill(source, 3);
    {
        com::ScopedAllocationFailure fail(1);
        // The braces matter: BaseArray<LONG>(source) as a statement would declare a new variable
        // named source and copy nothing.
        EXPECT_THROW(BaseArray<LONG>{source}, std::bad_alloc);
    }
    BaseArray<LONG> target;
    Fill(target, 5);
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_THROW(target = source, std::bad_alloc);
    }
    // A failed assignment does not keep the five old elements; it leaves a usable array without
    // storage.
    EXPECT_EQ(target.Count(), 0);
    EXPECT_EQ(target.Capacity(), 0);
    EXPECT_EQ(target.Data(), nullptr);
    // The emptied array starts again with a first block.
    EXPECT_TRUE(target.Add(1));
    EXPECT_EQ(target.Capacity(), 16);
}

TEST(BaseArrayHeapFailure, FirstBlockOfAnEmptiedArray) {
    CountingUnknown object;
    BaseArray<IUnknown*> a;
    ASSERT_TRUE(a.Add(&object));
    // Add takes no reference of its own, so this supplies the one that ReleaseAll gives back.
    object.AddRef();
    a.ReleaseAll();
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(a.Add(&object));
    }
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_TRUE(a.Add(&object));
    EXPECT_EQ(a.Capacity(), 8);
}

TEST(BaseArrayCopy, AssignmentCopiesAndKeepsItsOwnStorage) {
    BaseArray<LONG> source;
    Fill(source, 20);
    BaseArray<LONG> target;
    Fill(target, 2);
    target = source;
    EXPECT_EQ(target.Count(), 20);
    EXPECT_EQ(target.Capacity(), source.Capacity());
    EXPECT_NE(target.Data(), source.Data());
    source[0] = 99;
    EXPECT_EQ(target[0], 0);
}

// Capacity 0 needs no block, so the null data pointer must not be taken for a failed allocation.
TEST(BaseArrayCopy, AssigningAnArrayWithoutStorageDoesNotThrow) {
    BaseArray<LONG> empty(nullptr, 0);
    BaseArray<LONG> full;
    Fill(full, 16);
    EXPECT_NO_THROW(full = empty);
    EXPECT_EQ(full.Count(), 0);
    EXPECT_EQ(full.Capacity(), 0);
    EXPECT_EQ(full.Data(), nullptr);
    BaseArray<LONG> copy(empty);
    EXPECT_EQ(copy.Capacity(), 0);
}

// Assignment gives up the target's old elements, so without a test for self it would destroy what
// it is about to copy.
TEST(BaseArrayCopy, SelfAssignmentKeepsTheElements) {
    BaseArray<LONG> a;
    Fill(a, 5);
    BaseArray<LONG>& alias = a;
    a = alias;
    EXPECT_EQ(std::vector<LONG>(a.begin(), a.end()), (std::vector<LONG>{0, 1, 2, 3, 4}));
}

TEST(BaseArrayInterfaces, ReleaseAllReleasesEachOnceAndEmpties) {
    CountingUnknown x, y;
    BaseArray<IUnknown*> a;
    // The casts give the braced list a single element type, which it needs for deduction. The null
    // entry is stored like the others and must be skipped on release.
    for (IUnknown* p : {static_cast<IUnknown*>(&x), static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(&y)}) {
        if (p) p->AddRef();
        ASSERT_TRUE(a.Add(p));
    }
    a.ReleaseAll();
    EXPECT_EQ(x.Refs(), 1);
    EXPECT_EQ(y.Refs(), 1);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Data(), nullptr);
    ASSERT_TRUE(a.Add(&x));
    EXPECT_EQ(a.Capacity(), 8);
}

// Each Add hands over one reference, so an object added twice needs two AddRefs and gets two
// Releases when the array is destroyed.
TEST(BaseArrayInterfaces, InterfaceArrayReleasesWhenItGoes) {
    CountingUnknown x;
    {
        InterfaceArray<IUnknown> a;
        x.AddRef();
        ASSERT_TRUE(a.Add(&x));
        x.AddRef();
        ASSERT_TRUE(a.Add(&x));
        EXPECT_EQ(x.Refs(), 3);
    }
    EXPECT_EQ(x.Refs(), 1);
    EXPECT_FALSE(x.Misused());
}

// Growth to 1000 elements, the copy, the assignment and the shrinks on the way down to 3 all
// replace or add blocks; one lost anywhere would leave the count higher.
TEST(BaseArrayLifetime, EveryBlockIsFreed) {
    const int64_t live = com::LiveBlocks(com::AllocationKind::Heap);
    {
        BaseArray<LONG> a;
        Fill(a, 1000);
        BaseArray<LONG> b(a);
        BaseArray<LONG> c;
        c = b;
        while (c.Count() > 3) c.RemoveAt(0);
    }
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::Heap), live);
}

}  // namespace
