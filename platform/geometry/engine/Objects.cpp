/*
 * Implements the COM geometry objects: points, multipoints, polylines, polygons and envelopes,
 * each a thin object around one Shape value. The shared templates answer the common interfaces and
 * hand the real geometry work (predicates, projection, overlay, measures) to free functions that
 * take Shapes. Incoming interface pointers are turned into Shapes by ShapeOf, and results go back
 * out through NewGeometry, which picks the class by the shape's type. Vertices and envelope
 * corners are handed out as live views that hold a reference to their owner and write straight
 * into its shape.
 */
#include "platform/geometry/engine/Objects.h"

#include <algorithm>

#include "platform/com/ComObject.h"
#include "platform/geometry/GeometryErrors.h"
#include "platform/geometry/engine/Errors.h"
#include "platform/geometry/engine/Operations.h"

namespace geometry {

namespace {

// VARIANT_TRUE is -1, not 1, so a C++ bool must pass through here rather than be cast before it
// reaches an automation caller.
VARIANT_BOOL Bool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// The null check and store shared by the simple getters. T is deduced from both arguments, so the
// value must have exactly the type that the pointer points to; that is why callers cast counts to
// LONG first.
template <typename T>
HRESULT Put(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// X and Y of a vertex must be finite; a point's may be NaN (not set) but not infinite.
HRESULT CheckOrdinate(double v, bool nanAllowed, REFIID iid) {
    // With nanAllowed, NaN passes but plus and minus infinity still fail. Without it, 12.5 passes
    // and both NaN and infinity are refused.
    if (std::isfinite(v) || (nanAllowed && std::isnan(v))) return S_OK;
    return Fail(E_INVALIDARG, iid, u"The coordinate is not a finite number.");
}

// Weaker than CheckOrdinate: only NaN is refused, so an infinite limit passes through to the
// operation.
HRESULT CheckNumber(double v, REFIID iid) {
    if (std::isnan(v)) return Fail(E_INVALIDARG, iid, u"The value is not a number.");
    return S_OK;
}

// NewGeometry gives `g` the object's first reference, and QueryInterface adds the caller's own.
// When `g` goes out of scope its reference is dropped, so the caller is left with one, or the
// object is destroyed if it lacks the requested interface.
HRESULT HandOutShape(Shape&& shape, REFIID riid, void** out) {
    ComPtr<IGeometry> g;
    HRESULT hr = NewGeometry(std::move(shape), &g);
    if (FAILED(hr)) return hr;
    return g->QueryInterface(riid, out);
}

// Builds an independent envelope from the extent of `of`. Record 0 holds the minima and record 1
// the maxima, the layout that Envelope::Lo and Envelope::Hi rely on. Awareness and spatial
// reference are carried over, but later changes to the source do not reach the envelope.
HRESULT NewEnvelope(const Shape& of, IEnvelope** out) {
    Shape env = Shape::Make(tavoGeometryEnvelope);
    env.zAware = of.zAware;
    env.mAware = of.mAware;
    env.sr = of.sr;
    Extent e = ExtentOf(of);
    env.parts[0].points[0] = Coord{e.xMin, e.yMin, e.zMin, e.mMin};
    env.parts[0].points[1] = Coord{e.xMax, e.yMax, e.zMax, e.mMax};
    return HandOutShape(std::move(env), IEnvelope::iid, reinterpret_cast<void**>(out));
}

// Equality of a shape with any geometry of this engine.
HRESULT ShapeEquals(const Shape& mine, IClone* other, VARIANT_BOOL* equal) {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    // Comparing with nothing is an ordinary "not equal", not an error.
    if (!other) return S_OK;
    return com::Guard(IClone::iid, [&] {
        Shape scratch;
        const Shape* theirs = nullptr;
        // An object of another implementation, or a vertex view whose vertex has gone, counts as
        // unequal and the call still succeeds. The error information that the failed lookup may
        // have left on the thread is cleared, so that a caller does not find it after S_OK.
        if (FAILED(ShapeOf(other, IClone::iid, scratch, theirs))) {
            SetErrorInfo(0, nullptr);
            return S_OK;
        }
        *equal = Bool(SameCoordinates(mine, *theirs) && SameSpatialReference(mine.sr, theirs->sr));
        return S_OK;
    });
}

// The other geometry of a predicate or overlay, in the spatial reference of `mine`.
HRESULT OtherShape(const Shape& mine, IGeometry* other, REFIID iid, Shape& scratch, const Shape*& out) {
    HRESULT hr = ShapeOf(other, iid, scratch, out);
    if (FAILED(hr)) return hr;
    // Projection happens only when both systems are known and differ. If either is unknown, the
    // coordinates are used as they stand, as if they shared one system.
    if (IsKnownSystem(mine.sr) && IsKnownSystem(out->sr) && !SameSpatialReference(mine.sr, out->sr)) {
        // `out` may point into the other object's own shape, which must not be changed by a mere
        // comparison, so it is copied before ProjectShape works in place. A vertex view has
        // already been copied into `scratch`, and the second copy is skipped.
        if (out != &scratch) scratch = *out;
        hr = ProjectShape(scratch, mine.sr, iid);
        if (FAILED(hr)) return hr;
        out = &scratch;
    }
    return S_OK;
}

// What every vertex handed out by a point collection or an envelope does: it reads and
// writes one coordinate record of its owner, found again on every call.
class PointView final : public com::Object<IPoint, IZAware, IMAware, IClone, IShapeAccess> {
public:
    // `shape` must belong to `owner`: the view counts a reference on the owner and keeps only a
    // raw pointer to the shape.
    PointView(IUnknown* owner, Shape* shape, size_t index) : m_owner(owner), m_shape(shape), m_index(index) {}

    // IGeometry
    HRESULT get_GeometryType(tavoGeometryType* type) override { return Put(type, tavoGeometryPoint); }
    HRESULT get_IsEmpty(VARIANT_BOOL* empty) override {
        if (!empty) return E_POINTER;
        Coord* c = Resolve();
        if (!c) return Gone();
        *empty = Bool(!IsFiniteXY(*c));
        return S_OK;
    }
    // Operations that would affect the vertex apart from its geometry are refused: emptying it,
    // giving it another spatial reference, projecting it or assigning a whole shape to it. Cloning
    // the view first gives a free point that accepts them.
    HRESULT SetEmpty() override { return NotOnVertex(); }
    // Read from the owner without looking up the vertex, so this still answers after the vertex
    // has gone, as do the awareness getters.
    HRESULT get_SpatialReference(ISpatialReference** sr) override { return m_shape->sr.CopyTo(sr); }
    HRESULT putref_SpatialReference(ISpatialReference*) override { return NotOnVertex(); }
    // The vertex is first copied out as a standalone point, so the envelope is that of this one
    // vertex and not of the owning geometry.
    HRESULT get_Envelope(IEnvelope** envelope) override {
        if (!envelope) return E_POINTER;
        *envelope = nullptr;
        return com::Guard(IGeometry::iid, [&] {
            Shape point;
            HRESULT hr = CopyShape(point);
            return FAILED(hr) ? hr : NewEnvelope(point, envelope);
        });
    }
    HRESULT Project(ISpatialReference*) override { return NotOnVertex(); }

    // IPoint
    HRESULT get_X(DOUBLE* v) override { return Get(v, &Coord::x); }
    HRESULT put_X(DOUBLE v) override { return Set(v, &Coord::x, true); }
    HRESULT get_Y(DOUBLE* v) override { return Get(v, &Coord::y); }
    HRESULT put_Y(DOUBLE v) override { return Set(v, &Coord::y, true); }
    HRESULT get_Z(DOUBLE* v) override { return Get(v, &Coord::z); }
    HRESULT put_Z(DOUBLE v) override { return Set(v, &Coord::z, false); }
    HRESULT get_M(DOUBLE* v) override { return Get(v, &Coord::m); }
    HRESULT put_M(DOUBLE v) override { return Set(v, &Coord::m, false); }
    HRESULT PutCoords(DOUBLE x, DOUBLE y) override {
        Coord* c = Resolve();
        if (!c) return Gone();
        // Corners of an envelope may be NaN because an envelope can be empty; vertices of other
        // geometries must stay finite. Both ordinates are checked before either is written, so (5,
        // infinity) leaves the old X in place too.
        bool nan = m_shape->type == tavoGeometryEnvelope;
        HRESULT hr = CheckOrdinate(x, nan, IPoint::iid);
        if (SUCCEEDED(hr)) hr = CheckOrdinate(y, nan, IPoint::iid);
        if (FAILED(hr)) return hr;
        c->x = x;
        c->y = y;
        return S_OK;
    }
    HRESULT QueryCoords(DOUBLE* x, DOUBLE* y) override {
        if (!x || !y) return E_POINTER;
        Coord* c = Resolve();
        if (!c) return Gone();
        *x = c->x;
        *y = c->y;
        return S_OK;
    }

    // IZAware, IMAware: the owner's awareness.
    HRESULT get_ZAware(VARIANT_BOOL* aware) override { return Put(aware, Bool(m_shape->zAware)); }
    // Awareness belongs to the whole shape, so setting it through one vertex changes it for the
    // owner and its other vertices. Any nonzero value counts as true, not just VARIANT_TRUE.
    HRESULT put_ZAware(VARIANT_BOOL aware) override {
        m_shape->zAware = aware != 0;
        return S_OK;
    }
    HRESULT get_ZSimple(VARIANT_BOOL* simple) override {
        if (!simple) return E_POINTER;
        Coord* c = Resolve();
        if (!c) return Gone();
        *simple = Bool(!std::isnan(c->z));
        return S_OK;
    }
    HRESULT get_MAware(VARIANT_BOOL* aware) override { return Put(aware, Bool(m_shape->mAware)); }
    HRESULT put_MAware(VARIANT_BOOL aware) override {
        m_shape->mAware = aware != 0;
        return S_OK;
    }

    // IClone: a copy is a point of its own.
    HRESULT Clone(IClone** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        return com::Guard(IClone::iid, [&] {
            Shape point;
            HRESULT hr = CopyShape(point);
            return FAILED(hr) ? hr : HandOutShape(std::move(point), IClone::iid, reinterpret_cast<void**>(copy));
        });
    }
    HRESULT Assign(IClone*) override { return NotOnVertex(); }
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
        // Compares a detached copy, so a vertex can equal a standalone point with the same
        // coordinates and spatial reference. The null check of `equal` is left to ShapeEquals.
        return com::Guard(IClone::iid, [&] {
            Shape point;
            HRESULT hr = CopyShape(point);
            return FAILED(hr) ? hr : ShapeEquals(point, other, equal);
        });
    }
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
        // Identity concerns the view object, not the vertex. Each request for a vertex creates a
        // new view, so two views of vertex 0 are separate objects even though they compare as
        // equal.
        return Put(identical, Bool(IsSameObject(static_cast<IClone*>(this), other)));
    }

