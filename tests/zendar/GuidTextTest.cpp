/*
 * Pins down how GUID texts are parsed and how their braces are added or removed. StringToGUID is
 * strict about the whole text, AddGUIDBraces and RemoveGUIDBraces look at the braces alone and
 * edit their argument in place, and EnsureGuidBraces returns a text that gains braces only if it
 * reads as a GUID.
 */
#include <gtest/gtest.h>

#include "platform/zendar/GDBReplicationUtil.h"

namespace {

constexpr GUID kReplica = MakeGuid("{2D04C042-7766-11D0-B77D-00805F7CED21}");

// Letter case is ignored and braces must be present on both sides or neither. Leading blanks,
// trailing text or a bad digit give GUID_NULL, the same value as for empty or null input, so the
// result alone does not tell these apart.
TEST(GuidText, StringToGUID) {
    const struct {
        const char16_t* text;
        GUID expected;
    } cases[] = {
        {u"{2D04C042-7766-11D0-B77D-00805F7CED21}", kReplica},
        {u"{2d04c042-7766-11d0-b77d-00805f7ced21}", kReplica},
        {u"2D04C042-7766-11D0-B77D-00805F7CED21", kReplica},
        {u"", GUID_NULL},
        {nullptr, GUID_NULL},
        {u"{2D04C042-7766-11D0-B77D-00805F7CED21", GUID_NULL},
        {u"2D04C042-7766-11D0-B77D-00805F7CED21}", GUID_NULL},
        {u"{2D04C042-7766-11D0-B77D-00805F7CED2G}", GUID_NULL},
        {u" {2D04C042-7766-11D0-B77D-00805F7CED21}", GUID_NULL},
        {u"{2D04C042-7766-11D0-B77D-00805F7CED21}'; DROP TABLE x", GUID_NULL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GDBReplicationUtil::StringToGUID(c.text), c.expected) << String(c.text).ToUtf8();
}

// A half-braced text is completed or stripped on the side that needs it: "{abc" becomes "{abc}" or
// "abc". S_OK means that the text changed and S_FALSE that it did not.
TEST(GuidText, Braces) {
    const struct {
        const char16_t* text;
        const char16_t* added;
        HRESULT addResult;
        const char16_t* removed;
        HRESULT removeResult;
    } cases[] = {
        {u"2D04C042-7766-11D0-B77D-00805F7CED21", u"{2D04C042-7766-11D0-B77D-00805F7CED21}", S_OK,
         u"2D04C042-7766-11D0-B77D-00805F7CED21", S_FALSE},
        {u"{2D04C042-7766-11D0-B77D-00805F7CED21}", u"{2D04C042-7766-11D0-B77D-00805F7CED21}", S_FALSE,
         u"2D04C042-7766-11D0-B77D-00805F7CED21", S_OK},
        {u"{abc", u"{abc}", S_OK, u"abc", S_OK},
        {u"abc}", u"{abc}", S_OK, u"abc", S_OK},
        {u"{", u"{}", S_OK, u"", S_OK},
        {u"", u"", E_INVALIDARG, u"", S_FALSE},
    };
    for (const auto& c : cases) {
        String text(c.text);
        EXPECT_EQ(GDBReplicationUtil::AddGUIDBraces(text), c.addResult) << String(c.text).ToUtf8();
        EXPECT_EQ(text, c.added);
        String again = text;
        // An empty text is refused with E_INVALIDARG and stays empty, so a repeated call would not
        // return S_FALSE.
        if (!text.IsEmpty()) {
            EXPECT_EQ(GDBReplicationUtil::AddGUIDBraces(again), S_FALSE) << "a second call changes nothing";
            EXPECT_EQ(again, text);
        }
        // Starts again from the original text, since the first call has already altered the other
        // copy.
        String bare(c.text);
        EXPECT_EQ(GDBReplicationUtil::RemoveGUIDBraces(bare), c.removeResult) << String(c.text).ToUtf8();
        EXPECT_EQ(bare, c.removed);
    }
}

// Names pass through untouched, as does a text of GUID shape with letters that are not
// hexadecimal; where braces are added, the letter case is kept.
TEST(GuidText, EnsureGuidBraces) {
    const struct {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"2d04c042-7766-11d0-b77d-00805f7ced21", u"{2d04c042-7766-11d0-b77d-00805f7ced21}"},
        {u"{2D04C042-7766-11D0-B77D-00805F7CED21}", u"{2D04C042-7766-11D0-B77D-00805F7CED21}"},
        {u"Electric Distribution", u"Electric Distribution"},
        {u"2D04C042-7766-11D0-B77D-00805F7CEDXX", u"2D04C042-7766-11D0-B77D-00805F7CEDXX"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(GDBReplicationUtil::EnsureGuidBraces(c.text), c.expected);
}

}  // namespace
