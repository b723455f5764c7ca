/*
 * Runs the JSON object and array classes through their COM interfaces and compares the text they
 * write with exact expected strings. The helpers create instances through the class registry, Text
 * reads a node's JSON, and TakeErrorDescription removes the thread's error info so that one check
 * can't see the message of an earlier one. Two table-driven suites cover parsing, one for accepted
 * texts and one for refused texts. The single tests after them cover member order, shared
 * children, cycles, number ranges, typed reads, variants and failed allocation. A refused call is
 * mostly followed by a check that the node still writes its former text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/com/Heap.h"
#include "platform/json/JSONObject.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "tests/json/JsonTestText.h"

namespace {

// Uses EXPECT and not ASSERT because gtest's ASSERT macros return without a value and so can't
// stand in a function that returns one. A failed creation is recorded, and the caller still gets
// whatever the pointer holds.
ComPtr<IJSONObject> NewObject() {
    ComPtr<IJSONObject> o;
    EXPECT_EQ(AfCreateInstance(CLSID_JSONObject, o), S_OK);
    return o;
}

ComPtr<IJSONArray> NewArray() {
    ComPtr<IJSONArray> a;
    EXPECT_EQ(AfCreateInstance(CLSID_JSONArray, a), S_OK);
    return a;
}

// Turns UTF-16 text into bytes that gtest can print legibly in a failure message.
std::string Utf8(std::u16string_view s) { return Utf16ToUtf8(s); }

// One accepted text with the exact form it is written back in. The second string must be stable:
// parsing it and writing it again has to give the same string.
struct RoundTrip {
    const char* name;
    std::u16string input;
    std::u16string text;  // the serialiser's form, which reads back to itself
};
// gtest prints a case, in its output and in the test list, as its name.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class JSONRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Parses the input and checks the written text, then feeds the expected text to a fresh object and
// checks that it comes out unchanged. The second half catches a written form that would be read as
// something else, such as a double that comes back as an integer.
TEST_P(JSONRoundTrip, ParseWriteParse) {
    const RoundTrip& c = GetParam();
    auto first = NewObject();
    ASSERT_EQ(first->ParseString(c.input.c_str()), S_OK) << Utf8(TakeErrorDescription());
    // The UTF-8 comparison gives a readable difference when a case fails; the UTF-16 comparison
    // after it checks the exact code units.
    EXPECT_EQ(Utf8(Text(first.Get())), Utf8(c.text));
    EXPECT_EQ(Text(first.Get()), c.text);
    auto second = NewObject();
    ASSERT_EQ(second->ParseString(c.text.c_str()), S_OK) << Utf8(TakeErrorDescription());
    EXPECT_EQ(Text(second.Get()), c.text);
}

// Some cases turn on number limits. 9007199254740993 is 2^53 + 1, which a double can't hold, so it
// comes back intact only if it stays an integer. 18446744073709551616 is 2^64, beyond a signed
// 64-bit integer, so it becomes a double, and its ".0" keeps it one on the next read; 1E2 is
// written 100.0 for the same reason. -0.0000001e-330 is -1e-337, too small for a double, and
// underflows to zero with its sign kept. The lambda at the end supplies the test names, which
// gtest requires to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, JSONRoundTrip,
    ::testing::Values(
        RoundTrip{"Empty", u" {\n} ", u"{}"},
        RoundTrip{"Nesting", u"{ \"a\" : [ 1 , [ [ ] ] , { } ] , \"b\" : { \"c\" : { \"d\" : null } } }",
                  u"{\"a\":[1,[[]],{}],\"b\":{\"c\":{\"d\":null}}}"},
        RoundTrip{"Scalars", u"{\"t\":true,\"f\":false,\"n\":null,\"s\":\"\",\"i\":-12}",
                  u"{\"t\":true,\"f\":false,\"n\":null,\"s\":\"\",\"i\":-12}"},
        RoundTrip{"UnicodeEscapesBecomeText", u"{\"s\":\"\\u00e9\\u20AC\\/\"}", u"{\"s\":\"\u00e9\u20ac/\"}"},
        RoundTrip{"SurrogatePairEscaped", u"{\"s\":\"\\uD83D\\uDE00\"}", u"{\"s\":\"\U0001F600\"}"},
        RoundTrip{"SurrogatePairRaw", u"{\"s\":\"\U0001F600\"}", u"{\"s\":\"\U0001F600\"}"},
        RoundTrip{"LoneSurrogatesStayEscaped", u"{\"s\":\"\\ud800x\\uDC01\\uDBFF\"}",
                  u"{\"s\":\"\\uD800x\\uDC01\\uDBFF\"}"},
        RoundTrip{"ReversedPairIsTwoLoneOnes", u"{\"s\":\"\\uDC00\\uD800\"}", u"{\"s\":\"\\uDC00\\uD800\"}"},
        RoundTrip{"ControlCharacters", u"{\"s\":\"\\u0001\\b\\f\\n\\r\\t\\u001F\\\"\\\\\\u0000\"}",
                  u"{\"s\":\"\\u0001\\b\\f\\n\\r\\t\\u001F\\\"\\\\\\u0000\"}"},
        RoundTrip{"LineSeparatorsEscaped", u"{\"s\":\"\u2028\u2029\"}", u"{\"s\":\"\\u2028\\u2029\"}"},
        RoundTrip{"EscapedNames", u"{\"a\\\"b\\n\":1}", u"{\"a\\\"b\\n\":1}"},
        RoundTrip{"IntegersAbove2To53", u"{\"a\":9007199254740993,\"b\":-9223372036854775808,\"c\":9223372036854775807}",
                  u"{\"a\":9007199254740993,\"b\":-9223372036854775808,\"c\":9223372036854775807}"},
        RoundTrip{"DoublesShortest", u"{\"a\":0.1,\"b\":1e300,\"c\":-0.0,\"d\":2.50,\"e\":1E2,\"f\":1.5e-7}",
                  u"{\"a\":0.1,\"b\":1e+300,\"c\":-0.0,\"d\":2.5,\"e\":100.0,\"f\":1.5e-07}"},
        RoundTrip{"DoubleExtremes", u"{\"a\":1.7976931348623157e308,\"b\":5e-324,\"c\":0.30000000000000004}",
                  u"{\"a\":1.7976931348623157e+308,\"b\":5e-324,\"c\":0.30000000000000004}"},
        RoundTrip{"UnderflowIsZero", u"{\"a\":1e-400,\"b\":-0.0000001e-330}", u"{\"a\":0.0,\"b\":-0.0}"},
        RoundTrip{"BeyondInt64IsADouble", u"{\"a\":18446744073709551616}", u"{\"a\":18446744073709551616.0}"},
        RoundTrip{"RepeatedNameKeepsFirstPlaceLastValue", u"{\"a\":1,\"b\":2,\"a\":3}", u"{\"a\":3,\"b\":2}"}),
    [](const auto& info) { return info.param.name; });

// One text that the parser must refuse. The message is matched as a substring, so a case can pin
// the character position by including it or leave it out and check the reason alone.
struct Malformed {
    const char* name;
    std::u16string input;
    std::u16string message;  // a part of the description
};
// gtest prints a case, in its output and in the test list, as its name.
void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class JSONMalformed : public ::testing::TestWithParam<Malformed> {};

// Starts from an object that already has a member, so that the last check can tell a refused parse
// from one that emptied or partly filled the object before it failed.
TEST_P(JSONMalformed, RefusedWithAMessageAndNothingChanged) {
    const Malformed& c = GetParam();
    auto o = NewObject();
    ASSERT_EQ(o->AddLong(u"kept", 1), S_OK);
    // Clears error info left on the thread, so that the description read below can only have been
    // set by this ParseString call.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(o->ParseString(c.input.c_str()), E_INVALIDARG);
    std::u16string description = TakeErrorDescription();
    EXPECT_NE(description.find(u"Invalid JSON at character "), std::u16string::npos) << Utf8(description);
    EXPECT_NE(description.find(c.message), std::u16string::npos) << Utf8(description);
    EXPECT_EQ(Text(o.Get()), u"{\"kept\":1}");
}

// Builds an object that nests to exactly the given depth. The outer object counts as one level, so
// only levels - 1 brackets are added: Nested(1) gives {"a":0} and Nested(3) gives {"a":[[0]]}.
std::u16string Nested(int levels) {
    std::u16string s = u"{\"a\":";
    for (int i = 1; i < levels; ++i) s += u"[";
    s += u"0";
    for (int i = 1; i < levels; ++i) s += u"]";
    return s + u"}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JSONMalformed,
    ::testing::Values(Malformed{"Empty", u"", u"character 1: the text is empty"},
                      Malformed{"Blank", u"  \n ", u"the text is empty"},
                      Malformed{"NotAnObject", u"[1,2]", u"character 1: a JSON object was expected"},
                      Malformed{"Truncated", u"{\"a\":1", u"character 7: the object is not closed"},
                      Malformed{"TruncatedInName", u"{\"a", u"the string is not closed"},
                      Malformed{"TruncatedAfterColon", u"{\"a\":", u"the text ends where a value was expected"},
                      Malformed{"TrailingGarbage", u"{\"a\":1}x", u"character 8: unexpected text after the end"},
                      Malformed{"SecondValue", u"{} {}", u"character 4: unexpected text"},
                      Malformed{"BadEscape", u"{\"a\":\"\\q\"}", u"character 7: invalid escape sequence"},
                      Malformed{"ShortUnicodeEscape", u"{\"a\":\"\\u12G4\"}", u"character 11: a \\u escape needs four hex digits"},
                      Malformed{"RawControlCharacter", u"{\"a\":\"tab\there\"}", u"a control character must be escaped"},
                      Malformed{"UnquotedName", u"{a:1}", u"a member name in quotes was expected"},
                      Malformed{"TrailingComma", u"{\"a\":1,}", u"a member name in quotes was expected"},
                      Malformed{"MissingColon", u"{\"a\" 1}", u"':' was expected"},
                      Malformed{"MissingComma", u"{\"a\":1 \"b\":2}", u"',' or '}' was expected"},
                      Malformed{"LeadingZero", u"{\"a\":01}", u"',' or '}' was expected"},
                      Malformed{"BareMinus", u"{\"a\":-}", u"a number needs digits"},
                      Malformed{"NoFraction", u"{\"a\":1.}", u"digits after its decimal point"},
                      Malformed{"NoExponent", u"{\"a\":1e+}", u"digits in its exponent"},
                      Malformed{"TooLarge", u"{\"a\":-1e400}", u"character 6: the number is too large"},
                      Malformed{"NaN", u"{\"a\":NaN}", u"a value was expected"},
                      Malformed{"BadLiteral", u"{\"a\":tru}", u"invalid literal"},
                      Malformed{"ArrayNotClosed", u"{\"a\":[1,2}", u"',' or ']' was expected"},
                      Malformed{"TooDeep", Nested(257), u"objects and arrays nest too deeply"}),
    [](const auto& info) { return info.param.name; });

// The accepting side of the depth limit: 256 levels are read and written back, while the malformed
// case with 257 is refused. A change to the limit has to move both numbers.
TEST(JSONObject, NestingUpToTheLimitIsRead) {
    auto o = NewObject();
    std::u16string text = Nested(256);
    ASSERT_EQ(o->ParseString(text.c_str()), S_OK) << Utf8(TakeErrorDescription());
    EXPECT_EQ(Text(o.Get()), text);
}

// The array counterpart of the object suites: spaces are dropped on writing, and only the five
// outer entries count, not the ones nested in them.
TEST(JSONObject, ArrayTextRoundTrip) {
    auto a = NewArray();
    ASSERT_EQ(a->ParseString(u" [ 1, \"x\", [ ], { \"k\" : [ true ] }, -2.5 ] "), S_OK);
    EXPECT_EQ(Text(a.Get()), u"[1,\"x\",[],{\"k\":[true]},-2.5]");
    LONG count = 0;
    EXPECT_EQ(a->get_Count(&count), S_OK);
    EXPECT_EQ(count, 5);
    // Valid JSON of the wrong kind is refused just like broken JSON. The last check of the test
    // shows that neither refusal touched the entries read before.
    EXPECT_EQ(a->ParseString(u"{}"), E_INVALIDARG);
    EXPECT_NE(TakeErrorDescription().find(u"a JSON array was expected"), std::u16string::npos);
    EXPECT_EQ(a->ParseString(u"[1,]"), E_INVALIDARG);
    EXPECT_NE(TakeErrorDescription().find(u"a value was expected"), std::u16string::npos);
    EXPECT_EQ(Text(a.Get()), u"[1,\"x\",[],{\"k\":[true]},-2.5]");
}

// Five adds leave four members, because the second add of "a" replaces the value where it stands.
// Its place between "z" and "m" is kept, while "Z" is a separate member from "z".
TEST(JSONObject, MembersInInsertionOrderAndReplacedInPlace) {
    auto o = NewObject();
    EXPECT_EQ(o->AddString(u"z", u"last letter"), S_OK);
    EXPECT_EQ(o->AddLong(u"a", 1), S_OK);
    EXPECT_EQ(o->AddBoolean(u"m", 1), S_OK);  // any non-zero value is true
    EXPECT_EQ(o->AddNull(u"Z"), S_OK);        // names compare exactly
    EXPECT_EQ(o->AddLong(u"a", 2), S_OK);
    EXPECT_EQ(Text(o.Get()), u"{\"z\":\"last letter\",\"a\":2,\"m\":true,\"Z\":null}");
    LONG count = 0;
    EXPECT_EQ(o->get_MemberCount(&count), S_OK);
    EXPECT_EQ(count, 4);

    BSTR name = nullptr;
    VARIANT value;
    VariantInit(&value);
    // Index 2 is the third member in insertion order: z is 0, a is 1, m is 2. The value was added
    // as 1 but comes out as VARIANT_TRUE, which is -1, so the flag is normalised on the way.
    EXPECT_EQ(o->GetMember(2, &name, &value), S_OK);
    EXPECT_EQ(std::u16string(name), u"m");
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
    SysFreeString(name);
    // With four members the last index is 3, so 4 is the first bad one. The name variable still
    // holds the pointer freed above, and the failing call has to overwrite it with null and empty
    // the variant, or a caller that cleans up afterwards would free the string twice.
    EXPECT_EQ(o->GetMember(4, &name, &value), DISP_E_BADINDEX);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(value.vt, VT_EMPTY);

    // Past the size where names get a hash index, lookups and replacements still hold.
    auto big = NewObject();
    // Each name is the units digit followed by the tens digit, so i = 37 gives k73 and i = 0 gives
    // k00. The hundred names are distinct, and a name differs from its index unless both digits
    // are equal, which keeps lookup by name and lookup by position from being mistaken for each
    // other.
    for (LONG i = 0; i < 100; ++i) big->AddLong((u"k" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                                                 std::u16string(1, static_cast<char16_t>(u'0' + i / 10))).c_str(),
                                                i);
    // Replaces the member added at i = 37. The count must stay at 100, and position 37 must still
    // carry this name.
    EXPECT_EQ(big->AddLong(u"k73", -1), S_OK);
    LONG v = 0;
    EXPECT_EQ(big->GetLong(u"k73", &v), S_OK);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(big->GetLong(u"k00", &v), S_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(big->get_MemberCount(&count), S_OK);
    EXPECT_EQ(count, 100);
    // A null value pointer is accepted when only the name is wanted.
    EXPECT_EQ(big->GetMember(37, &name, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), u"k73");
    SysFreeString(name);
}

// Containers hold references to their children, not copies. A change made through the pointer that
// was added, or through one read back later, therefore shows in the parent's text.
TEST(JSONObject, ChildrenAreLive) {
    auto parent = NewObject();
    auto child = NewObject();
    auto list = NewArray();
    ASSERT_EQ(parent->AddJSONObject(u"error", child), S_OK);
    ASSERT_EQ(parent->AddJSONArray(u"layers", list), S_OK);
    // Filled after they were added.
    child->AddLong(u"code", 1000);
    auto entry = NewObject();
    list->AddJSONObject(entry);
    entry->AddBoolean(u"useGeometry", VARIANT_TRUE);
    EXPECT_EQ(Text(parent.Get()), u"{\"error\":{\"code\":1000},\"layers\":[{\"useGeometry\":true}]}");

    // Taken out again: the same objects.
    ComPtr<IJSONArray> layers;
    ASSERT_EQ(parent->GetJSONArray(u"layers", &layers), S_OK);
    // Compares COM identity, which would fail if the getter returned a copy or a new wrapper
    // object.
    EXPECT_TRUE(IsSameObject(layers, list));
    ComPtr<IJSONObject> first;
    ASSERT_EQ(layers->GetJSONObject(0, &first), S_OK);
    VARIANT_BOOL useGeometry = VARIANT_FALSE;
    EXPECT_EQ(first->GetBoolean(u"useGeometry", &useGeometry), S_OK);
    EXPECT_EQ(useGeometry, VARIANT_TRUE);
    first->AddString(u"where", u"");
    EXPECT_EQ(Text(parent.Get()), u"{\"error\":{\"code\":1000},\"layers\":[{\"useGeometry\":true,\"where\":\"\"}]}");

    // One child may sit in two parents.
    auto other = NewArray();
    // Sharing isn't a cycle, so the child that already sits in the parent may be added to another
    // array, even twice. The one change after it appears in both entries.
    ASSERT_EQ(other->AddJSONObject(child), S_OK);
    ASSERT_EQ(other->AddJSONObject(child), S_OK);
    child->AddNull(u"n");
    EXPECT_EQ(Text(other.Get()), u"[{\"code\":1000,\"n\":null},{\"code\":1000,\"n\":null}]");
}

// The chain a, b, list is built first, so that adding a to list would close a loop through two
// levels and not just one. A loop would leave the tree without a finite text, and its references
// would keep each other alive.
TEST(JSONObject, AChildThatWouldContainItsParentIsRefused) {
    auto a = NewObject();
    auto b = NewObject();
    auto list = NewArray();
    EXPECT_EQ(a->AddJSONObject(u"self", a), E_INVALIDARG);
    EXPECT_NE(TakeErrorDescription().find(u"cannot contain itself"), std::u16string::npos);
    ASSERT_EQ(a->AddJSONObject(u"b", b), S_OK);
    ASSERT_EQ(b->AddJSONArray(u"list", list), S_OK);
    EXPECT_EQ(list->AddJSONObject(a), E_INVALIDARG);
    EXPECT_EQ(list->AddJSONArray(list), E_INVALIDARG);
    // The variant path must refuse the same loop. The variant borrows a's pointer without adding a
    // reference, so it must not be passed to VariantClear, which would release a reference it
    // doesn't own.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = a.Get();
    EXPECT_EQ(list->AddVariant(v), E_INVALIDARG);
    // The refused adds left nothing behind: the list is still empty and there is no "self" member.
    EXPECT_EQ(Text(a.Get()), u"{\"b\":{\"list\":[]}}");
    // A null child is reported as E_POINTER, apart from the E_INVALIDARG that a loop gives.
    EXPECT_EQ(a->AddJSONObject(u"x", nullptr), E_POINTER);
}

// JSON has no notation for these values, so they are refused when added and not when the text is
// written. Both the typed calls and the variant calls are checked.
TEST(JSONObject, NaNAndInfinityRefused) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    auto o = NewObject();
    auto a = NewArray();
    for (double d : bad) {
        EXPECT_EQ(o->AddDouble(u"d", d), E_INVALIDARG);
        EXPECT_NE(TakeErrorDescription().find(u"NaN or infinite"), std::u16string::npos);
        EXPECT_EQ(a->AddDouble(d), E_INVALIDARG);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = d;
        EXPECT_EQ(o->AddVariant(u"v", v), E_INVALIDARG);
        // The cast to float keeps NaN and the infinities as they are, so the single-precision
        // variant carries the same bad value.
        v.vt = VT_R4;
        v.fltVal = static_cast<float>(d);
        EXPECT_EQ(a->AddVariant(v), E_INVALIDARG);
    }
    // Both nodes still being empty shows that no refused add left a name or a placeholder entry.
    EXPECT_EQ(Text(o.Get()), u"{}");
    EXPECT_EQ(Text(a.Get()), u"[]");
}

// The 64-bit methods sit on further interfaces of the same object, so a value added through one
// can be read through another and appears in the text written through the first.
TEST(JSONObject, SixtyFourBitSides) {
    auto o = NewObject();
    ComPtr<IJSONObject2> o2(o);
    ComPtr<IJSONObject3> o3(o);
    ASSERT_TRUE(o2);
    ASSERT_TRUE(o3);
    EXPECT_TRUE(IsSameObject(o2, o3));
    // 2^53 + 1 would come back as 9007199254740992 if it passed through a double anywhere on the
    // way.
    EXPECT_EQ(o2->AddLongLong(u"objectId", 9007199254740993LL), S_OK);
    EXPECT_EQ(o3->AddLongLong(u"when", INT64_MIN), S_OK);
    LONGLONG back = 0;
    EXPECT_EQ(o3->GetLongLong(u"objectId", &back), S_OK);
    EXPECT_EQ(back, 9007199254740993LL);
    auto a = NewArray();
    ComPtr<IJSONArray2> a2(a);
    ASSERT_TRUE(a2);
    EXPECT_EQ(a2->AddLongLong(4), S_OK);
    EXPECT_EQ(a2->AddLongLong(INT64_MAX), S_OK);
    EXPECT_EQ(a2->GetLongLong(1, &back), S_OK);
    EXPECT_EQ(back, INT64_MAX);
    EXPECT_EQ(o->AddJSONArray(u"serverGens", a), S_OK);
    EXPECT_EQ(Text(o.Get()),
              u"{\"objectId\":9007199254740993,\"when\":-9223372036854775808,\"serverGens\":[4,9223372036854775807]}");
}

// Reads convert only where no information is lost. A double without a fraction reads as an integer
// and an integer reads as a double, but strings, null and booleans don't turn into numbers. A
// number that is whole but too large gives an overflow, which a caller can tell from a wrong type.
TEST(JSONObject, TypedReads) {
    auto o = NewObject();
    ASSERT_EQ(o->ParseString(u"{\"i\":7,\"big\":1099511627776,\"d\":3.0,\"frac\":3.5,\"s\":\"t\",\"b\":false,"
                             u"\"n\":null,\"o\":{},\"a\":[],\"huge\":1e300}"),
              S_OK);
    // The outputs start at values that differ from the first expected results, so a call that
    // reported success without writing its output would be noticed.
    LONG l = -1;
    LONGLONG ll = -1;
    double d = -1;
    VARIANT_BOOL b = VARIANT_TRUE;
    BSTR s = nullptr;
    EXPECT_EQ(o->GetLong(u"i", &l), S_OK);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(o->GetLong(u"d", &l), S_OK);  // a double without fraction reads as an integer
    EXPECT_EQ(l, 3);
    // 1099511627776 is 2^40, which doesn't fit the 32-bit LONG but is read in full by GetLongLong
    // further down.
    EXPECT_EQ(o->GetLong(u"big", &l), DISP_E_OVERFLOW);
    EXPECT_EQ(o->GetLong(u"frac", &l), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(o->GetLong(u"s", &l), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(o->GetLong(u"missing", &l), DISP_E_MEMBERNOTFOUND);
    // The last successful read left 3 here, so the 0 shows that a failing read resets its output.
    EXPECT_EQ(l, 0);
    EXPECT_EQ(o->GetLong(nullptr, &l), E_POINTER);
    ComPtr<IJSONObject2> o2(o);
    EXPECT_EQ(o2->GetLongLong(u"big", &ll), S_OK);
    EXPECT_EQ(ll, 1099511627776LL);
    // 1e300 has no fraction, so it passes as a whole number and fails on its range, not on its
    // type.
    EXPECT_EQ(o2->GetLongLong(u"huge", &ll), DISP_E_OVERFLOW);
    EXPECT_EQ(o->GetDouble(u"i", &d), S_OK);  // integers read as doubles
    EXPECT_EQ(d, 7.0);
    EXPECT_EQ(o->GetDouble(u"frac", &d), S_OK);
    EXPECT_EQ(d, 3.5);
    EXPECT_EQ(o->GetDouble(u"n", &d), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(o->GetBoolean(u"b", &b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(o->GetBoolean(u"i", &b), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(o->GetString(u"s", &s), S_OK);
    EXPECT_EQ(std::u16string(s), u"t");
    SysFreeString(s);
    // The string variable still holds the pointer freed just before; the failed read must replace
    // it with null.
    EXPECT_EQ(o->GetString(u"i", &s), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(s, nullptr);
    ComPtr<IJSONObject> child;
    ComPtr<IJSONArray> list;
    EXPECT_EQ(o->GetJSONObject(u"a", &child), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(o->GetJSONArray(u"a", &list), S_OK);
    EXPECT_EQ(o->GetJSONArray(u"o", &list), DISP_E_TYPEMISMATCH);
    // The pointer held the array from the successful read two calls earlier, so an empty pointer
    // shows that the failed one cleared it.
    EXPECT_FALSE(list);

    struct TypeCase {
        const char16_t* name;
        tavoJSONValueType type;
    };
    for (auto [name, type] : {TypeCase{u"i", tavoJSONInteger}, TypeCase{u"d", tavoJSONDouble}, TypeCase{u"s", tavoJSONString},
                              TypeCase{u"b", tavoJSONBoolean}, TypeCase{u"n", tavoJSONNull}, TypeCase{u"o", tavoJSONObject},
                              TypeCase{u"a", tavoJSONArray}}) {
        tavoJSONValueType t = tavoJSONNull;
        EXPECT_EQ(o->GetMemberType(name, &t), S_OK);
        EXPECT_EQ(t, type) << Utf8(name);
    }
    VARIANT_BOOL has = VARIANT_TRUE;
    EXPECT_EQ(o->HasMember(u"I", &has), S_OK);
    EXPECT_EQ(has, VARIANT_FALSE);

    auto a = NewArray();
    a->AddLong(1);
    // With one entry, 1 is the first index past the end. A negative index gets the same error, and
    // index 0 exists but holds a number, so reading it as a string is a type mismatch.
    EXPECT_EQ(a->GetLong(1, &l), DISP_E_BADINDEX);
    EXPECT_EQ(a->GetLong(-1, &l), DISP_E_BADINDEX);
    EXPECT_EQ(a->GetString(0, &s), DISP_E_TYPEMISMATCH);
}

// Passes a range of variant types in, checks the combined text, then reads some members back as
// variants. The one variant v is reused by overwriting its type and value, which is harmless while
// it holds plain numbers and needs a clear once it owns a string.
TEST(JSONObject, VariantsInAndOut) {
    auto o = NewObject();
    auto child = NewArray();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I8;
    v.llVal = 1LL << 60;
    EXPECT_EQ(o->AddVariant(u"gen", v), S_OK);
    v.vt = VT_UI8;
    // 2^63 is one more than the largest signed 64-bit integer, so it is refused as an overflow.
    // The member is absent from the text checked below, as is the refused date.
    v.ullVal = 1ULL << 63;
    EXPECT_EQ(o->AddVariant(u"tooBig", v), DISP_E_OVERFLOW);
    v.vt = VT_I2;
    v.iVal = -3;
    EXPECT_EQ(o->AddVariant(u"short", v), S_OK);
    v.vt = VT_BOOL;
    // A boolean variant normally holds 0 or -1; a 1 must count as true as well.
    v.boolVal = 1;
    EXPECT_EQ(o->AddVariant(u"flag", v), S_OK);
    v.vt = VT_NULL;
    EXPECT_EQ(o->AddVariant(u"none", v), S_OK);
    v.vt = VT_DATE;
    v.date = 1.0;
    EXPECT_EQ(o->AddVariant(u"date", v), DISP_E_BADVARTYPE);
    v.vt = VT_BSTR;
    // The explicit length is needed because a call that looked for the terminator would stop at
    // the zero and keep only "a".
    v.bstrVal = SysAllocStringLen(u"a\0b", 3);  // embedded zero kept
    EXPECT_EQ(o->AddVariant(u"text", v), S_OK);
    // Frees the string before the variant is reused. The text is compared after this point, so the
    // object has to keep its own copy.
    VariantClear(&v);
    v.vt = VT_UNKNOWN;
    // Borrowed pointer without a reference of its own, so v isn't cleared after this. The entry
    // added to the child below still shows up, because the array behind the IUnknown is held
    // itself and not copied.
    v.punkVal = child.Get();
    EXPECT_EQ(o->AddVariant(u"list", v), S_OK);
    child->AddLong(5);
    EXPECT_EQ(Text(o.Get()), u"{\"gen\":1152921504606846976,\"short\":-3,\"flag\":true,\"none\":null,"
                             u"\"text\":\"a\\u0000b\",\"list\":[5]}");

    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(o->GetVariant(u"gen", &out), S_OK);
    EXPECT_EQ(out.vt, VT_I8);
    EXPECT_EQ(out.llVal, 1LL << 60);
    EXPECT_EQ(o->GetVariant(u"short", &out), S_OK);
    // The value went in as a 16-bit integer and comes out as a 32-bit one, while 2^60 above came
    // out as VT_I8. The original variant type isn't remembered.
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(o->GetVariant(u"text", &out), S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(out.bstrVal), 3u);
    EXPECT_EQ(o->GetVariant(u"list", &out), S_OK);  // the text is cleared, not leaked
    ASSERT_EQ(out.vt, VT_UNKNOWN);
    EXPECT_TRUE(IsSameObject(out.punkVal, child.Get()));
    EXPECT_EQ(o->GetVariant(u"none", &out), S_OK);
    EXPECT_EQ(out.vt, VT_NULL);
    // A missing name resets the variant, so it no longer holds the result of the read before it.
    EXPECT_EQ(o->GetVariant(u"missing", &out), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(out.vt, VT_EMPTY);
}

// Makes writing the text fail for lack of memory and checks that the object can still be written
// afterwards.
TEST(JSONObject, OutOfMemoryLosesNothing) {
    auto o = NewObject();
    o->AddString(u"a", u"x");
    // A value that is neither null nor a real string, so that the null check below passes only if
    // the failing call wrote the output.
    BSTR text = reinterpret_cast<BSTR>(1);
    {
        // The failure applies only within this block. The object is built before it and read after
        // it, where allocations work again.
        com::ScopedAllocationFailure fail(1);
        EXPECT_EQ(o->ToJSONString(&text), E_OUTOFMEMORY);
    }
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(Text(o.Get()), u"{\"a\":\"x\"}");
}

}  // namespace
