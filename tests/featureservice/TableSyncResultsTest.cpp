/*
 * Checks who owns the edit results given to a TableSyncResults and when they are deleted. Results
 * go in through Init or InitWithSyncResults, come out as copied arrays of the same pointers, and
 * are deleted when the holder is initialised again, destroyed or released by
 * ReleaseSyncResultsArray. CountingResult adds each deletion to a counter in the fixture, so tests
 * compare exact totals. Other tests fail allocations one by one, or replace the replica log to see
 * what a second initialisation writes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "featureservice/TableSyncResults.h"
#include "platform/com/Heap.h"
#include "tests/support/RecordingReplicaLog.h"

namespace {

// A result that counts its destruction, so that a test sees who deletes it and how often.
class CountingResult final : public FSEditResult {
public:
    explicit CountingResult(int& deletions) : m_deletions(deletions) {}
    ~CountingResult() override { ++m_deletions; }

private:
    // Refers to the fixture's counter, so a result must not outlive the test that made it. A
    // double delete would show as a total that is too high.
    int& m_deletions;
};

using Results = BaseArray<FSEditResult*>;
using testing_support::ReplicaLogCall;
using testing_support::ScopedRecordingReplicaLog;

class TableSyncResultsTest : public ::testing::Test {
protected:
    // `count` new counting results with object ids from `firstOid`.
    Results Make(int count, LONGLONG firstOid = 1) {
        // The array holds bare pointers and deletes none of them. Results that are not handed to a
        // TableSyncResults afterwards stay allocated.
        Results results;
        for (int i = 0; i < count; ++i) {
            auto* r = new CountingResult(m_deletions);
            r->Init(0, u"", u"", firstOid + i, VARIANT_TRUE);
            EXPECT_TRUE(results.Add(r));
        }
        return results;
    }

    static std::vector<FSEditResult*> Pointers(const Results& results) {
        // Comparing these vectors checks identity and order: equal means the very same objects,
        // not equal copies.
        return std::vector<FSEditResult*>(results.begin(), results.end());
    }

    // The member pointer lets one helper serve the four getters. The pointers returned are still
    // owned by `t` and are valid while it holds them.
    static std::vector<FSEditResult*> Held(const TableSyncResults& t, HRESULT (TableSyncResults::*get)(Results*) const) {
        Results out;
        EXPECT_EQ((t.*get)(&out), S_OK);
        return Pointers(out);
    }

    int m_deletions = 0;
};

TEST_F(TableSyncResultsTest, Defaults) {
    TableSyncResults t;
    LONG id = 0;
    // The starting values here differ from the expected defaults, so a getter that wrote nothing
    // would be noticed. The bogus string pointer below is never read or freed; it has to be
    // replaced by null.
    tavoDatasetType type = tavoDTTable;
    bool attachment = true;
    BSTR name = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(t.GetTableID(&id), S_OK);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(t.GetDatasetType(&type), S_OK);
    EXPECT_EQ(type, tavoDTAny);
    EXPECT_EQ(t.IsAttachmentTable(&attachment), S_OK);
    EXPECT_FALSE(attachment);
    EXPECT_EQ(t.GetTableName(&name), S_OK);
    EXPECT_EQ(name, nullptr);
    for (auto get : {&TableSyncResults::GetAddSyncResults, &TableSyncResults::GetDeleteSyncResults,
                     &TableSyncResults::GetUpdateResults, &TableSyncResults::GetSyncResults}) {
        EXPECT_TRUE(Held(t, get).empty());
        EXPECT_EQ((t.*get)(nullptr), E_POINTER);
    }
    EXPECT_EQ(t.GetTableID(nullptr), E_POINTER);
    EXPECT_EQ(t.GetTableName(nullptr), E_POINTER);
    EXPECT_EQ(t.GetDatasetType(nullptr), E_POINTER);
    EXPECT_EQ(t.IsAttachmentTable(nullptr), E_POINTER);
}

TEST_F(TableSyncResultsTest, InitTakesTheResultsAndDestructionDeletesThemOnce) {
    Results adds = Make(3), deletes = Make(2, 10), updates = Make(20, 100);  // updates grow past a block
    {
        TableSyncResults t;
        // From this call on `t` owns the results, while the three arrays keep their own lists of
        // the same pointers for the comparisons below.
        ASSERT_EQ(t.Init(7, adds, deletes, updates), S_OK);
        LONG id = 0;
        t.GetTableID(&id);
        EXPECT_EQ(id, 7);
        EXPECT_EQ(Held(t, &TableSyncResults::GetAddSyncResults), Pointers(adds));
        EXPECT_EQ(Held(t, &TableSyncResults::GetDeleteSyncResults), Pointers(deletes));
        EXPECT_EQ(Held(t, &TableSyncResults::GetUpdateResults), Pointers(updates));
        EXPECT_TRUE(Held(t, &TableSyncResults::GetSyncResults).empty());

        // A getter hands out a copy: changing it changes nothing held.
        Results out;
        t.GetAddSyncResults(&out);
        // Removes a pointer from the copy without deleting the result, so the deletion count stays
        // 0.
        out.RemoveAt(0);
        EXPECT_EQ(Held(t, &TableSyncResults::GetAddSyncResults).size(), 3u);
        EXPECT_EQ(m_deletions, 0);
    }
    // 3 adds, 2 deletes and 20 updates, each deleted once.
    EXPECT_EQ(m_deletions, 25);
}

TEST_F(TableSyncResultsTest, InitWithSyncResultsAfterInitDeletesTheEarlierResults) {
    TableSyncResults t;
    ASSERT_EQ(t.Init(7, Make(1), Make(1), Make(1)), S_OK);
    Results sync = Make(4);
    ASSERT_EQ(t.InitWithSyncResults(8, u"Parcels", tavoDTFeatureClass, VARIANT_TRUE, sync), S_OK);
    // One add, one delete and one update from the first Init. The four sync results are held now
    // and not yet counted.
    EXPECT_EQ(m_deletions, 3);
    EXPECT_TRUE(Held(t, &TableSyncResults::GetAddSyncResults).empty());
    EXPECT_TRUE(Held(t, &TableSyncResults::GetDeleteSyncResults).empty());
    EXPECT_TRUE(Held(t, &TableSyncResults::GetUpdateResults).empty());
    EXPECT_EQ(Held(t, &TableSyncResults::GetSyncResults), Pointers(sync));

    LONG id = 0;
    tavoDatasetType type = tavoDTAny;
    bool attachment = false;
    BString name;
    t.GetTableID(&id);
    t.GetDatasetType(&type);
    t.IsAttachmentTable(&attachment);
    ASSERT_EQ(t.GetTableName(&name), S_OK);
    EXPECT_EQ(id, 8);
    EXPECT_EQ(type, tavoDTFeatureClass);
    EXPECT_TRUE(attachment);
    EXPECT_EQ(name, u"Parcels");

    // A plain Init clears the sync results and keeps name, type and flag.
    ASSERT_EQ(t.Init(9, Make(2), Results(), Results()), S_OK);
    // The 3 from before plus the 4 sync results that this Init replaced.
    EXPECT_EQ(m_deletions, 7);
    EXPECT_TRUE(Held(t, &TableSyncResults::GetSyncResults).empty());
    // Emptied so that the name read earlier cannot satisfy the check below.
    name.Empty();
    t.GetTableName(&name);
    t.IsAttachmentTable(&attachment);
    EXPECT_EQ(name, u"Parcels");
    EXPECT_TRUE(attachment);
}

TEST_F(TableSyncResultsTest, AttachmentFlagIsAnyNonZeroValue) {
    TableSyncResults t;
    bool attachment = false;
    // Passes 1 instead of VARIANT_TRUE, which is -1, so a comparison with VARIANT_TRUE would fail
    // here.
    ASSERT_EQ(t.InitWithSyncResults(1, nullptr, tavoDTTable, 1, Results()), S_OK);
    t.IsAttachmentTable(&attachment);
    EXPECT_TRUE(attachment);
    BSTR name = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(t.GetTableName(&name), S_OK);
    EXPECT_EQ(name, nullptr);  // a null name stays null
}

TEST_F(TableSyncResultsTest, NullResultsAreSkipped) {
    Results sync = Make(1);
    // A null entry is kept and counted, so the getter returns 2 elements, but it adds nothing to
    // the deletions.
    sync.Add(nullptr);
    {
        TableSyncResults t;
        ASSERT_EQ(t.InitWithSyncResults(1, u"T", tavoDTTable, 0, sync), S_OK);
        EXPECT_EQ(Held(t, &TableSyncResults::GetSyncResults).size(), 2u);
    }
    EXPECT_EQ(m_deletions, 1);
}

// Every allocation of an initialisation fails in turn (the copies of the arrays and the name
// among them, and those of its log): the call fails with E_OUTOFMEMORY, deletes every
// result handed to it and holds none, or succeeds and holds them all.
TEST_F(TableSyncResultsTest, ResultsThatCannotBeHeldAreDeletedAndReported) {
    // Measured outside the block, so that `t` and the arrays inside it are destroyed before the
    // comparison at the end.
    const int64_t liveBefore = com::LiveBlocks();
    {
        TableSyncResults t;
        auto heldByInit = [&] {
            return Held(t, &TableSyncResults::GetAddSyncResults).size() +
                   Held(t, &TableSyncResults::GetDeleteSyncResults).size() +
                   Held(t, &TableSyncResults::GetUpdateResults).size();
        };
        auto heldSync = [&] { return Held(t, &TableSyncResults::GetSyncResults).size(); };
        for (bool withName : {false, true}) {
            SCOPED_TRACE(withName ? "InitWithSyncResults" : "Init");
            // InitWithSyncResults receives just the 2 results in `a`; Init receives 2 + 3 + 1 = 6.
            const int handedOver = withName ? 2 : 6;
            int failures = 0;
            for (int nth = 1; nth < 500; ++nth) {
                SCOPED_TRACE(nth);
                // Makes `t` drop what the previous round left, before the counter is reset. In the
                // other order those deletions would be charged to the call under test.
                EXPECT_EQ(t.Init(0, Results(), Results(), Results()), S_OK);
                m_deletions = 0;
                // Built before the failure scope opens, so the failing allocation falls within the
                // initialisation and not in the preparation.
                Results a = Make(2), d = Make(withName ? 0 : 3), u = Make(withName ? 0 : 1);
                const int64_t attempts = com::AllocationAttempts();
                HRESULT hr;
                {
                    com::ScopedAllocationFailure fail(nth);
                    hr = withName ? t.InitWithSyncResults(5, u"Parcels", tavoDTTable, 0, a) : t.Init(5, a, d, u);
                }
                // Fewer attempts than nth means that no allocation was made to fail, so this round
                // is the last one for this method.
                const bool exhausted = com::AllocationAttempts() - attempts < nth;
                const size_t held = withName ? heldSync() : heldByInit();
                if (FAILED(hr)) {
                    ++failures;
                    EXPECT_EQ(hr, E_OUTOFMEMORY);
                    // Ownership passes even when the call fails: the results are already deleted,
                    // and a caller that deleted them again would free them twice.
                    EXPECT_EQ(m_deletions, handedOver);
                    EXPECT_EQ(held, 0u);
                } else {
                    EXPECT_EQ(m_deletions, 0);
                    EXPECT_EQ(held, static_cast<size_t>(handedOver));
                }
                if (exhausted) break;
            }
            // Makes sure that the loop really met failures: at least the array copy and the name
            // in one method, and the three array copies in the other.
            EXPECT_GE(failures, withName ? 2 : 3);
        }

        // The object stays usable.
        Results adds = Make(2), deletes = Make(3), updates = Make(1);
        ASSERT_EQ(t.Init(6, adds, deletes, updates), S_OK);
        m_deletions = 0;  // those the last run held are gone
        Results out = Make(0);
        {
            com::ScopedAllocationFailure fail(1);
            // A getter that cannot copy leaves the output empty and the held results alone. They
            // are deleted with `t`, giving the 2 + 3 + 1 = 6 checked after the block.
            EXPECT_EQ(t.GetDeleteSyncResults(&out), E_OUTOFMEMORY);
        }
        EXPECT_EQ(out.Count(), 0);
        EXPECT_EQ(m_deletions, 0);
    }
    EXPECT_EQ(m_deletions, 6);
    EXPECT_EQ(com::LiveBlocks(), liveBefore);
}

TEST_F(TableSyncResultsTest, ReleaseSyncResultsArray) {
    BaseArray<TableSyncResults*> empty;
    const TableSyncResults* const* storage = empty.Data();
    const LONG capacity = empty.Capacity();
    EXPECT_EQ(SynchronizeUtil::ReleaseSyncResultsArray(empty), S_OK);
    EXPECT_EQ(empty.Data(), storage);  // an empty array keeps its storage
    EXPECT_EQ(empty.Capacity(), capacity);

    const int64_t liveBefore = com::LiveBlocks();
    BaseArray<TableSyncResults*> tables;
    for (int i = 0; i < 10; ++i) {
        auto* t = new TableSyncResults();
        ASSERT_EQ(t->InitWithSyncResults(i, u"T", tavoDTTable, 0, Make(3)), S_OK);
        ASSERT_TRUE(tables.Add(t));
    }
    // The release has to step over a null table. The 10 real ones hold 3 results each, which gives
    // the 30 deletions below.
    ASSERT_TRUE(tables.Add(nullptr));
    EXPECT_EQ(SynchronizeUtil::ReleaseSyncResultsArray(tables), S_OK);
    EXPECT_EQ(m_deletions, 30);
    EXPECT_EQ(tables.Count(), 0);
    EXPECT_EQ(tables.Capacity(), 0);
    EXPECT_EQ(tables.Data(), nullptr);
    // Owning its storage again, the array can allocate on the next Add, as the end of this test
    // does.
    EXPECT_TRUE(tables.OwnsStorage());
    EXPECT_EQ(com::LiveBlocks(), liveBefore);

    // The emptied array takes new elements.
    ASSERT_TRUE(tables.Add(new TableSyncResults()));
    EXPECT_EQ(SynchronizeUtil::ReleaseSyncResultsArray(tables), S_OK);
}

TEST_F(TableSyncResultsTest, ReleaseSyncResultsArrayOfLentStorage) {
    TableSyncResults* slots[2] = {new TableSyncResults(), nullptr};
    ASSERT_EQ(slots[0]->Init(1, Make(2), Results(), Results()), S_OK);
    // Capacity 2 and count 1, so just slots[0] is an element. The storage is an array on the
    // stack, which must not be passed to a deallocator.
    BaseArray<TableSyncResults*> tables(slots, 2, 1);
    EXPECT_EQ(SynchronizeUtil::ReleaseSyncResultsArray(tables), S_OK);
    EXPECT_EQ(m_deletions, 2);
    EXPECT_EQ(tables.Count(), 0);
    EXPECT_EQ(tables.Data(), nullptr);  // lent storage is let go, never freed
    EXPECT_TRUE(tables.OwnsStorage());
}

TEST_F(TableSyncResultsTest, ReinitialisationIsLoggedAtDebugLevel) {
    // Has to exist before `t`, because a TableSyncResults creates its log on construction, as the
    // count of 1 below shows.
    ScopedRecordingReplicaLog logs;
    {
        TableSyncResults t;
        EXPECT_EQ(logs.Created(), 1);
        ASSERT_EQ(t.Init(7, Make(1), Make(1), Make(1)), S_OK);
        EXPECT_TRUE(logs.Record().calls.empty());  // a first Init does not log

        // The name is the one held before the call: a plain Init sets none.
        ASSERT_EQ(t.InitWithSyncResults(8, u"Parcels", tavoDTTable, 0, Make(1)), S_OK);
        ASSERT_EQ(t.Init(9, Results(), Results(), Results()), S_OK);
        const auto lines = logs.Record().Lines();
        ASSERT_EQ(lines.size(), 2u);
        // The id, like the name, is the one held before the call: 7 while 8 is being set, then 8
        // while 9 is being set.
        EXPECT_EQ(lines[0].message, u"Reinitialized results for tableId=7, tableName=''");
        EXPECT_EQ(lines[1].message, u"Reinitialized results for tableId=8, tableName='Parcels'");
        for (const ReplicaLogCall& line : lines) {
            EXPECT_EQ(line.source, u"TableSyncResults::ClearResults");
            EXPECT_EQ(line.second, u"");
            EXPECT_EQ(line.third, u"");
            EXPECT_EQ(line.level, 100);
            EXPECT_EQ(line.code, 90015);
        }

        // The text is made only when the log wants debug detail.
        logs.Record().calls.clear();
        // With the limit at 5, the log declines level 100. The single recorded call is then the
        // question itself, with no message after it.
        logs.Record().willLogUpTo = 5;
        ASSERT_EQ(t.Init(10, Results(), Results(), Results()), S_OK);
        ASSERT_EQ(logs.Record().calls.size(), 1u);
        EXPECT_EQ(logs.Record().calls[0].kind, ReplicaLogCall::Kind::WillLog);
        EXPECT_EQ(logs.Record().calls[0].level, 100);
        logs.Record().willLogUpTo = 100;
        logs.Record().calls.clear();
    }
    EXPECT_TRUE(logs.Record().calls.empty());  // destroying never logs
    // The 3 results of the first Init and the 1 sync result; the later calls passed empty arrays.
    EXPECT_EQ(m_deletions, 4);
}

TEST_F(TableSyncResultsTest, WorksWithoutALog) {
    // Overriding the class with null makes the log's creation fail. It must come before `t`, which
    // would otherwise get its log on construction.
    ScopedClassOverride noLogs(CLSID_ReplicaFileLog, nullptr);
    TableSyncResults t;
    ASSERT_EQ(t.Init(1, Make(2), Results(), Results()), S_OK);
    ASSERT_EQ(t.InitWithSyncResults(1, u"T", tavoDTTable, 0, Make(1)), S_OK);
    // The 2 results replaced by the second call. Its own result is still held by `t` at this
    // point.
    EXPECT_EQ(m_deletions, 2);
}

}  // namespace
