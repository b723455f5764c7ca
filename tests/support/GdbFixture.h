// Helpers of the geodatabase tests: a temporary folder, field collections and values.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace gdbtest {

struct FieldSpec {
    std::u16string name;
    tavoFieldType type;
    LONG length = 0;
    bool nullable = true;
    VARIANT defaultValue{};  // VT_EMPTY: none
    bool editable = true;
};

inline VARIANT I4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
inline VARIANT I8(LONGLONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I8;
    x.llVal = v;
    return x;
}
inline VARIANT R8(double v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
inline VARIANT Date(double v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_DATE;
    x.date = v;
    return x;
}
inline VARIANT Null() {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_NULL;
    return x;
}

// An owned VARIANT for values handed in and read back.
struct Var {
    VARIANT v;
    Var() { VariantInit(&v); }
    explicit Var(const VARIANT& src) {
        VariantInit(&v);
        VariantCopy(&v, &src);
    }
    explicit Var(std::u16string_view text) {
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    ~Var() { VariantClear(&v); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
    VARIANT* operator&() { return &v; }
    std::u16string Text() const { return v.vt == VT_BSTR ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u""; }
};

ComPtr<IFields> MakeFields(const std::vector<FieldSpec>& specs);
ComPtr<IField> MakeField(const FieldSpec& spec);

// The description of the thread's current error (and clears it).
std::u16string ErrorText();

class GdbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::u16string Path(const std::string& name) const;
    ComPtr<IWorkspaceFactory> Factory(REFCLSID clsid = CLSID_SqliteWorkspaceFactory);
    // Creates and opens a workspace of the kind (".geodatabase" by default).
    ComPtr<IWorkspace> NewWorkspace(const std::string& name = "test.geodatabase",
                                    REFCLSID clsid = CLSID_SqliteWorkspaceFactory);
    // A table OBJECTID, NAME (text 20), VALUE (integer), AMOUNT (double), WHEN (date).
    ComPtr<ITable> NewTable(IWorkspace* ws, const std::u16string& name = u"Parcels");
    LONGLONG InsertRow(ITable* table, const std::u16string& name, LONG value);
    std::vector<LONGLONG> Ids(ITable* table, const std::u16string& where = u"");
    // The number of rows a raw SQLite connection of its own sees in the file.
    int RawCount(const std::string& file, const std::string& table);

    std::filesystem::path m_dir;
};

}  // namespace gdbtest
