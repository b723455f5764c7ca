// Reading rows of a real feature class out as feature-service features: the values a
// client receives (empty against null), XSS encoding of untrusted text, anonymous editors
// blanked, the layer's time transformers in their order, the geometry of features and of
// table rows, and the feature's own members.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "featureservice/FSFieldsIndexes.h"
#include "featureservice/FSGraphicFeature.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/com/Heap.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/StringArray.h"
#include "platform/service/AccessControl.h"
#include "platform/service/Time.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ServerLogger.h"
#include "tests/support/LayerFixture.h"
#include "tests/support/RoadsFixture.h"
#include "tests/support/RowDoubles.h"
#include "tests/support/TimeFixture.h"

namespace {

using gdbtest::Var;
using timetest::Ole;
using timetest::Zone;

// Positions of the fields in the roads table. They must match the field order NewRoads creates,
// since rows are written and read by these numbers.
constexpr LONG c_name = 1, c_lanes = 2, c_length = 3, c_built = 4, c_creator = 5, c_editor = 6;

// The values of one row, complete by default so that a test changes only the member it is about.
// The optional members separate a stored null from an empty text or a zero.
struct Road {
    std::u16string name = u"Main";
    std::optional<LONG> lanes = 2;
    double length = 12.5;
    DATE built = Ole(2020, 5, 1, 9);
    std::optional<std::u16string> creator = u"alice";
    std::u16string editor = u"bob";
    bool shape = true;
};

// A property of the feature: its value, VT_EMPTY when the set has none.
Variant Property(const FSGraphicFeature& feature, const char16_t* name) {
    ComPtr<IPropertySet> properties;
    Variant value;
    // Without a property set the value stays VT_EMPTY, which is different from VT_NULL, the mark
    // of a property that exists and is null.
    if (feature.GetProperties(&properties) == S_OK) properties->GetProperty(name, &value);
    return value;
}
// Takes the length from the BSTR itself. A value of another type gives a marker that no test
// expects, so the comparison fails readably.
std::u16string Text(const VARIANT& v) { return v.vt == VT_BSTR ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u"<not text>"; }

LONG PropertyCount(const FSGraphicFeature& feature) {
    ComPtr<IPropertySet> properties;
    // -1 means the feature has no property set at all, as opposed to 0 for an empty one.
    LONG count = -1;
    if (feature.GetProperties(&properties) == S_OK) properties->get_Count(&count);
    return count;
}

class FeatureReadingTest : public gdbtest::LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        m_roads = gdbtest::NewRoads(m_ws.Get());
        ASSERT_TRUE(m_roads);
        ASSERT_EQ(Describe(m_layer, ComPtr<ITable>(m_roads.Get()).Get()), S_OK);
        m_layer.SetName(u"Roads");
        // The first argument is the validate-only setting. With 0, text is encoded on reading,
        // which the tests of plain values also run through.
        m_layer.SetXSSSettings(0, 0);
        ComPtr<IEditorTrackingInfo> tracking;
        ASSERT_EQ(m_layer.GetEditorTrackingInfo(&tracking), S_OK);
        // The layer gives out its own tracking object, so naming the fields here is enough for
        // later reads to recognise creator and editor.
        tracking->put_CreatorFieldName(u"CREATOR");
        tracking->put_EditorFieldName(u"EDITOR");
        m_shape = gdbtest::NewPolyline({{0, 0}, {10, 0}, {10, 5}});
    }
    // Stores the road; the stored feature read back.
    ComPtr<IFeature> Store(const Road& road) {
        ComPtr<IFeature> f;
        EXPECT_EQ(m_roads->CreateFeature(&f), S_OK);
        // These hold the texts while put_Value runs. The creator is prepared even when it is
        // absent, and the null is chosen below.
        Var name(road.name), creator(road.creator.value_or(u"")), editor(road.editor);
        f->put_Value(c_name, name.v);
        f->put_Value(c_lanes, road.lanes ? gdbtest::I4(*road.lanes) : gdbtest::Null());
        f->put_Value(c_length, gdbtest::R8(road.length));
        f->put_Value(c_built, gdbtest::Date(road.built));
        f->put_Value(c_creator, road.creator ? creator.v : gdbtest::Null());
        f->put_Value(c_editor, editor.v);
        if (road.shape) {
            EXPECT_EQ(f->putref_Shape(m_shape.Get()), S_OK);
        }
        EXPECT_EQ(f->Store(), S_OK) << Utf16ToUtf8(gdbtest::ErrorText());
        LONGLONG oid = -1;
        f->get_OID(&oid);
        ComPtr<IFeature> stored;
        // Fetches the row again by its id, so tests read what was stored and not the object that
        // was just filled.
        EXPECT_EQ(m_roads->GetFeature(oid, &stored), S_OK);
        return stored;
    }

    ComPtr<IFeatureClass> m_roads;
    ComPtr<IGeometry> m_shape;
    FSGraphicFeatureClass m_layer;
};

