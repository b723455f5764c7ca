// Predicates and overlay through GEOS's reentrant C API. Each thread has its own GEOS
// context whose error and notice handlers keep the messages (GEOS catches its own
// exceptions inside the C API and reports them there); a failing call becomes an HRESULT
// with the message as error info. GEOS has no curves here, so arcs are densified before a
// shape goes to it.
#include <geos_c.h>

#include <memory>

#include "platform/geometry/GeometryErrors.h"
#include "platform/geometry/engine/Errors.h"
#include "platform/geometry/engine/Operations.h"

namespace geometry {

namespace {

// Owns one GEOS context and the last messages it reported. The context holds the addresses of
// m_error and m_notice, so the object has to stay where it was built.
class GeosThread {
public:
    GeosThread() {
        m_handle = GEOS_init_r();
        // The handle stays null when GEOS cannot start; ToGeos checks for that and answers
        // E_OUTOFMEMORY.
        if (!m_handle) return;
        GEOSContext_setErrorMessageHandler_r(m_handle, &GeosThread::Keep, &m_error);
        GEOSContext_setNoticeMessageHandler_r(m_handle, &GeosThread::Keep, &m_notice);
    }
    ~GeosThread() {
        if (m_handle) GEOS_finish_r(m_handle);
    }
    // A copy would finish the same context twice, and the handlers would still write to the
    // strings of the first object.
    GeosThread(const GeosThread&) = delete;
    GeosThread& operator=(const GeosThread&) = delete;

    GEOSContextHandle_t Handle() const { return m_handle; }
    void Clear() {
        m_error.clear();
        m_notice.clear();
    }
    // Prefers the error text and falls back to the notice when there is none. The text is copied
    // before Clear empties both, so the next failure starts without it.
    HRESULT Failure(REFIID iid) {
        std::string detail = m_error.empty() ? m_notice : m_error;
        Clear();
        return FailUtf8(GEOM_E_OPERATION_FAILED, iid, u"The geometry engine could not compute the result", detail);
    }

private:
    // Runs as a callback inside GEOS's C code, so no exception may leave it. Each message replaces
    // the one before in the string that was registered as slot.
    static void Keep(const char* message, void* slot) {
        try {
            *static_cast<std::string*>(slot) = message ? message : "";
        } catch (...) {
            // A message that cannot be kept is lost; the failure itself is still reported.
        }
    }

    GEOSContextHandle_t m_handle = nullptr;
    std::string m_error;
    std::string m_notice;
};

GeosThread& Thread() {
    // Built on the first use in a thread and finished when the thread ends. Geometries made with
    // this handle must be destroyed before that and on the same thread, which holds for the local
    // GeomPtr variables below.
    thread_local GeosThread thread;
    return thread;
}

// Carries the context because GEOS's reentrant destroy call needs it. A default-built GeomPtr has
// a null handle and no geometry; ToGeos assigns pointer and handle together.
struct GeomDeleter {
    GEOSContextHandle_t h;
    void operator()(GEOSGeometry* g) const {
        if (g) GEOSGeom_destroy_r(h, g);
    }
};
using GeomPtr = std::unique_ptr<GEOSGeometry, GeomDeleter>;

// Translates between Shape and GEOS geometries. The building methods return raw pointers that the
// caller owns, and null means failure, with any message from GEOS kept by the thread's handlers.
class Converter {
public:
    explicit Converter(GEOSContextHandle_t h) : m_h(h) {}

