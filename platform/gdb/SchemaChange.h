// A change of schema between two geodatabases (a field, a domain, a dataset added, removed
// or changed), as a schema comparison reports it.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/gdb/GdbTypes.h"

// The kinds of change that concern a dataset's fields or the domains of the geodatabase;
// every other kind concerns the schema objects the change names.
inline constexpr LONG tavoSchemaChangeFields = 17;
inline constexpr LONG tavoSchemaChangeDomains = 18;

struct QUORVEL_API ISchemaChangeInfo : IUnknown {
    static constexpr IID iid = MakeGuid("{E55C5FA3-EF5C-40F0-AD8F-394FA8F18613}");
    virtual HRESULT get_ChangeType(LONG* kind) = 0;
    // The object on each side of the change (a field, a domain or a data element); S_FALSE
    // with null for a side that has none (an added object has no first, a removed one no
    // second).
    virtual HRESULT get_FirstSchemaObject(IUnknown** object) = 0;
    virtual HRESULT get_SecondSchemaObject(IUnknown** object) = 0;
};
