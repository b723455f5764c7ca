/*
 * Checks the two formatters of String: Format, with printf verbs, and FormatMessageW, with
 * numbered inserts that may carry a printf verb between exclamation marks. Arguments keep their
 * types, so one that does not fit its verb puts a mark such as %!d(text) into the result. Most
 * cases sit in tables: each is formatted while its table is built, and the results are then
 * compared one by one under their labels. Formats can also come from the string table of a module,
 * where an unknown id returns false and empties the string.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/ulmix/BString.h"
#include "platform/ulmix/String.h"

namespace {

// Returns UTF-8, so that the expected texts can be plain byte strings.
template <typename... A>
std::string F(const char16_t* format, const A&... args) {
    String s;
    s.Format(format, args...);
    return s.ToUtf8();
}

// The same for numbered inserts, so a case differs only in the helper it calls.
template <typename... A>
std::string M(const char16_t* format, const A&... args) {
    String s;
    s.FormatMessageW(format, args...);
    return s.ToUtf8();
}

struct Case {
    const char* what;
    std::string got;
    std::string want;
};

// EXPECT_EQ does not stop at a failure, so one run reports every wrong case by its label.
void Check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Format, PrintfConversions) {
    LONG i32 = -42;
    LONGLONG i64 = -9000000000LL;
    ULONG u32 = 4000000000u;
    // A typed null pointer, so that %s sees null text and not an integer or an untyped pointer.
    const OLECHAR* nullText = nullptr;
    // Only its address is used. That differs from run to run, so the case counts the 16 digits and
    // not their value.
    int x = 0;
    // Values are cut to the size the verb names: 70000 - 65536 = 4464 for %hd, and 4000000000 -
    // 4294967296 = -294967296 for %d. 2.25 is exact in binary and lies halfway between 2.2 and
    // 2.3; the tie goes to the even digit, giving 2.2.
    Check({
        {"d", F(u"%d", i32), "-42"},
        {"i", F(u"%i", 7), "7"},
        {"ld is 32-bit", F(u"%ld", i32), "-42"},
        {"lld", F(u"%lld", i64), "-9000000000"},
        {"I64d", F(u"%I64d", i64), "-9000000000"},
        {"lld widens a 32-bit value", F(u"%lld", i32), "-42"},
        {"u", F(u"%u", u32), "4000000000"},
        {"u of a negative", F(u"%u", -1), "4294967295"},
        {"d of an unsigned", F(u"%d", u32), "-294967296"},
        {"hd narrows", F(u"%hd", 70000), "4464"},
        {"x", F(u"%x", 255), "ff"},
        {"X", F(u"%X", 255), "FF"},
        {"#x", F(u"%#x", 255), "0xff"},
        {"llx", F(u"%llx", LONGLONG{0x123456789A}), "123456789a"},
        {"o", F(u"%o", 8), "10"},
        {"f", F(u"%f", 1.5), "1.500000"},
        {"f of a float", F(u"%.1f", 2.25f), "2.2"},
        {"g", F(u"%g", 0.0001), "0.0001"},
        {"G", F(u"%G", 1e20), "1E+20"},
        {"e", F(u"%.2e", 12345.0), "1.23e+04"},
        {"c", F(u"%c", u'Z'), "Z"},
        {"c from int", F(u"%c", 65), "A"},
        {"s", F(u"%s", u"text"), "text"},
        {"ls", F(u"%ls", u"text"), "text"},
        {"s of String", F(u"%s", String(u"str")), "str"},
        {"s of BString", F(u"%s", BString(u"bstr")), "bstr"},
        {"s of empty BString", F(u"[%s]", BString()), "[]"},
        {"s of null pointer", F(u"%s", nullText), "(null)"},
        {"s of std::u16string", F(u"%s", std::u16string(u"std")), "std"},
        {"s of UTF-8 text", F(u"%s", "caf\xC3\xA9"), "caf\xC3\xA9"},
        {"percent", F(u"100%%"), "100%"},
        {"several", F(u"%s=%d (%lld)", u"n", 1, LONGLONG{2}), "n=1 (2)"},
        {"p", F(u"%p", static_cast<void*>(nullptr)), "0000000000000000"},
        {"p of a pointer", F(u"%p", reinterpret_cast<const void*>(&x)).size() == 16 ? std::string("16") : std::string("?"), "16"},
    });
}

TEST(Format, FlagsWidthsAndPrecision) {
    // With %05.3d the precision first makes 007 of 7, and the width is then filled with blanks
    // because a precision switches the zero flag off. Zero padding goes between sign and digits,
    // so -42 becomes -0042. A star takes its value from the argument before the one printed, and a
    // star width of -4 means width 4, aligned left.
    Check({
        {"width", F(u"[%5d]", 42), "[   42]"},
        {"left", F(u"[%-5d]", 42), "[42   ]"},
        {"zero", F(u"[%05d]", -42), "[-0042]"},
        {"zero ignored with precision", F(u"[%05.3d]", 7), "[  007]"},
        {"plus", F(u"[%+d]", 5), "[+5]"},
        {"blank", F(u"[% d]", 5), "[ 5]"},
        {"precision zero of zero", F(u"[%.0d]", 0), "[]"},
        {"2ld", F(u"%2ld:%2ld", 5, 12), " 5:12"},
        {"star width", F(u"[%*d]", 4, 1), "[   1]"},
        {"negative star width is left", F(u"[%*d]", -4, 1), "[1   ]"},
        {"star precision", F(u"[%.*s]", 2, u"abcdef"), "[ab]"},
        {"float width", F(u"[%8.2f]", 3.14159), "[    3.14]"},
        {"float left zero", F(u"[%-8.2f]", -3.14159), "[-3.14   ]"},
        {"float zero pad", F(u"[%08.2f]", -3.14159), "[-0003.14]"},
        {"text width", F(u"[%6s]", u"ab"), "[    ab]"},
        {"text left", F(u"[%-6s]", u"ab"), "[ab    ]"},
        {"text zero pad", F(u"[%04s]", u"ab"), "[00ab]"},
        {"text precision", F(u"[%.3s]", u"abcdef"), "[abc]"},
        {"char width", F(u"[%3c]", u'x'), "[  x]"},
    });
}

TEST(Format, PaddingCountsUtf16Units) {
    // U+1F600 is one code point but two UTF-16 units: a width of 4 adds two blanks.
    const char16_t smile[] = u"\U0001F600";
    EXPECT_EQ(F(u"[%4s]", smile), "[  \xF0\x9F\x98\x80]");
    // The pair fills two of the three units, which leaves one blank on the right.
    EXPECT_EQ(F(u"[%-3s]", smile), "[\xF0\x9F\x98\x80 ]");
    // A precision that would split the pair keeps neither half.
    EXPECT_EQ(F(u"[%.1s]", smile), "[]");
    // "a" takes one unit and the pair two, so the precision of 3 is used up before "b".
    EXPECT_EQ(F(u"[%.3s]", u"a\U0001F600b"), "[a\xF0\x9F\x98\x80]");
}

TEST(Format, MismatchesAreMarkedNotUndefined) {
    // A bad verb still uses up its arguments, so later ones stay in place. In "%*d|%d" with w, 1
    // and 2, the star takes w and the d takes 1, though only a mark is printed, and the last verb
    // gets 2. Integers are not narrowed silently: a 64-bit one needs %lld or %I64d, even if its
    // value is as small as 1.
    Check({
        {"text for d", F(u"%d", u"x"), "%!d(text)"},
        {"64-bit for d", F(u"%d", LONGLONG{1}), "%!d(64-bit integer)"},
        {"64-bit for ld", F(u"%ld", LONGLONG{1}), "%!d(64-bit integer)"},
        {"integer for s", F(u"%s", 5), "%!s(integer)"},
        {"integer for f", F(u"%f", 5), "%!f(integer)"},
        {"number for d", F(u"%d", 1.5), "%!d(number)"},
        {"pointer for s", F(u"%s", static_cast<void*>(nullptr)), "%!s(pointer)"},
        {"missing", F(u"a=%d b=%s", 1), "a=1 b=%!s(MISSING)"},
        {"mismatch uses the argument up", F(u"%d %d", u"x", 2), "%!d(text) 2"},
        {"n never writes", F(u"%n", 1), "%!n(BADVERB)"},
        {"unknown verb", F(u"%y"), "%!y(BADVERB)"},
        {"lone percent at end", F(u"50%"), "50%!(NOVERB)"},
        {"bad star", F(u"[%*d]", u"w", 1), "[%!*(BADVERB)]"},
        {"bad star keeps later arguments in place", F(u"%*d|%d", u"w", 1, 2), "%!*(BADVERB)|2"},
        {"extra arguments ignored", F(u"%d", 1, 2), "1"},
    });
}

TEST(Format, FromStringTableEntry) {
    ModuleRecord module;
    module.strings[101] = u"The value of the gml:id attribute is invalid: %s.";
    String s;
    EXPECT_TRUE(s.Format(101, &module, u"g1"));
    EXPECT_EQ(s.ToUtf8(), "The value of the gml:id attribute is invalid: g1.");
    // The string still holds the text of the call before, so the empty result shows that the
    // failure cleared it.
    EXPECT_FALSE(s.Format(999, &module, u"g1"));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.Format(101, nullptr, u"g1"));
}

TEST(FormatMessage, Inserts) {
    // An insert without a type prints text, and inserts can be repeated or come in any order. Two
    // digits are read together, so %10 is the tenth argument and not the first followed by a 0. %n
    // gives a carriage return and line feed, %0 ends the message and drops the rest, and a percent
    // before a blank, full stop or exclamation mark leaves just that character.
    Check({
        {"plain", M(u"Rebuild failed for: %1.", u"Net"), "Rebuild failed for: Net."},
        {"typed", M(u"%1!d! rows for %2.", 3, u"T"), "3 rows for T."},
        {"order", M(u"%2 before %1", u"a", u"b"), "b before a"},
        {"repeat", M(u"%1%1", u"x"), "xx"},
        {"explicit s", M(u"<%1!s!>", u"y"), "<y>"},
        {"width", M(u"[%1!5d!]", 42), "[   42]"},
        {"64-bit", M(u"%1!lld!", LONGLONG{-5000000000}), "-5000000000"},
        {"two digits", M(u"%10", 1, 2, 3, 4, 5, 6, 7, 8, 9, u"ten"), "ten"},
        {"two blanks kept", M(u"Layer %1 (id:  %2!d!) is time aware", u"L", 7), "Layer L (id:  7) is time aware"},
        {"percent", M(u"100%% %. %!"), "100% . !"},
        {"line break", M(u"a%nb"), "a\r\nb"},
        {"end", M(u"kept%0dropped"), "kept"},
        {"missing", M(u"%1 %3", u"a"), "a %!3(MISSING)"},
        {"mismatch", M(u"%1!d!", u"x"), "%!d(text)"},
        {"star unsupported", M(u"%1!*d!", 3), "%!*(BADVERB)"},
    });
    ModuleRecord module;
    module.strings[145] = u"Error while nullifying keys for %1!d! filtered relationships for %2.";
    String s;
    EXPECT_TRUE(s.FormatMessageW(145, &module, 4, u"Parcels"));
    EXPECT_EQ(s.ToUtf8(), "Error while nullifying keys for 4 filtered relationships for Parcels.");
    EXPECT_FALSE(s.FormatMessageW(146, &module, u"x"));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(Format, FormatVPassesConvertedArguments) {
    // The arguments are converted once, here, and FormatV takes the finished list instead of a
    // parameter pack.
    auto args = ulmix::MakeFormatArgs(u"a", 2);
    String s;
    s.FormatV(u"%s%d", args);
    EXPECT_EQ(s.ToUtf8(), "a2");
}

}  // namespace