    // IShapeAccess
    Shape* ShapeData() override { return nullptr; }
    // ShapeOf ends up here for a view, since ShapeData returns null. The result is a
    // self-contained point with the owner's awareness and spatial reference, so it stays usable
    // after the owner changes.
    HRESULT CopyShape(Shape& out) override {
        Coord* c = Resolve();
        if (!c) return Gone();
        out = Shape::Make(tavoGeometryPoint);
        out.zAware = m_shape->zAware;
        out.mAware = m_shape->mAware;
        out.sr = m_shape->sr;
        out.parts[0].points[0] = *c;
        return S_OK;
    }

private:
    // Looked up anew on each call because adding or removing vertices can move the vector's
    // storage and leave a kept Coord pointer dangling. The view follows the index, not the vertex:
    // if the geometry is emptied and refilled, a view of index 2 reads whatever is now at index 2.
    // Null means that the index no longer exists.
    Coord* Resolve() { return m_shape->Vertex(m_index); }
    HRESULT Gone() { return Fail(GEOM_E_VERTEX_GONE, IPoint::iid, u"The geometry no longer has this vertex."); }
    HRESULT NotOnVertex() {
        return Fail(E_NOTIMPL, IPoint::iid,
                    u"A vertex of a geometry cannot do this on its own; use its geometry or a copy.");
    }
    HRESULT Get(DOUBLE* out, double Coord::*field) {
        if (!out) return E_POINTER;
        Coord* c = Resolve();
        if (!c) return Gone();
        *out = c->*field;
        return S_OK;
    }
    // Only X and Y are checked. Z and M are stored as given, and NaN there means that the value is
    // not set.
    HRESULT Set(double v, double Coord::*field, bool ordinate) {
        Coord* c = Resolve();
        if (!c) return Gone();
        if (ordinate) {
            HRESULT hr = CheckOrdinate(v, m_shape->type == tavoGeometryEnvelope, IPoint::iid);
            if (FAILED(hr)) return hr;
        }
        c->*field = v;
        return S_OK;
    }

