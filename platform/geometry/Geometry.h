// The geometry object model: points, multipoints, polylines and polygons made of paths and
// rings of line and circular-arc segments, and envelopes, each with Z and M awareness and
// a spatial reference. Pure interfaces: the objects are made by class id.
//
// Conventions of every operation:
// - A polyline is a list of paths, a polygon a list of rings; each part starts at a point
//   and goes on segment by segment, a segment being a line or a circular arc (given by a
//   point that it passes through). A ring is closed: its last point is its first. Outer
//   rings run counter-clockwise and holes clockwise (geometries read from WKB are turned
//   that way); a ring that lies in no outer ring counts as an outer ring.
// - Vertices are counted over all parts in order; a ring's closing point is a vertex.
// - A point is empty while its X or Y is NaN; other geometries while they have no vertex.
//   Vertices of other geometries always have finite X and Y; Z and M may be NaN (not set).
// - Z and M values are kept whatever the awareness; the awareness says whether they count
//   (in equality, WKB, the geometry engine).
// - Value equality (IClone::IsEqual): same kind, awareness, parts, segments and vertices
//   (exact coordinates; NaN equals NaN), and equal spatial references (both none counts as
//   equal). Empty geometries of one kind and awareness are equal.
// - A null out pointer is E_POINTER; failures put an error object with the reason on the
//   thread. The objects are not thread-safe: one thread at a time uses an object.
#pragma once

#include "platform/gdb/FidSet.h"    // IClone
#include "platform/gdb/GdbTypes.h"  // tavoGeometryType
#include "platform/geometry/SpatialReference.h"

QUORVEL_API inline constexpr CLSID CLSID_Point = MakeGuid("{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}");
QUORVEL_API inline constexpr CLSID CLSID_Envelope = MakeGuid("{30707212-52D5-11D0-A8F2-00608C85EDE5}");
QUORVEL_API inline constexpr CLSID CLSID_Multipoint = MakeGuid("{5AC37F7F-7AAE-4D2E-98D1-A71E94CE6D1B}");
QUORVEL_API inline constexpr CLSID CLSID_Polyline = MakeGuid("{0184CA97-09C8-4733-A771-6E9711458865}");
QUORVEL_API inline constexpr CLSID CLSID_Polygon = MakeGuid("{91A6F508-3386-4305-80FF-6D698C442626}");

// The dimension of an overlay result.
enum tavoGeometryDimension : LONG {
    tavoGeometryNoDimension = 0,
    tavoGeometry0Dimension = 1,  // points
    tavoGeometry1Dimension = 2,  // lines
    tavoGeometry2Dimension = 4,  // areas
};

// Where a shape lies against a geometry (IRelationalOperator::LocateShape).
enum tavoShapeLocation : LONG {
    tavoShapeOutside = 0,  // nothing in common
    tavoShapeInside = 1,   // no part of the shape lies outside the geometry
    tavoShapeAcross = 2,   // partly inside, partly outside
};

// Bits of the geometry flag word.
enum tavoGeometryFlags : LONG {
    tavoGeometryFlagEmpty = 0x01,
    tavoGeometryFlagZAware = 0x02,
    tavoGeometryFlagMAware = 0x04,
    tavoGeometryFlagNonLinear = 0x10,  // it has circular arcs
};

struct IEnvelope;

struct QUORVEL_API IGeometry : IUnknown {
    static constexpr IID iid = MakeGuid("{1B07790D-38C5-11D0-92D2-00805F7C28B0}");
    virtual HRESULT get_GeometryType(tavoGeometryType* type) = 0;
    virtual HRESULT get_IsEmpty(VARIANT_BOOL* empty) = 0;
    // Removes every vertex (a point's coordinates become NaN); keeps awareness and the
    // spatial reference.
    virtual HRESULT SetEmpty() = 0;
    // Null (S_OK) when it has none.
    virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
    // Gives the geometry a spatial reference (null: none) without changing a coordinate.
    virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
    // A new envelope around the geometry (arcs included), with its spatial reference; Z and
    // M ranges over the values that are set. Empty for an empty geometry.
    virtual HRESULT get_Envelope(IEnvelope** envelope) = 0;
    // Projects the coordinates into target, which becomes the geometry's spatial
    // reference. Both systems must be known (GEOM_E_NO_SPATIAL_REFERENCE). When a
    // coordinate cannot be projected (GEOM_E_PROJECTION_FAILED, with the reason) the
    // geometry is left as it was. Z values are kept; an arc stays an arc through its
    // projected points; an envelope becomes the envelope of its projected edges.
    virtual HRESULT Project(ISpatialReference* target) = 0;
};

