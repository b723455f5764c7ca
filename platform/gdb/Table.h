// Tables and their write interfaces.
#pragma once

#include "platform/gdb/Fields.h"

struct IRow;
struct IRowBuffer;
struct ICursor;
struct IQueryFilter;

struct QUORVEL_API ITable : IUnknown {
    static constexpr IID iid = MakeGuid("{036113B1-85DA-4C6E-9E8F-EF396972CF5D}");
    virtual HRESULT get_Fields(IFields** fields) = 0;
    virtual HRESULT FindField(LPCOLESTR name, LONG* index) = 0;
    virtual HRESULT get_HasOID(VARIANT_BOOL* hasOID) = 0;
    // Empty when the table has no object-id field.
    virtual HRESULT get_OIDFieldName(BSTR* name) = 0;
    // A new row with its defaults, stored at once with a new id.
    virtual HRESULT CreateRow(IRow** row) = 0;
    // GDB_E_ROW_NOT_FOUND when no row has that id.
    virtual HRESULT GetRow(LONGLONG oid, IRow** row) = 0;
    // oids: a SAFEARRAY of VT_I8 or VT_I4 ids (or a VARIANT array of them); rows in the
    // array's order, ids without a row passed over. Recycling as for Search.
    virtual HRESULT GetRows(const VARIANT& oids, VARIANT_BOOL recycling, ICursor** cursor) = 0;
    // A detached buffer holding each field's default.
    virtual HRESULT CreateRowBuffer(IRowBuffer** buffer) = 0;
    virtual HRESULT UpdateSearchedRows(IQueryFilter* filter, IRowBuffer* buffer) = 0;
    virtual HRESULT DeleteSearchedRows(IQueryFilter* filter) = 0;
    virtual HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) = 0;
    // An insert cursor; a buffered one writes its rows at flush and when released.
    virtual HRESULT Insert(VARIANT_BOOL useBuffering, ICursor** cursor) = 0;
    // Recycling as for Search.
    virtual HRESULT Update(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
    // Rows are fixed when the cursor opens. With recycling VARIANT_TRUE the cursor hands out
    // one row object whose values are replaced at each NextRow (for a walk that reads each
    // row once); otherwise every row handed out is a new object the caller may keep.
    virtual HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
};

// The write side of a table.
struct QUORVEL_API ITableWrite : IUnknown {
    static constexpr IID iid = MakeGuid("{D4C2BE91-C50C-11D1-8876-0000F877762D}");
    virtual HRESULT InsertCursor(VARIANT_BOOL useBuffering, ICursor** cursor) = 0;
    virtual HRESULT WriteRow(IRow* row) = 0;
    virtual HRESULT RemoveRow(IRow* row) = 0;
};

// Id-column registration: while a table's object-id (or GlobalID) column is registered, its
// inserts keep the ids that buffers carry. Only kinds with id-column registration (see
// WorkspaceKinds.h) register; the others answer S_FALSE and change nothing.
struct QUORVEL_API IOIDColumnRegistration : IUnknown {
    static constexpr IID iid = MakeGuid("{7065C0A5-1700-11D4-812D-00C04F686238}");
    virtual HRESULT UnregisterOIDColumn(LPCOLESTR oidFieldName, VARIANT_BOOL keepSequence) = 0;
    virtual HRESULT RegisterOIDColumn(LPCOLESTR oidFieldName) = 0;
};

struct QUORVEL_API IGlobalIDColumnRegistration : IUnknown {
    static constexpr IID iid = MakeGuid("{F14139C3-B498-4B42-AA6C-5960028554E0}");
    virtual HRESULT UnregisterGlobalIDColumn(LPCOLESTR globalIdFieldName) = 0;
    virtual HRESULT RegisterGlobalIDColumn(LPCOLESTR globalIdFieldName) = 0;
};
