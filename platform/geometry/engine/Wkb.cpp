/*
 * Converts shapes to ISO WKB and back, with optional Z and M and with circular arcs. Export
 * validates a shape, computes its exact size, resizes the buffer once and lets Writer fill it
 * without bounds checks, so the size functions and the write functions must agree byte for byte.
 * Import drives a bounds-checked Reader that remembers its first error; the read functions pass
 * false up the chain and ImportFromWkb turns the kept reason and position into one message.
 * Polygon rings are turned to the expected direction both ways.
 */
#include "platform/geometry/Wkb.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/geometry/GeometryErrors.h"
#include "platform/geometry/engine/Errors.h"
#include "platform/geometry/engine/Objects.h"

namespace geometry {

namespace {

// Writer::Header always announces little-endian data and the numbers are then copied as they lie
// in memory, so another host order would produce mislabelled bytes.
static_assert(std::endian::native == std::endian::little, "the writer copies little-endian doubles as they lie");

// ISO type codes.
enum WkbType : uint32_t {
    wkbPoint = 1,
    wkbLineString = 2,
    wkbPolygon = 3,
    wkbMultiPoint = 4,
    wkbMultiLineString = 5,
    wkbMultiPolygon = 6,
    wkbGeometryCollection = 7,
    wkbCircularString = 8,
    wkbCompoundCurve = 9,
    wkbCurvePolygon = 10,
    wkbMultiCurve = 11,
    wkbMultiSurface = 12,
};

// ---- Writing -------------------------------------------------------------------------

struct Dims {
    bool z, m;
    // The flags add as 0 or 1: XY takes 16 bytes, XYZ or XYM 24, and XYZM 32.
    size_t PointBytes() const { return 8 * (2 + z + m); }
    // A polygon is 3 in XY, 1003 with Z, 2003 with M and 3003 with both. Reader::Header takes this
    // apart again by dividing by 1000.
    uint32_t Code(uint32_t base) const { return base + (z ? 1000 : 0) + (m ? 2000 : 0); }
};

// Runs of one segment kind inside a part, for compound curves.
template <typename F>
void ForEachRun(const Part& part, F&& f) {
    // Walks segments and arcs with one cursor each, which needs the arcs ordered by segment. With
    // four segments and arcs on 1 and 2, f gets (false, 0, 1), (true, 1, 3) and (false, 3, 4).
    size_t segments = part.SegmentCount();
    size_t arc = 0, s = 0;
    while (s < segments) {
        bool isArc = arc < part.arcs.size() && part.arcs[arc].segment == s;
        size_t e = s;
        while (e < segments) {
            bool a = arc < part.arcs.size() && part.arcs[arc].segment == e;
            if (a != isArc) break;
            if (a) ++arc;
            ++e;
        }
        f(isArc, s, e);  // segments [s, e)
        s = e;
    }
}

enum class CurveKind { Line, Circular, Compound };
CurveKind KindOf(const Part& p) {
    // Tested first because a part without segments has 0 arcs for 0 segments and would otherwise
    // pass for circular.
    if (p.arcs.empty()) return CurveKind::Line;
    if (p.arcs.size() == p.SegmentCount()) return CurveKind::Circular;
    return CurveKind::Compound;
}

// Nine bytes are the order byte, the type and the count. A line run has one point more than
// segments; an arc run has its start plus two points for each arc, so two XY arcs take 9 + 5 * 16
// = 89 bytes.
size_t RunBytes(bool isArc, size_t s, size_t e, Dims d) {
    size_t points = isArc ? 1 + 2 * (e - s) : 1 + (e - s);
    return 9 + points * d.PointBytes();
}

// Must give exactly what Writer::Curve writes. In a compound curve each run carries its own header
// and repeats the joint: one XY line segment followed by one arc takes 9 + (9 + 32) + (9 + 48) =
// 107 bytes.
size_t CurveBytes(const Part& p, Dims d) {
    switch (KindOf(p)) {
        case CurveKind::Line: return 9 + p.points.size() * d.PointBytes();
        case CurveKind::Circular: return 9 + (1 + 2 * p.SegmentCount()) * d.PointBytes();
        case CurveKind::Compound: {
            size_t n = 9;
            ForEachRun(p, [&](bool isArc, size_t s, size_t e) { n += RunBytes(isArc, s, e, d); });
            return n;
        }
    }
    return 0;
}

// Knows no end of the buffer. Whoever creates it must have sized the buffer with the matching size
// function first.
class Writer {
public:
    Writer(uint8_t* p, Dims d) : m_p(p), m_d(d) {}
    void Header(uint32_t base) {
        *m_p++ = 1;
        U32(m_d.Code(base));
    }
    void U32(uint32_t v) {
        std::memcpy(m_p, &v, 4);
        m_p += 4;
    }
    void Count(size_t n) { U32(static_cast<uint32_t>(n)); }
    // X, Y, Z, M is the order on the wire; dimensions the shape does not have are left out, not
    // written as NaN.
    void Point(const Coord& c) {
        Double(c.x);
        Double(c.y);
        if (m_d.z) Double(c.z);
        if (m_d.m) Double(c.m);
    }
    void Points(const Coord* c, size_t n) {
        // A Coord always holds four doubles, so even here the array cannot be copied as one block;
        // X and Y are picked from each.
        if (!m_d.z && !m_d.m) {
            // The common case: two doubles a vertex.
            for (size_t i = 0; i < n; ++i) {
                std::memcpy(m_p, &c[i].x, 8);
                std::memcpy(m_p + 8, &c[i].y, 8);
                m_p += 16;
            }
            return;
        }
        for (size_t i = 0; i < n; ++i) Point(c[i]);
    }
    // Points of segments [s, e) of an arc run: start, then through and end of each arc.
    void ArcPoints(const Part& p, size_t s, size_t e, size_t& arc) {
        Point(p.points[s]);
        for (size_t k = s; k < e; ++k) {
            // Takes the next arc without comparing its segment, so the caller must pass a run in
            // which every segment is an arc and a cursor that stands at the run's first one.
            Point(p.arcs[arc++].through);
            Point(p.points[k + 1]);
        }
    }
    void Curve(const Part& p) {
        switch (KindOf(p)) {
            case CurveKind::Line:
                Header(wkbLineString);
                Count(p.points.size());
                Points(p.points.data(), p.points.size());
                return;
            case CurveKind::Circular: {
                Header(wkbCircularString);
                Count(1 + 2 * p.SegmentCount());
                size_t arc = 0;
                ArcPoints(p, 0, p.SegmentCount(), arc);
                return;
            }
            case CurveKind::Compound: {
                Header(wkbCompoundCurve);
                // The number of runs precedes the runs in the data, so a first pass only counts
                // them.
                size_t runs = 0;
                ForEachRun(p, [&](bool, size_t, size_t) { ++runs; });
                Count(runs);
                // One cursor serves all runs, because the arcs are numbered over the whole part
                // while each run begins at its own segment.
                size_t arc = 0;
                ForEachRun(p, [&](bool isArc, size_t s, size_t e) {
                    if (isArc) {
                        Header(wkbCircularString);
                        Count(1 + 2 * (e - s));
                        ArcPoints(p, s, e, arc);
                    } else {
                        Header(wkbLineString);
                        // The run's last point is also the first point of the next run and is
                        // written in both; ReadStringBody checks this repetition and drops it.
                        Count(e - s + 1);
                        Points(&p.points[s], e - s + 1);
                    }
                });
                return;
            }
        }
    }
    uint8_t* End() const { return m_p; }

private:
    void Double(double v) {
        std::memcpy(m_p, &v, 8);
        m_p += 8;
    }
    uint8_t* m_p;
    Dims m_d;
};

// A straight ring is only a count and points, while a curved polygon holds complete curves with
// headers. A square in XY, five points with the closing one, takes 9 + 4 + 80 = 93 bytes.
size_t PolygonBytes(const Shape& s, const std::vector<size_t>& group, Dims d, bool curved) {
    size_t n = 9;
    for (size_t r : group) n += curved ? CurveBytes(s.parts[r], d) : 4 + s.parts[r].points.size() * d.PointBytes();
    return n;
}

// The group lists the outer ring first and its holes after it, and that order is what tells them
// apart in WKB.
void WritePolygon(Writer& w, const Shape& s, const std::vector<size_t>& group, bool curved) {
    w.Header(curved ? wkbCurvePolygon : wkbPolygon);
    w.Count(group.size());
    for (size_t r : group) {
        const Part& ring = s.parts[r];
        if (curved) {
            // In a curved polygon a ring without arcs goes out as a line string with a header, so
            // every ring has the same form.
            w.Curve(ring);
        } else {
            w.Count(ring.points.size());
            w.Points(ring.points.data(), ring.points.size());
        }
    }
}

bool GroupHasArcs(const Shape& s, const std::vector<size_t>& group) {
    for (size_t r : group)
        if (!s.parts[r].arcs.empty()) return true;
    return false;
}

HRESULT WriteShape(const Shape& shape, std::vector<uint8_t>& out) {
    std::u16string why;
    // Checked before anything is sized, since the branches below index into parts and points
    // without testing. A refused shape leaves the output untouched.
    if (!Validate(shape, why)) return Fail(GEOM_E_INVALID_GEOMETRY, IGeometry::iid, why);
    Dims d{shape.zAware, shape.mAware};
    switch (shape.type) {
        case tavoGeometryPoint: {
            // A point has no count, so it is a 5-byte header and its coordinates: 21 bytes in XY,
            // 37 with Z and M.
            out.resize(5 + d.PointBytes());
            Writer w(out.data(), d);
            w.Header(wkbPoint);
            w.Point(shape.parts[0].points[0]);
            return S_OK;
        }
        case tavoGeometryMultipoint: {
            const auto& pts = shape.parts[0].points;
            // Each member repeats the full point header, so three XY points take 9 + 3 * 21 = 72
            // bytes.
            out.resize(9 + pts.size() * (5 + d.PointBytes()));
            Writer w(out.data(), d);
            w.Header(wkbMultiPoint);
            w.Count(pts.size());
            for (const Coord& c : pts) {
                w.Header(wkbPoint);
                w.Point(c);
            }
            return S_OK;
        }
        case tavoGeometryPolyline: {
            const auto& parts = shape.parts;
            // A single path goes out as a plain curve, without a collection around it.
            if (parts.size() == 1) {
                out.resize(CurveBytes(parts[0], d));
                Writer(out.data(), d).Curve(parts[0]);
                return S_OK;
            }
            size_t n = 9;
            for (const Part& p : parts) n += CurveBytes(p, d);
            out.resize(n);
            Writer w(out.data(), d);
            // An empty polyline becomes a line string with a count of 0, for which the 9 bytes
            // already set aside are exact.
            if (parts.empty()) {
                w.Header(wkbLineString);
                w.Count(0);
                return S_OK;
            }
            // One arc anywhere makes the whole collection a multicurve; its straight paths are
            // still written as line strings.
            w.Header(shape.HasArcs() ? wkbMultiCurve : wkbMultiLineString);
            w.Count(parts.size());
            for (const Part& p : parts) w.Curve(p);
            return S_OK;
        }
        case tavoGeometryPolygon: {
            std::vector<char> reversed;
            auto groups = GroupRings(shape, reversed);
            // s stays on the caller's shape unless a ring must be turned. The copy is declared
            // outside the loop because s may point to it until the writing is done.
            const Shape* s = &shape;
            Shape turned;
            // The loop only looks for the first flagged ring. Then it copies the shape once, turns
            // every flagged ring in the copy and stops, so well-directed polygons cost no copy.
            for (char r : reversed) {
                if (!r) continue;
                turned = shape;
                for (size_t i = 0; i < reversed.size(); ++i)
                    if (reversed[i]) ReversePart(turned.parts[i]);
                s = &turned;
                break;
            }
            bool curved = shape.HasArcs();
            if (groups.size() == 1) {
                out.resize(PolygonBytes(*s, groups[0], d, curved));
                Writer w(out.data(), d);
                WritePolygon(w, *s, groups[0], curved);
                return S_OK;
            }
            size_t n = 9;
            // The curved test is made per polygon, so straight members of a multisurface stay
            // plain polygons. WritePolygon below must get the same condition, or sizes and bytes
            // would drift apart.
            for (const auto& g : groups) n += PolygonBytes(*s, g, d, curved && GroupHasArcs(*s, g));
            out.resize(groups.empty() ? 9 : n);
            Writer w(out.data(), d);
            if (groups.empty()) {
                w.Header(wkbPolygon);
                w.Count(0);
                return S_OK;
            }
            w.Header(curved ? wkbMultiSurface : wkbMultiPolygon);
            w.Count(groups.size());
            for (const auto& g : groups) WritePolygon(w, *s, g, curved && GroupHasArcs(*s, g));
            return S_OK;
        }
        case tavoGeometryEnvelope: {
            // Envelopes are written in XY whatever their awareness, as the ring is built from X
            // and Y alone.
            Dims flat{false, false};
            if (shape.IsEmpty()) {
                out.resize(9);
                Writer w(out.data(), flat);
                w.Header(wkbPolygon);
                w.Count(0);
                return S_OK;
            }
            const Coord& lo = shape.parts[0].points[0];
            const Coord& hi = shape.parts[0].points[1];
            // Counter-clockwise from the lower-left corner, with that corner repeated at the end
            // to close the ring. Z and M stay NaN and are not written.
            Coord ring[5] = {{lo.x, lo.y}, {hi.x, lo.y}, {hi.x, hi.y}, {lo.x, hi.y}, {lo.x, lo.y}};
            // Polygon header and ring count, the count of points, and five XY points: 93 bytes.
            out.resize(9 + 4 + 5 * 16);
            Writer w(out.data(), flat);
            w.Header(wkbPolygon);
            w.Count(1);
            w.Count(5);
            w.Points(ring, 5);
            return S_OK;
        }
        default: return Fail(E_INVALIDARG, IGeometry::iid, u"The geometry has no WKB form.");
    }
}

// ---- Reading -------------------------------------------------------------------------

uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }

// Holds a position that only moves forward between m_begin and m_end. U32 and Double do not check
// the space left, so Need or Count has to come before them.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_begin(data), m_p(data), m_end(data + size) {}

