// One workspace used from several threads at once. Calls on a workspace and on what it hands
// out are serialised on the workspace, so each call succeeds or fails as it would alone.
// The suites' names end in "Threads": the ThreadSanitizer pass of the test command runs them.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

class WorkspaceThreads : public GdbTest {
protected:
    static std::u16string NameOf(LONG value) { return u"r" + Utf8ToUtf16(std::to_string(value)); }

    // Every row's name matches its value (or both are still null: a row that CreateRow stored
    // a moment ago holds its defaults until it is written again); the ids of a walk ascend.
    // The number of rows.
    static int CheckedWalk(ITable* table) {
        ComPtr<ICursor> cursor;
        EXPECT_EQ(table->Search(nullptr, VARIANT_TRUE, &cursor), S_OK);
        if (!cursor) return -1;
        ComPtr<IRow> row;
        LONGLONG last = 0;
        int n = 0;
        HRESULT hr;
        while ((hr = cursor->NextRow(&row)) == S_OK) {
            LONGLONG oid = 0;
            row->get_OID(&oid);
            EXPECT_GT(oid, last);
            last = oid;
            Var name, value;
            row->get_Value(1, &name);
            row->get_Value(2, &value);
            if (name.v.vt == VT_NULL) EXPECT_EQ(value.v.vt, VT_NULL);
            else EXPECT_EQ(name.Text(), NameOf(value.v.lVal));
            ++n;
        }
        EXPECT_EQ(hr, S_FALSE);
        return n;
    }
};

TEST_F(WorkspaceThreads, ReadsWritesAndTransactionsFromSeveralThreads) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> table = NewTable(ws);
    constexpr int kThreads = 6;
    constexpr int kRounds = 24;
    std::atomic<int> inserted{0}, deleted{0}, committed{0};

    auto work = [&](int t) {
        // Each thread opens the workspace and the table itself: the same objects.
        ComPtr<IWorkspace> mine;
        ASSERT_EQ(Factory()->OpenFromFile(Path("test.geodatabase").c_str(), 0, &mine), S_OK);
        EXPECT_TRUE(IsSameObject(mine.Get(), ws.Get()));
        ComPtr<ITable> parcels;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(mine.Get())->OpenTable(u"Parcels", &parcels), S_OK);
        EXPECT_TRUE(IsSameObject(parcels.Get(), table.Get()));
        ComPtr<ITransactions> tx(mine.Get());
        for (int r = 0; r < kRounds; ++r) {
            const LONG value = t * 1000 + r;
            switch ((t + r) % 4) {
                case 0: {  // a row stored by itself, read back by id, changed, every other one deleted
                    LONGLONG oid = InsertRow(parcels, NameOf(value), value);
                    ++inserted;
                    ComPtr<IRow> row;
                    ASSERT_EQ(parcels->GetRow(oid, &row), S_OK);
                    Var changed(NameOf(value + 500));
                    ASSERT_EQ(row->put_Value(1, changed.v), S_OK);
                    ASSERT_EQ(row->put_Value(2, I4(value + 500)), S_OK);
                    ASSERT_EQ(row->Store(), S_OK);
                    if (r % 2 == 0) {
                        ASSERT_EQ(row->Delete(), S_OK);
                        ++deleted;
                    }
                    break;
                }
                case 1: {  // rows through a buffered insert cursor
                    ComPtr<ICursor> insert;
                    ASSERT_EQ(parcels->Insert(VARIANT_TRUE, &insert), S_OK);
                    ComPtr<IRowBuffer> buffer;
                    ASSERT_EQ(parcels->CreateRowBuffer(&buffer), S_OK);
                    for (LONG k = 0; k < 3; ++k) {
                        Var name(NameOf(value * 10 + k));
                        ASSERT_EQ(buffer->put_Value(1, name.v), S_OK);
                        ASSERT_EQ(buffer->put_Value(2, I4(value * 10 + k)), S_OK);
                        ASSERT_EQ(insert->InsertRow(buffer, nullptr), S_OK);
                        ++inserted;
                    }
                    ASSERT_EQ(insert->Flush(), S_OK);
                    break;
                }
                case 2:  // a walk over everything, while the others write
                    EXPECT_GE(CheckedWalk(parcels), 0);
                    break;
                case 3: {  // a transaction of its own, unless another thread's is open
                    HRESULT hr = tx->StartTransaction();
                    if (hr == GDB_E_IN_TRANSACTION) break;
                    ASSERT_EQ(hr, S_OK);
                    InsertRow(parcels, NameOf(value), value);
                    InsertRow(parcels, NameOf(value + 1), value + 1);
                    inserted += 2;
                    VARIANT_BOOL open = VARIANT_FALSE;
                    EXPECT_EQ(tx->InTransaction(&open), S_OK);
                    EXPECT_EQ(open, VARIANT_TRUE);
                    ASSERT_EQ(tx->CommitTransaction(), S_OK);
                    ++committed;
                    break;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (auto& thread : threads) thread.join();

    EXPECT_GT(committed.load(), 0);
    const int rows = inserted.load() - deleted.load();
    EXPECT_EQ(CheckedWalk(table), rows);
    LONGLONG count = 0;
    ASSERT_EQ(table->RowCount(nullptr, &count), S_OK);
    EXPECT_EQ(count, rows);
    // Everything was committed: a connection of its own sees every row.
    EXPECT_EQ(RawCount((m_dir / "test.geodatabase").string(), "Parcels"), rows);
}

TEST_F(WorkspaceThreads, ACursorSharedByTwoThreadsHandsOutEachRowOnce) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> table = NewTable(ws);
    constexpr int kRows = 200;
    for (LONG i = 0; i < kRows; ++i) InsertRow(table, NameOf(i), i);
    ComPtr<ICursor> cursor;
    ASSERT_EQ(table->Search(nullptr, VARIANT_FALSE, &cursor), S_OK);
    std::mutex seenMutex;
    std::vector<LONGLONG> seen;
    auto walk = [&] {
        ComPtr<IRow> row;
        while (cursor->NextRow(&row) == S_OK) {
            LONGLONG oid = 0;
            row->get_OID(&oid);
            std::lock_guard<std::mutex> lock(seenMutex);
            seen.push_back(oid);
        }
    };
    std::thread a(walk), b(walk);
    a.join();
    b.join();
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), static_cast<size_t>(kRows));
    for (LONG i = 0; i < kRows; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i + 1);
}

}  // namespace
}  // namespace gdbtest
