#include "tests/support/RecordDoubles.h"

#include "platform/gdb/QueryFilter.h"
#include "platform/ulmix/BString.h"

namespace testing_support {

namespace {

HRESULT OutText(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Hands out one fetch result and counts deletes on its table.
class FetchCursor final : public com::Object<ICursor> {
public:
    explicit FetchCursor(NamedTableDouble* table) : m_table(table) {}
    HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
    HRESULT FindField(LPCOLESTR, LONG*) override { return E_NOTIMPL; }
    HRESULT NextRow(IRow** row) override {
        if (!row) return E_POINTER;
        *row = nullptr;
        return m_table->fetch;
    }
    HRESULT UpdateRow(IRow*) override { return E_NOTIMPL; }
    HRESULT DeleteRow() override {
        ++m_table->deletes;
        return S_OK;
    }
    HRESULT InsertRow(IRowBuffer*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Flush() override { return E_NOTIMPL; }

private:
    ComPtr<NamedTableDouble> m_table;
};

}  // namespace

HRESULT NamedTableDouble::get_OIDFieldName(BSTR* out) { return OutText(oidField, out); }
HRESULT NamedTableDouble::get_Name(BSTR* out) { return OutText(name, out); }

HRESULT NamedTableDouble::get_Workspace(IWorkspace** out) {
    return workspace.CopyTo(out);
}

HRESULT NamedTableDouble::UpdateCursor(IQueryFilter* filter, VARIANT_BOOL, ICursor** cursor) {
    if (!cursor) return E_POINTER;
    *cursor = nullptr;
    BString where;
    if (filter) filter->get_WhereClause(&where);
    whereClause.assign(where.view());
    *cursor = new FetchCursor(this);
    return S_OK;
}

}  // namespace testing_support