    bool Failed() const { return m_failed; }
    HRESULT Error() const { return m_error; }
    const std::u16string& Why() const { return m_why; }
    size_t Offset() const { return static_cast<size_t>(m_p - m_begin); }
    bool AtEnd() const { return m_p == m_end; }

    // Always returns false, so a caller can report and leave in one statement. Only the first
    // reason is kept; later calls on the way out cannot replace it.
    bool Malformed(std::u16string_view why, HRESULT hr = GEOM_E_MALFORMED_WKB) {
        if (!m_failed) {
            m_failed = true;
            m_error = hr;
            m_why = why;
        }
        return false;
    }

    // A geometry's byte order and type; base and dims of the type.
    bool Header(uint32_t& base, Dims& d) {
        if (!Need(5, u"The WKB ends inside a geometry's header.")) return false;
        uint8_t order = *m_p++;
        if (order > 1) return Malformed(u"A geometry of the WKB has an unknown byte order.");
        // Set anew by each header, so members of a collection may use another byte order than the
        // collection. Data without a header of its own, such as a plain ring, follows the header
        // read last.
        m_swap = order == 0;
        uint32_t code = U32();
        // For example 3010 gives dim 3 and base 10, a curve polygon with Z and M.
        uint32_t dim = code / 1000;
        base = code % 1000;
        // Codes up to 17 pass here even when the model has no place for them, so that ReadTop can
        // call them unsupported instead of malformed.
        if (dim > 3 || base == 0 || base > 17) return Malformed(u"The WKB has an unknown geometry type.");
        d = Dims{dim == 1 || dim == 3, dim == 2 || dim == 3};
        return true;
    }
    bool Count(uint32_t& n, size_t minBytesEach) {
        if (!Need(4, u"The WKB ends before a count.")) return false;
        n = U32();
        // Rejects a count the remaining bytes cannot hold before a caller allocates for it: with
        // 100 bytes left and 16 per XY point, 6 passes and 7 fails. Dividing avoids the overflow
        // that multiplying could bring. A minimum of 0 skips the test.
        if (minBytesEach && n > Remaining() / minBytesEach)
            return Malformed(u"A count of the WKB passes the end of the data.");
        return true;
    }
    // One coordinate record; X and Y must be finite unless `emptyAllowed` and both NaN.
    bool ReadCoord(Dims d, Coord& c, bool emptyAllowed = false) {
        if (!Need(d.PointBytes(), u"The WKB ends inside a coordinate.")) return false;
        c.x = Double();
        c.y = Double();
        c.z = d.z ? Double() : kNaN;
        c.m = d.m ? Double() : kNaN;
        bool empty = std::isnan(c.x) && std::isnan(c.y);
        // Only a pair of NaNs can count as empty. One NaN beside a number is refused even where
        // empty points are allowed.
        if (!(emptyAllowed && empty) && !IsFiniteXY(c))
            return Malformed(u"A coordinate of the WKB has an X or Y that is not a finite number.");
        // NaN passes for Z and M, because that is how the model marks a value that is not set.
        if (std::isinf(c.z) || std::isinf(c.m))
            return Malformed(u"A coordinate of the WKB has an infinite Z or M.");
        return true;
    }
    // Appends a counted run of coordinates to out.
    bool Points(Dims d, std::vector<Coord>& out) {
        // On failure `out` may already have grown and hold unread entries; the import then drops
        // the whole shape.
        uint32_t n;
        if (!Count(n, d.PointBytes())) return false;
        size_t first = out.size();
        out.resize(first + n);
        Coord* c = out.data() + first;
        // Finiteness is gathered in one flag and tested after the loop. The position reported for
        // a bad vertex is therefore the end of the run here, while the general path below stops
        // right after the bad coordinate.
        if (!d.z && !d.m && !m_swap) {
            // The common case, whose bytes the count has checked: two doubles a vertex.
            bool finite = true;
            for (uint32_t i = 0; i < n; ++i) {
                std::memcpy(&c[i].x, m_p, 8);
                std::memcpy(&c[i].y, m_p + 8, 8);
                m_p += 16;
                finite &= IsFiniteXY(c[i]);
            }
            if (!finite) return Malformed(u"A coordinate of the WKB has an X or Y that is not a finite number.");
            return Counted(n);
        }
        for (uint32_t i = 0; i < n; ++i)
            if (!ReadCoord(d, c[i])) return false;
        return Counted(n);
    }
    // Keeps the total of vertices within what the point collection can number.
    bool Counted(size_t n) {
        // The total runs over the whole geometry, not one part, so many small parts meet the same
        // limit as a large one.
        m_vertices += n;
        if (m_vertices > 0x7FFFFFFF) return Malformed(u"The WKB has more vertices than a geometry can hold.");
        return true;
    }

private:
    size_t Remaining() const { return static_cast<size_t>(m_end - m_p); }
    bool Need(size_t n, std::u16string_view why) {
        if (Remaining() < n) return Malformed(why);
        return true;
    }
    uint32_t U32() {
        uint32_t v;
        // Copied instead of read through a cast pointer, as numbers in WKB can lie at any address,
        // for instance right after the single order byte.
        std::memcpy(&v, m_p, 4);
        m_p += 4;
        return m_swap ? Swap(v) : v;
    }
    double Double() {
        uint64_t v;
        std::memcpy(&v, m_p, 8);
        m_p += 8;
        // The bytes are swapped as an integer and only then taken as a double.
        if (m_swap) v = Swap(v);
        return std::bit_cast<double>(v);
    }

