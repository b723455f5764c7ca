// The area and length fields of feature classes: which classes have them, what the engine
// writes into them when it stores a shape (read back through a connection of its own), and
// that callers cannot write them.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/gdb/FeatureClass.h"
#include "platform/ulmix/BString.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/SqliteFile.h"

namespace {

using namespace gdbtest;
using testing_support::SqliteFile;

// A null field or a failing get_Name gives an empty name, so a missing field shows as a plain
// mismatch in a comparison instead of ending the test run.
std::u16string FieldName(IField* field) {
    BString name;
    if (!field || FAILED(field->get_Name(&name))) return u"";
    return std::u16string(name.view());
}

// The names come in field order, so comparing the result with a list checks the places of the
// fields as well as their presence.
std::vector<std::u16string> FieldNames(IFeatureClass* fc) {
    ComPtr<IFields> fields;
    ComPtr<ITable>(fc)->get_Fields(&fields);
    LONG n = 0;
    fields->get_FieldCount(&n);
    std::vector<std::u16string> names;
    for (LONG i = 0; i < n; ++i) {
        ComPtr<IField> f;
        fields->get_Field(i, &f);
        names.push_back(FieldName(f));
    }
    return names;
}

// The ring repeats its first point to close itself and runs counter-clockwise. The area is size *
// size and the length 4 * size: a size of 10 gives 100 and 40.
ComPtr<IGeometry> Square(double x0, double y0, double size) {
    return geomtest::Polygon({{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}, {x0, y0}}});
}

// Tests compare the text from Stored with literals, so it has to read the same on each engine kind
// that m_kind can name.
class ShapeMeasuresTest : public KindTest {
protected:
    // The stored area and length of each row, in id order, as SQLite writes them out ("" for
    // NULL); the server writes a whole double without its ".0", which is put back.
    std::vector<std::string> Stored(const std::string& file, const std::string& table, const std::string& columns) {
        std::vector<std::string> out;
        // Ordering by id lets callers index the result: with ids counted from 1 without gaps,
        // element 0 is row 1.
        for (const auto& row : StoredRows(file, m_kind, "SELECT " + columns + " FROM " + table + " ORDER BY OBJECTID")) {
            std::string line;
            for (size_t i = 0; i < row.size(); ++i) {
                std::string value = row[i].value_or("");
                // Only text made of digits and minus signs counts as a whole number: "400" becomes
                // "400.0", while "78.5" and a name such as "renamed" stay as they are. NULL,
                // already turned into "", must stay empty and is left out first.
                if (OnServer() && !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos) value += ".0";
                // The bar goes before each column but the first, so a row of two NULLs reads "|"
                // and not "".
                line += (i ? "|" : "") + value;
            }
            out.push_back(line);
        }
        return out;
    }
};

