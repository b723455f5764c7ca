/*
 * Checks creating objects by class id and looking up program names, both against a registry that
 * scoped overrides change for as long as they live. A small reference-counted object plays the
 * registered class, and its count of live instances shows whether a failed creation left anything
 * behind. Where a call must clear its output, the variable starts with a dummy value, so that a
 * call which leaves it untouched is noticed.
 */
#include <gtest/gtest.h>

#include "platform/com/Heap.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ReplicaFileLog.h"

namespace {

constexpr CLSID kTestClass = MakeGuid("{6C1E3F2A-5B47-4D0E-9A21-3F6B8C7D9E01}");
constexpr CLSID kUnknownClass = MakeGuid("{6C1E3F2A-5B47-4D0E-9A21-3F6B8C7D9E02}");

// An instance starts with one reference, which belongs to its creator, and deletes itself when the
// last one is released. One on the stack must therefore not be released down to zero.
struct Thing : IUnknown {
    static inline int live = 0;
    ULONG refs = 1;
    IUnknown* outer = nullptr;
    Thing() { ++live; }
    virtual ~Thing() { --live; }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IUnknown::iid) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The count is kept in a local because refs is gone once the object has deleted itself.
        ULONG r = --refs;
        if (r == 0) delete this;
        return r;
    }
};

TEST(ClassRegistry, UnknownClassIsNotRegistered) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(AfCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IUnknown::iid, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(AfCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IUnknown::iid, nullptr), E_POINTER);
    LPOLESTR progId = reinterpret_cast<LPOLESTR>(0x1);
    EXPECT_EQ(ProgIDFromCLSID(kUnknownClass, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}

TEST(ClassRegistry, ScopedOverrideCreatesAndRefusesAggregation) {
    {
        ScopedClassOverride o(kTestClass, MakeFactory<Thing>(), u"Test.Thing");
        ComPtr<IUnknown> p;
        ASSERT_EQ(AfCreateInstance(kTestClass, p), S_OK);
        EXPECT_EQ(Thing::live, 1);
        Thing outer;
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(AfCreateInstance(kTestClass, &outer, CLSCTX_ALL, IUnknown::iid, &out), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(out, nullptr);
        // An interface the object lacks fails and leaves nothing behind.
        out = reinterpret_cast<void*>(0x1);
        // A class id serves as the interface id here. QueryInterface accepts only IUnknown::iid,
        // so the new object is refused and has to be destroyed again.
        EXPECT_EQ(AfCreateInstance(kTestClass, nullptr, CLSCTX_ALL, kUnknownClass, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(Thing::live, 2);  // p and the outer on the stack

        LPOLESTR progId = nullptr;
        ASSERT_EQ(ProgIDFromCLSID(kTestClass, &progId), S_OK);
        EXPECT_EQ(std::u16string(progId), u"Test.Thing");
        // The caller owns the returned text and frees it with the COM task allocator.
        CoTaskMemFree(progId);
        EXPECT_EQ(ProgIDFromCLSID(kTestClass, nullptr), E_INVALIDARG);
        CLSID found = GUID_NULL;
        ASSERT_EQ(CLSIDFromProgID(u"test.THING", &found), S_OK);  // without case
        EXPECT_EQ(found, kTestClass);
    }
    EXPECT_EQ(Thing::live, 0);
    EXPECT_FALSE(ClassRegistry::Instance().IsRegistered(kTestClass));
    // Starts as a real id, so that GUID_NULL below shows that the failed lookup cleared it.
    CLSID found = kTestClass;
    EXPECT_EQ(CLSIDFromProgID(u"Test.Thing", &found), CO_E_CLASSSTRING);
    EXPECT_EQ(found, GUID_NULL);
    EXPECT_FALSE(ClassRegistry::Instance().IsRegistered(kTestClass));
}

TEST(ClassRegistry, OverridesStackAndCanHideAClass) {
    ScopedClassOverride outer(kTestClass, MakeFactory<Thing>());
    {
        // A null factory hides the class although the outer override still has one: the innermost
        // override wins until it is destroyed.
        ScopedClassOverride hide(kTestClass, nullptr);
        ComPtr<IUnknown> p;
        EXPECT_EQ(AfCreateInstance(kTestClass, p), REGDB_E_CLASSNOTREG);
        EXPECT_FALSE(p);
        // A hidden platform class is not found by its name either.
        ScopedClassOverride hideLog(CLSID_ReplicaFileLog, nullptr);
        CLSID found;
        EXPECT_EQ(CLSIDFromProgID(u"Ulmix.ReplicaFileLog", &found), CO_E_CLASSSTRING);
    }
    // Both hiding overrides ended with the block, so the platform class has its name again and the
    // test class its outer factory.
    CLSID found;
    ASSERT_EQ(CLSIDFromProgID(u"Ulmix.ReplicaFileLog", &found), S_OK);
    EXPECT_EQ(found, CLSID_ReplicaFileLog);
    ComPtr<IUnknown> p;
    EXPECT_EQ(AfCreateInstance(kTestClass, p), S_OK);
}

TEST(ClassRegistry, FailingFactoryLeavesOutNull) {
    // Stores a bogus pointer and then fails, so the null checked below has to come from
    // AfCreateInstance clearing the output afterwards.
    ScopedClassOverride o(kTestClass, [](IUnknown*, REFIID, void** ppv) {
        *ppv = reinterpret_cast<void*>(0x1);  // a careless factory
        return E_OUTOFMEMORY;
    });
    void* out = nullptr;
    EXPECT_EQ(AfCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IUnknown::iid, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