    const uint8_t* m_begin;
    const uint8_t* m_p;
    const uint8_t* m_end;
    // Byte order of the header read last: true when its data must be swapped.
    bool m_swap = false;
    bool m_failed = false;
    HRESULT m_error = S_OK;
    std::u16string m_why;
    size_t m_vertices = 0;
};

// Reports the mismatch itself, so callers only have to return false.
bool SameDims(Reader& r, Dims a, Dims b) {
    if (a.z == b.z && a.m == b.m) return true;
    return r.Malformed(u"A member of a WKB collection has other dimensions than the collection.");
}

// Appends the points of a line or circular string body to `part` (whose last point, when
// it has one, is the string's first point and is not added again).
bool ReadStringBody(Reader& r, Dims d, bool circular, Part& part) {
    if (!circular && part.points.empty()) {
        // A line that starts a part is read in place.
        if (!r.Points(d, part.points)) return false;
        // No points at all is an empty line and is accepted; exactly one is not.
        if (part.points.size() == 1) return r.Malformed(u"A line of the WKB has a single point.");
        return true;
    }
    // Read aside first, because the first point may have to be compared with the end of the path
    // and left out.
    std::vector<Coord> pts;
    if (!r.Points(d, pts)) return false;
    // Adds nothing and still succeeds; ReadCompoundBody notices the empty piece by the unchanged
    // number of points.
    if (pts.empty()) return true;
    if (!circular && pts.size() < 2) return r.Malformed(u"A line of the WKB has a single point.");
    // A circular string is a start point plus two points for each arc, so valid counts are 3, 5, 7
    // and so on.
    if (circular && (pts.size() < 3 || pts.size() % 2 == 0))
        return r.Malformed(u"A circular string of the WKB has an even number of points or fewer than three.");
    size_t first = 0;
    if (!part.points.empty()) {
        const Coord& end = part.points.back();
        // The joint must match exactly in X and Y. Z and M are not compared, and the values
        // already in the path are kept.
        if (end.x != pts[0].x || end.y != pts[0].y)
            return r.Malformed(u"The pieces of a compound curve in the WKB do not join.");
        first = 1;
    } else {
        // Only circular strings get here, as a line that starts a part was handled at the top.
        part.points.push_back(pts[0]);
        first = 1;
    }
    if (!circular) {
        part.points.insert(part.points.end(), pts.begin() + static_cast<std::ptrdiff_t>(first), pts.end());
        return true;
    }
    // Pairs of a through point and an end point follow the start. Five points give two arcs,
    // through pts[1] to pts[2] and through pts[3] to pts[4].
    for (size_t i = 1; i + 1 < pts.size(); i += 2) {
        // The arc is recorded before its end point is added, so the index of the last point is the
        // number of the segment about to be made. This also keeps the arcs ordered by segment.
        part.arcs.push_back(Arc{static_cast<uint32_t>(part.points.size() - 1), pts[i]});
        part.points.push_back(pts[i + 1]);
    }
    return true;
}

