/*
 * Checks the life of a workspace from outside: creating, opening, reopening and deleting it, and
 * what it refuses. The first tests hold to one object per file and to a kind table that agrees
 * with what each factory creates on disk. The next ones compare files before and after failed
 * calls, since opening or creating must not alter a file that is not a workspace. The
 * parameterized tests run for the engine kinds and cover error texts, the statements ExecuteSQL
 * accepts and the order of transaction calls.
 */
#include <fstream>

#include "platform/gdb/PropertySet.h"
#include "platform/gdb/WorkspaceKinds.h"
#include "platform/ulmix/ServerLogger.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

class Workspaces : public GdbTest {};
// What a workspace of any engine kind does alike.
class WorkspacesOfEachKind : public KindTest {};

// While the workspace is referenced, opening its path again returns the same object. Once all
// references are gone, a new open must find the table from the catalog in the file.
TEST_F(Workspaces, CreateOpenReopenKeepsTablesAndOneObjectPerFile) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ASSERT_TRUE(ws);
    NewTable(ws);
    ComPtr<IWorkspaceFactory> f = Factory();
    ComPtr<IWorkspace> again;
    ASSERT_EQ(f->OpenFromFile(Path("test.geodatabase").c_str(), 0, &again), S_OK);
    EXPECT_TRUE(IsSameObject(ws.Get(), again.Get()));

    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<ITable> a, b;
    ASSERT_EQ(fws->OpenTable(u"parcels", &a), S_OK);
    // Table names match without case and with database and owner in front, so both spellings give
    // one table object.
    ASSERT_EQ(fws->OpenTable(u"main.dbo.PARCELS", &b), S_OK);
    EXPECT_TRUE(IsSameObject(a.Get(), b.Get()));
    // Every reference to the workspace and its tables has to go, including the second one in again
    // and the one in fws. One left over would keep the old object alive, and the reopen below
    // would prove nothing.
    a = nullptr;
    b = nullptr;
    ws = nullptr;
    again = nullptr;
    fws = nullptr;

    // A new process-level object after the last reference went: the catalog is in the file.
    ComPtr<IPropertySet> props;
    ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, props), S_OK);
    Var path(Path("test.geodatabase"));
    props->SetProperty(u"DATABASE", path.v);
    ASSERT_EQ(f->Open(props, 0, &ws), S_OK);
    fws = ws;
    ASSERT_EQ(fws->OpenTable(u"Parcels", &a), S_OK);
    LONG count = 0;
    ComPtr<IFields> fields;
    a->get_Fields(&fields);
    fields->get_FieldCount(&count);
    EXPECT_EQ(count, 5);
}

// Walks the kind table and creates one workspace per row, then compares class id, type and folder
// flag with that row. A new row is covered without a change here, provided its extension gives a
// name not yet used in the test folder.
TEST_F(Workspaces, FactoryClassIdAndKindTable) {
    for (const auto& kind : gdb::kWorkspaceKinds) {
        ComPtr<IWorkspaceFactory> f = Factory(kind.factory);
        ComPtr<IClassIDValue> cid(f.Get());
        ASSERT_TRUE(cid);
        CLSID got;
        cid->GetClassID(&got);
        EXPECT_EQ(got, kind.factory);
        std::string name = std::string("ws") + Utf16ToUtf8(kind.extension);
        if (kind.factory == CLSID_FileLikeWorkspaceFactory) name = "other.gdb";
        ComPtr<IWorkspace> ws = NewWorkspace(name, kind.factory);
        ASSERT_TRUE(ws) << name;
        tavoWorkspaceType type;
        ws->get_Type(&type);
        EXPECT_EQ(type, kind.workspaceType);
        EXPECT_EQ(type == tavoRemoteDatabaseWorkspace, kind.factory == CLSID_SdeWorkspaceFactory);
        VARIANT_BOOL isDir;
        ws->IsDirectory(&isDir);
        EXPECT_EQ(isDir != 0, kind.folder);
        // Looks at the disk as well, so the flag the workspace reports and what was really created
        // must both agree with the table.
        EXPECT_EQ(std::filesystem::is_directory(m_dir / name), kind.folder);
        ComPtr<IWorkspaceFactory> back;
        ASSERT_EQ(ws->get_WorkspaceFactory(&back), S_OK);
        ComPtr<IClassIDValue> backId(back.Get());
        backId->GetClassID(&got);
        EXPECT_EQ(got, kind.factory);
    }
}

