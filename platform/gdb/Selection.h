// Selection sets: sets of rows of one table, by object id.
#pragma once

#include "platform/gdb/FidSet.h"
#include "platform/gdb/Table.h"

enum tavoSelectionType : LONG {
    tavoSelectionTypeIDSet = 1,
    tavoSelectionTypeSnapshot = 2,
    tavoSelectionTypeHybrid = 3,
    tavoSelectionTypeIDList = 4,
};

enum tavoSelectionOption : LONG {
    tavoSelectionOptionNormal = 1,
    tavoSelectionOptionOnlyOne = 2,
    tavoSelectionOptionEmpty = 3,
};

struct QUORVEL_API ISelectionSet : IUnknown {
    static constexpr IID iid = MakeGuid("{F7AD47D1-D55E-11D1-8882-0000F877762D}");
    virtual HRESULT get_Count(LONGLONG* count) = 0;
    virtual HRESULT get_Target(ITable** table) = 0;
    virtual HRESULT Add(LONGLONG oid) = 0;
    virtual HRESULT AddList(LONG count, const LONGLONG* oids) = 0;
    virtual HRESULT RemoveList(LONG count, const LONGLONG* oids) = 0;
    // A copy of the ids, in the order they were added.
    virtual HRESULT get_IDs(IFIDSet** ids) = 0;
    // The selected rows that the filter also selects, in id order.
    virtual HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
};

struct QUORVEL_API ISelectionSetGlobalIDs : IUnknown {
    static constexpr IID iid = MakeGuid("{D9C940B1-BC29-43B3-BE12-DF0783D766D5}");
    // Adds the rows whose GlobalIDs are given (braced text, any case); unknown ones are
    // passed over.
    virtual HRESULT AddGlobalIDs(LONG count, const LPCOLESTR* globalIds) = 0;
};

// The select operation of a table.
struct QUORVEL_API ITableSelect : IUnknown {
    static constexpr IID iid = MakeGuid("{0DCBEF36-8B55-4F39-8F5F-04B6879B099E}");
    // The rows of the filter (every row for a null filter; none for tavoSelectionOptionEmpty,
    // the first only for tavoSelectionOptionOnlyOne). The container workspace is not used.
    virtual HRESULT Select(IQueryFilter* filter, tavoSelectionType type, tavoSelectionOption option,
                           IUnknown* selectionContainer, ISelectionSet** selection) = 0;
};
