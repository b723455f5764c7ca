/*
 * Pins down two pieces of text handling: case folding that touches only ASCII letters, and
 * conversion between UTF-8 and UTF-16. Comparison, ordering, hashing and the in-place case changes
 * have to follow the same folding rule, or containers would disagree with direct comparison.
 * Conversion comes in two forms: the lenient one replaces each ill-formed piece by U+FFFD, and the
 * strict one refuses the input, keeps the output and can report where the trouble starts. On
 * well-formed text both give the same result.
 */
#include <gtest/gtest.h>

#include "tests/ulmix/Printers.h"

#include <map>
#include <set>
#include <unordered_set>

#include "platform/ulmix/BString.h"
#include "platform/ulmix/String.h"
#include "platform/ulmix/Text.h"

namespace {

TEST(CaseFold, AsciiOnly) {
    EXPECT_EQ(FoldCase(u'A'), u'a');
    EXPECT_EQ(FoldCase(u'Z'), u'z');
    // '[' comes right after 'Z' in the code table, so this catches a range check that goes one too
    // far.
    EXPECT_EQ(FoldCase(u'['), u'[');
    EXPECT_EQ(FoldCase(u'\u00C9'), u'\u00C9');  // É keeps its case
    EXPECT_EQ(CompareNoCase(u"Parcels", u"PARCELS"), 0);
    // The accented letters differ in case here, so the texts differ; in the next line only the
    // plain t does, so they match.
    EXPECT_NE(CompareNoCase(u"\u00C9t\u00E9", u"\u00E9T\u00C9"), 0);
    EXPECT_EQ(CompareNoCase(u"\u00C9t\u00E9", u"\u00C9T\u00E9"), 0);
    // The shorter text sorts first when it is a prefix of the longer one after folding.
    EXPECT_LT(CompareNoCase(u"abc", u"ABCD"), 0);
    EXPECT_GT(CompareNoCase(u"b", u"A"), 0);
    // Folding to lower case puts '_' (0x5F) before the letters, as tolower-based
    // comparison does (folding to upper case would put it after them).
    EXPECT_GT(CompareNoCase(u"A", u"_"), 0);
    // A null pointer compares as empty text.
    EXPECT_EQ(CompareNoCase(static_cast<const OLECHAR*>(nullptr), u""), 0);
}

TEST(CaseFold, MakeUpperAndLowerAreAsciiOnly) {
    String s(u"stra\u00DFe \u00E9t\u00E9 Mix");
    s.MakeUpper();
    EXPECT_EQ(s, String(u"STRA\u00DFE \u00E9T\u00E9 MIX"));
    s.MakeLower();
    EXPECT_EQ(s, String(u"stra\u00DFe \u00E9t\u00E9 mix"));
}

TEST(CaseFold, ContainersAgreeWithComparison) {
    std::set<String, StringLessNoCase> names{String(u"Roads"), String(u"ROADS"), String(u"rivers")};
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.contains(u"RIVERS"));
    std::map<std::u16string, int, StringLessNoCase> m{{u"OwnerA", 1}};
    EXPECT_EQ(m.count(u"ownera"), 1u);
    std::unordered_set<std::u16string, StringHashNoCase, StringEqualNoCase> h{u"Field", u"FIELD", u"\u00C9", u"\u00E9"};
    // "Field" and "FIELD" fall together, while the two accented letters stay apart: three entries
    // from four.
    EXPECT_EQ(h.size(), 3u);
    // Texts that compare equal must hash equal whatever type holds them, or a lookup would search
    // the wrong bucket.
    EXPECT_EQ(StringHashNoCase()(u"GlobalID"), StringHashNoCase()(String(u"globalid")));
    EXPECT_EQ(StringHashNoCase()(BString(u"ABC")), HashNoCase(u"abc"));
}