// Runs once for a kind stored as a single file and once for one stored as a folder. The table
// stays referenced across the deletion and must then report it.
TEST_F(Workspaces, DeleteRemovesFileOrFolder) {
    for (REFCLSID clsid : {CLSID_SqliteWorkspaceFactory, CLSID_FileGDBWorkspaceFactory}) {
        std::string name = clsid == CLSID_FileGDBWorkspaceFactory ? "gone.gdb" : "gone.geodatabase";
        ComPtr<IWorkspace> ws = NewWorkspace(name, clsid);
        ComPtr<ITable> t = NewTable(ws);
        ASSERT_TRUE(std::filesystem::exists(m_dir / name));
        ComPtr<IDataset> ds(ws.Get());
        ASSERT_EQ(ds->Delete(), S_OK);
        EXPECT_FALSE(std::filesystem::exists(m_dir / name));
        // What was opened from it fails cleanly.
        LONGLONG n = 0;
        EXPECT_EQ(t->RowCount(nullptr, &n), GDB_E_DATASET_DELETED);
        // The path can be used again.
        EXPECT_TRUE(NewWorkspace(name, clsid));
    }
}

// Tries a text file, an empty file, a plain SQLite database and a path with no file. The empty one
// matters because SQLite itself opens a file of zero bytes as a new database.
TEST_F(Workspaces, OpeningAFileThatIsNotAWorkspaceFailsAndLeavesIt) {
    const std::string text = "not a database, just text that must survive\n";
    for (const char* name : {"plain.geodatabase", "empty.geodatabase"}) {
        {
            std::ofstream out(m_dir / name, std::ios::binary);
            if (std::string(name) == "plain.geodatabase") out << text;
        }
        // The size is taken before the first attempt and compared after both the open and the
        // create, so either one writing to the file would show.
        auto before = std::filesystem::file_size(m_dir / name);
        ComPtr<IWorkspace> ws;
        EXPECT_EQ(Factory()->OpenFromFile(Path(name).c_str(), 0, &ws), GDB_E_NOT_A_WORKSPACE);
        EXPECT_FALSE(ErrorText().empty());
        EXPECT_EQ(std::filesystem::file_size(m_dir / name), before);
        // Creating over it is refused too.
        ComPtr<IWorkspaceName> wn;
        std::u16string dir = Utf8ToUtf16(m_dir.string());
        std::u16string file = Utf8ToUtf16(name);
        EXPECT_EQ(Factory()->Create(dir.c_str(), file.c_str(), nullptr, 0, &wn), GDB_E_WORKSPACE_EXISTS);
        EXPECT_EQ(std::filesystem::file_size(m_dir / name), before);
    }
    // A raw SQLite database that is not a workspace is refused as well, unchanged.
    sqlite3* db = nullptr;
    std::string raw = (m_dir / "raw.geodatabase").string();
    ASSERT_EQ(sqlite3_open(raw.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ComPtr<IWorkspace> ws;
    EXPECT_EQ(Factory()->OpenFromFile(Path("raw.geodatabase").c_str(), 0, &ws), GDB_E_NOT_A_WORKSPACE);
    // The row put in through plain SQLite is still there after the refused open.
    EXPECT_EQ(RawCount(raw, "t"), 1);
    EXPECT_EQ(Factory()->OpenFromFile(Path("missing.geodatabase").c_str(), 0, &ws), GDB_E_NOT_A_WORKSPACE);
}

TEST_F(Workspaces, CreatingUnderAMissingFolderFailsAndLeavesNothing) {
    for (REFCLSID kind : {CLSID_SqliteWorkspaceFactory, CLSID_FileGDBWorkspaceFactory}) {
        std::u16string dir = Path("missing");
        ComPtr<IWorkspaceName> wn;
        const char16_t* name = kind == CLSID_FileGDBWorkspaceFactory ? u"a.gdb" : u"a.geodatabase";
        EXPECT_EQ(Factory(kind)->Create(dir.c_str(), name, nullptr, 0, &wn), GDB_E_WORKSPACE_IO);
        EXPECT_FALSE(wn);
        // The missing parent folder must not be created on the way to the failure.
        EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
    }
}

TEST_P(WorkspacesOfEachKind, ErrorTextsCarryNoPathOrSql) {
    ComPtr<IWorkspace> ws;
    EXPECT_TRUE(FAILED(Factory()->OpenFromFile(Path("missing.geodatabase").c_str(), 0, &ws)));
    std::u16string text = ErrorText();
    EXPECT_EQ(text.find(u"missing"), std::u16string::npos);
    ws = NewWorkspace();
    // Has to exist before the statement runs, so that the line logged for the failure is captured.
    ServerLogCapture log;
    EXPECT_TRUE(FAILED(ws->ExecuteSQL(u"SELEC nonsense FROM secret_table")));
    text = ErrorText();
    EXPECT_FALSE(text.empty());
    // The caller's error text must not repeat the table name from the statement, while the loop
    // below expects it in the log.
    EXPECT_EQ(text.find(u"secret_table"), std::u16string::npos);
    // The statement itself goes to the server log.
    bool logged = false;
    for (const auto& line : log.Lines()) logged = logged || line.text.find(u"secret_table") != std::u16string::npos;
    EXPECT_TRUE(logged);
}

// Settings and VACUUM are let through, but BEGIN, COMMIT and ATTACH are refused, so transactions
// change only through ITransactions and its state stays true to the database.
TEST_P(WorkspacesOfEachKind, ExecuteSqlRunsSettingsButNoTransactionControl) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    EXPECT_EQ(ws->ExecuteSQL(u"PRAGMA synchronous = FULL; PRAGMA journal_mode = DELETE"), S_OK);
    EXPECT_EQ(ws->ExecuteSQL(u"VACUUM"), S_OK);
    EXPECT_EQ(ws->ExecuteSQL(u"BEGIN"), E_ACCESSDENIED);
    EXPECT_EQ(ws->ExecuteSQL(u"ATTACH 'x.db' AS x"), E_ACCESSDENIED);
    ComPtr<ITransactions> tx(ws.Get());
    ASSERT_EQ(tx->StartTransaction(), S_OK);
    // Tried inside an open transaction: a COMMIT that got through would end it behind the back of
    // tx. The state check and the successful abort below show that it is still open.
    EXPECT_EQ(ws->ExecuteSQL(u"COMMIT"), E_ACCESSDENIED);
    VARIANT_BOOL in;
    tx->InTransaction(&in);
    EXPECT_EQ(in, VARIANT_TRUE);
    EXPECT_EQ(tx->AbortTransaction(), S_OK);
}

TEST_P(WorkspacesOfEachKind, TransactionStateErrors) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITransactions> tx(ws.Get());
    EXPECT_EQ(tx->CommitTransaction(), GDB_E_NOT_IN_TRANSACTION);
    EXPECT_EQ(tx->AbortTransaction(), GDB_E_NOT_IN_TRANSACTION);
    EXPECT_EQ(tx->StartTransaction(), S_OK);
    EXPECT_EQ(tx->StartTransaction(), GDB_E_IN_TRANSACTION);
    // The refused second start leaves the first transaction open, so this commit still has one to
    // end.
    EXPECT_EQ(tx->CommitTransaction(), S_OK);
}

// GoogleTest runs TEST_P bodies only for a suite that has been given parameters, so the three
// tests above depend on this line.
QUORVEL_ON_ENGINE_KINDS(WorkspacesOfEachKind);

}  // namespace
}  // namespace gdbtest