    ComPtr<IUnknown> m_owner;  // keeps the shape alive
    // Points into the object held by m_owner, so it is valid exactly as long as that reference is
    // held.
    Shape* m_shape;
    size_t m_index;
};

// What every geometry object answers besides its own interfaces.
template <typename Main, typename... Extra>
class GeometryObject : public com::Object<Main, Extra..., IZAware, IMAware, IGeometryFlags, IGeometryChanged,
                                          IClone, IRelationalOperator, ITopologicalOperator, IShapeAccess> {
public:
    explicit GeometryObject(tavoGeometryType type) : m_shape(Shape::Make(type)) {}

    // IGeometry
    HRESULT get_GeometryType(tavoGeometryType* type) override { return Put(type, m_shape.type); }
    HRESULT get_IsEmpty(VARIANT_BOOL* empty) override { return Put(empty, Bool(m_shape.IsEmpty())); }
    HRESULT SetEmpty() override {
        // Point and envelope keep their coordinate records and only reset them, because their
        // accessors index points[0] and points[1] without a check. A multipoint keeps its single
        // part but loses the points, while polylines and polygons drop their parts altogether.
        switch (m_shape.type) {
            case tavoGeometryPoint:
            case tavoGeometryEnvelope:
                for (Coord& c : m_shape.parts[0].points) c = Coord{};
                break;
            case tavoGeometryMultipoint: m_shape.parts[0].points.clear(); break;
            default: m_shape.parts.clear(); break;
        }
        return S_OK;
    }
    HRESULT get_SpatialReference(ISpatialReference** sr) override { return m_shape.sr.CopyTo(sr); }
    HRESULT putref_SpatialReference(ISpatialReference* sr) override {
        m_shape.sr = sr;
        return S_OK;
    }
    HRESULT get_Envelope(IEnvelope** envelope) override {
        if (!envelope) return E_POINTER;
        *envelope = nullptr;
        return com::Guard(IGeometry::iid, [&] { return NewEnvelope(m_shape, envelope); });
    }
    HRESULT Project(ISpatialReference* target) override {
        if (!target) return E_POINTER;
        return com::Guard(IGeometry::iid, [&] { return ProjectShape(m_shape, target, IGeometry::iid); });
    }

    // IZAware
    HRESULT get_ZAware(VARIANT_BOOL* aware) override { return Put(aware, Bool(m_shape.zAware)); }
    HRESULT put_ZAware(VARIANT_BOOL aware) override {
        m_shape.zAware = aware != 0;
        return S_OK;
    }
    // True when no coordinate lacks a Z, whether or not the geometry is Z aware. An empty geometry
    // counts as simple and is not scanned, since an empty point or envelope still has records
    // whose Z may be NaN.
    HRESULT get_ZSimple(VARIANT_BOOL* simple) override {
        if (!simple) return E_POINTER;
        bool all = true;
        if (!m_shape.IsEmpty())
            m_shape.ForEachCoord([&](const Coord& c) { all = all && !std::isnan(c.z); });
        *simple = Bool(all);
        return S_OK;
    }

    // IMAware
    HRESULT get_MAware(VARIANT_BOOL* aware) override { return Put(aware, Bool(m_shape.mAware)); }
    HRESULT put_MAware(VARIANT_BOOL aware) override {
        m_shape.mAware = aware != 0;
        return S_OK;
    }

    // IGeometryFlags
    HRESULT get_Flags(LONG* flags) override {
        // The flags are computed from the shape on each call, so there is no cached state that a
        // change of the geometry would have to refresh.
        LONG f = 0;
        if (m_shape.IsEmpty()) f |= tavoGeometryFlagEmpty;
        if (m_shape.zAware) f |= tavoGeometryFlagZAware;
        if (m_shape.mAware) f |= tavoGeometryFlagMAware;
        if (m_shape.HasArcs()) f |= tavoGeometryFlagNonLinear;
        return Put(flags, f);
    }

    // IGeometryChanged
    HRESULT Changed() override { return S_OK; }

    // IClone
    HRESULT Clone(IClone** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        return com::Guard(IClone::iid, [&] {
            Shape s = m_shape;
            return HandOutShape(std::move(s), IClone::iid, reinterpret_cast<void**>(copy));
        });
    }
    HRESULT Assign(IClone* src) override {
        return com::Guard(IClone::iid, [&] {
            Shape scratch;
            const Shape* theirs = nullptr;
            HRESULT hr = ShapeOf(src, IClone::iid, scratch, theirs);
            if (FAILED(hr)) return hr;
            // Keeping the type fixed protects the layout that the concrete class indexes into,
            // such as the two records of an envelope. A vertex view arrives as a point, so it can
            // be assigned to a point.
            if (theirs->type != m_shape.type)
                return Fail(E_INVALIDARG, IClone::iid, u"Only a geometry of the same kind can be assigned.");
            // Assigning an object to itself yields a pointer to this very shape, and there is
            // nothing to copy.
            if (theirs != &m_shape) m_shape = *theirs;
            return S_OK;
        });
    }
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override { return ShapeEquals(m_shape, other, equal); }
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
        return Put(identical, Bool(IsSameObject(static_cast<IClone*>(this), other)));
    }

