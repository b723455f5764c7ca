// Every call of a caller runs under a budget of SQLite's steps: a query that would run for
// hours ends with an error, and the workspace serves the next call as before.
#include "platform/gdb/internal/Connection.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

// A smaller budget for the scope (the default is tens of seconds of work).
class ScopedCallBudget {
public:
    explicit ScopedCallBudget(LONGLONG steps) : m_previous(gdb::Connection::GetCallBudget()) {
        gdb::Connection::SetCallBudget(steps);
    }
    ~ScopedCallBudget() { gdb::Connection::SetCallBudget(m_previous); }

private:
    LONGLONG m_previous;
};

class Budget : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace();
        m_table = NewTable(m_ws);
        ComPtr<ITransactions> tx(m_ws.Get());
        ASSERT_EQ(tx->StartTransaction(), S_OK);
        for (LONG i = 0; i < 40; ++i) InsertRow(m_table, u"row", i);
        ASSERT_EQ(tx->CommitTransaction(), S_OK);
    }
    ComPtr<IQueryFilter> Filter(const char16_t* where) {
        ComPtr<IQueryFilter> filter;
        EXPECT_EQ(AfCreateInstance(CLSID_QueryFilter, filter), S_OK);
        filter->put_WhereClause(where);
        return filter;
    }
    std::string File() const { return (m_dir / "test.geodatabase").string(); }

    ComPtr<IWorkspace> m_ws;
    ComPtr<ITable> m_table;
};

// 40^5 rows of a join: about 10^10 steps, hours of work; the budget ends it at 2 * 10^6.
constexpr const char16_t* kRunaway =
    u"(SELECT count(*) FROM Parcels a, Parcels b, Parcels c, Parcels d, Parcels e WHERE a.VALUE + b.VALUE + c.VALUE + "
    u"d.VALUE + e.VALUE < 0) = 0";

TEST_F(Budget, TheDefaultIsLarge) { EXPECT_EQ(gdb::Connection::GetCallBudget(), 4'000'000'000); }

TEST_F(Budget, ARunawayQueryEndsWithAnErrorAndTheNextCallRuns) {
    ScopedCallBudget budget(2'000'000);
    LONGLONG count = -1;
    EXPECT_EQ(m_table->RowCount(Filter(kRunaway), &count), E_ABORT);
    EXPECT_FALSE(ErrorText().empty());
    ComPtr<ICursor> cursor;
    ASSERT_EQ(m_table->Search(Filter(kRunaway), VARIANT_FALSE, &cursor), S_OK);
    ComPtr<IRow> row;
    EXPECT_EQ(cursor->NextRow(&row), E_ABORT);
    EXPECT_EQ(cursor->NextRow(&row), S_FALSE);  // the walk is over
    EXPECT_EQ(m_table->DeleteSearchedRows(Filter(kRunaway)), E_ABORT);
    EXPECT_EQ(m_ws->ExecuteSQL((std::u16string(u"DELETE FROM Parcels WHERE ") + kRunaway).c_str()), E_ABORT);
    EXPECT_EQ(RawCount(File(), "Parcels"), 40);
    // Each call has a budget of its own: ordinary work goes on.
    EXPECT_EQ(m_table->RowCount(Filter(u"VALUE < 10"), &count), S_OK);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(InsertRow(m_table, u"after", 99), 41);
}

TEST_F(Budget, ARunawayWriteInsideATransactionLosesTheTransaction) {
    ScopedCallBudget budget(2'000'000);
    ComPtr<ITransactions> tx(m_ws.Get());
    ASSERT_EQ(tx->StartTransaction(), S_OK);
    InsertRow(m_table, u"inside", 100);
    const HRESULT hr = m_ws->ExecuteSQL((std::u16string(u"UPDATE Parcels SET NAME = 'x' WHERE ") + kRunaway).c_str());
    EXPECT_EQ(hr, E_ABORT);
    // SQLite rolls the whole transaction back for an interrupted write: commit says so, and
    // nothing of the transaction is in the file.
    EXPECT_EQ(tx->CommitTransaction(), GDB_E_TRANSACTION_LOST);
    EXPECT_EQ(RawCount(File(), "Parcels"), 40);
    ComPtr<IQueryFilter> changed = Filter(u"NAME = 'x'");
    LONGLONG count = -1;
    EXPECT_EQ(m_table->RowCount(changed, &count), S_OK);
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace gdbtest