TEST_P(ShapeMeasuresTest, PolygonAndPolylineClassesHaveTheirFieldsAfterThoseGiven) {
    struct Case {
        tavoGeometryType type;
        std::vector<std::u16string> added;
        bool area, length;
    };
    const Case cases[] = {
        {tavoGeometryPoint, {}, false, false},
        {tavoGeometryMultipoint, {}, false, false},
        {tavoGeometryPolyline, {u"SHAPE_Length"}, false, true},
        {tavoGeometryPolygon, {u"SHAPE_Area", u"SHAPE_Length"}, true, true},
    };
    {
        ComPtr<IWorkspace> ws = NewWorkspace();
        // The geometry type becomes a single character after the C, so the names hold a digit only
        // while the types are below 10. The open call below has to build the same name.
        for (const Case& c : cases) NewFeatureClass(ws, u"C" + std::u16string(1, u'0' + c.type), {c.type});
    }
    // Made in this process and read back from the catalog by a workspace opened anew.
    for (bool reopened : {false, true}) {
        ComPtr<IWorkspace> ws;
        ASSERT_EQ(OpenWorkspace("test.geodatabase", m_kind, &ws), S_OK);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.type) + (reopened ? " reopened" : ""));
            ComPtr<IFeatureClass> fc;
            ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenFeatureClass((u"C" + std::u16string(1, u'0' + c.type)).c_str(), &fc), S_OK);
            // NewFeatureClass supplies these three fields and the engine appends the measures. In
            // a polygon class SHAPE_Area is therefore field 3 and SHAPE_Length field 4, which the
            // tests below rely on when they use the number 3.
            std::vector<std::u16string> expected = {u"OBJECTID", u"NAME", u"SHAPE"};
            expected.insert(expected.end(), c.added.begin(), c.added.end());
            EXPECT_EQ(FieldNames(fc), expected);
            ComPtr<IFields> fields;
            ComPtr<ITable>(fc.Get())->get_Fields(&fields);
            // Both getters have the same signature, so a pointer to member lets one body check
            // area and length, each beside the flag that says whether the class should have it.
            for (auto [wanted, get] : {std::pair{c.area, &IFeatureClass::get_AreaField},
                                       std::pair{c.length, &IFeatureClass::get_LengthField}}) {
                ComPtr<IField> field;
                // A class without the measure still answers S_OK and hands back a null field, so a
                // caller has to test the pointer and not just the result.
                ASSERT_EQ((fc.Get()->*get)(&field), S_OK);
                ASSERT_EQ(static_cast<bool>(field), wanted);
                if (!field) continue;
                // The field is the one the class's fields hold at its place.
                LONG index = -1;
                fields->FindField(FieldName(field).c_str(), &index);
                ComPtr<IField> held;
                fields->get_Field(index, &held);
                EXPECT_TRUE(IsSameObject(field, held));
                // Each variable starts with a value other than the expected one, so a getter that
                // returns without writing its output fails the check.
                tavoFieldType type = tavoFieldTypeInteger;
                VARIANT_BOOL editable = VARIANT_TRUE, nullable = VARIANT_FALSE;
                field->get_Type(&type);
                field->get_Editable(&editable);
                field->get_IsNullable(&nullable);
                EXPECT_EQ(type, tavoFieldTypeDouble);
                EXPECT_EQ(editable, VARIANT_FALSE);
                EXPECT_EQ(nullable, VARIANT_TRUE);
            }
        }
        ws = nullptr;
    }
}

TEST_P(ShapeMeasuresTest, AGivenFieldOfTheNameIsTakenWhenItHoldsDoubles) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    // Each call builds a new field list in which only the type of SHAPE_Length varies. That field
    // stands before the shape, so the test can tell a field that was taken over from one that was
    // appended.
    auto fields = [](tavoFieldType lengthType) {
        ComPtr<IFields> f = MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"SHAPE_Length", lengthType}});
        ComPtr<IFieldsEdit>(f.Get())->AddField(MakeShapeField({tavoGeometryPolyline}));
        return f;
    };
    ComPtr<IFeatureClass> fc;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureClass(u"Roads", fields(tavoFieldTypeDouble), nullptr, nullptr,
                                                                 tavoFTSimple, u"SHAPE", u"", &fc),
              S_OK);
    // No second length field is added, and the given one keeps its place ahead of SHAPE.
    EXPECT_EQ(FieldNames(fc), (std::vector<std::u16string>{u"OBJECTID", u"SHAPE_Length", u"SHAPE"}));
    ComPtr<IField> length;
    fc->get_LengthField(&length);
    EXPECT_EQ(FieldName(length), u"SHAPE_Length");
    // Taking the field over also closes it to callers, just like a field the engine adds itself.
    VARIANT_BOOL editable = VARIANT_TRUE;
    length->get_Editable(&editable);
    EXPECT_EQ(editable, VARIANT_FALSE);

    ComPtr<IFeatureClass> refused;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureClass(u"Tracks", fields(tavoFieldTypeString), nullptr, nullptr,
                                                                 tavoFTSimple, u"SHAPE", u"", &refused),
              GDB_E_INVALID_FIELD);
    // The message has to name the clashing field, since the result code alone does not tell which
    // one is wrong.
    EXPECT_NE(ErrorText().find(u"SHAPE_Length"), std::u16string::npos);
    EXPECT_FALSE(refused);
    // A shape field of 125 characters leaves no name of at most 128 for the length field.
    const std::u16string longName(125, u'S');
    ComPtr<IFields> longShape = MakeFields({{u"OBJECTID", tavoFieldTypeOID}});
    ComPtr<IFieldsEdit>(longShape.Get())->AddField(MakeShapeField({tavoGeometryPolyline}, longName));
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureClass(u"Trails", longShape, nullptr, nullptr, tavoFTSimple,
                                                                 longName.c_str(), u"", &refused),
              GDB_E_INVALID_NAME);
    // A refused creation must leave no table behind. The server is searched for the names in lower
    // case, the SQLite file for the names as they were given.
    if (OnServer()) {
        EXPECT_TRUE(StoredRows("test.geodatabase", m_kind,
                               "SELECT 1 FROM information_schema.tables WHERE table_schema = 'g_test_geodatabase' "
                               "AND table_name IN ('tracks', 'trails')")
                        .empty());
    } else {
        const std::vector<std::string> tables = SqliteFile(Utf16ToUtf8(Path("test.geodatabase"))).Tables();
        EXPECT_EQ(std::count(tables.begin(), tables.end(), "Tracks"), 0);
        EXPECT_EQ(std::count(tables.begin(), tables.end(), "Trails"), 0);
    }
}