TEST_F(FeatureReadingTest, ReadsTheMappedValuesUnderTheirPropertyNames) {
    ComPtr<IFeature> row = Store({});
    FSGraphicFeature feature(tavoGFSObjectStateFeature);
    ASSERT_EQ(feature.Init(row.Get(), nullptr, u"*", 0, &m_layer, nullptr, nullptr), S_OK);
    EXPECT_EQ(PropertyCount(feature), 8) << "every field but the shape, the engine's SHAPE_Length among them";
    EXPECT_EQ(Property(feature, u"SHAPE_Length").vt, VT_R8);
    EXPECT_EQ(Text(Property(feature, u"NAME")), u"Main");
    EXPECT_EQ(Property(feature, u"LANES"), Variant(2));
    EXPECT_EQ(Property(feature, u"LENGTH"), Variant(12.5));
    // The date must arrive as VT_DATE and not as a number or text. The type is checked apart from
    // the value because the value alone would not show it.
    Variant built = Property(feature, u"BUILT");
    EXPECT_EQ(built.vt, VT_DATE);
    EXPECT_DOUBLE_EQ(built.date, Ole(2020, 5, 1, 9));
    ComPtr<IGeometry> geometry;
    ASSERT_EQ(feature.GetGeometry(&geometry), S_OK);
    ComPtr<IGeometry> shape;
    row->get_Shape(&shape);
    // The feature hands out the same object the row holds, so changing the geometry of one changes
    // it for the other.
    EXPECT_TRUE(IsSameObject(geometry, shape)) << "the row's own shape";
    LONG vertices = 0;
    ComPtr<IPointCollection>(geometry.Get())->get_PointCount(&vertices);
    EXPECT_EQ(vertices, 3);

    // A null value is a null property; an empty one is no property.
    Road noLanes;
    noLanes.lanes.reset();
    ComPtr<IFeature> nullRow = Store(noLanes);
    ASSERT_EQ(feature.Init(nullRow.Get(), nullptr, u"", 0, &m_layer, nullptr, nullptr), S_OK);
    EXPECT_EQ(Property(feature, u"LANES").vt, VT_NULL);
    // Wraps the row so that LENGTH reads as VT_EMPTY, while LANES is a real null from the row
    // underneath.
    ComPtr<IRow> emptyLength = testing_support::EmptyValueRow::Create(nullRow.Get(), c_length);
    ASSERT_EQ(feature.Init(emptyLength.Get(), nullptr, u"NAME,LENGTH,LANES", 0, &m_layer, nullptr, nullptr), S_OK);
    // Three fields are listed, but only NAME and LANES become properties: the empty LENGTH is
    // dropped and the null LANES is kept.
    EXPECT_EQ(PropertyCount(feature), 2);
    EXPECT_EQ(Property(feature, u"LENGTH").vt, VT_EMPTY);
    EXPECT_EQ(Property(feature, u"LANES").vt, VT_NULL);

    // A client's list text maps to the properties' own names.
    ASSERT_EQ(feature.Init(row.Get(), nullptr, u"name, lanes", 0, &m_layer, nullptr, nullptr), S_OK);
    ComPtr<IPropertySet> properties;
    feature.GetProperties(&properties);
    Var names, values;
    properties->GetAllProperties(&names.v, &values.v);
    VARIANT* items = nullptr;
    // The names come as an array of VARIANTs. It stays locked while items is in use and must be
    // unlocked before names frees it.
    ASSERT_EQ(SafeArrayAccessData(names.v.parray, reinterpret_cast<void**>(&items)), S_OK);
    EXPECT_EQ(Text(items[0]), u"NAME");
    EXPECT_EQ(Text(items[1]), u"LANES");
    SafeArrayUnaccessData(names.v.parray);
}

