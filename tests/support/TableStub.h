// A table that answers every operation of ITable with E_NOTIMPL, for doubles that stand in
// for a table in one or two of its roles and override only those.
#pragma once

#include "platform/gdb/Table.h"

namespace testing_support {

struct TableStub : ITable {
    HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
    HRESULT FindField(LPCOLESTR, LONG*) override { return E_NOTIMPL; }
    HRESULT get_HasOID(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_OIDFieldName(BSTR*) override { return E_NOTIMPL; }
    HRESULT CreateRow(IRow**) override { return E_NOTIMPL; }
    HRESULT GetRow(LONGLONG, IRow**) override { return E_NOTIMPL; }
    HRESULT GetRows(const VARIANT&, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
    HRESULT CreateRowBuffer(IRowBuffer**) override { return E_NOTIMPL; }
    HRESULT UpdateSearchedRows(IQueryFilter*, IRowBuffer*) override { return E_NOTIMPL; }
    HRESULT DeleteSearchedRows(IQueryFilter*) override { return E_NOTIMPL; }
    HRESULT RowCount(IQueryFilter*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT Insert(VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
    HRESULT Update(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
    HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
};

}  // namespace testing_support