    // IRelationalOperator
    HRESULT Contains(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, Predicate::Contains, r); }
    HRESULT Within(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, Predicate::Within, r); }
    HRESULT Crosses(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, Predicate::Crosses, r); }
    HRESULT Disjoint(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, Predicate::Disjoint, r); }
    HRESULT Intersects(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, Predicate::Intersects, r); }
    HRESULT Overlaps(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, Predicate::Overlaps, r); }
    HRESULT Touches(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, Predicate::Touches, r); }
    HRESULT Equals(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, Predicate::Equals, r); }
    HRESULT Relation(IGeometry* other, LPCOLESTR pattern, VARIANT_BOOL* result) override {
        if (!result || !pattern) return E_POINTER;
        *result = VARIANT_FALSE;
        // Nine pattern characters and a terminating zero. The loop may read a tenth character only
        // to notice that the pattern is too long, and does not store it. "T*F**F***" ends with n =
        // 9 and passes; "T*F" ends with n = 3 and a longer string with n = 10, and both are
        // refused. Lower-case t and f are accepted and raised to capitals.
        char ascii[10] = {};
        size_t n = 0;
        bool valid = true;
        for (; n < 10 && pattern[n]; ++n) {
            char16_t c = pattern[n];
            if (c == u't') c = u'T';
            if (c == u'f') c = u'F';
            if (c != u'T' && c != u'F' && c != u'*' && c != u'0' && c != u'1' && c != u'2') valid = false;
            if (n < 9) ascii[n] = static_cast<char>(c);
        }
        if (n != 9 || !valid)
            return Fail(E_INVALIDARG, IRelationalOperator::iid,
                        u"A relation pattern has nine characters, each one of T F * 0 1 2.");
        return com::Guard(IRelationalOperator::iid, [&] {
            Shape scratch;
            const Shape* theirs = nullptr;
            HRESULT hr = OtherShape(m_shape, other, IRelationalOperator::iid, scratch, theirs);
            bool r = false;
            if (SUCCEEDED(hr)) hr = TestRelation(m_shape, *theirs, ascii, r, IRelationalOperator::iid);
            if (SUCCEEDED(hr)) *result = Bool(r);
            return hr;
        });
    }
    HRESULT LocateShape(IGeometry* shape, tavoShapeLocation* location) override {
        if (!location) return E_POINTER;
        *location = tavoShapeOutside;
        return com::Guard(IRelationalOperator::iid, [&] {
            Shape scratch;
            const Shape* theirs = nullptr;
            HRESULT hr = OtherShape(m_shape, shape, IRelationalOperator::iid, scratch, theirs);
            // The namespace is spelled out because the member function of the same name would
            // otherwise hide the engine's function.
            if (SUCCEEDED(hr)) hr = geometry::LocateShape(m_shape, *theirs, *location, IRelationalOperator::iid);
            return hr;
        });
    }

    // ITopologicalOperator
    HRESULT Intersect(IGeometry* other, tavoGeometryDimension dimension, IGeometry** result) override {
        if (!result) return E_POINTER;
        *result = nullptr;
        return com::Guard(ITopologicalOperator::iid, [&] {
            Shape scratch;
            const Shape* theirs = nullptr;
            HRESULT hr = OtherShape(m_shape, other, ITopologicalOperator::iid, scratch, theirs);
            if (FAILED(hr)) return hr;
            Shape out;
            hr = IntersectShapes(m_shape, *theirs, dimension, out, ITopologicalOperator::iid);
            if (FAILED(hr)) return hr;
            // The other shape was brought into this geometry's system by OtherShape, so the
            // result's coordinates are in that system and are labelled with it.
            out.sr = m_shape.sr;
            return NewGeometry(std::move(out), result);
        });
    }

    // IShapeAccess
    Shape* ShapeData() override { return &m_shape; }
    // Copying the shape allocates memory, so it runs inside the guard rather than letting an
    // exception cross the interface.
    HRESULT CopyShape(Shape& out) override {
        return com::Guard(IGeometry::iid, [&] {
            out = m_shape;
            return S_OK;
        });
    }