TEST_F(FeatureReadingTest, EncodesMarkupUnlessTheLayerTrustsItOrOnlyValidatesInput) {
    const std::u16string markup = u"<b onclick=\"go()\">Main & 1st</b>";
    const std::u16string encoded = u"&lt;b onclick=&quot;go()&quot;&gt;Main &amp; 1st&lt;/b&gt;";
    Road road;
    road.name = markup;
    ComPtr<IFeature> row = Store(road);
    // The two settings are judged differently. Any non-zero allTrusted, such as 1 or 7, turns
    // encoding off, while validateOnly does so only at VARIANT_TRUE (-1), and 1 still encodes.
    struct Case {
        SHORT allTrusted, validateOnly;
        bool nameTrusted;
        std::u16string expected;
    } cases[] = {
        {0, 0, false, encoded}, {1, 0, false, markup}, {7, 0, false, markup},       {0, VARIANT_TRUE, false, markup},
        {0, 1, false, encoded},  // only VARIANT_TRUE means validate-only
        {0, 0, true, markup},    // a trusted field
    };
    for (const Case& c : cases) {
        // The layer is shared by all cases, so each turn sets all three settings again. The empty
        // set takes back a trusted field from an earlier case.
        m_layer.SetAllFieldsTrusted(c.allTrusted);
        m_layer.SetXSSSettings(c.validateOnly, 0);
        m_layer.SetTrustedFields(c.nameTrusted ? std::set<std::u16string>{u"NAME"} : std::set<std::u16string>{});
        FSGraphicFeature feature(tavoGFSObjectStateFeature);
        ASSERT_EQ(feature.Init(row.Get(), nullptr, u"*", 0, &m_layer, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(Property(feature, u"NAME")), c.expected) << c.allTrusted << " " << c.validateOnly;
        // Text without markup reads the same whether or not it went through encoding.
        EXPECT_EQ(Text(Property(feature, u"CREATOR")), u"alice");
    }
}

TEST_F(FeatureReadingTest, BlanksAnonymousCreatorsAndEditorsWhenAsked) {
    // Any non-zero value asks for blanking, the name is matched without regard to case, and
    // creator and editor are judged separately. A match becomes an empty text and not a null, so
    // the property is still there for the client.
    struct Case {
        SHORT blank;
        std::optional<std::u16string> creator;
        std::u16string editor;
        std::optional<std::u16string> creatorRead;
        std::u16string editorRead;
    } cases[] = {
        {0, u"anonymous", u"ANONYMOUS", u"anonymous", u"ANONYMOUS"},
        {VARIANT_TRUE, u"anonymous", u"ANONYMOUS", u"", u""},
        {1, u"Anonymous", u"bob", u"", u"bob"},
        {VARIANT_TRUE, u"alice", u"anonymous", u"alice", u""},
        {VARIANT_TRUE, std::nullopt, u"", std::nullopt, u""},  // a null creator is no name
    };
    for (const Case& c : cases) {
        Road road;
        road.creator = c.creator;
        road.editor = c.editor;
        ComPtr<IFeature> row = Store(road);
        FSGraphicFeature feature(tavoGFSObjectStateFeature);
        ASSERT_EQ(feature.Init(row.Get(), nullptr, u"*", c.blank, &m_layer, nullptr, nullptr), S_OK);
        Variant creator = Property(feature, u"CREATOR");
        if (c.creatorRead) {
            EXPECT_EQ(Text(creator), *c.creatorRead);
        } else {
            // A stored null stays null even when blanking is asked for; it is not turned into an
            // empty text.
            EXPECT_EQ(creator.vt, VT_NULL);
        }
        EXPECT_EQ(Text(Property(feature, u"EDITOR")), c.editorRead);
    }

    // A layer without editor tracking blanks nothing.
    ScopedClassOverride noTracking(CLSID_EditorTrackingInfo, nullptr);
    FSGraphicFeatureClass untracked;
    ASSERT_EQ(Describe(untracked, ComPtr<ITable>(m_roads.Get()).Get()), S_OK);
    Road road;
    road.creator = u"anonymous";
    FSGraphicFeature feature(tavoGFSObjectStateFeature);
    ASSERT_EQ(feature.Init(Store(road).Get(), nullptr, u"*", VARIANT_TRUE, &untracked, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(Property(feature, u"CREATOR")), u"anonymous");
}

TEST_F(FeatureReadingTest, TransformersConvertTheDatesOfTheRowInTheirOrder) {
    // The layer's time-aware field BUILT is Berlin time, its date fields (BUILT too) go to
    // New York time. 07:30 Berlin (CET) on 10 March 2024 is 06:30 UTC, half an hour before
    // New York's clocks went forward (07:00 UTC): 01:30 EST. Run the other way round, the
    // second step would see 07:30 as UTC, after the change.
    m_layer.SetStartTimeFieldName(u"BUILT");
    m_layer.SetTimeAwareTimeReference(Zone(u"Europe/Berlin").Get());
    m_layer.AddDateField(u"BUILT");
    m_layer.SetDateFieldsTimeReference(Zone(u"America/New_York").Get());
    ComPtr<ITimeReference> utc = Zone(u"UTC");
    ComPtr<ITimeValueTransformer> toUtc, toNewYork, unprepared;
    // The flag gives the direction: VARIANT_TRUE converts from the layer's own time reference to
    // the one passed, and VARIANT_FALSE on the next line converts from the one passed to the
    // layer's.
    ASSERT_EQ(m_layer.CreateTimeAwareTimeTransformer(utc.Get(), VARIANT_TRUE, &toUtc), S_OK);
    ASSERT_EQ(m_layer.CreateDateFieldsTransformer(utc.Get(), VARIANT_FALSE, &toNewYork), S_OK);
    // Created but never given any time references, so it fails with E_UNEXPECTED when asked to
    // convert a date.
    ASSERT_EQ(AfCreateInstance(CLSID_TimeValueTransformer, unprepared), S_OK);
    Road road;
    road.built = Ole(2024, 3, 10, 7, 30);
    // With only the second step, 07:30 is taken as UTC, which is after New York's change, and
    // gives 03:30. When the second step fails, the row keeps the 06:30 of the first: a failed read
    // does not undo conversions already made.
    struct Case {
        ITimeValueTransformer* timeAware;
        ITimeValueTransformer* dateFields;
        HRESULT result;
        DATE built;  // in the row afterwards
    } cases[] = {
        {toUtc.Get(), toNewYork.Get(), S_OK, Ole(2024, 3, 10, 1, 30)},
        {toUtc.Get(), nullptr, S_OK, Ole(2024, 3, 10, 6, 30)},
        {nullptr, toNewYork.Get(), S_OK, Ole(2024, 3, 10, 3, 30)},
        {unprepared.Get(), toNewYork.Get(), E_UNEXPECTED, Ole(2024, 3, 10, 7, 30)},  // the second never runs
        {toUtc.Get(), unprepared.Get(), E_UNEXPECTED, Ole(2024, 3, 10, 6, 30)},
    };
    for (const Case& c : cases) {
        // Each case needs a new row because the conversion writes into the row itself. A used one
        // would start from an already converted date.
        ComPtr<IFeature> row = Store(road);
        FSGraphicFeature feature(tavoGFSObjectStateFeature);
        EXPECT_EQ(feature.Init(row.Get(), nullptr, u"*", 0, &m_layer, c.timeAware, c.dateFields), c.result);
        Var built;
        row->get_Value(c_built, &built.v);
        // Dates count in days, so 1e-9 is less than a ten-thousandth of a second. It absorbs
        // rounding without hiding a wrong hour.
        EXPECT_NEAR(built.v.date, c.built, 1e-9);
        if (c.result == S_OK) {
            EXPECT_NEAR(Property(feature, u"BUILT").date, c.built, 1e-9);
        }
    }
}

TEST_F(FeatureReadingTest, GeometryOfFeaturesAndOfTableRows) {
    ComPtr<IFeature> withShape = Store({});
    Road noShape;
    noShape.name = u"Unbuilt";
    noShape.shape = false;
    ComPtr<IFeature> withoutShape = Store(noShape);

    // A row of a table never takes the shape, even from a feature.
    FSGraphicFeature row(tavoGFSObjectStateRow);
    ASSERT_EQ(row.Init(withShape.Get(), nullptr, u"*", 0, &m_layer, nullptr, nullptr), S_OK);
    ComPtr<IGeometry> geometry;
    // S_FALSE says there is no geometry and is no failure, so a caller has to compare with S_OK
    // and not merely test for success.
    EXPECT_EQ(row.GetGeometry(&geometry), S_FALSE);
    // Nor does a feature whose sub-fields leave the shape out.
    FSGraphicFeature listed(tavoGFSObjectStateFeature);
    ASSERT_EQ(listed.Init(withShape.Get(), nullptr, u"NAME", 0, &m_layer, nullptr, nullptr), S_OK);
    EXPECT_EQ(listed.GetGeometry(&geometry), S_FALSE);

    // A feature keeps its geometry over a row without shape (one feature per row is the
    // service's use); its properties are the new row's and skipping geometry updates ends.
    FSGraphicFeature feature(tavoGFSObjectStateFeature);
    ASSERT_EQ(feature.Init(withShape.Get(), nullptr, u"*", 0, &m_layer, nullptr, nullptr), S_OK);
    ComPtr<IGeometry> first;
    ASSERT_EQ(feature.GetGeometry(&first), S_OK);
    ComPtr<IPropertySet> firstProperties;
    feature.GetProperties(&firstProperties);
    // Set between the two reads, so the last check shows that Init itself switches it off.
    feature.SetSkipGeometryUpdate();
    ASSERT_EQ(feature.Init(withoutShape.Get(), nullptr, u"*", 0, &m_layer, nullptr, nullptr), S_OK);
    ASSERT_EQ(feature.GetGeometry(&geometry), S_OK);
    EXPECT_EQ(geometry.Get(), first.Get());
    EXPECT_EQ(Text(Property(feature, u"NAME")), u"Unbuilt");
    ComPtr<IPropertySet> properties;
    feature.GetProperties(&properties);
    // Each read makes a new property set. One handed out earlier keeps the values of its own row.
    EXPECT_NE(properties.Get(), firstProperties.Get());
    EXPECT_FALSE(feature.GetSkipGeometryUpdate());
}

TEST_F(FeatureReadingTest, MappedFieldsTheRowLacksAreLoggedAndPassedOver) {
    ComPtr<IFSFieldsIndexes> map;
    ASSERT_EQ(AfCreateInstance(CLSID_FSFieldsIndexes, map), S_OK);
    // The arguments are the field's name, its position in the row and its position in the layer's
    // description. A position of -1 in the row says the row lacks the field.
    map->AddFieldIndex(u"NAME", c_name, 1);
    map->AddFieldIndex(u"Lanes", -1, 2);
    map->AddFieldIndex(u"GONE", -1, 3);
    ServerLogCapture capture;
    FSGraphicFeature feature(tavoGFSObjectStateFeature);
    ASSERT_EQ(feature.Init2(Store({}).Get(), map.Get(), 0, &m_layer, nullptr, nullptr), S_OK);
    // Only NAME has a place in the row. The other two are logged and skipped, and the read still
    // succeeds.
    EXPECT_EQ(PropertyCount(feature), 1);
    std::vector<std::u16string> lines;
    for (const auto& line : capture.Lines()) {
        EXPECT_EQ(line.level, 100);
        EXPECT_EQ(line.code, 90015);
        EXPECT_EQ(line.source, u"FSGraphicFeature::Init2");
        lines.push_back(line.text);
    }
    // One line for each missing field, in map order. The field name is spelled as in the map
    // ("Lanes", not the layer's "LANES"), and the layer name is the one given in SetUp.
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"Invalid index for field: Lanes in Layer: Roads.",
                                                  u"Invalid index for field: GONE in Layer: Roads."}));

    // A property index outside the description is refused.
    map->AddFieldIndex(u"ELSEWHERE", c_name, 40);
    // The new entry has a valid position in the row but none in the description, and this ends the
    // read with an error. The other kind of bad index, -1 in the row, is merely passed over.
    EXPECT_EQ(feature.Init2(Store({}).Get(), map.Get(), 0, &m_layer, nullptr, nullptr), E_POINTER);
}

