/*
 * Exercises a set of named VARIANT values: names match without regard to ASCII case, texts and
 * arrays are copied, and objects are held by reference. TextArray and Elements turn texts into
 * SAFEARRAYs and back, for the calls that take or hand out several names or values at once. A
 * counting object shows when references are taken and given up, and injected allocation failures
 * show that a failed call leaves the old value or empty outputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/Heap.h"
#include "platform/com/SafeArray.h"
#include "platform/gdb/PropertySet.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/CountingUnknown.h"

namespace {

using Counted = testing_support::CountingUnknown;

using Var = Variant;

// A VT_ARRAY|VT_VARIANT of texts (or, with asBstr, VT_ARRAY|VT_BSTR).
void TextArray(std::initializer_list<const char16_t*> texts, VARIANT& out, bool asBstr = false) {
    SAFEARRAY* psa = SafeArrayCreateVector(asBstr ? VT_BSTR : VT_VARIANT, 0, static_cast<ULONG>(texts.size()));
    LONG i = 0;
    for (const char16_t* t : texts) {
        Var v(t);
        // SafeArrayPutElement takes the BSTR itself for a VT_BSTR array but a pointer to the
        // VARIANT for a VT_VARIANT one. It stores a copy in both cases, so v may go at the end of
        // each round.
        EXPECT_EQ(SafeArrayPutElement(psa, &i, asBstr ? static_cast<void*>(v.bstrVal) : &v), S_OK);
        ++i;
    }
    // The new array passes to out, whose earlier content is overwritten without being cleared, so
    // callers hand in a fresh VARIANT.
    out.vt = VT_ARRAY | (asBstr ? VT_BSTR : VT_VARIANT);
    out.parray = psa;
}

// The elements of a VT_ARRAY|VT_VARIANT, as texts ("#5" for VT_I4 5).
std::vector<std::u16string> Elements(const VARIANT& array) {
    std::vector<std::u16string> out;
    EXPECT_EQ(array.vt, VT_ARRAY | VT_VARIANT);
    // EXPECT does not stop the function, and parray means nothing under another type, so it has to
    // leave here.
    if (array.vt != (VT_ARRAY | VT_VARIANT)) return out;
    // Bounds 0 and -1 describe an empty array, for which the loop does not run.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array.parray, 1, &lower);
    SafeArrayGetUBound(array.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        Var e;
        EXPECT_EQ(SafeArrayGetElement(array.parray, &i, &e), S_OK);
        // A number becomes one character, u'0' + lVal, so only 0 to 9 read as digits: 4 gives
        // "#4".
        if (e.vt == VT_BSTR)
            out.emplace_back(e.bstrVal);
        else if (e.vt == VT_I4)
            out.push_back(u"#" + std::u16string(1, static_cast<char16_t>(u'0' + e.lVal)));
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
    EXPECT_EQ(set->SetProperty(u"Database", Var(u"a.gdb")), S_OK);
    EXPECT_EQ(set->SetProperty(u"VERSION", Var(3)), S_OK);
    EXPECT_EQ(set->SetProperty(u"DATABASE", Var(u"b.gdb")), S_OK);
    EXPECT_EQ(CountOf(set), 2);

    Var got;
    EXPECT_EQ(set->GetProperty(u"database", &got), S_OK);
    // ASSERT rather than EXPECT, because bstrVal is read next and is a pointer only when the type
    // is VT_BSTR.
    ASSERT_EQ(got.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(got.bstrVal), u"b.gdb");
    // The out value is cleared before it is filled: no leak of the old text.
    EXPECT_EQ(set->GetProperty(u"Version", &got), S_OK);
    EXPECT_EQ(got.vt, VT_I4);
    EXPECT_EQ(got.lVal, 3);
    // Only ASCII letters fold.
    EXPECT_EQ(set->SetProperty(u"\u00C9T\u00C9", Var(1)), S_OK);
    // U+00C9 and U+00E9 differ only in case but are not ASCII, so this name is absent. The next
    // lookup differs from the stored name only in t against T, and is found.
    EXPECT_EQ(set->GetProperty(u"\u00E9t\u00E9", &got), E_FAIL);
    EXPECT_EQ(set->GetProperty(u"\u00C9t\u00C9", &got), S_OK);
}

TEST(PropertySet, AbsentNameFailsAndLeavesEmpty) {
    auto set = MakeSet();
    EXPECT_EQ(set->SetProperty(u"a", Var(1)), S_OK);
    // The old text lets the check below show that a failed read clears the output instead of
    // leaving it alone.
    Var got(u"left over");
    EXPECT_EQ(set->GetProperty(u"b", &got), E_FAIL);
    EXPECT_EQ(got.vt, VT_EMPTY);
    // Reading a null name fails like an absent one, while setting under a null name is E_POINTER.
    EXPECT_EQ(set->GetProperty(nullptr, &got), E_FAIL);
    EXPECT_EQ(set->GetProperty(u"a", nullptr), E_POINTER);
    EXPECT_EQ(set->SetProperty(nullptr, Var(1)), E_POINTER);
}

TEST(PropertySet, TextsAreCopiedObjectsHeldByReference) {
    Counted object;
    {
        auto set = MakeSet();
        Var text(u"original");
        EXPECT_EQ(set->SetProperty(u"text", text), S_OK);
        text.bstrVal[0] = u'X';  // the caller's text changes; the stored copy does not
        EXPECT_EQ(set->SetProperty(u"object", Var(&object)), S_OK);
        // One reference is the object's own and one is the set's; the temporary Var gave its own
        // back at the end of the statement above.
        EXPECT_EQ(object.Refs(), 2);

        Var got;
        EXPECT_EQ(set->GetProperty(u"TEXT", &got), S_OK);
        EXPECT_EQ(std::u16string(got.bstrVal), u"original");
        EXPECT_EQ(set->GetProperty(u"object", &got), S_OK);
        ASSERT_EQ(got.vt, VT_UNKNOWN);
        EXPECT_EQ(got.punkVal, &object);
        // The third reference belongs to got, so the value handed out stays valid apart from the
        // set.
        EXPECT_EQ(object.Refs(), 3);
        // Without this, got would still hold a reference and the count after the replacement would
        // be 2, not 1.
        VariantClear(&got);

        // Replacing the value releases the old reference.
        EXPECT_EQ(set->SetProperty(u"object", Var(1)), S_OK);
        EXPECT_EQ(object.Refs(), 1);
        EXPECT_EQ(set->SetProperty(u"again", Var(&object)), S_OK);
        EXPECT_EQ(object.Refs(), 2);
    }
    // The set's last release releases what it held.
    EXPECT_EQ(object.Refs(), 1);
}

TEST(PropertySet, RemovePropertyKeepsTheOrderOfTheRest) {
    Counted object;
    auto set = MakeSet();
    EXPECT_EQ(set->SetProperty(u"a", Var(1)), S_OK);
    EXPECT_EQ(set->SetProperty(u"b", Var(&object)), S_OK);
    EXPECT_EQ(set->SetProperty(u"c", Var(3)), S_OK);
    EXPECT_EQ(set->RemoveProperty(u"B"), S_OK);
    // The reference goes at the removal itself, while the set is still alive.
    EXPECT_EQ(object.Refs(), 1);
    EXPECT_EQ(set->RemoveProperty(u"b"), S_FALSE);
    EXPECT_EQ(CountOf(set), 2);
    Var got;
    EXPECT_EQ(set->GetProperty(u"c", &got), S_OK);
    EXPECT_EQ(got.lVal, 3);
}

TEST(PropertySet, ByReferenceValuesAreRefused) {
    auto set = MakeSet();
    LONG held = 5;
    VARIANT byRef;
    VariantInit(&byRef);
    // Such a VARIANT only points at the caller's variable, here held. A set that stored it would
    // keep a pointer good for no longer than that variable lives.
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &held;
    EXPECT_EQ(set->SetProperty(u"a", byRef), E_INVALIDARG);
    EXPECT_EQ(CountOf(set), 0);
}

TEST(PropertySet, IsEqualComparesNamesWithoutCaseAndValuesExactly) {
    Counted object, other;
    auto a = MakeSet();
    auto b = MakeSet();
    // The two sets receive the same pairs in opposite order and with other name spellings, and
    // neither difference counts.
    a->SetProperty(u"Name", Var(u"x"));
    a->SetProperty(u"obj", Var(&object));
    b->SetProperty(u"OBJ", Var(&object));
    b->SetProperty(u"name", Var(u"x"));
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(a->IsEqual(b, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);

    struct Change {
        const char16_t* name;
        // The lambdas capture nothing, so they convert to plain function pointers; the second
        // object therefore comes in as an argument.
        void (*apply)(IPropertySet*, IUnknown*);
    };
    // Each entry makes one change to a set equal to a. With "extra name" the changed set still
    // holds both of a's pairs, so looking up a's names alone would not tell them apart.
    const Change changes[] = {
        {u"different text case", [](IPropertySet* s, IUnknown*) { s->SetProperty(u"name", Var(u"X")); }},
        {u"different type", [](IPropertySet* s, IUnknown*) { s->SetProperty(u"name", Var(1)); }},
        {u"other object", [](IPropertySet* s, IUnknown* o) { s->SetProperty(u"obj", Var(o)); }},
        {u"extra name", [](IPropertySet* s, IUnknown*) { s->SetProperty(u"more", Var(1)); }},
        {u"missing name", [](IPropertySet* s, IUnknown*) { s->RemoveProperty(u"name"); }},
    };
    for (const Change& c : changes) {
        auto changed = MakeSet();
        changed->SetProperty(u"name", Var(u"x"));
        changed->SetProperty(u"obj", Var(&object));
        c.apply(changed, &other);
        // Set back to true in each round, so that the false below must come from this call and not
        // from the round before.
        equal = VARIANT_TRUE;
        EXPECT_EQ(a->IsEqual(changed, &equal), S_OK);
        EXPECT_EQ(equal, VARIANT_FALSE) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
}

TEST(PropertySet, FailedCopyLeavesTheOldValue) {
    auto set = MakeSet();
    EXPECT_EQ(set->SetProperty(u"a", Var(u"old")), S_OK);
    // Built before the guard starts, so that the failing allocation is one inside SetProperty and
    // not the test's own.
    Var text(u"new");
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_EQ(set->SetProperty(u"a", text), E_OUTOFMEMORY);
    }
    Var got;
    EXPECT_EQ(set->GetProperty(u"a", &got), S_OK);
    EXPECT_EQ(std::u16string(got.bstrVal), u"old");
}

TEST(PropertySet, AllPropertiesInFirstSetOrder) {
    auto set = MakeSet();
    set->SetProperty(u"Server", Var(u"s"));
    set->SetProperty(u"Instance", Var(2));
    set->SetProperty(u"user", Var(3));
    set->SetProperty(u"SERVER", Var(4));  // replaced in place, first spelling kept
    Var names, values;
    ASSERT_EQ(set->GetAllProperties(&names, &values), S_OK);
    EXPECT_EQ(Elements(names), (Texts{u"Server", u"Instance", u"user"}));
    // Names and values line up by index: the value 4, set last under SERVER, stands first, where
    // Server was first set.
    EXPECT_EQ(Elements(values), (Texts{u"#4", u"#2", u"#3"}));

    auto empty = MakeSet();
    ASSERT_EQ(empty->GetAllProperties(&names, &values), S_OK);  // the old arrays are freed
    // Even an empty set hands out arrays, with no elements, and not VT_EMPTY; Elements checks the
    // type.
    EXPECT_EQ(Elements(names), Texts{});
    EXPECT_EQ(Elements(values), Texts{});
}

TEST(PropertySet, SeveralNamesAtOnce) {
    auto set = MakeSet();
    Var names, values;
    // The names go in as an array of BSTR here and as an array of VARIANT in the read below; both
    // forms are accepted.
    TextArray({u"a", u"b"}, names, true);
    TextArray({u"x", u"y"}, values);
    EXPECT_EQ(set->SetProperties(names, values), S_OK);
    Var wanted, got;
    // The answer follows the request, not the stored order, and a name may be repeated: B, A, b
    // gives y, x, y.
    TextArray({u"B", u"A", u"b"}, wanted);
    ASSERT_EQ(set->GetProperties(wanted, &got), S_OK);
    EXPECT_EQ(Elements(got), (Texts{u"y", u"x", u"y"}));

    Var absent;
    // One absent name fails the whole read, and the value found for a is not handed out.
    TextArray({u"a", u"zz"}, absent);
    EXPECT_EQ(set->GetProperties(absent, &got), E_FAIL);
    EXPECT_EQ(got.vt, VT_EMPTY);

    // Arguments that do not fit set nothing.
    Var three, notNames;
    // Three names against two values: the lengths must match.
    TextArray({u"c", u"d", u"e"}, three);
    EXPECT_EQ(set->SetProperties(three, values), E_INVALIDARG);
    EXPECT_EQ(set->SetProperties(Var(1), values), E_INVALIDARG);
    SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 2);
    notNames.vt = VT_ARRAY | VT_I4;
    notNames.parray = numbers;
    EXPECT_EQ(set->SetProperties(notNames, values), E_INVALIDARG);
    // Still only a and b, so the mismatched call did not store c and d before noticing that e has
    // no value.
    EXPECT_EQ(CountOf(set), 2);
}

TEST(PropertySet, ArraysAreCopiedAndCompared) {
    auto set = MakeSet();
    Var list;
    TextArray({u"one", u"two"}, list);
    EXPECT_EQ(set->SetProperty(u"list", list), S_OK);
    LONG i = 0;
    Var changed(u"changed");
    SafeArrayPutElement(list.parray, &i, &changed);  // the stored copy keeps "one"
    Var got;
    EXPECT_EQ(set->GetProperty(u"list", &got), S_OK);
    // Reading copies as well: the caller gets an array of its own and can change or free it
    // without touching the set.
    EXPECT_NE(got.parray, list.parray);
    EXPECT_EQ(Elements(got), (Texts{u"one", u"two"}));

    auto same = MakeSet();
    auto other = MakeSet();
    Var copy, different;
    TextArray({u"one", u"two"}, copy);
    // Inside an array, texts compare exactly, so Two differs from two, although the names LIST and
    // list match.
    TextArray({u"one", u"Two"}, different);
    same->SetProperty(u"LIST", copy);
    other->SetProperty(u"list", different);
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(set->IsEqual(same, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    EXPECT_EQ(set->IsEqual(other, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
}

TEST(PropertySet, FailedArrayOutputLeavesBothEmptyAndLeaksNothing) {
    auto set = MakeSet();
    set->SetProperty(u"a", Var(u"x"));
    set->SetProperty(u"b", Var(u"y"));
    // Taken once the set is filled and before any output exists, so each failed call must come
    // back to this number.
    int64_t before = com::LiveBlocks();
    // Round n makes the n-th allocation fail, so the failure moves through the call one step at a
    // time. The first round in which the call succeeds ends the loop, which tries eight at most.
    for (int nth = 1; nth <= 8; ++nth) {
        Var names, values;
        HRESULT hr;
        {
            com::ScopedAllocationFailure fail(nth);
            hr = set->GetAllProperties(&names, &values);
        }
        if (hr == S_OK) break;
        EXPECT_EQ(hr, E_OUTOFMEMORY) << nth;
        EXPECT_EQ(names.vt, VT_EMPTY) << nth;
        EXPECT_EQ(values.vt, VT_EMPTY) << nth;
        EXPECT_EQ(com::LiveBlocks(), before) << nth;
    }
}

}  // namespace
