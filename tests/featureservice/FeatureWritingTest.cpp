// Writing clients' features into rows of real feature classes and reading the stored rows
// back: the attribute rules (exclusions, empty values, NaN, editability, forced fields),
// editor tracking, field and subtype defaults, and the geometry (spatial references, Z
// defaults, the M rule, the vertical system, refused shapes, annotation projection).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "featureservice/FSFieldsIndexes.h"
#include "platform/gdb/FeatureProject.h"
#include "platform/gdb/LongArray.h"
#include "platform/gdb/Subtypes.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/SpatialReference.h"
#include "platform/ulmix/BString.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/EditsFixture.h"

namespace {

using gdbtest::ClientFeature;
using gdbtest::TextOf;

// Positions of the fields in the class that NewEditsClass makes. They are used for reading stored
// values, for the lists of forced fields and for asking defaults, so a change in the order of
// those fields must be followed here.
constexpr LONG c_name = 1, c_note = 2, c_lanes = 3, c_length = 4, c_creator = 6, c_editor = 7, c_created = 8,
               c_edited = 9;
// A DATE counts days, with the time of day as the fraction: .5 is noon and .25 is six in the
// morning. Both fractions are exact in binary, so stored dates can be compared for equality, and
// the two values differ so that a result shows whose date was written.
constexpr DATE c_serviceDate = 46000.5, c_clientDate = 45000.25;

// The defaults describe a write that did not happen. A refused write keeps oid at -1, which Write
// would take as a request for a new feature, so tests check hr before they reuse the ID.
struct Written {
    HRESULT hr = E_FAIL;
    LONG code = 0;
    std::u16string description;
    LONGLONG oid = -1;
};

// The optional arguments of PopulateBuffer3, off unless a test names them, as in {.override = -1}.
// Flags use -1 for yes. The two pointers are borrowed: the list or reference must outlive the call
// to Write.
struct Flags {
    SHORT fieldDefaults = 0;
    SHORT tracking = 0;
    SHORT override = 0;
    ILongArray* forced = nullptr;
    ISpatialReference* sr = nullptr;
};

class FeatureWritingTest : public gdbtest::EditsTest {
protected:
    // The class is made in the base fixture's workspace, so the base set-up runs first. The layer
    // starts with rejection of untrusted markup; tests that want sanitising switch the second
    // setting to 0.
    void SetUp() override {
        EditsTest::SetUp();
        m_fc = gdbtest::NewEditsClass(m_ws.Get(), {tavoGeometryPolyline});
        ASSERT_TRUE(m_fc);
        ASSERT_EQ(DescribeEdits(m_layer, m_fc.Get()), S_OK);
        m_layer.SetXSSSettings(0, -1);
    }
    // Writes the feature into a new feature (oid < 0) or into the stored one, and stores it.
    Written Write(FSGraphicFeature& feature, LONGLONG oid = -1, const Flags& flags = {},
                  FSGraphicFeatureClass* layer = nullptr, IFeatureClass* fc = nullptr) {
        // A null layer or class means the fixture's own. A test that passes its own class has to
        // pass the layer described from it as well, since the field map below joins the two.
        layer = layer ? layer : &m_layer;
        fc = fc ? fc : m_fc.Get();
        Written out;
        ComPtr<IFeature> row;
        EXPECT_EQ(oid < 0 ? fc->CreateFeature(&row) : fc->GetFeature(oid, &row), S_OK);
        ComPtr<IFSFieldsIndexes> map;
        // The map is built from the row that is about to be written and from the layer, so it has
        // to come after the row is there and before PopulateBuffer3, which takes it.
        EXPECT_EQ(SynchronizeUtil::GetFieldsIndexes(ComPtr<IRowBuffer>(row.Get()).Get(), nullptr, layer, u"", &map), S_OK);
        BString description;
        // The fifth argument tells the call whether this is a new object, -1, or an update, 0. It
        // must agree with how the row was obtained above, because empty values, defaults, tracking
        // and the M rule treat the two differently.
        out.hr = feature.PopulateBuffer3(row.Get(), map.Get(), layer, flags.sr, oid < 0 ? -1 : 0, flags.fieldDefaults,
                                         flags.tracking, flags.override, flags.forced, nullptr, nullptr, &out.code,
                                         &description);
        out.description = std::u16string(description.view());
        // Store runs only when the call succeeded. PopulateBuffer3 may already have changed some
        // fields of the row in memory when it fails; without Store these never reach the table,
        // and tests rely on that when they read the old value after a refusal.
        if (SUCCEEDED(out.hr)) {
            EXPECT_EQ(row->Store(), S_OK) << Utf16ToUtf8(gdbtest::ErrorText());
            row->get_OID(&out.oid);
        }
        return out;
    }
    // Reads the feature again by ID, so the answer is the table's and not that of the row object
    // that was written. If the row can't be read, the result is an empty Variant, which differs
    // from a stored null (VT_NULL).
    Variant Stored(LONGLONG oid, LONG field, IFeatureClass* fc = nullptr) {
        ComPtr<IFeature> row;
        EXPECT_EQ((fc ? fc : m_fc.Get())->GetFeature(oid, &row), S_OK);
        Variant v;
        if (row) row->get_Value(field, &v);
        return v;
    }
    ComPtr<IGeometry> StoredShape(LONGLONG oid, IFeatureClass* fc = nullptr) {
        ComPtr<IFeature> row;
        EXPECT_EQ((fc ? fc : m_fc.Get())->GetFeature(oid, &row), S_OK);
        ComPtr<IGeometry> shape;
        if (row) row->get_Shape(&shape);
        return shape;
    }
    // Returns a pointer into the layer, not a copy: SetEditable on it changes how the next Write
    // with that layer behaves. The caller doesn't own it.
    FSPropertyInfo* Property(const char16_t* name, FSGraphicFeatureClass* layer = nullptr) {
        layer = layer ? layer : &m_layer;
        LONG index = -1;
        layer->GetPropertyIndex(name, &index);
        FSPropertyInfo* info = nullptr;
        EXPECT_EQ(layer->GetPropertyInfo(index, info), S_OK);
        return info;
    }
    // Goes through Write with m_layer, so the seed obeys the rules a test has set by then: with
    // LANES not editable, the lanes given here are replaced by the default. The shape starts at x
    // = 0, which later checks use to see that it hasn't moved.
    LONGLONG StoreRoad(const char16_t* note, LONG lanes) {
        FSGraphicFeature seed = ClientFeature({{u"NAME", Variant(u"Main")}, {u"NOTE", Variant(note)}, {u"LANES", Variant(lanes)}},
                                              gdbtest::NewPolyline({{0, 0}, {5, 0}}).Get());
        Written w = Write(seed);
        EXPECT_EQ(w.hr, S_OK);
        return w.oid;
    }

