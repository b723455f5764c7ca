// Feature classes of the engine: shapes stored and read back, the checks of the geometry
// definition, spatial filters, the shape setter, the OGC tables, damaged shapes.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdb/FeatureClass.h"
#include "platform/geometry/GeometryErrors.h"
#include "platform/ulmix/BString.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/SqliteFile.h"

namespace {

using namespace gdbtest;
using testing_support::SqliteFile;
using geomtest::NaN;
using geomtest::XY;

// A path from (0, 0) with an arc through (1, 1) to (2, 0), then a line to (3, 0).
ComPtr<IGeometry> ArcPath() {
    auto g = geomtest::Create<IGeometry>(CLSID_Polyline);
    ComPtr<ISegmentCollection> segments(g.Get());
    EXPECT_EQ(segments->StartPart(geomtest::Point({0, 0})), S_OK);
    EXPECT_EQ(segments->AddArcTo(geomtest::Point({1, 1}), geomtest::Point({2, 0})), S_OK);
    // AddPoint goes through the point view of the same object, so it extends the part begun above
    // with a straight segment instead of starting a new one.
    EXPECT_EQ(ComPtr<IPointCollection>(g.Get())->AddPoint(geomtest::Point({3, 0})), S_OK);
    return g;
}

// The pointer comes by value but the geometry does not: the flags are set on the caller's own
// object, and the same object is returned. Both flags are written each time, so passing false
// switches off an awareness the geometry already had.
ComPtr<IGeometry> Aware(ComPtr<IGeometry> g, bool z, bool m) {
    ComPtr<IZAware>(g.Get())->put_ZAware(z ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IMAware>(g.Get())->put_MAware(m ? VARIANT_TRUE : VARIANT_FALSE);
    return g;
}

// The coordinates may carry z and m without the point being aware of them; only the flags decide.
// PointAt({1, 2, 3}) is thus a point without Z as far as a class's checks go, while PointAt({1, 2,
// 3}, true) has one.
ComPtr<IGeometry> PointAt(XY c, bool z = false, bool m = false) {
    return Aware(ComPtr<IGeometry>(geomtest::Point(c).Get()), z, m);
}

// The ring starts at the lower left corner, runs counter-clockwise and repeats its first vertex to
// be closed. Square(10, 0, 2) has its corners at (10, 0), (12, 0), (12, 2) and (10, 2).
ComPtr<IGeometry> Square(double x0, double y0, double size) {
    return geomtest::Polygon({{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}, {x0, y0}}});
}

// Runs SQL on a file through a connection of its own, as a damaging hand would.
void Exec(const std::u16string& path, const char* sql) {
    // The ASSERT leaves only this helper when the file cannot be opened; the calling test goes on
    // with a recorded failure. sqlite3_exec runs the statements between semicolons one after
    // another and stops at the first error, so one call can damage several rows.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Utf16ToUtf8(path).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A feature without a shape still answers S_OK and hands back null, so callers compare the result
// with nullptr to see that nothing was kept.
ComPtr<IGeometry> ShapeOf(IFeature* feature) {
    ComPtr<IGeometry> shape;
    EXPECT_EQ(feature->get_Shape(&shape), S_OK);
    return shape;
}

// Each TEST_P below runs once for every engine kind the suite is instantiated with at the end, so
// expectations must hold for a SQLite file and for a server. A test that looks at only one of them
// skips itself or branches on OnServer().
class FeatureClassTest : public KindTest {
protected:
    ComPtr<ISpatialReference> Sr(LONG code) { return geomtest::SR(code); }
    // A null geometry is allowed and leaves the where clause as the only limit. The clause is set
    // through the IQueryFilter side of the same object.
    ComPtr<ISpatialFilter> Filter(IGeometry* geometry, tavoSpatialRelEnum rel = tavoSpatialRelIntersects,
                                  const std::u16string& where = u"") {
        ComPtr<ISpatialFilter> f;
        EXPECT_EQ(AfCreateInstance(CLSID_SpatialFilter, f), S_OK);
        EXPECT_EQ(f->putref_Geometry(geometry), S_OK);
        EXPECT_EQ(f->put_SpatialRel(rel), S_OK);
        ComPtr<IQueryFilter>(f.Get())->put_WhereClause(where.c_str());
        return f;
    }
    // The ids a search with the filter hands out, and the count RowCount gives.
    std::vector<LONGLONG> Found(IFeatureClass* fc, ISpatialFilter* filter) {
        // The walk through the cursor and the separate count must agree, so every filter tested
        // through this helper checks both ways of evaluating it. Ids come back in the order of the
        // cursor, and callers compare them in that order.
        ComPtr<ITable> table(fc);
        ComPtr<ICursor> cursor;
        std::vector<LONGLONG> ids;
        EXPECT_EQ(table->Search(ComPtr<IQueryFilter>(filter), VARIANT_TRUE, &cursor), S_OK) << Utf16ToUtf8(ErrorText());
        // EXPECT does not stop the helper, so a refused search has to leave here before the
        // missing cursor is used; the caller then sees an empty list.
        if (!cursor) return ids;
        ComPtr<IRow> row;
        while (cursor->NextRow(&row) == S_OK) {
            // The row pointer is filled anew at each step, so the id is copied out at once and is
            // all that outlives the step.
            LONGLONG oid = -1;
            row->get_OID(&oid);
            ids.push_back(oid);
        }
        // Starting from -1 keeps a count that was never written from passing as the right answer
        // for an empty result.
        LONGLONG count = -1;
        EXPECT_EQ(table->RowCount(ComPtr<IQueryFilter>(filter), &count), S_OK);
        EXPECT_EQ(count, static_cast<LONGLONG>(ids.size()));
        return ids;
    }
};

// The test has two halves around a closed workspace: the first makes one class with one feature
// for each case, the second opens the file or schema again and compares what is read with the
// case's own shape. Classes are found again by the case's name, so the names must be unique and
// valid as table names.
TEST_P(FeatureClassTest, ShapesOfEveryKindSurviveAnotherConnection) {
    struct Case {
        const char* name;
        ShapeSpec spec;
        ComPtr<IGeometry> shape;
    };
    ComPtr<ISpatialReference> wgs84 = Sr(4326), utm = Sr(32632);
    // A ring running counter-clockwise (as rings read back run) that ends in an arc.
    ComPtr<IGeometry> polygonArc = geomtest::Polygon({{{0, 0}, {0, -1}, {2, -1}, {2, 0}}}, true, true);
    ComPtr<ISegmentCollection>(polygonArc.Get())->AddArcTo(geomtest::Point({1, 1}), geomtest::Point({0, 0}));
    // The Z is set once the arc is in place, so that the arc's end vertex gets 7.5 along with the
    // others.
    ComPtr<IZ>(polygonArc.Get())->SetConstantZ(7.5);
    std::vector<Case> cases;
    cases.push_back({"Point", {tavoGeometryPoint, false, false, wgs84}, PointAt({13.4, 52.5})});
    cases.push_back({"PointZ", {tavoGeometryPoint, true, false, wgs84}, PointAt({13.4, 52.5, 34.0}, true)});
    // A coordinate lists x, y, z, m in that order, so a measured point without Z has to fill the
    // third place with NaN to reach the fourth.
    cases.push_back({"PointM", {tavoGeometryPoint, false, true, utm}, PointAt({500000, 5800000, NaN, 12.0}, false, true)});
    cases.push_back({"PointZM", {tavoGeometryPoint, true, true, utm}, PointAt({1, 2, 3, 4}, true, true)});
    cases.push_back({"Multipoint", {tavoGeometryMultipoint, false, false, utm}, geomtest::Multipoint({{1, 2}, {3, 4}, {5, 6}})});
    cases.push_back({"Lines", {tavoGeometryPolyline, false, false, utm},
                     geomtest::Polyline({{{0, 0}, {1, 1}, {2, 0}}, {{5, 5}, {6, 6}}})});
    cases.push_back({"LinesM", {tavoGeometryPolyline, false, true, utm},
                     geomtest::Polyline({{{0, 0, NaN, 0}, {10, 0, NaN, 10}}}, false, true)});
    cases.push_back({"Arcs", {tavoGeometryPolyline, false, false, utm}, ArcPath()});
    cases.push_back({"Holes", {tavoGeometryPolygon, false, false, utm},
                     geomtest::Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}})});
    cases.push_back({"AreaArcsZM", {tavoGeometryPolygon, true, true, utm}, polygonArc});
    // An empty polyline has to come back as an empty shape and not as null; the second half
    // asserts that a shape is there before comparing it.
    cases.push_back({"EmptyLines", {tavoGeometryPolyline, false, false, utm}, geomtest::Create<IGeometry>(CLSID_Polyline)});
    {
        // The block ends the life of the workspace and, with the loop, of the classes made in it.
        // If a reference outlived it, the second half could read from memory what was never
        // written.
        ComPtr<IWorkspace> ws = NewWorkspace("shapes.geodatabase");
        for (Case& c : cases) {
            ComPtr<IFeatureClass> fc = NewFeatureClass(ws, Utf8ToUtf16(c.name), c.spec);
            ASSERT_TRUE(fc) << c.name;
            // The stored copy is the row's: changing the caller's geometry afterwards
            // changes nothing.
            ComPtr<IClone> copy;
            // Only the clone is stored and then emptied. The case's shape stays whole because the
            // second half needs it as the expected value.
            ComPtr<IClone>(c.shape.Get())->Clone(&copy);
            StoreFeature(fc, ComPtr<IGeometry>(copy.Get()), u"kept");
            ComPtr<IGeometry>(copy.Get())->SetEmpty();
        }
    }
    // The workspace object is gone with its last reference: this is a new connection.
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(OpenWorkspace("shapes.geodatabase", m_kind, &ws), S_OK);
    for (Case& c : cases) {
        ComPtr<IFeatureClass> fc;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenFeatureClass(Utf8ToUtf16(c.name).c_str(), &fc), S_OK) << c.name;
        tavoGeometryType type = tavoGeometryNull;
        fc->get_ShapeType(&type);
        EXPECT_EQ(type, c.spec.type) << c.name;
        ComPtr<IFeature> feature;
        // Every class got exactly one feature, so its id is 1.
        ASSERT_EQ(fc->GetFeature(1, &feature), S_OK) << c.name;
        ComPtr<IGeometry> shape = ShapeOf(feature);
        ASSERT_TRUE(shape) << c.name;
        // Equality covers kind, awareness, parts, arcs, coordinates and the spatial reference.
        ComPtr<IGeometry> expected = c.shape;
        if (c.spec.hasM && !ComPtr<IMAware>(expected.Get())) continue;
        // The case shapes were made without a spatial reference, while a shape read back carries
        // its class's. Without this line the comparison would fail for that difference alone.
        expected->putref_SpatialReference(c.spec.sr);
        EXPECT_TRUE(geomtest::Equal(shape, expected)) << c.name;
        ComPtr<ISpatialReference> sr, classSr;
        shape->get_SpatialReference(&sr);
        ComPtr<IGeoDataset>(fc.Get())->get_SpatialReference(&classSr);
        // Not just an equal system but the same object is expected: shapes read from a class share
        // the class's spatial reference.
        EXPECT_TRUE(IsSameObject(sr.Get(), classSr.Get())) << c.name;
        LONG code = 0;
        classSr->get_FactoryCode(&code);
        EXPECT_EQ(code, c.spec.sr ? [&] { LONG k = 0; c.spec.sr->get_FactoryCode(&k); return k; }() : 0) << c.name;
    }
    // Any SQLite client sees the shapes as blobs of ISO WKB; any PostgreSQL client as bytea of it.
    std::vector<testing_support::SqlRow> rows;
    // Both queries return the type of the stored value and its first five bytes in hex: the byte
    // order mark and the four-byte geometry type. The server's hex is put in upper case so that
    // one expected text serves both.
    if (OnServer()) {
        rows = ClusterDatabase().Rows("SELECT pg_typeof(shape)::text, upper(encode(substring(shape from 1 for 5), 'hex')) FROM " +
                                      ServerTable("shapes.geodatabase", "PointZ"));
    } else {
        rows = SqliteFile(Utf16ToUtf8(Path("shapes.geodatabase"))).Rows("SELECT typeof(SHAPE), hex(substr(SHAPE, 1, 5)) FROM PointZ");
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].value_or(""), OnServer() ? "bytea" : "blob");
    // The type 1001 is 0x03E9, which little-endian order writes as E9 03 00 00 after the mark 01.
    EXPECT_EQ(rows[0][1].value_or(""), "01E9030000");  // little-endian Point Z (1001)
}

