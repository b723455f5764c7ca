// ISO WKB (ISO 19125 / SQL-MM binary form) of the platform's geometries: how the
// geodatabase stores shapes and how they travel to other GIS tools. Implemented by the
// geometry engine; this header is its face for the layers above it.
//
// Written (little-endian): a point as Point (NaN coordinates when empty); a multipoint as
// MultiPoint; a polyline as LineString (one linear path, or none), MultiLineString
// (several), CircularString or CompoundCurve (one path with arcs) or MultiCurve (several,
// some with arcs); a polygon as Polygon or MultiPolygon (grouped by outer ring), or with
// arcs as CurvePolygon or MultiSurface; an envelope as the Polygon of its rectangle
// (X and Y only). Z and M are written when the geometry is aware of them (type codes
// +1000, +2000, +3000). A geometry that breaks the rules of its kind (an unclosed ring, a
// path of one point) is refused with GEOM_E_INVALID_GEOMETRY.
//
// Read (either byte order): those types with any nesting that ISO allows, members of the
// collection's own dimension only. Empty members are dropped. X and Y must be finite (an
// empty point has NaN for both), Z and M finite or NaN. Rings must be closed, linear rings
// have at least four points. Outer rings are turned counter-clockwise and holes clockwise.
// Anything else is refused with GEOM_E_MALFORMED_WKB (or GEOM_E_UNSUPPORTED_TYPE for a
// kind the model has no place for) and a description of what is wrong and where; nothing
// is read past the end of the data.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry/Geometry.h"

namespace geometry {

// Replaces the content of wkb with the geometry's WKB. The geometry must be one of this
// platform's geometries (E_INVALIDARG otherwise).
QUORVEL_API HRESULT ExportToWkb(IGeometry* geometry, std::vector<uint8_t>& wkb);

// A new geometry from WKB, with the spatial reference sr (may be null).
QUORVEL_API HRESULT ImportFromWkb(const uint8_t* data, size_t size, ISpatialReference* sr, IGeometry** geometry);

}  // namespace geometry
