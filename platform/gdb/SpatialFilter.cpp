/*
 * Joins an attribute query with a spatial condition made of a geometry, a geometry field name, a
 * relation and a pattern. The attribute half lives in an inner QueryFilter, to which those calls
 * are forwarded; the spatial half is kept here. Geometries are cloned on the way in, by the setter
 * and by Assign, but the getter hands out the held object itself, so changes a caller makes to it
 * show in the filter. Clone is a new filter plus Assign, so both copy in the same way.
 */
#include "platform/gdb/internal/SpatialFilterImpl.h"

#include "platform/com/Guard.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/Text.h"
#include "platform/ulmix/BString.h"

namespace gdb {

namespace {
// A copy of a geometry of the platform (through its clone side); null for null.
HRESULT CopyGeometry(IGeometry* geometry, ComPtr<IGeometry>& out) {
    // Cleared first, so each failure leaves the output null. A null geometry succeeds, which is
    // how a caller removes the geometry from a filter.
    out = nullptr;
    if (!geometry) return S_OK;
    ComPtr<IClone> source(geometry), copy;
    if (!source) return Fail(E_INVALIDARG, ISpatialFilter::iid, u"The geometry is not a geometry of the platform.");
    HRESULT hr = source->Clone(&copy);
    if (FAILED(hr)) return hr;
    // Clone returns the copy as an IClone, so it has to be asked for its geometry interface, and a
    // copy without one is refused.
    out = ComPtr<IGeometry>(copy.Get());
    return out ? S_OK : Fail(E_INVALIDARG, ISpatialFilter::iid, u"The geometry is not a geometry of the platform.");
}
}  // namespace

// A constructor can't return a failure, so a missing query filter is reported by the later calls
// that need it.
SpatialFilter::SpatialFilter() : m_query(com::MakeObject<QueryFilter>()) {}

// The query-filter calls go to the query filter held (null only when memory ran out).
#define QUERY_CALL(call) (m_query ? m_query->call : com::OutOfMemory(IQueryFilter::iid))
HRESULT SpatialFilter::get_SubFields(BSTR* subFields) { return QUERY_CALL(get_SubFields(subFields)); }
HRESULT SpatialFilter::put_SubFields(LPCOLESTR subFields) { return QUERY_CALL(put_SubFields(subFields)); }
HRESULT SpatialFilter::AddField(LPCOLESTR name) { return QUERY_CALL(AddField(name)); }
HRESULT SpatialFilter::get_WhereClause(BSTR* where) { return QUERY_CALL(get_WhereClause(where)); }
HRESULT SpatialFilter::put_WhereClause(LPCOLESTR where) { return QUERY_CALL(put_WhereClause(where)); }
HRESULT SpatialFilter::get_FIDSet(IFIDSet** ids) { return QUERY_CALL(get_FIDSet(ids)); }
HRESULT SpatialFilter::putref_FIDSet(IFIDSet* ids) { return QUERY_CALL(putref_FIDSet(ids)); }
#undef QUERY_CALL

HRESULT SpatialFilter::get_Geometry(IGeometry** geometry) { return com::HandOut(m_geometry.Get(), geometry); }
HRESULT SpatialFilter::putref_Geometry(IGeometry* geometry) {
    return com::Guard(ISpatialFilter::iid, [&]() -> HRESULT {
        ComPtr<IGeometry> copy;
        HRESULT hr = CopyGeometry(geometry, copy);
        // Replaced only after the copy succeeded; on failure the filter keeps its former geometry.
        if (SUCCEEDED(hr)) m_geometry = copy;
        return hr;
    });
}
HRESULT SpatialFilter::get_GeometryField(BSTR* name) { return OutText(m_field, name); }
HRESULT SpatialFilter::put_GeometryField(LPCOLESTR name) {
    return com::Guard(ISpatialFilter::iid, [&]() -> HRESULT {
        // The name is stored as given, with no check that such a field exists.
        m_field = ToText(name);
        return S_OK;
    });
}
HRESULT SpatialFilter::get_SpatialRel(tavoSpatialRelEnum* rel) {
    if (!rel) return E_POINTER;
    *rel = m_rel;
    return S_OK;
}
HRESULT SpatialFilter::put_SpatialRel(tavoSpatialRelEnum rel) {
    // An enum parameter can carry a number outside its enumerators, so the range is checked before
    // the value is kept.
    if (rel < tavoSpatialRelIntersects || rel > tavoSpatialRelRelation)
        return Fail(E_INVALIDARG, ISpatialFilter::iid, u"The spatial relation is not defined.");
    m_rel = rel;
    return S_OK;
}
HRESULT SpatialFilter::get_SpatialRelDescription(BSTR* pattern) { return OutText(m_pattern, pattern); }
HRESULT SpatialFilter::put_SpatialRelDescription(LPCOLESTR pattern) {
    return com::Guard(ISpatialFilter::iid, [&]() -> HRESULT {
        m_pattern = ToText(pattern);
        return S_OK;
    });
}

HRESULT SpatialFilter::Clone(IClone** copy) {
    return com::Guard(ISpatialFilter::iid, [&]() -> HRESULT {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        auto c = com::MakeObject<SpatialFilter>();
        // The new object can exist while its inner query filter does not, so both are tested.
        if (!c || !c->m_query) return com::OutOfMemory(ISpatialFilter::iid);
        HRESULT hr = c->Assign(this);
        if (FAILED(hr)) return hr;
        *copy = static_cast<IClone*>(c.Detach());
        return S_OK;
    });
}

// Everything is read from the source into locals first, and the spatial members are replaced only
// after the last call that reports a failure. A source that isn't a spatial filter is refused,
// even if it is a plain query filter.
HRESULT SpatialFilter::Assign(IClone* src) {
    return com::Guard(ISpatialFilter::iid, [&]() -> HRESULT {
        if (!m_query) return com::OutOfMemory(ISpatialFilter::iid);
        ComPtr<ISpatialFilter> spatial(src);
        if (!spatial) return Fail(E_INVALIDARG, ISpatialFilter::iid, u"The filter to take is not a spatial filter.");
        ComPtr<IGeometry> geometry, copy;
        BString field, pattern;
        tavoSpatialRelEnum rel = tavoSpatialRelIntersects;
        HRESULT hr = spatial->get_Geometry(&geometry);
        if (SUCCEEDED(hr)) hr = spatial->get_GeometryField(&field);
        if (SUCCEEDED(hr)) hr = spatial->get_SpatialRel(&rel);
        if (SUCCEEDED(hr)) hr = spatial->get_SpatialRelDescription(&pattern);
        // Cloned again because the source's getter may hand out its own object, which the two
        // filters would otherwise share.
        if (SUCCEEDED(hr)) hr = CopyGeometry(geometry, copy);
        if (SUCCEEDED(hr)) hr = m_query->Assign(src);
        if (FAILED(hr)) return hr;
        m_geometry = copy;
        m_field.assign(field.view());
        m_rel = rel;
        m_pattern.assign(pattern.view());
        return S_OK;
    });
}

// Compares the query half first, then relation, field and pattern, and the geometries last. A
// filter of another kind is unequal, not an error.
HRESULT SpatialFilter::IsEqual(IClone* other, VARIANT_BOOL* equal) {
    return com::Guard(ISpatialFilter::iid, [&]() -> HRESULT {
        if (!equal) return E_POINTER;
        *equal = VARIANT_FALSE;
        ComPtr<ISpatialFilter> spatial(other);
        if (!spatial || !m_query) return S_OK;
        VARIANT_BOOL same = VARIANT_FALSE;
        HRESULT hr = m_query->IsEqual(other, &same);
        if (FAILED(hr) || !same) return hr;
        ComPtr<IGeometry> geometry;
        BString field, pattern;
        tavoSpatialRelEnum rel = tavoSpatialRelIntersects;
        hr = spatial->get_Geometry(&geometry);
        if (SUCCEEDED(hr)) hr = spatial->get_GeometryField(&field);
        if (SUCCEEDED(hr)) hr = spatial->get_SpatialRel(&rel);
        if (SUCCEEDED(hr)) hr = spatial->get_SpatialRelDescription(&pattern);
        if (FAILED(hr)) return hr;
        // Field names match without regard to case, so "SHAPE" equals "Shape", while the pattern
        // must match exactly.
        if (rel != m_rel || !EqualNoCase(field.view(), m_field) || pattern.view() != m_pattern) return S_OK;
        // Two filters without a geometry are equal; if only one has a geometry, they differ.
        if (!m_geometry || !geometry) {
            *equal = !m_geometry && !geometry ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
        ComPtr<IClone> mine(m_geometry.Get()), theirs(geometry.Get());
        // Only the other side needs the test: the geometry held here was itself obtained as an
        // IClone in CopyGeometry.
        if (!theirs) return S_OK;
        return mine->IsEqual(theirs, equal);
    });
}

// Asks whether both pointers lead to one object, whatever the contents: a filter and its clone are
// two objects, so they are not identical even when IsEqual finds them equal.
HRESULT SpatialFilter::IsIdentical(IClone* other, VARIANT_BOOL* identical) {
    if (!identical) return E_POINTER;
    *identical = IsSameObject(static_cast<IClone*>(this), other) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace gdb
