// Operations of the geometry engine that need PROJ or GEOS, over shapes.
#pragma once

#include "platform/geometry/engine/Shape.h"

namespace geometry {

// Projection (PROJ). The shape is left as it was on failure.
HRESULT ProjectShape(Shape& shape, ISpatialReference* target, REFIID iid);
// Whether a spatial reference is known (not null and not of an unknown system).
bool IsKnownSystem(ISpatialReference* sr);
// Spatial-reference equality as IClone::IsEqual states it; two nulls are equal.
bool SameSpatialReference(ISpatialReference* a, ISpatialReference* b);

// Predicates and overlay (GEOS); arcs are densified first.
enum class Predicate { Contains, Within, Crosses, Disjoint, Intersects, Overlaps, Touches, Equals };
HRESULT TestPredicate(const Shape& a, const Shape& b, Predicate predicate, bool& result, REFIID iid);
HRESULT TestRelation(const Shape& a, const Shape& b, const char* pattern, bool& result, REFIID iid);
HRESULT LocateShape(const Shape& area, const Shape& shape, tavoShapeLocation& location, REFIID iid);
HRESULT IntersectShapes(const Shape& a, const Shape& b, tavoGeometryDimension dimension, Shape& result,
                        REFIID iid);

}  // namespace geometry
