/*
 * Checks GUIDs as compile-time literals, their conversion to text and back, the refusal of
 * malformed text, and newly generated GUIDs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/com/Guid.h"

namespace {

constexpr GUID kDataset = MakeGuid("{2D04C042-7766-11D0-B77D-00805F7CED21}");

TEST(Guid, LiteralAndTextRoundTrip) {
    EXPECT_EQ(kDataset.Data1, 0x2D04C042u);
    EXPECT_EQ(kDataset.Data2, 0x7766);
    EXPECT_EQ(kDataset.Data4[0], 0xB7);
    EXPECT_EQ(kDataset.Data4[7], 0x21);
    // Two braces, four dashes and 32 hex digits make 38 characters, and the terminator makes 39.
    // The returned length counts the terminator too, so room for 38 is not enough.
    char16_t text[39];
    ASSERT_EQ(StringFromGUID2(kDataset, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{2D04C042-7766-11D0-B77D-00805F7CED21}");
    GUID back;
    ASSERT_EQ(CLSIDFromString(u"{2d04c042-7766-11d0-b77d-00805f7ced21}", &back), S_OK);
    EXPECT_EQ(back, kDataset);
}

TEST(Guid, TooLittleRoomWritesNothing) {
    char16_t text[39] = {u'x'};
    EXPECT_EQ(TAVO_StringFromGUID2(kDataset, text, 38), 0);
    EXPECT_EQ(text[0], u'x');
}

TEST(Guid, BadTextIsInvalidArgument) {
    for (const char16_t* bad : {u"", u"2D04C042-7766-11D0-B77D-00805F7CED21", u"{2D04C042-7766-11D0-B77D-00805F7CED2}",
                                u"{2D04C042-7766-11D0-B77D-00805F7CED21}x", u"{2D04C042+7766-11D0-B77D-00805F7CED21}",
                                u"{2D04C04G-7766-11D0-B77D-00805F7CED21}"}) {
        // Starts from a real GUID, so the check for GUID_NULL shows that a failed parse overwrites
        // the result with zeros.
        GUID g = kDataset;
        EXPECT_EQ(TAVO_CLSIDFromString(bad, &g), E_INVALIDARG) << std::string(bad, bad + 0);
        EXPECT_EQ(g, GUID_NULL);
    }
    GUID g;
    EXPECT_EQ(TAVO_CLSIDFromString(nullptr, &g), E_INVALIDARG);
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
    std::set<GUID> seen;
    for (int i = 0; i < 100; ++i) {
        GUID g;
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        // The top four bits of Data3 carry the version; the top two bits of Data4[0] carry the
        // variant, binary 10.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
