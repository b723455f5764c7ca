// The PostgreSQL backend of the database-server kind, against the throwaway cluster of the
// test command (skipped without one): statements with bound parameters only, savepoints as
// on SQLite, a schema per geodatabase, clear errors without secrets for bad connections, and
// several processes at once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/gdb/PropertySet.h"
#include "platform/gdb/internal/ServerCatalog.h"
#include "platform/gdb/internal/ServerConnection.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/ServerCluster.h"

namespace gdbtest {
namespace {

using gdb::ServerAddress;
using gdb::ServerConnection;
using gdb::ServerParameters;
using gdb::ServerResult;

// The process id keeps names of test processes running at the same time on one cluster apart, and
// the counter, shared by all prefixes, keeps calls within a process apart: in process 4711
// "gdbtest" gives gdbtest_4711_0 and a following "created" gives created_4711_1. Prefixes must
// stay lower case, since the result is pasted unquoted into SQL as a schema name.
std::string UniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    return std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// Every value goes in as a string, the port included, so a test can also hand over a port that is
// no number.
ComPtr<IPropertySet> Properties(std::initializer_list<std::pair<const char16_t*, std::u16string>> items) {
    ComPtr<IPropertySet> set;
    EXPECT_EQ(AfCreateInstance(CLSID_PropertySet, set), S_OK);
    for (const auto& [name, value] : items) set->SetProperty(name, Variant(value.c_str()));
    return set;
}

// Asks for a failure code of whatever kind, where the test does not pin the exact one. S_FALSE is
// a success code and does not pass.
#define EXPECT_FAILED(expr) EXPECT_TRUE(FAILED(expr))

// Gives each test an open connection, m_db, and a schema of its own on the shared cluster. Tests
// name their tables through Schema(), so that nothing lands outside the schema that TearDown
// drops.
class Server : public GdbTest {
public:
    // An empty argument means the test's own schema, so second connections and forked children
    // meet the tables that m_db made. It is public because InProcess, which is no member, calls
    // it.
    ServerAddress Address(const std::string& geodatabase = "") const {
        ServerAddress a;
        a.host = m_cluster.socket;
        a.port = m_cluster.port;
        a.database = "postgres";
        a.user = m_cluster.user;
        a.geodatabase = geodatabase.empty() ? m_schema : geodatabase;
        return a;
    }

protected:
    // The order matters: Address() reads both m_cluster and m_schema, so the cluster check and the
    // name come before Connect. The schema does not exist yet at that moment; the connection has
    // to open without it, and then creates it.
    void SetUp() override {
        GdbTest::SetUp();
        QUORVEL_NEED_SERVER(m_cluster);
        m_schema = UniqueName("gdbtest");
        ASSERT_EQ(Connect(m_db), S_OK) << Utf16ToUtf8(ErrorText());
        ASSERT_EQ(m_db.Run("CREATE SCHEMA " + m_schema), S_OK) << m_db.Message();
    }
    // GoogleTest calls this after a skipped or failed SetUp too, hence the test for an open
    // connection.
    void TearDown() override {
        if (m_db.IsOpen()) {
            // A test that stops at an ASSERT can leave its transaction open. Inside it the DROP
            // would be refused if the transaction had failed, or would be undone when the
            // connection ends.
            if (m_db.InServerTransaction()) m_db.Rollback();
            m_db.Run("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
        }
        GdbTest::TearDown();
    }
    HRESULT Connect(ServerConnection& c) { return c.Open(Address(), "test"); }
    // Without a password the property is absent, not empty. GEODATABASE is left out as well; a
    // test that needs it adds it to the returned set.
    ComPtr<IPropertySet> ServerProperties(const std::u16string& password = u"") const {
        ComPtr<IPropertySet> p = Properties({{u"SERVER", Utf8ToUtf16(m_cluster.socket)},
                                             {u"INSTANCE", Utf8ToUtf16(m_cluster.port)},
                                             {u"DATABASE", u"postgres"},
                                             {u"USER", Utf8ToUtf16(m_cluster.user)},
                                             {u"VERSION", u"DEFAULT"}});
        if (!password.empty()) p->SetProperty(u"PASSWORD", Variant(password.c_str()));
        return p;
    }
    // Answers -1 unless exactly one row came back, so a failed query cannot pass for an empty
    // table. The table name is pasted into the statement: the caller qualifies it, and quotes it
    // where needed.
    LONGLONG Count(ServerConnection& c, const std::string& table) {
        ServerResult r;
        EXPECT_EQ(c.Run("SELECT count(*) FROM " + table, nullptr, &r), S_OK) << c.Message();
        return r.Rows() == 1 ? r.Int64(0, 0) : -1;
    }
    std::string Schema(const char* table) const { return m_schema + "." + table; }

    ServerCluster m_cluster;
    ServerConnection m_db;
    std::string m_schema;
};

// --- statements ---

TEST_F(Server, ValuesAreBoundAndOneStatementRunsPerCall) {
    ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("t") + " (id integer, name text)"), S_OK);
    // Pasted into the INSERT, this text would end the literal and the value list and then drop the
    // table. Bound as a parameter it is plain data and comes back character for character.
    const char16_t* hostile = u"x'); DROP TABLE t; --";
    ServerParameters p;
    // Parameters are numbered in the order they are added: the id becomes $1 and the text $2.
    p.Int64(1);
    ASSERT_TRUE(p.Text(hostile));
    ASSERT_EQ(m_db.Run("INSERT INTO " + Schema("t") + " VALUES ($1, $2)", &p), S_OK) << m_db.Message();
    ServerResult r;
    ASSERT_EQ(m_db.Run("SELECT name FROM " + Schema("t"), nullptr, &r), S_OK);
    ASSERT_EQ(r.Rows(), 1);
    EXPECT_EQ(r.Text(0, 0), hostile);

