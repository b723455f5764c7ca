// A disk that fails under the engine, for real: the engine's connections are opened on a
// VFS that fails the nth read, write, sync or lock, and the test sweeps n over a piece of
// work until it runs through. Each run either succeeds, or returns the engine's error for
// the failure with error info; either way the file, read afterwards by a connection of
// its own, is intact and holds exactly the state after the work or the state before it.
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "datachanges/SyncResultsLog.h"
#include "featureservice/FSEditResult.h"
#include "featureservice/TableSyncResults.h"
#include "tests/support/EngineFaultVfs.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

using testing_support::FaultVfs;

using testing_support::EngineOnFaultVfs;

struct Fault {
    const char* name;  // of the test case
    const char* what;
    unsigned ops;
    int rc;
    bool sticky;
    HRESULT mapped;  // the engine's error for it
};

const Fault kFaults[] = {
    {"ReadFails", "a read fails", FaultVfs::Read, SQLITE_IOERR_READ, false, GDB_E_WORKSPACE_IO},
    {"ReadsFail", "every read fails from then on", FaultVfs::Read, SQLITE_IOERR_READ, true, GDB_E_WORKSPACE_IO},
    {"ReadOutOfMemory", "a read runs out of memory", FaultVfs::Read, SQLITE_IOERR_NOMEM, false, E_OUTOFMEMORY},
    {"WriteFails", "a write fails", FaultVfs::Write, SQLITE_IOERR_WRITE, false, GDB_E_WORKSPACE_IO},
    {"DiskFull", "the disk is full from then on", FaultVfs::Write, SQLITE_FULL, true, GDB_E_WORKSPACE_IO},
    {"SyncFails", "a sync fails", FaultVfs::Sync, SQLITE_IOERR_FSYNC, false, GDB_E_WORKSPACE_IO},
    {"LockFails", "a lock fails", FaultVfs::Lock, SQLITE_IOERR_LOCK, false, GDB_E_WORKSPACE_IO},
    {"LockBusyOnce", "a lock is busy once", FaultVfs::Lock, SQLITE_BUSY, false, GDB_E_WORKSPACE_BUSY},
    {"LockHeld", "another connection holds the lock from then on", FaultVfs::Lock, SQLITE_BUSY, true,
     GDB_E_WORKSPACE_BUSY},
};
const Fault kNoFault = {"None", "no failure", 0, 0, false, S_OK};

// What one run returned: its first failure (or S_OK) and whether error info came with it.
struct Outcome {
    HRESULT hr = S_OK;
    bool errorInfo = false;
};
Outcome Failed(HRESULT hr) { return {hr, !ErrorText().empty()}; }

// What a connection of its own (SQLite's default VFS, read and write so that it plays back
// a journal left behind) finds in a file: the integrity check and every row of a query.
struct FileState {
    std::string integrity;
    std::string rows;
};
FileState ReadFile(const std::string& file, const char* query) {
    FileState state;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        auto run = [&](const char* sql, std::string& out) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
                out = std::string("cannot read: ") + sqlite3_errmsg(db);
                return;
            }
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(s); ++c) {
                    const unsigned char* t = sqlite3_column_text(s, c);
                    out += t ? reinterpret_cast<const char*>(t) : "NULL";
                    out += '|';
                }
                out += '\n';
            }
            if (rc != SQLITE_DONE) out += std::string("failed: ") + sqlite3_errmsg(db);
            sqlite3_finalize(s);
        };
        run("PRAGMA integrity_check", state.integrity);
        run(query, state.rows);
    }
    sqlite3_close(db);
    return state;
}