TEST_F(FeatureReadingTest, RunningOutOfMemoryEndsTheReadWithAnError) {
    ComPtr<IFeature> row = Store({});
    ComPtr<IFSFieldsIndexes> map;
    ASSERT_EQ(AfCreateInstance(CLSID_FSFieldsIndexes, map), S_OK);
    map->AddFieldIndex(u"NAME", c_name, 1);
    map->AddFieldIndex(u"GONE", -1, 2);  // its log line is formatted too
    ComPtr<IStringArray> names;
    map->get_FieldNames(&names);  // made once, before the sweep
    ServerLogCapture capture;
    std::set<HRESULT> results;
    bool everyAllocationFailed = false;
    for (int nth = 1; nth < 2000 && !everyAllocationFailed; ++nth) {
        // Counted before the feature exists, so the comparison at the end of the turn covers all
        // that the feature and its read allocated.
        const int64_t live = com::LiveBlocks();
        const int64_t attempts = com::AllocationAttempts();
        HRESULT hr;
        {
            FSGraphicFeature feature(tavoGFSObjectStateFeature);
            {
                // Armed only around Init2. The feature's constructor runs before it, and its
                // destructor after it has ended.
                com::ScopedAllocationFailure fail(nth);
                hr = feature.Init2(row.Get(), map.Get(), 0, &m_layer, nullptr, nullptr);
            }
            // Fewer attempts than nth mean that this run was never hit, so each allocation has had
            // its turn and the sweep can stop.
            everyAllocationFailed = com::AllocationAttempts() - attempts < nth;
        }
        // Drops the lines this run logged before the blocks are counted, so that whatever the
        // capture holds is not taken for a leak.
        capture.Clear();
        results.insert(hr);
        // E_POINTER is accepted as well, since a failed allocation can reach the caller as a
        // missing object.
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY || hr == E_POINTER) << nth << " " << hr;
        EXPECT_EQ(com::LiveBlocks(), live) << nth;
    }
    // Makes sure the loop ended because the sweep was complete and not at its limit of 2000.
    EXPECT_TRUE(everyAllocationFailed);
    EXPECT_TRUE(results.count(E_OUTOFMEMORY));
}