    // The extended protocol takes one statement: a second one in the text is refused whole.
    EXPECT_FAILED(m_db.Run("SELECT 1; DROP TABLE " + Schema("t")));
    // Counting fails on a missing table, so 1 shows both that the DROP did not run and that the
    // row is still there.
    EXPECT_EQ(Count(m_db, Schema("t")), 1);
    // A prepared statement has exactly the parameters the engine binds.
    EXPECT_EQ(m_db.Prepare("two", "SELECT $1::int + $2::int", 1), E_INVALIDARG);
    ASSERT_EQ(m_db.Prepare("one", "SELECT $1::int + 1", 1), S_OK);
    // The set still holds the two values of the INSERT, while "one" takes a single parameter.
    // Emptied first, it then holds 41 as $1, and 41 + 1 gives the 42 below.
    p.Clear();
    p.Int64(41);
    ASSERT_EQ(m_db.Execute("one", p, &r), S_OK);
    EXPECT_EQ(r.Int64(0, 0), 42);
}

TEST_F(Server, TextWithoutUtf8FormIsRefused) {
    ServerParameters p;
    // 0xD800 is the first half of a surrogate pair; followed by 'b' and not by a second half, it
    // stands for no character and has no UTF-8 form.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_FALSE(p.Text(std::u16string_view(lone, 3)));
    // PostgreSQL text cannot hold a zero character. The view needs its explicit length of 3: built
    // from the bare pointer it would end at the zero, and only a harmless "a" would be tried.
    const char16_t nul[] = {u'a', 0, u'b'};
    EXPECT_FALSE(p.Text(std::u16string_view(nul, 3)));
    // A refused text adds nothing to the set, so it does not shift the numbers of parameters added
    // later.
    EXPECT_EQ(p.Count(), 0);
    // U+1F600 takes two UTF-16 units, a complete pair: surrogates are refused only when they stand
    // alone.
    EXPECT_TRUE(p.Text(u"\U0001F600 paired"));
}

// --- savepoints and transactions ---

// (Savepoints as on SQLite: SqlCoreBackendsTest.cpp.) What the server adds: a failed
// statement stops the transaction until a savepoint undoes it.
TEST_F(Server, AFailedStatementStopsTheTransactionUntilItIsUndone) {
    using gdb::SavepointName;
    ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("t") + " (id integer)"), S_OK);
    const std::string insert = "INSERT INTO " + Schema("t") + " VALUES (1)";
    // A second session, outside the transaction, sees only what was committed, so its counts tell
    // what really reached the table.
    ServerConnection other;
    ASSERT_EQ(Connect(other), S_OK);

    ASSERT_EQ(m_db.Begin(), S_OK);
    ASSERT_EQ(m_db.Run(insert), S_OK);
    // Opened after the first insert, so that rolling back to it keeps that row and takes away only
    // what follows.
    ASSERT_EQ(m_db.OpenSavepoint(SavepointName::Step), S_OK);
    EXPECT_EQ(m_db.Run("INSERT INTO " + Schema("nosuch") + " VALUES (1)"), GDB_E_TABLE_NOT_FOUND);
    EXPECT_TRUE(m_db.TransactionFailed());
    // The same statement succeeded a moment ago; it fails here only because the transaction is in
    // its failed state.
    EXPECT_FAILED(m_db.Run(insert));
    EXPECT_EQ(m_db.RollBackToSavepoint(SavepointName::Step), S_OK);
    EXPECT_FALSE(m_db.TransactionFailed());
    ASSERT_EQ(m_db.Commit(), S_OK);
    // Of the two tries to insert, the one before the savepoint was kept and the one after the
    // error was refused, which makes one row.
    EXPECT_EQ(Count(other, Schema("t")), 1);

    // A transaction that failed and is committed is rolled back, and commit says so.
    ASSERT_EQ(m_db.Begin(), S_OK);
    ASSERT_EQ(m_db.Run(insert), S_OK);
    EXPECT_FAILED(m_db.Run("SELECT 1/0"));
    // PostgreSQL answers the COMMIT of a failed transaction with a rollback and not with an error,
    // so the connection has to notice the difference itself; otherwise the caller would take lost
    // work for saved work.
    EXPECT_EQ(m_db.Commit(), GDB_E_TRANSACTION_LOST);
    EXPECT_FALSE(m_db.InServerTransaction());
    EXPECT_EQ(Count(other, Schema("t")), 1);
}

