// The feature-service platform objects: XSS prevention, editor tracking, time references
// over the system's zone database, and the time-value transformer on engine rows.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdb/FidSet.h"
#include "platform/gdb/StringArray.h"
#include "platform/service/AccessControl.h"
#include "platform/service/Time.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/TimeFixture.h"

namespace {

using timetest::Ole;
using timetest::Zone;

TEST(XssPrevention, MarkupIsInvalidAndEncodingEscapesFiveCharacters) {
    ComPtr<IXssPrevention> xss;
    ASSERT_EQ(AfCreateInstance(CLSID_XssPrevention, xss), S_OK);
    // A "<" counts as markup only when a letter, "/", "!" or "?" follows. Before a space, a digit
    // or the end of the text it is plain, as in "1<2", yet it is encoded all the same. Encoding
    // thus does not depend on what Validate says.
    struct Case {
        const char16_t* text;
        bool valid;
        const char16_t* encoded;
    } cases[] = {
        {u"plain text", true, u"plain text"},
        {u"a < b and b > c", true, u"a &lt; b and b &gt; c"},
        {u"1<2", true, u"1&lt;2"},
        {u"<script>alert(1)</script>", false, u"&lt;script&gt;alert(1)&lt;/script&gt;"},
        {u"x</b>", false, u"x&lt;/b&gt;"},
        {u"<!-- c -->", false, u"&lt;!-- c --&gt;"},
        {u"<?xml?>", false, u"&lt;?xml?&gt;"},
        {u"<", true, u"&lt;"},
        {u"Tom & \"Jerry's\"", true, u"Tom &amp; &quot;Jerry&#39;s&quot;"},
        {u"", true, u""},
    };
    for (const Case& c : cases) {
        // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a call that leaves the value alone is
        // noticed.
        VARIANT_BOOL valid = 7;
        BString text(c.text);
        EXPECT_EQ(xss->Validate(text, &valid), S_OK);
        EXPECT_EQ(valid, c.valid ? VARIANT_TRUE : VARIANT_FALSE) << Utf16ToUtf8(c.text);
        BString encoded;
        ASSERT_EQ(xss->Encode(text, 0, &encoded), S_OK);
        EXPECT_EQ(encoded.view(), std::u16string_view(c.encoded));
        EXPECT_EQ(xss->Validate(encoded, &valid), S_OK);
        EXPECT_EQ(valid, VARIANT_TRUE) << "an encoded text is always valid";
    }
    // Markup after a NUL inside the text is seen too, and encoded.
    BString hidden(std::u16string_view(u"ok\0<script>", 11));
    // The length 11 is given by hand (2 for "ok", 1 for the NUL, 8 for the tag), because a view
    // made from the bare literal would end at the NUL.
    VARIANT_BOOL valid = VARIANT_TRUE;
    EXPECT_EQ(xss->Validate(hidden, &valid), S_OK);
    EXPECT_EQ(valid, VARIANT_FALSE);
    BString out;
    ASSERT_EQ(xss->Encode(hidden, 0, &out), S_OK);
    // 17 is 3 up to and including the NUL, 4 for &lt;, 6 for the word and 4 for &gt;.
    EXPECT_EQ(out.view(), std::u16string_view(u"ok\0&lt;script&gt;", 17));
    EXPECT_EQ(xss->Encode(hidden, 1, &out), E_INVALIDARG);
    EXPECT_EQ(xss->Validate(hidden, nullptr), E_POINTER);
    // A null BSTR is the same as an empty text, which is valid.
    EXPECT_EQ(xss->Validate(nullptr, &valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
}

TEST(EditorTrackingInfo, KeepsItsFourFieldNames) {
    ComPtr<IEditorTrackingInfo> info;
    ASSERT_EQ(AfCreateInstance(CLSID_EditorTrackingInfo, info), S_OK);
    info->put_CreationDateFieldName(u"created_date");
    info->put_CreatorFieldName(u"created_user");
    info->put_EditDateFieldName(u"last_edited_date");
    info->put_EditorFieldName(u"last_edited_user");
    BString a, b, c, d;
    info->get_CreationDateFieldName(&a);
    info->get_CreatorFieldName(&b);
    info->get_EditDateFieldName(&c);
    info->get_EditorFieldName(&d);
    // Joining the four in a fixed order shows a name that was stored under another one's property.
    EXPECT_EQ(std::u16string(a.view()) + u"," + std::u16string(b.view()) + u"," + std::u16string(c.view()) + u"," +
                  std::u16string(d.view()),
              u"created_date,created_user,last_edited_date,last_edited_user");
}

TEST(TimeReference, ConvertsWinterAndSummerInstantsOfAZoneWithDaylightSaving) {
    ComPtr<ITimeReference> berlin = Zone(u"Europe/Berlin");
    ComPtr<ITimeReference> utc = Zone(u"UTC");
    ASSERT_TRUE(berlin && utc);
    struct Case {
        DATE utc;
        DATE berlin;  // daylight saving on
        DATE standard;  // daylight saving off
    } cases[] = {
        {Ole(2024, 1, 15, 12, 0), Ole(2024, 1, 15, 13, 0), Ole(2024, 1, 15, 13, 0)},
        {Ole(2024, 7, 15, 12, 0), Ole(2024, 7, 15, 14, 0), Ole(2024, 7, 15, 13, 0)},
        // Just before and after the change of 31 March 2024 at 01:00 UTC.
        {Ole(2024, 3, 31, 0, 59), Ole(2024, 3, 31, 1, 59), Ole(2024, 3, 31, 1, 59)},
        {Ole(2024, 3, 31, 1, 0), Ole(2024, 3, 31, 3, 0), Ole(2024, 3, 31, 2, 0)},
    };
    // Goes to local time and back. For 15 July, 12:00 UTC becomes 14:00 and then 12:00 again. No
    // local time of these rows is skipped or repeated, so the way back has one answer.
    for (const Case& c : cases) {
        DATE local = 0, back = 0, same = 0;
        ASSERT_EQ(berlin->FromUTC(c.utc, &local), S_OK);
        // A DATE is a double that counts days, so 1e-9 is less than a tenth of a millisecond and
        // allows only for rounding.
        EXPECT_NEAR(local, c.berlin, 1e-9);
        ASSERT_EQ(berlin->ToUTC(local, &back), S_OK);
        EXPECT_NEAR(back, c.utc, 1e-9);
        ASSERT_EQ(utc->FromUTC(c.utc, &same), S_OK);
        EXPECT_NEAR(same, c.utc, 1e-9);
    }
    // Local times that a change skips or repeats take the offset in force after it.
    struct Local {
        DATE local, utc;
    } locals[] = {
        {Ole(2024, 3, 31, 2, 30), Ole(2024, 3, 31, 0, 30)},   // skipped
        {Ole(2024, 3, 31, 1, 30), Ole(2024, 3, 31, 0, 30)},   // before the change
        {Ole(2024, 10, 27, 2, 30), Ole(2024, 10, 27, 1, 30)},  // repeated
        {Ole(2024, 10, 27, 1, 30), Ole(2024, 10, 26, 23, 30)},
        {Ole(2024, 10, 27, 3, 30), Ole(2024, 10, 27, 2, 30)},
    };
    // On 31 March 02:30 does not exist. With the later offset of two hours it is 00:30 UTC, the
    // same instant as 01:30 local time. On 27 October 02:30 comes twice, at 00:30 and 01:30 UTC,
    // and the later offset of one hour picks the second.
    for (const Local& l : locals) {
        DATE utcTime = 0;
        ASSERT_EQ(berlin->ToUTC(l.local, &utcTime), S_OK);
        EXPECT_NEAR(utcTime, l.utc, 1e-9);
    }
    // Stays set on the object, so this has to follow the checks with daylight saving. The July row
    // now gives 13:00 where it gave 14:00.
    berlin->put_RespectsDaylightSaving(VARIANT_FALSE);
    for (const Case& c : cases) {
        DATE local = 0;
        ASSERT_EQ(berlin->FromUTC(c.utc, &local), S_OK);
        EXPECT_NEAR(local, c.standard, 1e-9);
    }
    LONG minutes = 0;
    EXPECT_EQ(Zone(u"America/New_York")->get_UTCOffset(Ole(2024, 1, 15, 12, 0), &minutes), S_OK);
    // The offset is local time minus UTC in minutes, so five hours behind is -300.
    EXPECT_EQ(minutes, -300);
}

TEST(TimeReference, HistoricalRulesOffTakeTheZonesPresentStandardOffset) {
    // Moscow kept UTC+4 all year in 2012 and has kept UTC+3 since 2014.
    ComPtr<ITimeReference> moscow = Zone(u"Europe/Moscow");
    ASSERT_TRUE(moscow);
    LONG minutes = 0;
    ASSERT_EQ(moscow->get_UTCOffset(Ole(2012, 1, 15, 12, 0), &minutes), S_OK);
    EXPECT_EQ(minutes, 240);
    // The same instant in 2012 is asked again. It now gets today's three hours (180) and not the
    // four that were in force then (240).
    moscow->put_RespectsHistoricalRules(VARIANT_FALSE);
    ASSERT_EQ(moscow->get_UTCOffset(Ole(2012, 1, 15, 12, 0), &minutes), S_OK);
    EXPECT_EQ(minutes, 180);
}

TEST(TimeReference, UnknownZonesAreRefusedAndEqualityFollowsZoneAndSettings) {
    ComPtr<ITimeReferenceFactory> factory;
    ASSERT_EQ(AfCreateInstance(CLSID_TimeReferenceFactory, factory), S_OK);
    // Zone names are matched with their case: "utc" is refused although "UTC" is a zone. An empty
    // name does not fall back to a default.
    for (const char16_t* bad : {u"Mars/Olympus", u"", u"../../etc/passwd", u"utc"}) {
        ComPtr<ITimeReference> ref;
        EXPECT_EQ(factory->CreateTimeReference(bad, &ref), E_INVALIDARG) << Utf16ToUtf8(bad);
        EXPECT_FALSE(ref);
    }
    // Two Berlin references are made separately, so their equality comes from their content and
    // not from being one object.
    ComPtr<IClone> a(Zone(u"Europe/Berlin").Get()), b(Zone(u"Europe/Berlin").Get()), c(Zone(u"UTC").Get());
    VARIANT_BOOL equal = 0;
    a->IsEqual(b.Get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    a->IsEqual(c.Get(), &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);
    // Changes b itself through another of its interfaces. The zone is still the same, so the
    // setting alone makes the two unequal.
    ComPtr<ITimeReference>(b.Get())->put_RespectsDaylightSaving(VARIANT_FALSE);
    a->IsEqual(b.Get(), &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);
    ComPtr<IClone> copy;
    // The clone is taken after the change and equals b only if the setting was copied along with
    // the zone.
    ASSERT_EQ(b->Clone(&copy), S_OK);
    b->IsEqual(copy.Get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST(TimeExtent, HoldsItsTwoEnds) {
    ComPtr<ITimeExtent> extent;
    ASSERT_EQ(AfCreateInstance(CLSID_TimeExtent, extent), S_OK);
    gdbtest::Var start, end;
    ASSERT_EQ(extent->put_StartTime(gdbtest::Date(Ole(2024, 1, 1, 0, 0))), S_OK);
    ASSERT_EQ(extent->get_StartTime(&start), S_OK);
    ASSERT_EQ(extent->get_EndTime(&end), S_OK);
    EXPECT_EQ(start.v.vt, VT_DATE);
    // Compared exactly, since the value is only stored and handed back, not calculated.
    EXPECT_EQ(start.v.date, Ole(2024, 1, 1, 0, 0));
    // An end that was never set reads as VT_EMPTY, which callers can tell from a date and from
    // VT_NULL.
    EXPECT_EQ(end.v.vt, VT_EMPTY) << "an open end";
    EXPECT_EQ(extent->get_EndTime(nullptr), E_POINTER);
}

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class TimeTransformerTest : public gdbtest::GdbTest {};

TEST_F(TimeTransformerTest, RowConversionTouchesOnlyDatesOfThePreparedFields) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> table;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->CreateTable(
                  u"Events",
                  gdbtest::MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                       {u"StartTime", tavoFieldTypeDate},
                                       {u"Other", tavoFieldTypeDate},
                                       {u"Note", tavoFieldTypeString, 20}}),
                  nullptr, nullptr, u"", &table),
              S_OK);
    ComPtr<ITimeValueTransformer> t;
    ASSERT_EQ(AfCreateInstance(CLSID_TimeValueTransformer, t), S_OK);
    ComPtr<ITimeReference> berlin = Zone(u"Europe/Berlin"), utc = Zone(u"UTC");
    // The reference to convert from is null. The refused call leaves the transformer unprepared,
    // as the E_UNEXPECTED below shows.
    EXPECT_EQ(t->PrepareForTimeAwareFields(u"starttime", u"", nullptr, utc.Get(), u""), E_INVALIDARG);
    ComPtr<IRow> row;
    ASSERT_EQ(table->CreateRow(&row), S_OK);
    EXPECT_EQ(t->TransformRow(row.Get()), E_UNEXPECTED) << "an unprepared transformer converts nothing";
    // "starttime" finds the StartTime column despite its case. The table has no EndTime column,
    // and the rows are converted nevertheless.
    ASSERT_EQ(t->PrepareForTimeAwareFields(u"starttime", u"EndTime", berlin.Get(), utc.Get(), u"yyyy"), S_OK);

    // Columns 1 and 2 (0 is OBJECTID) get the same date, so that afterwards only being prepared
    // can make them differ.
    row->put_Value(1, gdbtest::Date(Ole(2024, 7, 15, 14, 0)));
    row->put_Value(2, gdbtest::Date(Ole(2024, 7, 15, 14, 0)));
    ASSERT_EQ(t->TransformRow(row.Get()), S_OK);
    gdbtest::Var start, other;
    row->get_Value(1, &start);
    row->get_Value(2, &other);
    // Berlin is two hours ahead in July, so 14:00 becomes 12:00 UTC.
    EXPECT_NEAR(start.v.date, Ole(2024, 7, 15, 12, 0), 1e-9);
    EXPECT_NEAR(other.v.date, Ole(2024, 7, 15, 14, 0), 1e-9) << "not a prepared field";

    // A null date is not an error: the row succeeds and the value stays null.
    row->put_Value(1, gdbtest::Null());
    EXPECT_EQ(t->TransformRow(row.Get()), S_OK);
    gdbtest::Var null;
    row->get_Value(1, &null);
    EXPECT_EQ(null.v.vt, VT_NULL);

    ComPtr<ITimeValueConversion> conversion(t.Get());
    ASSERT_TRUE(conversion);
    gdbtest::Var text(u"14:00"), out;
    // Only dates are converted. Text comes back as it was, even when it looks like a time.
    ASSERT_EQ(conversion->ConvertValue(text.v, &out), S_OK);
    EXPECT_EQ(out.Text(), u"14:00");
    gdbtest::Var date(gdbtest::Date(Ole(2024, 1, 15, 13, 0))), converted;
    ASSERT_EQ(conversion->ConvertValue(date.v, &converted), S_OK);
    // In January the offset is one hour, so 13:00 becomes 12:00, using the references given when
    // the transformer was prepared.
    EXPECT_NEAR(converted.v.date, Ole(2024, 1, 15, 12, 0), 1e-9);
}

}  // namespace
