// The geometry objects of the engine and the way other parts of the engine reach the
// shape behind an interface pointer.
#pragma once

#include "platform/geometry/engine/Shape.h"

namespace geometry {

// Answered by every geometry object of this engine (and by the vertices it hands out).
struct IShapeAccess : IUnknown {
    static constexpr IID iid = MakeGuid("{283B6FC4-0528-4A55-8F38-1C725E66128D}");
    // The object's own shape; null for a vertex handed out by a point collection.
    virtual Shape* ShapeData() = 0;
    // A copy of the shape (a vertex gives a point).
    virtual HRESULT CopyShape(Shape& out) = 0;
};

// The shape of a geometry of this engine: `out` points at the object's own shape, or at
// `scratch` holding a copy. A null geometry is E_POINTER, a foreign one E_INVALIDARG.
HRESULT ShapeOf(IUnknown* geometry, REFIID iid, Shape& scratch, const Shape*& out);

// A new geometry object of the shape's kind holding the shape.
HRESULT NewGeometry(Shape&& shape, IGeometry** out);

// The factory of a geometry class: a new, empty geometry of the kind.
HRESULT CreateGeometryOfType(tavoGeometryType type, IUnknown* outer, REFIID riid, void** ppv);

// The coordinates of a non-empty point (any implementation of IPoint).
HRESULT ReadPoint(IPoint* point, REFIID iid, Coord& out);

}  // namespace geometry