TEST_F(Server, ApplicationLocksAreAdvisoryLocksOfTheServer) {
    const GUID lock = MakeGuid("{6D1C2E2F-0B4A-4C55-9F10-2A7B3C4D5E6F}");
    // The rival has to be another session: PostgreSQL grants an advisory lock again to the session
    // that already holds it.
    ServerConnection other;
    ASSERT_EQ(Connect(other), S_OK);
    ASSERT_EQ(m_db.TryApplicationLock(lock, 0), S_OK);
    // Not getting the lock is S_FALSE, which SUCCEEDED() accepts. Callers must compare with S_OK
    // before they count on holding it.
    EXPECT_EQ(other.TryApplicationLock(lock, 100), S_FALSE);
    ASSERT_EQ(m_db.ReleaseApplicationLock(lock), S_OK);
    EXPECT_EQ(other.TryApplicationLock(lock, 100), S_OK);
    // A session that ends lets its locks go.
    other.Close();
    // The server notices the end of a session in its own time, so this try is allowed a longer
    // wait than those above.
    EXPECT_EQ(m_db.TryApplicationLock(lock, 1000), S_OK);
}

// --- bad connections: clear errors with the engine's codes, no secret in any text ---

TEST_F(Server, BadConnectionsFailClearlyWithoutSecrets) {
    ComPtr<IWorkspaceFactory> factory = Factory(CLSID_SdeWorkspaceFactory);
    ComPtr<IWorkspace> ws;

    // An unusual text, so that finding it in a message can only mean that the password leaked.
    const std::u16string password = u"Wr0ng-s3cret-p4ss";
    EXPECT_EQ(factory->Open(ServerProperties(password), 0, &ws), E_ACCESSDENIED);
    std::u16string text = ErrorText();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(password), std::u16string::npos);

    ComPtr<IPropertySet> unreachable = ServerProperties(password);
    // No server listens at the lengthened socket path, so the attempt fails before any login. That
    // must be told apart from a wrong password: an I/O error, not a denied access.
    unreachable->SetProperty(u"SERVER", Variant((Utf8ToUtf16(m_cluster.socket) + u"/nosuch").c_str()));
    EXPECT_EQ(factory->Open(unreachable, 0, &ws), GDB_E_WORKSPACE_IO);
    EXPECT_EQ(ErrorText().find(password), std::u16string::npos);

    ComPtr<IPropertySet> noDatabase = ServerProperties();
    noDatabase->SetProperty(u"DATABASE", Variant(u"nosuchdatabase"));
    EXPECT_EQ(factory->Open(noDatabase, 0, &ws), GDB_E_NOT_A_WORKSPACE);

    // A database whose schema holds no geodatabase.
    ComPtr<IPropertySet> plain = ServerProperties();
    // SetUp made this schema and left it empty: it exists but has no catalog, and is reported like
    // a database that does not exist.
    plain->SetProperty(u"GEODATABASE", Variant(Utf8ToUtf16(m_schema).c_str()));
    EXPECT_EQ(factory->Open(plain, 0, &ws), GDB_E_NOT_A_WORKSPACE);
    // None of the failed opens so far may have left a workspace behind in the out parameter.
    EXPECT_FALSE(ws);

    ComPtr<IPropertySet> badPort = ServerProperties();
    // In a connection string made by pasting, the rest of this value would count as a host setting
    // of its own. The port is refused as an argument instead.
    badPort->SetProperty(u"INSTANCE", Variant(u"5432 host=elsewhere"));
    EXPECT_EQ(factory->Open(badPort, 0, &ws), E_INVALIDARG);
}

