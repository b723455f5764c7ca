// Object classes: tables as classes of the geodatabase (their fields, id, GUID, GlobalID
// field, relationship classes), and the batch and cursor sides of a table.
#pragma once

#include "platform/gdb/Table.h"

struct IRelationshipClass;

enum tavoRelRole : LONG {
    tavoRelRoleAny = 1,
    tavoRelRoleOrigin = 2,
    tavoRelRoleDestination = 3,
};

struct QUORVEL_API IEnumRelationshipClass : IUnknown {
    static constexpr IID iid = MakeGuid("{A5D8EFA3-A18E-49C6-BAB1-6BAA6A17D55F}");
    virtual HRESULT Reset() = 0;
    // S_FALSE and a null class at the end.
    virtual HRESULT Next(IRelationshipClass** relationshipClass) = 0;
};

// The class side of a table: its fields and its object-id field.
struct QUORVEL_API IClass : IUnknown {
    static constexpr IID iid = MakeGuid("{1AFCDB32-AC09-11D2-8A1E-006097AFF44E}");
    virtual HRESULT get_Fields(IFields** fields) = 0;
    // -1 when the class has no field of that name (no case).
    virtual HRESULT FindField(LPCOLESTR name, LONG* index) = 0;
    virtual HRESULT get_HasOID(VARIANT_BOOL* hasOID) = 0;
    // Empty when the class has no object-id field.
    virtual HRESULT get_OIDFieldName(BSTR* name) = 0;
};

// Field positions a class keeps for its special fields.
struct QUORVEL_API IClassFieldIndexes : IUnknown {
    static constexpr IID iid = MakeGuid("{A88F2DD1-A371-11D1-885C-0000F877762D}");
    // The position of the GlobalID field; -1 when the class has none.
    virtual HRESULT get_GlobalIDFieldIndex(LONG* index) = 0;
};

struct QUORVEL_API IObjectClass : IUnknown {
    static constexpr IID iid = MakeGuid("{1AFCDB31-AC09-11D2-8A1E-006097AFF44E}");
    // The class's id in the catalog of its workspace.
    virtual HRESULT get_ObjectClassID(LONG* id) = 0;
    virtual HRESULT get_AliasName(BSTR* alias) = 0;
    // The relationship classes in which the class plays the role.
    virtual HRESULT get_RelationshipClasses(tavoRelRole role, IEnumRelationshipClass** classes) = 0;
};

// The catalog entry of a dataset: its id and GUID.
struct QUORVEL_API IDatasetCatalogEntry : IUnknown {
    static constexpr IID iid = MakeGuid("{0001DDE7-2E47-11D2-AA95-00C04FA37585}");
    virtual HRESULT get_DatasetID(LONG* id) = 0;
    // Braced upper case.
    virtual HRESULT get_DatasetGUID(BSTR* guid) = 0;
};

struct QUORVEL_API IClassGlobalID : IUnknown {
    static constexpr IID iid = MakeGuid("{310E1637-77D5-4847-9361-F98EEF1E5BAC}");
    virtual HRESULT get_HasGlobalID(VARIANT_BOOL* hasGlobalId) = 0;
    // Empty when the class has no GlobalID field.
    virtual HRESULT get_GlobalIDFieldName(BSTR* name) = 0;
};

// Writing many rows at once: a row that cannot be stored does not stop the others; each one
// is recorded, and handed out afterwards.
struct QUORVEL_API IBatchWrite : IUnknown {
    static constexpr IID iid = MakeGuid("{9A082D91-9812-11D1-8851-0000F877762D}");
    // Stores the rows in order; S_FALSE when some could not be stored.
    virtual HRESULT StoreRows(LONG count, IRow* const* rows) = 0;
    // The next row that could not be stored: its GlobalID (empty when none), object id and
    // error text; the error is also put on the thread. S_FALSE, -1 and empty texts at the end.
    virtual HRESULT NextFailedEdit(BSTR* globalId, LONGLONG* oid, BSTR* errorText) = 0;
    // The dataset type the class stands for (a table's is tavoDTTable).
    virtual HRESULT get_ExtendedDatasetType(LONG* type) = 0;
};

struct QUORVEL_API ITableCursors : IUnknown {
    static constexpr IID iid = MakeGuid("{415BE490-4892-4542-BE5C-964E9888C59A}");
    virtual HRESULT InsertCursor(VARIANT_BOOL useBuffering, ICursor** cursor) = 0;
    virtual HRESULT UpdateCursor(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
    virtual HRESULT SearchCursor(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
};