protected:
    // The object inherits IUnknown through several interfaces, so a direct conversion would be
    // ambiguous; going through IShapeAccess selects one of them.
    IUnknown* Self() { return static_cast<IShapeAccess*>(this); }
    // The view takes a reference to this object, so a caller may release the geometry and go on
    // using the vertex. Detach passes the view's own reference to the caller. The index is not
    // checked here; callers do that.
    HRESULT NewView(size_t index, IPoint** point) {
        auto view = com::MakeObject<PointView>(Self(), &m_shape, index);
        if (!view) return E_OUTOFMEMORY;
        *point = view.Detach();
        return S_OK;
    }

    Shape m_shape;

private:
    // Common path of the eight predicates: bring the other geometry into this one's system,
    // evaluate, and store the answer only on success. On failure the result remains VARIANT_FALSE,
    // so callers must look at the HRESULT to tell "no" from "could not be decided".
    HRESULT Test(IGeometry* other, Predicate predicate, VARIANT_BOOL* result) {
        if (!result) return E_POINTER;
        *result = VARIANT_FALSE;
        return com::Guard(IRelationalOperator::iid, [&] {
            Shape scratch;
            const Shape* theirs = nullptr;
            HRESULT hr = OtherShape(m_shape, other, IRelationalOperator::iid, scratch, theirs);
            bool r = false;
            if (SUCCEEDED(hr)) hr = TestPredicate(m_shape, *theirs, predicate, r, IRelationalOperator::iid);
            if (SUCCEEDED(hr)) *result = Bool(r);
            return hr;
        });
    }
};

// A standalone point owns exactly one coordinate record. Unlike most vertices, it accepts NaN for
// X and Y, which is how it can be empty.
class Point final : public GeometryObject<IPoint> {
public:
    Point() : GeometryObject(tavoGeometryPoint) {}

    HRESULT get_X(DOUBLE* v) override { return Put(v, C().x); }
    HRESULT put_X(DOUBLE v) override { return Set(v, &Coord::x, true); }
    HRESULT get_Y(DOUBLE* v) override { return Put(v, C().y); }
    HRESULT put_Y(DOUBLE v) override { return Set(v, &Coord::y, true); }
    HRESULT get_Z(DOUBLE* v) override { return Put(v, C().z); }
    HRESULT put_Z(DOUBLE v) override { return Set(v, &Coord::z, false); }
    HRESULT get_M(DOUBLE* v) override { return Put(v, C().m); }
    HRESULT put_M(DOUBLE v) override { return Set(v, &Coord::m, false); }
    HRESULT PutCoords(DOUBLE x, DOUBLE y) override {
        // Both values are checked before the first is stored, so a refused call leaves the point
        // as it was.
        HRESULT hr = CheckOrdinate(x, true, IPoint::iid);
        if (SUCCEEDED(hr)) hr = CheckOrdinate(y, true, IPoint::iid);
        if (FAILED(hr)) return hr;
        C().x = x;
        C().y = y;
        return S_OK;
    }
    HRESULT QueryCoords(DOUBLE* x, DOUBLE* y) override {
        if (!x || !y) return E_POINTER;
        *x = C().x;
        *y = C().y;
        return S_OK;
    }

private:
    // Relies on the record always being there: the constructor makes it, SetEmpty only resets it,
    // and Assign accepts only another point.
    Coord& C() { return m_shape.parts[0].points[0]; }
    HRESULT Set(double v, double Coord::*field, bool ordinate) {
        if (ordinate) {
            HRESULT hr = CheckOrdinate(v, true, IPoint::iid);
            if (FAILED(hr)) return hr;
        }
        C().*field = v;
        return S_OK;
    }
};

// The box is kept as two coordinate records, the lower bounds in the first and the upper bounds in
// the second, so that the corners can be handed out as vertex views 0 and 1.
class Envelope final : public GeometryObject<IEnvelope> {
public:
    Envelope() : GeometryObject(tavoGeometryEnvelope) {}