TEST_P(FeatureClassTest, GeometryDefinitionChecksEveryShape) {
    // None of the three classes has a spatial reference, so no projection can get in the way and
    // each result comes from the check of the shape itself.
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureClass> pointsZ = NewFeatureClass(ws, u"PointsZ", {tavoGeometryPoint, true, false, nullptr});
    ComPtr<IFeatureClass> lines = NewFeatureClass(ws, u"Lines", {tavoGeometryPolyline, false, false, nullptr});
    ComPtr<IFeatureClass> areasM = NewFeatureClass(ws, u"AreasM", {tavoGeometryPolygon, false, true, nullptr});
    // The ring (0, 0), (1, 0), (1, 1) never returns to its start, which a polygon class must
    // refuse.
    ComPtr<IGeometry> unclosed = geomtest::Create<IGeometry>(CLSID_Polygon);
    ComPtr<ISegmentCollection>(unclosed.Get())->StartPart(geomtest::Point({0, 0}));
    ComPtr<IPointCollection>(unclosed.Get())->AddPoint(geomtest::Point({1, 0}));
    ComPtr<IPointCollection>(unclosed.Get())->AddPoint(geomtest::Point({1, 1}));
    ComPtr<IGeometry> lineZ = Aware(geomtest::Polyline({{{0, 0, 1}, {1, 1, 2}}}), true, false);
    ComPtr<IGeometry> lineM = Aware(geomtest::Polyline({{{0, 0}, {1, 1}}}), false, true);
    struct Case {
        const char* what;
        // The class pointer is borrowed: the ComPtrs above own the classes and outlive the cases.
        IFeatureClass* fc;
        VARIANT value;
        HRESULT expected;
    };
    // The VARIANTs below hold plain pointers without a reference of their own and are never
    // cleared, so this vector has to live as long as the cases do.
    std::vector<ComPtr<IUnknown>> kept;  // the objects the cases' VARIANTs point at
    auto unknown = [&](ComPtr<IUnknown> p) {
        kept.push_back(p);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_UNKNOWN;
        v.punkVal = p.Get();
        return v;
    };
    Var text(u"POINT (1 2)");
    // A property set stands for any COM object that does not answer as a geometry.
    ComPtr<IUnknown> blob;
    ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_ALL, IUnknown::iid, reinterpret_cast<void**>(&blob)), S_OK);
    // Z and M are treated differently. In a class with Z a point must be Z-aware and its Z a
    // number: 3 passes, an unaware point and a NaN are refused. In a class with M a polygon
    // without M is accepted. An awareness the class does not have is refused for both. A null
    // object and a null value both count as no shape and are accepted.
    const std::vector<Case> cases = {
        {"a Z point", pointsZ, unknown(PointAt({1, 2, 3}, true)), S_OK},
        {"a point without Z in a class with Z", pointsZ, unknown(PointAt({1, 2, 3})), GDB_E_SHAPE_NOT_Z_AWARE},
        {"a Z that is not a number", pointsZ, unknown(PointAt({1, 2, NaN}, true)), GDB_E_SHAPE_Z_NOT_NUMBER},
        {"a polyline in a point class", pointsZ, unknown(lineZ), GDB_E_SHAPE_TYPE},
        {"a Z polyline in a class without Z", lines, unknown(lineZ), GDB_E_SHAPE_AWARENESS},
        {"an M polyline in a class without M", lines, unknown(lineM), GDB_E_SHAPE_AWARENESS},
        {"an envelope in a polygon class", areasM, unknown(geomtest::Create<IGeometry>(CLSID_Envelope)), GDB_E_SHAPE_TYPE},
        {"an unclosed ring", areasM, unknown(unclosed), GEOM_E_INVALID_GEOMETRY},
        {"a polygon without M in a class with M", areasM, unknown(Square(0, 0, 1)), S_OK},
        {"an object that is no geometry", lines, unknown(blob), GDB_E_NOT_A_GEOMETRY},
        {"a text", lines, text.v, GDB_E_NOT_A_GEOMETRY},
        {"no object", lines, unknown(nullptr), S_OK},
        {"null", lines, Null(), S_OK},
    };
    for (const Case& c : cases) {
        ComPtr<IFeature> feature;
        // Each case gets a new feature, so a shape accepted earlier cannot hide that a refused one
        // was kept.
        ASSERT_EQ(c.fc->CreateFeature(&feature), S_OK);
        // The value goes in by position through the general field setter, 2 being the shape field
        // here, so these checks are seen to hold without putref_Shape.
        EXPECT_EQ(feature->put_Value(2, c.value), c.expected) << c.what;
        if (FAILED(c.expected)) {
            EXPECT_FALSE(ErrorText().empty()) << c.what;
            EXPECT_EQ(ShapeOf(feature), nullptr) << c.what;  // the refused shape is not kept
        }
    }
    // A polygon without M goes into a class with M as M-aware with unset M values.
    ComPtr<IFeature> feature;
    // The feature is stored and read again by its id, so the awareness tested is that of the
    // stored value and not of the object handed in.
    ASSERT_EQ(areasM->CreateFeature(&feature), S_OK);
    ASSERT_EQ(feature->putref_Shape(Square(0, 0, 1)), S_OK);
    ASSERT_EQ(feature->Store(), S_OK);
    LONGLONG oid = -1;
    feature->get_OID(&oid);
    ComPtr<IFeature> back;
    ASSERT_EQ(areasM->GetFeature(oid, &back), S_OK);
    VARIANT_BOOL mAware = VARIANT_FALSE;
    ComPtr<IMAware>(ShapeOf(back).Get())->get_MAware(&mAware);
    EXPECT_EQ(mAware, VARIANT_TRUE);
    // NaN is unequal even to itself, so only isnan can confirm an unset M.
    EXPECT_TRUE(std::isnan(geomtest::Vertex(ShapeOf(back), 0).m));
}