// The members of a compound curve, appended to `part` as one path.
bool ReadCompoundBody(Reader& r, Dims d, Part& part) {
    uint32_t n;
    // The smallest member is a header and a count, 9 bytes.
    if (!r.Count(n, 9)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t memberBase;
        Dims md;
        if (!r.Header(memberBase, md) || !SameDims(r, d, md)) return false;
        // Compound curves do not nest, so the reading never goes deeper here.
        if (memberBase != wkbLineString && memberBase != wkbCircularString)
            return r.Malformed(u"A compound curve of the WKB holds something other than lines and arcs.");
        size_t before = part.points.size();
        if (!ReadStringBody(r, d, memberBase == wkbCircularString, part)) return false;
        if (part.points.size() == before) return r.Malformed(u"A compound curve of the WKB holds an empty piece.");
    }
    return true;
}

// The body of a curve whose header was read: LineString, CircularString or CompoundCurve.
bool ReadCurveBody(Reader& r, uint32_t base, Dims d, Part& part) {
    if (base == wkbLineString || base == wkbCircularString)
        return ReadStringBody(r, d, base == wkbCircularString, part);
    if (base == wkbCompoundCurve) return ReadCompoundBody(r, d, part);
    return r.Malformed(u"A curve of the WKB is of a kind that cannot stand there.");
}

