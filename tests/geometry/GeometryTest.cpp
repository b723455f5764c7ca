/*
 * Builds geometry objects through their COM interfaces and checks how they behave: interface
 * lookup, points that write through to their owner, envelopes, value equality, copying, refusals,
 * flags and running out of memory. The tests mostly change an object through one interface and
 * read the effect back through another, so what is checked is that the interfaces share one state.
 * Shapes and readings come from the helpers in GeometryTestUtil.h. The thread's error info is
 * shared between calls and is taken off by reading it, so it has to be read right after the call
 * that failed. The last test also counts live heap blocks around calls whose nth allocation fails.
 */
#include "tests/geometry/GeometryTestUtil.h"

#include <functional>

#include "platform/com/Heap.h"

using namespace geomtest;

namespace {

TEST(Geometry, ClassesAnswerTheirInterfaces) {
    struct Case {
        CLSID clsid;
        tavoGeometryType type;
        // Whether the class answers ICurve, IPointCollection, ISegmentCollection and IZ, in this
        // order.
        bool curve, points, segments, z;
    };
    const Case cases[] = {
        {CLSID_Point, tavoGeometryPoint, false, false, false, false},
        {CLSID_Multipoint, tavoGeometryMultipoint, false, true, false, false},
        {CLSID_Polyline, tavoGeometryPolyline, true, true, true, true},
        {CLSID_Polygon, tavoGeometryPolygon, true, true, true, true},
        {CLSID_Envelope, tavoGeometryEnvelope, false, false, false, false},
    };
    for (const Case& c : cases) {
        auto g = Create<IGeometry>(c.clsid);
        ASSERT_TRUE(g);
        tavoGeometryType type = tavoGeometryNull;
        VARIANT_BOOL empty = VARIANT_FALSE;
        g->get_GeometryType(&type);
        g->get_IsEmpty(&empty);
        EXPECT_EQ(type, c.type);
        // A new object starts empty in all five classes, the envelope included.
        EXPECT_EQ(empty, VARIANT_TRUE);
        // Building a ComPtr from a pointer of another type queries for the interface and stays
        // null when the object does not answer, so bool() turns the query into a yes or no.
        EXPECT_EQ(bool(ComPtr<ICurve>(g.Get())), c.curve);
        EXPECT_EQ(bool(ComPtr<IPointCollection>(g.Get())), c.points);
        EXPECT_EQ(bool(ComPtr<ISegmentCollection>(g.Get())), c.segments);
        EXPECT_EQ(bool(ComPtr<IZ>(g.Get())), c.z);
        // These seven interfaces are expected of every class, so they need no column in the table.
        for (REFIID iid : {IZAware::iid, IMAware::iid, IClone::iid, IGeometryFlags::iid, IGeometryChanged::iid,
                           IRelationalOperator::iid, ITopologicalOperator::iid}) {
            ComPtr<IUnknown> side;
            EXPECT_EQ(g->QueryInterface(iid, side.ReleaseAndGetVoidAddress()), S_OK);
        }
    }
}

// get_Point hands out a view of the vertex and not a copy. Each put on `second` must therefore
// show when Vertex fetches the point afresh from the multipoint, and the view must fail cleanly
// once its vertex is gone.
TEST(Geometry, PointsOfACollectionAreLive) {
    auto mp = Multipoint({{0, 0}, {1, 1}, {2, 2}});
    ComPtr<IPoint> second;
    // Indexes start at 0, so this is the vertex (1, 1).
    ASSERT_EQ(ComPtr<IPointCollection>(mp.Get())->get_Point(1, &second), S_OK);
    EXPECT_EQ(second->put_Z(7.5), S_OK);
    EXPECT_EQ(second->put_X(10), S_OK);
    EXPECT_EQ(Vertex(mp, 1).z, 7.5);
    EXPECT_EQ(Vertex(mp, 1).x, 10);
    // The vertex's awareness is the geometry's.
    EXPECT_EQ(ComPtr<IZAware>(second.Get())->put_ZAware(VARIANT_TRUE), S_OK);
    VARIANT_BOOL aware = VARIANT_FALSE;
    ComPtr<IZAware>(mp.Get())->get_ZAware(&aware);
    EXPECT_EQ(aware, VARIANT_TRUE);
    // A vertex cannot take a coordinate that is not a finite number.
    EXPECT_EQ(second->put_Y(NaN), E_INVALIDARG);
    // The refused put leaves the old value in place.
    EXPECT_EQ(Vertex(mp, 1).y, 1);
    // A copy is a point of its own.
    ComPtr<IClone> copy;
    ComPtr<IClone>(second.Get())->Clone(&copy);
    ComPtr<IPoint>(copy.Get())->put_X(99);
    EXPECT_EQ(Vertex(mp, 1).x, 10);
    // Once the geometry loses the vertex, the point says so.
    mp->SetEmpty();
    double x = 0;
    // Holding `second` keeps the point object alive but not its vertex, so the call is still
    // allowed and answers with an error code.
    EXPECT_EQ(second->get_X(&x), GEOM_E_VERTEX_GONE);
    EXPECT_NE(ErrorText(), "");
    ComPtr<IPoint> none;
    // With no vertices left even index 0 is out of range.
    EXPECT_EQ(ComPtr<IPointCollection>(mp.Get())->get_Point(0, &none), E_INVALIDARG);
}

TEST(Geometry, VerticesCountOverAllPartsAndZDefaultsReachEveryOne) {
    auto line = Polyline({{{0, 0}, {1, 0}}, {{5, 5}, {6, 6}, {7, 7}}});
    EXPECT_EQ(PointCount(line), 5);
    // Indexes run on from part to part: the first path holds 0 and 1, so 3 is the second vertex of
    // the second path, (6, 6).
    EXPECT_EQ(Vertex(line, 3).x, 6);
    ComPtr<IZAware> z(line.Get());
    VARIANT_BOOL simple = VARIANT_TRUE;
    z->get_ZSimple(&simple);
    // The helper leaves Z as NaN when none is given, and vertices without a Z make the geometry
    // not simple in Z until SetConstantZ fills them all.
    EXPECT_EQ(simple, VARIANT_FALSE);
    EXPECT_EQ(ComPtr<IZ>(line.Get())->SetConstantZ(12.5), S_OK);
    z->get_ZSimple(&simple);
    EXPECT_EQ(simple, VARIANT_TRUE);
    for (LONG i = 0; i < 5; ++i) EXPECT_EQ(Vertex(line, i).z, 12.5);
}

TEST(Geometry, EnvelopeCornersAreLive) {
    auto env = Create<IEnvelope>(CLSID_Envelope);
    // The corners are given the wrong way round on purpose. Each axis is put in order by itself: x
    // 10 and 0 give xMin 0, y 20 and 5 give yMax 20.
    ASSERT_EQ(env->PutCoords(10, 20, 0, 5), S_OK);
    double xMin, yMin, xMax, yMax;
    env->QueryCoords(&xMin, &yMin, &xMax, &yMax);
    EXPECT_EQ(xMin, 0);
    EXPECT_EQ(yMax, 20);
    ComPtr<IPoint> lower, upper;
    env->get_LowerLeft(&lower);
    env->get_UpperRight(&upper);
    // Awareness is set on the corner alone; reading it from the envelope at the end shows that
    // both share it.
    ComPtr<IZAware>(lower.Get())->put_ZAware(VARIANT_TRUE);
    lower->put_Z(-3);
    upper->put_Z(8);
    double zMin = 0, zMax = 0;
    env->get_ZMin(&zMin);
    env->get_ZMax(&zMax);
    EXPECT_EQ(zMin, -3);
    EXPECT_EQ(zMax, 8);
    VARIANT_BOOL aware = VARIANT_FALSE;
    ComPtr<IZAware>(env.Get())->get_ZAware(&aware);
    EXPECT_EQ(aware, VARIANT_TRUE);
}

TEST(Geometry, EnvelopeTakesInTheBulgeOfAnArc) {
    auto line = Create<IGeometry>(CLSID_Polyline);
    ComPtr<ISegmentCollection> s(line.Get());
    s->StartPart(Point({0, 0}));
    // The lower half of a unit circle around (1, 0); the next arc is the upper half of one around
    // (3, 0). All three vertices lie on y = 0, so a box made from vertices alone would be flat,
    // and the -1 and 1 expected below can only come from the bulges.
    s->AddArcTo(Point({1, -1}), Point({2, 0}));
    s->AddArcTo(Point({3, 1}), Point({4, 0}));
    ComPtr<IEnvelope> env;
    ASSERT_EQ(line->get_Envelope(&env), S_OK);
    double xMin, yMin, xMax, yMax;
    env->QueryCoords(&xMin, &yMin, &xMax, &yMax);
    EXPECT_DOUBLE_EQ(xMin, 0);
    EXPECT_DOUBLE_EQ(yMin, -1);
    EXPECT_DOUBLE_EQ(xMax, 4);
    EXPECT_DOUBLE_EQ(yMax, 1);
    LONG flags = 0;
    ComPtr<IGeometryFlags>(line.Get())->get_Flags(&flags);
    // Comparing the whole value also proves that no other flag is set.
    EXPECT_EQ(flags, tavoGeometryFlagNonLinear);
}

TEST(Geometry, ValueEquality) {
    auto a = Polyline({{{0, 0}, {1, 1}}});
    EXPECT_TRUE(Equal(a, Polyline({{{0, 0}, {1, 1}}})));
    // Coordinates are compared exactly, without a tolerance: a difference of 1e-7 is enough.
    EXPECT_FALSE(Equal(a, Polyline({{{0, 0}, {1, 1.0000001}}})));
    EXPECT_FALSE(Equal(a, Polyline({{{0, 0}, {1, 1}}}, true)));             // Z awareness
    EXPECT_FALSE(Equal(a, Polyline({{{0, 0}}, {{1, 1}}})));                   // parts
    EXPECT_FALSE(Equal(a, Multipoint({{0, 0}, {1, 1}})));                     // kind
    // Neither side is Z aware, so the stored Z values are left out of the comparison.
    EXPECT_TRUE(Equal(Polyline({{{0, 0, 1}, {1, 1, 2}}}), a));                // Z that does not count
    EXPECT_FALSE(Equal(Polyline({{{0, 0, 1}, {1, 1, 2}}}, true), Polyline({{{0, 0, 1}, {1, 1, 3}}}, true)));
    // Two missing Z values count as equal here, although NaN == NaN is false for plain doubles.
    EXPECT_TRUE(Equal(Polyline({{{0, 0, NaN}, {1, 1, 2}}}, true), Polyline({{{0, 0, NaN}, {1, 1, 2}}}, true)));
    EXPECT_TRUE(Equal(Create<IGeometry>(CLSID_Point), Create<IGeometry>(CLSID_Point)));
    EXPECT_FALSE(Equal(Create<IGeometry>(CLSID_Point), Point({0, 0})));
    // Spatial references count.
    auto b = Polyline({{{0, 0}, {1, 1}}});
    b->putref_SpatialReference(SR(4326));
    // Only b has a spatial reference at this point; a gets one from a separate SR call below, and
    // then the two match again.
    EXPECT_FALSE(Equal(a, b));
    a->putref_SpatialReference(SR(4326));
    EXPECT_TRUE(Equal(a, b));
    // Arcs count.
    auto arc = Create<IGeometry>(CLSID_Polyline);
    ComPtr<ISegmentCollection>(arc.Get())->StartPart(Point({0, 0}));
    ComPtr<ISegmentCollection>(arc.Get())->AddArcTo(Point({0.5, 0.6}), Point({1, 1}));
    // Both have the vertices (0, 0) and (1, 1), so only the kind of segment tells them apart.
    EXPECT_FALSE(Equal(arc, Polyline({{{0, 0}, {1, 1}}})));
}

TEST(Geometry, CloneIsEqualAndIndependent) {
    auto g = Polygon({{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, true);
    g->putref_SpatialReference(SR(3857));
    ComPtr<IClone> copy;
    ASSERT_EQ(ComPtr<IClone>(g.Get())->Clone(&copy), S_OK);
    EXPECT_TRUE(Equal(g, copy));
    VARIANT_BOOL same = VARIANT_TRUE;
    // IsIdentical asks whether both are the same object, IsEqual whether they hold the same value.
    ComPtr<IClone>(g.Get())->IsIdentical(copy, &same);
    EXPECT_EQ(same, VARIANT_FALSE);
    ComPtr<IPoint> v;
    ComPtr<IPointCollection>(copy.Get())->get_Point(1, &v);
    v->put_X(5);
    EXPECT_FALSE(Equal(g, copy));
    EXPECT_EQ(Vertex(g, 1).x, 1);
    // Assign copies the value back.
    EXPECT_EQ(ComPtr<IClone>(g.Get())->Assign(copy), S_OK);
    EXPECT_TRUE(Equal(g, copy));
    // A polygon cannot take the value of a point: Assign needs a source of the same kind.
    EXPECT_EQ(ComPtr<IClone>(g.Get())->Assign(ComPtr<IClone>(Point({0, 0}).Get())), E_INVALIDARG);
}

TEST(Geometry, BuildingRefusesEmptyPointsAndArcsWithoutAPart) {
    auto line = Create<IGeometry>(CLSID_Polyline);
    ComPtr<IPointCollection> points(line.Get());
    EXPECT_EQ(points->AddPoint(Create<IPoint>(CLSID_Point)), E_INVALIDARG);
    EXPECT_EQ(ErrorText(), "An empty point cannot be a vertex.");
    // The refused AddPoint left the polyline without a part, so the arc has no point to start
    // from.
    EXPECT_EQ(ComPtr<ISegmentCollection>(line.Get())->AddArcTo(Point({1, 1}), Point({2, 0})), E_INVALIDARG);
    auto p = Create<IPoint>(CLSID_Point);
    EXPECT_EQ(p->put_X(INFINITY), E_INVALIDARG);
    // A point of its own accepts NaN but not infinity, while a point that is a vertex refuses NaN
    // too.
    EXPECT_EQ(p->put_X(NaN), S_OK);
}

TEST(Geometry, PolygonCloseAddsTheClosingPoint) {
    auto g = Polygon({{{0, 0}, {1, 0}, {1, 1}}, {{5, 5}, {6, 5}, {6, 6}, {5, 5}}});
    ASSERT_EQ(ComPtr<IPolygon>(g.Get())->Close(), S_OK);
    // Seven points went in. The first ring lacks its closing point and gets one, the second is
    // closed already and gets none, which makes 8.
    EXPECT_EQ(PointCount(g), 8);
    EXPECT_TRUE(Equal(g, Polygon({{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{5, 5}, {6, 5}, {6, 6}, {5, 5}}})));
}

TEST(Geometry, FlagsAndEmptiness) {
    auto g = Polyline({{{0, 0}, {1, 1}}}, true, true);
    LONG flags = 0;
    ComPtr<IGeometryFlags>(g.Get())->get_Flags(&flags);
    EXPECT_EQ(flags, tavoGeometryFlagZAware | tavoGeometryFlagMAware);
    g->SetEmpty();
    ComPtr<IGeometryFlags>(g.Get())->get_Flags(&flags);
    // SetEmpty drops the vertices but keeps the awareness, so the empty flag joins the other two.
    EXPECT_EQ(flags, tavoGeometryFlagEmpty | tavoGeometryFlagZAware | tavoGeometryFlagMAware);
    EXPECT_EQ(ComPtr<IGeometryChanged>(g.Get())->Changed(), S_OK);
}

// Every allocation of a copy and of a densification fails in turn: the call then fails with
// E_OUTOFMEMORY, the geometry keeps its value and nothing leaks; where the standard
// library's allocations run out, the error info names the method's interface. Once memory
// is there again the same call succeeds.
TEST(Geometry, EachAllocationOfACopyOrADensificationMayFail) {
    auto line = Polyline({{{0, 0}, {10, 0}, {10, 10}}, {{20, 0}, {30, 5}}});
    // Built a second time and not cloned, because Clone is itself one of the calls under test.
    auto before = Polyline({{{0, 0}, {10, 0}, {10, 10}}, {{20, 0}, {30, 5}}});
    // One call to starve of memory: its name for the messages, the interface its error info must
    // name, and the call.
    struct Step {
        const char* name;
        IID iid;
        std::function<HRESULT()> run;
    };
    // The order matters: a successful Densify changes `line`, so it comes last. Run first, it
    // would make the comparison with `before` fail in the clone step.
    const Step steps[] = {
        {"clone", IClone::iid,
         [&] {
             ComPtr<IClone> copy;
             return ComPtr<IClone>(line.Get())->Clone(&copy);
         }},
        {"densify", ICurve::iid, [&] { return ComPtr<ICurve>(line.Get())->Densify(0.5, 0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        int failures = 0, explained = 0;
        HRESULT hr = E_OUTOFMEMORY;
        // n is the allocation that fails. Raising it by one moves the failure further into the
        // call, until the call needs fewer than n allocations and succeeds; the limit of 1000 ends
        // the loop if that never happens.
        for (int n = 1; hr == E_OUTOFMEMORY && n < 1000; ++n) {
            SCOPED_TRACE(n);
            const int64_t live = com::LiveBlocks();
            // Clears what an earlier call left, so that any error info found below comes from this
            // run.
            SetErrorInfo(0, nullptr);
            {
                // The braces end the forced failure before the checks, which may allocate memory
                // themselves.
                com::ScopedAllocationFailure fail(n);
                hr = step.run();
            }
            // A finished call must skip the checks below, since a successful Densify has changed
            // the line. Any other error also leaves here and is caught by the S_OK check after the
            // loop.
            if (hr != E_OUTOFMEMORY) break;
            ++failures;
            ComPtr<IErrorInfo> info;
            // Error info is not demanded of each failure, only counted; when present it must name
            // the right interface.
            if (GetErrorInfo(0, &info) == S_OK) {
                GUID iid = GUID_NULL;
                info->GetGUID(&iid);
                EXPECT_EQ(iid, step.iid);
                ++explained;
            }
            EXPECT_EQ(com::LiveBlocks(), live);
            EXPECT_TRUE(Equal(line, before));
        }
        EXPECT_EQ(hr, S_OK);
        // Without these two counts the test would pass even if no allocation had ever been made to
        // fail.
        EXPECT_GT(failures, 0);
        EXPECT_GT(explained, 0);
    }
    // Shows that the last Densify really ran: a side of length 10 alone takes 20 pieces of 0.5.
    EXPECT_GT(PointCount(line), PointCount(before));
}

}  // namespace
