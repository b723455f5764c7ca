#include <gtest/gtest.h>

#include <string>

#include "platform/com/Heap.h"
#include "platform/com/SafeArray.h"
#include "platform/gdb/PropertySet.h"
#include "platform/ulmix/ClassRegistry.h"
#include "tests/support/CountingUnknown.h"

namespace {

using Counted = testing_support::CountingUnknown;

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

// A VT_ARRAY|VT_VARIANT of texts (or, with asBstr, VT_ARRAY|VT_BSTR).
void TextArray(std::initializer_list<const char16_t*> texts, VARIANT& out, bool asBstr = false) {
    SAFEARRAY* psa = SafeArrayCreateVector(asBstr ? VT_BSTR : VT_VARIANT, 0, static_cast<ULONG>(texts.size()));
    LONG i = 0;
    for (const char16_t* t : texts) {
        Var v(t);
        EXPECT_EQ(SafeArrayPutElement(psa, &i, asBstr ? static_cast<void*>(v.v.bstrVal) : &v.v), S_OK);
        ++i;
    }
    out.vt = VT_ARRAY | (asBstr ? VT_BSTR : VT_VARIANT);
    out.parray = psa;
}

// The elements of a VT_ARRAY|VT_VARIANT, as texts ("#5" for VT_I4 5).
std::vector<std::u16string> Elements(const VARIANT& array) {
    std::vector<std::u16string> out;
    EXPECT_EQ(array.vt, VT_ARRAY | VT_VARIANT);
    if (array.vt != (VT_ARRAY | VT_VARIANT)) return out;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array.parray, 1, &lower);
    SafeArrayGetUBound(array.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        Var e;
        EXPECT_EQ(SafeArrayGetElement(array.parray, &i, &e.v), S_OK);
        if (e.v.vt == VT_BSTR)
            out.emplace_back(e.v.bstrVal);
        else if (e.v.vt == VT_I4)
            out.push_back(u"#" + std::u16string(1, static_cast<char16_t>(u'0' + e.v.lVal)));
        else
            out.push_back(u"?");
    }
    return out;
}

using Texts = std::vector<std::u16string>;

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
        EXPECT_EQ(object.Refs(), 2);

        Var got;
        EXPECT_EQ(set->GetProperty(u"TEXT", &got.v), S_OK);
        EXPECT_EQ(std::u16string(got.v.bstrVal), u"original");
        EXPECT_EQ(set->GetProperty(u"object", &got.v), S_OK);
        ASSERT_EQ(got.v.vt, VT_UNKNOWN);
        EXPECT_EQ(got.v.punkVal, &object);
        EXPECT_EQ(object.Refs(), 3);
        VariantClear(&got.v);

        // Replacing the value releases the old reference.
        EXPECT_EQ(set->SetProperty(u"object", Var(1).v), S_OK);
        EXPECT_EQ(object.Refs(), 1);
        EXPECT_EQ(set->SetProperty(u"again", Var(&object).v), S_OK);
        EXPECT_EQ(object.Refs(), 2);
    }
    // The set's last release releases what it held.
    EXPECT_EQ(object.Refs(), 1);
}

