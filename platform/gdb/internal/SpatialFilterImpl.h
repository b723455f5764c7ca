// The engine's spatial filter: a query filter (which it holds and passes its query-filter
// calls to) and the spatial side.
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/internal/QueryFilterImpl.h"

namespace gdb {

// Both interface groups act on one object, so a caller can set the where clause and the geometry
// through whichever interface it holds. State added here has to be carried by Clone and Assign and
// compared by IsEqual, or copies silently lose it.
class SpatialFilter final : public com::Object<IQueryFilter, IQueryFilterFIDSet, ISpatialFilter, IClone> {
public:
    SpatialFilter();

    // IQueryFilter, IQueryFilterFIDSet
    HRESULT get_SubFields(BSTR* subFields) override;
    HRESULT put_SubFields(LPCOLESTR subFields) override;
    HRESULT AddField(LPCOLESTR name) override;
    HRESULT get_WhereClause(BSTR* where) override;
    HRESULT put_WhereClause(LPCOLESTR where) override;
    HRESULT get_FIDSet(IFIDSet** ids) override;
    HRESULT putref_FIDSet(IFIDSet* ids) override;
    // ISpatialFilter
    HRESULT get_Geometry(IGeometry** geometry) override;
    HRESULT putref_Geometry(IGeometry* geometry) override;
    HRESULT get_GeometryField(BSTR* name) override;
    HRESULT put_GeometryField(LPCOLESTR name) override;
    HRESULT get_SpatialRel(tavoSpatialRelEnum* rel) override;
    HRESULT put_SpatialRel(tavoSpatialRelEnum rel) override;
    HRESULT get_SpatialRelDescription(BSTR* pattern) override;
    HRESULT put_SpatialRelDescription(LPCOLESTR pattern) override;
    // IClone
    HRESULT Clone(IClone** copy) override;
    HRESULT Assign(IClone* src) override;
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override;

private:
    // Typed as the concrete class and reference-counted, so the query side lives at least as long
    // as this filter holds it.
    ComPtr<QueryFilter> m_query;
    // Null in a new filter; for Table's searches a filter without a geometry sets no spatial
    // limit.
    ComPtr<IGeometry> m_geometry;
    std::u16string m_field;
    // Starts as intersects, so the relation has a defined value before put_SpatialRel is called.
    tavoSpatialRelEnum m_rel = tavoSpatialRelIntersects;
    std::u16string m_pattern;
};

}  // namespace gdb
