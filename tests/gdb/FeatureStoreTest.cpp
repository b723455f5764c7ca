// Shapes as a feature is stored: refusals of what a class with Z cannot store, whether the
// shape was put or changed in place afterwards; annotation and dimension features and the
// projection of their shapes.
#include <functional>
#include <string>
#include <vector>

#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureProject.h"
#include "platform/geometry/GeometryErrors.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"

namespace {

using namespace gdbtest;
using geomtest::NaN;

ComPtr<IPoint> ZPoint(double x, double y, double z) {
    ComPtr<IPoint> p = geomtest::Point({x, y, z});
    ComPtr<IZAware>(p.Get())->put_ZAware(VARIANT_TRUE);
    return p;
}

// The point a feature holds, or that a class stores under an object id.
ComPtr<IPoint> PointOf(IFeature* feature) {
    ComPtr<IGeometry> shape;
    EXPECT_EQ(feature->get_Shape(&shape), S_OK);
    return ComPtr<IPoint>(shape.Get());
}
ComPtr<IPoint> StoredPoint(IFeatureClass* fc, LONGLONG oid) {
    ComPtr<IFeature> feature;
    EXPECT_EQ(fc->GetFeature(oid, &feature), S_OK);
    return feature ? PointOf(feature) : nullptr;
}

// X, Y and Z of a point.
std::vector<double> Coords(IPoint* p) {
    std::vector<double> c(3, NaN);
    if (p) {
        p->QueryCoords(&c[0], &c[1]);
        p->get_Z(&c[2]);
    }
    return c;
}
const std::vector<double> kStored{1, 2, 3};

LONGLONG Count(IFeatureClass* fc) {
    LONGLONG n = -1;
    EXPECT_EQ(ComPtr<ITable>(fc)->RowCount(nullptr, &n), S_OK);
    return n;
}

LONG FactoryCode(IGeometry* g) {
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(g->get_SpatialReference(&sr), S_OK);
    LONG code = -1;
    if (sr) sr->get_FactoryCode(&code);
    return code;
}

class FeatureStoreTest : public KindTest {};

TEST_P(FeatureStoreTest, AZClassRefusesWhatItCannotStoreAndKeepsTheStoredRow) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureClass> fc = NewFeatureClass(ws, u"Wells", {tavoGeometryPoint, true, false, nullptr});
    const LONGLONG stored = StoreFeature(fc, ComPtr<IGeometry>(ZPoint(1, 2, 3).Get()));
    const LONG shapeField = 2;

