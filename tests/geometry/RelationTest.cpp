/*
 * Checks the spatial predicates, the clip classification and the intersection of geometries, using
 * shapes whose answers can be worked out by hand. Small builders make the shapes, a query for the
 * operator interface turns one of them into the left operand, and the answer comes back through an
 * out parameter beside the HRESULT. Later tests cover operands in different coordinate systems,
 * the error text left by a refusal, failing allocations and use from several threads.
 */
#include <thread>

#include "platform/com/Heap.h"

#include "tests/geometry/GeometryTestUtil.h"

using namespace geomtest;

namespace {

// The ring runs counter-clockwise when x0 < x1 and y0 < y1. It repeats its first corner because an
// open ring is refused as invalid.
ComPtr<IGeometry> Square(double x0, double y0, double x1, double y1) {
    return Polygon({{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}});
}

// Calls the predicate given as a member pointer on a, with b as its argument. r starts as false,
// so a call that fails without writing it answers false besides failing the S_OK check.
bool Ask(HRESULT (IRelationalOperator::*op)(IGeometry*, VARIANT_BOOL*), IGeometry* a, IGeometry* b) {
    VARIANT_BOOL r = VARIANT_FALSE;
    EXPECT_EQ((ComPtr<IRelationalOperator>(a).Get()->*op)(b, &r), S_OK) << ErrorText();
    return r == VARIANT_TRUE;
}

TEST(Relation, Predicates) {
    auto square = Square(0, 0, 10, 10);
    auto inside = Point({5, 5});
    auto outside = Point({20, 5});
    auto crossing = Polyline({{{-5, 5}, {15, 5}}});
    // Lies on the right side of the square and reaches none of its interior, which makes the
    // relation Touches and not Crosses.
    auto edge = Polyline({{{10, 0}, {10, 10}}});
    EXPECT_TRUE(Ask(&IRelationalOperator::Contains, square, inside));
    EXPECT_FALSE(Ask(&IRelationalOperator::Contains, square, outside));
    EXPECT_TRUE(Ask(&IRelationalOperator::Within, inside, square));
    EXPECT_TRUE(Ask(&IRelationalOperator::Disjoint, square, outside));
    EXPECT_TRUE(Ask(&IRelationalOperator::Intersects, square, crossing));
    EXPECT_TRUE(Ask(&IRelationalOperator::Crosses, crossing, square));
    EXPECT_TRUE(Ask(&IRelationalOperator::Touches, square, edge));
    EXPECT_TRUE(Ask(&IRelationalOperator::Overlaps, square, Square(5, 5, 15, 15)));
    // The same ring begun at the opposite corner: Equals compares the areas covered, not the lists
    // of vertices.
    EXPECT_TRUE(Ask(&IRelationalOperator::Equals, square, Polygon({{{10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}})));
    auto env = Create<IEnvelope>(CLSID_Envelope);
    env->PutCoords(1, 1, 2, 2);
    EXPECT_TRUE(Ask(&IRelationalOperator::Contains, square, env));

    VARIANT_BOOL r = VARIANT_FALSE;
    ComPtr<IRelationalOperator> op(square.Get());
    // The nine places compare interior, boundary and exterior of this geometry with those of the
    // other, row by row. The leading T wants the interiors to meet; the two F's want nothing of
    // the other's interior or boundary in this one's exterior.
    EXPECT_EQ(op->Relation(inside, u"T*****FF*", &r), S_OK);  // contains
    EXPECT_EQ(r, VARIANT_TRUE);
    // Three places instead of nine are refused, and so, on the next line, is a pattern of the
    // right length with a letter that is no matrix symbol.
    EXPECT_EQ(op->Relation(inside, u"T*F", &r), E_INVALIDARG);
    EXPECT_EQ(op->Relation(inside, u"T*****FFX", &r), E_INVALIDARG);
    EXPECT_NE(ErrorText(), "");
}

TEST(Relation, CurvesAreComparedThroughTheirDensifiedForm) {
    // A circle of radius 1 around (1,0).
    auto circle = Create<IGeometry>(CLSID_Polygon);
    ComPtr<ISegmentCollection> s(circle.Get());
    s->StartPart(Point({0, 0}));
    // The arc passes through (2,0) and ends where it started. Start and middle point are then the
    // ends of a diameter, which gives the full circle.
    s->AddArcTo(Point({2, 0}), Point({0, 0}));
    EXPECT_TRUE(Ask(&IRelationalOperator::Contains, circle, Point({1, 0.99})));
    // The point is inside the circle's bounding box but outside the circle: its distance from
    // (1,0) is the root of 0.64 + 0.64, about 1.13.
    EXPECT_FALSE(Ask(&IRelationalOperator::Contains, circle, Point({1.8, 0.8})));
}

TEST(Relation, LocateShapeTellsWhatAClipMustDo) {
    auto area = Square(0, 0, 10, 10);
    ComPtr<IRelationalOperator> op(area.Get());
    struct Case {
        ComPtr<IGeometry> shape;
        tavoShapeLocation where;
    };
    // The second case is where LocateShape differs from Contains: a line lying wholly on the
    // boundary is not contained by the standard definition, yet a clip can keep it unchanged.
    const Case cases[] = {
        {Polyline({{{1, 1}, {9, 9}}}), tavoShapeInside},
        {Polyline({{{0, 0}, {10, 0}}}), tavoShapeInside},  // on the boundary counts as inside
        {Polyline({{{5, 5}, {15, 5}}}), tavoShapeAcross},
        {Square(20, 20, 30, 30), tavoShapeOutside},
    };
    for (const Case& c : cases) {
        tavoShapeLocation where = tavoShapeAcross;
        EXPECT_EQ(op->LocateShape(c.shape, &where), S_OK) << ErrorText();
        EXPECT_EQ(where, c.where);
    }
}

TEST(Relation, IntersectClipsLinesAndAreas) {
    auto area = Square(0, 0, 10, 10);
    // The line enters the square at x = 0 and leaves it at x = 10, so two vertices remain. It
    // carries Z, and the result must still be Z aware.
    auto line = Polyline({{{-5, 5, 1}, {15, 5, 3}}}, true);
    ComPtr<IGeometry> clipped;
    ASSERT_EQ(ComPtr<ITopologicalOperator>(line.Get())->Intersect(area, tavoGeometry1Dimension, &clipped), S_OK)
        << ErrorText();
    ASSERT_EQ(PointCount(clipped), 2);
    XY a = Vertex(clipped, 0), b = Vertex(clipped, 1);
    // Taking the smaller and the larger x keeps the check independent of the direction in which
    // the clipped line runs.
    EXPECT_EQ(std::min(a.x, b.x), 0);
    EXPECT_EQ(std::max(a.x, b.x), 10);
    VARIANT_BOOL z = VARIANT_FALSE;
    ComPtr<IZAware>(clipped.Get())->get_ZAware(&z);
    EXPECT_EQ(z, VARIANT_TRUE);

    ComPtr<IGeometry> overlap;
    ASSERT_EQ(ComPtr<ITopologicalOperator>(Square(5, 5, 15, 15).Get())->Intersect(area, tavoGeometry2Dimension, &overlap),
              S_OK);
    tavoGeometryType type;
    overlap->get_GeometryType(&type);
    EXPECT_EQ(type, tavoGeometryPolygon);
    VARIANT_BOOL within = VARIANT_FALSE;
    // The squares share 5 to 10 on both axes. Comparing with Equals leaves the start vertex and
    // the ring direction of the result open.
    ComPtr<IRelationalOperator>(overlap.Get())->Equals(Square(5, 5, 10, 10), &within);
    EXPECT_EQ(within, VARIANT_TRUE);

    // Nothing shared: an empty result, still an object.
    ComPtr<IGeometry> none;
    ASSERT_EQ(ComPtr<ITopologicalOperator>(Polyline({{{20, 20}, {30, 30}}}).Get())
                  ->Intersect(area, tavoGeometry1Dimension, &none),
              S_OK);
    ASSERT_TRUE(none);
    VARIANT_BOOL empty = VARIANT_FALSE;
    none->get_IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_TRUE);
    // Two areas could share an area, but a result dimension must still be named; no dimension is
    // an invalid argument.
    EXPECT_EQ(ComPtr<ITopologicalOperator>(area.Get())->Intersect(area, tavoGeometryNoDimension, &none), E_INVALIDARG);
}

TEST(Relation, TheOtherGeometryIsProjectedIntoThisOnesSystem) {
    auto area = Square(-1, -1, 1, 1);
    area->putref_SpatialReference(SR(4326));
    auto p = Point({55659.75, 55660.0});  // about half a degree east and north, in metres
    p->putref_SpatialReference(SR(3857));
    // Compared as raw numbers, 55659.75 is far outside -1 to 1. The answer can be true only if the
    // point is brought into degrees first.
    EXPECT_TRUE(Ask(&IRelationalOperator::Contains, area, p));
    double x = 0;
    p->get_X(&x);
    EXPECT_EQ(x, 55659.75);  // the caller's geometry is not changed
}

TEST(Relation, BadInputBecomesAnErrorWithItsReason) {
    auto area = Square(0, 0, 10, 10);
    ComPtr<IRelationalOperator> op(area.Get());
    VARIANT_BOOL r = VARIANT_FALSE;
    // A ring that is not closed.
    EXPECT_EQ(op->Intersects(Polygon({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}), &r), GEOM_E_INVALID_GEOMETRY);
    EXPECT_EQ(ErrorText(), "A ring of the polygon is not closed.");
    // A ring that crosses itself: GEOS refuses to overlay it, and says why.
    auto bowtie = Polygon({{{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}}});
    ComPtr<IGeometry> out;
    EXPECT_EQ(ComPtr<ITopologicalOperator>(bowtie.Get())->Intersect(Square(0, 0, 5, 5), tavoGeometry2Dimension, &out),
              GEOM_E_OPERATION_FAILED);
    EXPECT_EQ(ErrorText(),
              "The geometry engine could not compute the result: TopologyException: Input geom 0 is invalid: "
              "Self-intersection at 5 5.");
    EXPECT_FALSE(out);
    // A geometry of another implementation.
    EXPECT_EQ(op->Intersects(nullptr, &r), E_POINTER);
}

// Each allocation of a predicate over areas with holes and several polygons fails in turn
// (GEOS's allocations too, through the test build's operator new): the predicate fails
// with error info or answers as it would, and nothing is freed twice (a polygon or a
// collection that GEOS could not make is GEOS's to free). GEOS itself keeps a piece of a
// ring it could not finish, which LeakSanitizer would report: the sweep runs in the builds
// without it.
TEST(Relation, EveryAllocationOfAPredicateMayFail) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "GEOS leaks a coordinate sequence when it runs out of memory inside a ring";
#else
    // The other area spans x 5 to 25 at y 5 to 6. It meets both polygons and passes above the
    // hole, which ends at y = 4, so the right answer is true.
    auto holed = Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}},
                          {{20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 0}}});
    auto other = Polygon({{{5, 5}, {25, 5}, {25, 6}, {5, 6}, {5, 5}}});
    bool exhausted = false;
    int failures = 0;
    for (int n = 1; n < 5000 && !exhausted; ++n) {
        SCOPED_TRACE(n);
        VARIANT_BOOL r = VARIANT_FALSE;
        HRESULT hr;
        const int64_t attempts = com::AllocationAttempts();
        {
            // The inner scope confines the injected failure to the predicate call, so the checks
            // below can allocate again.
            com::ScopedAllocationFailure fail(n);
            hr = ComPtr<IRelationalOperator>(holed.Get())->Intersects(other, &r);
        }
        // Fewer than n attempts mean that the nth allocation was never reached and the call ran
        // undisturbed. If a call makes 200 attempts, the sweep ends at n = 201.
        exhausted = com::AllocationAttempts() - attempts < n;
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(r, VARIANT_TRUE);
        } else {
            ++failures;
            EXPECT_FALSE(ErrorText().empty());
        }
    }
    // Proves that the sweep ended by running out of allocations and not at the bound of 5000. The
    // next check proves that injected failures did reach the caller.
    EXPECT_TRUE(exhausted);
    EXPECT_GT(failures, 10);
#endif
}

TEST(RelationThreads, ThreadsUseTheirOwnEngine) {
    std::vector<std::thread> threads;
    std::vector<int> hits(4, 0);
    // Each thread builds its own square and writes its own element of hits, which is not resized
    // meanwhile, so no lock is needed. The totals are read after the joins.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&hits, i] {
            auto area = Square(0, 0, 10, 10);
            for (int k = 0; k < 50; ++k) {
                VARIANT_BOOL r = VARIANT_FALSE;
                ComPtr<IRelationalOperator>(area.Get())->Contains(Point({k * 0.25, 1}), &r);
                hits[i] += r == VARIANT_TRUE;
            }
        });
    for (auto& t : threads) t.join();
    // k = 1 to 39 gives the inner points. k = 40 gives x = 10, again on the boundary, and larger k
    // lie outside.
    for (int h : hits) EXPECT_EQ(h, 39);  // x from 0.25 to 9.75 is inside; 0 is on the boundary
}

}  // namespace
