// A process that dies inside an engine transaction loses that transaction and nothing
// else: a child process writes inside one (with a page cache so small that changed pages
// reach the file before the commit) and is killed with SIGKILL at a random moment; the file
// it leaves, once reopened, is intact and holds exactly what it held before.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

class Crash : public GdbTest {
protected:
    std::string File() const { return (m_dir / "test.geodatabase").string(); }
    // The integrity check and every row, as a connection of its own reads them (read and
    // write, so that it plays a journal left behind back).
    std::string Read() const {
        std::string out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            for (const char* sql : {"PRAGMA integrity_check", "SELECT OBJECTID, NAME, VALUE FROM Parcels ORDER BY 1"}) {
                sqlite3_stmt* s = nullptr;
                if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return std::string("cannot read: ") + sqlite3_errmsg(db);
                while (sqlite3_step(s) == SQLITE_ROW)
                    for (int c = 0; c < sqlite3_column_count(s); ++c) {
                        const unsigned char* t = sqlite3_column_text(s, c);
                        out += t ? reinterpret_cast<const char*>(t) : "NULL";
                        out += c + 1 < sqlite3_column_count(s) ? "|" : "\n";
                    }
                sqlite3_finalize(s);
            }
        }
        sqlite3_close(db);
        return out;
    }
};

// The child: writes inside one transaction until it is killed. Tells the parent through the
// pipe once the transaction is open. Never returns.
[[noreturn]] void WriteUntilKilled(const std::u16string& path, int ready) {
    ComPtr<IWorkspaceFactory> factory;
    ComPtr<IWorkspace> ws;
    if (AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory) != S_OK || factory->OpenFromFile(path.c_str(), 0, &ws) != S_OK)
        _exit(3);
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<ITable> table;
    ComPtr<ITransactions> tx(ws.Get());
    if (fws->OpenTable(u"Parcels", &table) != S_OK || ws->ExecuteSQL(u"PRAGMA cache_size = 4") != S_OK ||
        tx->StartTransaction() != S_OK)
        _exit(4);
    if (::write(ready, "r", 1) != 1) _exit(5);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ComPtr<ICursor> insert;
    ComPtr<IRowBuffer> buffer;
    if (table->Insert(VARIANT_FALSE, &insert) != S_OK || table->CreateRowBuffer(&buffer) != S_OK) _exit(6);
    for (LONG i = 0; std::chrono::steady_clock::now() < end; ++i) {
        buffer->put_Value(1, Var(u"written inside " + std::u16string(200, u'w')).v);
        buffer->put_Value(2, I4(i));
        if (insert->InsertRow(buffer, nullptr) != S_OK) _exit(7);
        ComPtr<IRow> row;
        if (table->GetRow(1 + i % 20, &row) == S_OK) {
            row->put_Value(2, I4(-i));
            row->Store();
        }
    }
    _exit(2);  // never killed
}

TEST_F(Crash, AKilledWriterLeavesTheFileAsBeforeItsTransaction) {
    {
        ComPtr<IWorkspace> ws = NewWorkspace();
        ComPtr<ITable> table = NewTable(ws);
        for (LONG i = 0; i < 20; ++i) InsertRow(table, u"before", i);
    }  // closed: the children open the file themselves
    const std::string before = Read();
    ASSERT_NE(before.find("ok\n"), std::string::npos) << before;
    std::mt19937 random(20240607);
    int journalsLeft = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeEnds[0]);
            WriteUntilKilled(Path("test.geodatabase"), pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        char ready = 0;
        const bool started = ::read(pipeEnds[0], &ready, 1) == 1;
        ::close(pipeEnds[0]);
        if (started) std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(started) << "the writer did not start: exit " << WEXITSTATUS(status);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself";
        std::error_code ec;
        if (std::filesystem::file_size(File() + "-journal", ec) > 0 && !ec) ++journalsLeft;
        EXPECT_EQ(Read(), before);
    }
    // The kills fell inside the writes: most left a journal that had to be played back.
    EXPECT_GT(journalsLeft, 6);
    // The engine opens the file and finds its rows.
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(Factory()->OpenFromFile(Path("test.geodatabase").c_str(), 0, &ws), S_OK);
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<ITable> table;
    ASSERT_EQ(fws->OpenTable(u"Parcels", &table), S_OK);
    LONGLONG count = -1;
    EXPECT_EQ(table->RowCount(nullptr, &count), S_OK);
    EXPECT_EQ(count, 20);
}

}  // namespace
}  // namespace gdbtest
