// Several processes on one geodatabase of the database server, each through the engine's
// own workspace (against the test command's throwaway cluster; skipped without one): what one
// process's edit session commits the others see, what it has not committed they do not, a
// process killed in the middle of an edit leaves the server as before, and two writers of one
// row meet a busy error after the lock time-out, never a hang.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/gdb/internal/ServerConnection.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

constexpr const char* kGeodatabase = "shared.sde";

// A process of its own, forked before this one opens any workspace, so that it shares no
// connection with it: it runs `step` for each number it is sent and answers with the result.
class Worker {
public:
    explicit Worker(std::function<int(int)> step) {
        int ask[2], answer[2];
        if (::pipe(ask) != 0 || ::pipe(answer) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ask[1]);
            ::close(answer[0]);
            unsigned char n = 0;
            while (::read(ask[0], &n, 1) == 1) {
                const unsigned char result = static_cast<unsigned char>(step(n));
                if (::write(answer[1], &result, 1) != 1) break;
            }
            ::_exit(0);
        }
        ::close(ask[0]);
        ::close(answer[1]);
        m_ask = ask[1];
        m_answer = answer[0];
    }
    ~Worker() {
        if (m_pid > 0) Kill();
        if (m_ask >= 0) ::close(m_ask);
        if (m_answer >= 0) ::close(m_answer);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool Started() const { return m_pid > 0; }
    // The worker's answer to step n; -1 when it gives none within the time.
    int Ask(int n, std::chrono::milliseconds within = std::chrono::seconds(20)) {
        const unsigned char c = static_cast<unsigned char>(n);
        if (::write(m_ask, &c, 1) != 1) return -1;
        pollfd p{m_answer, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(within.count())) != 1) return -1;
        unsigned char result = 0;
        return ::read(m_answer, &result, 1) == 1 ? result : -1;
    }
    // Ends the worker at once, as a crash would.
    void Kill() {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_ask = -1;
    int m_answer = -1;
};

class EngineProcesses : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        if (!UseCluster()) GTEST_SKIP() << "no PostgreSQL cluster";
    }
    // The shared geodatabase with Parcels holding rows "a" (VALUE 1) and "b" (VALUE 2).
    void MakeShared() {
        m_ws = NewWorkspace(kGeodatabase, CLSID_SdeWorkspaceFactory);
        ASSERT_TRUE(m_ws);
        m_table = NewTable(m_ws);
        ASSERT_TRUE(m_table);
        ASSERT_EQ(InsertRow(m_table, u"a", 1), 1);
        ASSERT_EQ(InsertRow(m_table, u"b", 2), 2);
    }
    // In a worker: the shared table through a workspace of the worker's own.
    ComPtr<ITable> SharedTable() {
        ComPtr<IWorkspace> ws;
        ComPtr<ITable> table;
        if (SUCCEEDED(OpenWorkspace(kGeodatabase, CLSID_SdeWorkspaceFactory, &ws)))
            ComPtr<IFeatureWorkspace>(ws.Get())->OpenTable(u"Parcels", &table);
        return table;
    }
    static int Count(ITable* table) {
        LONGLONG n = -1;
        return table && SUCCEEDED(table->RowCount(nullptr, &n)) ? static_cast<int>(n) : 99;
    }
    static LONG Value(ITable* table, LONGLONG id) {
        ComPtr<IRow> row;
        Var v;
        if (!table || FAILED(table->GetRow(id, &row)) || FAILED(row->get_Value(2, &v)) || v.v.vt != VT_I4) return -1;
        return v.v.lVal;
    }
    static HRESULT SetValue(ITable* table, LONGLONG id, LONG value) {
        ComPtr<IRow> row;
        HRESULT hr = table ? table->GetRow(id, &row) : E_POINTER;
        if (SUCCEEDED(hr)) hr = row->put_Value(2, I4(value));
        if (SUCCEEDED(hr)) hr = row->Store();
        return hr;
    }

    ComPtr<IWorkspace> m_ws;
    ComPtr<ITable> m_table;
};