std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class DiskFaults : public GdbTest, public testing::WithParamInterface<Fault> {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        ComPtr<IWorkspace> ws = NewWorkspace("base.geodatabase");
        ComPtr<IFeatureWorkspace> fws(ws.Get());
        ComPtr<ITable> lots;
        ASSERT_EQ(fws->CreateTable(u"Lots",
                                   MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                               {u"NAME", tavoFieldTypeString, 400},
                                               {u"VALUE", tavoFieldTypeInteger}}),
                                   nullptr, nullptr, u"", &lots),
                  S_OK);
        ComPtr<ITransactions> tx(ws.Get());
        ASSERT_EQ(tx->StartTransaction(), S_OK);
        for (LONG i = 0; i < 50; ++i) ASSERT_EQ(Insert(lots, i), S_OK);
        ASSERT_EQ(tx->CommitTransaction(), S_OK);
    }

    static std::u16string Name(LONG i) { return u"lot " + Utf8ToUtf16(std::to_string(i)) + std::u16string(300, u'x'); }
    static HRESULT Insert(ITable* table, LONG i) {
        ComPtr<IRowBuffer> buffer;
        HRESULT hr = table->CreateRowBuffer(&buffer);
        if (SUCCEEDED(hr)) hr = buffer->put_Value(1, Var(Name(i)).v);
        if (SUCCEEDED(hr)) hr = buffer->put_Value(2, I4(i));
        ComPtr<ICursor> cursor;
        if (SUCCEEDED(hr)) hr = table->Insert(VARIANT_FALSE, &cursor);
        if (SUCCEEDED(hr)) hr = cursor->InsertRow(buffer, nullptr);
        return hr;
    }
    std::string Run() const { return (m_dir / "run.geodatabase").string(); }
    // The run's file anew from the base file.
    void Reset() const {
        std::filesystem::copy_file(m_dir / "base.geodatabase", Run(), std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(Run() + "-journal");
    }
    ComPtr<ITable> OpenLots(IWorkspace* ws) {
        ComPtr<IFeatureWorkspace> fws(ws);
        ComPtr<ITable> table;
        EXPECT_EQ(fws->OpenTable(u"Lots", &table), S_OK);
        return table;
    }

    // Runs the work once per n, the nth operation of the fault's kind failing, until a run
    // meets no failure; checks each run as the file header says. `work` arms the fault
    // where the sweep begins and returns its outcome; `state` reads the file afterwards.
    template <typename Work, typename State, typename Reset>
    void Sweep(Work&& work, State&& state, Reset&& reset, const std::string& before, const std::string& after) {
        const Fault& fault = GetParam();
        SCOPED_TRACE(fault.what);
        for (int n = 1; n <= 5000; ++n) {
            reset();
            Outcome outcome;
            bool fired;
            {
                EngineOnFaultVfs vfs;
                outcome = work(fault, n);
                fired = FaultVfs::Get().Fired();
            }
            SetErrorInfo(0, nullptr);
            const std::string found = state();
            if (outcome.hr == S_OK) {
                EXPECT_EQ(found, after) << "run " << n << " succeeded";
            } else {
                EXPECT_EQ(outcome.hr, fault.mapped) << "run " << n << std::hex << ": 0x" << outcome.hr;
                EXPECT_TRUE(outcome.errorInfo) << "run " << n;
                EXPECT_EQ(found, before) << "run " << n << " failed";
            }
            if (!fired) {
                EXPECT_EQ(outcome.hr, S_OK) << "run " << n << " met no failure";
                EXPECT_GT(n, 1);
                return;
            }
            if (testing::Test::HasFailure()) return;  // one broken run tells enough
        }
        ADD_FAILURE() << "the work never ran through";
    }

    // Sweeps work over a fresh copy of the base file each run; the state is the rows of
    // Lots, the tables and the catalog's items, after an integrity check that must pass. The state a failed run leaves is the
    // base file's, with what `afterFailure` writes into it when it is given.
    template <typename Work>
    void SweepOverLots(Work&& work, const std::function<void(ITable*)>& afterFailure = {}) {
        auto state = [&] {
            // The rows compactly (their count and a digest of their values), the tables and
            // the catalog's items as they are.
            FileState s = ReadFile(Run(),
                                   "SELECT 'rows', count(*), sum(OBJECTID * 7 + VALUE), sum(length(NAME)) FROM Lots "
                                   "UNION ALL SELECT 'table', 0, name, 0 FROM sqlite_master WHERE type = 'table' "
                                   "UNION ALL SELECT 'item', ID, Name, 0 FROM GDB_Items ORDER BY 1, 2, 3");
            EXPECT_EQ(s.integrity, "ok|\n");
            return s.rows;
        };
        auto reset = [&] { Reset(); };
        reset();
        if (afterFailure) {
            ComPtr<IWorkspace> ws;
            ASSERT_EQ(Factory()->OpenFromFile(Utf8ToUtf16(Run()).c_str(), 0, &ws), S_OK);
            afterFailure(OpenLots(ws));
        }
        const std::string before = state();
        reset();
        ASSERT_EQ(work(kNoFault, 1).hr, S_OK);
        const std::string after = state();
        ASSERT_NE(before, after);
        Sweep(work, state, reset, before, after);
    }
};

