/*
 * Turns registry codes and WKT into CrsInfo descriptions, and moves coordinates between the
 * systems so described. The coordinate-system lookups get the thread's context from Ready, make a
 * temporary PJ and let Split and Describe copy what they need before it is destroyed. Comparison
 * and transformation go the other way: they rebuild a PJ from CrsInfo::definition and keep it,
 * together with the finished transformation, in the thread's caches. A description can therefore
 * pass between threads while a PJ stays with the thread whose context made it. Ready has to
 * succeed before Crs or Operation is called, because both use the context without testing it.
 */
#include "platform/geometry/engine/Proj.h"

#include <proj.h>

#include <charconv>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/geometry/GeometryErrors.h"
#include "platform/geometry/engine/Errors.h"
#include "platform/ulmix/Text.h"

namespace geometry {

namespace {

std::u16string Wide(const char* s) { return s ? Utf8ToUtf16(s) : std::u16string(); }

// One thread's PROJ context and caches.
class ProjThread {
public:
    ProjThread() {
        m_ctx = proj_context_create();
        if (!m_ctx) return;
        proj_context_set_enable_network(m_ctx, 0);
        // PROJ keeps this pointer and hands it back to Log, so the object must stay at one
        // address. That is one reason copying is deleted; the other is that a copy would destroy
        // the same PJ objects twice.
        proj_log_func(m_ctx, this, &ProjThread::Log);
        proj_log_level(m_ctx, PJ_LOG_ERROR);
    }
    ~ProjThread() {
        // The cached objects were made in m_ctx, so they go first and the context last.
        for (auto& [key, pj] : m_ops) proj_destroy(pj);
        for (auto& [key, pj] : m_crs) proj_destroy(pj);
        if (m_ctx) proj_context_destroy(m_ctx);
    }
    ProjThread(const ProjThread&) = delete;
    ProjThread& operator=(const ProjThread&) = delete;

    PJ_CONTEXT* Context() const { return m_ctx; }
    // The last message PROJ logged, taken once.
    std::string TakeMessage() { return std::exchange(m_message, std::string()); }

    // The context, or null after setting the reason why there is none.
    PJ_CONTEXT* Ready(REFIID iid, HRESULT& hr) {
        if (!m_ctx) {
            hr = Fail(E_OUTOFMEMORY, iid, u"PROJ could not make a context.");
            return nullptr;
        }
        // The registry is looked for until it is found once; after that the flag spares each call
        // the query. A failed look leaves the flag unset, so the next call tries again.
        if (!m_checked) {
            const char* db = proj_context_get_database_path(m_ctx);
            if (!db || !*db) {
                hr = Fail(GEOM_E_UNKNOWN_COORDINATE_SYSTEM, iid,
                          u"PROJ's registry of coordinate systems (proj.db, package proj-data) is not installed.");
                return nullptr;
            }
            m_checked = true;
        }
        return m_ctx;
    }

    // Returns the cached system, making it on first use. The cache owns the result, so callers
    // must not destroy it. A failure gives null and is not cached.
    PJ* Crs(const CrsInfo& info) {
        auto it = m_crs.find(info.definition);
        if (it != m_crs.end()) return it->second;
        PJ* pj = proj_create(m_ctx, info.definition.c_str());
        if (pj) m_crs.emplace(info.definition, pj);
        return pj;
    }

    // The transformation between two systems, longitude first for geographic systems.
    PJ* Operation(const CrsInfo& from, const CrsInfo& to) {
        // The key is ordered: A to B and B to A are two entries, each with its own operation, so
        // TransformPoints can run every entry forward.
        auto key = std::make_pair(from.definition, to.definition);
        auto it = m_ops.find(key);
        if (it != m_ops.end()) return it->second;
        PJ* a = Crs(from);
        PJ* b = Crs(to);
        if (!a || !b) return nullptr;
        PJ* op = proj_create_crs_to_crs_from_pj(m_ctx, a, b, nullptr, nullptr);
        if (!op) return nullptr;
        // Normalizing yields a new object, so the first one is destroyed whether or not this
        // succeeds. Without this step a system such as EPSG:4326 would expect latitude in x.
        PJ* normal = proj_normalize_for_visualization(m_ctx, op);
        proj_destroy(op);
        if (normal) m_ops.emplace(std::move(key), normal);
        return normal;
    }

private:
    // PROJ calls this from C code, which an exception must not cross; the assignment can throw
    // when memory runs out. A newer message replaces the older one.
    static void Log(void* self, int, const char* message) {
        try {
            static_cast<ProjThread*>(self)->m_message = message ? message : "";
        } catch (...) {
            // A message that cannot be kept is lost; the failure itself is still reported.
        }
    }

