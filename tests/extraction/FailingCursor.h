// A cursor over another one whose failAt-th fetch (counting from 1) fails with `failure`,
// for copies that must not take a failed fetch for the end of the data.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/Row.h"

namespace gdbtest {

class FailingCursor final : public com::Object<ICursor> {
public:
    ComPtr<ICursor> inner;
    int failAt = 1;
    HRESULT failure = E_UNEXPECTED;
    int fetches = 0;

    HRESULT get_Fields(IFields** fields) override { return inner->get_Fields(fields); }
    HRESULT FindField(LPCOLESTR name, LONG* index) override { return inner->FindField(name, index); }
    HRESULT NextRow(IRow** row) override {
        if (++fetches == failAt) {
            *row = nullptr;
            return failure;
        }
        return inner->NextRow(row);
    }
    HRESULT UpdateRow(IRow*) override { return E_NOTIMPL; }
    HRESULT DeleteRow() override { return E_NOTIMPL; }
    HRESULT InsertRow(IRowBuffer*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Flush() override { return E_NOTIMPL; }
};

}  // namespace gdbtest
