// A row of a table that answers one of its fields as VT_EMPTY (the engine's rows never
// do; other implementations of the object model may), forwarding everything else to a
// real row.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/gdb/Row.h"

namespace testing_support {

class EmptyValueRow final : public com::Object<IRow> {
public:
    static ComPtr<IRow> Create(IRow* row, LONG emptyIndex) {
        ComPtr<IRow> out;
        out.Attach(new EmptyValueRow(row, emptyIndex));
        return out;
    }
    HRESULT get_Value(LONG index, VARIANT* value) override {
        if (index != m_emptyIndex) return m_row->get_Value(index, value);
        VariantInit(value);
        return S_OK;
    }
    HRESULT put_Value(LONG index, const VARIANT& value) override { return m_row->put_Value(index, value); }
    HRESULT get_Fields(IFields** fields) override { return m_row->get_Fields(fields); }
    HRESULT get_HasOID(VARIANT_BOOL* hasOID) override { return m_row->get_HasOID(hasOID); }
    HRESULT get_OID(LONGLONG* oid) override { return m_row->get_OID(oid); }
    HRESULT get_Table(ITable** table) override { return m_row->get_Table(table); }
    HRESULT Store() override { return m_row->Store(); }
    HRESULT Delete() override { return m_row->Delete(); }

private:
    EmptyValueRow(IRow* row, LONG emptyIndex) : m_row(row), m_emptyIndex(emptyIndex) {}
    ComPtr<IRow> m_row;
    LONG m_emptyIndex;
};

}  // namespace testing_support
