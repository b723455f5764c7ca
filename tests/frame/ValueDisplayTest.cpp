/*
 * Checks two sets of functions against tables of cases: the conversion of a VARIANT to display
 * text, and the typed reads of a property set. The date table compares VariantChangeTypeForDisplay
 * with literal texts or with what VariantChangeTypeEx writes at run time, through ChangeTypeText.
 * The property test first stores a value of each listed type under its own name, then passes each
 * name to the three readers. Output variables are mostly filled with marker values beforehand, so
 * a failed call that still writes to them is noticed.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "frame/PropertySetValues.h"
#include "frame/ValueDisplay.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/CountingUnknown.h"
#include "tests/support/VariantValues.h"

namespace {

using namespace testing_support::values;

// The length comes from SysStringLen, so embedded null characters are kept, and a null BSTR counts
// as an empty string. Any other type gives a marker text that matches no expected value.
std::u16string TextOf(const VARIANT& v) {
    return v.vt == VT_BSTR ? std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal))
                           : u"(not text)";
}

// What VariantChangeTypeEx itself writes for a value.
std::u16string ChangeTypeText(const Variant& in) {
    Variant out;
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(VariantChangeTypeEx(&out, &in, LOCALE_USER_DEFAULT, 0, VT_BSTR), S_OK);
    return TextOf(out);
}

struct DateCase {
    double date;
    const char16_t* text;  // null: as VariantChangeTypeEx writes it
};

// The literal texts need a user locale that writes month/day/year with a 12-hour clock.
TEST(VariantChangeTypeForDisplay, DatesOnBothSidesOfTheRange) {
    // The whole part of a date counts days from 30 December 1899, and the fraction is the time of
    // day, counted forward even when the number is negative. So -1.25 is one day back, 29
    // December, plus a quarter of a day: 6:00 AM. An out-of-range, infinite or NaN date still
    // succeeds and gives the text <?>.
    const DateCase cases[] = {
        {-1e300, u"<?>"},
        {-657436.0, u"<?>"},
        {-657435.0, u"<?>"},       // the first date that is not shown
        {-657434.5, nullptr},      // 1 January 100, noon: before 1601
        {-200000.0, nullptr},      // before 1601
        {-109205.5, nullptr},      // 1 January 1601, noon, counted away from zero
        {-109205.0, u"1/1/1601"},  // the first day of the locale's own format
        {-1.25, u"12/29/1899 6:00:00 AM"},
        {0.0, u"12/30/1899"},              // midnight: the date alone
        {0.5, u"12/30/1899 12:00:00 PM"},  // VariantChangeTypeEx leaves the date out on day 0
        {45000.25, u"3/15/2023 6:00:00 AM"},
        {45000.0 + 13.0 / 24 + 5.0 / 1440 + 9.0 / 86400, u"3/15/2023 1:05:09 PM"},
        {45000.9999999, u"3/16/2023"},  // rounds to the next midnight
        {2958465.0, u"12/31/9999"},
        {2958465.99999, u"12/31/9999 11:59:59 PM"},
        {2958466.0, u"<?>"},  // the first date after the range
        {1e300, u"<?>"},
        {Inf, u"<?>"},
        {-Inf, u"<?>"},
        {NaN, u"<?>"},
    };
    for (const DateCase& c : cases) {
        const Variant in = Date(c.date);
        Variant out;
        EXPECT_EQ(VariantChangeTypeForDisplay(&out, &in), S_OK) << c.date;
        EXPECT_EQ(out.vt, VT_BSTR) << c.date;
        const std::u16string expected = c.text ? std::u16string(c.text) : ChangeTypeText(in);
        // Both sides become UTF-8, so that a mismatch is reported as narrow text.
        EXPECT_EQ(Utf16ToUtf8(TextOf(out)), Utf16ToUtf8(expected)) << c.date;
        // The form with flags and a target type must agree with the short form when the target is
        // VT_BSTR.
        Variant longForm;
        EXPECT_EQ(VariantChangeTypeForDisplay(&longForm, &in, 0x1234, VT_BSTR),
                  S_OK);  // flags are not used
        EXPECT_EQ(TextOf(longForm), TextOf(out));
    }
    // The pre-1601 texts are VariantChangeTypeEx's own.
    EXPECT_EQ(ChangeTypeText(Date(-657434.5)), u"1/1/0100 12:00:00 PM");

    // The last half second of the range rounds past it and cannot be formatted.
    const Variant last = Date(2958465.9999999);
    // 0.0000001 of a day is about 0.009 seconds, so this value lies below 2958466 but rounds up to
    // it. Unlike 2958466.0 itself, it gives an error instead of <?>, and out stays empty.
    Variant out;
    EXPECT_EQ(VariantChangeTypeForDisplay(&out, &last), E_FAIL);
    EXPECT_EQ(out.vt, VT_EMPTY);
}

TEST(VariantChangeTypeForDisplay, OtherValuesAndTypes) {
    struct Case {
        const char* what;
        Variant in;
        VARTYPE type;
        HRESULT hr;
        // Null marks a case whose conversion must fail.
        const char16_t* text;  // for a VT_BSTR result
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so its exact text shows that no
    // digits are lost on the way. True becomes -1 because that is the value of VARIANT_TRUE.
    const std::vector<Case> cases = {
        {"integer", Variant(LONG{42}), VT_BSTR, S_OK, u"42"},
        {"64-bit generation", Variant(LONGLONG{9007199254740993}), VT_BSTR, S_OK,
         u"9007199254740993"},
        {"double", Variant(0.1), VT_BSTR, S_OK, u"0.1"},
        {"boolean", Variant(true), VT_BSTR, S_OK, u"-1"},
        {"text", Variant(u"Main St"), VT_BSTR, S_OK, u"Main St"},
        {"null", Make(VT_NULL, [](Variant&) {}), VT_BSTR, DISP_E_TYPEMISMATCH, nullptr},
        {"text that is no number", Variant(u"x"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const Case& c : cases) {
        Variant out(u"before");
        EXPECT_EQ(VariantChangeTypeForDisplay(&out, &c.in, 0, c.type), c.hr) << c.what;
        if (c.text) {
            EXPECT_EQ(TextOf(out), c.text) << c.what;
            // The short form has no target type, so it is compared only in the cases that produce
            // text.
            Variant shortForm;
            EXPECT_EQ(VariantChangeTypeForDisplay(&shortForm, &c.in), S_OK);
            EXPECT_EQ(TextOf(shortForm), c.text) << c.what;
        } else {
            EXPECT_EQ(TextOf(out), u"before")
                << c.what;  // a failed conversion leaves out as it was
        }
    }
    // A date to another type goes through VariantChangeTypeEx: to a double it stays the number.
    const Variant date = Date(45000.25);
    Variant number;
    EXPECT_EQ(VariantChangeTypeForDisplay(&number, &date, 0, VT_R8), S_OK);
    EXPECT_EQ(number.vt, VT_R8);
    EXPECT_EQ(number.dblVal, 45000.25);
    // In place.
    Variant inPlace = Date(0.5);
    // Source and destination are the same variant, so the date has to be read before the result
    // replaces it.
    EXPECT_EQ(VariantChangeTypeForDisplay(&inPlace, &inPlace), S_OK);
    EXPECT_EQ(TextOf(inPlace), u"12/30/1899 12:00:00 PM");
    // Null arguments.
    Variant out;
    EXPECT_EQ(VariantChangeTypeForDisplay(nullptr, &date), E_INVALIDARG);
    EXPECT_EQ(VariantChangeTypeForDisplay(&out, nullptr), E_INVALIDARG);
    // With VT_I4 the call is not a date-to-text conversion, so the null check has to hold for
    // other target types too.
    EXPECT_EQ(VariantChangeTypeForDisplay(nullptr, &date, 0, VT_I4), E_INVALIDARG);
}

// ---------------------------------------------------------------------------------------
// Typed reads of property sets.

TEST(PropertySetValues, EachVariantTypeThroughEachReader) {
    // Static, so that it outlives the variants and the property set that refer to it.
    static testing_support::CountingObject<> object;
    ComPtr<IPropertySet> properties;
    ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, properties), S_OK);
    struct Case {
        const char16_t* name;
        Variant value;
        // A reader's expected value below is used only where its result here is S_OK.
        HRESULT text, integer, real;  // the result of each reader
        const char16_t* textValue;
        LONG intValue;
        double realValue;
    };
    // The readers do not convert between kinds: text takes only strings, integer takes the 16-bit
    // and LONG values, and real takes single and double. An integer is therefore refused by the
    // real reader. 1.5 and 2.25 are exact in binary, so they can be compared for equality.
    const std::vector<Case> cases = {
        {u"text", Variant(u"abc"), S_OK, E_INVALIDARG, E_INVALIDARG, u"abc", 0, 0},
        {u"emptyText", Variant(u""), S_OK, E_INVALIDARG, E_INVALIDARG, u"", 0, 0},
        {u"small", Variant(LONG{-2}, VT_I2), E_INVALIDARG, S_OK, E_INVALIDARG, nullptr, -2, 0},
        {u"int", Variant(LONG{-70000}), E_INVALIDARG, S_OK, E_INVALIDARG, nullptr, -70000, 0},
        {u"single", Make(VT_R4, [](Variant& v) { v.fltVal = 1.5f; }), E_INVALIDARG, E_INVALIDARG,
         S_OK, nullptr, 0, 1.5},
        {u"double", Variant(2.25), E_INVALIDARG, E_INVALIDARG, S_OK, nullptr, 0, 2.25},
        {u"int64", Variant(LONGLONG{5}), E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, nullptr, 0, 0},
        {u"unsigned", Variant(LONG{5}, VT_UI4), E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, nullptr,
         0, 0},
        {u"byte", Variant(LONG{5}, VT_UI1), E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, nullptr, 0,
         0},
        {u"bool", Variant(true), E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, nullptr, 0, 0},
        {u"date", Date(45000.0), E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, nullptr, 0, 0},
        {u"null", Make(VT_NULL, [](Variant&) {}), E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, nullptr,
         0, 0},
        {u"object", Variant(&object), E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, nullptr, 0, 0},
    };
    for (const Case& c : cases) ASSERT_EQ(properties->SetProperty(c.name, c.value), S_OK);
    // The name is separate from the case, so that another spelling can be checked against the same
    // expectations.
    auto check = [&](const char16_t* name, const Case& c) {
        const std::string what = Utf16ToUtf8(name);
        // These starting values differ from every expected result, so an unchanged variable can be
        // told from one that was written.
        BString text(u"untouched");
        LONG integer = 12345;
        double real = 0.125;
        EXPECT_EQ(SynchronizeUtil::GetStringValueFromPropertySet(properties, name, text), c.text)
            << what;
        EXPECT_EQ(SynchronizeUtil::GetIntValueFromPropertySet(properties, name, integer), c.integer)
            << what;
        EXPECT_EQ(SynchronizeUtil::GetDoubleValueFromPropertySet(properties, name, real), c.real)
            << what;
        EXPECT_EQ(Utf16ToUtf8(text.view()),
                  Utf16ToUtf8(c.text == S_OK ? c.textValue : u"untouched"))
            << what;
        EXPECT_EQ(integer, c.integer == S_OK ? c.intValue : 12345) << what;
        EXPECT_EQ(real, c.real == S_OK ? c.realValue : 0.125) << what;
    };
    for (const Case& c : cases) check(c.name, c);
    // Names compare without case, as the property set does.
    check(u"SMALL", cases[2]);
    // A missing property is a value of no type.
    check(u"missing",
          {u"missing", Variant(), E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, nullptr, 0, 0});

    BString text;
    LONG integer = 0;
    double real = 0;
    // A null property set gives E_POINTER, distinct from the E_INVALIDARG of a missing or wrongly
    // typed property.
    EXPECT_EQ(SynchronizeUtil::GetStringValueFromPropertySet(nullptr, u"text", text), E_POINTER);
    EXPECT_EQ(SynchronizeUtil::GetIntValueFromPropertySet(nullptr, u"int", integer), E_POINTER);
    EXPECT_EQ(SynchronizeUtil::GetDoubleValueFromPropertySet(nullptr, u"double", real), E_POINTER);
    // The set keeps its own copy of a text that was read.
    ASSERT_EQ(SynchronizeUtil::GetStringValueFromPropertySet(properties, u"text", text), S_OK);
    text.Empty();
    ASSERT_EQ(SynchronizeUtil::GetStringValueFromPropertySet(properties, u"text", text), S_OK);
    EXPECT_EQ(text.view(), u"abc");
}

}  // namespace