struct QUORVEL_API IPoint : IGeometry {
    using Base = IGeometry;
    static constexpr IID iid = MakeGuid("{1B077915-38C5-11D0-92D2-00805F7C28B0}");
    virtual HRESULT get_X(DOUBLE* x) = 0;
    virtual HRESULT put_X(DOUBLE x) = 0;
    virtual HRESULT get_Y(DOUBLE* y) = 0;
    virtual HRESULT put_Y(DOUBLE y) = 0;
    virtual HRESULT get_Z(DOUBLE* z) = 0;
    virtual HRESULT put_Z(DOUBLE z) = 0;
    virtual HRESULT get_M(DOUBLE* m) = 0;
    virtual HRESULT put_M(DOUBLE m) = 0;
    virtual HRESULT PutCoords(DOUBLE x, DOUBLE y) = 0;
    virtual HRESULT QueryCoords(DOUBLE* x, DOUBLE* y) = 0;
};

// An axis-parallel rectangle, with Z and M ranges. Empty while a bound of X or Y is NaN.
struct QUORVEL_API IEnvelope : IGeometry {
    using Base = IGeometry;
    static constexpr IID iid = MakeGuid("{1B077914-38C5-11D0-92D2-00805F7C28B0}");
    virtual HRESULT get_XMin(DOUBLE* value) = 0;
    virtual HRESULT put_XMin(DOUBLE value) = 0;
    virtual HRESULT get_YMin(DOUBLE* value) = 0;
    virtual HRESULT put_YMin(DOUBLE value) = 0;
    virtual HRESULT get_XMax(DOUBLE* value) = 0;
    virtual HRESULT put_XMax(DOUBLE value) = 0;
    virtual HRESULT get_YMax(DOUBLE* value) = 0;
    virtual HRESULT put_YMax(DOUBLE value) = 0;
    virtual HRESULT get_ZMin(DOUBLE* value) = 0;
    virtual HRESULT put_ZMin(DOUBLE value) = 0;
    virtual HRESULT get_ZMax(DOUBLE* value) = 0;
    virtual HRESULT put_ZMax(DOUBLE value) = 0;
    virtual HRESULT get_MMin(DOUBLE* value) = 0;
    virtual HRESULT put_MMin(DOUBLE value) = 0;
    virtual HRESULT get_MMax(DOUBLE* value) = 0;
    virtual HRESULT put_MMax(DOUBLE value) = 0;
    virtual HRESULT get_Width(DOUBLE* width) = 0;
    virtual HRESULT get_Height(DOUBLE* height) = 0;
    // Sets the X and Y bounds; each pair is put in order (smaller first).
    virtual HRESULT PutCoords(DOUBLE xMin, DOUBLE yMin, DOUBLE xMax, DOUBLE yMax) = 0;
    virtual HRESULT QueryCoords(DOUBLE* xMin, DOUBLE* yMin, DOUBLE* xMax, DOUBLE* yMax) = 0;
    // The corners as points that stay part of the envelope: the lower-left corner holds
    // the minima (X, Y, Z, M), the upper-right one the maxima; setting a corner's
    // coordinate or awareness sets the envelope's.
    virtual HRESULT get_LowerLeft(IPoint** corner) = 0;
    virtual HRESULT get_UpperRight(IPoint** corner) = 0;
    // Grows the envelope to take in other (an empty one changes nothing).
    virtual HRESULT Union(IEnvelope* other) = 0;
};

struct IMultipoint : IGeometry {
    using Base = IGeometry;
    static constexpr IID iid = MakeGuid("{556B5CDD-FD41-474E-B87B-DFACB985DEBD}");
};

