/*
 * Checks the enumerators over relationship classes, connection points and strings, and the
 * container that hands out connection points. The doubles start with one reference, so the counts
 * tell who holds an item: the relationship class enumerator holds each of its items, Enumerator
 * holds only its owner, and EnumBSTR holds copies of the strings. What Next delivers belongs to
 * the caller, who releases or frees it before the final counts are read. Some out parameters start
 * as the invalid pointer 1, so a call that fails to store null is noticed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frame/Enumerators.h"
#include "platform/com/Heap.h"
#include "tests/support/ClassDoubles.h"
#include "tests/support/ConnectionPointDoubles.h"

namespace {

using testing_support::ConnectionPointContainerDouble;
using testing_support::ConnectionPointDouble;
using testing_support::CountingObject;

// A relationship class that only counts its references.
class RelationshipClassDouble final : public CountingObject<testing_support::RelationshipClassStub> {};
using PointEnumerator = Enumerator<IEnumConnectionPoints, IConnectionPoint>;

constexpr IID kEventsA = MakeGuid("{6B2F0D11-4E8A-4C3B-9D1E-5A7C2B3D4E01}");
constexpr IID kEventsB = MakeGuid("{6B2F0D11-4E8A-4C3B-9D1E-5A7C2B3D4E02}");

// The array gets bare pointers and takes no references, so objects must outlive it and whatever
// uses those pointers without holding them.
template <typename I, typename T>
BaseArray<I*> ArrayOf(std::vector<std::unique_ptr<T>>& objects) {
    BaseArray<I*> array;
    for (auto& o : objects) array.Add(o.get());
    return array;
}

std::vector<std::unique_ptr<ConnectionPointDouble>> Points(int count) {
    std::vector<std::unique_ptr<ConnectionPointDouble>> points;
    // Each double is allocated on its own, so growth of the vector moves only the unique_ptrs and
    // addresses already taken stay valid.
    for (int i = 0; i < count; ++i) points.push_back(std::make_unique<ConnectionPointDouble>(kEventsA));
    return points;
}

TEST(SimpleEnumerator, AnswersItsOwnInterfaceAndNotTheItems) {
    RelationshipClassDouble item;
    BaseArray<IRelationshipClass*> items;
    items.Add(&item);
    ComPtr<IEnumRelationshipClass> classes;
    ASSERT_EQ(EnumRelationshipClass::Create(items, &classes), S_OK);

    // The enumerator is no relationship class: asking it for one must not hand out the
    // enumerator under the relationship class's interface.
    void* asClass = reinterpret_cast<void*>(1);
    EXPECT_EQ(classes->QueryInterface(IRelationshipClass::iid, &asClass), E_NOINTERFACE);
    EXPECT_EQ(asClass, nullptr);
    ComPtr<IEnumRelationshipClass> again;
    EXPECT_EQ(classes->QueryInterface(IEnumRelationshipClass::iid, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again.Get(), classes.Get());
    ComPtr<IUnknown> identity;
    EXPECT_EQ(classes->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)), S_OK);
}

TEST(SimpleEnumerator, HoldsItsItemsAndHandsOutReferencesInOrder) {
    std::vector<std::unique_ptr<RelationshipClassDouble>> objects;
    for (int i = 0; i < 3; ++i) objects.push_back(std::make_unique<RelationshipClassDouble>());
    ComPtr<IEnumRelationshipClass> classes;
    {
        BaseArray<IRelationshipClass*> items = ArrayOf<IRelationshipClass>(objects);
        ASSERT_EQ(EnumRelationshipClass::Create(items, &classes), S_OK);
    }  // the source array goes; the enumerator keeps its copy
    // One reference is the test's and one the enumerator's, which is why the items do not depend
    // on the array destroyed above.
    for (auto& o : objects) EXPECT_EQ(o->Refs(), 2);

    // The second round shows that Reset returns to the first item after the end has been reached.
    for (int round = 0; round < 2; ++round) {
        for (auto& o : objects) {
            IRelationshipClass* next = nullptr;
            ASSERT_EQ(classes->Next(&next), S_OK);
            EXPECT_EQ(next, o.get());
            EXPECT_EQ(o->Refs(), 3);
            next->Release();
        }
        IRelationshipClass* end = reinterpret_cast<IRelationshipClass*>(1);
        EXPECT_EQ(classes->Next(&end), S_FALSE);
        EXPECT_EQ(end, nullptr);
        EXPECT_EQ(classes->Reset(), S_OK);
    }
    EXPECT_EQ(classes->Next(nullptr), E_POINTER);

    classes = nullptr;
    for (auto& o : objects) {
        EXPECT_EQ(o->Refs(), 1);
        EXPECT_FALSE(o->Misused());
    }
}

TEST(SimpleEnumerator, OverNoItemsEndsAtOnceAndCountsItself) {
    const LONG live = tavo::Unknown::LiveObjectCount();
    BaseArray<IRelationshipClass*> none;
    ComPtr<IEnumRelationshipClass> classes;
    // An empty list is not an error: Create still makes an enumerator, and the live object count
    // rises by one.
    ASSERT_EQ(EnumRelationshipClass::Create(none, &classes), S_OK);
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live + 1);
    IRelationshipClass* next = nullptr;
    EXPECT_EQ(classes->Next(&next), S_FALSE);
    EXPECT_EQ(next, nullptr);
    classes = nullptr;
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live);
    EXPECT_EQ(EnumRelationshipClass::Create(none, nullptr), E_POINTER);
}

TEST(SimpleEnumerator, ACopyThatCannotBeMadeIsOutOfMemory) {
    RelationshipClassDouble item;
    BaseArray<IRelationshipClass*> items;
    items.Add(&item);
    bool refused = false;
    // Fails the first allocation in one pass and the second in the other. How many Create makes is
    // left open: a pass that never reaches the failing one succeeds and is skipped, and refused
    // makes sure that at least one pass did fail.
    for (int nth = 1; nth <= 2; ++nth) {
        ComPtr<IEnumRelationshipClass> classes;
        HRESULT hr;
        {
            com::ScopedAllocationFailure failure(nth);
            hr = EnumRelationshipClass::Create(items, &classes);
        }
        if (hr == S_OK) continue;
        refused = true;
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        EXPECT_EQ(classes.Get(), nullptr);
        // When Create fails, no reference may be left behind on the item.
        EXPECT_EQ(item.Refs(), 1);
    }
    EXPECT_TRUE(refused);
}

TEST(Enumerator, NextFillsWhatIsLeftAndNullsTheRest) {
    auto objects = Points(7);
    BaseArray<IConnectionPoint*> items = ArrayOf<IConnectionPoint>(objects);
    ComPtr<IEnumConnectionPoints> points;
    // Attach takes over the reference the new enumerator starts with and adds none. With a null
    // owner, only objects keeps the items alive.
    points.Attach(new PointEnumerator(nullptr, items));
    // No references are taken on the items: the owner keeps them alive.
    for (auto& o : objects) EXPECT_EQ(o->Refs(), 1);

    IConnectionPoint* slots[5];
    ULONG fetched = 99;
    ASSERT_EQ(points->Next(5, slots, &fetched), S_OK);
    EXPECT_EQ(fetched, 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(slots[i], objects[i].get());
        slots[i]->Release();
    }
    // S_OK means that at least one item came, not all five, so a caller must go by fetched. The
    // slots after it are set to null, replacing pointers left from the first call.
    ASSERT_EQ(points->Next(5, slots, &fetched), S_OK);  // two were left
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(slots[0], objects[5].get());
    EXPECT_EQ(slots[1], objects[6].get());
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_EQ(slots[4], nullptr);
    slots[0]->Release();
    slots[1]->Release();
    ASSERT_EQ(points->Next(5, slots, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(slots[0], nullptr);

    EXPECT_EQ(points->Next(1, nullptr, &fetched), E_POINTER);
    // The pointer for the fetched count is required even when a single item is asked for.
    EXPECT_EQ(points->Next(1, slots, nullptr), E_POINTER);
    points = nullptr;
    for (auto& o : objects) EXPECT_EQ(o->Refs(), 1);
}

TEST(Enumerator, SkipStopsAtTheEnd) {
    auto objects = Points(3);
    BaseArray<IConnectionPoint*> items = ArrayOf<IConnectionPoint>(objects);
    ComPtr<IEnumConnectionPoints> points;
    points.Attach(new PointEnumerator(nullptr, items));
    IConnectionPoint* slot = nullptr;
    ULONG fetched = 0;

    EXPECT_EQ(points->Skip(2), S_OK);
    ASSERT_EQ(points->Next(1, &slot, &fetched), S_OK);
    EXPECT_EQ(slot, objects[2].get());
    slot->Release();

    // Past the end, by a little or by more than any position can hold.
    for (ULONG count : {ULONG{1}, ULONG{5}, ULONG{0x7FFFFFFF}, ULONG{0x80000000}, ULONG{0xFFFFFFFF}}) {
        points->Reset();
        // As a signed 32-bit number 0x80000000 is negative, and position plus count can wrap, so
        // Skip has to stop at the end and not simply add. Of these counts only 1 stays within the
        // three items.
        EXPECT_EQ(points->Skip(count), count >= 3 ? S_FALSE : S_OK) << count;
        if (count < 3) continue;
        EXPECT_EQ(points->Next(1, &slot, &fetched), S_FALSE) << count;
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(fetched, 0u);
    }
    points->Reset();
    EXPECT_EQ(points->Skip(0xFFFFFFFF), S_FALSE);
    // The position is 3 by now. Added in 32 bits, 3 + 0xFFFFFFFF wraps to 2, and Next would
    // deliver objects[2] again.
    EXPECT_EQ(points->Skip(0xFFFFFFFF), S_FALSE);  // from the end, once more
    EXPECT_EQ(points->Next(1, &slot, &fetched), S_FALSE);
}

TEST(Enumerator, CloneStartsWhereTheOriginalIsAndKeepsTheOwnerAlive) {
    auto objects = Points(3);
    BaseArray<IConnectionPoint*> items = ArrayOf<IConnectionPoint>(objects);
    CountingObject<IUnknown> owner;
    ComPtr<IEnumConnectionPoints> points;
    points.Attach(new PointEnumerator(&owner, items));
    EXPECT_EQ(owner.Refs(), 2);

    IConnectionPoint* slot = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(points->Next(1, &slot, &fetched), S_OK);
    slot->Release();
    ComPtr<IEnumConnectionPoints> copy;
    ASSERT_EQ(points->Clone(&copy), S_OK);
    // The test, the original and the clone hold one reference each. The clone needs its own
    // because it may outlive the original.
    EXPECT_EQ(owner.Refs(), 3);
    ASSERT_EQ(copy->Next(1, &slot, &fetched), S_OK);
    // One Next had moved the original to position 1, where the clone starts. The clone's Next does
    // not move the original, which delivers the same item below.
    EXPECT_EQ(slot, objects[1].get());
    slot->Release();
    // Each goes on from its own position.
    ASSERT_EQ(points->Next(1, &slot, &fetched), S_OK);
    EXPECT_EQ(slot, objects[1].get());
    slot->Release();
    EXPECT_EQ(points->Clone(nullptr), E_POINTER);

    points = nullptr;
    copy = nullptr;
    EXPECT_EQ(owner.Refs(), 1);
    EXPECT_FALSE(owner.Misused());
}

TEST(EnumBSTR, HandsOutCopiesOfItsOwnCopies) {
    std::vector<BSTR> source = {SysAllocString(u"Parcels"), SysAllocString(u"Roads")};
    ComPtr<IEnumBSTR> names;
    {
        BaseArray<BSTR> array;
        // Only the BSTR pointer is stored here. The text is duplicated when EnumBSTR is
        // constructed, so the source strings must not be freed before that.
        for (BSTR s : source) array.Add(s);
        names.Attach(new EnumBSTR(array));
    }
    for (BSTR s : source) SysFreeString(s);  // the caller's strings go at once

    // The second round must read Parcels again although the first overwrote a letter, so Next has
    // to duplicate the string on each call.
    for (int round = 0; round < 2; ++round) {
        BSTR text = nullptr;
        ASSERT_EQ(names->Next(&text), S_OK);
        EXPECT_EQ(std::u16string_view(text), u"Parcels");
        text[0] = u'X';  // the caller's copy is the caller's
        SysFreeString(text);
        ASSERT_EQ(names->Next(&text), S_OK);
        EXPECT_EQ(std::u16string_view(text), u"Roads");
        SysFreeString(text);
        text = reinterpret_cast<BSTR>(1);
        EXPECT_EQ(names->Next(&text), S_FALSE);
        EXPECT_EQ(text, nullptr);
        names->Reset();
    }
    EXPECT_EQ(names->Next(nullptr), E_POINTER);

    ComPtr<IEnumBSTR> again;
    EXPECT_EQ(names->QueryInterface(IEnumBSTR::iid, reinterpret_cast<void**>(&again)), S_OK);
}

TEST(EnumBSTR, FreesEverythingItCopiedAndRefusesWithoutMemory) {
    // Literals are accepted as well as BSTRs. They must never reach SysFreeString; what the
    // enumerator frees are its own copies.
    BaseArray<const OLECHAR*> array;
    array.Add(u"a");
    array.Add(u"b");
    array.Add(u"c");
    const auto live = com::LiveBlocks(com::AllocationKind::String);
    {
        ComPtr<IEnumBSTR> names;
        names.Attach(new EnumBSTR(array));
        EXPECT_EQ(com::LiveBlocks(com::AllocationKind::String), live + 3);
    }
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::String), live);
    for (int nth = 1; nth <= 4; ++nth) {
        com::ScopedAllocationFailure failure(nth);
        // No destructor runs for an object whose constructor throws, so strings copied before the
        // failure must be freed on the way out. With nth = 4, for example, earlier copies already
        // exist, and the count below would show any that were left.
        EXPECT_THROW((void)new EnumBSTR(array), std::bad_alloc) << nth;
    }
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::String), live);
}

TEST(ConnectionPointContainer, EnumeratesAndFindsItsPoints) {
    // Declared before the container, so the points are destroyed after it and the pointers it
    // keeps stay valid.
    ConnectionPointDouble first(kEventsA), second(kEventsB), third(kEventsA);
    ComPtr<ConnectionPointContainerDouble> container;
    container.Attach(new ConnectionPointContainerDouble());
    EXPECT_EQ(container->Capacity(), 8);  // first room for 8 points

    IEnumConnectionPoints* nothing = reinterpret_cast<IEnumConnectionPoints*>(1);
    // Without points the container returns an error and null, not an enumerator that ends at once.
    EXPECT_EQ(container->EnumConnectionPoints(&nothing), OLE_E_NOCONNECTION);
    EXPECT_EQ(nothing, nullptr);
    ComPtr<IEnumConnectionPoints> points;

    for (auto* p : {&first, &second, &third}) container->Append(p);
    ComPtr<IConnectionPoint> found;
    ASSERT_EQ(container->FindConnectionPoint(kEventsA, &found), S_OK);
    EXPECT_EQ(found.Get(), &first);  // the first of two in list order
    ASSERT_EQ(container->FindConnectionPoint(kEventsB, &found), S_OK);
    EXPECT_EQ(found.Get(), &second);
    found = nullptr;
    IConnectionPoint* none = &first;
    EXPECT_EQ(container->FindConnectionPoint(IUnknown::iid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    // InternalAddRef returns the new count: the test's reference, the enumerator's and the one
    // just added make 3. The next line takes the last one back, or the container would never be
    // destroyed.
    EXPECT_EQ(container->InternalAddRef(), 3u);  // the enumerator holds the container
    container->InternalRelease();
    IConnectionPoint* slots[3];
    ULONG fetched = 0;
    ASSERT_EQ(points->Next(3, slots, &fetched), S_OK);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(slots[0], &first);
    EXPECT_EQ(slots[2], &third);
    for (auto* s : slots) s->Release();
    points = nullptr;

    // The enumerator has already gone, so this drops the last reference to the container, and the
    // points must be back at the count they started with.
    container = nullptr;
    for (auto* p : {&first, &second, &third}) {
        EXPECT_EQ(p->Refs(), 1);
        EXPECT_FALSE(p->Misused());
    }
}

}  // namespace