TEST_P(FeatureClassTest, ShapesOfAnotherSystemAreProjectedIntoTheClass) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureClass> mercator = NewFeatureClass(ws, u"Mercator", {tavoGeometryPoint, false, false, Sr(3857)});
    ComPtr<IGeometry> lonLat = PointAt({10, 0});
    // The system has to be on the geometry before it is stored, since it is what tells the class
    // that the coordinates need projecting.
    lonLat->putref_SpatialReference(Sr(4326));
    StoreFeature(mercator, lonLat);
    ComPtr<IGeometry> plain = PointAt({5, 6});  // no spatial reference: taken as the class's
    StoreFeature(mercator, plain);
    ComPtr<IFeature> a, b;
    ASSERT_EQ(mercator->GetFeature(1, &a), S_OK);
    ASSERT_EQ(mercator->GetFeature(2, &b), S_OK);
    double x = 0, y = 0;
    ComPtr<IPoint>(ShapeOf(a).Get())->QueryCoords(&x, &y);
    // Web Mercator's x is the radius 6378137 times the longitude in radians: 10 degrees are
    // 0.1745329, which gives 1113194.9. The equator lies at y = 0.
    EXPECT_NEAR(x, 1113194.9, 0.1);
    EXPECT_NEAR(y, 0, 1e-6);
    ComPtr<IPoint>(ShapeOf(b).Get())->QueryCoords(&x, &y);
    // These must be equal to the last bit, because a point without a system is stored as given and
    // no arithmetic touches it.
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);

    // A coordinate that cannot be projected is refused and changes nothing.
    ComPtr<IGeometry> pole = PointAt({0, 95});
    pole->putref_SpatialReference(Sr(4326));
    ComPtr<IFeature> c;
    ASSERT_EQ(mercator->CreateFeature(&c), S_OK);
    EXPECT_EQ(c->putref_Shape(pole), GEOM_E_PROJECTION_FAILED);
    EXPECT_EQ(ShapeOf(c), nullptr);
}