TEST_P(ShapeMeasuresTest, TheEngineWritesTheMeasuresOfEveryShapeItStores) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureClass> lots = NewFeatureClass(ws, u"Lots", {tavoGeometryPolygon, false, false, geomtest::SR(32632)});
    ComPtr<IFeatureClass> roads = NewFeatureClass(ws, u"Roads", {tavoGeometryPolyline, false, false, geomtest::SR(32632)});
    // These are UTM metres: an easting of 500000 lies on the zone's central meridian, 9 degrees
    // east.
    const double x0 = 500000, y0 = 5800000;

    // Stored by the row itself: the row shows what was written.
    ComPtr<IFeature> lot;
    ASSERT_EQ(lots->CreateFeature(&lot), S_OK);
    ASSERT_EQ(lot->putref_Shape(Square(x0, y0, 10)), S_OK);
    ASSERT_EQ(lot->Store(), S_OK);
    // Store updates the row object in place, so the area can be read without fetching the row
    // again. The sides are whole metres, which allows an exact comparison with 100.
    Var area;
    lot->get_Value(3, &area);
    EXPECT_EQ(area.v.vt, VT_R8);
    EXPECT_EQ(area.v.dblVal, 100);
    // A stored shape changed: its measures follow.
    ASSERT_EQ(lot->putref_Shape(Square(x0, y0, 20)), S_OK);
    ASSERT_EQ(lot->Store(), S_OK);
    // Through an insert cursor, without a shape, and projected from another system.
    ComPtr<ICursor> cursor;
    ASSERT_EQ(ComPtr<ITable>(lots.Get())->Insert(VARIANT_TRUE, &cursor), S_OK);
    ComPtr<IFeatureBuffer> buffer;
    ASSERT_EQ(lots->CreateFeatureBuffer(&buffer), S_OK);
    // The buffer has no shape yet, so row 2 gets NULL for both measures. The same buffer is then
    // given a shape and inserted again as row 3.
    ASSERT_EQ(cursor->InsertRow(buffer, nullptr), S_OK);
    // A square of 0.001 degrees near 9 E 52.4 N, about 68 m by 111 m in UTM 32N.
    ComPtr<IGeometry> lonLat = geomtest::Polygon({{{9, 52.4}, {9.001, 52.4}, {9.001, 52.401}, {9, 52.401}, {9, 52.4}}});
    lonLat->putref_SpatialReference(geomtest::SR(4326));
    ASSERT_EQ(buffer->putref_Shape(lonLat), S_OK);
    ASSERT_EQ(cursor->InsertRow(buffer, nullptr), S_OK);
    // The cursor buffers its inserts, so they have to be flushed before another connection can be
    // expected to see them.
    ASSERT_EQ(cursor->Flush(), S_OK);
    cursor = nullptr;

    std::vector<std::string> stored = Stored("test.geodatabase", "Lots", "SHAPE_Area, SHAPE_Length");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0], "400.0|80.0");
    EXPECT_EQ(stored[1], "|");
    ComPtr<IFeature> projected;
    ASSERT_EQ(lots->GetFeature(3, &projected), S_OK);
    ComPtr<IGeometry> shape;
    projected->get_Shape(&shape);
    // The expected values come from the shape as the class gives it back, already in metres, so
    // the comparison does not depend on how exactly the projection is known here.
    double expectedArea = 0, expectedLength = 0, storedArea = 0, storedLength = 0;
    ComPtr<IArea>(shape.Get())->get_Area(&expectedArea);
    ComPtr<ICurve>(shape.Get())->get_Length(&expectedLength);
    // The product is about 7562, whereas an area taken in degrees would be 0.000001, so a
    // tolerance of 100 still tells the two apart.
    EXPECT_NEAR(expectedArea, 68.0 * 111.2, 100);  // in square metres, not degrees
    // Two conversions succeed only if both columns hold numbers; a NULL in either would give
    // fewer.
    EXPECT_EQ(std::sscanf(stored[2].c_str(), "%lf|%lf", &storedArea, &storedLength), 2);
    EXPECT_NEAR(storedArea, expectedArea, 1e-6);
    EXPECT_NEAR(storedLength, expectedLength, 1e-9);

    // Many rows at once, and a polyline class's length (an arc counts by its arc length).
    ComPtr<IQueryFilter> all;
    // A filter with nothing set matches all three rows. Row 2, which had no shape until now, gains
    // its measures here too.
    ASSERT_EQ(AfCreateInstance(CLSID_QueryFilter, all), S_OK);
    ComPtr<IFeatureBuffer> update;
    ASSERT_EQ(lots->CreateFeatureBuffer(&update), S_OK);
    update->putref_Shape(Square(x0, y0, 1));
    ASSERT_EQ(ComPtr<ITable>(lots.Get())->UpdateSearchedRows(all, update), S_OK);
    EXPECT_EQ(Stored("test.geodatabase", "Lots", "SHAPE_Area, SHAPE_Length"),
              (std::vector<std::string>{"1.0|4.0", "1.0|4.0", "1.0|4.0"}));
    // The arc rises from one end through (1, 1) to (2, 0), a half circle of radius 1, so its
    // length is pi. The straight line between its ends would give 2.
    auto arc = geomtest::Create<IGeometry>(CLSID_Polyline);
    ComPtr<ISegmentCollection>(arc.Get())->StartPart(geomtest::Point({x0, y0}));
    ComPtr<ISegmentCollection>(arc.Get())->AddArcTo(geomtest::Point({x0 + 1, y0 + 1}), geomtest::Point({x0 + 2, y0}));
    StoreFeature(roads, arc);
    double roadLength = 0;
    ASSERT_EQ(std::sscanf(Stored("test.geodatabase", "Roads", "SHAPE_Length")[0].c_str(), "%lf", &roadLength), 1);
    EXPECT_NEAR(roadLength, std::numbers::pi, 1e-9);
}

