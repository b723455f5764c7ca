/*
 * Measures, compares, simplifies and checks shapes held as parts, each a list of points plus arcs
 * that replace some of its segments. An arc stores its segment's index and a through point;
 * CircleOf derives the circle from these whenever extent, length, area or densifying needs it.
 * Loops walk points and arcs side by side with one arc index, so a part's arcs must be in
 * ascending segment order. Ring orientation, the sign of SignedArea, drives GroupRings, and Area
 * builds on that grouping. Point location and generalizing work on chords, so they densify arcs
 * first.
 */
#include "platform/geometry/engine/Shape.h"

#include <algorithm>
#include <numbers>

namespace geometry {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// fmod keeps the sign of its argument, so a negative remainder is raised by one turn: -π/2 becomes
// 3π/2.
double NormalizeAngle(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// Two NaN values count as equal here, so two coordinates that both lack a Z or M match. There is
// no tolerance.
bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool SameCoord(const Coord& a, const Coord& b, bool z, bool m) {
    return SameValue(a.x, b.x) && SameValue(a.y, b.y) && (!z || SameValue(a.z, b.z)) &&
           (!m || SameValue(a.m, b.m));
}

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// Interpolates all four ordinates. If either end's Z or M is NaN, the result's is NaN too.
Coord LerpZM(const Coord& a, const Coord& b, double t) {
    return Coord{Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t), Lerp(a.m, b.m, t)};
}

// Z and M at a fraction t of an arc's sweep: linear from the start to the through point,
// then from there to the end.
void ArcZM(const ArcCircle& c, const Coord& from, const Coord& through, const Coord& to, double t,
           Coord& out) {
    // With the through point at 0.5, t = 0.25 gives u = 0.5, halfway from the start's Z to the
    // through point's. The guards keep a through point at either end of the sweep from dividing by
    // zero.
    if (t <= c.throughAt) {
        double u = c.throughAt > 0 ? t / c.throughAt : 0;
        out.z = Lerp(from.z, through.z, u);
        out.m = Lerp(from.m, through.m, u);
    } else {
        double u = c.throughAt < 1 ? (t - c.throughAt) / (1 - c.throughAt) : 1;
        out.z = Lerp(through.z, to.z, u);
        out.m = Lerp(through.m, to.m, u);
    }
}

void Widen(double v, double& lo, double& hi) {
    // A NaN value is skipped, and a NaN bound counts as not yet set, so the first real value
    // becomes both bounds.
    if (std::isnan(v)) return;
    if (std::isnan(lo) || v < lo) lo = v;
    if (std::isnan(hi) || v > hi) hi = v;
}

// Appends the densified form of one part's segments to `out` (without the part's first
// point, which the caller puts first).
void DensifySegments(const Part& part, double maxLength, double maxDeviation, std::vector<Coord>& out) {
    size_t arcIndex = 0;
    for (size_t s = 0; s + 1 < part.points.size(); ++s) {
        const Coord& from = part.points[s];
        const Coord& to = part.points[s + 1];
        const Arc* arc = nullptr;
        // The index moves on just when its arc matches this segment, so an arc out of order would
        // block the ones after it.
        if (arcIndex < part.arcs.size() && part.arcs[arcIndex].segment == s) arc = &part.arcs[arcIndex++];
        ArcCircle circle;
        if (arc) circle = CircleOf(from, arc->through, to);
        if (!arc || circle.isLine) {
            size_t n = 1;
            if (maxLength > 0) {
                double len = std::hypot(to.x - from.x, to.y - from.y);
                // A length of 10 with a limit of 3 gives ceil(3.33) = 4 pieces, hence 3 added
                // points. The minimum of 1 covers segments of no length.
                n = std::max<size_t>(1, static_cast<size_t>(std::ceil(len / maxLength)));
            }
            for (size_t k = 1; k < n; ++k) out.push_back(LerpZM(from, to, double(k) / double(n)));
            // The end point is copied, not computed, so neighbouring segments meet exactly and a
            // closed ring stays closed.
            out.push_back(to);
            continue;
        }
        double sweep = std::abs(circle.sweep);
        double deviation = maxDeviation > 0 ? maxDeviation : circle.r / 1000.0;
        // A chord spanning an angle s strays from the arc by r(1 - cos(s/2)); this solves that for
        // s. With the default r/1000, s is about 0.0894, so a full circle takes 71 chords. A
        // deviation above 2r would put the argument of acos below -1 and give NaN.
        double step = deviation >= 2 * circle.r ? std::numbers::pi : 2 * std::acos(1 - deviation / circle.r);
        // No chord spans more than a quarter of the circle, so a full circle keeps an area.
        step = std::min(step, std::numbers::pi / 2);
        // The small subtraction absorbs rounding: a quarter circle whose ratio comes out just
        // above 1 stays one chord instead of becoming two.
        size_t n = std::max<size_t>(1, static_cast<size_t>(std::ceil(sweep / step - 1e-9)));
        if (maxLength > 0)
            n = std::max(n, static_cast<size_t>(std::ceil(circle.r * sweep / maxLength)));
        for (size_t k = 1; k < n; ++k) {
            double t = double(k) / double(n);
            double a = circle.start + circle.sweep * t;
            Coord c{circle.cx + circle.r * std::cos(a), circle.cy + circle.r * std::sin(a), kNaN, kNaN};
            ArcZM(circle, from, arc->through, to, t, c);
            out.push_back(c);
        }
        out.push_back(to);
    }
}

void DensifyPart(Part& part, double maxLength, double maxDeviation) {
    // Straight parts without a length limit are already in their final form.
    if (part.arcs.empty() && maxLength <= 0) return;
    // A separate list is needed, because DensifySegments reads the part's points while it appends.
    std::vector<Coord> points;
    points.reserve(part.points.size());
    points.push_back(part.points.front());
    DensifySegments(part, maxLength, maxDeviation, points);
    part.points = std::move(points);
    // The arcs are now chords, and their segment numbers no longer fit the new points.
    part.arcs.clear();
}

double SegmentDistance(const Coord& p, const Coord& a, const Coord& b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    // The nearest position along the segment, held between its ends. From (0,0) to (10,0), the
    // point (13,4) gives t = 1.3, cut to 1, and the distance 5. When both ends coincide, as for a
    // closed ring, it is the distance to that point.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Douglas-Peucker over one linear part; the first and last points are kept.
void GeneralizePoints(std::vector<Coord>& points, double maxOffset) {
    size_t n = points.size();
    if (n < 3) return;
    std::vector<char> keep(n, 0);
    keep[0] = keep[n - 1] = 1;
    // An explicit stack of index ranges takes the place of recursion, so a long line cannot
    // exhaust the call stack.
    std::vector<std::pair<size_t, size_t>> stack{{0, n - 1}};
    while (!stack.empty()) {
        auto [first, last] = stack.back();
        stack.pop_back();
        // Starting below zero lets the first inner point win even at distance 0, so index stays at
        // first just when the range has no inner points.
        double farthest = -1;
        size_t index = first;
        for (size_t i = first + 1; i < last; ++i) {
            double d = SegmentDistance(points[i], points[first], points[last]);
            if (d > farthest) {
                farthest = d;
                index = i;
            }
        }
        // The farthest point is kept and splits the range in two. Otherwise everything between the
        // ends is dropped: (0,0), (1,0.1), (2,0) with an offset of 0.5 loses its middle point.
        if (index != first && farthest > maxOffset) {
            keep[index] = 1;
            stack.push_back({first, index});
            stack.push_back({index, last});
        }
    }
    // Packs the kept points forward in place; w never passes i, so no unread point is overwritten.
    size_t w = 0;
    for (size_t i = 0; i < n; ++i)
        if (keep[i]) points[w++] = points[i];
    points.resize(w);
}

}  // namespace

// Sets up the parts that IsEmpty relies on: one point for a point, two corners for an envelope,
// one part without points for a multipoint. Other types start with no parts.
Shape Shape::Make(tavoGeometryType type) {
    Shape s;
    s.type = type;
    if (type == tavoGeometryPoint) s.parts.push_back(Part{{Coord{}}, {}});
    if (type == tavoGeometryMultipoint) s.parts.emplace_back();
    if (type == tavoGeometryEnvelope) s.parts.push_back(Part{{Coord{}, Coord{}}, {}});
    return s;
}

// The first three cases read parts[0] unchecked, so shapes of these types must keep the layout
// that Make gives them.
bool Shape::IsEmpty() const {
    switch (type) {
        case tavoGeometryPoint: return !IsFiniteXY(parts[0].points[0]);
        case tavoGeometryMultipoint: return parts[0].points.empty();
        case tavoGeometryEnvelope: return !IsFiniteXY(parts[0].points[0]) || !IsFiniteXY(parts[0].points[1]);
        default: return parts.empty();
    }
}

bool Shape::HasArcs() const {
    for (const Part& p : parts)
        if (!p.arcs.empty()) return true;
    return false;
}

size_t Shape::VertexCount() const {
    size_t n = 0;
    for (const Part& p : parts) n += p.points.size();
    return n;
}

// Counts through the parts in order: with parts of 3 and 4 points, index 5 is the third point of
// the second part. An index past the end gives null. The pointer holds until that part's point
// list changes.
Coord* Shape::Vertex(size_t index) {
    for (Part& p : parts) {
        if (index < p.points.size()) return &p.points[index];
        index -= p.points.size();
    }
    return nullptr;
}

bool IsFiniteXY(const Coord& c) { return std::isfinite(c.x) && std::isfinite(c.y); }

ArcCircle CircleOf(const Coord& a, const Coord& b, const Coord& c) {
    ArcCircle out;
    if (a.x == c.x && a.y == c.y) {
        // A full circle: the through point lies opposite the start.
        out.cx = (a.x + b.x) / 2;
        out.cy = (a.y + b.y) / 2;
        out.r = std::hypot(b.x - a.x, b.y - a.y) / 2;
        // Written as a negation so that a NaN radius, like a zero one, also counts as a line.
        out.isLine = !(out.r > 0);
        out.start = std::atan2(a.y - out.cy, a.x - out.cx);
        // The points cannot tell the direction of a full circle, so it is taken as
        // counter-clockwise.
        out.sweep = kTwoPi;
        out.throughAt = 0.5;
        return out;
    }
    double abx = b.x - a.x, aby = b.y - a.y, bcx = c.x - b.x, bcy = c.y - b.y;
    double cross = abx * bcy - aby * bcx;
    double scale = std::hypot(abx, aby) * std::hypot(bcx, bcy);
    // Both sides grow with the square of the size, so the test depends on the angle and not on the
    // units. A through point equal to one of the ends gives 0 on both sides and counts as a line,
    // as does NaN.
    if (!(std::abs(cross) > 1e-12 * scale)) {
        out.isLine = true;
        return out;
    }
    // The centre, relative to a for precision.
    double acx = c.x - a.x, acy = c.y - a.y;
    // The circumcentre as an offset from a. For (1,0), (0,1), (-1,0) d is 4 and the offset is
    // (-1,0), so the centre is (0,0) and the radius 1.
    double d = 2 * (abx * acy - aby * acx);
    double ab2 = abx * abx + aby * aby, ac2 = acx * acx + acy * acy;
    double ux = (acy * ab2 - aby * ac2) / d;
    double uy = (abx * ac2 - acx * ab2) / d;
    out.cx = a.x + ux;
    out.cy = a.y + uy;
    out.r = std::hypot(ux, uy);
    double a0 = std::atan2(-uy, -ux);
    double a1 = std::atan2(b.y - out.cy, b.x - out.cx);
    double a2 = std::atan2(c.y - out.cy, c.x - out.cx);
    out.start = a0;
    // A left turn means a counter-clockwise arc with a positive sweep; a right turn is measured
    // the other way and negated. The half circle above has sweep π and throughAt 0.5.
    if (cross > 0) {
        out.sweep = NormalizeAngle(a2 - a0);
        out.throughAt = NormalizeAngle(a1 - a0) / out.sweep;
    } else {
        out.sweep = -NormalizeAngle(a0 - a2);
        out.throughAt = NormalizeAngle(a0 - a1) / -out.sweep;
    }
    return out;
}

Extent ExtentOf(const Shape& shape) {
    Extent e;
    // An empty shape returns the extent as constructed.
    if (shape.IsEmpty()) return e;
    auto take = [&](const Coord& c) {
        // X and Y count just when both are finite, while Z and M are taken on their own and
        // skipped when NaN.
        if (IsFiniteXY(c)) {
            Widen(c.x, e.xMin, e.xMax);
            Widen(c.y, e.yMin, e.yMax);
        }
        Widen(c.z, e.zMin, e.zMax);
        Widen(c.m, e.mMin, e.mMax);
    };
    shape.ForEachCoord(take);
    // An arc may bulge past its points where it crosses an axis direction of its circle.
    for (const Part& p : shape.parts) {
        for (const Arc& arc : p.arcs) {
            ArcCircle c = CircleOf(p.points[arc.segment], arc.through, p.points[arc.segment + 1]);
            if (c.isLine) continue;
            for (int q = 0; q < 4; ++q) {
                double angle = q * std::numbers::pi / 2;
                // How far along the sweep this direction lies. An arc from 0 to π includes π/2,
                // the top of its circle, but not 3π/2, so the bottom does not widen the extent.
                double along = c.sweep > 0 ? NormalizeAngle(angle - c.start) : NormalizeAngle(c.start - angle);
                if (along <= std::abs(c.sweep)) {
                    Widen(c.cx + c.r * std::cos(angle), e.xMin, e.xMax);
                    Widen(c.cy + c.r * std::sin(angle), e.yMin, e.yMax);
                }
            }
        }
    }
    return e;
}

// Twice the signed area between a segment and the first point of its ring (the arc's
// bulge included). Reversing the segment negates the result exactly: the arc is always
// measured from the smaller of its ends.
double SegmentArea(const Coord& o, const Coord& p, const Coord& q, const Arc* arc) {
    double twice = (p.x - o.x) * (q.y - o.y) - (q.x - o.x) * (p.y - o.y);
    if (!arc) return twice;
    bool swap = q.x < p.x || (q.x == p.x && q.y < p.y);
    ArcCircle c = swap ? CircleOf(q, arc->through, p) : CircleOf(p, arc->through, q);
    if (c.isLine) return twice;
    // Twice the area between arc and chord, with the sign of the sweep. A half circle of radius 1
    // gives π, twice its area of π/2.
    double bulge = c.r * c.r * (c.sweep - std::sin(c.sweep));
    return twice + (swap ? -bulge : bulge);
}

// Positive for a counter-clockwise ring, negative for a clockwise one, and 0 for one without
// segments.
double SignedArea(const Part& ring) {
    size_t n = ring.SegmentCount();
    if (n == 0) return 0;
    // Measuring from the ring's own first point keeps the products small when the coordinates lie
    // far from the origin.
    const Coord& o = ring.points[0];
    std::vector<double> terms(n);
    size_t arc = 0;
    for (size_t i = 0; i < n; ++i) {
        const Arc* a = arc < ring.arcs.size() && ring.arcs[arc].segment == i ? &ring.arcs[arc++] : nullptr;
        terms[i] = SegmentArea(o, ring.points[i], ring.points[i + 1], a);
    }
    // Summed in pairs from both ends, so that the reversed ring (whose terms come negated
    // in the other order) gives exactly the negated area and its orientation never
    // depends on rounding.
    double twice = 0;
    // With 4 terms the pairs are 0 and 3, then 1 and 2; an odd count leaves the middle term alone.
    // The test j < n stops the loop when j wraps below 0, as it does after the single term of n =
    // 1.
    for (size_t i = 0, j = n - 1; i <= j && j < n; ++i, --j) twice += i == j ? terms[i] : terms[i] + terms[j];
    // Coordinates so large that the area overflows give a ring without orientation.
    return std::isfinite(twice) ? twice / 2 : 0;
}

void ReversePart(Part& part) {
    std::reverse(part.points.begin(), part.points.end());
    size_t segments = part.SegmentCount();
    // Segment i becomes n - 1 - i: of 4 segments, 1 becomes 2. The through points stay valid,
    // since the arc covers the same curve. Reversing the list afterwards restores the ascending
    // order.
    for (Arc& a : part.arcs) a.segment = static_cast<uint32_t>(segments - 1 - a.segment);
    std::reverse(part.arcs.begin(), part.arcs.end());
}

double Length(const Shape& shape) {
    double total = 0;
    for (const Part& part : shape.parts) {
        size_t arc = 0;
        for (size_t i = 0; i < part.SegmentCount(); ++i) {
            const Coord& p = part.points[i];
            const Coord& q = part.points[i + 1];
            const Arc* a = arc < part.arcs.size() && part.arcs[arc].segment == i ? &part.arcs[arc++] : nullptr;
            ArcCircle c;
            if (a) c = CircleOf(p, a->through, q);
            // An arc adds radius times sweep; a flat one adds its chord, like a straight segment.
            total += a && !c.isLine ? c.r * std::abs(c.sweep) : std::hypot(q.x - p.x, q.y - p.y);
        }
    }
    return total;
}

double Area(const Shape& shape) {
    if (shape.type != tavoGeometryPolygon) return 0;
    // Turned the right way round, outer rings count positive and holes negative.
    std::vector<char> reversed;
    // GroupRings is called for its reversed flags; the groups themselves are not needed for the
    // sum.
    GroupRings(shape, reversed);
    double total = 0;
    for (size_t i = 0; i < shape.parts.size(); ++i) {
        const double area = SignedArea(shape.parts[i]);
        total += reversed[i] ? -area : area;
    }
    return total;
}

// Counts crossings of a ray going towards greater x; an odd number means inside. Arcs are tested
// as their chords, so an answer close to an arc follows the chords and not the curve.
RingSide LocateInRing(const Part& ring, double x, double y) {
    const Part* linear = &ring;
    Part densified;
    if (!ring.arcs.empty()) {
        densified = ring;
        DensifyPart(densified, 0, 0);
        linear = &densified;
    }
    const std::vector<Coord>& pts = linear->points;
    bool inside = false;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const Coord& a = pts[i];
        const Coord& b = pts[i + 1];
        // A zero cross product puts the point on the segment's line, and the range tests then put
        // it between the ends. The comparison is exact.
        double cross = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
        if (cross == 0 && x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) &&
            y <= std::max(a.y, b.y))
            return RingSide::Boundary;
        // Each end is tested with the same strict comparison, so a ray through a vertex counts a
        // crossing once and a horizontal edge not at all. It also guarantees that a.y and b.y
        // differ in the division below.
        if ((a.y > y) != (b.y > y)) {
            double xCross = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x < xCross) inside = !inside;
        }
    }
    return inside ? RingSide::Inside : RingSide::Outside;
}