    auto value = [](IUnknown* p) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_UNKNOWN;
        v.punkVal = p;  // borrowed: the put copies it
        return v;
    };
    ComPtr<IPoint> flat = geomtest::Point({5, 6});
    ComPtr<IPoint> zNaN = ZPoint(5, 6, NaN);
    // How the shape reaches the buffer; a failure here is the refusal.
    struct Case {
        const char* what;
        std::function<HRESULT(IRowBuffer*)> change;
        HRESULT expected;
    };
    const std::vector<Case> cases = {
        {"a shape without Z put", [&](IRowBuffer* b) { return b->put_Value(shapeField, value(flat)); },
         GDB_E_SHAPE_NOT_Z_AWARE},
        {"a shape with a Z that is no number put", [&](IRowBuffer* b) { return b->put_Value(shapeField, value(zNaN)); },
         GDB_E_SHAPE_Z_NOT_NUMBER},
        {"a shape without Z set on the implementation side",
         [&](IRowBuffer* b) { return ComPtr<IRowBufferImpl>(b)->SetValue(shapeField, value(flat)); },
         GDB_E_SHAPE_NOT_Z_AWARE},
        // The buffer's own shape, changed in place after a good one was put: refused when
        // the row is written.
        {"the put shape made not Z-aware in place",
         [&](IRowBuffer* b) {
             HRESULT hr = ComPtr<IFeatureBuffer>(b)->putref_Shape(ComPtr<IGeometry>(ZPoint(5, 6, 7).Get()));
             if (SUCCEEDED(hr)) hr = ComPtr<IZAware>(PointOf(ComPtr<IFeature>(b)).Get())->put_ZAware(VARIANT_FALSE);
             return SUCCEEDED(hr) ? S_OK : E_UNEXPECTED;
         },
         GDB_E_SHAPE_NOT_Z_AWARE},
        {"the put shape given a Z that is no number in place",
         [&](IRowBuffer* b) {
             HRESULT hr = ComPtr<IFeatureBuffer>(b)->putref_Shape(ComPtr<IGeometry>(ZPoint(5, 6, 7).Get()));
             if (SUCCEEDED(hr)) hr = PointOf(ComPtr<IFeature>(b))->put_Z(NaN);
             return SUCCEEDED(hr) ? S_OK : E_UNEXPECTED;
         },
         GDB_E_SHAPE_Z_NOT_NUMBER},
    };
    // Each way a buffer is written: the stored feature updated, a new feature stored, a
    // buffer through an insert cursor.
    struct Writer {
        const char* what;
        std::function<ComPtr<IRowBuffer>()> buffer;
        std::function<HRESULT(IRowBuffer*)> write;
    };
    ComPtr<ICursor> inserts;
    ASSERT_EQ(ComPtr<ITable>(fc)->Insert(VARIANT_FALSE, &inserts), S_OK);
    auto storedFeature = [&] {
        ComPtr<IFeature> f;
        EXPECT_EQ(fc->GetFeature(stored, &f), S_OK);
        return ComPtr<IRowBuffer>(f.Get());
    };
    auto newBuffer = [&] {
        ComPtr<IFeatureBuffer> f;
        EXPECT_EQ(fc->CreateFeatureBuffer(&f), S_OK);
        return ComPtr<IRowBuffer>(f.Get());
    };
    auto store = [](IRowBuffer* b) { return ComPtr<IRow>(b)->Store(); };
    const Writer writers[] = {
        {"update", storedFeature, store},
        {"insert", newBuffer, store},
        {"insert cursor", newBuffer, [&](IRowBuffer* b) { return inserts->InsertRow(b, nullptr); }},
    };
    for (const Writer& w : writers) {
        for (const Case& c : cases) {
            ComPtr<IRowBuffer> buffer = w.buffer();
            HRESULT hr = c.change(buffer);
            if (hr == S_OK) hr = w.write(buffer);
            EXPECT_EQ(hr, c.expected) << w.what << ": " << c.what;
            EXPECT_FALSE(ErrorText().empty()) << w.what << ": " << c.what;
        }
    }
    // Nothing was written: one row, with its shape as it was stored.
    EXPECT_EQ(Count(fc), 1);
    EXPECT_EQ(Coords(StoredPoint(fc, stored)), kStored);

    // A refused put leaves the feature's shape: storing it afterwards keeps the row too.
    ComPtr<IFeature> feature;
    ASSERT_EQ(fc->GetFeature(stored, &feature), S_OK);
    EXPECT_EQ(feature->putref_Shape(ComPtr<IGeometry>(flat.Get())), GDB_E_SHAPE_NOT_Z_AWARE);
    EXPECT_EQ(Coords(PointOf(feature)), kStored);
    EXPECT_EQ(feature->Store(), S_OK);
    EXPECT_EQ(Coords(StoredPoint(fc, stored)), kStored);
}

TEST_P(FeatureStoreTest, OnlyAnnotationAndDimensionFeaturesProject) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    struct Case {
        const char16_t* name;
        tavoFeatureType type;
        bool projects;
    };
    const Case cases[] = {
        {u"Plain", tavoFTSimple, false},
        {u"Labels", tavoFTAnnotation, true},
        {u"CoverageLabels", tavoFTCoverageAnnotation, false},
        {u"Measures", tavoFTDimension, true},
    };
    for (const Case& c : cases) {
        ComPtr<IFeatureClass> fc = NewFeatureClass(ws, c.name, {tavoGeometryPolygon}, c.type);
        ASSERT_TRUE(fc);
        ComPtr<IFeature> created;
        ComPtr<IFeatureBuffer> buffer;
        ASSERT_EQ(fc->CreateFeature(&created), S_OK);
        ASSERT_EQ(fc->CreateFeatureBuffer(&buffer), S_OK);
        ASSERT_EQ(created->Store(), S_OK);
        ComPtr<IFeature> read;  // a feature read back, through a cursor
        ComPtr<ICursor> cursor;
        ComPtr<IRow> row;
        ASSERT_EQ(ComPtr<ITable>(fc)->Search(nullptr, VARIANT_FALSE, &cursor), S_OK);
        ASSERT_EQ(cursor->NextRow(&row), S_OK);
        read = ComPtr<IFeature>(row.Get());
        for (IUnknown* f : {static_cast<IUnknown*>(created.Get()), static_cast<IUnknown*>(buffer.Get()),
                            static_cast<IUnknown*>(read.Get())}) {
            tavoFeatureType type = tavoFTSimple;
            ASSERT_EQ(ComPtr<IFeature>(f)->get_FeatureType(&type), S_OK);
            EXPECT_EQ(type, c.type) << Utf16ToUtf8(c.name);
            EXPECT_EQ(static_cast<bool>(ComPtr<IFeatureProject>(f)), c.projects) << Utf16ToUtf8(c.name);
        }
    }
    // A row of a table is no feature of any type.
    ComPtr<ITable> table = NewTable(ws);
    ComPtr<IRow> row;
    ASSERT_EQ(table->CreateRow(&row), S_OK);
    EXPECT_FALSE(ComPtr<IFeatureProject>(row.Get()));
}