TEST_F(Server, CreateMakesAGeodatabaseSchemaAndKeepsNoPassword) {
    ComPtr<IWorkspaceFactory> factory = Factory(CLSID_SdeWorkspaceFactory);
    const std::string gdbName = UniqueName("created");
    // The password file has the cluster's password; one given as a property is used instead
    // and never kept.
    ComPtr<IWorkspaceName> name;
    ASSERT_EQ(factory->Create(nullptr, Utf8ToUtf16(gdbName).c_str(), ServerProperties(), 0, &name), S_OK)
        << Utf16ToUtf8(ErrorText());
    ComPtr<IPropertySet> kept;
    ASSERT_EQ(name->get_ConnectionProperties(&kept), S_OK);
    Variant v;
    EXPECT_FAILED(kept->GetProperty(u"PASSWORD", &v));
    // The properties passed in had no GEODATABASE; Create adds it from the name it was given. Only
    // with it is the kept set enough to open the new geodatabase again, as is done below.
    ASSERT_EQ(kept->GetProperty(u"GEODATABASE", &v), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), Utf8ToUtf16(gdbName));

    EXPECT_EQ(factory->Create(nullptr, Utf8ToUtf16(gdbName).c_str(), ServerProperties(), 0, nullptr),
              GDB_E_WORKSPACE_EXISTS);
    ServerConnection check;
    ASSERT_EQ(check.Open(Address(gdbName), "test"), S_OK);
    EXPECT_EQ(gdb::server::VerifyGeodatabase(check, gdbName), S_OK);
    // Count gives -1 when the query fails, so zero or more means that the catalog table exists and
    // can be read.
    EXPECT_GE(Count(check, "\"" + gdbName + "\".gdb_items"), 0);  // the catalog is there

    ComPtr<IWorkspace> ws;
    EXPECT_EQ(factory->Open(kept, 0, &ws), S_OK) << Utf16ToUtf8(ErrorText());
    ws = nullptr;
    // TearDown drops only m_schema, so this geodatabase has to go here. The workspace is released
    // first, so that it is not open on the schema being dropped.
    EXPECT_EQ(gdb::server::DropGeodatabase(check, gdbName), S_OK);
    EXPECT_EQ(gdb::server::VerifyGeodatabase(check, gdbName), GDB_E_NOT_A_WORKSPACE);
}

// --- several processes on one server geodatabase ---

// Runs `child` in a new process with a connection of its own; its exit status.
template <class Child>
int InProcess(Server& test, Child child) {
    // The child inherits a copy of m_db's socket but must not use it, since two processes would
    // then talk over one session. It opens its own connection and leaves through _exit, which runs
    // no destructors or exit handlers of the copied process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ServerConnection c;
        // 99 tells a child that could not connect from the small results the child functions
        // return.
        int rc = SUCCEEDED(c.Open(test.Address(), "child")) ? child(c) : 99;
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives 128 plus its number, as in a shell: 137 for SIGKILL (9). It
    // cannot be mistaken for an expected 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Same fixture as Server under a suite name of its own, by which the tests that fork can be
// selected.
class ServerProcesses : public Server {};

TEST_F(ServerProcesses, CommittedWorkIsSeenAndUncommittedWorkIsNot) {
    ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("t") + " (id integer PRIMARY KEY, v integer)"), S_OK);
    ASSERT_EQ(m_db.Begin(), S_OK);
    ASSERT_EQ(m_db.Run("INSERT INTO " + Schema("t") + " VALUES (1, 1)"), S_OK);
    const std::string count = "SELECT count(*) FROM " + Schema("t");
    // The count travels as the exit status, which keeps only eight bits, so this works for small
    // tables only.
    auto seen = [&](ServerConnection& c) {
        ServerResult r;
        return SUCCEEDED(c.Run(count, nullptr, &r)) ? static_cast<int>(r.Int64(0, 0)) : 99;
    };
    // PostgreSQL readers do not wait for writers: the child gets its 0 at once although the insert
    // is still open here.
    EXPECT_EQ(InProcess(*this, seen), 0);
    ASSERT_EQ(m_db.Commit(), S_OK);
    EXPECT_EQ(InProcess(*this, seen), 1);
}

