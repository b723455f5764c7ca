// Result codes of the geometry platform. Each failure also puts an error object with the
// reason on the thread.
#pragma once

#include "platform/com/HResult.h"

// WKB that cannot be read: truncated, an unknown byte order or type, members of the wrong
// kind or dimension inside a collection, counts that pass the end, bytes after the end.
inline constexpr HRESULT GEOM_E_MALFORMED_WKB = MakeHResult(0x80040A01);
// A geometry that breaks the rules of its kind: an unclosed ring, a ring or path with too
// few points, a coordinate that is not a finite number where one is needed.
inline constexpr HRESULT GEOM_E_INVALID_GEOMETRY = MakeHResult(0x80040A02);
// A kind of WKB geometry the model has no place for (collections, surfaces of triangles).
inline constexpr HRESULT GEOM_E_UNSUPPORTED_TYPE = MakeHResult(0x80040A03);
// A projection from or to a geometry without a known coordinate system.
inline constexpr HRESULT GEOM_E_NO_SPATIAL_REFERENCE = MakeHResult(0x80040A04);
// A projection that cannot be carried out: a coordinate outside the area where the
// transformation is defined, a result that is not a number, a failing transformation.
inline constexpr HRESULT GEOM_E_PROJECTION_FAILED = MakeHResult(0x80040A05);
// A coordinate system, unit or definition that is not known or cannot be used here.
inline constexpr HRESULT GEOM_E_UNKNOWN_COORDINATE_SYSTEM = MakeHResult(0x80040A06);
// A predicate or overlay that the geometry engine could not compute.
inline constexpr HRESULT GEOM_E_OPERATION_FAILED = MakeHResult(0x80040A07);
// A vertex handed out by a point collection whose geometry no longer has that vertex.
inline constexpr HRESULT GEOM_E_VERTEX_GONE = MakeHResult(0x80040A08);