    HRESULT get_XMin(DOUBLE* v) override { return Put(v, Lo().x); }
    HRESULT put_XMin(DOUBLE v) override { return Set(Lo().x, v, true); }
    HRESULT get_YMin(DOUBLE* v) override { return Put(v, Lo().y); }
    HRESULT put_YMin(DOUBLE v) override { return Set(Lo().y, v, true); }
    HRESULT get_XMax(DOUBLE* v) override { return Put(v, Hi().x); }
    HRESULT put_XMax(DOUBLE v) override { return Set(Hi().x, v, true); }
    HRESULT get_YMax(DOUBLE* v) override { return Put(v, Hi().y); }
    HRESULT put_YMax(DOUBLE v) override { return Set(Hi().y, v, true); }
    HRESULT get_ZMin(DOUBLE* v) override { return Put(v, Lo().z); }
    HRESULT put_ZMin(DOUBLE v) override { return Set(Lo().z, v, false); }
    HRESULT get_ZMax(DOUBLE* v) override { return Put(v, Hi().z); }
    HRESULT put_ZMax(DOUBLE v) override { return Set(Hi().z, v, false); }
    HRESULT get_MMin(DOUBLE* v) override { return Put(v, Lo().m); }
    HRESULT put_MMin(DOUBLE v) override { return Set(Lo().m, v, false); }
    HRESULT get_MMax(DOUBLE* v) override { return Put(v, Hi().m); }
    HRESULT put_MMax(DOUBLE v) override { return Set(Hi().m, v, false); }
    // If either bound is NaN, as in an empty envelope, the subtraction yields NaN and not 0; the
    // same holds for the height.
    HRESULT get_Width(DOUBLE* w) override { return Put(w, Hi().x - Lo().x); }
    HRESULT get_Height(DOUBLE* h) override { return Put(h, Hi().y - Lo().y); }
    HRESULT PutCoords(DOUBLE xMin, DOUBLE yMin, DOUBLE xMax, DOUBLE yMax) override {
        // All four bounds must be finite, and they are checked before any is written. Unlike the
        // single setters, which accept NaN and store one bound as given, this call also sorts each
        // pair: x values 10 and 4 are stored as XMin 4 and XMax 10.
        for (double v : {xMin, yMin, xMax, yMax}) {
            HRESULT hr = CheckOrdinate(v, false, IEnvelope::iid);
            if (FAILED(hr)) return hr;
        }
        Lo().x = std::min(xMin, xMax);
        Hi().x = std::max(xMin, xMax);
        Lo().y = std::min(yMin, yMax);
        Hi().y = std::max(yMin, yMax);
        return S_OK;
    }
    HRESULT QueryCoords(DOUBLE* xMin, DOUBLE* yMin, DOUBLE* xMax, DOUBLE* yMax) override {
        if (!xMin || !yMin || !xMax || !yMax) return E_POINTER;
        *xMin = Lo().x;
        *yMin = Lo().y;
        *xMax = Hi().x;
        *yMax = Hi().y;
        return S_OK;
    }
    // The corners are live views: moving the returned point moves this envelope's bound, and a
    // change to the envelope shows in the point.
    HRESULT get_LowerLeft(IPoint** corner) override { return Corner(0, corner); }
    HRESULT get_UpperRight(IPoint** corner) override { return Corner(1, corner); }
    HRESULT Union(IEnvelope* other) override {
        if (!other) return E_POINTER;
        // Everything is read from the other envelope before this one is touched, so a failing
        // getter leaves the bounds unchanged. Only IEnvelope calls are used, so the other envelope
        // may come from another implementation.
        double b[8];
        HRESULT hr = other->QueryCoords(&b[0], &b[1], &b[2], &b[3]);
        if (SUCCEEDED(hr)) hr = other->get_ZMin(&b[4]);
        if (SUCCEEDED(hr)) hr = other->get_ZMax(&b[5]);
        if (SUCCEEDED(hr)) hr = other->get_MMin(&b[6]);
        if (SUCCEEDED(hr)) hr = other->get_MMax(&b[7]);
        if (FAILED(hr)) return hr;
        // An envelope without a complete X and Y extent is empty and adds nothing, not even its Z
        // or M range.
        if (std::isnan(b[0]) || std::isnan(b[1]) || std::isnan(b[2]) || std::isnan(b[3])) return S_OK;
        // NaN on the incoming side is ignored, and NaN on this side is replaced, so an empty
        // envelope takes over the other's bounds. With X from 0 to 10 here and 5 to 20 there,
        // `low` keeps 0 and `high` raises 10 to 20.
        auto low = [](double& mine, double v) {
            if (!std::isnan(v) && (std::isnan(mine) || v < mine)) mine = v;
        };
        auto high = [](double& mine, double v) {
            if (!std::isnan(v) && (std::isnan(mine) || v > mine)) mine = v;
        };
        low(Lo().x, b[0]);
        low(Lo().y, b[1]);
        high(Hi().x, b[2]);
        high(Hi().y, b[3]);
        low(Lo().z, b[4]);
        high(Hi().z, b[5]);
        low(Lo().m, b[6]);
        high(Hi().m, b[7]);
        return S_OK;
    }

private:
    Coord& Lo() { return m_shape.parts[0].points[0]; }
    Coord& Hi() { return m_shape.parts[0].points[1]; }
    // Takes a reference to the stored bound, so one function serves all eight setters; a refused
    // value leaves the bound as it was.
    HRESULT Set(double& field, double v, bool ordinate) {
        if (ordinate) {
            HRESULT hr = CheckOrdinate(v, true, IEnvelope::iid);
            if (FAILED(hr)) return hr;
        }
        field = v;
        return S_OK;
    }
    HRESULT Corner(size_t index, IPoint** corner) {
        if (!corner) return E_POINTER;
        *corner = nullptr;
        return NewView(index, corner);
    }
};

// Multipoints, polylines and polygons.
template <typename Main, typename... Extra>
class VertexObject : public GeometryObject<Main, IPointCollection, Extra...> {
    using Base = GeometryObject<Main, IPointCollection, Extra...>;

public:
    using Base::Base;