// Polylines and polygons.
struct QUORVEL_API ICurve : IGeometry {
    using Base = IGeometry;
    static constexpr IID iid = MakeGuid("{4AFF82E0-F984-11D1-BCA7-0000F875BCCE}");
    // Replaces circular arcs by lines that stray at most maxDeviation from the arc (0 or
    // less: 1/1000 of the arc's radius), and splits every segment into pieces of at most
    // maxSegmentLength (0 or less: no limit by length, lines stay as they are). Z and M are
    // interpolated along each segment.
    virtual HRESULT Densify(DOUBLE maxSegmentLength, DOUBLE maxDeviation) = 0;
    // Douglas-Peucker: keeps the fewest vertices such that no removed vertex lies farther
    // than maxAllowableOffset (0 or more) from the result. Arcs are densified first. Paths
    // keep their ends; rings that collapse (fewer than four points) are removed.
    virtual HRESULT Generalize(DOUBLE maxAllowableOffset) = 0;
    // The planar length in the units of the coordinates: of every path, or of every ring
    // (a polygon's perimeter, holes included); arcs count by their arc length. 0 when empty.
    virtual HRESULT get_Length(DOUBLE* length) = 0;
};

struct IPolyline : ICurve {
    using Base = ICurve;
    static constexpr IID iid = MakeGuid("{96BFD1D1-EE95-49D4-B390-91CB1632CC36}");
};

struct QUORVEL_API IPolygon : ICurve {
    using Base = ICurve;
    static constexpr IID iid = MakeGuid("{C874C830-476D-41E1-BF43-67A210B00C17}");
    // Closes every ring whose last point is not its first with a line to its first point.
    virtual HRESULT Close() = 0;
};

// The planar area of a polygon in the square units of its coordinates: outer rings less
// their holes, arcs included. 0 when empty.
struct QUORVEL_API IArea : IUnknown {
    static constexpr IID iid = MakeGuid("{400B3CF2-08EA-47E5-8461-1FC8C64AF1D2}");
    virtual HRESULT get_Area(DOUBLE* area) = 0;
};

// The vertices of a multipoint, polyline or polygon.
struct QUORVEL_API IPointCollection : IUnknown {
    static constexpr IID iid = MakeGuid("{DE08A214-4FC2-11D1-834E-0000F8775BE9}");
    virtual HRESULT get_PointCount(LONG* count) = 0;
    // The vertex at index as a point that stays part of the geometry: setting its X, Y, Z
    // or M sets the vertex's (X and Y must be finite), and its awareness is the
    // geometry's. Once the geometry no longer has that vertex, the point answers
    // GEOM_E_VERTEX_GONE. An index outside is E_INVALIDARG.
    virtual HRESULT get_Point(LONG index, IPoint** point) = 0;
    // Adds a copy of a non-empty point: to a multipoint, or as the end of a line from the
    // last vertex of the last part (the first part when there is none).
    virtual HRESULT AddPoint(IPoint* point) = 0;
    // Sets the vertex at index to the coordinates of a non-empty point.
    virtual HRESULT UpdatePoint(LONG index, IPoint* point) = 0;
};

// The parts and segments of a polyline or polygon.
struct QUORVEL_API ISegmentCollection : IUnknown {
    static constexpr IID iid = MakeGuid("{B3FE6B20-4FC2-11D1-834E-0000F8775BE9}");
    virtual HRESULT get_SegmentCount(LONG* count) = 0;
    virtual HRESULT get_PartCount(LONG* count) = 0;
    // VARIANT_TRUE when a segment is a circular arc.
    virtual HRESULT HasNonLinearSegments(VARIANT_BOOL* nonLinear) = 0;
    // Starts a new part at a copy of a non-empty point.
    virtual HRESULT StartPart(IPoint* from) = 0;
    // Adds a circular arc from the last vertex of the last part through `through` to `to`.
    virtual HRESULT AddArcTo(IPoint* through, IPoint* to) = 0;
};

