/*
 * Checks how SynchronizeUtil::RecordTableLevelErrors turns the rows refused by a table's batch
 * write into FSEditResult objects and replica log lines. Each test runs on a new on-disk
 * geodatabase, stores rows through Insert or Store so that some are refused, clears the thread's
 * error object and then makes the call. The refusals travel inside the table: the batch interface
 * and the table pointer given to the call belong to the same object. Results come back as bare
 * pointers that the test has to delete. The last tests cover a full array and failing allocations.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "featureservice/TableSyncResults.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Heap.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "tests/support/RecordingReplicaLog.h"

namespace {

using Results = BaseArray<FSEditResult*>;
using testing_support::RecordingReplicaLog;
using testing_support::ReplicaLogCall;
using testing_support::ReplicaLogRecord;

// Field indexes count from zero in the order SetUp adds the fields, so OBJECTID is 0, GLOBALID is
// 1 and NAME is 2. Changing that order breaks this constant and the literal 1 in GlobalId.
constexpr LONG c_nameIndex = 2;

// Drops the calling thread's error object. The tests do this after a refused store, so that error
// text found in a result cannot be a leftover of the store itself.
void ClearThreadError() { SetErrorInfo(0, nullptr); }

// A fresh mobile geodatabase with one table "Hydrants": OBJECTID, GLOBALID, NAME (text,
// not nullable). Its batch write refuses rows whose NAME is null.
class TableLevelErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // The process id keeps parallel test processes apart and the counter keeps the tests of
        // one process apart, giving endings such as -0 and -1. A directory left behind by an
        // earlier process with the same id is removed first.
        m_dir = std::filesystem::temp_directory_path() /
                ("featureservice-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);

        ComPtr<IWorkspaceFactory> factory;
        ASSERT_EQ(AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory), S_OK);
        ComPtr<IWorkspaceName> name;
        ASSERT_EQ(factory->Create(Utf8ToUtf16(m_dir.string()).c_str(), u"edits.geodatabase", nullptr, 0, &name), S_OK);
        ComPtr<IWorkspace> workspace;
        ASSERT_EQ(factory->OpenFromFile(Utf8ToUtf16((m_dir / "edits.geodatabase").string()).c_str(), 0, &workspace),
                  S_OK);

        ComPtr<IFieldsEdit> fields;
        ASSERT_EQ(AfCreateInstance(CLSID_Fields, fields), S_OK);
        struct Spec {
            const OLECHAR* name;
            tavoFieldType type;
        };
        for (Spec spec : {Spec{u"OBJECTID", tavoFieldTypeOID}, Spec{u"GLOBALID", tavoFieldTypeGlobalID},
                          Spec{u"NAME", tavoFieldTypeString}}) {
            ComPtr<IFieldEdit> field;
            ASSERT_EQ(AfCreateInstance(CLSID_Field, field), S_OK);
            field->put_Name(spec.name);
            field->put_Type(spec.type);
            // The non-nullable NAME is the means by which the tests provoke a refusal: a row
            // without a name breaks this constraint.
            if (spec.type == tavoFieldTypeString) {
                field->put_Length(40);
                field->put_IsNullable(VARIANT_FALSE);
            }
            ASSERT_EQ(fields->AddField(ComPtr<IField>(field.Get())), S_OK);
        }
        ComPtr<IFeatureWorkspace> featureWorkspace(workspace.Get());
        ASSERT_EQ(featureWorkspace->CreateTable(u"Hydrants", ComPtr<IFields>(fields.Get()), nullptr, nullptr, u"",
                                                &m_table),
                  S_OK);
        // This asks the table object for its batch interface, so rows refused here are the ones
        // RecordTableLevelErrors finds through m_table. A failed query leaves the pointer null,
        // which the next line catches.
        m_batch = ComPtr<IBatchWrite>(m_table.Get());
        ASSERT_TRUE(m_batch);
    }

    void TearDown() override {
        ClearThreadError();
        // Both references to the table go before the directory is deleted, because an open
        // database file can block its removal. The error_code overload keeps a failed cleanup from
        // throwing out of the teardown.
        m_batch = nullptr;
        m_table = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Stores one row per name through the batch write; a null name is refused.
    std::vector<ComPtr<IRow>> Insert(const std::vector<const OLECHAR*>& names) {
        std::vector<ComPtr<IRow>> rows;
        for (const OLECHAR* name : names) {
            ComPtr<IRowBuffer> buffer;
            EXPECT_EQ(m_table->CreateRowBuffer(&buffer), S_OK);
            rows.emplace_back(buffer.Get());
            Put(rows.back(), name);
        }
        // The status is ignored on purpose, since callers pass null names to have rows refused.
        // The returned vector keeps refused rows too, so rows[i] belongs to names[i].
        Store(rows);
        return rows;
    }

    // Changes the value in the row object; the tests send it to the table with a separate Store.
    static void Put(IRow* row, const OLECHAR* name) {
        VARIANT value;
        VariantInit(&value);
        if (name) {
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(name);
        } else {
            value.vt = VT_NULL;
        }
        row->put_Value(c_nameIndex, value);
        // An input argument stays the caller's under COM rules, so the string allocated above has
        // to be freed here. For VT_NULL this frees nothing.
        VariantClear(&value);
    }

    // The raw pointers are borrowed from `rows`, which keeps them alive during the call. A batch
    // with some rows refused returns S_FALSE, which counts as success in SUCCEEDED, so tests
    // compare the exact value.
    HRESULT Store(const std::vector<ComPtr<IRow>>& rows) {
        std::vector<IRow*> raw;
        for (const auto& row : rows) raw.push_back(row.Get());
        return m_batch->StoreRows(static_cast<LONG>(raw.size()), raw.data());
    }

    static LONGLONG Oid(IRow* row) {
        LONGLONG oid = -1;
        row->get_OID(&oid);
        return oid;
    }

    static std::u16string GlobalId(IRow* row) {
        VARIANT value;
        VariantInit(&value);
        row->get_Value(1, &value);
        // The text is copied with its stored length before VariantClear frees the string. A value
        // that is not a string gives an empty text.
        std::u16string text = value.vt == VT_BSTR ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal)) : u"";
        VariantClear(&value);
        return text;
    }

    std::filesystem::path m_dir;
    ComPtr<ITable> m_table;
    ComPtr<IBatchWrite> m_batch;
};

struct Recorded {
    LONG code;
    std::u16string description;
    std::u16string globalId;
    LONGLONG oid;
    VARIANT_BOOL succeeded;
    int changeType;
    VARIANT_BOOL extendedCodeSet;
};

Recorded Read(const FSEditResult& r) {
    // Zeroed first, because the status codes of the getters below are not looked at.
    Recorded out{};
    BString description, gid;
    r.GetCode(&out.code);
    r.GetDescription(&description);
    r.GetGlobalID(&gid);
    r.GetOID(&out.oid);
    r.GetSucceeded(&out.succeeded);
    r.GetChangeType(&out.changeType);
    r.IsExtendedCodeSet(&out.extendedCodeSet);
    out.description = description.view();
    out.globalId = gid.view();
    return out;
}

// Deletes the results but leaves their pointers in the array, so the array must not be read
// through afterwards. Null entries are harmless to delete.
void DeleteAll(Results& results) {
    for (FSEditResult* r : results) delete r;
}

const std::u16string c_notNullable = u"The field NAME is not nullable and has no value.";

TEST_F(TableLevelErrorsTest, OneFailedResultPerRefusedRow) {
    // Two rows stored, then an update batch in which the first and third are refused.
    auto stored = Insert({u"H-1", u"H-2", u"H-3"});
    // These rows already exist in the table, so storing them again makes an update, in line with
    // the change type 2 passed below.
    Put(stored[0], nullptr);
    Put(stored[1], u"H-2b");
    Put(stored[2], nullptr);
    ASSERT_EQ(Store(stored), S_FALSE);
    ClearThreadError();

    auto record = std::make_shared<ReplicaLogRecord>();
    ComPtr<IReplicaFileLog> log = RecordingReplicaLog::Create(record);
    Results results;
    // This result lives on the stack, so it has to leave the array before DeleteAll runs.
    FSEditResult earlier;
    ASSERT_TRUE(results.Add(&earlier));  // results are appended to what is there
    ASSERT_EQ(SynchronizeUtil::RecordTableLevelErrors(m_table, 2, results, log), S_OK);
    ASSERT_EQ(results.Count(), 3);
    EXPECT_EQ(results[0], &earlier);

    // The engine puts each refused row's error on the thread; it joins the edit-content text.
    const std::u16string description = u"Non-specific edit content error. " + c_notNullable;
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        // Maps the two failures to the rows refused: i = 0 is stored[0] and i = 1 is stored[2].
        // Their results sit at indexes 1 and 2, behind `earlier`.
        IRow* row = stored[i == 0 ? 0 : 2];
        const Recorded r = Read(*results[i + 1]);
        EXPECT_EQ(r.code, 1000);
        EXPECT_EQ(r.description, description);
        EXPECT_EQ(r.globalId, GlobalId(row));
        // The braced text form of a GUID: 32 hex digits, 4 hyphens and 2 braces.
        EXPECT_EQ(r.globalId.size(), 38u);
        EXPECT_EQ(r.oid, Oid(row));
        EXPECT_EQ(r.succeeded, VARIANT_FALSE);
        EXPECT_EQ(r.changeType, 2);
        EXPECT_EQ(r.extendedCodeSet, VARIANT_FALSE);
    }

    // One error line per refused row, written without asking the log first.
    ASSERT_EQ(record->calls.size(), 2u);
    for (int i : {0, 1}) {
        const ReplicaLogCall& line = record->calls[i];
        EXPECT_EQ(line.kind, ReplicaLogCall::Kind::LogMessage);
        EXPECT_EQ(line.source, u"SynchronizeUtil::RecordTableLevelErrors");
        EXPECT_EQ(line.second, u"");
        EXPECT_EQ(line.third, u"Hydrants");
        EXPECT_EQ(line.message,
                  u"Failed to apply edit with GlobalId: " + GlobalId(stored[i == 0 ? 0 : 2]) + u". " + c_notNullable);
        EXPECT_EQ(line.level, 1);
        EXPECT_EQ(line.code, 90012);
    }

    // Each failed edit is handed out once: a second call finds none.
    record->calls.clear();
    ASSERT_EQ(SynchronizeUtil::RecordTableLevelErrors(m_table, 2, results, log), S_OK);
    EXPECT_EQ(results.Count(), 3);
    EXPECT_TRUE(record->calls.empty());

    results.RemoveAt(0);
    DeleteAll(results);
}

TEST_F(TableLevelErrorsTest, RefusedInsertHasNoObjectId) {
    auto rows = Insert({u"H-1", nullptr});
    ClearThreadError();
    Results results;
    ASSERT_EQ(SynchronizeUtil::RecordTableLevelErrors(m_table, 1, results, nullptr), S_OK);  // no log
    ASSERT_EQ(results.Count(), 1);
    const Recorded r = Read(*results[0]);
    // The refused row never got an object id from the table, so its id is negative, while the
    // stored row's id is at least 1. The result passes the negative value on unchanged.
    EXPECT_EQ(r.oid, Oid(rows[1]));
    EXPECT_LT(r.oid, 0);
    EXPECT_EQ(r.changeType, 1);
    EXPECT_GE(Oid(rows[0]), 1);
    DeleteAll(results);
}

TEST_F(TableLevelErrorsTest, TableWithoutFailedEditsChangesNothing) {
    Insert({u"H-1"});
    auto record = std::make_shared<ReplicaLogRecord>();
    ComPtr<IReplicaFileLog> log = RecordingReplicaLog::Create(record);
    Results results;
    // Comparing the storage address afterwards shows that the array was neither reallocated nor
    // replaced, beyond its count staying 0.
    const FSEditResult* const* storage = results.Data();
    ASSERT_EQ(SynchronizeUtil::RecordTableLevelErrors(m_table, 3, results, log), S_OK);
    EXPECT_EQ(results.Count(), 0);
    EXPECT_EQ(results.Data(), storage);
    EXPECT_TRUE(record->calls.empty());

    EXPECT_EQ(SynchronizeUtil::RecordTableLevelErrors(nullptr, 3, results, log), E_POINTER);
}

TEST_F(TableLevelErrorsTest, AResultThatCannotBeStoredIsReportedAndFreed) {
    Insert({nullptr, nullptr});
    ClearThreadError();
    auto record = std::make_shared<ReplicaLogRecord>();
    ComPtr<IReplicaFileLog> log = RecordingReplicaLog::Create(record);
    // Lent storage with one free slot: the second result finds no room.
    FSEditResult* slots[2] = {nullptr, nullptr};
    // Capacity 2 and count 1: the null in slots[0] counts as an element and slots[1] is free. Lent
    // storage cannot grow, so the second Add fails.
    BaseArray<FSEditResult*> results(slots, 2, 1);
    EXPECT_EQ(SynchronizeUtil::RecordTableLevelErrors(m_table, 1, results, log), E_OUTOFMEMORY);
    ASSERT_EQ(results.Count(), 2);
    EXPECT_NE(slots[1], nullptr);
    EXPECT_EQ(record->Lines().size(), 2u);  // both failures are still in the log
    // The array does not own the results, and slots[0] is null, so this is the one object left to
    // delete.
    delete slots[1];
}

TEST_F(TableLevelErrorsTest, AllocationFailuresLoseNothingSilently) {
    // Each allocation of a call fails in turn: every call either records both refused rows
    // or reports a failure, and leaks nothing.
    bool sawDroppedResult = false;
    bool everyAllocationFailed = false;
    for (int nth = 1; nth < 200; ++nth) {
        SCOPED_TRACE(nth);
        // New refused rows are needed in every round, since a failed edit is handed out once.
        auto rows = Insert({nullptr, nullptr});
        ClearThreadError();
        auto record = std::make_shared<ReplicaLogRecord>();
        ComPtr<IReplicaFileLog> log = RecordingReplicaLog::Create(record);
        // Taken after the rows and the log exist and before the array does, so whatever the call
        // and the array allocate must be gone again at the comparison below.
        const int64_t live = com::LiveBlocks();
        Results results;
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(results.Add(nullptr));  // full: the next add grows
        const int64_t attempts = com::AllocationAttempts();
        HRESULT hr;
        {
            com::ScopedAllocationFailure fail(nth);
            hr = SynchronizeUtil::RecordTableLevelErrors(m_table, 1, results, log);
        }
        // If the call makes 12 allocations, nth = 12 still fails the last one (12 < 12 is false),
        // while nth = 13 fails none and ends the loop.
        const bool exhausted = com::AllocationAttempts() - attempts < nth;
        const LONG recorded = results.Count() - 8;
        if (hr == S_OK) {
            EXPECT_EQ(recorded, 2);
        } else {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_LT(recorded, 2);
            // Both failures reached the log although a result is missing, which is the case the
            // final check wants to have seen.
            if (record->Lines().size() == 2u) sawDroppedResult = true;
        }
        DeleteAll(results);
        // Assigning an empty array lets go of the grown block, and clearing the error object drops
        // what the call left on the thread. Either could otherwise show up as a leak.
        results = Results(nullptr, 0);
        ClearThreadError();
        EXPECT_EQ(com::LiveBlocks(), live);
        if (exhausted) {  // the call made fewer than nth allocations: every one has failed once
            everyAllocationFailed = true;
            break;
        }
    }
    // Guards against the loop stopping at its limit of 200 before each allocation had its turn.
    EXPECT_TRUE(everyAllocationFailed);
    EXPECT_TRUE(sawDroppedResult);
}

}  // namespace