TEST_F(FeatureReadingTest, BadInputIsRefusedBeforeAnythingChanges) {
    ComPtr<IFeature> row = Store({});
    FSGraphicFeature feature(tavoGFSObjectStateFeature);
    // A successful read first, so that there is a property set which the refused calls could
    // damage.
    ASSERT_EQ(feature.Init(row.Get(), nullptr, u"*", 0, &m_layer, nullptr, nullptr), S_OK);
    ComPtr<IPropertySet> before;
    feature.GetProperties(&before);
    ComPtr<IFSFieldsIndexes> map;
    // A valid map, so that in the Init2 calls below only the one argument set to null can be the
    // cause of the refusal.
    ASSERT_EQ(SynchronizeUtil::GetFieldsIndexes(row.Get(), nullptr, &m_layer, u"*", &map), S_OK);
    FSGraphicFeatureClass table(tavoGFSTable);  // no table: no map
    ComPtr<ITable> owners = NewTable(m_ws.Get(), u"Owners");
    // A row of another table, without the SHAPE field that the roads layer expects.
    ComPtr<IRow> ownerRow;
    owners->CreateRow(&ownerRow);
    // The elements of a braced list are evaluated in order, so all seven calls run on the same
    // feature one after another, and the index printed on failure names the call.
    const HRESULT results[] = {
        feature.Init(nullptr, nullptr, u"*", 0, &m_layer, nullptr, nullptr),
        feature.Init(row.Get(), nullptr, u"*", 0, nullptr, nullptr, nullptr),
        feature.Init(row.Get(), nullptr, u"*", 0, &table, nullptr, nullptr),
        feature.Init(ownerRow.Get(), nullptr, u"*", 0, &m_layer, nullptr, nullptr),  // no SHAPE: E_FAIL
        feature.Init2(nullptr, map.Get(), 0, &m_layer, nullptr, nullptr),
        feature.Init2(row.Get(), nullptr, 0, &m_layer, nullptr, nullptr),
        feature.Init2(row.Get(), map.Get(), 0, nullptr, nullptr, nullptr),
    };
    const HRESULT expected[] = {E_POINTER, E_POINTER, E_POINTER, E_FAIL, E_POINTER, E_POINTER, E_POINTER};
    for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], expected[i]) << i;
    ComPtr<IPropertySet> after;
    feature.GetProperties(&after);
    // Still the same object, so none of the refused calls replaced the set.
    EXPECT_EQ(after.Get(), before.Get());
}