    // Copies x and y, and z when asked, into a new sequence. M values are not handed to GEOS.
    GEOSCoordSequence* Sequence(const std::vector<Coord>& pts, bool z) {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(m_h, static_cast<unsigned>(pts.size()), z ? 3 : 2);
        if (!seq) return nullptr;
        for (unsigned i = 0; i < pts.size(); ++i) {
            int ok = z ? GEOSCoordSeq_setXYZ_r(m_h, seq, i, pts[i].x, pts[i].y, pts[i].z)
                       : GEOSCoordSeq_setXY_r(m_h, seq, i, pts[i].x, pts[i].y);
            if (!ok) {
                // No geometry has taken the sequence yet, so it must be released here.
                GEOSCoordSeq_destroy_r(m_h, seq);
                return nullptr;
            }
        }
        return seq;
    }
    GEOSGeometry* Line(const std::vector<Coord>& pts, bool z, bool ring) {
        GEOSCoordSequence* seq = Sequence(pts, z);
        if (!seq) return nullptr;
        // Both calls take over the sequence, even when they fail, so it is not destroyed here.
        return ring ? GEOSGeom_createLinearRing_r(m_h, seq) : GEOSGeom_createLineString_r(m_h, seq);
    }
    // Takes the members; on failure they are destroyed. GEOS owns what it was handed from
    // the call on, also when the call fails: it is not destroyed here again.
    GEOSGeometry* Collection(int type, std::vector<GEOSGeometry*>& members) {
        // One null member means that an earlier conversion failed. Checking here lets callers push
        // results without testing them, and the members that did succeed are released.
        for (GEOSGeometry* g : members)
            if (!g) return Destroy(members);
        GEOSGeometry* c = GEOSGeom_createCollection_r(m_h, type, members.data(), static_cast<unsigned>(members.size()));
        members.clear();
        return c;
    }
    // Skips null entries and returns null so that a failing method can return this call directly.
    GEOSGeometry* Destroy(std::vector<GEOSGeometry*>& members) {
        for (GEOSGeometry* g : members)
            if (g) GEOSGeom_destroy_r(m_h, g);
        members.clear();
        return nullptr;
    }
    // The group holds indexes into s.parts, the outer ring first and then its holes: {2, 0, 3}
    // makes part 2 the shell and parts 0 and 3 its holes. It must not be empty.
    GEOSGeometry* Polygon(const Shape& s, const std::vector<size_t>& group) {
        bool z = s.zAware;
        GEOSGeometry* shell = Line(s.parts[group[0]].points, z, true);
        if (!shell) return nullptr;
        std::vector<GEOSGeometry*> holes;
        for (size_t i = 1; i < group.size(); ++i) holes.push_back(Line(s.parts[group[i]].points, z, true));
        // Nothing has been handed to GEOS at this point, so one failed hole means releasing the
        // shell and the other holes here.
        for (GEOSGeometry* g : holes)
            if (!g) {
                GEOSGeom_destroy_r(m_h, shell);
                return Destroy(holes);
            }
        // The shell and holes are GEOS's from here on, whatever the call answers.
        return GEOSGeom_createPolygon_r(m_h, shell, holes.data(), static_cast<unsigned>(holes.size()));
    }

    // Reads only the points of the parts, so arcs must have been densified before. Empty points,
    // polylines, polygons and envelopes become empty GEOS geometries of a matching kind, and a
    // type without a case gives null.
    GEOSGeometry* Convert(const Shape& s) {
        bool z = s.zAware;
        switch (s.type) {
            case tavoGeometryPoint: {
                if (s.IsEmpty()) return GEOSGeom_createEmptyPoint_r(m_h);
                GEOSCoordSequence* seq = Sequence(s.parts[0].points, z);
                return seq ? GEOSGeom_createPoint_r(m_h, seq) : nullptr;
            }
            case tavoGeometryMultipoint: {
                std::vector<GEOSGeometry*> members;
                for (const Coord& c : s.parts[0].points) {
                    GEOSCoordSequence* seq = Sequence({c}, z);
                    members.push_back(seq ? GEOSGeom_createPoint_r(m_h, seq) : nullptr);
                }
                return Collection(GEOS_MULTIPOINT, members);
            }
            case tavoGeometryPolyline: {
                if (s.parts.empty()) return GEOSGeom_createEmptyLineString_r(m_h);
                if (s.parts.size() == 1) return Line(s.parts[0].points, z, false);
                std::vector<GEOSGeometry*> members;
                for (const Part& p : s.parts) members.push_back(Line(p.points, z, false));
                return Collection(GEOS_MULTILINESTRING, members);
            }
            case tavoGeometryPolygon: {
                std::vector<char> reversed;
                // Each group becomes one polygon: two outer rings, one of them with a hole, give a
                // multipolygon of two members, while a single group stays a plain polygon.
                auto groups = GroupRings(s, reversed);
                if (groups.empty()) return GEOSGeom_createEmptyPolygon_r(m_h);
                if (groups.size() == 1) return Polygon(s, groups[0]);
                std::vector<GEOSGeometry*> members;
                for (const auto& g : groups) members.push_back(Polygon(s, g));
                return Collection(GEOS_MULTIPOLYGON, members);
            }
            case tavoGeometryEnvelope: {
                if (s.IsEmpty()) return GEOSGeom_createEmptyPolygon_r(m_h);
                // An envelope keeps two points, the minimum corner and then the maximum corner;
                // only x and y go into the rectangle.
                const Coord& lo = s.parts[0].points[0];
                const Coord& hi = s.parts[0].points[1];
                return GEOSGeom_createRectangle_r(m_h, lo.x, lo.y, hi.x, hi.y);
            }
            default: return nullptr;
        }
    }

