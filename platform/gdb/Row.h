// Row buffers and rows.
#pragma once

#include "platform/gdb/Fields.h"

struct ITable;

struct QUORVEL_API IRowBuffer : IUnknown {
    static constexpr IID iid = MakeGuid("{93684651-1A83-11D1-8802-0000F877762D}");
    // VT_NULL for a null value.
    virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
    // Converts the value to the field's type; DISP_E_OVERFLOW or DISP_E_TYPEMISMATCH when it
    // cannot, GDB_E_VALUE_TOO_LONG for text over the length, GDB_E_FIELD_NOT_EDITABLE for a
    // field that the ordinary setter may not change.
    virtual HRESULT put_Value(LONG index, const VARIANT& value) = 0;
    virtual HRESULT get_Fields(IFields** fields) = 0;
};

struct QUORVEL_API IRow : IRowBuffer {
    using Base = IRowBuffer;
    static constexpr IID iid = MakeGuid("{FCB01CB4-9F0B-11D0-BEC7-00805F7C4268}");
    virtual HRESULT get_HasOID(VARIANT_BOOL* hasOID) = 0;
    // -1 while the row has no id (a detached buffer, a table without object ids).
    virtual HRESULT get_OID(LONGLONG* oid) = 0;
    virtual HRESULT get_Table(ITable** table) = 0;
    // Writes the row: an update, or an insert for a row that is not stored yet.
    virtual HRESULT Store() = 0;
    virtual HRESULT Delete() = 0;
};

// The implementation side of a row buffer: writes that pass over editability, and the ids
// that a copy carries from its source.
struct QUORVEL_API IRowBufferImpl : IUnknown {
    static constexpr IID iid = MakeGuid("{A1EC2E2B-33D9-11D3-9F6A-00C04F6BDF0C}");
    virtual HRESULT SetValue(LONG index, const VARIANT& value) = 0;
    virtual HRESULT SetOID(LONGLONG oid) = 0;
    virtual HRESULT SetGlobalID(LPCOLESTR globalId) = 0;
};