TEST(Utf, RoundTrip) {
    // The characters take one, two, three, four and one bytes in UTF-8, and U+1F600 is a surrogate
    // pair in UTF-16, so every encoded length is covered.
    std::u16string text = u"a\u00E9\u20AC\U0001F600z";
    std::string utf8 = Utf16ToUtf8(text);
    EXPECT_EQ(utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(Utf8ToUtf16(utf8), text);
}

TEST(Utf, InvalidUtf8BecomesReplacement) {
    struct Case {
        const char* what;
        std::string in;
        std::u16string want;
    };
    // The number of replacements matters. A sequence that starts correctly and is cut short gives
    // one U+FFFD: E2 82 before "z" becomes a single mark. Where the second byte cannot follow the
    // lead, each byte counts alone, so ED A0 80 gives three. The text with a zero passes its
    // length explicitly, since a plain literal would end there.
    const Case cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"bad lead", "\xFF", u"\uFFFD"},
        {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
        {"truncated before ascii", "\xE2\x82z", u"\uFFFDz"},
        {"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"embedded zero kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.want) << c.what;
}

TEST(Utf, LoneSurrogatesBecomeReplacement) {
    // Each lone half becomes one U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(Utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xD83D", 1)), "\xEF\xBF\xBD");
    // A low surrogate before a high one is two lone halves.
    EXPECT_EQ(Utf16ToUtf8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf, StrictRoundTripOfMarkup) {
    const std::u16string text = u"<p class=\"x\">Gr\u00FC\u00DFe &amp; \u20AC5 \U0001F600</p><script>alert('\u00E9')</script>";
    std::string utf8 = "kept";
    ASSERT_TRUE(Utf16ToUtf8Strict(text, utf8));
    // For well-formed input the strict form must produce the same bytes as the lenient one.
    EXPECT_EQ(utf8, Utf16ToUtf8(text));
    std::u16string back = u"kept";
    ASSERT_TRUE(Utf8ToUtf16Strict(utf8, back));
    EXPECT_EQ(back, text);
    // Empty text is well formed.
    EXPECT_TRUE(Utf8ToUtf16Strict("", back));
    // The variable still held the long markup, so success on empty input has to overwrite it and
    // not merely return true.
    EXPECT_EQ(back, u"");
}

TEST(Utf, StrictFormsRefuseIllFormedInputAndKeepTheValue) {
    struct Case {
        const char* what;
        std::string in;
        size_t at;
    };
    // The position is the byte offset where the ill-formed sequence starts, not where decoding
    // stopped. In the last case E2 82 AC fills bytes 0 to 2, so the cut sequence begins at 3.
    const Case cases[] = {
        {"stray continuation", "<b>a\x80</b>", 4},
        {"bad lead", "\xFF", 0},
        {"truncated at end", "ok\xE2\x82", 2},
        {"truncated before markup", "\xC3<", 0},
        {"overlong", "x\xC0\xAF", 1},
        {"encoded surrogate", "\xED\xA0\x80", 0},
        {"beyond U+10FFFF", "\xC3\xA9\xF4\x90\x80\x80", 2},
        {"truncated after valid text", "\xE2\x82\xAC\xE2\x82", 3},
    };
    for (const auto& c : cases) {
        std::u16string out = u"before";
        // 99 matches no expected position, so a position that was never written would be noticed.
        size_t at = 99;
        EXPECT_FALSE(Utf8ToUtf16Strict(c.in, out, &at)) << c.what;
        EXPECT_EQ(out, u"before") << c.what;
        EXPECT_EQ(at, c.at) << c.what;
        EXPECT_FALSE(Utf8ToUtf16Strict(c.in, out)) << c.what;  // no position asked for
    }
    // A literal U+FFFD is text like any other.
    std::u16string out;
    // Strictness must not be built on looking for U+FFFD in the lenient result, because this valid
    // input contains it.
    EXPECT_TRUE(Utf8ToUtf16Strict("\xEF\xBF\xBD", out));
    EXPECT_EQ(out, u"\uFFFD");

    // Positions count 16-bit units, not characters: U+1F600 takes units 0 and 1, so the stray half
    // after it is at 2.
    const std::pair<std::u16string, size_t> units[] = {
        {u"a\xD800z", 1}, {u"\xDC00", 0}, {std::u16string(u"ab\xD83D", 3), 2}, {u"\U0001F600\xDE00\xD83D", 2}};
    for (const auto& [in, want] : units) {
        std::string utf8 = "before";
        size_t at = 99;
        EXPECT_FALSE(Utf16ToUtf8Strict(in, utf8, &at));
        EXPECT_EQ(utf8, "before");
        EXPECT_EQ(at, want);
    }
}

}  // namespace