struct QUORVEL_API IZAware : IUnknown {
    static constexpr IID iid = MakeGuid("{EFEEB8B3-DC23-11D2-9F2E-00C04F6BDF0D}");
    virtual HRESULT get_ZAware(VARIANT_BOOL* aware) = 0;
    // Any non-zero value makes it Z-aware.
    virtual HRESULT put_ZAware(VARIANT_BOOL aware) = 0;
    // VARIANT_TRUE when every Z value (arc points included) is a number.
    virtual HRESULT get_ZSimple(VARIANT_BOOL* simple) = 0;
};

// Z values of polylines and polygons.
struct QUORVEL_API IZ : IUnknown {
    static constexpr IID iid = MakeGuid("{FE5D57EF-3052-11D4-9F5E-00C04F6BDF0D}");
    // Gives every vertex and arc point the Z value.
    virtual HRESULT SetConstantZ(DOUBLE z) = 0;
};

struct QUORVEL_API IMAware : IUnknown {
    static constexpr IID iid = MakeGuid("{52C59396-D744-11D2-9F34-00C04F6BDF06}");
    virtual HRESULT get_MAware(VARIANT_BOOL* aware) = 0;
    virtual HRESULT put_MAware(VARIANT_BOOL aware) = 0;
};

struct QUORVEL_API IGeometryFlags : IUnknown {
    static constexpr IID iid = MakeGuid("{81D82F5F-0A39-11D3-9F37-00C04F6BDF0D}");
    // The tavoGeometryFlags bits that hold.
    virtual HRESULT get_Flags(LONG* flags) = 0;
};

// Tells a geometry that its vertices were changed from outside. The vertices handed out
// are live and the geometry keeps nothing derived, so this has nothing to refresh.
struct QUORVEL_API IGeometryChanged : IUnknown {
    static constexpr IID iid = MakeGuid("{C801565E-99CA-11D0-82F7-0000F8034032}");
    virtual HRESULT Changed() = 0;
};

// Predicates between two geometries (arcs are densified first). When the other geometry
// has another known spatial reference, a projected copy of it is compared. A geometry that
// breaks the rules of its kind is GEOM_E_INVALID_GEOMETRY; a failure of the computation
// GEOM_E_OPERATION_FAILED.
struct QUORVEL_API IRelationalOperator : IUnknown {
    static constexpr IID iid = MakeGuid("{9FA84F06-83F8-40E1-99AF-24662616A4E9}");
    virtual HRESULT Contains(IGeometry* other, VARIANT_BOOL* result) = 0;
    virtual HRESULT Within(IGeometry* other, VARIANT_BOOL* result) = 0;
    virtual HRESULT Crosses(IGeometry* other, VARIANT_BOOL* result) = 0;
    virtual HRESULT Disjoint(IGeometry* other, VARIANT_BOOL* result) = 0;
    virtual HRESULT Intersects(IGeometry* other, VARIANT_BOOL* result) = 0;
    virtual HRESULT Overlaps(IGeometry* other, VARIANT_BOOL* result) = 0;
    virtual HRESULT Touches(IGeometry* other, VARIANT_BOOL* result) = 0;
    // The same point set.
    virtual HRESULT Equals(IGeometry* other, VARIANT_BOOL* result) = 0;
    // Whether the DE-9IM matrix of the two matches pattern (nine of T F * 0 1 2).
    virtual HRESULT Relation(IGeometry* other, LPCOLESTR pattern, VARIANT_BOOL* result) = 0;
    // Where shape lies against this geometry: inside (covered), across or outside.
    virtual HRESULT LocateShape(IGeometry* shape, tavoShapeLocation* location) = 0;
};

struct QUORVEL_API ITopologicalOperator : IUnknown {
    static constexpr IID iid = MakeGuid("{1B077911-38C5-11D0-92D2-00805F7C28B0}");
    // The part of this geometry shared with other, of the given dimension: a multipoint
    // (0), a polyline (1) or a polygon (2), with this geometry's spatial reference and Z
    // awareness (M values are not known after an overlay: NaN). Always an object; empty
    // when nothing of that dimension is shared.
    virtual HRESULT Intersect(IGeometry* other, tavoGeometryDimension dimension,
                              IGeometry** result) = 0;
};
