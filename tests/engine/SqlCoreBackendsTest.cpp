// The engine's SQL core on both of its backends, one fixture for both: the SQLite file of the
// embedded kinds and a geodatabase of the PostgreSQL server of the database-server kind
// (skipped when the test command's throwaway cluster is not running). Savepoints, transactions, bound values
// and the object ids of new rows behave alike on the two.
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/gdb/internal/Catalog.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/gdb/internal/ServerCatalog.h"
#include "platform/gdb/internal/ServerConnection.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/ServerCluster.h"

namespace gdbtest {
namespace {

using gdb::SavepointName;

// What the tests ask of a backend, each answered through its own SQL core.
class Core {
public:
    // The tests hold each backend as a Core through unique_ptr, so deleting through the base must
    // reach the derived destructor that closes the connection.
    virtual ~Core() = default;
    virtual bool Run(const std::string& sql) = 0;
    // Runs `sql` with one text parameter bound.
    virtual bool RunWithText(const std::string& sql, std::u16string_view text) = 0;
    // Gives the first column of the first row. A statement that fails or returns no row gives "?",
    // so do not store that text in a test that reads it back.
    virtual std::u16string FirstText(const std::string& sql) = 0;
    // Gives -1 when the statement cannot be prepared or stepped. An empty table gives 0, so -1 is
    // how a test sees that a table is absent.
    virtual LONGLONG Count(const std::string& table) = 0;
    virtual bool Begin() = 0;
    virtual bool Commit() = 0;
    virtual bool RollBack() = 0;
    virtual bool OpenSavepoint(SavepointName name) = 0;
    virtual bool ReleaseSavepoint(SavepointName name) = 0;
    // SQL's own ROLLBACK TO leaves the savepoint open; this call also ends it, so no release may
    // follow for the same savepoint.
    virtual bool RollBackToSavepoint(SavepointName name) = 0;
    virtual bool InTransaction() = 0;
    // A second connection to the same database.
    virtual std::unique_ptr<Core> Other() = 0;
};

// The engine's connection, opened on a SQLite file or on a geodatabase of the server.
class EngineCore final : public Core {
public:
    using Opener = std::function<bool(gdb::Connection&)>;
    // A constructor cannot return the outcome of opening, so it is kept for Ok(), which SetUp
    // checks before handing the core to a test.
    explicit EngineCore(Opener open) : m_open(std::move(open)) { m_ok = m_open(m_db); }
    bool Ok() const { return m_ok; }
    // One statement, as the engine prepares its own: a second one in the text is refused.
    bool Run(const std::string& sql) override {
        gdb::Statement s;
        // A missing table or a second statement in the text already fails here, before anything
        // has run.
        if (m_db.Prepare(Utf8ToUtf16(sql), s) != SQLITE_OK) return false;
        int rc;
        // Rows are stepped over and dropped so that the statement runs to its end. A write that
        // breaks a constraint, such as NULL into a NOT NULL column, leaves the loop with an error
        // code and gives false.
        while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE;
    }
    bool RunWithText(const std::string& sql, std::u16string_view text) override {
        gdb::Statement s;
        if (m_db.Prepare(Utf8ToUtf16(sql), s) != SQLITE_OK) return false;
        // Parameters count from 1 and the length is in bytes, two for each UTF-16 unit.
        // SQLITE_STATIC means the text is not copied, so it must stay alive until the statement is
        // done; the caller's view outlives the local statement.
        sqlite3_bind_text16(s.Get(), 1, text.data(), static_cast<int>(text.size() * 2), SQLITE_STATIC);
        return sqlite3_step(s.Get()) == SQLITE_DONE;
    }
    std::u16string FirstText(const std::string& sql) override {
        gdb::Statement s;
        if (m_db.Prepare(Utf8ToUtf16(sql), s) != SQLITE_OK || sqlite3_step(s.Get()) != SQLITE_ROW) return u"?";
        // Both column calls ask for UTF-16, so their order of evaluation does not matter. A number
        // is converted to text on the way: an integer 3 comes back as two bytes, one unit, u"3".
        // The string is copied because the column's buffer belongs to the statement.
        return std::u16string(static_cast<const char16_t*>(sqlite3_column_text16(s.Get(), 0)),
                              static_cast<size_t>(sqlite3_column_bytes16(s.Get(), 0) / 2));
    }
    LONGLONG Count(const std::string& table) override {
        gdb::Statement s;
        // A table name cannot be a bound value, so it is joined into the text; pass plain names
        // only. count(*) returns a row even for an empty table, so having no row is a failure.
        if (m_db.Prepare(Utf8ToUtf16("SELECT count(*) FROM " + table), s) != SQLITE_OK || sqlite3_step(s.Get()) != SQLITE_ROW)
            return -1;
        return sqlite3_column_int64(s.Get(), 0);
    }
    bool Begin() override { return m_db.Begin() == SQLITE_OK; }
    bool Commit() override { return m_db.Commit() == SQLITE_OK; }
    bool RollBack() override { return m_db.Rollback() == SQLITE_OK; }
    bool OpenSavepoint(SavepointName n) override { return m_db.OpenSavepoint(n) == SQLITE_OK; }
    bool ReleaseSavepoint(SavepointName n) override { return m_db.ReleaseSavepoint(n) == SQLITE_OK; }
    bool RollBackToSavepoint(SavepointName n) override { return m_db.RollBackToSavepoint(n) == SQLITE_OK; }
    bool InTransaction() override { return m_db.InSqliteTransaction(); }
    // The new core gets a copy of the opener and a connection of its own. Being a separate
    // connection it sees committed rows only, which is how the tests tell a commit from a pending
    // write.
    std::unique_ptr<Core> Other() override { return std::make_unique<EngineCore>(m_open); }

private:
    Opener m_open;
    gdb::Connection m_db;
    bool m_ok = false;
};

enum class Backend { Sqlite, Server };

// Every TEST_P below runs once for each Backend. SetUp leaves an open, empty database in m_core,
// or skips the test before m_core is set.
class SqlCore : public GdbTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        if (GetParam() == Backend::Sqlite) {
            const std::string file = (m_dir / "core.sqlite").string();
            // The file name is captured by value because the closure is kept in the core and
            // called again by Other(), after SetUp has returned.
            auto core = std::make_unique<EngineCore>([file](gdb::Connection& c) { return c.Open(file, true) == SQLITE_OK; });
            ASSERT_TRUE(core->Ok());
            m_core = std::move(core);
            return;
        }
        ServerCluster cluster;
        QUORVEL_NEED_SERVER(cluster);
        // The process id separates test programs running at once, and the counter separates tests
        // within one: core_4711_0, then core_4711_1.
        static std::atomic<int> counter{0};
        m_address.host = cluster.socket;
        m_address.port = cluster.port;
        m_address.database = "postgres";
        m_address.user = cluster.user;
        m_address.geodatabase = "core_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        // The administrative connection has to come first: it creates the geodatabase that the
        // core's opener then connects to.
        ASSERT_EQ(m_admin.Open(m_address, "test"), S_OK);
        ASSERT_EQ(gdb::server::CreateGeodatabase(m_admin, m_address.geodatabase), S_OK) << m_admin.Message();
        // A local copy lets the closure own its address; naming the member in the lambda would
        // capture the fixture's pointer instead.
        const gdb::ServerAddress a = m_address;
        auto core = std::make_unique<EngineCore>([a](gdb::Connection& c) { return SUCCEEDED(c.OpenServer(a, "test")); });
        ASSERT_TRUE(core->Ok()) << Utf16ToUtf8(ErrorText());
        m_core = std::move(core);
    }
    void TearDown() override {
        // The engine's connection closes before its geodatabase is dropped and before the base
        // fixture tears down. Second connections are locals of the tests and are already gone.
        m_core.reset();
        // The connection is open only if SetUp got as far as the server, so a SQLite run or a
        // skipped test drops nothing.
        if (m_admin.IsOpen()) gdb::server::DropGeodatabase(m_admin, m_address.geodatabase);
        GdbTest::TearDown();
    }