TEST_P(FeatureClassTest, FeatureBuffersThroughInsertCursorsAndTheShapeSetter) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureClass> fc = NewFeatureClass(ws, u"Lots", {tavoGeometryPolygon, false, false, Sr(32632)});
    // The same three rows go in through a buffered and then an unbuffered insert cursor, which
    // makes six rows: ids 1 to 3 from the first pass, 4 to 6 from the second.
    for (VARIANT_BOOL buffered : {VARIANT_TRUE, VARIANT_FALSE}) {
        ComPtr<ICursor> cursor;
        ASSERT_EQ(ComPtr<ITable>(fc.Get())->Insert(buffered, &cursor), S_OK);
        ComPtr<IFeatureBuffer> buffer;
        ASSERT_EQ(fc->CreateFeatureBuffer(&buffer), S_OK);
        ComPtr<IGeometry> square = Square(0, 0, 1);
        for (int i = 0; i < 3; ++i) {
            // One geometry object, changed and set again for each row.
            ComPtr<IPointCollection> pc(square.Get());
            ComPtr<IPoint> corner;
            pc->get_Point(0, &corner);
            // Round i sets a square of side 1 + i at x = 10 * i. The row buffer is the same object
            // throughout, so InsertRow must take over the values before the next round replaces
            // them.
            ASSERT_EQ(buffer->putref_Shape(Square(10.0 * i, 0, 1 + i)), S_OK);
            ASSERT_EQ(cursor->InsertRow(buffer, nullptr), S_OK) << Utf16ToUtf8(ErrorText());
        }
        // Flush comes before the cursor is dropped and the rows are counted, so that a write a
        // buffered cursor had put off still reports its error here.
        ASSERT_EQ(cursor->Flush(), S_OK);
    }
    LONGLONG count = 0;
    ComPtr<ITable>(fc.Get())->RowCount(nullptr, &count);
    EXPECT_EQ(count, 6);
    ComPtr<IFeature> fifth;
    // Id 5 is the second row of the second pass, i = 1, hence the square from (10, 0) with side 2.
    ASSERT_EQ(fc->GetFeature(5, &fifth), S_OK);
    // The expected square gets the class's system first, because a shape read back carries it and
    // Equal compares it.
    EXPECT_TRUE(geomtest::Equal(ShapeOf(fifth), [&] {
        ComPtr<IGeometry> g = Square(10, 0, 2);
        g->putref_SpatialReference(Sr(32632));
        return g;
    }()));

    // A feature's shape copy is the caller's; its extent is its shape's.
    ComPtr<IGeometry> copy;
    ASSERT_EQ(fifth->get_ShapeCopy(&copy), S_OK);
    EXPECT_FALSE(IsSameObject(copy.Get(), ShapeOf(fifth).Get()));
    EXPECT_TRUE(geomtest::Equal(copy, ShapeOf(fifth)));
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(fifth->get_Extent(&extent), S_OK);
    double width = 0;
    extent->get_Width(&width);
    // The square runs from x = 10 to x = 12.
    EXPECT_EQ(width, 2);

    // The shape setter: S_FALSE when nothing is left to store (null or empty).
    ComPtr<IFeatureBuffer> buffer;
    ASSERT_EQ(fc->CreateFeatureBuffer(&buffer), S_OK);
    ComPtr<IFeatureShapeSetter> setter(buffer.Get());
    ASSERT_TRUE(setter);
    EXPECT_EQ(setter->SetShape(Square(0, 0, 1)), S_OK);
    // S_FALSE is a success code: FAILED() does not catch it, and a caller who wants to know
    // whether a shape is left has to compare with S_OK.
    EXPECT_EQ(setter->SetShape(geomtest::Create<IGeometry>(CLSID_Polygon)), S_FALSE);
    ComPtr<IGeometry> shape;
    buffer->get_Shape(&shape);
    ASSERT_TRUE(shape);  // an empty shape is still a shape
    EXPECT_EQ(setter->SetShape(nullptr), S_FALSE);
    buffer->get_Shape(&shape);
    EXPECT_EQ(shape, nullptr);
    // The setter applies the same type check as the field setter does, so a point is refused in a
    // polygon class.
    EXPECT_EQ(setter->SetShape(PointAt({1, 1})), GDB_E_SHAPE_TYPE);

    // Rows of a plain table are no features; a feature class answers its sides.
    ComPtr<ITable> plain = NewTable(ws);
    ComPtr<IRowBuffer> plainBuffer;
    ASSERT_EQ(plain->CreateRowBuffer(&plainBuffer), S_OK);
    // Building a ComPtr of another interface asks the object for it, and an empty pointer means
    // that the object does not offer it. The row buffer and the table are each asked for what only
    // a feature class's objects answer.
    EXPECT_FALSE(ComPtr<IFeatureBuffer>(plainBuffer.Get()));
    EXPECT_FALSE(ComPtr<IFeatureShapeSetter>(plainBuffer.Get()));
    EXPECT_FALSE(ComPtr<IFeatureClass>(plain.Get()));
    EXPECT_FALSE(ComPtr<IGeoDataset>(plain.Get()));
    EXPECT_TRUE(ComPtr<IFeature>(buffer.Get()));
    ComPtr<IFeatureClass> notFeatures;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenFeatureClass(u"Lots", &notFeatures), S_OK);
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenFeatureClass(u"Parcels", &notFeatures), GDB_E_TABLE_NOT_FOUND);
}

