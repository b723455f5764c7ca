// Query filters: which rows (a where clause) and which fields (sub-fields) a search reads.
#pragma once

#include "platform/gdb/FidSet.h"

QUORVEL_API inline constexpr CLSID CLSID_QueryFilter = MakeGuid("{FDFEBD95-ED75-11D0-9A95-080009EC734B}");

struct QUORVEL_API IQueryFilter : IUnknown {
    static constexpr IID iid = MakeGuid("{6A798918-B8F4-4642-A1B6-77EB940D6DC4}");
    // "*" (the default), "A, B", "A,B"; empty text means every field.
    virtual HRESULT get_SubFields(BSTR* subFields) = 0;
    virtual HRESULT put_SubFields(LPCOLESTR subFields) = 0;
    virtual HRESULT AddField(LPCOLESTR name) = 0;
    // One SQL expression over the table's fields; empty selects every row.
    virtual HRESULT get_WhereClause(BSTR* where) = 0;
    virtual HRESULT put_WhereClause(LPCOLESTR where) = 0;
};

// The FID-set side of a query filter: the rows are further limited to the ids of the set;
// an empty set selects no rows.
struct QUORVEL_API IQueryFilterFIDSet : IUnknown {
    static constexpr IID iid = MakeGuid("{4430BBBE-47B7-11D4-9F52-00C04F79927C}");
    virtual HRESULT get_FIDSet(IFIDSet** ids) = 0;
    // Null removes the limit.
    virtual HRESULT putref_FIDSet(IFIDSet* ids) = 0;
};
