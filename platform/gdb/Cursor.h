// Cursors over the rows of a table. At the end NextRow gives S_FALSE and a null row. A
// recycling search or update cursor hands out the same row object at every NextRow, with
// the next row's values; any other cursor hands out a new row object each time.
#pragma once

#include "platform/gdb/Fields.h"

struct IRow;
struct IRowBuffer;

struct QUORVEL_API ICursor : IUnknown {
    static constexpr IID iid = MakeGuid("{D878FAA9-9BF7-4226-929F-A12F42AF852A}");
    virtual HRESULT get_Fields(IFields** fields) = 0;
    virtual HRESULT FindField(LPCOLESTR name, LONG* index) = 0;
    virtual HRESULT NextRow(IRow** row) = 0;
    // Update cursors: writes the row (the current one, or any row of the table).
    virtual HRESULT UpdateRow(IRow* row) = 0;
    // Update cursors: deletes the current row.
    virtual HRESULT DeleteRow() = 0;
    // Insert cursors: a new row from the buffer; oid (may be null) gets its id.
    virtual HRESULT InsertRow(IRowBuffer* buffer, VARIANT* oid) = 0;
    // Insert cursors: writes the pending rows of a buffered cursor.
    virtual HRESULT Flush() = 0;
};

// Insert cursors: an insert that keeps the object id and GlobalID a buffer carries (set
// through IRowBufferImpl), as a copy between geodatabases needs.
struct QUORVEL_API ICursorDirectInsert : IUnknown {
    static constexpr IID iid = MakeGuid("{1F024175-E497-11D3-A0B1-00C04F6BDF0E}");
    virtual HRESULT InsertRowKeepingIds(IRowBuffer* buffer, VARIANT* oid) = 0;
};
