// The value behind every geometry object: its kind, awareness, spatial reference and
// parts, and the algorithms over it (extent, orientation, equality, densify, generalize).
// Internal to the geometry engine.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/geometry/Geometry.h"

namespace geometry {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Coord {
    double x = kNaN, y = kNaN, z = kNaN, m = kNaN;
};

// A circular arc replaces the line of segment `segment` (from points[segment] to
// points[segment + 1]) and passes through `through`.
struct Arc {
    uint32_t segment;
    Coord through;
};

struct Part {
    std::vector<Coord> points;
    std::vector<Arc> arcs;  // ordered by segment
    size_t SegmentCount() const { return points.empty() ? 0 : points.size() - 1; }
};

// Point: one part holding one point (NaN X or Y while empty). Multipoint: one part holding
// the points. Envelope: one part holding the lower-left and the upper-right corner.
// Polyline and polygon: the paths or rings.
struct Shape {
    tavoGeometryType type = tavoGeometryNull;
    bool zAware = false;
    bool mAware = false;
    ComPtr<ISpatialReference> sr;
    std::vector<Part> parts;

    static Shape Make(tavoGeometryType type);
    bool IsEmpty() const;
    bool HasArcs() const;
    size_t VertexCount() const;
    // The vertex at an index over all parts; null outside.
    Coord* Vertex(size_t index);
    // Calls f(Coord&) for every vertex and arc point.
    template <typename F>
    void ForEachCoord(F&& f) {
        for (Part& p : parts) {
            for (Coord& c : p.points) f(c);
            for (Arc& a : p.arcs) f(a.through);
        }
    }
    template <typename F>
    void ForEachCoord(F&& f) const {
        for (const Part& p : parts) {
            for (const Coord& c : p.points) f(c);
            for (const Arc& a : p.arcs) f(a.through);
        }
    }
};

// The circle of an arc; a line when the three points are collinear.
struct ArcCircle {
    bool isLine = false;
    double cx = 0, cy = 0, r = 0;
    double start = 0;  // angle of the start point
    double sweep = 0;  // signed: counter-clockwise positive
    double throughAt = 0.5;  // fraction of the sweep where the through point lies
};
ArcCircle CircleOf(const Coord& from, const Coord& through, const Coord& to);

struct Extent {
    double xMin = kNaN, yMin = kNaN, xMax = kNaN, yMax = kNaN;
    double zMin = kNaN, zMax = kNaN, mMin = kNaN, mMax = kNaN;
};
Extent ExtentOf(const Shape& shape);

// The signed area of a closed part (arcs included): positive when it runs counter-clockwise;
// reversing the part negates it exactly; 0 when it does not fit a double.
double SignedArea(const Part& ring);
void ReversePart(Part& part);
// The planar length of every part (arcs by their arc length), and the area of a polygon
// shape (outer rings less their holes).
double Length(const Shape& shape);
double Area(const Shape& shape);

enum class RingSide { Inside, Outside, Boundary };
RingSide LocateInRing(const Part& ring, double x, double y);

// The polygons of a polygon shape: for each outer ring, its index followed by the indexes
// of its holes. A ring that lies in no outer ring is an outer ring; `reversed` marks the
// rings that must be turned to run the right way round.
std::vector<std::vector<size_t>> GroupRings(const Shape& shape, std::vector<char>& reversed);

// Value equality as IClone::IsEqual states it, spatial references aside.
bool SameCoordinates(const Shape& a, const Shape& b);

// Replaces arcs (and segments over a length) by lines; see ICurve::Densify.
void Densify(Shape& shape, double maxSegmentLength, double maxDeviation);
void Generalize(Shape& shape, double maxOffset);

// Checks what a well-formed geometry of its kind needs (closed rings, enough points,
// finite X and Y); false with the reason in `why`.
bool Validate(const Shape& shape, std::u16string& why);

bool IsFiniteXY(const Coord& c);

}  // namespace geometry
