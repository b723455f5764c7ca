/*
 * Drives the streaming JSON writer and checks both the text it produces and the calls it refuses.
 * A writer is fed start, value and end calls in document order, and its text can be read once the
 * top value is closed. One test writes a full document and reads it back through the JSON object
 * class, so the two have to agree on their format. The parameterised suite makes one wrong call on
 * a writer and compares it with a twin that got only the correct calls. Nesting depth is tested
 * last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "platform/json/JSONObject.h"
#include "platform/json/JSONWriter.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "tests/json/JsonTestText.h"

namespace {

ComPtr<IJSONWriter2> NewWriter() {
    ComPtr<IJSONWriter2> w;
    EXPECT_EQ(AfCreateInstance(CLSID_JSONWriter, w), S_OK);
    return w;
}

// Names are given inside objects and must be null inside arrays and for the top value, which is
// why the same methods are called both ways here.
TEST(JSONWriter, WritesObjectsArraysAndEveryValueKind) {
    auto w = NewWriter();
    // The older interface must be reachable from the newer one and belong to the same object, so
    // that both would continue one text.
    ComPtr<IJSONWriter> plain(w);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(IsSameObject(plain, w));
    EXPECT_EQ(w->StartObject(nullptr), S_OK);
    EXPECT_EQ(w->WriteLongLong(u"objectId", 9007199254740993LL), S_OK);
    EXPECT_EQ(w->WriteString(u"globalId", u"{0A\"1}"), S_OK);
    EXPECT_EQ(w->WriteBoolean(u"success", 0), S_OK);
    EXPECT_EQ(w->StartObject(u"error"), S_OK);
    EXPECT_EQ(w->WriteLong(u"code", -1000), S_OK);
    // A null string is written as an empty string and not as JSON null, which has its own method.
    EXPECT_EQ(w->WriteString(u"description", nullptr), S_OK);
    EXPECT_EQ(w->EndObject(), S_OK);
    EXPECT_EQ(w->StartArray(u"layers"), S_OK);
    EXPECT_EQ(w->StartObject(nullptr), S_OK);
    EXPECT_EQ(w->WriteBoolean(u"useGeometry", 1), S_OK);  // any non-zero value is true
    EXPECT_EQ(w->WriteDouble(u"d", 0.1), S_OK);
    EXPECT_EQ(w->WriteDouble(u"whole", 2.0), S_OK);
    EXPECT_EQ(w->WriteNull(u"n"), S_OK);
    EXPECT_EQ(w->EndObject(), S_OK);
    EXPECT_EQ(w->StartArray(nullptr), S_OK);
    EXPECT_EQ(w->EndArray(), S_OK);
    const char16_t lone[] = {0xD800, 0};
    EXPECT_EQ(w->WriteString(nullptr, lone), S_OK);
    EXPECT_EQ(w->EndArray(), S_OK);
    EXPECT_EQ(w->EndObject(), S_OK);

    const std::u16string expected =
        u"{\"objectId\":9007199254740993,\"globalId\":\"{0A\\\"1}\",\"success\":false,"
        u"\"error\":{\"code\":-1000,\"description\":\"\"},"
        u"\"layers\":[{\"useGeometry\":true,\"d\":0.1,\"whole\":2.0,\"n\":null},[],\"\\uD800\"]}";
    EXPECT_EQ(Text(w.Get()), expected);

    // The object model reads the writer's text back to the same text.
    ComPtr<IJSONObject> o;
    // Reading the text and writing it again gives the same string only if both classes treat
    // escapes, number forms such as 2.0 and the order of members alike.
    ASSERT_EQ(AfCreateInstance(CLSID_JSONObject, o), S_OK);
    ASSERT_EQ(o->ParseString(expected.c_str()), S_OK);
    BSTR again = nullptr;
    ASSERT_EQ(o->ToJSONString(&again), S_OK);
    EXPECT_EQ(std::u16string(again), expected);
    SysFreeString(again);
}

// An array or a bare string can be the whole document. The string is complete as soon as it is
// written, with no end call.
TEST(JSONWriter, TopValuesOtherThanObjects) {
    auto w = NewWriter();
    EXPECT_EQ(w->StartArray(nullptr), S_OK);
    EXPECT_EQ(w->WriteLong(nullptr, 1), S_OK);
    EXPECT_EQ(w->EndArray(), S_OK);
    EXPECT_EQ(Text(w.Get()), u"[1]");
    auto scalar = NewWriter();
    EXPECT_EQ(scalar->WriteString(nullptr, u"only"), S_OK);
    EXPECT_EQ(Text(scalar.Get()), u"\"only\"");
}

// One wrong call, with the state it is made in, the error code it must give and a part of its
// description. The lead-up is a function because it is run on two separate writers.
struct Misuse {
    const char* name;
    std::function<void(IJSONWriter2*)> before;  // correct calls that lead up to the misuse
    std::function<HRESULT(IJSONWriter2*)> misuse;
    HRESULT hr;
    std::u16string message;
};
// gtest prints a case, in its output and in the test list, as its name.
void PrintTo(const Misuse& c, std::ostream* os) { *os << c.name; }

class JSONWriterMisuse : public ::testing::TestWithParam<Misuse> {};

// The misuse is refused with error info and writes nothing: finishing the text correctly
// afterwards gives the text that the correct calls alone give.
TEST_P(JSONWriterMisuse, RefusedWithoutCorruptingTheText) {
    const Misuse& c = GetParam();
    auto bad = NewWriter();
    auto good = NewWriter();
    c.before(bad);
    c.before(good);
    // Removes any error info left by earlier calls, so that the description belongs to the misuse.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c.misuse(bad), c.hr);
    std::u16string description = TakeErrorDescription();
    EXPECT_NE(description.find(c.message), std::u16string::npos) << Utf16ToUtf8(description);
    for (IJSONWriter2* w : {bad.Get(), good.Get()}) {
        // Close whatever is open; two levels at most in these cases.
        for (int i = 0; i < 2; ++i)
            if (FAILED(w->EndArray())) w->EndObject();
    }
    // Starting from null lets the comparison and the frees work even if a writer has no text to
    // give. Where the lead-up never began a text, the two results only have to agree.
    BSTR a = nullptr, b = nullptr;
    HRESULT hrBad = bad->ToJSONString(&a);
    HRESULT hrGood = good->ToJSONString(&b);
    EXPECT_EQ(hrBad, hrGood);
    EXPECT_EQ(std::u16string(a ? a : u""), std::u16string(b ? b : u""));
    SysFreeString(a);
    SysFreeString(b);
}

// The lead-up states for the cases below: nothing written, an object left open after a member, an
// array left open inside an object, and a finished text. None may leave more than two levels open,
// because the test closes only two.
const auto nothing = [](IJSONWriter2*) {};
const auto object = [](IJSONWriter2* w) {
    w->StartObject(nullptr);
    w->WriteLong(u"a", 1);
};
const auto arrayInObject = [](IJSONWriter2* w) {
    w->StartObject(nullptr);
    w->StartArray(u"list");
    w->WriteLong(nullptr, 1);
};
const auto complete = [](IJSONWriter2* w) {
    w->StartObject(nullptr);
    w->EndObject();
};

// The table covers end calls that don't match the open level, names missing or given in the wrong
// place, writing past the end of a finished text, a number JSON can't express, and reading too
// early. Calls that come at the wrong time give E_UNEXPECTED; calls with a wrong argument give
// E_INVALIDARG.
INSTANTIATE_TEST_SUITE_P(
    Cases, JSONWriterMisuse,
    ::testing::Values(
        Misuse{"EndObjectWithoutStart", nothing, [](IJSONWriter2* w) { return w->EndObject(); }, E_UNEXPECTED,
               u"no open object"},
        Misuse{"EndArrayInsideObject", object, [](IJSONWriter2* w) { return w->EndArray(); }, E_UNEXPECTED,
               u"no open array"},
        Misuse{"EndObjectInsideArray", arrayInObject, [](IJSONWriter2* w) { return w->EndObject(); }, E_UNEXPECTED,
               u"no open object"},
        Misuse{"ValueWithoutNameInObject", object, [](IJSONWriter2* w) { return w->WriteLong(nullptr, 2); },
               E_INVALIDARG, u"needs a name"},
        Misuse{"ObjectWithoutNameInObject", object, [](IJSONWriter2* w) { return w->StartObject(nullptr); },
               E_INVALIDARG, u"needs a name"},
        Misuse{"NameInArray", arrayInObject, [](IJSONWriter2* w) { return w->WriteLongLong(u"x", 2); },
               E_INVALIDARG, u"has no name"},
        Misuse{"NameAtTheTop", nothing, [](IJSONWriter2* w) { return w->StartObject(u"x"); }, E_INVALIDARG,
               u"top value"},
        Misuse{"SecondTopValue", complete, [](IJSONWriter2* w) { return w->StartObject(nullptr); }, E_UNEXPECTED,
               u"already complete"},
        Misuse{"NaN", object,
               [](IJSONWriter2* w) { return w->WriteDouble(u"d", std::numeric_limits<double>::quiet_NaN()); },
               E_INVALIDARG, u"NaN or infinite"},
        Misuse{"TextNotComplete", object,
               [](IJSONWriter2* w) {
                   // Starts from a non-null value so that the call has to clear it. If it doesn't,
                   // the lambda returns E_FAIL, which can't match the expected code and so fails
                   // the case.
                   BSTR text = reinterpret_cast<BSTR>(1);
                   HRESULT hr = w->ToJSONString(&text);
                   return text == nullptr ? hr : E_FAIL;
               },
               E_UNEXPECTED, u"not complete"}),
    [](const auto& info) { return info.param.name; });

// One start plus 255 in the loop opens 256 levels, and the next start is refused. Exactly 256 end
// calls then succeed and the brackets balance, which shows that the refused start wasn't counted
// or written. The depth equals the one the object parser accepts.
TEST(JSONWriter, NestingIsBounded) {
    auto w = NewWriter();
    ASSERT_EQ(w->StartArray(nullptr), S_OK);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(w->StartArray(nullptr), S_OK);
    EXPECT_EQ(w->StartArray(nullptr), E_INVALIDARG);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(w->EndArray(), S_OK);
    EXPECT_EQ(Text(w.Get()), std::u16string(256, u'[') + std::u16string(256, u']'));
}

}  // namespace