TEST_P(FeatureClassTest, SpatialFilters) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureClass> fc = NewFeatureClass(ws, u"Fields", {tavoGeometryPolygon, false, false, Sr(32632)});
    // Four squares of 10 in a row along x, from x = 500000; a fifth without a shape.
    const double x0 = 500000, y0 = 5800000;
    // Ids count from 1 but i from 0, so the names run against the ids: rows 1 and 3 are "even",
    // rows 2 and 4 are "odd". That is why NAME = 'odd' finds {2, 4} below.
    for (int i = 0; i < 4; ++i) StoreFeature(fc, Square(x0 + 10 * i, y0, 10), i % 2 ? u"odd" : u"even");
    // Row 5 has no shape. It is found when the filter has no geometry, and by none of the filters
    // that have one.
    StoreFeature(fc, nullptr, u"none");
    // The class's extent covers every stored shape.
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(ComPtr<IGeoDataset>(fc.Get())->get_Extent(&extent), S_OK);
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    extent->QueryCoords(&xMin, &yMin, &xMax, &yMax);
    // Four squares of 10 side by side span 40 in x and 10 in y. The row without a shape adds
    // nothing.
    EXPECT_EQ(std::vector<double>({xMin, yMin, xMax, yMax}), std::vector<double>({x0, y0, x0 + 40, y0 + 10}));

    ComPtr<IGeometry> across = Square(x0 + 5, y0 + 2, 10);  // over squares 1 and 2
    ComPtr<IGeometry> inside = Square(x0 + 12, y0 + 2, 2);  // inside square 2
    ComPtr<IGeometry> corner = Square(x0 + 20, y0 + 10, 5);  // touches squares 2 and 3 at a point and an edge
    // This square runs from -1 to 21 relative to the origin of the row, so it holds squares 1 (0
    // to 10) and 2 (10 to 20) whole but only one unit of square 3. Contains therefore finds {1,
    // 2}, where a mere intersection would find 3 as well.
    ComPtr<IGeometry> around = Square(x0 - 1, y0 - 1, 22), far = Square(0, 0, 1);
    struct Case {
        const char* what;
        // Borrowed from the ComPtrs above, or null for a filter without a geometry.
        IGeometry* geometry;
        tavoSpatialRelEnum rel;
        std::u16string where;
        std::vector<LONGLONG> ids;
    };
    // The relation reads from the filter's geometry to the stored shape: Within asks for shapes
    // the filter's geometry lies in, Contains for shapes that lie in it. Swapping the two sides
    // would empty both results here.
    const std::vector<Case> cases = {
        {"no geometry: every row", nullptr, tavoSpatialRelIntersects, u"", {1, 2, 3, 4, 5}},
        {"no geometry, with a where clause", nullptr, tavoSpatialRelIntersects, u"NAME = 'odd'", {2, 4}},
        {"intersects", across, tavoSpatialRelIntersects, u"", {1, 2}},
        {"intersects, with a where clause", across, tavoSpatialRelIntersects, u"NAME = 'odd'", {2}},
        {"envelope intersects", corner, tavoSpatialRelEnvelopeIntersects, u"", {2, 3}},
        {"touches", corner, tavoSpatialRelTouches, u"", {2, 3}},
        {"the filter's geometry within the shape", inside, tavoSpatialRelWithin, u"", {2}},
        {"the filter's geometry contains the shape", around, tavoSpatialRelContains, u"", {1, 2}},
        {"overlaps", across, tavoSpatialRelOverlaps, u"", {1, 2}},
        {"far away", far, tavoSpatialRelIntersects, u"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Found(fc, Filter(c.geometry, c.rel, c.where)), c.ids) << c.what;

    // A DE-9IM pattern: interiors meet.
    ComPtr<ISpatialFilter> pattern = Filter(across, tavoSpatialRelRelation);
    // The pattern's nine places start with interior against interior; T asks for any intersection
    // there and the stars leave the rest open. A Relation filter needs such a description, as the
    // refusal further down shows.
    pattern->put_SpatialRelDescription(u"T********");
    EXPECT_EQ(Found(fc, pattern), (std::vector<LONGLONG>{1, 2}));

    // A filter geometry of another system is compared in the class's.
    ComPtr<IGeometry> lonLat = PointAt({7.5, 52.0});
    lonLat->putref_SpatialReference(Sr(4326));
    ComPtr<IPoint> projected;
    {
        ComPtr<IClone> copy;
        // Project changes the point in place, so a clone is projected and the filter's own point
        // stays in longitude and latitude.
        ComPtr<IClone>(lonLat.Get())->Clone(&copy);
        projected = ComPtr<IPoint>(copy.Get());
        projected->Project(Sr(32632));
    }
    double px = 0, py = 0;
    projected->QueryCoords(&px, &py);
    // A square of side 2 centred on the projected point. The search can find it only if the
    // filter's point is projected as well, since the raw 7.5 and 52 lie nowhere near it.
    LONGLONG near = StoreFeature(fc, Square(px - 1, py - 1, 2), u"near");
    EXPECT_EQ(Found(fc, Filter(lonLat)), (std::vector<LONGLONG>{near}));

    // With the FID set side too, the two limits hold together.
    ComPtr<ISpatialFilter> both = Filter(across);
    ComPtr<IFIDSet> ids;
    ASSERT_EQ(AfCreateInstance(CLSID_FIDSet, ids), S_OK);
    // The geometry alone would give {1, 2} and the set alone {2, 3}, so only 2 meets both.
    ids->Add(2);
    ids->Add(3);
    ComPtr<IQueryFilterFIDSet>(both.Get())->putref_FIDSet(ids);
    EXPECT_EQ(Found(fc, both), (std::vector<LONGLONG>{2}));

    // The filter keeps a copy of its geometry.
    ComPtr<IGeometry> moving = Square(x0, y0, 1);
    ComPtr<ISpatialFilter> copyKept = Filter(moving);
    // If the filter held the caller's object, it would now search with an empty geometry; square 1
    // is still found.
    ComPtr<IGeometry>(moving)->SetEmpty();
    EXPECT_EQ(Found(fc, copyKept), (std::vector<LONGLONG>{1}));

    // Refusals: another geometry field, no relation, a pattern that is no pattern, a
    // table without shapes.
    ComPtr<ISpatialFilter> wrongField = Filter(across);
    // NAME exists in the class but holds no shapes, and the search refuses to compare against it.
    wrongField->put_GeometryField(u"NAME");
    ComPtr<ICursor> cursor;
    EXPECT_EQ(ComPtr<ITable>(fc.Get())->Search(ComPtr<IQueryFilter>(wrongField), VARIANT_FALSE, &cursor), E_INVALIDARG);
    // The undefined relation is refused by the setter itself, whereas the wrong field and the
    // missing pattern show up as errors of Search.
    EXPECT_EQ(Filter(across)->put_SpatialRel(tavoSpatialRelUndefined), E_INVALIDARG);
    ComPtr<ISpatialFilter> badPattern = Filter(across, tavoSpatialRelRelation);
    EXPECT_EQ(ComPtr<ITable>(fc.Get())->Search(ComPtr<IQueryFilter>(badPattern), VARIANT_FALSE, &cursor), E_INVALIDARG);
    ComPtr<ITable> plain = NewTable(ws);
    EXPECT_EQ(plain->Search(ComPtr<IQueryFilter>(Filter(across)), VARIANT_FALSE, &cursor), E_INVALIDARG);
    LONGLONG count = -1;
    // Without a geometry the filter asks nothing about shapes, so a table that has none accepts
    // it. The table is new, hence the count of 0.
    EXPECT_EQ(plain->RowCount(ComPtr<IQueryFilter>(Filter(nullptr)), &count), S_OK);
    EXPECT_EQ(count, 0);

    // Clones are equal and independent.
    ComPtr<IClone> clone;
    ASSERT_EQ(ComPtr<IClone>(pattern.Get())->Clone(&clone), S_OK);
    VARIANT_BOOL equal = VARIANT_FALSE;
    ComPtr<IClone>(pattern.Get())->IsEqual(clone, &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    // Changing the clone must leave the original's pattern alone; the comparison after it would
    // still say equal if both shared one description.
    ComPtr<ISpatialFilter>(clone.Get())->put_SpatialRelDescription(u"F********");
    ComPtr<IClone>(pattern.Get())->IsEqual(clone, &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);
}

TEST_P(FeatureClassTest, CreationIsRefusedForWhatNoClassCanBe) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureWorkspace> fws(ws);
    // Only the result code leaves the lambda. A class that was made against expectation is
    // released on return, and the look into the database below would then find its table.
    auto attempt = [&](const std::u16string& name, IFields* fields, LONG featureType = tavoFTSimple,
                       const std::u16string& shapeField = u"SHAPE") {
        ComPtr<IFeatureClass> fc;
        return fws->CreateFeatureClass(name.c_str(), fields, nullptr, nullptr, featureType, shapeField.c_str(), u"", &fc);
    };
    // Each field set breaks one rule: no shape field, two of them, a geometry type no class can
    // store, and a shape field without a geometry definition.
    ComPtr<IFields> noShape = MakeFields({{u"OBJECTID", tavoFieldTypeOID}});
    ComPtr<IFields> twoShapes = FeatureFields({});
    ComPtr<IFieldsEdit>(twoShapes.Get())->AddField(MakeShapeField({}, u"SHAPE2"));
    ComPtr<IFields> envelopes = FeatureFields({tavoGeometryEnvelope});
    ComPtr<IFields> noDefinition = MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"SHAPE", tavoFieldTypeGeometry}});
    EXPECT_EQ(attempt(u"A", noShape), GDB_E_INVALID_FIELD);
    EXPECT_EQ(attempt(u"B", twoShapes), GDB_E_INVALID_FIELD);
    EXPECT_EQ(attempt(u"C", envelopes), GDB_E_INVALID_FIELD);
    EXPECT_EQ(attempt(u"D", noDefinition), GDB_E_INVALID_FIELD);
    // The fields are sound here, but the shape field is named as NAME, which is not a geometry
    // field.
    EXPECT_EQ(attempt(u"E", FeatureFields({}), tavoFTSimple, u"NAME"), GDB_E_INVALID_FIELD);
    EXPECT_EQ(attempt(u"F", FeatureFields({}), 99), E_INVALIDARG);
    EXPECT_EQ(attempt(u"geometry_columns", FeatureFields({})), GDB_E_INVALID_NAME);
    // The OGC tables' names are reserved whatever their case, so this spelling is refused like the
    // lower-case one above.
    EXPECT_EQ(attempt(u"Spatial_Ref_Sys", FeatureFields({})), GDB_E_INVALID_NAME);
    ComPtr<ITable> table;
    // A table made without the feature class call may not have a shape field either.
    EXPECT_EQ(fws->CreateTable(u"G", FeatureFields({}), nullptr, nullptr, u"", &table), GDB_E_INVALID_FIELD);
    EXPECT_FALSE(ErrorText().empty());
    // Nothing of the refused classes was written.
    if (OnServer()) {
        // The server is asked for lower-case names in the workspace's schema, the file for the
        // names as they were passed. The G of the refused plain table is looked for too.
        EXPECT_EQ(ClusterDatabase().Rows("SELECT table_name FROM information_schema.tables WHERE table_schema = 'g_test_geodatabase' "
                                         "AND table_name IN ('a','b','c','d','e','f','g')").size(), 0u);
    } else {
        SqliteFile raw(Utf16ToUtf8(Path("test.geodatabase")));
        EXPECT_EQ(raw.Rows("SELECT name FROM sqlite_master WHERE name IN ('A','B','C','D','E','F','G')").size(), 0u);
    }

    // The feature type is kept; a class's dataset type is feature class.
    ComPtr<IFeatureClass> annotation = NewFeatureClass(ws, u"Labels", {tavoGeometryPolygon}, tavoFTAnnotation);
    // The class and both pointers to the workspace are let go before it is opened again, so that
    // the feature type is read from storage. The lambda above refers to fws and must not be called
    // after this.
    annotation = nullptr;
    ws = nullptr;
    fws = nullptr;
    ComPtr<IWorkspace> again;
    ASSERT_EQ(OpenWorkspace("test.geodatabase", m_kind, &again), S_OK);
    ComPtr<IFeatureClass> labels;
    // The class was made as "Labels": names are found regardless of case.
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(again)->OpenFeatureClass(u"labels", &labels), S_OK);
    tavoFeatureType type = tavoFTSimple;
    labels->get_FeatureType(&type);
    EXPECT_EQ(type, tavoFTAnnotation);
    ComPtr<IFeature> feature;
    // A feature takes its type from its class, without being told.
    ASSERT_EQ(labels->CreateFeature(&feature), S_OK);
    feature->get_FeatureType(&type);
    EXPECT_EQ(type, tavoFTAnnotation);
    tavoDatasetType dt = tavoDTAny;
    ComPtr<IDataset>(labels.Get())->get_Type(&dt);
    EXPECT_EQ(dt, tavoDTFeatureClass);
    BString shapeName;
    labels->get_ShapeFieldName(&shapeName);
    EXPECT_EQ(shapeName.view(), u"SHAPE");
}