TEST(PropertySet, RemovePropertyKeepsTheOrderOfTheRest) {
    Counted object;
    auto set = MakeSet();
    EXPECT_EQ(set->SetProperty(u"a", Var(1).v), S_OK);
    EXPECT_EQ(set->SetProperty(u"b", Var(&object).v), S_OK);
    EXPECT_EQ(set->SetProperty(u"c", Var(3).v), S_OK);
    EXPECT_EQ(set->RemoveProperty(u"B"), S_OK);
    EXPECT_EQ(object.Refs(), 1);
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

TEST(PropertySet, AllPropertiesInFirstSetOrder) {
    auto set = MakeSet();
    set->SetProperty(u"Server", Var(u"s").v);
    set->SetProperty(u"Instance", Var(2).v);
    set->SetProperty(u"user", Var(3).v);
    set->SetProperty(u"SERVER", Var(4).v);  // replaced in place, first spelling kept
    Var names, values;
    ASSERT_EQ(set->GetAllProperties(&names.v, &values.v), S_OK);
    EXPECT_EQ(Elements(names.v), (Texts{u"Server", u"Instance", u"user"}));
    EXPECT_EQ(Elements(values.v), (Texts{u"#4", u"#2", u"#3"}));

    auto empty = MakeSet();
    ASSERT_EQ(empty->GetAllProperties(&names.v, &values.v), S_OK);  // the old arrays are freed
    EXPECT_EQ(Elements(names.v), Texts{});
    EXPECT_EQ(Elements(values.v), Texts{});
}

TEST(PropertySet, SeveralNamesAtOnce) {
    auto set = MakeSet();
    Var names, values;
    TextArray({u"a", u"b"}, names.v, true);
    TextArray({u"x", u"y"}, values.v);
    EXPECT_EQ(set->SetProperties(names.v, values.v), S_OK);
    Var wanted, got;
    TextArray({u"B", u"A", u"b"}, wanted.v);
    ASSERT_EQ(set->GetProperties(wanted.v, &got.v), S_OK);
    EXPECT_EQ(Elements(got.v), (Texts{u"y", u"x", u"y"}));

    Var absent;
    TextArray({u"a", u"zz"}, absent.v);
    EXPECT_EQ(set->GetProperties(absent.v, &got.v), E_FAIL);
    EXPECT_EQ(got.v.vt, VT_EMPTY);

    // Arguments that do not fit set nothing.
    Var three, notNames;
    TextArray({u"c", u"d", u"e"}, three.v);
    EXPECT_EQ(set->SetProperties(three.v, values.v), E_INVALIDARG);
    EXPECT_EQ(set->SetProperties(Var(1).v, values.v), E_INVALIDARG);
    SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 2);
    notNames.v.vt = VT_ARRAY | VT_I4;
    notNames.v.parray = numbers;
    EXPECT_EQ(set->SetProperties(notNames.v, values.v), E_INVALIDARG);
    EXPECT_EQ(CountOf(set), 2);
}

TEST(PropertySet, ArraysAreCopiedAndCompared) {
    auto set = MakeSet();
    Var list;
    TextArray({u"one", u"two"}, list.v);
    EXPECT_EQ(set->SetProperty(u"list", list.v), S_OK);
    LONG i = 0;
    Var changed(u"changed");
    SafeArrayPutElement(list.v.parray, &i, &changed.v);  // the stored copy keeps "one"
    Var got;
    EXPECT_EQ(set->GetProperty(u"list", &got.v), S_OK);
    EXPECT_NE(got.v.parray, list.v.parray);
    EXPECT_EQ(Elements(got.v), (Texts{u"one", u"two"}));

    auto same = MakeSet();
    auto other = MakeSet();
    Var copy, different;
    TextArray({u"one", u"two"}, copy.v);
    TextArray({u"one", u"Two"}, different.v);
    same->SetProperty(u"LIST", copy.v);
    other->SetProperty(u"list", different.v);
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(set->IsEqual(same, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    EXPECT_EQ(set->IsEqual(other, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
}

TEST(PropertySet, FailedArrayOutputLeavesBothEmptyAndLeaksNothing) {
    auto set = MakeSet();
    set->SetProperty(u"a", Var(u"x").v);
    set->SetProperty(u"b", Var(u"y").v);
    int64_t before = com::LiveBlocks();
    for (int nth = 1; nth <= 8; ++nth) {
        Var names, values;
        HRESULT hr;
        {
            com::ScopedAllocationFailure fail(nth);
            hr = set->GetAllProperties(&names.v, &values.v);
        }
        if (hr == S_OK) break;
        EXPECT_EQ(hr, E_OUTOFMEMORY) << nth;
        EXPECT_EQ(names.v.vt, VT_EMPTY) << nth;
        EXPECT_EQ(values.v.vt, VT_EMPTY) << nth;
        EXPECT_EQ(com::LiveBlocks(), before) << nth;
    }
}

}  // namespace
