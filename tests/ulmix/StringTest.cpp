/*
 * Exercises the owning text types: String, the BSTR holder BString, and StringArray. Most
 * ownership checks take a count of live string blocks, act, and compare the count again, so a leak
 * or a double free shows as a difference. ScopedAllocationFailure makes an allocation fail while
 * it is in scope, which is how the out-of-memory paths are reached. Out-of-range positions and
 * lengths are expected to be clamped or to give an empty result.
 */
#include <gtest/gtest.h>

#include "tests/ulmix/Printers.h"

#include <memory>

#include "platform/com/Heap.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/String.h"
#include "platform/ulmix/StringArray.h"

namespace {

int64_t LiveStrings() { return com::LiveBlocks(com::AllocationKind::String); }

TEST(String, ConstructionAndPieces) {
    EXPECT_TRUE(String().IsEmpty());
    EXPECT_TRUE(String(static_cast<const OLECHAR*>(nullptr)).IsEmpty());
    EXPECT_EQ(String(u"abcdef", 3), String(u"abc"));
    EXPECT_TRUE(String(u"abc", -1).IsEmpty());
    String s(u"abcdef");
    EXPECT_EQ(s.GetLength(), 6);
    EXPECT_EQ(s.Left(2), String(u"ab"));
    EXPECT_EQ(s.Left(10), s);
    EXPECT_TRUE(s.Left(-1).IsEmpty());
    EXPECT_EQ(s.Right(2), String(u"ef"));
    EXPECT_EQ(s.Right(10), s);
    EXPECT_EQ(s.Mid(4), String(u"ef"));
    EXPECT_EQ(s.Mid(1, 2), String(u"bc"));
    // A negative start is moved to 0 and the count is kept whole, giving "ab"; it is not shortened
    // by the part before the text.
    EXPECT_EQ(s.Mid(-3, 2), String(u"ab"));
    EXPECT_TRUE(s.Mid(6).IsEmpty());
    EXPECT_EQ(s.GetAt(0), u'a');
    // The index equal to the length reads as 0.
    EXPECT_EQ(s.GetAt(6), 0);
    s += u"g";
    s += String(u"h");
    s += u'i';
    EXPECT_EQ(s, String(u"abcdefghi"));
    EXPECT_EQ(String(u"x") + u"y" + String(u"z"), String(u"xyz"));
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
}

TEST(String, CopyMoveAndComparison) {
    String a(u"Parcels");
    String b = a;
    String c = std::move(b);
    EXPECT_EQ(c, a);
    EXPECT_TRUE(a == u"Parcels");
    EXPECT_LT(String(u"a"), String(u"b"));
    EXPECT_EQ(a.CompareNoCase(u"PARCELS"), 0);
    EXPECT_NE(a.CompareNoCase(u"PARCEL"), 0);
    EXPECT_LT(a.Compare(u"Parcelt"), 0);
    EXPECT_EQ(String(BString(u"from bstr")), String(u"from bstr"));
    EXPECT_EQ(String::FromUtf8("caf\xC3\xA9").ToUtf8(), "caf\xC3\xA9");
}

TEST(String, MakeBSTRIsOwnedByTheCaller) {
    int64_t before = LiveStrings();
    // The temporary String is gone after this line, so the one extra live block below is the copy
    // the caller must free.
    BSTR b = String(u"copy").MakeBSTR();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 4u);
    EXPECT_EQ(LiveStrings(), before + 1);
    SysFreeString(b);
    EXPECT_EQ(LiveStrings(), before);
    com::ScopedAllocationFailure fail(1);
    // MakeBSTR reports a failed allocation by returning null, unlike the BString constructor,
    // which throws.
    EXPECT_EQ(String(u"x").MakeBSTR(), nullptr);
}

TEST(String, StringTable) {
    ModuleRecord module;
    module.strings[136] = u"Layer not found.";
    String s(u"kept");
    // A failed load, whether from an unknown id or a null module, keeps the old text. The
    // constructor has no old text to keep and gives an empty String for an unknown id.
    EXPECT_FALSE(s.LoadStringW(137, &module));
    EXPECT_EQ(s, String(u"kept"));
    EXPECT_FALSE(s.LoadStringW(136, nullptr));
    EXPECT_TRUE(s.LoadStringW(136, &module));
    EXPECT_EQ(s, String(u"Layer not found."));
    EXPECT_EQ(String(136, &module), String(u"Layer not found."));
    EXPECT_TRUE(String(999, &module).IsEmpty());

    BString b;
    EXPECT_TRUE(b.LoadStringW(136, &module));
    EXPECT_EQ(b, u"Layer not found.");
    EXPECT_FALSE(b.LoadStringW(1, &module));
    EXPECT_EQ(b, u"Layer not found.");
}