TEST_P(FeatureClassTest, OgcTablesDescribeEveryClass) {
    QUORVEL_SKIP_WITHOUT_FILE("the OGC tables read are those of the SQLite file");
    {
        ComPtr<IWorkspace> ws = NewWorkspace();
        NewFeatureClass(ws, u"Wells", {tavoGeometryPoint, true, false, Sr(4326)});
        NewFeatureClass(ws, u"Roads", {tavoGeometryPolyline, false, true, Sr(32632)});
        NewFeatureClass(ws, u"Zones", {tavoGeometryPolygon, false, false, Sr(4326)});
        NewFeatureClass(ws, u"Sketch", {tavoGeometryMultipoint, false, false, nullptr});
        // This class is deleted again, so the listing must have four rows, not five.
        ComPtr<IFeatureClass> gone = NewFeatureClass(ws, u"Gone", {tavoGeometryPoint});
        ASSERT_EQ(ComPtr<IDataset>(gone.Get())->Delete(), S_OK);
    }
    SqliteFile raw(Utf16ToUtf8(Path("test.geodatabase")));
    auto columns = raw.Rows(
        "SELECT f_table_name, f_geometry_column, geometry_type, coord_dimension, srid, geometry_format "
        "FROM geometry_columns ORDER BY f_table_name");
    ASSERT_EQ(columns.size(), 4u);
    auto row = [&](size_t i) {
        std::string s;
        // An SQL NULL is spelled out, so that a missing srid cannot be mistaken for an empty text.
        for (auto& v : columns[i]) s += v.value_or("NULL") + "|";
        return s;
    };
    // Rows come in order of name. Lines and polygons are listed by the OGC codes for MultiCurve
    // (11) and MultiSurface (12). M shows in the code, 11 + 2000 for Roads, and leaves the
    // dimension at 2; Z shows in the dimension, 3 for Wells, and leaves the code at 1.
    EXPECT_EQ(row(0), "Roads|SHAPE|2011|2|32632|WKB|");
    EXPECT_EQ(row(1), "Sketch|SHAPE|4|2|NULL|WKB|");
    EXPECT_EQ(row(2), "Wells|SHAPE|1|3|4326|WKB|");
    EXPECT_EQ(row(3), "Zones|SHAPE|12|2|4326|WKB|");
    auto systems = raw.Rows("SELECT srid, auth_name, auth_srid, srtext LIKE 'GEOGCS[%' OR srtext LIKE 'PROJCS[%' "
                            "FROM spatial_ref_sys ORDER BY srid");
    // Wells and Zones share 4326, which is listed once, and Sketch has no system to list.
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_EQ(systems[0][0].value_or(""), "4326");
    EXPECT_EQ(systems[0][1].value_or(""), "EPSG");
    EXPECT_EQ(systems[0][3].value_or(""), "1");
    EXPECT_EQ(systems[1][0].value_or(""), "32632");
}

