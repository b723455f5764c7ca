/*
 * Projects points, polylines and envelopes between coordinate systems and compares the results
 * with known figures. A geometry first gets its source system through putref_SpatialReference;
 * Project then moves its coordinates in place and replaces that system by the target, so the next
 * call starts from there. When a call fails, coordinates and system must both be as before.
 * Tolerances are in the units of the target: metres after a map projection, degrees after the way
 * back.
 */
#include <thread>

#include "tests/geometry/GeometryTestUtil.h"

using namespace geomtest;

namespace {

// In the geographic systems used here x is the longitude and y the latitude, both in degrees.
ComPtr<IPoint> PointIn(LONG code, double x, double y) {
    auto p = Point({x, y});
    p->putref_SpatialReference(SR(code));
    return p;
}

// The ASSERT ends only this helper, not the test that calls it. A tolerance of 0 asks for exactly
// the same numbers.
void ExpectCoords(IPoint* p, double x, double y, double tolerance) {
    double px = 0, py = 0;
    ASSERT_EQ(p->QueryCoords(&px, &py), S_OK);
    EXPECT_NEAR(px, x, tolerance);
    EXPECT_NEAR(py, y, tolerance);
}

// Published examples of the EPSG guidance on coordinate operations (number 7, part 2).
TEST(Projection, PublishedFiguresOfTwoMethods) {
    // Popular Visualisation Pseudo-Mercator: 24 22 54.433 N, 100 20 00.000 W on WGS 84.
    auto p = PointIn(4326, -(100 + 20.0 / 60), 24 + 22.0 / 60 + 54.433 / 3600);
    // In decimal degrees the point is about (-100.3333, 24.3818); west is negative.
    ASSERT_EQ(p->Project(SR(3857)), S_OK) << ErrorText();
    ExpectCoords(p, -11169055.58, 2800000.00, 0.01);
    ComPtr<ISpatialReference> sr;
    p->get_SpatialReference(&sr);
    // Only a projected system answers this interface, so the point no longer carries the
    // geographic one it started with.
    EXPECT_EQ(ComPtr<IProjectedCoordinateSystem>(sr.Get()) ? 1 : 0, 1);

    // Transverse Mercator, British National Grid: 50 30 N, 00 30 E on OSGB 1936.
    auto q = PointIn(4277, 0.5, 50.5);
    ASSERT_EQ(q->Project(SR(27700)), S_OK) << ErrorText();
    ExpectCoords(q, 577274.99, 69740.50, 0.02);

    // And back again.
    ASSERT_EQ(q->Project(SR(4277)), S_OK);
    // q held metres in 27700 before this call, so both directions are covered, to a billionth of a
    // degree.
    ExpectCoords(q, 0.5, 50.5, 1e-9);
}

TEST(Projection, EveryVertexAndArcPointMovesAndZStays) {
    auto line = Create<IGeometry>(CLSID_Polyline);
    ComPtr<ISegmentCollection> s(line.Get());
    s->StartPart(Point({0, 0, 5}));
    s->AddArcTo(Point({1, 1, 6}), Point({2, 0, 7}));
    ComPtr<IPointCollection>(line.Get())->AddPoint(Point({3, 1, 8}));
    ComPtr<IZAware>(line.Get())->put_ZAware(VARIANT_TRUE);
    line->putref_SpatialReference(SR(4326));
    ASSERT_EQ(line->Project(SR(3857)), S_OK);
    // The through point (1, 1) is no vertex, so index 1 is the end of the arc, (2, 0). Two degrees
    // on a sphere of radius 6378137 are 2 * 111319.49 = 222638.98 metres, and its Z of 7 is
    // untouched.
    XY v = Vertex(line, 1);
    EXPECT_NEAR(v.x, 222638.98, 0.01);
    EXPECT_NEAR(v.y, 0, 1e-6);
    EXPECT_EQ(v.z, 7);
    VARIANT_BOOL curved = VARIANT_FALSE;
    s->HasNonLinearSegments(&curved);
    EXPECT_EQ(curved, VARIANT_TRUE);
    std::vector<uint8_t> wkb = Wkb(line);
    ComPtr<IGeometry> back = FromWkb(wkb);
    // Index 2 is still the vertex after the arc, so the arc came through the export and import
    // without being split into chords.
    EXPECT_EQ(Vertex(back, 2).z, 8);
}

TEST(Projection, FailuresLeaveTheGeometryAsItWas) {
    struct Case {
        const char* name;
        LONG from, to;
        double x, y;
    };
    // The central meridian of zone 31 lies at 3 degrees east, and 100 - 3 = 97.
    const Case cases[] = {
        {"97 degrees from the central meridian of UTM zone 31N", 4326, 32631, 100, 0},
        {"a latitude past the pole", 4326, 3857, 0, 91},
    };
    for (const Case& c : cases) {
        auto p = PointIn(c.from, c.x, c.y);
        ComPtr<ISpatialReference> before;
        p->get_SpatialReference(&before);
        EXPECT_EQ(p->Project(SR(c.to)), GEOM_E_PROJECTION_FAILED) << c.name;
        std::string why = ErrorText();
        // rfind with position 0 can only match at the start, so this tests the prefix and leaves
        // the rest of the message free.
        EXPECT_EQ(why.rfind("A coordinate cannot be projected: ", 0), 0u) << why;
        ExpectCoords(p, c.x, c.y, 0);
        ComPtr<ISpatialReference> after;
        p->get_SpatialReference(&after);
        // The very same object must still be attached, not just an equal one.
        EXPECT_TRUE(IsSameObject(before.Get(), after.Get())) << c.name;
    }
    // One vertex that cannot be projected stops the whole geometry.
    auto line = Polyline({{{0, 0}, {1, 1}, {0, 91}}});
    line->putref_SpatialReference(SR(4326));
    EXPECT_EQ(line->Project(SR(3857)), GEOM_E_PROJECTION_FAILED);
    // The first two vertices could be projected and only the last, at latitude 91, cannot. Finding
    // 1 here shows that no half-finished result was written back.
    EXPECT_EQ(Vertex(line, 1).x, 1);
}

TEST(Projection, BothSystemsMustBeKnown) {
    auto p = Point({1, 1});
    // The point has no system at all here; further down it has an unknown one, and then the target
    // is the unknown one. All three give the same error, while a null target gives E_POINTER.
    EXPECT_EQ(p->Project(SR(3857)), GEOM_E_NO_SPATIAL_REFERENCE);
    EXPECT_NE(ErrorText(), "");
    p->putref_SpatialReference(Create<ISpatialReference>(CLSID_UnknownCoordinateSystem));
    EXPECT_EQ(p->Project(SR(3857)), GEOM_E_NO_SPATIAL_REFERENCE);
    p->putref_SpatialReference(SR(4326));
    EXPECT_EQ(p->Project(Create<ISpatialReference>(CLSID_UnknownCoordinateSystem)), GEOM_E_NO_SPATIAL_REFERENCE);
    EXPECT_EQ(p->Project(nullptr), E_POINTER);
    // An empty geometry only changes its spatial reference.
    auto empty = Create<IGeometry>(CLSID_Polyline);
    empty->putref_SpatialReference(SR(4326));
    EXPECT_EQ(empty->Project(SR(3857)), S_OK);
}

TEST(Projection, EnvelopeBecomesTheEnvelopeOfItsProjectedEdges) {
    auto env = Create<IEnvelope>(CLSID_Envelope);
    env->PutCoords(-10, 40, 10, 60);
    env->putref_SpatialReference(SR(4326));
    ASSERT_EQ(env->Project(SR(3857)), S_OK) << ErrorText();
    double xMin, yMin, xMax, yMax;
    env->QueryCoords(&xMin, &yMin, &xMax, &yMax);
    // Ten degrees of longitude are 10 * 111319.4908 = 1113194.908 metres; the y limits come from
    // the latitudes 40 and 60.
    EXPECT_NEAR(xMin, -1113194.908, 0.001);
    EXPECT_NEAR(yMin, 4865942.280, 0.001);
    EXPECT_NEAR(xMax, 1113194.908, 0.001);
    EXPECT_NEAR(yMax, 8399737.890, 0.001);
}

TEST(ProjectionThreads, ThreadsProjectSideBySide) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never moves its elements while they write.
    // Each thread has a slot, a point and system references of its own, and no lock is needed.
    std::vector<double> ys(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&ys, i] {
            auto p = PointIn(4277, 0.5, 50.5);
            // gtest checks stay out of the thread: a failed projection leaves the slot at 0, which
            // the comparison after the join reports.
            if (p->Project(SR(27700)) == S_OK) p->get_Y(&ys[i]);
        });
    // Joining comes before reading ys, and it also keeps ys alive for as long as the threads refer
    // to it.
    for (auto& t : threads) t.join();
    for (double y : ys) EXPECT_NEAR(y, 69740.50, 0.02);
}

}  // namespace