TEST_F(FeatureReadingTest, MembersSharedByCopies) {
    FSGraphicFeature feature(tavoGFSObjectStateFeature);
    ComPtr<IPropertySet> properties;
    ComPtr<IGeometry> geometry;
    EXPECT_EQ(feature.GetProperties(&properties), S_FALSE);
    EXPECT_EQ(feature.GetGeometry(&geometry), S_FALSE);
    EXPECT_EQ(feature.GetProperties(nullptr), E_POINTER);
    EXPECT_EQ(feature.GetGeometry(nullptr), E_POINTER);
    EXPECT_EQ(feature.SetProperties(nullptr), E_POINTER);
    EXPECT_EQ(feature.SetGeometry(nullptr), E_POINTER);
    EXPECT_EQ(feature.GetEditorTrackingValuesSet(), 0);
    EXPECT_EQ(feature.GetEditorTrackingUser().vt, VT_EMPTY);

    ComPtr<IPropertySet> set;
    ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, set), S_OK);
    ASSERT_EQ(feature.SetProperties(set.Get()), S_OK);
    ASSERT_EQ(feature.SetGeometry(m_shape.Get()), S_OK);
    ASSERT_EQ(feature.SetEditorTrackingUserAndDate(u"carol", gdbtest::Date(45000.5)), S_OK);
    feature.SetSkipGeometryUpdate();

    FSGraphicFeature copy(feature);
    // Starts as a table row on purpose. The check of the object state below would fail if the
    // assignment left that state out.
    FSGraphicFeature assigned(tavoGFSObjectStateRow);
    assigned = feature;
    // Assigning a feature to itself must not release the members it is about to take over.
    assigned = assigned;
    for (const FSGraphicFeature* f : {&feature, &copy, &assigned}) {
        ASSERT_EQ(f->GetProperties(&properties), S_OK);
        // Copies share the property set and the geometry by pointer, so a change made through one
        // is seen through the others.
        EXPECT_EQ(properties.Get(), set.Get());
        ASSERT_EQ(f->GetGeometry(&geometry), S_OK);
        EXPECT_EQ(geometry.Get(), m_shape.Get());
        EXPECT_EQ(Text(f->GetEditorTrackingUser()), u"carol");
        EXPECT_EQ(f->GetEditorTrackingDate().date, 45000.5);
        EXPECT_EQ(f->GetEditorTrackingValuesSet(), VARIANT_TRUE);
        EXPECT_TRUE(f->GetSkipGeometryUpdate());
        EXPECT_EQ(f->GetObjectState(), tavoGFSObjectStateFeature);
    }
}