    HRESULT get_PointCount(LONG* count) override { return Put(count, static_cast<LONG>(this->m_shape.VertexCount())); }
    HRESULT get_Point(LONG index, IPoint** point) override {
        // The output is cleared before the index is checked, so a caller never sees a stale
        // pointer after a failure.
        if (!point) return E_POINTER;
        *point = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= this->m_shape.VertexCount())
            return Fail(E_INVALIDARG, IPointCollection::iid, u"The geometry has no vertex at that index.");
        return this->NewView(static_cast<size_t>(index), point);
    }
    HRESULT AddPoint(IPoint* point) override {
        // The point is read into a local value first. It may be a view of a vertex of this same
        // geometry, whose storage can move when the vector grows.
        Coord c;
        HRESULT hr = ReadPoint(point, IPointCollection::iid, c);
        if (FAILED(hr)) return hr;
        return com::Guard(IPointCollection::iid, [&] {
            auto& parts = this->m_shape.parts;
            // A new or emptied polyline or polygon has no parts, so the first point opens one.
            // Later points go to the last part; a further part begins only with StartPart.
            if (parts.empty()) parts.emplace_back();
            parts.back().points.push_back(c);
            return S_OK;
        });
    }
    HRESULT UpdatePoint(LONG index, IPoint* point) override {
        Coord c;
        HRESULT hr = ReadPoint(point, IPointCollection::iid, c);
        if (FAILED(hr)) return hr;
        // A negative index is caught before the cast to the unsigned type, and Vertex gives null
        // for an index past the end. The vertex is replaced as a whole, Z and M included.
        Coord* v = index < 0 ? nullptr : this->m_shape.Vertex(static_cast<size_t>(index));
        if (!v) return Fail(E_INVALIDARG, IPointCollection::iid, u"The geometry has no vertex at that index.");
        *v = c;
        return S_OK;
    }
};

class Multipoint final : public VertexObject<IMultipoint> {
public:
    Multipoint() : VertexObject(tavoGeometryMultipoint) {}
};

// Polylines and polygons.
template <typename Main, typename... Extra>
class Polycurve : public VertexObject<Main, ISegmentCollection, IZ, Extra...> {
    using Base = VertexObject<Main, ISegmentCollection, IZ, Extra...>;

public:
    using Base::Base;

    // ISegmentCollection
    HRESULT get_SegmentCount(LONG* count) override {
        size_t n = 0;
        for (const Part& p : this->m_shape.parts) n += p.SegmentCount();
        return Put(count, static_cast<LONG>(n));
    }
    HRESULT get_PartCount(LONG* count) override { return Put(count, static_cast<LONG>(this->m_shape.parts.size())); }
    HRESULT HasNonLinearSegments(VARIANT_BOOL* nonLinear) override {
        return Put(nonLinear, Bool(this->m_shape.HasArcs()));
    }
    // Opens a new part with one vertex and no arcs, which then becomes the target of AddPoint and
    // AddArcTo. Earlier parts are not touched.
    HRESULT StartPart(IPoint* from) override {
        Coord c;
        HRESULT hr = ReadPoint(from, ISegmentCollection::iid, c);
        if (FAILED(hr)) return hr;
        return com::Guard(ISegmentCollection::iid, [&] {
            this->m_shape.parts.push_back(Part{{c}, {}});
            return S_OK;
        });
    }
    HRESULT AddArcTo(IPoint* through, IPoint* to) override {
        Coord mid, end;
        HRESULT hr = ReadPoint(through, ISegmentCollection::iid, mid);
        if (SUCCEEDED(hr)) hr = ReadPoint(to, ISegmentCollection::iid, end);
        if (FAILED(hr)) return hr;
        if (this->m_shape.parts.empty())
            return Fail(E_INVALIDARG, ISegmentCollection::iid, u"An arc needs a part to start from.");
        return com::Guard(ISegmentCollection::iid, [&] {
            Part& part = this->m_shape.parts.back();
            // Reserving first means that the final push_back cannot fail for lack of memory. If
            // the reserve or the arc's insertion throws, no end point has been added, so an arc is
            // never recorded without its end vertex.
            part.points.reserve(part.points.size() + 1);
            // An arc stores the index of its start vertex and the point it passes through; its end
            // is the next vertex. With three points in the part (0 to 2) the arc gets index 2 and
            // the end point becomes vertex 3. The middle point is not itself added to the
            // vertices.
            part.arcs.push_back(Arc{static_cast<uint32_t>(part.points.size() - 1), mid});
            part.points.push_back(end);
            return S_OK;
        });
    }

    // IZ
    HRESULT SetConstantZ(DOUBLE z) override {
        // Overwrites the Z values only; whether the geometry is Z aware is a separate setting.
        this->m_shape.ForEachCoord([z](Coord& c) { c.z = z; });
        return S_OK;
    }

    // ICurve
    HRESULT Densify(DOUBLE maxSegmentLength, DOUBLE maxDeviation) override {
        HRESULT hr = CheckNumber(maxSegmentLength, ICurve::iid);
        if (SUCCEEDED(hr)) hr = CheckNumber(maxDeviation, ICurve::iid);
        if (FAILED(hr)) return hr;
        return com::Guard(ICurve::iid, [&] {
            // The work is done on a copy that is moved in at the end, so an exception halfway
            // leaves the geometry intact. The vertices may be renumbered, so views handed out
            // earlier can afterwards refer to other vertices.
            Shape s = this->m_shape;
            geometry::Densify(s, maxSegmentLength, maxDeviation);
            this->m_shape = std::move(s);
            return S_OK;
        });
    }
    HRESULT Generalize(DOUBLE maxAllowableOffset) override {
        // Written as a negated comparison because NaN fails every comparison: this refuses NaN
        // together with negative numbers, while 0 is allowed.
        if (!(maxAllowableOffset >= 0))
            return Fail(E_INVALIDARG, ICurve::iid, u"The largest offset of a generalization is a number of 0 or more.");
        return com::Guard(ICurve::iid, [&] {
            Shape s = this->m_shape;
            geometry::Generalize(s, maxAllowableOffset);
            this->m_shape = std::move(s);
            return S_OK;
        });
    }
    HRESULT get_Length(DOUBLE* length) override { return Put(length, geometry::Length(this->m_shape)); }
};