// Returns one group per outer ring, with the outer ring's index first and its holes after it. The
// rings are not changed: reversed marks those whose direction must be flipped to fit the
// counter-clockwise convention.
std::vector<std::vector<size_t>> GroupRings(const Shape& shape, std::vector<char>& reversed) {
    size_t n = shape.parts.size();
    reversed.assign(n, 0);
    std::vector<double> area(n);
    std::vector<size_t> outer, holes;
    for (size_t i = 0; i < n; ++i) {
        // A ring with area 0 has no orientation and counts as an outer ring.
        area[i] = SignedArea(shape.parts[i]);
        (area[i] >= 0 ? outer : holes).push_back(i);
    }
    // Without a counter-clockwise ring the rings follow the other convention (outer rings
    // clockwise, and then there is no hole): every ring is an outer ring.
    if (outer.empty()) {
        for (size_t i : holes) {
            reversed[i] = 1;
            area[i] = -area[i];
        }
        outer.swap(holes);
    }
    std::vector<std::vector<size_t>> groups;
    // With a single outer ring the holes go to it without a location test.
    if (outer.size() == 1) {
        groups.push_back({outer[0]});
        groups[0].insert(groups[0].end(), holes.begin(), holes.end());
        return groups;
    }
    // Each hole belongs to the smallest outer ring that holds it; a hole in none becomes an
    // outer ring.
    std::vector<size_t> bySize = outer;
    // Sorted so that the first ring found to hold a hole is the smallest: a hole inside rings of
    // area 25 and 100 goes to the one of 25.
    std::sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) { return area[a] < area[b]; });
    std::vector<std::vector<size_t>> holesOf(n);
    std::vector<char> isOuter(n, 0);
    for (size_t o : outer) isOuter[o] = 1;
    for (size_t h : holes) {
        const Part& hole = shape.parts[h];
        bool placed = false;
        for (size_t o : bySize) {
            RingSide side = RingSide::Boundary;
            for (const Coord& c : hole.points) {
                side = LocateInRing(shape.parts[o], c.x, c.y);
                // A vertex on the boundary decides nothing, so the next one is tried. If they all
                // lie on it, side stays Boundary and the hole counts as held.
                if (side != RingSide::Boundary) break;
            }
            if (side != RingSide::Outside) {
                holesOf[o].push_back(h);
                placed = true;
                break;
            }
        }
        if (!placed) {
            // An unplaced hole runs clockwise, so it must be flipped to serve as an outer ring.
            reversed[h] = 1;
            isOuter[h] = 1;
        }
    }
    // Groups come out in the order of their outer rings in the shape, not by size.
    for (size_t i = 0; i < n; ++i) {
        if (!isOuter[i]) continue;
        std::vector<size_t> group{i};
        group.insert(group.end(), holesOf[i].begin(), holesOf[i].end());
        groups.push_back(std::move(group));
    }
    return groups;
}