TEST_F(ServerProcesses, AClientKilledInATransactionLeavesTheServerAsBefore) {
    ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("t") + " (id integer PRIMARY KEY, v integer)"), S_OK);
    ASSERT_EQ(m_db.Run("INSERT INTO " + Schema("t") + " VALUES (1, 1)"), S_OK);
    // Through the pipe the child reports that its transaction is open and both writes are done;
    // killed earlier, it might have nothing to undo.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ServerConnection c;
        if (FAILED(c.Open(Address(), "child")) || FAILED(c.Begin()) ||
            FAILED(c.Run("UPDATE " + Schema("t") + " SET v = 2")) ||
            FAILED(c.Run("INSERT INTO " + Schema("t") + " VALUES (2, 2)")))
            ::_exit(1);
        char ready = 1;
        if (::write(fds[1], &ready, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    char ready = 0;
    // The parent has closed its own writing end, so if the child gives up early, read meets the
    // end of the pipe and returns 0. The test then fails instead of waiting forever.
    ASSERT_EQ(::read(fds[0], &ready, 1), 1);
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by signal shows that the child was still paused inside its transaction and did not end
    // by itself.
    ASSERT_TRUE(WIFSIGNALED(status));
    // The server ends the dead client's session and its transaction with it; its row lock
    // goes too, so this update does not wait out the time-out.
    ServerResult r;
    ASSERT_EQ(m_db.Run("SELECT id, v FROM " + Schema("t") + " ORDER BY id", nullptr, &r), S_OK);
    // One row with v = 1: neither the child's update to 2 nor its second row survived.
    ASSERT_EQ(r.Rows(), 1);
    EXPECT_EQ(r.Int64(0, 1), 1);
    EXPECT_EQ(m_db.Run("UPDATE " + Schema("t") + " SET v = 3"), S_OK) << m_db.Message();
}

TEST_F(ServerProcesses, TwoWritersOfOneRowMeetABusyErrorNotAHang) {
    ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("t") + " (id integer PRIMARY KEY, v integer)"), S_OK);
    ASSERT_EQ(m_db.Run("INSERT INTO " + Schema("t") + " VALUES (1, 1)"), S_OK);
    ASSERT_EQ(m_db.Begin(), S_OK);
    ASSERT_EQ(m_db.Run("UPDATE " + Schema("t") + " SET v = 2 WHERE id = 1"), S_OK);
    const LONG previous = ServerConnection::GetLockTimeout();
    // The setting belongs to the process, so it is made before the fork for the child to inherit.
    ServerConnection::SetLockTimeout(300);
    const std::string update = "UPDATE " + Schema("t") + " SET v = 3 WHERE id = 1";
    const std::string other = "INSERT INTO " + Schema("t") + " VALUES (2, 2)";
    // The other process writes another row at once, and waits out the time-out on this one.
    const int code = InProcess(*this, [&](ServerConnection& c) {
        // The child begins no transaction, so this insert commits by itself and stays when the
        // update after it fails. Exit status 1 means the free row could not be written, 2 that the
        // update ended in something other than the busy error.
        if (FAILED(c.Run(other))) return 1;
        const HRESULT hr = c.Run(update);
        return hr == GDB_E_WORKSPACE_BUSY ? 0 : 2;
    });
    // Put back before the next ASSERT can leave the test, because the setting would outlive it and
    // reach later tests.
    ServerConnection::SetLockTimeout(previous);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(m_db.Commit(), S_OK);
    ServerResult r;
    ASSERT_EQ(m_db.Run("SELECT v FROM " + Schema("t") + " ORDER BY id", nullptr, &r), S_OK);
    ASSERT_EQ(r.Rows(), 2);
    // Row 1 has this process's 2, not the child's 3; the second row counted above is the child's
    // own insert.
    EXPECT_EQ(r.Int64(0, 0), 2);
}

}  // namespace
}  // namespace gdbtest
