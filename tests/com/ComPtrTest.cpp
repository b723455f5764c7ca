/*
 * Checks when ComPtr adds, moves and releases references, using objects whose count can be read
 * and which set a flag when deleted. The tests hand an object's creation reference to a pointer
 * with Attach, follow the count through each operation, and mostly end by checking the flag, which
 * catches a leaked reference.
 */
#include <gtest/gtest.h>

#include <utility>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Unknown.h"
#include "tests/support/CountedObject.h"

namespace {

using comtest::CountedObject;
using comtest::IProbe;

// Fills an out parameter with a new reference, as a called operation does.
HRESULT HandOut(IProbe* source, IProbe** out) {
    // The added reference belongs to whoever receives *out, so the caller's own reference to
    // source remains and must be released separately.
    source->AddRef();
    *out = source;
    return S_OK;
}

TEST(ComPtr, CopyMoveAndRelease) {
    bool deleted = false;
    auto* obj = new CountedObject(&deleted);
    {
        ComPtr<IProbe> a;
        a.Attach(obj);  // takes over the creation reference
        EXPECT_EQ(obj->Refs(), 1u);
        ComPtr<IProbe> b = a;
        EXPECT_EQ(obj->Refs(), 2u);
        ComPtr<IProbe> c = std::move(b);
        EXPECT_EQ(obj->Refs(), 2u);
        EXPECT_FALSE(b);
        b = c;
        EXPECT_EQ(obj->Refs(), 3u);
        b = b;  // self-assignment keeps the count
        EXPECT_EQ(obj->Refs(), 3u);
        c = nullptr;
        EXPECT_EQ(obj->Refs(), 2u);
        EXPECT_EQ(a->Value(), 7);
    }
    // a and b held the last two references, and leaving the block released both.
    EXPECT_TRUE(deleted);
}

TEST(ComPtr, AddressOfReleasesTheOldReference) {
    bool firstDeleted = false, secondDeleted = false;
    auto* first = new CountedObject(&firstDeleted);
    auto* second = new CountedObject(&secondDeleted);
    ComPtr<IProbe> p;
    p.Attach(first);
    ASSERT_EQ(HandOut(second, &p), S_OK);  // &p lets go of `first` before the call fills it
    EXPECT_TRUE(firstDeleted);
    // One is the creation reference, never attached to a pointer, and the other is p's. That is
    // why the test calls Release itself before p.Reset() can delete the object.
    EXPECT_EQ(second->Refs(), 2u);
    EXPECT_EQ(p.Get(), second);
    second->Release();
    p.Reset();
    EXPECT_TRUE(secondDeleted);
}

TEST(ComPtr, AttachDetachHandOverWithoutCounting) {
    bool deleted = false;
    auto* obj = new CountedObject(&deleted);
    ComPtr<IProbe> p;
    p.Attach(obj);
    // Detach empties p without releasing, so the reference now rests with raw and would leak if it
    // were not attached again below.
    IProbe* raw = p.Detach();
    EXPECT_FALSE(p);
    EXPECT_EQ(obj->Refs(), 1u);
    EXPECT_FALSE(deleted);
    IProbe* copied = nullptr;
    p.Attach(raw);
    // CopyTo adds a reference for the receiver, while p keeps its own; hence the manual Release.
    ASSERT_EQ(p.CopyTo(&copied), S_OK);
    EXPECT_EQ(obj->Refs(), 2u);
    copied->Release();
    p.Reset();
    EXPECT_TRUE(deleted);
}

TEST(ComPtr, ConstructionFromAnotherInterfaceQueries) {
    bool deleted = false;
    auto* obj = new CountedObject(&deleted);
    ComPtr<IProbe> probe;
    probe.Attach(obj);

    // Converting to another interface queries the object, and a successful query leaves one more
    // reference.
    ComPtr<IUnknown> unknown(probe);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(obj->Refs(), 2u);

    // The object has no IDispatch or connection points: the pointer is null, no count kept.
    ComPtr<IDispatch> dispatch(probe);
    EXPECT_FALSE(dispatch);
    ComPtr<IConnectionPointContainer> container(unknown.Get());
    EXPECT_FALSE(container);
    EXPECT_EQ(obj->Refs(), 2u);

    ComPtr<IProbe> back;
    // As reports the result of the query, whereas the converting constructor shows a failure only
    // as a null pointer.
    ASSERT_EQ(unknown.As(back), S_OK);
    EXPECT_EQ(back.Get(), obj);
    EXPECT_EQ(obj->Refs(), 3u);
    ComPtr<IDispatch> none;
    EXPECT_EQ(unknown.As(none), E_NOINTERFACE);
    back.Reset();
    unknown.Reset();
    probe.Reset();
    EXPECT_TRUE(deleted);
}

TEST(ComPtr, IdentityIsComparedThroughIUnknown) {
    // Created with true, this object answers IDispatch, which the objects created without it do
    // not.
    auto* obj = new CountedObject(nullptr, true);
    ComPtr<IProbe> probe;
    probe.Attach(obj);
    ComPtr<IDispatch> dispatch(probe);
    ASSERT_TRUE(dispatch);
    // Two different interface pointers of one object.
    EXPECT_NE(static_cast<void*>(dispatch.Get()), static_cast<void*>(probe.Get()));
    EXPECT_TRUE(IsSameObject(probe, dispatch));
    // The comparison operator has to agree with IsSameObject even though the raw addresses differ.
    EXPECT_TRUE(probe == dispatch);

    ComPtr<IProbe> other;
    other.Attach(new CountedObject());
    EXPECT_FALSE(IsSameObject(probe, other));
    // Null is the same as null but not the same as an object.
    EXPECT_FALSE(IsSameObject(probe.Get(), nullptr));
    EXPECT_TRUE(IsSameObject(nullptr, nullptr));
}

}  // namespace