    // The members of g of one dimension, added to out.
    bool Collect(const GEOSGeometry* g, int dimension, Shape& out) {
        int type = GEOSGeomTypeId_r(m_h, g);
        switch (type) {
            case GEOS_POINT:
                if (dimension == 0 && !GEOSisEmpty_r(m_h, g)) {
                    Part p;
                    if (!Read(GEOSGeom_getCoordSeq_r(m_h, g), p.points)) return false;
                    // All points share the first part, as a multipoint expects, whereas each line
                    // or ring below gets a part of its own.
                    if (out.parts.empty()) out.parts.emplace_back();
                    out.parts[0].points.insert(out.parts[0].points.end(), p.points.begin(), p.points.end());
                }
                return true;
            case GEOS_LINESTRING:
            case GEOS_LINEARRING:
                if (dimension == 1 && !GEOSisEmpty_r(m_h, g)) {
                    Part p;
                    if (!Read(GEOSGeom_getCoordSeq_r(m_h, g), p.points)) return false;
                    out.parts.push_back(std::move(p));
                }
                return true;
            case GEOS_POLYGON: {
                if (dimension != 2 || GEOSisEmpty_r(m_h, g)) return true;
                int holes = GEOSGetNumInteriorRings_r(m_h, g);
                if (holes < 0) return false;
                // Index -1 stands for the exterior ring, so a polygon with two holes runs through
                // -1, 0 and 1 and its shell lands in out before its holes.
                for (int i = -1; i < holes; ++i) {
                    const GEOSGeometry* ring = i < 0 ? GEOSGetExteriorRing_r(m_h, g) : GEOSGetInteriorRingN_r(m_h, g, i);
                    Part p;
                    if (!ring || !Read(GEOSGeom_getCoordSeq_r(m_h, ring), p.points)) return false;
                    double area = SignedArea(p);
                    // Gives rings the model's direction whatever GEOS returned: a shell with area
                    // -4 is reversed, a hole with area -4 is left as it is.
                    if ((i < 0 && area < 0) || (i >= 0 && area > 0)) ReversePart(p);
                    out.parts.push_back(std::move(p));
                }
                return true;
            }
            default: {
                // Multi-geometries and collections arrive here. A negative count is GEOS's sign of
                // failure, and the members still belong to g, so they are not destroyed.
                int n = GEOSGetNumGeometries_r(m_h, g);
                if (n < 0) return false;
                for (int i = 0; i < n; ++i) {
                    const GEOSGeometry* member = GEOSGetGeometryN_r(m_h, g, i);
                    if (!member || !Collect(member, dimension, out)) return false;
                }
                return true;
            }
        }
    }

private:
    // Copies the coordinates out, since the sequence belongs to its geometry. With two dimensions
    // z keeps the value Coord starts with.
    bool Read(const GEOSCoordSequence* seq, std::vector<Coord>& out) {
        unsigned n = 0, dims = 0;
        if (!seq || !GEOSCoordSeq_getSize_r(m_h, seq, &n) || !GEOSCoordSeq_getDimensions_r(m_h, seq, &dims))
            return false;
        out.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            Coord& c = out[i];
            int ok = dims >= 3 ? GEOSCoordSeq_getXYZ_r(m_h, seq, i, &c.x, &c.y, &c.z)
                               : GEOSCoordSeq_getXY_r(m_h, seq, i, &c.x, &c.y);
            if (!ok) return false;
        }
        return true;
    }

    GEOSContextHandle_t m_h;
};

// Both shapes as GEOS geometries, arcs densified, after checking that they are well formed.
HRESULT ToGeos(const Shape& a, const Shape& b, GeomPtr& ga, GeomPtr& gb, REFIID iid) {
    GeosThread& t = Thread();
    if (!t.Handle()) return Fail(E_OUTOFMEMORY, iid, u"The geometry engine could not start.");
    // Drops messages left by earlier calls, which could otherwise be reported as the reason for a
    // failure in this one.
    t.Clear();
    GeomPtr* out[2] = {&ga, &gb};
    const Shape* in[2] = {&a, &b};
    Converter convert(t.Handle());
    for (int i = 0; i < 2; ++i) {
        std::u16string why;
        // Checked on the shape as given, before densifying, so the caller gets the model's own
        // reason instead of a GEOS message.
        if (!Validate(*in[i], why)) return Fail(GEOM_E_INVALID_GEOMETRY, iid, why);
        const Shape* s = in[i];
        // The input is const, so arcs are densified in a copy. It is declared outside the if
        // because s points to it until the conversion below is done.
        Shape linear;
        if (s->HasArcs()) {
            linear = *s;
            Densify(linear, 0, 0);
            s = &linear;
        }
        *out[i] = GeomPtr(convert.Convert(*s), GeomDeleter{t.Handle()});
        if (!*out[i]) return t.Failure(iid);
    }
    return S_OK;
}

// GEOS predicates answer 0 for false, 1 for true and 2 for an exception. On failure result is left
// untouched.
HRESULT Answer(char r, bool& result, REFIID iid) {
    if (r != 0 && r != 1) return Thread().Failure(iid);
    result = r == 1;
    return S_OK;
}

}  // namespace