// Compares position by position, so the same ring started at another vertex or run backwards is
// different.
bool SameCoordinates(const Shape& a, const Shape& b) {
    if (a.type != b.type || a.zAware != b.zAware || a.mAware != b.mAware) return false;
    bool ea = a.IsEmpty(), eb = b.IsEmpty();
    // Two empty shapes of the same type and flags are equal whatever their parts hold.
    if (ea || eb) return ea && eb;
    if (a.parts.size() != b.parts.size()) return false;
    for (size_t i = 0; i < a.parts.size(); ++i) {
        const Part& p = a.parts[i];
        const Part& q = b.parts[i];
        if (p.points.size() != q.points.size() || p.arcs.size() != q.arcs.size()) return false;
        for (size_t k = 0; k < p.points.size(); ++k)
            if (!SameCoord(p.points[k], q.points[k], a.zAware, a.mAware)) return false;
        for (size_t k = 0; k < p.arcs.size(); ++k)
            if (p.arcs[k].segment != q.arcs[k].segment ||
                !SameCoord(p.arcs[k].through, q.arcs[k].through, a.zAware, a.mAware))
                return false;
    }
    return true;
}

void Densify(Shape& shape, double maxSegmentLength, double maxDeviation) {
    for (Part& p : shape.parts) DensifyPart(p, maxSegmentLength, maxDeviation);
}