// A curve with its header.
bool ReadCurve(Reader& r, Dims outer, Part& part) {
    uint32_t base;
    Dims d;
    if (!r.Header(base, d) || !SameDims(r, outer, d)) return false;
    return ReadCurveBody(r, base, d, part);
}

bool CheckRing(Reader& r, const Part& ring) {
    if (ring.points.empty()) return r.Malformed(u"A ring of the WKB is empty.");
    const Coord& a = ring.points.front();
    const Coord& b = ring.points.back();
    // The bytes themselves are readable here, so the error is that of an invalid geometry and not
    // of malformed WKB.
    if (a.x != b.x || a.y != b.y) return r.Malformed(u"A ring of the WKB is not closed.", GEOM_E_INVALID_GEOMETRY);
    // A straight ring needs a triangle and its closing point. With arcs fewer will do, since
    // through points are not among the points: a circle of two half arcs has only three.
    if (ring.points.size() < (ring.arcs.empty() ? 4u : 2u))
        return r.Malformed(u"A ring of the WKB has too few points.", GEOM_E_INVALID_GEOMETRY);
    return true;
}

// The rings of one polygon (curved: rings with headers), outer ring counter-clockwise.
bool ReadPolygonBody(Reader& r, Dims d, bool curved, Shape& shape) {
    uint32_t n;
    // Even an empty plain ring has a 4-byte count. For curved rings this bound is looser than need
    // be, and the reads that follow do their own checks.
    if (!r.Count(n, 4)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        Part ring;
        if (curved) {
            if (!ReadCurve(r, d, ring)) return false;
        } else {
            if (!r.Points(d, ring.points)) return false;
        }
        if (!CheckRing(r, ring)) return false;
        // The position decides the role: the first ring is the outer one and the rest are holes. A
        // ring running the wrong way is turned rather than refused; one with an area of 0 stays as
        // it is.
        double area = SignedArea(ring);
        if ((i == 0 && area < 0) || (i > 0 && area > 0)) ReversePart(ring);
        // Rings of all polygons end up in one flat list. Which hole belongs to which outer ring is
        // not stored, and export works it out again with GroupRings.
        shape.parts.push_back(std::move(ring));
    }
    return true;
}