TEST(BString, OwnershipAndLiveCounts) {
    int64_t before = LiveStrings();
    {
        BString a(u"one");
        BString b(a);
        BString c(String(u"three"));
        BString d("na\xC3\xAFve");
        EXPECT_EQ(d, u"na\u00EFve");
        BString e(std::move(a));
        // The move hands the block over without copying, so a is null and the four live blocks
        // belong to b, c, d and e.
        EXPECT_EQ(a.Get(), nullptr);
        EXPECT_EQ(LiveStrings(), before + 4);
        b = c;
        b = u"assigned";
        b = String(u"from string");
        // The source pointer is b's own block, so the copy has to be made before the old block is
        // freed.
        b = b.Get();  // assigning its own text keeps it intact
        EXPECT_EQ(b, u"from string");
        // Each assignment replaced b's block and freed the one before, so the count is still four.
        EXPECT_EQ(LiveStrings(), before + 4);
    }
    EXPECT_EQ(LiveStrings(), before);
}

TEST(BString, AddressOfFreesTheOldValue) {
    int64_t before = LiveStrings();
    BString b(u"old");
    EXPECT_EQ(LiveStrings(), before + 1);
    // Taking the address empties the object, so it can be passed as an out parameter without
    // leaking. It must not be used just to look at a value that is still needed.
    BSTR* slot = &b;
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(LiveStrings(), before);  // the old value is gone before the callee writes
    *slot = SysAllocString(u"new");
    EXPECT_EQ(b, u"new");
    EXPECT_EQ(LiveStrings(), before + 1);
    b.Empty();
    EXPECT_EQ(LiveStrings(), before);
}

TEST(BString, QueriesAppendDetachAttach) {
    BString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(BString(u"").IsEmpty());
    // Empty text is a real allocated block, while a default BString holds null; IsEmpty is true
    // for both.
    EXPECT_NE(BString(u"").Get(), nullptr);
    BString b(u"Owner");
    EXPECT_EQ(b.GetLength(), 5u);
    EXPECT_EQ(b.CompareNoCase(u"OWNER"), 0);
    EXPECT_NE(b.CompareNoCase(u"OWNERS"), 0);
    EXPECT_EQ(empty.CompareNoCase(u""), 0);
    EXPECT_EQ(b.Append(u".Table"), S_OK);
    EXPECT_EQ(b.Append(u'!'), S_OK);
    EXPECT_EQ(b, u"Owner.Table!");
    EXPECT_EQ(empty.Append(u"x"), S_OK);
    EXPECT_EQ(empty, u"x");
    {
        com::ScopedAllocationFailure fail(1);
        // Append reports failure as an HRESULT and leaves the old text whole, as the check after
        // the scope shows.
        EXPECT_EQ(b.Append(u"more"), E_OUTOFMEMORY);
    }
    EXPECT_EQ(b, u"Owner.Table!");

    int64_t before = LiveStrings();
    // Detach gives up the block without freeing it, so the count stays the same and raw must be
    // freed or attached again.
    BSTR raw = b.Detach();
    EXPECT_EQ(b.Get(), nullptr);
    EXPECT_EQ(LiveStrings(), before);
    BString c(u"replaced");
    c.Attach(raw);
    EXPECT_EQ(c, u"Owner.Table!");
    EXPECT_EQ(LiveStrings(), before);  // "replaced" was freed, raw is owned again
}

TEST(BString, FailedAllocationThrows) {
    com::ScopedAllocationFailure fail(1);
    EXPECT_THROW(BString(u"x"), std::bad_alloc);
}

TEST(StringArray, InsertAndAccess) {
    StringArray a;
    a.Add(u"b");
    // The contents grow as b; a b; a b d; a b c d; a b c d e. Index -1 appends just as an index
    // past the end does.
    a.Insert(u"a", 0);
    a.Insert(u"d", 5);  // past the end appends
    a.Insert(u"c", 2);
    a.Insert(u"e", -1);
    ASSERT_EQ(a.GetCount(), 5);
    EXPECT_EQ(a[0], String(u"a"));
    EXPECT_EQ(a[2], String(u"c"));
    EXPECT_EQ(a[4], String(u"e"));
    // Reading out of range gives an empty String, and removing out of range returns false.
    EXPECT_TRUE(a.GetAt(5).IsEmpty());
    EXPECT_TRUE(a.RemoveAt(0));
    EXPECT_FALSE(a.RemoveAt(9));
    EXPECT_EQ(a.GetCount(), 4);
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

}  // namespace
