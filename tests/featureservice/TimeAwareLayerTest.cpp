// Time-aware layers and date fields: the UTC reference, the transformers of a layer's
// times to and from UTC, and the layer without time reference in and outside a server.
#include <gtest/gtest.h>

#include "featureservice/AttachmentsAndTime.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/gdb/FidSet.h"
#include "platform/service/Time.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ServerLogger.h"
#include "tests/support/SettingsScope.h"
#include "tests/support/TimeFixture.h"

namespace {

using timetest::Ole;
using timetest::Zone;

// Runs one date through a transformer, which must not be null. The direction was fixed when the
// transformer was made, so it is not a parameter here. A VT_DATE variant owns no memory, so
// neither variant needs clearing.
DATE Convert(ITimeValueTransformer* t, DATE in) {
    VARIANT v, out;
    VariantInit(&v);
    VariantInit(&out);
    v.vt = VT_DATE;
    v.date = in;
    EXPECT_EQ(ComPtr<ITimeValueConversion>(t)->ConvertValue(v, &out), S_OK);
    return out.date;
}

TEST(TimeAwareLayer, UtcReferenceAndSeedTime) {
    ComPtr<ITimeReference> utc;
    ASSERT_EQ(SynchronizeUtil::GetUtcTimeReference(&utc), S_OK);
    BString name;
    utc->get_TimeZoneName(&name);
    EXPECT_EQ(name.view(), u"UTC");
    // Both start as true, so the false values below must have been written by the getters.
    VARIANT_BOOL dst = VARIANT_TRUE, historical = VARIANT_TRUE;
    utc->get_RespectsDaylightSaving(&dst);
    utc->get_RespectsHistoricalRules(&historical);
    EXPECT_EQ(dst, VARIANT_FALSE);
    EXPECT_EQ(historical, VARIANT_FALSE);
    EXPECT_EQ(SynchronizeUtil::GetUtcTimeReference(nullptr), E_POINTER);

    Variant seed;
    ASSERT_EQ(SynchronizeUtil::GetSeedTime(&seed), S_OK);
    EXPECT_EQ(seed.vt, VT_DATE);
    // OLE dates count days from 1899-12-30, which makes 1970-01-01 day 25569. The seed is one
    // second later, 1/86400 of a day.
    EXPECT_NEAR(seed.date, 25569.0 + 1.0 / 86400.0, 1e-10);
    EXPECT_EQ(SynchronizeUtil::GetSeedTime(nullptr), E_POINTER);
}

TEST(TimeAwareLayer, TransformersMovePublishedInstantsBothWays) {
    FSGraphicFeatureClass layer;
    layer.SetName(u"Events");
    layer.SetSupportsTime(VARIANT_TRUE);
    layer.SetStartTimeFieldName(u"StartTime");
    layer.SetEndTimeFieldName(u"EndTime");
    layer.SetTimeAwareTimeReference(Zone(u"Europe/Berlin").Get());
    struct Case {
        // Berlin is one hour ahead of UTC in January and two in July, so to UTC 13:00 becomes
        // 12:00 in winter and 14:00 becomes 12:00 in summer. The wanted offset depends on the date
        // converted, not on a fixed shift.
        VARIANT_BOOL direction;
        DATE in, out;
    } cases[] = {
        {VARIANT_TRUE, Ole(2024, 1, 15, 13), Ole(2024, 1, 15, 12)},
        {VARIANT_TRUE, Ole(2024, 7, 15, 14), Ole(2024, 7, 15, 12)},
        {VARIANT_FALSE, Ole(2024, 7, 15, 12), Ole(2024, 7, 15, 14)},
        {1, Ole(2024, 1, 15, 12), Ole(2024, 1, 15, 13)},  // only -1 means to UTC
    };
    for (const Case& c : cases) {
        VARIANT_BOOL supports = 0;
        ComPtr<ITimeValueTransformer> t;
        ASSERT_EQ(SynchronizeUtil::GetTimeAwareProp(&layer, c.direction, &supports, &t), S_OK);
        EXPECT_EQ(supports, VARIANT_TRUE);
        ASSERT_TRUE(t);
        // The tolerance is in days: 1e-9 is about 0.09 milliseconds, enough for rounding and far
        // below an hour's error.
        EXPECT_NEAR(Convert(t.Get(), c.in), c.out, 1e-9);
    }

    // Date fields in UTC (as the factory makes it, its settings on) need no transformer.
    layer.AddDateField(u"EditDate");
    layer.SetDateFieldsTimeReference(Zone(u"UTC").Get());
    ComPtr<ITimeValueTransformer> none;
    // No need for a transformer is a success, so callers have to test the pointer and not just the
    // status.
    EXPECT_EQ(SynchronizeUtil::GetDateFieldsTransformer(&layer, VARIANT_TRUE, &none), S_OK);
    EXPECT_FALSE(none);
}

TEST(TimeAwareLayer, DateFieldsTransformerOnlyWhenTheReferencesDiffer) {
    FSGraphicFeatureClass layer(tavoGFSTable);
    ComPtr<ITimeReference> utc;
    ASSERT_EQ(SynchronizeUtil::GetUtcTimeReference(&utc), S_OK);
    ComPtr<ITimeValueTransformer> t;
    // The layer has no reference yet either, so S_FALSE here shows that the check for date fields
    // comes before the one for references.
    EXPECT_EQ(layer.CreateDateFieldsTransformer(utc.Get(), VARIANT_TRUE, &t), S_FALSE) << "no date fields";
    layer.AddDateField(u"Inspected");
    EXPECT_EQ(layer.CreateDateFieldsTransformer(utc.Get(), VARIANT_TRUE, &t), E_INVALIDARG) << "no layer reference";
    EXPECT_EQ(layer.CreateDateFieldsTransformer(nullptr, VARIANT_TRUE, &t), E_INVALIDARG);

    ComPtr<IClone> copy;
    // A clone is an equal but separate object, so the references have to be compared by value;
    // comparing pointers would produce a needless transformer.
    ComPtr<IClone>(utc.Get())->Clone(&copy);
    layer.SetDateFieldsTimeReference(ComPtr<ITimeReference>(copy.Get()).Get());
    EXPECT_EQ(layer.CreateDateFieldsTransformer(utc.Get(), VARIANT_TRUE, &t), S_FALSE);
    // The wrapper turns the layer's S_FALSE into S_OK with a null transformer.
    EXPECT_EQ(SynchronizeUtil::GetDateFieldsTransformer(&layer, VARIANT_TRUE, &t), S_OK);
    EXPECT_FALSE(t);

    layer.SetDateFieldsTimeReference(Zone(u"America/New_York").Get());
    ASSERT_EQ(SynchronizeUtil::GetDateFieldsTransformer(&layer, VARIANT_TRUE, &t), S_OK);
    ASSERT_TRUE(t);
    // New York is five hours behind UTC in January, so 07:00 becomes 12:00. In July it is four
    // behind, so 12:00 UTC becomes 08:00 in the other direction.
    EXPECT_NEAR(Convert(t.Get(), Ole(2024, 1, 15, 7)), Ole(2024, 1, 15, 12), 1e-9);
    ASSERT_EQ(SynchronizeUtil::GetDateFieldsTransformer(&layer, VARIANT_FALSE, &t), S_OK);
    EXPECT_NEAR(Convert(t.Get(), Ole(2024, 7, 15, 12)), Ole(2024, 7, 15, 8), 1e-9);

    {
        ScopedClassOverride noTransformer(CLSID_TimeValueTransformer, nullptr);
        EXPECT_EQ(SynchronizeUtil::GetDateFieldsTransformer(&layer, VARIANT_TRUE, &t), REGDB_E_CLASSNOTREG);
        // `t` held a transformer before the failed call, so the output must have been reset and
        // not left with the old one.
        EXPECT_FALSE(t);
    }
    // The New York reference is still set, but marking the reference as unknown takes precedence
    // and no transformer is made.
    layer.SetTimeReferenceUnknown(VARIANT_TRUE);
    EXPECT_EQ(SynchronizeUtil::GetDateFieldsTransformer(&layer, VARIANT_TRUE, &t), S_OK);
    EXPECT_FALSE(t);
    EXPECT_EQ(SynchronizeUtil::GetDateFieldsTransformer(nullptr, VARIANT_TRUE, &t), E_POINTER);
}

TEST(TimeAwareLayer, ALayerWithoutTimeReference) {
    FSGraphicFeatureClass layer;
    layer.SetName(u"Parcels");
    layer.SetId(3);
    struct Case {
        // A SHORT, so that a raw value such as 1 can be passed beside VARIANT_TRUE (-1).
        SHORT supportsTime;
        bool inServer;
        HRESULT result;
        VARIANT_BOOL reported;
        bool logged;
    } cases[] = {
        {1, true, S_OK, 1, false},  // only -1 counts as time-aware
        {VARIANT_TRUE, false, S_OK, VARIANT_TRUE, false},
        {VARIANT_TRUE, true, E_POINTER, 0, true},
        {0, true, S_OK, 0, false},
    };
    // A time-aware layer without a reference is an error in a server alone: there the call fails,
    // reports 0 and logs. Outside, it succeeds, reports -1 and gives no transformer. The value 1
    // is passed through as it is but not treated as time-aware.
    for (const Case& c : cases) {
        ScopedSettings settings(c.inServer ? "[Server]\nRunningInServer = true\n" : "");
        ServerLogCapture capture;
        layer.SetSupportsTime(c.supportsTime);
        // Neither true nor false, so each expected value must have been written by the call, even
        // when it fails.
        VARIANT_BOOL supports = 9;
        ComPtr<ITimeValueTransformer> t;
        EXPECT_EQ(SynchronizeUtil::GetTimeAwareProp(&layer, VARIANT_TRUE, &supports, &t), c.result);
        EXPECT_EQ(supports, c.reported);
        EXPECT_FALSE(t);
        auto lines = capture.Lines();
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(lines[0].level, 1);
            EXPECT_EQ(lines[0].code, 90139);
            EXPECT_EQ(lines[0].source, u"SynchronizeUtil::GetTimeAwareProp");
            EXPECT_EQ(lines[0].text, u"Layer Parcels (id:  3) is time aware, but does not have a time reference.");
        }
    }
    VARIANT_BOOL supports = 0;
    ComPtr<ITimeValueTransformer> t;
    EXPECT_EQ(SynchronizeUtil::GetTimeAwareProp(nullptr, VARIANT_TRUE, &supports, &t), E_POINTER);
    // Asked directly, the layer answers a missing reference with E_INVALIDARG, unlike the
    // E_POINTER that GetTimeAwareProp returns in a server.
    EXPECT_EQ(layer.CreateTimeAwareTimeTransformer(nullptr, VARIANT_TRUE, &t), E_INVALIDARG);
}

}  // namespace