    std::unique_ptr<Core> m_core;
    gdb::ServerConnection m_admin;
    gdb::ServerAddress m_address;
};

INSTANTIATE_TEST_SUITE_P(Backends, SqlCore, ::testing::Values(Backend::Sqlite, Backend::Server),
                         [](const auto& info) { return info.param == Backend::Sqlite ? "Sqlite" : "Server"; });

TEST_P(SqlCore, ASavepointOutsideATransactionIsOneThatItsReleaseCommits) {
    ASSERT_TRUE(m_core->Run("CREATE TABLE t (v integer)"));
    std::unique_ptr<Core> other = m_core->Other();
    ASSERT_TRUE(m_core->OpenSavepoint(SavepointName::Step));
    EXPECT_TRUE(m_core->InTransaction());
    ASSERT_TRUE(m_core->Run("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(m_core->ReleaseSavepoint(SavepointName::Step));
    EXPECT_FALSE(m_core->InTransaction());
    // The second connection sees the row, so the release really committed it.
    EXPECT_EQ(other->Count("t"), 1);

    // Rolled back to, a savepoint undoes its writes and ends, and ends the transaction it began.
    ASSERT_TRUE(m_core->OpenSavepoint(SavepointName::PendingRows));
    ASSERT_TRUE(m_core->Run("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(m_core->RollBackToSavepoint(SavepointName::PendingRows));
    EXPECT_FALSE(m_core->InTransaction());
    EXPECT_EQ(other->Count("t"), 1);
}

TEST_P(SqlCore, ASavepointInsideOneOfTheSameNameEndsOnlyItself) {
    ASSERT_TRUE(m_core->Run("CREATE TABLE t (v integer)"));
    std::unique_ptr<Core> other = m_core->Other();
    ASSERT_TRUE(m_core->OpenSavepoint(SavepointName::Step));
    ASSERT_TRUE(m_core->Run("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(m_core->OpenSavepoint(SavepointName::Step));
    ASSERT_TRUE(m_core->Run("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(m_core->ReleaseSavepoint(SavepointName::Step));
    // The outer one still holds the transaction: nothing is committed yet.
    EXPECT_TRUE(m_core->InTransaction());
    // Releasing the inner savepoint hands row 2 to the outer one, so another connection still
    // counts neither row.
    EXPECT_EQ(other->Count("t"), 0);
    ASSERT_TRUE(m_core->OpenSavepoint(SavepointName::Step));
    ASSERT_TRUE(m_core->Run("INSERT INTO t VALUES (3)"));
    ASSERT_TRUE(m_core->RollBackToSavepoint(SavepointName::Step));
    EXPECT_TRUE(m_core->InTransaction());
    ASSERT_TRUE(m_core->ReleaseSavepoint(SavepointName::Step));
    EXPECT_FALSE(m_core->InTransaction());
    // Rows 1 and 2 are committed by the outer release; row 3 went with the inner savepoint that
    // was rolled back.
    EXPECT_EQ(other->Count("t"), 2);
}

TEST_P(SqlCore, ATableMadeInATransactionThatIsRolledBackIsGone) {
    ASSERT_TRUE(m_core->Begin());
    ASSERT_TRUE(m_core->Run("CREATE TABLE t (v integer)"));
    ASSERT_TRUE(m_core->Run("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(m_core->RollBack());
    EXPECT_EQ(m_core->Count("t"), -1);
    // The same name returns with another set of columns. The insert of two values works only if
    // nothing of the one-column table is left.
    ASSERT_TRUE(m_core->Run("CREATE TABLE t (v integer, w text)"));
    ASSERT_TRUE(m_core->Run("INSERT INTO t VALUES (2, 'two')"));
    EXPECT_EQ(m_core->Other()->Count("t"), 1);
}

TEST_P(SqlCore, AFailedWriteUndoneToItsStepLeavesTheTransactionGoing) {
    ASSERT_TRUE(m_core->Run("CREATE TABLE t (v integer NOT NULL)"));
    ASSERT_TRUE(m_core->Begin());
    ASSERT_TRUE(m_core->Run("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(m_core->OpenSavepoint(SavepointName::EditOperation));
    ASSERT_TRUE(m_core->Run("INSERT INTO t VALUES (2)"));
    // PostgreSQL refuses further statements in a transaction after one fails, until it is rolled
    // back to a savepoint. This one, opened just before the failing write, is what lets row 3 be
    // written afterwards.
    ASSERT_TRUE(m_core->OpenSavepoint(SavepointName::Step));
    EXPECT_FALSE(m_core->Run("INSERT INTO t VALUES (NULL)"));
    ASSERT_TRUE(m_core->RollBackToSavepoint(SavepointName::Step));
    ASSERT_TRUE(m_core->Run("INSERT INTO t VALUES (3)"));
    // The edit operation is undone; what came before it stays.
    ASSERT_TRUE(m_core->RollBackToSavepoint(SavepointName::EditOperation));
    EXPECT_TRUE(m_core->InTransaction());
    ASSERT_TRUE(m_core->Commit());
    // Only row 1 is left: rows 2 and 3 belonged to the edit operation, and the NULL was never
    // stored.
    EXPECT_EQ(m_core->Other()->Count("t"), 1);
}

TEST_P(SqlCore, BoundTextIsAValueAndOneCallRunsOneStatement) {
    ASSERT_TRUE(m_core->Run("CREATE TABLE t (name text)"));
    // Joined into the SQL, the quote would end the literal and the DROP would run. The accented
    // letter takes one UTF-16 unit and the emoji two, so the round trip also checks the length
    // passed to the binding.
    const std::u16string hostile = u"x'); DROP TABLE t; -- \u00e9\U0001F600";
    ASSERT_TRUE(m_core->RunWithText("INSERT INTO t VALUES (?)", hostile));
    EXPECT_EQ(m_core->FirstText("SELECT name FROM t"), hostile);
    EXPECT_FALSE(m_core->Run("CREATE TABLE u (v integer); DROP TABLE t"));
    EXPECT_EQ(m_core->Count("t"), 1);
}

TEST_P(SqlCore, ObjectIdsOfNewRowsAreNeverReused) {
    gdb::TableDef def;
    def.name = u"Parcels";
    gdb::FieldDef oid, name;
    oid.name = u"OBJECTID";
    oid.type = tavoFieldTypeOID;
    oid.nullable = false;
    name.name = u"NAME";
    name.type = tavoFieldTypeString;
    def.fields.push_back(std::move(oid));
    def.fields.push_back(std::move(name));
    ASSERT_TRUE(m_core->Run(Utf16ToUtf8(gdb::catalog::CreateTableSql(def))));
    // The insert names no object id, so the database assigns it: 1 for a, 2 for b.
    auto insert = [&](const char16_t* text) { return m_core->RunWithText("INSERT INTO parcels (name) VALUES (?)", text); };
    ASSERT_TRUE(insert(u"a"));
    ASSERT_TRUE(insert(u"b"));
    // The row with the highest id is deleted on purpose. Taking the largest id left plus one would
    // give 2 again, whereas the next row must get 3.
    ASSERT_TRUE(m_core->Run("DELETE FROM parcels WHERE objectid = 2"));
    ASSERT_TRUE(insert(u"c"));
    EXPECT_EQ(m_core->FirstText("SELECT max(objectid) FROM parcels"), u"3");
}

}  // namespace
}  // namespace gdbtest