    // gtest makes a new fixture object for each test, so settings changed on m_layer don't carry
    // over to the next one.
    ComPtr<IFeatureClass> m_fc;
    FSGraphicFeatureClass m_layer;
};

TEST_F(FeatureWritingTest, ClientValuesReachTheRowAsTheAttributeRulesSay) {
    // The name is given in lower case while the field is LENGTH, so the expected null also shows
    // that exclusion ignores case.
    m_layer.SetFieldNamesToExcludeFromEditing({u"length"});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FSGraphicFeature added = ClientFeature({{u"NAME", Variant(u"Main")},
                                            {u"NOTE", Variant(nan)},
                                            {u"LANES", Variant()},
                                            {u"LENGTH", Variant(7.5)}},
                                           gdbtest::NewPolyline({{0, 0}, {5, 0}}).Get());
    Written w = Write(added);
    ASSERT_EQ(w.hr, S_OK);
    // NaN is a warning, not an error: the write succeeds and still fills the description. The
    // leading space belongs to the expected text.
    EXPECT_EQ(w.description, u" Value for NOTE is NaN (not a number); using null value in place of NaN.");
    EXPECT_EQ(TextOf(Stored(w.oid, c_name)), u"Main");
    EXPECT_EQ(Stored(w.oid, c_note).vt, VT_NULL) << "NaN is written as null";
    EXPECT_EQ(Stored(w.oid, c_lanes), Variant(LONG(2))) << "an empty value of a new object takes the default";
    EXPECT_EQ(Stored(w.oid, c_length).vt, VT_NULL) << "excluded from editing";

    // Updates: an empty value leaves the stored one, unless field defaults are asked for.
    const LONGLONG oid = StoreRoad(u"kept", 4);
    // The same feature is written twice to the same row. LANES first stays at 4 and then, with the
    // field defaults flag, drops to its default 2; NOTE has no default, so "kept" gives way to
    // null.
    FSGraphicFeature emptied = ClientFeature({{u"LANES", Variant()}, {u"NOTE", Variant()}});
    ASSERT_EQ(Write(emptied, oid).hr, S_OK);
    EXPECT_EQ(Stored(oid, c_lanes), Variant(LONG(4)));
    ASSERT_EQ(Write(emptied, oid, {.fieldDefaults = -1}).hr, S_OK);
    EXPECT_EQ(Stored(oid, c_lanes), Variant(LONG(2)));
    EXPECT_EQ(Stored(oid, c_note).vt, VT_NULL) << "a field without default becomes null";
}

TEST_F(FeatureWritingTest, FieldsTheClientMayNotEditTakeDefaultsOrAreForced) {
    // This has to come before StoreRoad, so that the seed itself already meets the rule for a new
    // object.
    Property(u"LANES")->SetEditable(0);
    ComPtr<ILongArray> forcedLanes;
    ASSERT_EQ(AfCreateInstance(CLSID_LongArray, forcedLanes), S_OK);
    // The list holds field indexes, not names.
    forcedLanes->Add(c_lanes);
    const LONGLONG oid = StoreRoad(u"seed", 9);
    EXPECT_EQ(Stored(oid, c_lanes), Variant(LONG(2))) << "a new object gets the default, not the client's 9";
    // The cases share one row and run in order. The first must find the default 2 from the insert
    // and leave it there; the others send 6 and 7, values not stored before, so a match can only
    // come from the write itself.
    struct Case {
        const char* what;
        Flags flags;
        LONG sent, lanes;
    } cases[] = {
        {"update drops the value", {}, 5, 2},
        {"override writes it", {.override = -1}, 6, 6},
        {"a forced field is written", {.forced = forcedLanes.Get()}, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSGraphicFeature update = ClientFeature({{u"LANES", Variant(c.sent)}});
        ASSERT_EQ(Write(update, oid, c.flags).hr, S_OK);
        EXPECT_EQ(Stored(oid, c_lanes), Variant(c.lanes));
    }

    // A forced text passes the XSS rule as an edited one does.
    Property(u"NOTE")->SetEditable(0);
    ComPtr<ILongArray> forcedNote;
    ASSERT_EQ(AfCreateInstance(CLSID_LongArray, forcedNote), S_OK);
    forcedNote->Add(c_note);
    FSGraphicFeature markup = ClientFeature({{u"NOTE", Variant(u"<b>x</b>")}});
    // Forcing gets past the editable flag but not past the text check. The write fails before
    // Store, so the seed's note is still there.
    Written w = Write(markup, oid, {.forced = forcedNote.Get()});
    EXPECT_EQ(w.hr, E_FAIL);
    EXPECT_EQ(w.code, 1006);
    EXPECT_EQ(TextOf(Stored(oid, c_note)), u"seed");
    // With rejection off the same text is encoded instead, and the override carries it past the
    // editable flag: the stored note holds entities in place of the angle brackets.
    m_layer.SetXSSSettings(0, 0);
    ASSERT_EQ(Write(markup, oid, {.override = -1}).hr, S_OK);
    EXPECT_EQ(TextOf(Stored(oid, c_note)), u"&lt;b&gt;x&lt;/b&gt;");
}

TEST_F(FeatureWritingTest, EditorTrackingWritesTheServicesUserAndKeepsClientDates) {
    // With service values, the service's user replaces the names the client sends, while dates the
    // client sends win over the service's date. On an update, creator and creation date stay those
    // of the seed, even where the client sends both. Without service values the client's names are
    // written as sent, and dates it omits stay at the seed's 1000.
    struct Case {
        const char* what;
        bool serviceValues;
        bool update;
        bool clientDates;
        const char16_t* creator;  // stored afterwards
        const char16_t* editor;
        DATE created, edited;  // 0: null
    } cases[] = {
        {"insert, service values", true, false, false, u"svc", u"svc", c_serviceDate, c_serviceDate},
        {"insert, client dates kept", true, false, true, u"svc", u"svc", c_clientDate, c_clientDate},
        {"update, service values", true, true, false, u"seeder", u"svc", 1000, c_serviceDate},
        {"update, client edit date", true, true, true, u"seeder", u"svc", 1000, c_clientDate},
        {"insert, no service values", false, false, true, u"client", u"client", c_clientDate, c_clientDate},
        {"update, no service values", false, true, false, u"client", u"client", 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LONGLONG oid = -1;
        if (c.update) {
            // The seed gets no service values, so its own names and its date 1000 are stored. Both
            // differ from what the edit brings, which makes an unchanged field visible.
            FSGraphicFeature seed = ClientFeature({{u"CREATOR", Variant(u"seeder")},
                                                   {u"EDITOR", Variant(u"seeder")},
                                                   {u"CREATED", Variant(gdbtest::Date(1000))},
                                                   {u"EDITED", Variant(gdbtest::Date(1000))}});
            Written w = Write(seed);
            ASSERT_EQ(w.hr, S_OK);
            oid = w.oid;
        }
        FSGraphicFeature edit = c.clientDates ? ClientFeature({{u"CREATOR", Variant(u"client")},
                                                               {u"EDITOR", Variant(u"client")},
                                                               {u"CREATED", Variant(gdbtest::Date(c_clientDate))},
                                                               {u"EDITED", Variant(gdbtest::Date(c_clientDate))}})
                                              : ClientFeature({{u"CREATOR", Variant(u"client")},
                                                               {u"EDITOR", Variant(u"client")}});
        // The user and date belong to the feature, not to the layer, and must be set before the
        // write that uses them.
        if (c.serviceValues) edit.SetEditorTrackingUserAndDate(u"svc", Variant(gdbtest::Date(c_serviceDate)));
        Written w = Write(edit, oid);
        ASSERT_EQ(w.hr, S_OK) << Utf16ToUtf8(gdbtest::ErrorText());
        EXPECT_EQ(TextOf(Stored(w.oid, c_creator)), c.creator);
        EXPECT_EQ(TextOf(Stored(w.oid, c_editor)), c.editor);
        EXPECT_EQ(Stored(w.oid, c_created), Variant(gdbtest::Date(c.created)));
        EXPECT_EQ(Stored(w.oid, c_edited), Variant(gdbtest::Date(c.edited)));
    }

    // With the tracking flag the nullable tracking fields are neither written nor stamped.
    FSGraphicFeature flagged = ClientFeature({{u"EDITOR", Variant(u"client")}});
    flagged.SetEditorTrackingUserAndDate(u"svc", Variant(gdbtest::Date(c_serviceDate)));
    // Both a client's editor and the service's values are present here, yet the fields must end up
    // null: the flag wins over the two sources.
    Written w = Write(flagged, -1, {.tracking = -1});
    ASSERT_EQ(w.hr, S_OK);
    EXPECT_EQ(Stored(w.oid, c_editor).vt, VT_NULL);
    EXPECT_EQ(Stored(w.oid, c_edited).vt, VT_NULL);

    // A client's own name is untrusted text.
    FSGraphicFeature forged = ClientFeature({{u"CREATOR", Variant(u"<img src=x>")}});
    EXPECT_EQ(Write(forged).code, 1006);
}

TEST_F(FeatureWritingTest, FieldDefaultsFillNewObjectsWithObjectIds) {
    // NAME and LANES are left out, so their values after the write, "unnamed" and 2, can only be
    // defaults.
    FSGraphicFeature bare = ClientFeature({{u"NOTE", Variant(u"n")}}, gdbtest::NewPolyline({{0, 0}, {1, 1}}).Get());
    Written w = Write(bare, -1, {.fieldDefaults = -1});
    ASSERT_EQ(w.hr, S_OK) << Utf16ToUtf8(gdbtest::ErrorText());
    EXPECT_GT(w.oid, 0);
    EXPECT_EQ(TextOf(Stored(w.oid, c_name)), u"unnamed");
    EXPECT_EQ(Stored(w.oid, c_lanes), Variant(LONG(2)));

    // A non-nullable field without default that the client omits refuses the new object.
    m_layer.SetNonNullableFieldsWithNoDefaultValues({u"NAME"});
    Written refused = Write(bare, -1, {.fieldDefaults = -1});
    EXPECT_EQ(refused.hr, MakeHResult(0x80040659));
}

TEST_F(FeatureWritingTest, SubtypeDefaultsFollowTheClientsSubtypeCode) {
    // The subtypes are set up on the table first and a new layer is described afterwards, because
    // m_layer was described in SetUp, before the table had them.
    ComPtr<ISubtypes> subtypes(m_fc.Get());
    ASSERT_TRUE(subtypes);
    ASSERT_EQ(subtypes->put_SubtypeFieldName(u"LANES"), S_OK);
    ASSERT_EQ(subtypes->AddSubtype(2, u"Two"), S_OK);
    ASSERT_EQ(subtypes->AddSubtype(4, u"Four"), S_OK);
    ASSERT_EQ(subtypes->put_DefaultSubtypeCode(2), S_OK);
    // NOTE gets a different default per subtype, so the stored text tells which code was used. A
    // client that sends LANES 4 gets "wide"; one that sends no LANES falls back on the default
    // code 2 and gets "narrow".
    ASSERT_EQ(subtypes->put_DefaultValue(2, u"NOTE", Variant(u"narrow")), S_OK);
    ASSERT_EQ(subtypes->put_DefaultValue(4, u"NOTE", Variant(u"wide")), S_OK);
    FSGraphicFeatureClass layer;
    ASSERT_EQ(DescribeEdits(layer, m_fc.Get()), S_OK);
    layer.SetSubtypeFieldName(u"LANES");
    struct Case {
        const char* what;
        Variant lanes;  // VT_EMPTY: not sent
        const char16_t* note;
    } cases[] = {{"the client's code", Variant(LONG(4)), u"wide"}, {"the default code", Variant(), u"narrow"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSGraphicFeature feature = c.lanes.vt == VT_EMPTY ? ClientFeature({{u"NAME", Variant(u"a")}})
                                                          : ClientFeature({{u"LANES", c.lanes}});
        Written w = Write(feature, -1, {}, &layer);
        ASSERT_EQ(w.hr, S_OK) << Utf16ToUtf8(gdbtest::ErrorText());
        EXPECT_EQ(TextOf(Stored(w.oid, c_note)), c.note);
        Variant fill;
        // Asks for the default directly and expects what the write has stored, so that both ways
        // follow the same subtype. For the subtype field itself the client's code has no
        // influence: the answer is 2 even when the client sent 4.
        EXPECT_EQ(feature.GetDefaultFieldValue(c_note, &layer, &fill), S_OK);
        EXPECT_EQ(TextOf(fill), c.note);
        EXPECT_EQ(feature.GetDefaultFieldValue(c_lanes, &layer, &fill), S_OK);
        EXPECT_EQ(fill, Variant(LONG(2))) << "the subtype field's default is the default code";
    }
}

// The first vertex of a shape.
geomtest::XY FirstVertex(IGeometry* shape) { return geomtest::Vertex(shape, 0); }

// Puts the vertical system on the very reference that geomtest::SR returns. The test below relies
// on another SR call with the same code giving a separate object without it.
ComPtr<ISpatialReference> WithVertical(LONG code, LONG verticalCode) {
    ComPtr<ISpatialReference> sr = geomtest::SR(code);
    auto env = geomtest::Create<ISpatialReferenceFactory>(CLSID_SpatialReferenceEnvironment);
    ComPtr<IVerticalCoordinateSystem> vcs;
    EXPECT_EQ(env->CreateVerticalCoordinateSystem(verticalCode, &vcs), S_OK);
    EXPECT_EQ(ComPtr<ISpatialReference3>(sr.Get())->putref_VerticalCoordinateSystem(vcs.Get()), S_OK);
    return sr;
}

// The result of the getter is ignored: a reference without a vertical system leaves the pointer
// null, and that is the answer.
bool HasVertical(ISpatialReference* sr) {
    ComPtr<IVerticalCoordinateSystem> vcs;
    ComPtr<ISpatialReference3>(sr)->get_VerticalCoordinateSystem(&vcs);
    return static_cast<bool>(vcs);
}

TEST_F(FeatureWritingTest, AGeometryWithoutReferenceTakesTheCallersOrTheLayersAndTheTablesVerticalSystem) {
    // The table's reference and the layer's differ in the vertical system alone, so the layer's
    // becomes equal to the table's once that part is added. 3857 stays different whatever is
    // added, and so the geometry keeps it as it was given.
    ComPtr<ISpatialReference> classSr = WithVertical(4326, 5773);
    ComPtr<IFeatureClass> fc = gdbtest::NewEditsClass(m_ws.Get(), {tavoGeometryPolyline, false, false, classSr.Get()},
                                                      u"Vertical");
    FSGraphicFeatureClass layer;
    ASSERT_EQ(DescribeEdits(layer, fc.Get()), S_OK);
    ComPtr<ISpatialReference> layerSr = geomtest::SR(4326);
    layer.SetSpatialReference(layerSr.Get());
    struct Case {
        const char* what;
        LONG given;  // 0: none
        bool inherits;  // from the layer
        bool vertical;  // the geometry ends with the table's vertical system
    } cases[] = {
        {"the caller's, equal once vertical", 4326, false, true},
        {"the layer's, equal once vertical", 0, true, true},
        {"the caller's, not equal", 3857, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<ISpatialReference> given = c.given ? geomtest::SR(c.given) : nullptr;
        // The test keeps its own pointer to the line. The write sets the reference on this same
        // geometry object, so it can be read here afterwards without going to the stored shape.
        ComPtr<IGeometry> line = gdbtest::NewPolyline({{1, 1}, {2, 2}});
        FSGraphicFeature feature = ClientFeature({{u"NAME", Variant(u"v")}}, line.Get());
        ASSERT_EQ(Write(feature, -1, {.sr = given.Get()}, &layer, fc.Get()).hr, S_OK) << Utf16ToUtf8(gdbtest::ErrorText());
        ComPtr<ISpatialReference> own;
        line->get_SpatialReference(&own);
        ASSERT_TRUE(own);
        EXPECT_EQ(HasVertical(own.Get()), c.vertical);
        // The references of the caller and the layer are shared: they never change.
        EXPECT_FALSE(HasVertical(c.inherits ? layerSr.Get() : given.Get()));
        if (!c.vertical) {
            // Where nothing is added no copy is needed: the geometry must hold the caller's own
            // object, not merely an equal one.
            EXPECT_TRUE(IsSameObject(own.Get(), given.Get()));
        }
    }
}

TEST_F(FeatureWritingTest, ZDefaultsFillShapesThatLackZAndRefusedShapesAnswerTheirCodes) {
    // The flag after the geometry type makes the class hold Z values, while NewPolyline gives x
    // and y only.
    ComPtr<IFeatureClass> fc = gdbtest::NewEditsClass(m_ws.Get(), {tavoGeometryPolyline, true}, u"Heights");
    FSGraphicFeatureClass layer;
    ASSERT_EQ(DescribeEdits(layer, fc.Get()), S_OK);
    layer.SetZDefaults(true, 12.5);
    FSGraphicFeature flat = ClientFeature({{u"NAME", Variant(u"z")}}, gdbtest::NewPolyline({{0, 0}, {3, 4}}).Get());
    Written w = Write(flat, -1, {}, &layer, fc.Get());
    ASSERT_EQ(w.hr, S_OK) << Utf16ToUtf8(gdbtest::ErrorText());
    ComPtr<IGeometry> stored = StoredShape(w.oid, fc.Get());
    for (LONG i : {0, 1}) EXPECT_EQ(geomtest::Vertex(stored.Get(), i).z, 12.5);

    // A shape with valid Z values keeps them.
    ComPtr<IGeometry> high = gdbtest::NewPolyline({{0, 0}, {3, 4}});
    // The shape is made Z-aware before it gets its values. The 99 differs from the layer's 12.5,
    // so a default written over valid values would show.
    ComPtr<IZAware>(high.Get())->put_ZAware(VARIANT_TRUE);
    ComPtr<IZ>(high.Get())->SetConstantZ(99);
    FSGraphicFeature raised = ClientFeature({{u"NAME", Variant(u"z")}}, high.Get());
    w = Write(raised, -1, {}, &layer, fc.Get());
    ASSERT_EQ(w.hr, S_OK);
    EXPECT_EQ(FirstVertex(StoredShape(w.oid, fc.Get()).Get()).z, 99);

    // Here the HRESULT is a specific geodatabase error, with the service's own code and message
    // beside it. The first shape is like the flat one accepted above; what it lacks is a layer
    // with a Z default. The second is a point sent to a polyline class.
    struct Case {
        const char* what;
        IFeatureClass* fc;
        ComPtr<IGeometry> shape;
        HRESULT hr;
        LONG code;
        const char16_t* description;
    } cases[] = {
        {"no Z and no default", fc.Get(), gdbtest::NewPolyline({{0, 0}, {1, 1}}), GDB_E_SHAPE_NOT_Z_AWARE, 1014,
         u"Geometry does not have z-values or has null values."},
        {"another geometry type", m_fc.Get(), geomtest::Point({1, 1}), GDB_E_SHAPE_TYPE, 1015,
         u"Geometry could not be set."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A newly described layer on which SetZDefaults is not called; with a default the first
        // case would succeed.
        FSGraphicFeatureClass plain;
        ASSERT_EQ(DescribeEdits(plain, c.fc), S_OK);
        FSGraphicFeature feature = ClientFeature({{u"NAME", Variant(u"r")}}, c.shape.Get());
        Written refused = Write(feature, -1, {}, &plain, c.fc);
        EXPECT_EQ(refused.hr, c.hr);
        EXPECT_EQ(refused.code, c.code);
        EXPECT_EQ(refused.description, c.description);
    }
}

TEST_F(FeatureWritingTest, UpdatesOfGeometryFollowTheLayersPermissionsAndTheMRule) {
    ComPtr<IFeatureClass> measured = gdbtest::NewEditsClass(m_ws.Get(), {tavoGeometryPolyline, false, true}, u"Measured");
    FSGraphicFeatureClass layer;
    ASSERT_EQ(DescribeEdits(layer, measured.Get()), S_OK);
    FSGraphicFeature seed = ClientFeature({{u"NAME", Variant(u"m")}}, gdbtest::NewPolyline({{0, 0}, {1, 0}}).Get());
    Written w = Write(seed, -1, {}, &layer, measured.Get());
    ASSERT_EQ(w.hr, S_OK) << "an insert never fails the M rule";
    // This feature is written twice. The first attempt fails the M rule and is not stored; after
    // the layer allows updates without M values, the same feature goes through and the first
    // vertex moves from x = 0 to 7.
    FSGraphicFeature moved = ClientFeature({{u"NOTE", Variant(u"moved")}}, gdbtest::NewPolyline({{7, 7}, {8, 8}}).Get());
    EXPECT_EQ(Write(moved, w.oid, {}, &layer, measured.Get()).hr, E_FAIL) << "an update without M values";
    layer.SetAllowUpdateWithoutMValues(true);
    ASSERT_EQ(Write(moved, w.oid, {}, &layer, measured.Get()).hr, S_OK);
    EXPECT_EQ(FirstVertex(StoredShape(w.oid, measured.Get()).Get()).x, 7);

    // Geometry updates not allowed: the attributes change, the shape only with the override.
    FSGraphicFeatureClass fixedShapes;
    // The 0 turns geometry updates off for this layer. The seed below is still written through
    // m_layer, so only the updates meet the restriction.
    ASSERT_EQ(DescribeEdits(fixedShapes, m_fc.Get(), 0), S_OK);
    const LONGLONG oid = StoreRoad(u"a", 1);
    FSGraphicFeature shifted = ClientFeature({{u"NOTE", Variant(u"b")}}, gdbtest::NewPolyline({{3, 3}, {4, 4}}).Get());
    // A shape that may not be updated is left out without an error: the note becomes "b" while the
    // first vertex stays at x = 0. The override then lets the same shape in, and x becomes 3.
    ASSERT_EQ(Write(shifted, oid, {}, &fixedShapes).hr, S_OK);
    EXPECT_EQ(TextOf(Stored(oid, c_note)), u"b");
    EXPECT_EQ(FirstVertex(StoredShape(oid).Get()).x, 0);
    ASSERT_EQ(Write(shifted, oid, {.override = -1}, &fixedShapes).hr, S_OK);
    EXPECT_EQ(FirstVertex(StoredShape(oid).Get()).x, 3);
}

TEST_F(FeatureWritingTest, AnnotationIsBroughtBackIntoItsClassReferenceOnlyInAMobileGeodatabase) {
    struct Case {
        const char* file;
        REFCLSID factory;
        bool projected;
    } cases[] = {{"labels.geodatabase", CLSID_SqliteWorkspaceFactory, true},
                 {"labels.gdb", CLSID_FileGDBWorkspaceFactory, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ComPtr<IWorkspace> ws = NewWorkspace(c.file, c.factory);
        ComPtr<ISpatialReference> wgs84 = geomtest::SR(4326);
        ComPtr<IFeatureClass> fc =
            gdbtest::NewEditsClass(ws.Get(), {tavoGeometryPolyline, false, false, wgs84.Get()}, u"Labels", tavoFTAnnotation);
        ASSERT_TRUE(fc);
        FSGraphicFeatureClass layer;
        ASSERT_EQ(DescribeEdits(layer, fc.Get()), S_OK);
        // The stored line starts at longitude 10 in the class reference, the number that tells
        // below whether the shape has come back.
        const LONGLONG oid = gdbtest::StoreFeature(fc.Get(), gdbtest::NewPolyline({{10, 0}, {11, 0}}).Get());
        ComPtr<IFeature> row;
        ASSERT_EQ(fc->GetFeature(oid, &row), S_OK);
        // Projects the row in memory, so that its shape no longer matches the class reference. In
        // 3857, longitude 10 becomes 10 × π / 180 × 6378137, about 1113194.9.
        ASSERT_EQ(ComPtr<IFeatureProject>(row.Get())->Project(geomtest::SR(3857)), S_OK);
        FSGraphicFeature edit = ClientFeature({{u"NOTE", Variant(u"label")}});
        // The edit carries no shape and skips the geometry, so a change in the row's shape must
        // come from the annotation step and not from the client.
        edit.SetSkipGeometryUpdate();
        ComPtr<IFSFieldsIndexes> map;
        ASSERT_EQ(SynchronizeUtil::GetFieldsIndexes(ComPtr<IRowBuffer>(row.Get()).Get(), nullptr, &layer, u"", &map), S_OK);
        LONG code = 0;
        BString description;
        // Called directly rather than through Write, which would fetch a row of its own and lose
        // the projection made above. Nothing is stored: the shape is read from this same row.
        ASSERT_EQ(edit.PopulateBuffer2(row.Get(), map.Get(), &layer, nullptr, 0, 0, 0, nullptr, nullptr, &code,
                                       &description),
                  S_OK);
        ComPtr<IGeometry> shape;
        row->get_Shape(&shape);
        const double x = FirstVertex(shape.Get()).x;
        // In the mobile geodatabase the shape must return to 10, with room for the rounding of two
        // projections. In the file geodatabase it stays in metres, and the wider tolerance allows
        // for the expected number being given to one decimal.
        if (c.projected) {
            EXPECT_NEAR(x, 10, 1e-9);
        } else {
            EXPECT_NEAR(x, 1113194.9, 0.1);
        }
    }
}

}  // namespace