// An engine transaction with inserts, updates and deletes, from its start to its commit.
TEST_P(DiskFaults, ATransactionCommitsWholeOrLeavesTheFileAsBefore) {
    auto work = [&](const Fault& fault, int n) -> Outcome {
        ComPtr<IWorkspace> ws;
        if (Factory()->OpenFromFile(Utf8ToUtf16(Run()).c_str(), 0, &ws) != S_OK) return Failed(E_FAIL);
        ComPtr<ITable> lots = OpenLots(ws);
        ComPtr<ITransactions> tx(ws.Get());
        FaultVfs::Get().Arm(fault.ops, n, fault.rc, fault.sticky);
        HRESULT hr = tx->StartTransaction();
        if (FAILED(hr)) return Failed(hr);
        auto stop = [&](HRESULT failure) {
            Outcome outcome = Failed(failure);
            VARIANT_BOOL open = VARIANT_FALSE;
            tx->InTransaction(&open);
            if (open) tx->AbortTransaction();
            return outcome;
        };
        for (LONG i = 100; i < 130; ++i)
            if (FAILED(hr = Insert(lots, i))) return stop(hr);
        for (LONGLONG id = 1; id <= 10; ++id) {
            ComPtr<IRow> row;
            if (FAILED(hr = lots->GetRow(id, &row))) return stop(hr);
            if (FAILED(hr = row->put_Value(2, I4(1000 + static_cast<LONG>(id))))) return stop(hr);
            if (FAILED(hr = row->Store())) return stop(hr);
        }
        ComPtr<IQueryFilter> filter;
        AfCreateInstance(CLSID_QueryFilter, filter);
        filter->put_WhereClause(u"OBJECTID BETWEEN 11 AND 20");
        if (FAILED(hr = lots->DeleteSearchedRows(filter))) return stop(hr);
        if (FAILED(hr = tx->CommitTransaction())) return stop(hr);
        return {};
    };
    SweepOverLots(work);
}

// The flush of a buffered insert cursor writes all its pending rows or none, and the
// workspace writes on as before after a failed one.
TEST_P(DiskFaults, ABufferedFlushWritesEveryPendingRowOrNone) {
    auto work = [&](const Fault& fault, int n) -> Outcome {
        ComPtr<IWorkspace> ws;
        if (Factory()->OpenFromFile(Utf8ToUtf16(Run()).c_str(), 0, &ws) != S_OK) return Failed(E_FAIL);
        ComPtr<ITable> lots = OpenLots(ws);
        ComPtr<ICursor> cursor;
        if (lots->Insert(VARIANT_TRUE, &cursor) != S_OK) return Failed(E_FAIL);
        ComPtr<IRowBuffer> buffer;
        lots->CreateRowBuffer(&buffer);
        for (LONG i = 200; i < 260; ++i) {
            buffer->put_Value(1, Var(Name(i)).v);
            buffer->put_Value(2, I4(i));
            if (cursor->InsertRow(buffer, nullptr) != S_OK) return Failed(E_FAIL);
        }
        FaultVfs::Get().Arm(fault.ops, n, fault.rc, fault.sticky);
        const HRESULT hr = cursor->Flush();
        Outcome outcome = FAILED(hr) ? Failed(hr) : Outcome{};
        cursor = nullptr;  // nothing is pending any more: releasing it writes nothing
        // Once the disk works again, so does the workspace: a row written now is in the file.
        FaultVfs::Get().Disarm();
        EXPECT_EQ(Insert(lots, 999), S_OK);
        return outcome;
    };
    SweepOverLots(work, [](ITable* lots) { EXPECT_EQ(Insert(lots, 999), S_OK); });
}