TEST_F(FeatureReadingTest, TransformTimeConvertsOneValue) {
    m_layer.SetTimeAwareTimeReference(Zone(u"Europe/Berlin").Get());
    ComPtr<ITimeValueTransformer> toUtc, unprepared;
    ASSERT_EQ(m_layer.CreateTimeAwareTimeTransformer(Zone(u"UTC").Get(), VARIANT_TRUE, &toUtc), S_OK);
    ASSERT_EQ(AfCreateInstance(CLSID_TimeValueTransformer, unprepared), S_OK);
    // Null and empty values are copied without asking the transformer, which is why even the
    // unprepared one succeeds with a null. Without a transformer the call succeeds but writes
    // nothing, so the caller must go on using its own value. On 15 July Berlin is two hours ahead
    // of UTC, so 14:00 becomes 12:00.
    struct Case {
        ITimeValueTransformer* transformer;
        VARIANT value;
        HRESULT result;
        VARTYPE vt;  // of the out value, VT_I4 when left untouched
        DATE date;
    } cases[] = {
        {nullptr, gdbtest::Date(Ole(2024, 7, 15, 14)), S_OK, VT_I4, 0},
        {toUtc.Get(), gdbtest::Date(Ole(2024, 7, 15, 14)), S_OK, VT_DATE, Ole(2024, 7, 15, 12)},
        {toUtc.Get(), gdbtest::Null(), S_OK, VT_NULL, 0},
        {toUtc.Get(), VARIANT{}, S_OK, VT_EMPTY, 0},
        {unprepared.Get(), gdbtest::Date(1.0), E_UNEXPECTED, VT_I4, 0},
        {unprepared.Get(), gdbtest::Null(), S_OK, VT_NULL, 0},
    };
    for (const Case& c : cases) {
        // An integer as start value, a type no conversion here produces, so VT_I4 afterwards means
        // the output was not touched.
        Var out(gdbtest::I4(7));
        EXPECT_EQ(FSGraphicFeature::TransformTime(c.transformer, c.value, &out.v), c.result);
        EXPECT_EQ(out.v.vt, c.vt);
        if (c.vt == VT_DATE) {
            EXPECT_NEAR(out.v.date, c.date, 1e-9);
        }
    }
    // The output is required even for a null value, which needs no conversion.
    EXPECT_EQ(FSGraphicFeature::TransformTime(toUtc.Get(), gdbtest::Null(), nullptr), E_POINTER);
}