TEST_P(FeatureStoreTest, AProjectedShapeIsHeldUntilStoredAndStoredInTheClassReference) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ISpatialReference> wgs84 = geomtest::SR(4326);
    ComPtr<IFeatureClass> fc = NewFeatureClass(ws, u"Labels", {tavoGeometryPoint, false, false, wgs84}, tavoFTAnnotation);
    const LONGLONG oid = StoreFeature(fc, ComPtr<IGeometry>(geomtest::Point({10, 0}).Get()));
    ComPtr<ISpatialReference> classSr;
    ASSERT_EQ(ComPtr<IGeoDataset>(fc)->get_SpatialReference(&classSr), S_OK);

    ComPtr<IFeature> feature;
    ASSERT_EQ(fc->GetFeature(oid, &feature), S_OK);
    ComPtr<IFeatureProject> project(feature);
    ASSERT_TRUE(project);
    // Into the class's own reference (as a feature service does): nothing changes.
    ComPtr<IPoint> before = PointOf(feature);
    EXPECT_EQ(project->Project(classSr), S_OK);
    EXPECT_TRUE(IsSameObject(PointOf(feature), before));

    // Into another: the feature holds the projected shape...
    EXPECT_EQ(project->Project(geomtest::SR(3857)), S_OK);
    ComPtr<IPoint> mercator = PointOf(feature);
    double x = 0, y = 0;
    mercator->QueryCoords(&x, &y);
    EXPECT_NEAR(x, 1113194.9, 0.1);
    EXPECT_EQ(FactoryCode(mercator), 3857);
    // ...and storing it brings it back into the class's reference.
    ASSERT_EQ(feature->Store(), S_OK) << Utf16ToUtf8(ErrorText());
    ComPtr<IPoint> back = StoredPoint(fc, oid);
    back->QueryCoords(&x, &y);
    EXPECT_NEAR(x, 10, 1e-9);
    EXPECT_NEAR(y, 0, 1e-9);
    EXPECT_EQ(FactoryCode(back), 4326);

    // A shape that cannot be projected is refused and kept as it was.
    ComPtr<IFeature> far;
    ASSERT_EQ(fc->CreateFeature(&far), S_OK);
    ASSERT_EQ(far->putref_Shape(ComPtr<IGeometry>(geomtest::Point({100, 0}).Get())), S_OK);
    EXPECT_EQ(ComPtr<IFeatureProject>(far)->Project(geomtest::SR(32631)), GEOM_E_PROJECTION_FAILED);
    EXPECT_FALSE(ErrorText().empty());
    PointOf(far)->QueryCoords(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(FactoryCode(PointOf(far)), 4326);

    // Without a shape there is nothing to project; without a spatial reference, nowhere.
    ComPtr<IFeature> empty;
    ASSERT_EQ(fc->CreateFeature(&empty), S_OK);
    EXPECT_EQ(ComPtr<IFeatureProject>(empty)->Project(classSr), S_OK);
    EXPECT_EQ(ComPtr<IFeatureProject>(empty)->Project(nullptr), E_POINTER);
    EXPECT_FALSE(ErrorText().empty());
}

QUORVEL_ON_ENGINE_KINDS(FeatureStoreTest);

}  // namespace