// A write outside a transaction (a new table: its statement and its catalog rows in one
// step) is whole or none, and the workspace writes on as before after a failed one.
TEST_P(DiskFaults, AWriteOutsideATransactionIsWholeOrNone) {
    auto work = [&](const Fault& fault, int n) -> Outcome {
        ComPtr<IWorkspace> ws;
        if (Factory()->OpenFromFile(Utf8ToUtf16(Run()).c_str(), 0, &ws) != S_OK) return Failed(E_FAIL);
        ComPtr<ITable> lots = OpenLots(ws);
        ComPtr<IFeatureWorkspace> fws(ws.Get());
        auto fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"CODE", tavoFieldTypeInteger}});
        FaultVfs::Get().Arm(fault.ops, n, fault.rc, fault.sticky);
        ComPtr<ITable> extra;
        const HRESULT hr = fws->CreateTable(u"Extra", fields, nullptr, nullptr, u"", &extra);
        Outcome outcome = FAILED(hr) ? Failed(hr) : Outcome{};
        FaultVfs::Get().Disarm();
        EXPECT_EQ(Insert(lots, 999), S_OK);
        return outcome;
    };
    SweepOverLots(work, [](ITable* lots) { EXPECT_EQ(Insert(lots, 999), S_OK); });
}

// LogSyncResults writes a new result database over an earlier one: the path holds the
// earlier one byte for byte after a failure, the complete new one after a success, and no
// temporary file stays beside it.
TEST_P(DiskFaults, LogSyncResultsReplacesTheResultDatabaseWholeOrNotAtAll) {
    const std::filesystem::path folder = m_dir / "results";
    std::filesystem::create_directories(folder);
    const std::u16string path = Utf8ToUtf16((folder / "result.geodatabase").string());
    const OLECHAR* replica = u"{5E0A5C64-7B8D-4A8E-9B1C-2D3E4F506172}";
    // The results a feature service gathered for two tables.
    auto log = [&](LONG first) {
        BaseArray<TableSyncResults*> tables;
        for (LONG t = 0; t < 2; ++t) {
            BaseArray<FSEditResult*> results;
            for (LONG i = 0; i < 6; ++i) {
                auto* result = new FSEditResult();
                result->InitWithSyncResult(i % 3 ? -1 : 1000 + i, u"refused by the server", u"{00000000-0000-0000-0000-000000000001}",
                                           first + t * 100 + i, i % 3 ? VARIANT_TRUE : VARIANT_FALSE, 1 + i % 3);
                results.Add(result);
            }
            auto* table = new TableSyncResults();
            table->InitWithSyncResults(t + 1, u"Layer", tavoDTFeatureClass, VARIANT_FALSE, results);
            tables.Add(table);
        }
        VARIANT_BOOL written = VARIANT_FALSE;
        const HRESULT hr = DataChangesExporterUtil::LogSyncResults(replica, path.c_str(), tables, nullptr, &written);
        Outcome outcome = FAILED(hr) ? Failed(hr) : Outcome{};
        SynchronizeUtil::ReleaseSyncResultsArray(tables);
        EXPECT_EQ(written, SUCCEEDED(hr) ? VARIANT_TRUE : VARIANT_FALSE);
        return outcome;
    };
    ASSERT_EQ(log(1).hr, S_OK);
    const std::string earlier = Bytes(folder / "result.geodatabase");
    auto state = [&] {
        std::string files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.path().filename().string() + ";";
        const std::string bytes = Bytes(folder / "result.geodatabase");
        if (bytes == earlier) return files + "the earlier database";
        FileState s = ReadFile((folder / "result.geodatabase").string(),
                               "SELECT count(*), sum(ObjectID) FROM DataChangesEditResults UNION ALL "
                               "SELECT count(*), 0 FROM DataChanges");
        return files + s.integrity + s.rows;
    };
    auto reset = [&] {
        std::ofstream(folder / "result.geodatabase", std::ios::binary | std::ios::trunc) << earlier;
    };
    auto work = [&](const Fault& fault, int n) -> Outcome {
        FaultVfs::Get().Arm(fault.ops, n, fault.rc, fault.sticky);
        return log(5000);
    };
    const std::string before = state();
    ASSERT_EQ(work(kNoFault, 1).hr, S_OK);
    const std::string after = state();
    ASSERT_NE(before, after);
    EXPECT_NE(after.find("ok|"), std::string::npos) << after;
    Sweep(work, state, reset, before, after);
}

INSTANTIATE_TEST_SUITE_P(Each, DiskFaults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gdbtest
