#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/Heap.h"

namespace {

TEST(Bstr, LengthsCountUnitsAndBytes) {
    const OLECHAR text[] = {u'a', 0, u'b', u'c'};
    BSTR s = SysAllocStringLen(text, 4);  // an embedded zero is part of the text
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(SysStringByteLen(s), 8u);
    EXPECT_EQ(std::u16string(s, 4), std::u16string(text, 4));
    EXPECT_EQ(s[4], 0);  // terminated after the last unit
    EXPECT_EQ(WideLength(s), 1u);
    SysFreeString(s);

    // An odd byte length is kept and the bytes end in a zero.
    BSTR odd = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    EXPECT_EQ(std::memcmp(odd, "abc\0", 4), 0);
    SysFreeString(odd);

    // Without a source the text is zero-filled.
    BSTR blank = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(SysStringLen(blank), 3u);
    EXPECT_EQ(blank[0] | blank[1] | blank[2] | blank[3], 0);
    SysFreeString(blank);

    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(Bstr, NullIsTheEmptyText) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, ReallocationReplacesOrKeeps) {
    BSTR s = SysAllocString(u"first");
    // The new text may come from the old one.
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 1, 3));
    EXPECT_EQ(std::u16string(s), u"irs");
    ASSERT_TRUE(SysReAllocString(&s, u"second"));
    EXPECT_EQ(std::u16string(s), u"second");
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(SysReAllocString(&s, u"third"));
    }
    EXPECT_EQ(std::u16string(s), u"second");
    ASSERT_TRUE(SysReAllocString(&s, nullptr));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(Bstr, AllocationFailureAndLiveCounts) {
    int64_t live = com::LiveBlocks(com::AllocationKind::String);
    {
        com::ScopedAllocationFailure fail(2);
        BSTR a = SysAllocString(u"one");
        BSTR b = SysAllocString(u"two");
        BSTR c = SysAllocStringLen(u"three", 5);
        EXPECT_NE(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_NE(c, nullptr);
        EXPECT_EQ(com::LiveBlocks(com::AllocationKind::String), live + 2);
        SysFreeString(a);
        SysFreeString(c);
    }
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::String), live);
    // Lengths past what a 32-bit prefix can hold are refused.
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

}  // namespace