TEST_F(EngineProcesses, AnEditSessionsRowsAreSeenByAnotherProcessOnceSaved) {
    Worker reader([&](int) { return Count(SharedTable()); });
    ASSERT_TRUE(reader.Started());
    MakeShared();
    ComPtr<IWorkspaceEdit> edit(m_ws.Get());
    ASSERT_EQ(edit->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    InsertRow(m_table, u"new", 3);
    ASSERT_EQ(SetValue(m_table, 1, 10), S_OK);
    ASSERT_EQ(edit->StopEditOperation(), S_OK);
    EXPECT_EQ(Count(m_table), 3);
    // Not saved yet: the other process sees the rows as they were.
    EXPECT_EQ(reader.Ask(1), 2);
    ASSERT_EQ(edit->StopEditing(VARIANT_TRUE), S_OK);
    EXPECT_EQ(reader.Ask(2), 3);

    // An edit session ended without saving leaves nothing for anyone.
    ASSERT_EQ(edit->StartEditing(VARIANT_FALSE), S_OK);
    InsertRow(m_table, u"dropped", 4);
    EXPECT_EQ(reader.Ask(3), 3);
    ASSERT_EQ(edit->StopEditing(VARIANT_FALSE), S_OK);
    EXPECT_EQ(reader.Ask(4), 3);
    EXPECT_EQ(ClusterDatabase().Count(ServerTable(kGeodatabase, "Parcels")), 3);
    EXPECT_EQ(Value(m_table, 1), 10);
}

TEST_F(EngineProcesses, AProcessKilledInAnEditLeavesTheServerAsBefore) {
    // The worker edits in a session it never saves: an update, an insert, a delete.
    Worker editor([&](int) {
        static ComPtr<IWorkspace> ws;  // lives until the process is killed
        static ComPtr<ITable> table;
        if (FAILED(OpenWorkspace(kGeodatabase, CLSID_SdeWorkspaceFactory, &ws))) return 1;
        if (FAILED(ComPtr<IFeatureWorkspace>(ws.Get())->OpenTable(u"Parcels", &table))) return 2;
        ComPtr<IWorkspaceEdit> edit(ws.Get());
        if (FAILED(edit->StartEditing(VARIANT_FALSE)) || FAILED(edit->StartEditOperation())) return 3;
        if (FAILED(SetValue(table, 1, 100))) return 4;
        if (InsertRow(table, u"never", 9) <= 0) return 5;
        ComPtr<IRow> second;
        if (FAILED(table->GetRow(2, &second)) || FAILED(second->Delete())) return 6;
        if (FAILED(edit->StopEditOperation())) return 7;
        return 0;
    });
    ASSERT_TRUE(editor.Started());
    MakeShared();
    ASSERT_EQ(editor.Ask(1), 0);
    editor.Kill();
    // The server ends the dead client's session and rolls its transaction back; its row locks
    // go with it, so this process writes those rows at once (a lock left behind would make it
    // wait out the time-out and fail).
    EXPECT_EQ(Count(m_table), 2);
    EXPECT_EQ(Value(m_table, 1), 1);
    EXPECT_EQ(ClusterDatabase().Count(ServerTable(kGeodatabase, "Parcels")), 2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SetValue(m_table, 1, 3), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(SetValue(m_table, 2, 4), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(Value(m_table, 1), 3);
}

TEST_F(EngineProcesses, TwoWritersOfOneRowMeetABusyErrorNotAHang) {
    // The worker waits 300 ms for a row lock; it writes row 1 (held by this process), then
    // row 2 (free), and at its third step row 1 again.
    Worker writer([&](int step) {
        static ComPtr<ITable> table;
        if (!table) {
            gdb::ServerConnection::SetLockTimeout(300);
            table = SharedTable();
        }
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = SetValue(table, step == 2 ? 2 : 1, 20 + step);
        const bool quick = std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
        if (!quick) return 9;
        return hr == S_OK ? 0 : hr == GDB_E_WORKSPACE_BUSY ? 1 : 2;
    });
    ASSERT_TRUE(writer.Started());
    MakeShared();
    ComPtr<IWorkspaceEdit> edit(m_ws.Get());
    ASSERT_EQ(edit->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(SetValue(m_table, 1, 10), S_OK);
    EXPECT_EQ(writer.Ask(1), 1);  // busy, after the time-out
    EXPECT_EQ(writer.Ask(2), 0);  // another row is free
    // The edit session goes on after the other writer's failure, and saves.
    EXPECT_EQ(Value(m_table, 1), 10);
    ASSERT_EQ(edit->StopEditing(VARIANT_TRUE), S_OK);
    EXPECT_EQ(writer.Ask(3), 0);  // the lock went with the save
    EXPECT_EQ(Value(m_table, 1), 23);
    EXPECT_EQ(Value(m_table, 2), 22);
}

}  // namespace
}  // namespace gdbtest
