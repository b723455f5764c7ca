#include <numbers>

#include "tests/geometry/GeometryTestUtil.h"

using namespace geomtest;

namespace {

// A polyline or polygon of one part starting at `from` and going on through arcs.
ComPtr<IGeometry> Arcs(REFCLSID clsid, XY from, std::initializer_list<std::pair<XY, XY>> arcs) {
    auto g = Create<IGeometry>(clsid);
    ComPtr<ISegmentCollection> s(g.Get());
    EXPECT_EQ(s->StartPart(Point(from)), S_OK);
    for (auto [through, to] : arcs) EXPECT_EQ(s->AddArcTo(Point(through), Point(to)), S_OK);
    return g;
}

bool NonLinear(IUnknown* g) {
    VARIANT_BOOL b = VARIANT_FALSE;
    ComPtr<ISegmentCollection>(g)->HasNonLinearSegments(&b);
    return b == VARIANT_TRUE;
}

TEST(Densify, ArcsBecomeChordsWithinTheDefaultDeviation) {
    // A semicircle of radius 1: chords that stray at most 1/1000 of the radius span
    // 2*acos(0.999) = 5.125 degrees, so 180 degrees take 36 chords.
    auto line = Arcs(CLSID_Polyline, {0, 0}, {{{1, 1}, {2, 0}}});
    ASSERT_TRUE(NonLinear(line));
    ASSERT_EQ(ComPtr<ICurve>(line.Get())->Densify(-1.0, 0.0), S_OK);
    EXPECT_FALSE(NonLinear(line));
    ASSERT_EQ(PointCount(line), 37);
    double step = std::numbers::pi / 36;
    for (LONG i = 0; i < 37; ++i) {
        XY v = Vertex(line, i);
        EXPECT_NEAR(std::hypot(v.x - 1, v.y), 1.0, 1e-12) << i;
        EXPECT_NEAR(std::atan2(v.y, v.x - 1), std::numbers::pi - i * step, 1e-12) << i;
    }
    EXPECT_LE(1 - std::cos(step / 2), 0.001);
    EXPECT_EQ(Vertex(line, 36).x, 2);  // ends exactly where the arc ended
}

TEST(Densify, ChordCountsFollowDeviationLengthAndSweep) {
    struct Case {
        double length, deviation;
        LONG vertices;
    };
    const Case cases[] = {
        {-1, 0.1, 5},      // 2*acos(0.9) = 51.7 degrees a chord: 4 chords
        {-1, 5, 3},        // a huge deviation still keeps chords within a quarter circle
        {0.5, 0.1, 8},     // pi / 0.5 = 6.3, so 7 chords by length
        {0, 0, 37},        // both defaults
    };
    for (const Case& c : cases) {
        auto line = Arcs(CLSID_Polyline, {0, 0}, {{{1, 1}, {2, 0}}});
        ASSERT_EQ(ComPtr<ICurve>(line.Get())->Densify(c.length, c.deviation), S_OK);
        EXPECT_EQ(PointCount(line), c.vertices) << c.length << " " << c.deviation;
    }
}

TEST(Densify, FullCircleRingStaysClosed) {
    // Start (0,0) through the opposite point (2,0): a full circle, 71 chords.
    auto ring = Arcs(CLSID_Polygon, {0, 0}, {{{2, 0}, {0, 0}}});
    ASSERT_EQ(ComPtr<ICurve>(ring.Get())->Densify(-1, 0), S_OK);
    ASSERT_EQ(PointCount(ring), 72);
    XY first = Vertex(ring, 0), last = Vertex(ring, 71);
    EXPECT_EQ(first.x, last.x);
    EXPECT_EQ(first.y, last.y);
    // The densified ring still reads as a polygon of nearly pi.
    auto wkb = Wkb(ring);
    EXPECT_EQ(wkb[1], 3);
}

TEST(Densify, LinesAreSplitOnlyByLengthWithZAndMInterpolated) {
    auto line = Polyline({{{0, 0, 0, 10}, {2, 0, 4, 20}}}, true, true);
    ASSERT_EQ(ComPtr<ICurve>(line.Get())->Densify(-1, 0), S_OK);
    EXPECT_EQ(PointCount(line), 2);
    ASSERT_EQ(ComPtr<ICurve>(line.Get())->Densify(0.5, 0), S_OK);
    ASSERT_EQ(PointCount(line), 5);
    XY mid = Vertex(line, 2);
    EXPECT_DOUBLE_EQ(mid.x, 1);
    EXPECT_DOUBLE_EQ(mid.z, 2);
    EXPECT_DOUBLE_EQ(mid.m, 15);
    EXPECT_EQ(ComPtr<ICurve>(line.Get())->Densify(NaN, 0), E_INVALIDARG);
}

TEST(Densify, ArcZFollowsTheThroughPoint) {
    auto line = Create<IGeometry>(CLSID_Polyline);
    ComPtr<ISegmentCollection> s(line.Get());
    s->StartPart(Point({0, 0, 0}));
    s->AddArcTo(Point({1, 1, 10}), Point({2, 0, 0}));
    ComPtr<ICurve>(line.Get())->Densify(-1, 0);
    ASSERT_EQ(PointCount(line), 37);
    EXPECT_DOUBLE_EQ(Vertex(line, 18).z, 10);  // the top of the arc is its through point
    EXPECT_DOUBLE_EQ(Vertex(line, 9).z, 5);
}

TEST(Generalize, DouglasPeuckerKeepsTheVerticesThatMatter) {
    // The farthest vertex (4,3) is kept; left of it (3,0.1) is 1.72 off the line, the
    // rest within 0.27; right of it (5,0) is 1.41 off and (6,0.1) 0.1.
    auto line = Polyline({{{0, 0}, {1, 0.2}, {2, -0.2}, {3, 0.1}, {4, 3}, {5, 0}, {6, 0.1}, {7, 0}}});
    ASSERT_EQ(ComPtr<ICurve>(line.Get())->Generalize(0.5), S_OK);
    EXPECT_TRUE(Equal(line, Polyline({{{0, 0}, {3, 0.1}, {4, 3}, {5, 0}, {7, 0}}})));
    ASSERT_EQ(ComPtr<ICurve>(line.Get())->Generalize(100), S_OK);
    EXPECT_TRUE(Equal(line, Polyline({{{0, 0}, {7, 0}}})));
}

TEST(Generalize, RingsKeepTheirCornersAndCollapsedRingsGo) {
    auto g = Polygon({{{0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}, {0, 0}},
                      {{2, 2}, {2.05, 2.05}, {2.1, 2}, {2, 2}}});
    ASSERT_EQ(ComPtr<ICurve>(g.Get())->Generalize(0.1), S_OK);
    EXPECT_TRUE(Equal(g, Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}})));
    ASSERT_EQ(ComPtr<ICurve>(g.Get())->Generalize(20), S_OK);
    VARIANT_BOOL empty = VARIANT_FALSE;
    g->get_IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_TRUE);
}

