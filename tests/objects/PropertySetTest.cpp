#include <gtest/gtest.h>

#include <string>

#include "platform/com/Heap.h"
#include "platform/gdb/PropertySet.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

// An object that only counts its references.
class Counted final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IUnknown::iid) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// An owned VARIANT for the tests.
struct Var {
    VARIANT v;
    Var() { VariantInit(&v); }
    explicit Var(LONG i) : Var() {
        v.vt = VT_I4;
        v.lVal = i;
    }
    explicit Var(const char16_t* s) : Var() {
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(s);
    }
    explicit Var(IUnknown* p) : Var() {
        v.vt = VT_UNKNOWN;
        v.punkVal = p;
        p->AddRef();
    }
    ~Var() { VariantClear(&v); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
};

ComPtr<IPropertySet> MakeSet() {
    ComPtr<IPropertySet> set;
    EXPECT_EQ(AfCreateInstance(CLSID_PropertySet, set), S_OK);
    return set;
}

LONG CountOf(IPropertySet* set) {
    LONG n = -1;
    EXPECT_EQ(set->get_Count(&n), S_OK);
    return n;
}

TEST(PropertySet, NamesWithoutCaseAndSetReplaces) {
    auto set = MakeSet();
    EXPECT_EQ(set->SetProperty(u"Database", Var(u"a.gdb").v), S_OK);
    EXPECT_EQ(set->SetProperty(u"VERSION", Var(3).v), S_OK);
    EXPECT_EQ(set->SetProperty(u"DATABASE", Var(u"b.gdb").v), S_OK);
    EXPECT_EQ(CountOf(set), 2);

    Var got;
    EXPECT_EQ(set->GetProperty(u"database", &got.v), S_OK);
    ASSERT_EQ(got.v.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(got.v.bstrVal), u"b.gdb");
    // The out value is cleared before it is filled: no leak of the old text.
    EXPECT_EQ(set->GetProperty(u"Version", &got.v), S_OK);
    EXPECT_EQ(got.v.vt, VT_I4);
    EXPECT_EQ(got.v.lVal, 3);
    // Only ASCII letters fold.
    EXPECT_EQ(set->SetProperty(u"\u00C9T\u00C9", Var(1).v), S_OK);
    EXPECT_EQ(set->GetProperty(u"\u00E9t\u00E9", &got.v), E_FAIL);
    EXPECT_EQ(set->GetProperty(u"\u00C9t\u00C9", &got.v), S_OK);
}

TEST(PropertySet, AbsentNameFailsAndLeavesEmpty) {
    auto set = MakeSet();
    EXPECT_EQ(set->SetProperty(u"a", Var(1).v), S_OK);
    Var got(u"left over");
    EXPECT_EQ(set->GetProperty(u"b", &got.v), E_FAIL);
    EXPECT_EQ(got.v.vt, VT_EMPTY);
    EXPECT_EQ(set->GetProperty(nullptr, &got.v), E_FAIL);
    EXPECT_EQ(set->GetProperty(u"a", nullptr), E_POINTER);
    EXPECT_EQ(set->SetProperty(nullptr, Var(1).v), E_POINTER);
}

TEST(PropertySet, TextsAreCopiedObjectsHeldByReference) {
    Counted object;
    {
        auto set = MakeSet();
        Var text(u"original");
        EXPECT_EQ(set->SetProperty(u"text", text.v), S_OK);
        text.v.bstrVal[0] = u'X';  // the caller's text changes; the stored copy does not
        EXPECT_EQ(set->SetProperty(u"object", Var(&object).v), S_OK);
        EXPECT_EQ(object.refs, 2u);

        Var got;
        EXPECT_EQ(set->GetProperty(u"TEXT", &got.v), S_OK);
        EXPECT_EQ(std::u16string(got.v.bstrVal), u"original");
        EXPECT_EQ(set->GetProperty(u"object", &got.v), S_OK);
        ASSERT_EQ(got.v.vt, VT_UNKNOWN);
        EXPECT_EQ(got.v.punkVal, &object);
        EXPECT_EQ(object.refs, 3u);
        VariantClear(&got.v);

        // Replacing the value releases the old reference.
        EXPECT_EQ(set->SetProperty(u"object", Var(1).v), S_OK);
        EXPECT_EQ(object.refs, 1u);
        EXPECT_EQ(set->SetProperty(u"again", Var(&object).v), S_OK);
        EXPECT_EQ(object.refs, 2u);
    }
    // The set's last release releases what it held.
    EXPECT_EQ(object.refs, 1u);
}

TEST(PropertySet, RemovePropertyKeepsTheOrderOfTheRest) {
    Counted object;
    auto set = MakeSet();
    EXPECT_EQ(set->SetProperty(u"a", Var(1).v), S_OK);
    EXPECT_EQ(set->SetProperty(u"b", Var(&object).v), S_OK);
    EXPECT_EQ(set->SetProperty(u"c", Var(3).v), S_OK);
    EXPECT_EQ(set->RemoveProperty(u"B"), S_OK);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(set->RemoveProperty(u"b"), S_FALSE);
    EXPECT_EQ(CountOf(set), 2);
    Var got;
    EXPECT_EQ(set->GetProperty(u"c", &got.v), S_OK);
    EXPECT_EQ(got.v.lVal, 3);
}

TEST(PropertySet, ByReferenceValuesAreRefused) {
    auto set = MakeSet();
    LONG held = 5;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &held;
    EXPECT_EQ(set->SetProperty(u"a", byRef), E_INVALIDARG);
    EXPECT_EQ(CountOf(set), 0);
}

TEST(PropertySet, IsEqualComparesNamesWithoutCaseAndValuesExactly) {
    Counted object, other;
    auto a = MakeSet();
    auto b = MakeSet();
    a->SetProperty(u"Name", Var(u"x").v);
    a->SetProperty(u"obj", Var(&object).v);
    b->SetProperty(u"OBJ", Var(&object).v);
    b->SetProperty(u"name", Var(u"x").v);
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(a->IsEqual(b, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);

    struct Change {
        const char16_t* name;
        void (*apply)(IPropertySet*, IUnknown*);
    };
    const Change changes[] = {
        {u"different text case", [](IPropertySet* s, IUnknown*) { s->SetProperty(u"name", Var(u"X").v); }},
        {u"different type", [](IPropertySet* s, IUnknown*) { s->SetProperty(u"name", Var(1).v); }},
        {u"other object", [](IPropertySet* s, IUnknown* o) { s->SetProperty(u"obj", Var(o).v); }},
        {u"extra name", [](IPropertySet* s, IUnknown*) { s->SetProperty(u"more", Var(1).v); }},
        {u"missing name", [](IPropertySet* s, IUnknown*) { s->RemoveProperty(u"name"); }},
    };
    for (const Change& c : changes) {
        auto changed = MakeSet();
        changed->SetProperty(u"name", Var(u"x").v);
        changed->SetProperty(u"obj", Var(&object).v);
        c.apply(changed, &other);
        equal = VARIANT_TRUE;
        EXPECT_EQ(a->IsEqual(changed, &equal), S_OK);
        EXPECT_EQ(equal, VARIANT_FALSE) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
}

TEST(PropertySet, FailedCopyLeavesTheOldValue) {
    auto set = MakeSet();
    EXPECT_EQ(set->SetProperty(u"a", Var(u"old").v), S_OK);
    Var text(u"new");
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_EQ(set->SetProperty(u"a", text.v), E_OUTOFMEMORY);
    }
    Var got;
    EXPECT_EQ(set->GetProperty(u"a", &got.v), S_OK);
    EXPECT_EQ(std::u16string(got.v.bstrVal), u"old");
}

}  // namespace