TEST_P(FeatureClassTest, DamagedShapesAreErrorsThatNameTheField) {
    {
        ComPtr<IWorkspace> ws = NewWorkspace();
        ComPtr<IFeatureClass> fc = NewFeatureClass(ws, u"Parcels", {tavoGeometryPolygon, false, false, Sr(32632)});
        // The rows get ids 1 to 5 in this order; the damage below picks them by name, the reads
        // afterwards by id.
        StoreFeature(fc, Square(0, 0, 1), u"whole");
        StoreFeature(fc, Square(5, 5, 1), u"cut");
        StoreFeature(fc, Square(9, 9, 1), u"noise");
        StoreFeature(fc, Square(9, 9, 1), u"line");
        StoreFeature(fc, Square(9, 9, 1), u"nested");
    }
    if (OnServer()) {
        const std::string t = ServerTable("test.geodatabase", "Parcels");
        // The four damages are a shape cut after 20 bytes, a polygon announcing 2147483647 rings
        // with nothing behind them, a line string and a multipolygon holding a point. The last two
        // are complete in length: 32 zero bytes are two points of 16, and of the 17 in the last
        // one the first ends the inner type number and 16 are the point.
        ASSERT_TRUE(ClusterDatabase().Run(
            "UPDATE " + t + " SET shape = substring(shape from 1 for 20) WHERE name = 'cut';"
            "UPDATE " + t + " SET shape = decode('0103000000FFFFFF7F', 'hex') WHERE name = 'noise';"
            "UPDATE " + t + " SET shape = decode('010200000002000000' || repeat('00', 32), 'hex') WHERE name = 'line';"
            "UPDATE " + t + " SET shape = decode('01060000000100000001010000' || repeat('00', 17), 'hex') WHERE name = 'nested'"));
    } else
    Exec(Path("test.geodatabase"), "UPDATE Parcels SET SHAPE = substr(SHAPE, 1, 20) WHERE NAME = 'cut';"
                                   "UPDATE Parcels SET SHAPE = x'0103000000FFFFFF7F' WHERE NAME = 'noise';"
                                   // a well-formed line string, in a polygon class
                                   "UPDATE Parcels SET SHAPE = x'010200000002000000' || zeroblob(32) WHERE NAME = 'line';"
                                   // a multipolygon holding a point
                                   "UPDATE Parcels SET SHAPE = x'01060000000100000001010000' || zeroblob(17) "
                                   "WHERE NAME = 'nested'");

    ComPtr<IWorkspace> ws;
    ASSERT_EQ(OpenWorkspace("test.geodatabase", m_kind, &ws), S_OK);
    ComPtr<IFeatureClass> fc;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenFeatureClass(u"Parcels", &fc), S_OK);
    ComPtr<IFeature> feature;
    EXPECT_EQ(fc->GetFeature(1, &feature), S_OK);
    for (LONGLONG id : {2, 3, 4, 5}) {
        EXPECT_EQ(fc->GetFeature(id, &feature), GDB_E_BAD_STORED_VALUE) << id;
        // The pointer still held row 1 or was null before the call; a failed read must leave null,
        // not an earlier feature.
        EXPECT_EQ(feature, nullptr);
        std::u16string text = ErrorText();
        EXPECT_NE(text.find(u"SHAPE"), std::u16string::npos) << Utf16ToUtf8(text);
    }
    // A walk hands out the good row, then fails at the damaged one.
    ComPtr<ICursor> cursor;
    ASSERT_EQ(ComPtr<ITable>(fc.Get())->Search(nullptr, VARIANT_FALSE, &cursor), S_OK);
    ComPtr<IRow> row;
    EXPECT_EQ(cursor->NextRow(&row), S_OK);
    // Row 2 is the first damaged one. The error has to differ from the plain end of the cursor, or
    // a caller would take the walk as complete.
    EXPECT_EQ(cursor->NextRow(&row), GDB_E_BAD_STORED_VALUE);
    // A spatial search reads every shape: it fails as well, and never makes one up.
    EXPECT_EQ(ComPtr<ITable>(fc.Get())->Search(ComPtr<IQueryFilter>(Filter(Square(0, 0, 100))), VARIANT_FALSE, &cursor),
              GDB_E_BAD_STORED_VALUE);
    // Reading only other fields works.
    ComPtr<IQueryFilter> names;
    ASSERT_EQ(AfCreateInstance(CLSID_QueryFilter, names), S_OK);
    // With the shape left out of the fields it is not decoded, so all five rows can still be
    // listed by name.
    names->put_SubFields(u"NAME");
    ASSERT_EQ(ComPtr<ITable>(fc.Get())->Search(names, VARIANT_FALSE, &cursor), S_OK);
    int n = 0;
    while (cursor->NextRow(&row) == S_OK) ++n;
    EXPECT_EQ(n, 5);
}