TEST(Generalize, ArcsAreDensifiedFirstAndTheResultStaysNearTheArc) {
    auto line = Arcs(CLSID_Polyline, {0, 0}, {{{1, 1}, {2, 0}}});
    ASSERT_EQ(ComPtr<ICurve>(line.Get())->Generalize(0.05), S_OK);
    EXPECT_FALSE(NonLinear(line));
    // 37 points on the arc, every one within 0.05 of the result: a kept chord strays from
    // the arc by at most 0.05 plus the 1/1000 of the densified chords between its ends, so
    // it spans at most about 36 degrees and the 180 degrees need at least 5 of them.
    LONG n = PointCount(line);
    EXPECT_GE(n, 6);
    EXPECT_LT(n, 37);
    for (LONG i = 0; i + 1 < n; ++i) {
        XY a = Vertex(line, i), b = Vertex(line, i + 1);
        double half = std::hypot(b.x - a.x, b.y - a.y) / 2;
        EXPECT_LE(1 - std::sqrt(1 - half * half), 0.0511);
    }
    EXPECT_EQ(ComPtr<ICurve>(line.Get())->Generalize(-1), E_INVALIDARG);
}

}  // namespace

namespace {

TEST(Measures, LengthAndAreaCountArcsHolesAndEveryPart) {
    const double pi = std::numbers::pi;
    // A half disc of radius 1: the arc from (2, 0) through (1, 1) to (0, 0), closed by a line.
    auto halfDisc = Arcs(CLSID_Polygon, {2, 0}, {{{1, 1}, {0, 0}}});
    ComPtr<IPointCollection>(halfDisc.Get())->AddPoint(Point({2, 0}));
    // The same disc drawn the other way round (clockwise): the area does not change sign.
    auto halfDiscClockwise = Arcs(CLSID_Polygon, {0, 0}, {{{1, 1}, {2, 0}}});
    ComPtr<IPointCollection>(halfDiscClockwise.Get())->AddPoint(Point({0, 0}));
    struct Case {
        const char* what;
        ComPtr<IGeometry> shape;
        double length;
        double area;  // NaN: no area (a polyline)
    };
    const Case cases[] = {
        {"two paths", Polyline({{{0, 0}, {3, 4}}, {{10, 0}, {10, 2}, {12, 2}}}), 9, NaN},
        {"a path with an arc", Arcs(CLSID_Polyline, {0, 0}, {{{1, 1}, {2, 0}}}), pi, NaN},
        {"an empty path", Create<IGeometry>(CLSID_Polyline), 0, NaN},
        {"a square with a hole",
         Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}}), 48, 96},
        {"two squares apart", Polygon({{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{5, 5}, {7, 5}, {7, 7}, {5, 7}, {5, 5}}}),
         12, 5},
        {"a half disc", halfDisc, pi + 2, pi / 2},
        {"a half disc, clockwise", halfDiscClockwise, pi + 2, pi / 2},
        {"an empty polygon", Create<IGeometry>(CLSID_Polygon), 0, 0},
    };
    for (const Case& c : cases) {
        double length = -1;
        ASSERT_EQ(ComPtr<ICurve>(c.shape.Get())->get_Length(&length), S_OK) << c.what;
        EXPECT_NEAR(length, c.length, 1e-12) << c.what;
        ComPtr<IArea> area(c.shape.Get());
        EXPECT_EQ(static_cast<bool>(area), !std::isnan(c.area)) << c.what;
        double value = -1;
        if (area) {
            ASSERT_EQ(area->get_Area(&value), S_OK) << c.what;
            EXPECT_NEAR(value, c.area, 1e-12) << c.what;
        }
    }
    EXPECT_EQ(ComPtr<ICurve>(Polyline({{{0, 0}, {1, 1}}}).Get())->get_Length(nullptr), E_POINTER);
}

}  // namespace