// Curved members are accepted only inside a multisurface; in a multipolygon they are an error.
bool ReadPolygonMember(Reader& r, Dims outer, bool curvedAllowed, Shape& shape) {
    uint32_t base;
    Dims d;
    if (!r.Header(base, d) || !SameDims(r, outer, d)) return false;
    if (base == wkbPolygon) return ReadPolygonBody(r, d, false, shape);
    if (base == wkbCurvePolygon && curvedAllowed) return ReadPolygonBody(r, d, true, shape);
    return r.Malformed(u"A collection of surfaces in the WKB holds something other than polygons.");
}

bool ReadTop(Reader& r, Shape& shape) {
    uint32_t base;
    Dims d;
    if (!r.Header(base, d)) return false;
    shape.zAware = d.z;
    shape.mAware = d.m;
    switch (base) {
        case wkbPoint: {
            shape.type = tavoGeometryPoint;
            shape.parts.assign(1, Part{{Coord{}}, {}});
            // A point with NaN for both X and Y is kept as the model's empty point.
            return r.ReadCoord(d, shape.parts[0].points[0], true) && r.Counted(1);
        }
        case wkbMultiPoint: {
            shape.type = tavoGeometryMultipoint;
            shape.parts.assign(1, Part{});
            uint32_t n;
            // A member is a header and a coordinate record, 21 bytes in XY. As the count has
            // passed this test, the reserve below is bounded by the size of the data.
            if (!r.Count(n, 5 + d.PointBytes())) return false;
            auto& pts = shape.parts[0].points;
            pts.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t memberBase;
                Dims md;
                if (!r.Header(memberBase, md) || !SameDims(r, d, md)) return false;
                if (memberBase != wkbPoint) return r.Malformed(u"A multipoint of the WKB holds something other than points.");
                Coord c;
                if (!r.ReadCoord(d, c, true)) return false;
                // Empty members are dropped, so a multipoint of three with one empty point has two
                // points.
                if (IsFiniteXY(c)) pts.push_back(c);
            }
            return r.Counted(pts.size());
        }
        case wkbLineString:
        case wkbCircularString:
        case wkbCompoundCurve:
        case wkbMultiLineString:
        case wkbMultiCurve: {
            shape.type = tavoGeometryPolyline;
            // Empty lines are not kept as parts. An empty line string thus becomes a polyline
            // without parts, which WriteShape turns back into a line string with a count of 0.
            auto take = [&](Part&& p) {
                if (!p.points.empty()) shape.parts.push_back(std::move(p));
            };
            if (base != wkbMultiLineString && base != wkbMultiCurve) {
                Part p;
                if (!ReadCurveBody(r, base, d, p)) return false;
                take(std::move(p));
                return true;
            }
            uint32_t n;
            if (!r.Count(n, 9)) return false;
            for (uint32_t i = 0; i < n; ++i) {
                Part p;
                // A multilinestring takes line strings only, while a multicurve also takes
                // circular strings and compound curves through ReadCurve.
                if (base == wkbMultiLineString) {
                    uint32_t memberBase;
                    Dims md;
                    if (!r.Header(memberBase, md) || !SameDims(r, d, md)) return false;
                    if (memberBase != wkbLineString)
                        return r.Malformed(u"A multilinestring of the WKB holds something other than lines.");
                    if (!ReadStringBody(r, d, false, p)) return false;
                } else if (!ReadCurve(r, d, p)) {
                    return false;
                }
                take(std::move(p));
            }
            return true;
        }
        case wkbPolygon:
        case wkbCurvePolygon: {
            shape.type = tavoGeometryPolygon;
            return ReadPolygonBody(r, d, base == wkbCurvePolygon, shape);
        }
        case wkbMultiPolygon:
        case wkbMultiSurface: {
            shape.type = tavoGeometryPolygon;
            uint32_t n;
            // Even a polygon without rings needs 9 bytes, its header and its count.
            if (!r.Count(n, 9)) return false;
            for (uint32_t i = 0; i < n; ++i)
                if (!ReadPolygonMember(r, d, base == wkbMultiSurface, shape)) return false;
            return true;
        }
        // Type 7 and types 13 to 17 end here: Header let them pass, and no case above takes them.
        default:
            return r.Malformed(u"The WKB holds a kind of geometry (a collection, a surface of triangles) that "
                               u"has no place in the model.",
                               GEOM_E_UNSUPPORTED_TYPE);
    }
}

}  // namespace

