// Helpers of the geodatabase tests: a temporary folder, field collections and values.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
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
#include "tests/support/ServerDatabase.h"
#include "tests/support/SqliteFile.h"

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

// Whether this run keeps the workspaces of the database-server kind on the test command's
// PostgreSQL cluster (QUORVEL_TEST_BACKEND=server) instead of in SQLite files. Every other
// kind keeps its files.
bool ServerBackendChosen();

class GdbTest : public ::testing::Test {
protected:
    GdbTest();
    ~GdbTest() override;  // drops the test's database on the cluster, once every workspace is gone
    void SetUp() override;
    void TearDown() override;

    std::u16string Path(const std::string& name) const;
    ComPtr<IWorkspaceFactory> Factory(REFCLSID clsid = CLSID_SqliteWorkspaceFactory);
    // Creates and opens a workspace of the kind (the test's kind, m_kind, when none is
    // named: ".geodatabase" unless a kind-parameterised test says otherwise). `name` is its
    // file; on the server backend it names the geodatabase in the test's own database.
    ComPtr<IWorkspace> NewWorkspace();
    ComPtr<IWorkspace> NewWorkspace(const std::string& name);
    ComPtr<IWorkspace> NewWorkspace(const std::string& name, REFCLSID clsid);
    // Opens again what NewWorkspace made under that name: its file, or its geodatabase
    // through the connection properties.
    HRESULT OpenWorkspace(const std::string& name, REFCLSID clsid, IWorkspace** workspace);
    // Puts this test's database-server-kind workspaces on the cluster whatever the run's
    // backend; false when no cluster runs.
    bool UseCluster();
    // Whether workspaces of the kind live on the cluster in this run.
    bool OnServer(REFCLSID clsid) const;
    bool OnServer() const { return OnServer(m_kind); }
    // The connection properties (no password: that is in PGPASSFILE) of the geodatabase the
    // server backend keeps under that workspace name.
    ComPtr<IPropertySet> ServerProperties(const std::string& name);
    // The number of rows of a table of the workspace made under that name, through a
    // connection of its own (SQLite or libpq, not the engine); -1 when it has no such table.
    long long StoredCount(const std::string& name, const std::string& table, REFCLSID clsid);
    long long StoredCount(const std::string& table) { return StoredCount("test.geodatabase", table, m_kind); }
    // The rows of a query of the workspace made under that name, through a connection of its
    // own, each column as its text: the file's, or the server's with quoted names folded as
    // the server keeps them (the engine's SQL of a plain query runs on both).
    std::vector<testing_support::SqlRow> StoredRows(const std::string& name, REFCLSID clsid, const std::string& sql);
    // A table of that workspace as the server names it ("schema"."table").
    std::string ServerTable(const std::string& name, const std::string& table) const;
    // The test's database on the cluster (made with its first server workspace).
    testing_support::ServerDatabase& ClusterDatabase() { return *m_server; }
    // A table OBJECTID, NAME (text 20), VALUE (integer), AMOUNT (double), WHEN (date).
    ComPtr<ITable> NewTable(IWorkspace* ws, const std::u16string& name = u"Parcels");
    LONGLONG InsertRow(ITable* table, const std::u16string& name, LONG value);
    std::vector<LONGLONG> Ids(ITable* table, const std::u16string& where = u"");
    // The number of rows a raw SQLite connection of its own sees in the file.
    int RawCount(const std::string& file, const std::string& table);

    std::filesystem::path m_dir;
    CLSID m_kind = CLSID_SqliteWorkspaceFactory;

private:
    // The geodatabase name the server backend gives a workspace name.
    static std::string GeodatabaseOf(const std::string& name);
    std::unique_ptr<testing_support::ServerDatabase> m_server;
    // Databases of earlier rounds of a test that tears down and sets up again; dropped with
    // the fixture.
    std::vector<std::unique_ptr<testing_support::ServerDatabase>> m_retired;
};

// Skips a test, or the rest of one, that reads the SQLite file of a workspace of the test's
// kind itself: on the server backend there is no such file.
#define QUORVEL_SKIP_WITHOUT_FILE(reason)                                                          \
    do {                                                                                          \
        if (OnServer()) GTEST_SKIP() << "the workspace is on the database server: " << (reason); \
    } while (0)

// The kinds a test of the engine's behaviour runs on: the mobile kind's file, and the
// database-server kind (its SQLite file, or the cluster on the server backend).
struct EngineKind {
    const char* name;
    CLSID factory;
};
inline void PrintTo(const EngineKind& kind, std::ostream* out) { *out << kind.name; }
inline const EngineKind kEngineKinds[] = {{"Mobile", CLSID_SqliteWorkspaceFactory}, {"Server", CLSID_SdeWorkspaceFactory}};

// A fixture (GdbTest or one derived from it) whose workspaces are of the kind its parameter
// names; its tests are TEST_P, instantiated by QUORVEL_ON_ENGINE_KINDS.
template <class Fixture = GdbTest>
class OnEngineKinds : public Fixture, public ::testing::WithParamInterface<EngineKind> {
protected:
    OnEngineKinds() { this->m_kind = this->GetParam().factory; }
};
using KindTest = OnEngineKinds<>;

}  // namespace gdbtest

// Runs the kind-parameterised suite on every engine kind, each instance named by its kind.
#define QUORVEL_ON_ENGINE_KINDS(Suite)                                                         \
    INSTANTIATE_TEST_SUITE_P(Kinds, Suite, ::testing::ValuesIn(::gdbtest::kEngineKinds),       \
                             [](const ::testing::TestParamInfo<::gdbtest::EngineKind>& info) { \
                                 return std::string(info.param.name);                          \
                             })

