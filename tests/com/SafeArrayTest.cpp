/*
 * Covers creating, locking, reading, writing, copying and resizing SAFEARRAYs. Elements that own
 * something (texts, interfaces, VARIANTs) are copied when put in and again when read out, so a
 * test frees its own copies and follows ownership through reference counts and com::LiveBlocks.
 * Injected allocation failures show that an operation which cannot finish keeps the old state and
 * leaves no stray blocks. A lock stops an array from being destroyed or resized, so a test must
 * give back its locks before its ArrayHolder goes out of scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/Heap.h"
#include "platform/com/SafeArray.h"
#include "tests/support/CountedObject.h"

namespace {

// Destroys the array at the end of a test, so that a failed expectation leaks nothing.
struct ArrayHolder {
    SAFEARRAY* psa;
    // A null array is fine here, since SafeArrayDestroy accepts it. A locked array would be
    // refused and stay allocated.
    ~ArrayHolder() { SafeArrayDestroy(psa); }
};

TEST(SafeArray, LockRules) {
    ArrayHolder a{SafeArrayCreateVector(VT_I4, 0, 3)};
    ASSERT_NE(a.psa, nullptr);
    // Unlocking at a count of zero is an error and must not wrap the count around.
    EXPECT_EQ(SafeArrayUnlock(a.psa), E_UNEXPECTED);
    ASSERT_EQ(SafeArrayLock(a.psa), S_OK);
    ASSERT_EQ(SafeArrayLock(a.psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a.psa), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND bigger{5, 0};
    // Resizing may move or free elements, so it is refused while someone may hold a pointer into
    // the data.
    EXPECT_EQ(SafeArrayRedim(a.psa, &bigger), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnlock(a.psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a.psa), DISP_E_ARRAYISLOCKED);  // one lock left
    EXPECT_EQ(SafeArrayUnlock(a.psa), S_OK);
    EXPECT_EQ(SafeArrayUnlock(a.psa), E_UNEXPECTED);

    // Access locks; unaccess unlocks.
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a.psa, &data), S_OK);
    ASSERT_NE(data, nullptr);
    // Writes straight into the block. With lower bound 0, position 2 in memory is index 2, which
    // SafeArrayGetElement reads back below.
    static_cast<LONG*>(data)[2] = 99;
    EXPECT_EQ(SafeArrayDestroy(a.psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a.psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(a.psa), E_UNEXPECTED);
    LONG index = 2, value = 0;
    ASSERT_EQ(SafeArrayGetElement(a.psa, &index, &value), S_OK);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(a.psa->cLocks, 0u);  // get and put leave no lock behind

    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
}

TEST(SafeArray, BoundsAndDimensions) {
    // Dimension 1 is the leftmost, given first.
    SAFEARRAYBOUND bounds[] = {{3, -1}, {4, 10}};
    // A bound is a number of elements and a lower bound: {3, -1} covers indexes -1 to 1 and {4,
    // 10} covers 10 to 13.
    ArrayHolder a{SafeArrayCreate(VT_R8, 2, bounds)};
    ASSERT_NE(a.psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a.psa), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(a.psa), 8u);
    LONG lb, ub;
    ASSERT_EQ(SafeArrayGetLBound(a.psa, 1, &lb), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a.psa, 1, &ub), S_OK);
    EXPECT_EQ(lb, -1);
    EXPECT_EQ(ub, 1);
    ASSERT_EQ(SafeArrayGetLBound(a.psa, 2, &lb), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a.psa, 2, &ub), S_OK);
    EXPECT_EQ(lb, 10);
    EXPECT_EQ(ub, 13);
    // Dimensions are numbered from 1, so 0 and, for two dimensions, 3 are both out of range.
    EXPECT_EQ(SafeArrayGetLBound(a.psa, 0, &lb), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(a.psa, 3, &ub), DISP_E_BADINDEX);
    VARTYPE vt;
    ASSERT_EQ(SafeArrayGetVartype(a.psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_R8);

    // The leftmost index varies fastest in memory; indexes outside are refused.
    LONG at[] = {0, 11};
    double v = 2.5;
    ASSERT_EQ(SafeArrayPutElement(a.psa, at, &v), S_OK);
    void* p;
    ASSERT_EQ(SafeArrayPtrOfIndex(a.psa, at, &p), S_OK);
    // Index 0 is one step above its lower bound -1, and 11 is one step above 10. A step in the
    // second dimension skips a whole run of 3 elements, so the element sits at offset 1 + 1 * 3 =
    // 4.
    EXPECT_EQ(static_cast<double*>(p) - static_cast<double*>(a.psa->pvData), 1 + 1 * 3);
    // In these pairs one index is valid and the other lies just outside its bounds, below or
    // above, so both dimensions are tested at both ends.
    for (auto bad : {std::pair<LONG, LONG>{2, 10}, {-2, 10}, {0, 9}, {0, 14}}) {
        LONG idx[] = {bad.first, bad.second};
        EXPECT_EQ(SafeArrayPutElement(a.psa, idx, &v), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetElement(a.psa, idx, &v), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPtrOfIndex(a.psa, idx, &p), DISP_E_BADINDEX);
    }

    // Element sizes of every element type.
    const std::pair<VARTYPE, UINT> sizes[] = {
        {VT_UI1, 1}, {VT_I1, 1}, {VT_I2, 2}, {VT_UI2, 2}, {VT_BOOL, 2}, {VT_I4, 4}, {VT_UI4, 4},
        {VT_INT, 4}, {VT_UINT, 4}, {VT_R4, 4}, {VT_ERROR, 4}, {VT_I8, 8}, {VT_UI8, 8}, {VT_R8, 8},
        {VT_CY, 8}, {VT_DATE, 8}, {VT_BSTR, sizeof(BSTR)}, {VT_UNKNOWN, sizeof(void*)},
        {VT_DISPATCH, sizeof(void*)}, {VT_VARIANT, 16}, {VT_DECIMAL, 16}};
    for (auto [type, size] : sizes) {
        ArrayHolder e{SafeArrayCreateVector(type, 0, 1)};
        ASSERT_NE(e.psa, nullptr) << type;
        EXPECT_EQ(SafeArrayGetElemsize(e.psa), size) << type;
    }
}

TEST(SafeArray, RefusesWhatItCannotHold) {
    SAFEARRAYBOUND b{1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &b), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, &b), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &b), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
    // An upper bound past the LONG range.
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, INT32_MAX, 2), nullptr);
    // With no elements the upper bound is the lower bound minus one, which here would fall below
    // the LONG range.
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, INT32_MIN, 0), nullptr);
    // More bytes than memory can have.
    SAFEARRAYBOUND huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
    // Three times nearly 2^32 elements of 16 bytes is about 2^100 bytes. The product does not fit
    // 64 bits, so the size must be checked while multiplying, or it would wrap to a small number.
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);

    // No elements still gives a data block.
    ArrayHolder empty{SafeArrayCreateVector(VT_BSTR, 1, 0)};
    ASSERT_NE(empty.psa, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(empty.psa, &data), S_OK);
    EXPECT_NE(data, nullptr);
    SafeArrayUnaccessData(empty.psa);
    LONG ub;
    ASSERT_EQ(SafeArrayGetUBound(empty.psa, 1, &ub), S_OK);
    // Lower bound 1 and no elements give upper bound 0, so a loop from lower to upper bound does
    // not run.
    EXPECT_EQ(ub, 0);
}

TEST(SafeArray, BstrElementsAreCopiedBothWays) {
    ArrayHolder a{SafeArrayCreateVector(VT_BSTR, 0, 2)};
    BSTR s = SysAllocStringByteLen("xyz", 3);  // odd byte length survives
    LONG i = 1;
    // A text is passed as the BSTR itself, not as a pointer to it as with numbers.
    // SafeArrayGetElement below takes the address of a BSTR.
    ASSERT_EQ(SafeArrayPutElement(a.psa, &i, s), S_OK);
    void* p;
    SafeArrayPtrOfIndex(a.psa, &i, &p);
    // SafeArrayPtrOfIndex gives the address of the slot, so one more step leads to the stored
    // text.
    BSTR stored = *static_cast<BSTR*>(p);
    EXPECT_NE(stored, s);
    EXPECT_EQ(SysStringByteLen(stored), 3u);
    SysFreeString(s);

    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(a.psa, &i, &out), S_OK);
    EXPECT_NE(out, stored);
    EXPECT_EQ(std::memcmp(out, "xyz", 3), 0);
    SysFreeString(out);

    // Replacing frees the old text; null is a valid element.
    BSTR fresh = SysAllocString(u"new");
    // Counted after fresh is made, so the put alone is measured: one copy is added and the old
    // "xyz" freed, which leaves the number unchanged.
    int64_t strings = com::LiveBlocks(com::AllocationKind::String);
    ASSERT_EQ(SafeArrayPutElement(a.psa, &i, fresh), S_OK);
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::String), strings);
    SysFreeString(fresh);
    strings = com::LiveBlocks(com::AllocationKind::String);
    ASSERT_EQ(SafeArrayPutElement(a.psa, &i, nullptr), S_OK);
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::String), strings - 1);
    i = 0;
    // A value that is no real pointer shows that the call writes null for an empty element and
    // does not try to free what was there.
    out = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(SafeArrayGetElement(a.psa, &i, &out), S_OK);
    EXPECT_EQ(out, nullptr);

    // A copy that cannot be made leaves the element as it was.
    BSTR keep = SysAllocString(u"keep"), lost = SysAllocString(u"lost");
    ASSERT_EQ(SafeArrayPutElement(a.psa, &i, keep), S_OK);
    {
        com::ScopedAllocationFailure fail(1);
        // The copy has to be made before the old text is freed. In the other order a failure would
        // lose "keep".
        EXPECT_EQ(SafeArrayPutElement(a.psa, &i, lost), E_OUTOFMEMORY);
    }
    SysFreeString(keep);
    SysFreeString(lost);
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_EQ(SafeArrayGetElement(a.psa, &i, &out), E_OUTOFMEMORY);
    }
    ASSERT_EQ(SafeArrayGetElement(a.psa, &i, &out), S_OK);
    EXPECT_EQ(std::u16string(out), u"keep");
    SysFreeString(out);
}

TEST(SafeArray, UnknownElementsHoldReferences) {
    bool deleted = false;
    auto* obj = new comtest::CountedObject(&deleted);
    // No ArrayHolder here, because the test destroys the arrays itself and checks the reference
    // count after each one.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    LONG i = 0;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, obj->Unknown()), S_OK);
    i = 1;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, obj->Unknown()), S_OK);
    // One reference from creation and one for each of the two elements, although both hold the
    // same object.
    EXPECT_EQ(obj->Refs(), 3u);

    IUnknown* out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
    EXPECT_EQ(out, obj->Unknown());
    EXPECT_EQ(obj->Refs(), 4u);
    out->Release();

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    // Copying the array adds a reference for both of its elements: 3 + 2 = 5.
    EXPECT_EQ(obj->Refs(), 5u);
    ASSERT_EQ(SafeArrayPutElement(copy, &i, nullptr), S_OK);  // replacing releases
    EXPECT_EQ(obj->Refs(), 4u);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(obj->Refs(), 3u);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    // Both arrays are gone, and the test's own first reference is left for the Release below.
    EXPECT_EQ(obj->Refs(), 1u);
    obj->Release();
    EXPECT_TRUE(deleted);
}

TEST(SafeArray, VariantElementsAndDeepCopy) {
    SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 1}};
    ArrayHolder a{SafeArrayCreate(VT_VARIANT, 2, bounds)};
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"cell");
    // The last cell: index 1 of 0 to 1, and index 2 of 1 to 2.
    LONG at[] = {1, 2};
    ASSERT_EQ(SafeArrayPutElement(a.psa, at, &v), S_OK);
    // The array made its own copy of the text, so the source can be cleared at once.
    VariantClear(&v);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(a.psa, &copy), S_OK);
    ArrayHolder c{copy};
    LONG lb;
    ASSERT_EQ(SafeArrayGetLBound(copy, 2, &lb), S_OK);
    EXPECT_EQ(lb, 1);
    VARIANT out;
    ASSERT_EQ(SafeArrayGetElement(copy, at, &out), S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(out.bstrVal), u"cell");
    void* original;
    SafeArrayPtrOfIndex(a.psa, at, &original);
    // Different pointers show that the text was copied at least once on its way from the array
    // through the copy to out.
    EXPECT_NE(out.bstrVal, static_cast<VARIANT*>(original)->bstrVal);
    VariantClear(&out);

    // A copy that runs out of memory part way frees what it made.
    int64_t live = com::LiveBlocks();
    // A copy takes two blocks for the array and one for the single text. The third round therefore
    // fails with both array blocks already made, and they must be freed again.
    for (int nth = 1; nth <= 3; ++nth) {
        SAFEARRAY* failed = reinterpret_cast<SAFEARRAY*>(1);
        com::ScopedAllocationFailure fail(nth);
        EXPECT_EQ(SafeArrayCopy(a.psa, &failed), E_OUTOFMEMORY) << nth;
        // The result starts as a value that is no real pointer, so null must have been written by
        // the failed call.
        EXPECT_EQ(failed, nullptr);
        EXPECT_EQ(com::LiveBlocks(), live);
    }
    SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
}

TEST(SafeArray, RedimKeepsElementsAndFreesThoseCutOff) {
    ArrayHolder a{SafeArrayCreateVector(VT_BSTR, 1, 3)};
    for (LONG i = 1; i <= 3; ++i) {
        OLECHAR text[] = {u's', static_cast<OLECHAR>(u'0' + i), 0};
        BSTR s = SysAllocString(text);
        SafeArrayPutElement(a.psa, &i, s);
        SysFreeString(s);
    }
    int64_t strings = com::LiveBlocks(com::AllocationKind::String);
    SAFEARRAYBOUND smaller{2, 1};
    ASSERT_EQ(SafeArrayRedim(a.psa, &smaller), S_OK);
    // Cutting the array from three elements to two frees "s3" and nothing else.
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::String), strings - 1);
    SAFEARRAYBOUND larger{4, 1};
    ASSERT_EQ(SafeArrayRedim(a.psa, &larger), S_OK);
    LONG ub;
    SafeArrayGetUBound(a.psa, 1, &ub);
    EXPECT_EQ(ub, 4);
    BSTR out;
    LONG i = 2;
    ASSERT_EQ(SafeArrayGetElement(a.psa, &i, &out), S_OK);
    EXPECT_EQ(std::u16string(out), u"s2");
    SysFreeString(out);
    i = 4;
    ASSERT_EQ(SafeArrayGetElement(a.psa, &i, &out), S_OK);
    EXPECT_EQ(out, nullptr);  // new elements are zero

    // Out of memory leaves the array as it was, both ways.
    for (ULONG count : {1u, 10u}) {
        // One element would shrink the array and ten would grow it. Both need new memory, so a
        // shrink can fail as well, and it must not have freed the elements beyond the new end by
        // then.
        SAFEARRAYBOUND b{count, 1};
        com::ScopedAllocationFailure fail(1);
        EXPECT_EQ(SafeArrayRedim(a.psa, &b), E_OUTOFMEMORY);
    }
    SafeArrayGetUBound(a.psa, 1, &ub);
    EXPECT_EQ(ub, 4);

    // With two dimensions the rightmost changes, so elements keep their indexes.
    SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
    ArrayHolder m{SafeArrayCreate(VT_I4, 2, bounds)};
    LONG at[] = {1, 1};
    LONG value = 11;
    SafeArrayPutElement(m.psa, at, &value);
    SAFEARRAYBOUND three{3, 0};
    // Growing the rightmost dimension adds memory at the end. The element at {1, 1} has offset 1 +
    // 1 * 2 = 3 before and after, so it is still found under its indexes.
    ASSERT_EQ(SafeArrayRedim(m.psa, &three), S_OK);
    SafeArrayGetUBound(m.psa, 1, &ub);
    EXPECT_EQ(ub, 1);
    SafeArrayGetUBound(m.psa, 2, &ub);
    EXPECT_EQ(ub, 2);
    value = 0;
    ASSERT_EQ(SafeArrayGetElement(m.psa, at, &value), S_OK);
    EXPECT_EQ(value, 11);
}

TEST(SafeArray, CreationFailsCleanlyWhenMemoryRunsOut) {
    int64_t live = com::LiveBlocks(com::AllocationKind::SafeArray);
    // An array takes two blocks. When the second allocation fails, the first block has to be given
    // back, which the unchanged live count shows.
    for (int nth = 1; nth <= 2; ++nth) {
        com::ScopedAllocationFailure fail(nth);
        EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 10), nullptr) << nth;
    }
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::SafeArray), live);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 10);
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::SafeArray), live + 2);
    SafeArrayDestroy(psa);
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::SafeArray), live);
}

}  // namespace