HRESULT ExportToWkb(IGeometry* geometry, std::vector<uint8_t>& wkb) {
    return com::Guard(IGeometry::iid, [&] {
        // Declared next to the pointer so that it outlives the write, in case ShapeOf makes
        // `shape` point at it.
        Shape scratch;
        const Shape* shape = nullptr;
        HRESULT hr = ShapeOf(geometry, IGeometry::iid, scratch, shape);
        if (FAILED(hr)) return hr;
        return WriteShape(*shape, wkb);
    });
}

HRESULT ImportFromWkb(const uint8_t* data, size_t size, ISpatialReference* sr, IGeometry** geometry) {
    if (!geometry) return E_POINTER;
    *geometry = nullptr;
    // Null with a size of 0 is let through and then fails as malformed in the first header check.
    if (!data && size) return E_POINTER;
    return com::Guard(IGeometry::iid, [&] {
        Reader r(data, size);
        Shape shape;
        bool ok = ReadTop(r, shape);
        // The data must hold exactly one geometry, so leftover bytes are an error even when the
        // geometry itself was read.
        if (ok && !r.AtEnd()) ok = r.Malformed(u"The WKB has bytes after the end of its geometry.");
        if (!ok) {
            std::u16string why = r.Why();
            std::string offset = std::to_string(r.Offset());
            // Takes off the closing full stop so that the position can go before it: data that
            // stops after its first header gives "The WKB ends before a count (at byte 5)." Every
            // reason passed to Malformed must therefore end with a full stop.
            why.pop_back();
            why += u" (at byte ";
            // The digits are plain ASCII, so widening each char to a char16_t is enough.
            why.append(offset.begin(), offset.end());
            why += u").";
            return Fail(r.Error(), IGeometry::iid, why);
        }
        // WKB in this form names no coordinate system, so the caller's reference is taken as it
        // is, and the coordinates are not projected.
        shape.sr = sr;
        return NewGeometry(std::move(shape), geometry);
    });
}

}  // namespace geometry