    PJ_CONTEXT* m_ctx = nullptr;
    bool m_checked = false;
    std::string m_message;
    std::unordered_map<std::string, PJ*> m_crs;
    std::map<std::pair<std::string, std::string>, PJ*> m_ops;
};

// The object is made on a thread's first call and destroyed when that thread ends, taking its
// caches with it.
ProjThread& Thread() {
    thread_local ProjThread thread;
    return thread;
}

// Owns a PJ made for one call.
struct PjHolder {
    PJ* pj = nullptr;
    explicit PjHolder(PJ* p) : pj(p) {}
    ~PjHolder() {
        if (pj) proj_destroy(pj);
    }
    PjHolder(const PjHolder&) = delete;
    PjHolder& operator=(const PjHolder&) = delete;
};

// Accepts a code only when the whole string is a number that fits a LONG: "4326" gives 4326, while
// "4326a", an empty string or an overflowing number gives 0, the same value as no code.
LONG NumericCode(const char* code) {
    LONG v = 0;
    if (!code) return 0;
    auto [end, ec] = std::from_chars(code, code + std::strlen(code), v);
    return (ec == std::errc() && *end == 0) ? v : 0;
}

// Takes the unit from the first axis and lets it stand for the whole system. If PROJ cannot tell,
// the unit fields keep their defaults, with metersPerUnit at 0.
void ReadUnit(PJ_CONTEXT* ctx, PJ* crs, CrsInfo& info) {
    PjHolder cs(proj_crs_get_coordinate_system(ctx, crs));
    if (!cs.pj) return;
    double factor = 0;
    const char* unitName = nullptr;
    const char* unitCode = nullptr;
    if (proj_cs_get_axis_info(ctx, cs.pj, 0, nullptr, nullptr, nullptr, &factor, &unitName, nullptr, &unitCode)) {
        info.metersPerUnit = factor;
        info.unitName = Wide(unitName);
        info.unitCode = NumericCode(unitCode);
    }
}

// The description of a geographic, projected or vertical system.
HRESULT Describe(PJ_CONTEXT* ctx, PJ* pj, CrsInfo::Kind kind, CrsPtr& out) {
    auto info = std::make_shared<CrsInfo>();
    info->kind = kind;
    info->name = Wide(proj_get_name(pj));
    const char* auth = proj_get_id_auth_name(pj, 0);
    const char* code = proj_get_id_code(pj, 0);
    // The short "authority:code" form is preferred, as it also serves as the cache key and lets
    // EquivalentCrs match by plain comparison. A system without an identifier is defined by its
    // full WKT2 text instead.
    if (auth && code) {
        info->definition = std::string(auth) + ":" + code;
        // Codes of other authorities stay 0, because FromDatabase looks codes up in these two
        // registries and could not find the system again.
        if (!std::strcmp(auth, "EPSG") || !std::strcmp(auth, "ESRI")) info->code = NumericCode(code);
    } else if (const char* wkt2 = proj_as_wkt(ctx, pj, PJ_WKT2_2019, nullptr)) {
        info->definition = wkt2;
    } else {
        return E_FAIL;
    }
    const char* wkt = proj_as_wkt(ctx, pj, PJ_WKT1_GDAL, nullptr);
    // WKT1 cannot express every system; where PROJ refuses it, the WKT2 text is given instead.
    if (!wkt) wkt = proj_as_wkt(ctx, pj, PJ_WKT2_2019, nullptr);
    info->wkt = Wide(wkt);
    if (kind == CrsInfo::Kind::Projected || kind == CrsInfo::Kind::Vertical) ReadUnit(ctx, pj, *info);
    out = std::move(info);
    return S_OK;
}

CrsInfo::Kind KindOf(PJ* pj) {
    switch (proj_get_type(pj)) {
        case PJ_TYPE_GEOGRAPHIC_2D_CRS:
        case PJ_TYPE_GEOGRAPHIC_3D_CRS: return CrsInfo::Kind::Geographic;
        case PJ_TYPE_PROJECTED_CRS: return CrsInfo::Kind::Projected;
        case PJ_TYPE_VERTICAL_CRS: return CrsInfo::Kind::Vertical;
        default: return CrsInfo::Kind::Unknown;
    }
}

// Splits a system into its horizontal and vertical parts.
HRESULT Split(PJ_CONTEXT* ctx, PJ* pj, CrsPtr& horizontal, CrsPtr& vertical, REFIID iid) {
    horizontal.reset();
    vertical.reset();
    // A bound system is a source system with a transformation attached. The source alone is
    // described and the attached transformation is dropped. The holder keeps the source alive
    // during the recursive call.
    if (proj_get_type(pj) == PJ_TYPE_BOUND_CRS) {
        PjHolder source(proj_get_source_crs(ctx, pj));
        if (source.pj) return Split(ctx, source.pj, horizontal, vertical, iid);
    }
    if (proj_get_type(pj) == PJ_TYPE_COMPOUND_CRS) {
        PjHolder h(proj_crs_get_sub_crs(ctx, pj, 0));
        PjHolder v(proj_crs_get_sub_crs(ctx, pj, 1));
        // Both parts must be of the expected kind, so a compound of, say, a projected and a
        // temporal system ends in the failure below rather than being accepted by half.
        if (h.pj && v.pj && KindOf(v.pj) == CrsInfo::Kind::Vertical) {
            CrsInfo::Kind kind = KindOf(h.pj);
            if (kind == CrsInfo::Kind::Geographic || kind == CrsInfo::Kind::Projected) {
                HRESULT hr = Describe(ctx, h.pj, kind, horizontal);
                if (SUCCEEDED(hr)) hr = Describe(ctx, v.pj, CrsInfo::Kind::Vertical, vertical);
                if (SUCCEEDED(hr)) return S_OK;
            }
        }
        return Fail(GEOM_E_UNKNOWN_COORDINATE_SYSTEM, iid,
                    u"The compound coordinate system is not made of a horizontal and a vertical system.");
    }
    CrsInfo::Kind kind = KindOf(pj);
    if (kind == CrsInfo::Kind::Vertical)
        return Fail(GEOM_E_UNKNOWN_COORDINATE_SYSTEM, iid,
                    u"The coordinate system is a vertical one; it can only be the vertical coordinate system of "
                    u"a spatial reference.");
    if (kind == CrsInfo::Kind::Unknown)
        return Fail(GEOM_E_UNKNOWN_COORDINATE_SYSTEM, iid,
                    u"The coordinate system is neither geographic nor projected.");
    HRESULT hr = Describe(ctx, pj, kind, horizontal);
    if (FAILED(hr)) return Fail(GEOM_E_UNKNOWN_COORDINATE_SYSTEM, iid, u"PROJ could not describe the coordinate system.");
    return S_OK;
}

// EPSG is asked first, so it wins if both registries hold the code. The caller owns the result,
// which is null when neither knows it.
PJ* FromDatabase(PJ_CONTEXT* ctx, LONG code, PJ_CATEGORY category) {
    std::string text = std::to_string(code);
    if (PJ* pj = proj_create_from_database(ctx, "EPSG", text.c_str(), category, 0, nullptr)) return pj;
    return proj_create_from_database(ctx, "ESRI", text.c_str(), category, 0, nullptr);
}

HRESULT UnknownCode(LONG code, REFIID iid, std::u16string_view what) {
    std::string text = std::to_string(code);
    std::u16string why = u"There is no ";
    why += what;
    why += u" with the code ";
    why.append(text.begin(), text.end());
    why += u".";
    // Drops what PROJ logged during the failed lookup, so that it does not turn up as the reason
    // for a later, unrelated failure.
    Thread().TakeMessage();
    return Fail(GEOM_E_UNKNOWN_COORDINATE_SYSTEM, iid, why);
}

}  // namespace

CrsPtr UnknownCrs() {
    // Built once, on the first call, and then shared. Its kind stays Unknown and its definition
    // empty, so it must not reach Crs or Operation as if PROJ could make it.
    static const CrsPtr unknown = [] {
        auto info = std::make_shared<CrsInfo>();
        info->name = u"Unknown";
        return CrsPtr(std::move(info));
    }();
    return unknown;
}

HRESULT CrsFromCode(LONG code, CrsPtr& horizontal, CrsPtr& vertical, REFIID iid) {
    HRESULT hr = S_OK;
    PJ_CONTEXT* ctx = Thread().Ready(iid, hr);
    if (!ctx) return hr;
    // Codes of 0 or below skip the registry and are reported as unknown. Vertical codes are found
    // here too, and Split then turns them down with its own message.
    PjHolder pj(code > 0 ? FromDatabase(ctx, code, PJ_CATEGORY_CRS) : nullptr);
    if (!pj.pj) return UnknownCode(code, iid, u"coordinate system");
    return Split(ctx, pj.pj, horizontal, vertical, iid);
}

HRESULT CrsFromWkt(const std::string& wkt, CrsPtr& horizontal, CrsPtr& vertical, REFIID iid) {
    HRESULT hr = S_OK;
    PJ_CONTEXT* ctx = Thread().Ready(iid, hr);
    if (!ctx) return hr;
    PROJ_STRING_LIST warnings = nullptr;
    PROJ_STRING_LIST errors = nullptr;
    PjHolder pj(proj_create_from_wkt(ctx, wkt.c_str(), nullptr, &warnings, &errors));
    // The text is copied before the lists that own it are freed. The parser's first error is
    // preferred to the logged message.
    std::string detail = errors && errors[0] ? errors[0] : Thread().TakeMessage();
    proj_string_list_destroy(warnings);
    proj_string_list_destroy(errors);
    if (!pj.pj) return FailUtf8(GEOM_E_UNKNOWN_COORDINATE_SYSTEM, iid, u"The WKT is not a coordinate system", detail);
    return Split(ctx, pj.pj, horizontal, vertical, iid);
}

HRESULT VerticalCrsFromCode(LONG code, CrsPtr& vertical, REFIID iid) {
    HRESULT hr = S_OK;
    PJ_CONTEXT* ctx = Thread().Ready(iid, hr);
    if (!ctx) return hr;
    PjHolder pj(code > 0 ? FromDatabase(ctx, code, PJ_CATEGORY_CRS) : nullptr);
    // A code that exists but names a system of another kind is reported just like a missing one.
    if (!pj.pj || KindOf(pj.pj) != CrsInfo::Kind::Vertical)
        return UnknownCode(code, iid, u"vertical coordinate system");
    hr = Describe(ctx, pj.pj, CrsInfo::Kind::Vertical, vertical);
    if (FAILED(hr)) return Fail(GEOM_E_UNKNOWN_COORDINATE_SYSTEM, iid, u"PROJ could not describe the coordinate system.");
    return S_OK;
}

HRESULT LinearUnitFromCode(LONG code, std::u16string& name, double& metersPerUnit, REFIID iid) {
    HRESULT hr = S_OK;
    PJ_CONTEXT* ctx = Thread().Ready(iid, hr);
    if (!ctx) return hr;
    std::string text = std::to_string(code);
    const char* unitName = nullptr;
    const char* category = nullptr;
    double factor = 0;
    if (code <= 0 ||
        !proj_uom_get_info_from_database(ctx, "EPSG", text.c_str(), &unitName, &factor, &category))
        return UnknownCode(code, iid, u"unit");
    // The registry also holds units of angle and scale, whose factors are not metres. The outputs
    // are written after this test, so they keep their values on failure.
    if (!category || std::strcmp(category, "linear") != 0)
        return Fail(GEOM_E_UNKNOWN_COORDINATE_SYSTEM, iid, u"The unit is not a unit of length.");
    name = Wide(unitName);
    metersPerUnit = factor;
    return S_OK;
}

bool EquivalentCrs(const CrsInfo& a, const CrsInfo& b) {
    // The cheap answers come first: different kinds differ, two unknown systems are equal, and
    // equal definitions need no PROJ call.
    if (a.kind != b.kind) return false;
    if (a.kind == CrsInfo::Kind::Unknown || a.definition == b.definition) return true;
    HRESULT hr = S_OK;
    ProjThread& t = Thread();
    PJ_CONTEXT* ctx = t.Ready(IClone::iid, hr);
    if (!ctx) return false;
    PJ* pa = t.Crs(a);
    PJ* pb = t.Crs(b);
    // Geographic systems that differ just in latitude-longitude order count as equal, which fits
    // the longitude-first order that Operation sets up. If PROJ can make no object for one of
    // them, the answer is false.
    return pa && pb && proj_is_equivalent_to_with_ctx(ctx, pa, pb, PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS);
}

// The thread's context and the transformation between two systems.
static HRESULT OperationBetween(const CrsInfo& from, const CrsInfo& to, REFIID iid, PJ_CONTEXT*& ctx, PJ*& op) {
    HRESULT hr = S_OK;
    ProjThread& t = Thread();
    ctx = t.Ready(iid, hr);
    if (!ctx) return hr;
    op = t.Operation(from, to);
    if (!op)
        return FailUtf8(GEOM_E_PROJECTION_FAILED, iid, u"PROJ found no transformation between the two coordinate systems",
                        t.TakeMessage());
    return S_OK;
}

HRESULT TransformPoints(const CrsInfo& from, const CrsInfo& to, std::vector<Coord>& points, REFIID iid) {
    ProjThread& t = Thread();
    PJ_CONTEXT* ctx = nullptr;
    PJ* op = nullptr;
    HRESULT hr = OperationBetween(from, to, iid, ctx, op);
    if (FAILED(hr)) return hr;
    // Tested after the lookup, so a missing transformation is reported even for an empty list, and
    // before points[0] is touched.
    if (points.empty()) return S_OK;
    proj_errno_reset(op);
    // X and Y are read and written in place, stepping by the size of a Coord. Z and M are not
    // passed, so they keep their values.
    proj_trans_generic(op, PJ_FWD, &points[0].x, sizeof(Coord), points.size(), &points[0].y, sizeof(Coord),
                       points.size(), nullptr, 0, 0, nullptr, 0, 0);
    int err = proj_errno(op);
    for (const Coord& c : points) {
        // The coordinates decide, not the error code: PROJ marks a failed point with an infinite
        // value, and the code merely supplies the reason.
        if (IsFiniteXY(c)) continue;
        std::string reason = err ? proj_context_errno_string(ctx, err) : "the result is not a number";
        t.TakeMessage();
        proj_errno_reset(op);
        return FailUtf8(GEOM_E_PROJECTION_FAILED, iid, u"A coordinate cannot be projected", reason);
    }
    // The operation is cached and holds its error state, so it is cleared for the next user.
    proj_errno_reset(op);
    return S_OK;
}

HRESULT TransformBounds(const CrsInfo& from, const CrsInfo& to, double bounds[4], REFIID iid) {
    ProjThread& t = Thread();
    PJ_CONTEXT* ctx = nullptr;
    PJ* op = nullptr;
    HRESULT hr = OperationBetween(from, to, iid, ctx, op);
    if (FAILED(hr)) return hr;
    double out[4];
    proj_errno_reset(op);
    // The bounds go in as xMin, yMin, xMax, yMax. The last argument adds 21 points along each
    // edge, because a straight edge can become a curve whose extreme lies between the corners.
    int ok = proj_trans_bounds(ctx, op, PJ_FWD, bounds[0], bounds[1], bounds[2], bounds[3], &out[0], &out[1], &out[2],
                               &out[3], 21);
    int err = proj_errno(op);
    proj_errno_reset(op);
    if (!ok || !std::isfinite(out[0]) || !std::isfinite(out[1]) || !std::isfinite(out[2]) || !std::isfinite(out[3])) {
        std::string reason = err ? proj_context_errno_string(ctx, err) : t.TakeMessage();
        t.TakeMessage();
        return FailUtf8(GEOM_E_PROJECTION_FAILED, iid, u"The envelope cannot be projected", reason);
    }
    // Copied once the result has passed the test, so a failure leaves the caller's bounds as they
    // were.
    std::copy(out, out + 4, bounds);
    return S_OK;
}

}  // namespace geometry
