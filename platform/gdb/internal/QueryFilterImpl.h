// The engine's query filter.
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "platform/gdb/QueryFilter.h"

namespace gdb {

// Carries the terms of a query as a field list, a where clause and a set of row ids, and offers
// copying and comparing of the whole through IClone.
class QueryFilter final : public com::Object<IQueryFilter, IQueryFilterFIDSet, IClone> {
public:
    HRESULT get_SubFields(BSTR* subFields) override;
    HRESULT put_SubFields(LPCOLESTR subFields) override;
    HRESULT AddField(LPCOLESTR name) override;
    HRESULT get_WhereClause(BSTR* where) override;
    HRESULT put_WhereClause(LPCOLESTR where) override;
    HRESULT get_FIDSet(IFIDSet** ids) override;
    HRESULT putref_FIDSet(IFIDSet* ids) override;
    HRESULT Clone(IClone** copy) override;
    HRESULT Assign(IClone* src) override;
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override;

private:
    // A new filter starts from "*", the SQL mark for every column.
    std::u16string m_subFields = u"*";
    std::u16string m_where;
    // A counted reference, so the set stays alive while the filter holds it.
    ComPtr<IFIDSet> m_ids;
};

}  // namespace gdb