TEST_P(ShapeMeasuresTest, CallersCannotWriteTheMeasures) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureClass> lots = NewFeatureClass(ws, u"Lots", {tavoGeometryPolygon});
    ComPtr<IFeature> lot;
    ASSERT_EQ(lots->CreateFeature(&lot), S_OK);
    ASSERT_EQ(lot->putref_Shape(Square(0, 0, 2)), S_OK);
    // A square of side 2 has area 4 and length 8, so a 7 found in the database could only have
    // come from the caller.
    Var wrong(R8(7));
    EXPECT_EQ(lot->put_Value(3, wrong.v), GDB_E_FIELD_NOT_EDITABLE);
    // Written past the editability, the value is replaced when the row is stored...
    ComPtr<IRowBufferImpl> impl(lot.Get());
    ASSERT_EQ(impl->SetValue(3, wrong.v), S_OK);
    ASSERT_EQ(lot->Store(), S_OK);
    EXPECT_EQ(Stored("test.geodatabase", "Lots", "SHAPE_Area"), std::vector<std::string>{"4.0"});
    // ... and is not written at all when the shape did not change.
    ASSERT_EQ(impl->SetValue(3, wrong.v), S_OK);
    ASSERT_EQ(impl->SetValue(1, Var(u"renamed").v), S_OK);
    ASSERT_EQ(lot->Store(), S_OK);
    EXPECT_EQ(Stored("test.geodatabase", "Lots", "NAME, SHAPE_Area"), std::vector<std::string>{"renamed|4.0"});
}

// Parameterised tests run only once their suite is instantiated, so a new suite built on KindTest
// needs such a line as well.
QUORVEL_ON_ENGINE_KINDS(ShapeMeasuresTest);

}  // namespace
