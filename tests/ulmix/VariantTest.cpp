/*
 * Tests Variant as an owner of one VARIANT value: building it, copying and moving, handing values
 * in and out, comparing and converting. Ownership is observed from outside, by reference counts on
 * a counting object and by counts of live string and array blocks. Constructors that get an
 * unsuitable number or type store an error value in the Variant, while a copy that cannot allocate
 * throws. Conversions return an HRESULT and leave their output alone on failure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/Heap.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/CountingUnknown.h"
#include "tests/ulmix/Printers.h"

namespace {

using Counted = testing_support::CountingUnknown;

TEST(Variant, Construction) {
    Variant empty;
    EXPECT_EQ(empty.vt, VT_EMPTY);
    Variant i4(7);
    EXPECT_EQ(i4.vt, VT_I4);
    EXPECT_EQ(i4.lVal, 7);
    Variant i2(-3, VT_I2);
    EXPECT_EQ(i2.vt, VT_I2);
    EXPECT_EQ(i2.iVal, -3);
    Variant b(5, VT_BOOL);
    EXPECT_EQ(b.vt, VT_BOOL);
    // Any nonzero number becomes VARIANT_TRUE, so 5 is not stored as it is.
    EXPECT_EQ(b.boolVal, VARIANT_TRUE);
    Variant err(E_FAIL, VT_ERROR);
    EXPECT_EQ(err.scode, E_FAIL);
    // VT_I2 ends at 32767, so 70000 does not fit. The result is an error value to be found by
    // checking vt, not a truncated number.
    Variant overflow(70000, VT_I2);
    EXPECT_EQ(overflow.vt, VT_ERROR);
    EXPECT_EQ(overflow.scode, DISP_E_OVERFLOW);
    Variant negativeUnsigned(-1, VT_UI4);
    EXPECT_EQ(negativeUnsigned.scode, DISP_E_OVERFLOW);
    // A number cannot be labelled as text: the bstrVal pointer would then be made from an integer.
    Variant badType(1, VT_BSTR);
    EXPECT_EQ(badType.vt, VT_ERROR);
    EXPECT_EQ(badType.scode, E_INVALIDARG);
    Variant d(2.5);
    EXPECT_EQ(d.vt, VT_R8);
    Variant ll(LONGLONG{1} << 40);
    EXPECT_EQ(ll.vt, VT_I8);
    EXPECT_EQ(ll.llVal, LONGLONG{1} << 40);
    Variant t(true);
    EXPECT_EQ(t.boolVal, VARIANT_TRUE);
    Variant s(u"text");
    EXPECT_EQ(s.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(s.bstrVal), 4u);
    Variant fromString(String(u"abc"));
    EXPECT_EQ(fromString.vt, VT_BSTR);
    Variant nullText(static_cast<const OLECHAR*>(nullptr));
    // Null text is still text with a null BSTR, not an empty Variant.
    EXPECT_EQ(nullText.vt, VT_BSTR);
    EXPECT_EQ(nullText.bstrVal, nullptr);
}

TEST(Variant, InterfaceReferences) {
    // The object starts with one reference of its own, so each Variant that holds it adds one to
    // that.
    Counted obj;
    {
        Variant v(static_cast<IUnknown*>(&obj));
        EXPECT_EQ(v.vt, VT_UNKNOWN);
        EXPECT_EQ(obj.Refs(), 2);
        Variant copy(v);
        EXPECT_EQ(obj.Refs(), 3);
        Variant moved(std::move(copy));
        EXPECT_EQ(copy.vt, VT_EMPTY);
        // Moving passes the reference on, so the count does not change.
        EXPECT_EQ(obj.Refs(), 3);
        // Assigning a number releases the interface that was held before.
        moved = 1;
        EXPECT_EQ(obj.Refs(), 2);
    }
    EXPECT_EQ(obj.Refs(), 1);
}

TEST(Variant, AssignmentFreesTheOldValue) {
    int64_t before = com::LiveBlocks(com::AllocationKind::String);
    {
        Variant v(u"one");
        v = u"two";
        v = String(u"three");
        Variant w(v);
        v = w;
        v = 2.0;
        // Both v and w held "three" until v became a number, so only w's block is left.
        EXPECT_EQ(com::LiveBlocks(com::AllocationKind::String), before + 1);
    }
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::String), before);
}

TEST(Variant, AttachDetach) {
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_BSTR;
    raw.bstrVal = SysAllocString(u"moved");
    Variant v;
    ASSERT_EQ(v.Attach(&raw), S_OK);
    // Attach takes the BSTR over and empties the source, so clearing both cannot free the text
    // twice.
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(v.vt, VT_BSTR);
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(v.Detach(&out), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(out.bstrVal), u"moved");
    // After Detach the text belongs to out, and nothing else will free it.
    VariantClear(&out);
    EXPECT_EQ(v.Detach(nullptr), E_POINTER);
    VARIANT* asPointer = &v;  // usable wherever an operation takes a VARIANT*
    EXPECT_EQ(asPointer->vt, VT_EMPTY);
}

TEST(Variant, Equality) {
    // Declared before the table so that it is destroyed after it; the Variants in the table
    // release their references while the object still exists.
    Counted obj;
    struct Case {
        const char* what;
        Variant a, b;
        bool equal;
    };
    // The type is part of equality, so 5 as I4 differs from 5 as I2. NaN is unequal even to NaN,
    // as in ordinary floating-point comparison. Null and empty text are equal, the usual rule for
    // a BSTR. Both ways of making a true flag end as VARIANT_TRUE and match.
    const Case cases[] = {
        {"same I4", Variant(5), Variant(5), true},
        {"I4 against I2", Variant(5), Variant(5, VT_I2), false},
        {"different I4", Variant(5), Variant(6), false},
        {"texts", Variant(u"a"), Variant(u"a"), true},
        {"texts differ in case", Variant(u"a"), Variant(u"A"), false},
        {"null text equals empty", Variant(static_cast<const OLECHAR*>(nullptr)), Variant(u""), true},
        {"empty", Variant(), Variant(), true},
        {"doubles", Variant(1.5), Variant(1.5), true},
        {"NaN", Variant(std::nan("")), Variant(std::nan("")), false},
        {"64-bit", Variant(LONGLONG{1} << 40), Variant(LONGLONG{1} << 40), true},
        {"same object", Variant(static_cast<IUnknown*>(&obj)), Variant(static_cast<IUnknown*>(&obj)), true},
        {"bools", Variant(true), Variant(-1, VT_BOOL), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.what;
}

}  // namespace

namespace {

TEST(Variant, Conversions) {
    double d = 0;
    EXPECT_EQ(Variant(u"2.5").ToDouble(d), S_OK);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(Variant(7).ToDouble(d), S_OK);
    EXPECT_EQ(d, 7.0);
    LONGLONG ll = 0;
    // Nine billion is beyond 32 bits, so the text has to be parsed at full 64-bit width.
    EXPECT_EQ(Variant(u"9000000000").ToInt64(ll), S_OK);
    EXPECT_EQ(ll, 9000000000LL);
    EXPECT_EQ(Variant(-3, VT_I2).ToInt64(ll), S_OK);
    EXPECT_EQ(ll, -3);
    String s;
    EXPECT_EQ(Variant(LONGLONG{-12}).ToString(s), S_OK);
    EXPECT_EQ(s, String(u"-12"));
    EXPECT_EQ(Variant(0.1).ToString(s), S_OK);
    EXPECT_EQ(s, String(u"0.1"));
    EXPECT_EQ(Variant(true).ToString(s), S_OK);
    // VARIANT_TRUE is -1, and the text form shows that number.
    EXPECT_EQ(s, String(u"-1"));

    // A failed conversion leaves the out value as it was.
    d = 42;
    EXPECT_EQ(Variant(u"not a number").ToDouble(d), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(d, 42);
    ll = 42;
    // 1e30 is far above the 64-bit limit of about 9.2e18.
    EXPECT_EQ(Variant(1e30).ToInt64(ll), DISP_E_OVERFLOW);
    EXPECT_EQ(ll, 42);

    Variant v(u"15");
    // Without a source the Variant converts its own value; with one, as below, it takes the
    // converted value of the other.
    EXPECT_EQ(v.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 15);
    Variant w;
    EXPECT_EQ(w.ChangeType(VT_BSTR, &v), S_OK);
    EXPECT_EQ(w.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(w.bstrVal), u"15");
}

TEST(Variant, FromSafeArrayHoldsItsOwnCopy) {
    SAFEARRAY* ids = SafeArrayCreateVector(VT_I8, 0, 2);
    ASSERT_NE(ids, nullptr);
    LONG index = 1;
    LONGLONG id = 77;
    ASSERT_EQ(SafeArrayPutElement(ids, &index, &id), S_OK);
    // Counted after ids exists, so only the copies made by the Variants have to disappear by the
    // end of the scope.
    int64_t before = com::LiveBlocks(com::AllocationKind::SafeArray);
    {
        Variant v(ids);
        EXPECT_EQ(v.vt, VT_ARRAY | VT_I8);
        // The Variant holds a different array with the same contents, which is why the test still
        // has to destroy ids itself.
        EXPECT_NE(v.parray, ids);
        LONGLONG got = 0;
        ASSERT_EQ(SafeArrayGetElement(v.parray, &index, &got), S_OK);
        EXPECT_EQ(got, 77);
        Variant copy(v);
        EXPECT_FALSE(copy == v);  // arrays compare by identity
        EXPECT_TRUE(v == v);
    }
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::SafeArray), before);
    EXPECT_EQ(SafeArrayDestroy(ids), S_OK);
    Variant none(static_cast<SAFEARRAY*>(nullptr));
    // A null array gives VT_EMPTY, unlike null text, which keeps its type.
    EXPECT_EQ(none.vt, VT_EMPTY);
}

TEST(Variant, FailedCopyThrows) {
    Variant text(u"some text");
    // The source text is built before the failure is set up, so it is the copy that fails. A
    // constructor cannot return an HRESULT, so it throws.
    com::ScopedAllocationFailure fail(1);
    EXPECT_THROW(Variant copy(text), std::bad_alloc);
    Variant number(5);
    Variant copy(number);  // nothing to allocate
    EXPECT_TRUE(copy == number);
}

}  // namespace