// A shape field holds blobs only: a text (also one whose 16-bit units, or their bytes, are a
// shape's WKB), a number or a real in it is a damaged value naming the field, for a feature
// read, a walk, the extent and a spatial search alike, never a shape made of its bytes.
TEST_P(FeatureClassTest, ShapesOfAnotherStorageClassAreErrorsThatNameTheField) {
    QUORVEL_SKIP_WITHOUT_FILE("a column of the server holds the one type it was made with");
    for (const char* value : {"CAST(SHAPE AS TEXT)",
                              // MULTIPOINT (5 5), a unit for each byte
                              "char(1, 4, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 64, 0, 0, 0, 0, 0, 0, 20, 64)",
                              "'text'", "12", "1.5"}) {
        SCOPED_TRACE(value);
        {
            ComPtr<IWorkspace> ws = NewWorkspace();
            // Multipoints of one point: their WKB has an even length, so that it is kept
            // whole as text of the file's 16-bit encoding.
            ComPtr<IFeatureClass> fc = NewFeatureClass(ws, u"Parcels", {tavoGeometryMultipoint, false, false, Sr(32632)});
            // The WKB of a multipoint has 9 bytes of header and 21 for each point, so one point
            // makes 30 bytes, or 15 units of 16 bits.
            StoreFeature(fc, geomtest::Multipoint({{0.5, 0.5}}), u"whole");
            StoreFeature(fc, geomtest::Multipoint({{5.5, 5.5}}), u"other");
        }
        const std::string stored = "SELECT hex(SHAPE) FROM Parcels WHERE NAME = 'other'";
        // Taken before the update, for the comparison that follows it.
        const auto wkb = SqliteFile(Utf16ToUtf8(Path("test.geodatabase"))).Rows(stored);
        Exec(Path("test.geodatabase"),
             (std::string("UPDATE Parcels SET SHAPE = ") + value + " WHERE NAME = 'other'").c_str());
        // The capital C picks out the CAST alone, as char( begins with a small letter. For it the
        // bytes must be unchanged, which proves that the reads below fail because of the storage
        // class and not because of damaged content.
        if (value[0] == 'C') {
            ASSERT_EQ(SqliteFile(Utf16ToUtf8(Path("test.geodatabase"))).Rows(stored), wkb);
        }
        ComPtr<IWorkspace> ws;
        ASSERT_EQ(OpenWorkspace("test.geodatabase", m_kind, &ws), S_OK);
        ComPtr<IFeatureClass> fc;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenFeatureClass(u"Parcels", &fc), S_OK);
        // It reads the text of the last error, so it must be called right after the call that
        // failed.
        auto namesTheField = [] {
            std::u16string text = ErrorText();
            EXPECT_NE(text.find(u"field SHAPE"), std::u16string::npos) << Utf16ToUtf8(text);
        };
        ComPtr<IFeature> feature;
        EXPECT_EQ(fc->GetFeature(1, &feature), S_OK);
        EXPECT_EQ(fc->GetFeature(2, &feature), GDB_E_BAD_STORED_VALUE);
        EXPECT_EQ(feature, nullptr);
        namesTheField();
        ComPtr<ICursor> cursor;
        ASSERT_EQ(ComPtr<ITable>(fc.Get())->Search(nullptr, VARIANT_FALSE, &cursor), S_OK);
        ComPtr<IRow> row;
        EXPECT_EQ(cursor->NextRow(&row), S_OK);
        EXPECT_EQ(cursor->NextRow(&row), GDB_E_BAD_STORED_VALUE);
        namesTheField();
        ComPtr<IEnvelope> extent;
        // The extent covers every stored shape, so one damaged value has to fail it as a whole
        // instead of yielding a box that leaves a row out.
        EXPECT_EQ(ComPtr<IGeoDataset>(fc.Get())->get_Extent(&extent), GDB_E_BAD_STORED_VALUE);
        namesTheField();
        EXPECT_EQ(ComPtr<ITable>(fc.Get())->Search(ComPtr<IQueryFilter>(Filter(Square(0, 0, 100))), VARIANT_FALSE, &cursor),
                  GDB_E_BAD_STORED_VALUE);
        namesTheField();
        fc = nullptr;
        ws = nullptr;
        // The next value makes its workspace under the same name and has to start without this
        // file.
        std::filesystem::remove(m_dir / "test.geodatabase");
    }
}

}  // namespace

namespace {

// What GDAL's ogrinfo says of a layer of a workspace file ("" when ogrinfo is missing).
std::string OgrInfo(const std::u16string& file, const char* layer) {
    // With -so ogrinfo gives only the layer's summary, and -ro keeps it from writing to the file.
    // Its error output is joined to the text, so warnings show up in a failed expectation.
    std::string command = "ogrinfo -ro -so '" + Utf16ToUtf8(file) + "' " + layer + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    // All output has been read by now, so the child is not stopped in the middle of writing. A
    // nonzero exit drops whatever was printed and gives "" as well.
    return pclose(pipe) == 0 ? out : "";
}

TEST_P(FeatureClassTest, GdalReadsEveryClassAsALayer) {
    QUORVEL_SKIP_WITHOUT_FILE("GDAL reads the SQLite file");
    // Without this check a machine that lacks the tool would fail every expectation on an empty
    // text.
    if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    {
        ComPtr<IWorkspace> ws = NewWorkspace();
        StoreFeature(NewFeatureClass(ws, u"Wells", {tavoGeometryPoint, true, false, Sr(4326)}), PointAt({1, 2, 3}, true));
        ComPtr<IFeatureClass> roads = NewFeatureClass(ws, u"Roads", {tavoGeometryPolyline, false, true, Sr(32632)});
        StoreFeature(roads, geomtest::Polyline({{{0, 0, NaN, 0}, {10, 0, NaN, 10}}}, false, true));
        // The arc path joins the plain measured line, so the layer holds both curved and straight
        // parts and its count is 2.
        StoreFeature(roads, Aware(ArcPath(), false, true));
        ComPtr<IGeometry> zone = Aware(Square(0, 0, 1), true, true);
        // Zones is a class with Z, where a Z that is not a number is refused, so the square gets a
        // constant one before it is stored.
        ComPtr<IZ>(zone.Get())->SetConstantZ(4);
        StoreFeature(NewFeatureClass(ws, u"Zones", {tavoGeometryPolygon, true, true, Sr(3857)}), zone);
        StoreFeature(NewFeatureClass(ws, u"Sketch", {tavoGeometryMultipoint}), geomtest::Multipoint({{1, 2}, {3, 4}}));
    }
    struct Case {
        const char* layer;
        const char* geometry;
        const char* count;
        const char* srs;  // the end of the layer's WKT
    };
    // The geometry texts are GDAL's words for the type and the dimension registered for the class.
    // The EPSG id closes the WKT, so finding it followed by both brackets means it belongs to the
    // whole system and not to a part of it. Sketch has no system and shows as unknown.
    const Case cases[] = {
        {"Wells", "Geometry: 3D Point", "Feature Count: 1", "ID[\"EPSG\",4326]]"},
        {"Roads", "Geometry: Measured Multi Curve", "Feature Count: 2", "ID[\"EPSG\",32632]]"},
        {"Zones", "Geometry: 3D Measured Multi Surface", "Feature Count: 1", "ID[\"EPSG\",3857]]"},
        {"Sketch", "Geometry: Multi Point", "Feature Count: 1", "Layer SRS WKT:\n(unknown)"},
    };
    for (const Case& c : cases) {
        std::string info = OgrInfo(Path("test.geodatabase"), c.layer);
        EXPECT_NE(info.find(std::string("Layer name: ") + c.layer + "\n"), std::string::npos) << info;
        // The line break is part of what is looked for, so that "3D Point" must end the line and a
        // count of 1 cannot be met by 10 or 12.
        EXPECT_NE(info.find(std::string(c.geometry) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find(std::string(c.count) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find(c.srs), std::string::npos) << info;
    }
}

// TEST_P only declares parameterised tests; this line supplies the engine kinds they run with.
QUORVEL_ON_ENGINE_KINDS(FeatureClassTest);

}  // namespace