HRESULT TestPredicate(const Shape& a, const Shape& b, Predicate predicate, bool& result, REFIID iid) {
    GeomPtr ga, gb;
    HRESULT hr = ToGeos(a, b, ga, gb, iid);
    if (FAILED(hr)) return hr;
    GEOSContextHandle_t h = Thread().Handle();
    // Starts as the exception answer, so a predicate value without a case is reported as a failure
    // and not as false.
    char r = 2;
    switch (predicate) {
        // The order of the arguments matters here and for Within: Contains asks whether a contains
        // b, Within whether a lies in b.
        case Predicate::Contains: r = GEOSContains_r(h, ga.get(), gb.get()); break;
        case Predicate::Within: r = GEOSWithin_r(h, ga.get(), gb.get()); break;
        case Predicate::Crosses: r = GEOSCrosses_r(h, ga.get(), gb.get()); break;
        case Predicate::Disjoint: r = GEOSDisjoint_r(h, ga.get(), gb.get()); break;
        case Predicate::Intersects: r = GEOSIntersects_r(h, ga.get(), gb.get()); break;
        case Predicate::Overlaps: r = GEOSOverlaps_r(h, ga.get(), gb.get()); break;
        case Predicate::Touches: r = GEOSTouches_r(h, ga.get(), gb.get()); break;
        case Predicate::Equals: r = GEOSEquals_r(h, ga.get(), gb.get()); break;
    }
    return Answer(r, result, iid);
}

HRESULT TestRelation(const Shape& a, const Shape& b, const char* pattern, bool& result, REFIID iid) {
    GeomPtr ga, gb;
    HRESULT hr = ToGeos(a, b, ga, gb, iid);
    if (FAILED(hr)) return hr;
    // The pattern is in DE-9IM form; "T********", for example, asks whether the interiors meet.
    // One that GEOS rejects comes back as a failure through Answer.
    return Answer(GEOSRelatePattern_r(Thread().Handle(), ga.get(), gb.get(), pattern), result, iid);
}

HRESULT LocateShape(const Shape& area, const Shape& shape, tavoShapeLocation& location, REFIID iid) {
    GeomPtr ga, gb;
    HRESULT hr = ToGeos(area, shape, ga, gb, iid);
    if (FAILED(hr)) return hr;
    GEOSContextHandle_t h = Thread().Handle();
    bool covers = false, meets = false;
    // Covers counts the boundary as inside, unlike Contains. For an area of 0..10 in x and y, a
    // square of 2..4 is inside, one of 8..12 across and one of 20..22 outside; a point at (0, 5)
    // is inside.
    hr = Answer(GEOSCovers_r(h, ga.get(), gb.get()), covers, iid);
    // Asked only when the area does not cover the shape. A shape that merely touches the area from
    // outside also intersects it and so counts as across.
    if (SUCCEEDED(hr) && !covers) hr = Answer(GEOSIntersects_r(h, ga.get(), gb.get()), meets, iid);
    if (FAILED(hr)) return hr;
    location = covers ? tavoShapeInside : meets ? tavoShapeAcross : tavoShapeOutside;
    return S_OK;
}

HRESULT IntersectShapes(const Shape& a, const Shape& b, tavoGeometryDimension dimension, Shape& result, REFIID iid) {
    // Maps the dimension to 0, 1 or 2, which later serves as the index into kinds and as the
    // filter for Collect. Squares of 0..10 and 10..20 in x with the same y range share just an
    // edge: dimension 1 gives that line, dimension 2 an empty polygon.
    int dim = dimension == tavoGeometry0Dimension ? 0
              : dimension == tavoGeometry1Dimension ? 1
              : dimension == tavoGeometry2Dimension ? 2
                                                    : -1;
    if (dim < 0) return Fail(E_INVALIDARG, iid, u"An intersection has the dimension of points, lines or areas.");
    GeomPtr ga, gb;
    HRESULT hr = ToGeos(a, b, ga, gb, iid);
    if (FAILED(hr)) return hr;
    GeosThread& t = Thread();
    GeomPtr r(GEOSIntersection_r(t.Handle(), ga.get(), gb.get()), GeomDeleter{t.Handle()});
    if (!r) return t.Failure(iid);
    static constexpr tavoGeometryType kinds[] = {tavoGeometryMultipoint, tavoGeometryPolyline, tavoGeometryPolygon};
    // Replaced only once GEOS has computed the intersection, so earlier failures leave result as
    // it was. It must not be the same object as a, whose flags are read after this line.
    result = Shape::Make(kinds[dim]);
    result.zAware = a.zAware;
    result.mAware = a.mAware;
    Converter convert(t.Handle());
    // Collect copies the coordinates, so result does not depend on r, which is destroyed on
    // return.
    if (!convert.Collect(r.get(), dim, result)) return t.Failure(iid);
    return S_OK;
}

}  // namespace geometry