void Generalize(Shape& shape, double maxOffset) {
    std::vector<Part> kept;
    kept.reserve(shape.parts.size());
    for (Part& p : shape.parts) {
        // Arcs become chords first, because GeneralizePoints looks at points alone and would leave
        // the segment numbers stale.
        DensifyPart(p, 0, 0);
        GeneralizePoints(p.points, maxOffset);
        // A closed ring needs 4 points to enclose an area, the last repeating the first. Rings
        // reduced below that are dropped, which can leave the polygon empty.
        if (shape.type == tavoGeometryPolygon && p.points.size() < 4) continue;
        kept.push_back(std::move(p));
    }
    shape.parts = std::move(kept);
}

bool Validate(const Shape& shape, std::u16string& why) {
    // Points and envelopes pass unchecked, because for them a non-finite X or Y means empty, as
    // IsEmpty reads it.
    if (shape.type == tavoGeometryPoint || shape.type == tavoGeometryEnvelope) return true;
    for (const Part& p : shape.parts) {
        for (const Coord& c : p.points)
            if (!IsFiniteXY(c)) {
                why = u"A vertex of the geometry has an X or Y that is not a finite number.";
                return false;
            }
        for (const Arc& a : p.arcs)
            if (!IsFiniteXY(a.through)) {
                why = u"An arc of the geometry passes through a point whose X or Y is not a finite number.";
                return false;
            }
        if (shape.type == tavoGeometryPolyline && p.points.size() < 2) {
            why = u"A path of the polyline has fewer than two points.";
            return false;
        }
        if (shape.type == tavoGeometryPolygon) {
            const Coord& first = p.points.front();
            const Coord& last = p.points.back();
            // Closure is exact and concerns X and Y; differing Z or M at the two ends is accepted.
            if (first.x != last.x || first.y != last.y) {
                why = u"A ring of the polygon is not closed.";
                return false;
            }
            // With arcs 2 points are enough: a full circle is one arc whose start and end
            // coincide.
            if (p.points.size() < (p.arcs.empty() ? 4u : 2u)) {
                why = u"A ring of the polygon has too few points.";
                return false;
            }
        }
    }
    return true;
}

}  // namespace geometry