TEST_F(FeatureReadingTest, QualifiedFieldNamesInAFieldCollection) {
    ComPtr<IFields> fields;
    ComPtr<ITable>(m_roads.Get())->get_Fields(&fields);
    // The workspace supplies the syntax rules by which a qualified name is taken apart. The same
    // object serves for both syntax arguments.
    ComPtr<ISQLSyntax> syntax(m_ws.Get());
    // Only the last part of the name is looked up, without regard to case. A field that is not
    // found is a success with index -1, so the result code alone does not tell whether there is
    // one. A name with too many parts is an error and leaves the index at 99.
    struct Case {
        const char16_t* name;
        HRESULT result;
        LONG index;
    } cases[] = {{u"gis.Roads.LANES", S_OK, c_lanes}, {u"editor", S_OK, c_editor}, {u"Roads.WIDTH", S_OK, -1},
                 {u"a.b.c.d.LANES", E_INVALIDARG, 99}};
    for (const Case& c : cases) {
        LONG index = 99;
        EXPECT_EQ(FSGraphicFeature::GetIndexInRowForQualifiedField(fields.Get(), syntax.Get(), syntax.Get(), c.name, index),
                  c.result);
        EXPECT_EQ(index, c.index) << Utf16ToUtf8(c.name);
    }
    LONG index = 0;
    EXPECT_EQ(FSGraphicFeature::GetIndexInRowForQualifiedField(nullptr, syntax.Get(), syntax.Get(), u"NAME", index),
              E_POINTER);
    // The second syntax argument is required too, even for a plain name with nothing to split off.
    EXPECT_EQ(FSGraphicFeature::GetIndexInRowForQualifiedField(fields.Get(), syntax.Get(), nullptr, u"NAME", index),
              E_POINTER);
}

}  // namespace