class Polyline final : public Polycurve<IPolyline> {
public:
    Polyline() : Polycurve(tavoGeometryPolyline) {}
};

// Rings are stored as they are added. Adding points does not repeat the first vertex at the end;
// that happens when Close is called.
class Polygon final : public Polycurve<IPolygon, IArea> {
public:
    Polygon() : Polycurve(tavoGeometryPolygon) {}

    HRESULT get_Area(DOUBLE* area) override {
        return com::Guard(IArea::iid, [&] { return Put(area, geometry::Area(m_shape)); });
    }

    HRESULT Close() override {
        return com::Guard(IPolygon::iid, [&] {
            for (Part& ring : m_shape.parts) {
                const Coord first = ring.points.front();
                const Coord& last = ring.points.back();
                // Only X and Y decide whether a ring is closed, and they are compared exactly. A
                // ring (0,0), (4,0), (4,3) gains a fourth vertex (0,0) with the first one's Z and
                // M, and a second call adds nothing. A ring of one vertex stays as it is.
                if (ring.points.size() > 1 && (first.x != last.x || first.y != last.y)) ring.points.push_back(first);
            }
            return S_OK;
        });
    }
};

template <typename T>
HRESULT Create(Shape* shape, IGeometry** out) {
    // The nothrow form returns null when the object's memory cannot be had, which becomes
    // E_OUTOFMEMORY.
    T* obj = new (std::nothrow) T();
    if (!obj) return E_OUTOFMEMORY;
    // Replaces the empty shape made by the constructor. T must match the shape's type, which the
    // switch in NewGeometry ensures; a mismatch would break the fixed indexing in Point and
    // Envelope.
    if (shape) obj->ShapeData()->operator=(std::move(*shape));
    *out = obj;  // the object's one reference
    return S_OK;
}

}  // namespace

// When `out` points at the object's own shape, no reference is held for it: the caller must keep
// the geometry alive and unchanged while using the pointer. When it points at `scratch`, it lives
// as long as the caller's variable.
HRESULT ShapeOf(IUnknown* geometry, REFIID iid, Shape& scratch, const Shape*& out) {
    out = nullptr;
    if (!geometry) return E_POINTER;
    // Answering IShapeAccess is what marks a geometry as belonging to this engine; an object that
    // lacks it is refused even if it implements the geometry interfaces.
    ComPtr<IShapeAccess> access(geometry);
    if (!access) return Fail(E_INVALIDARG, iid, u"The geometry is not one of this platform's geometries.");
    if (Shape* own = access->ShapeData()) {
        out = own;
        return S_OK;
    }
    HRESULT hr = access->CopyShape(scratch);
    // Set only after a successful copy, so `out` stays null for a vertex that has gone.
    if (SUCCEEDED(hr)) out = &scratch;
    return hr;
}

// The caller receives the only reference, and `shape` is left moved from on success. The type
// decides the class, and a type without a case here gives E_INVALIDARG.
HRESULT NewGeometry(Shape&& shape, IGeometry** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    switch (shape.type) {
        case tavoGeometryPoint: return Create<Point>(&shape, out);
        case tavoGeometryMultipoint: return Create<Multipoint>(&shape, out);
        case tavoGeometryPolyline: return Create<Polyline>(&shape, out);
        case tavoGeometryPolygon: return Create<Polygon>(&shape, out);
        case tavoGeometryEnvelope: return Create<Envelope>(&shape, out);
        default: return E_INVALIDARG;
    }
}

HRESULT CreateGeometryOfType(tavoGeometryType type, IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // These objects cannot be built as the inner part of another COM object, so an outer unknown
    // is refused.
    if (outer) return CLASS_E_NOAGGREGATION;
    return com::Guard(IGeometry::iid, [&] {
        ComPtr<IGeometry> g;
        HRESULT hr = NewGeometry(Shape::Make(type), &g);
        return FAILED(hr) ? hr : g->QueryInterface(riid, ppv);
    });
}

// Works through IPoint alone, so it accepts standalone points, vertex views and points of other
// implementations. On failure `out` may be partly filled, which is why callers read into a local
// before changing their geometry.
HRESULT ReadPoint(IPoint* point, REFIID iid, Coord& out) {
    if (!point) return E_POINTER;
    HRESULT hr = point->QueryCoords(&out.x, &out.y);
    if (SUCCEEDED(hr)) hr = point->get_Z(&out.z);
    if (SUCCEEDED(hr)) hr = point->get_M(&out.m);
    if (FAILED(hr)) return hr;
    // X and Y must both be finite to make a vertex; Z and M may be NaN and are passed on like
    // that.
    if (!IsFiniteXY(out)) return Fail(E_INVALIDARG, iid, u"An empty point cannot be a vertex.");
    return S_OK;
}

}  // namespace geometry
