// A copy of rows whose flush after a row fails on a failing disk: the copy stops with the
// failure, and the set of copied ids names exactly the rows in the target, as a connection
// of its own reads it.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "extraction/RowCopy.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/Set.h"
#include "tests/support/EngineFaultVfs.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/SqliteFile.h"

namespace gdbtest {
namespace {

using testing_support::EngineOnFaultVfs;
using testing_support::FaultVfs;

struct FlushCase {
    const char* name;
    CLSID kind;
    const char* file;  // the target workspace
};

class CopyRowsFlushFault : public GdbTest, public ::testing::WithParamInterface<FlushCase> {
protected:
    // The source's rows 1..3 named r1..r3, as a set.
    ComPtr<ISet> SourceRows() {
        ComPtr<ISet> set;
        EXPECT_EQ(AfCreateInstance(CLSID_Set, set), S_OK);
        for (LONG i = 1; i <= 3; ++i) {
            ComPtr<IRow> row;
            source->GetRow(InsertRow(source, u"r" + Utf8ToUtf16(std::to_string(i)), i), &row);
            set->Add(row);
        }
        return set;
    }
    std::vector<LONGLONG> Copied(IFIDSet* ids) {
        std::vector<LONGLONG> out;
        ids->Reset();
        LONGLONG id;
        while (ids->Next(&id) == S_OK) out.push_back(id);
        return out;
    }
    ComPtr<ITable> source;
};

TEST_P(CopyRowsFlushFault, AFailedFlushAfterARowStopsTheCopy) {
    const FlushCase& c = GetParam();
    source = NewTable(NewWorkspace("source.geodatabase"), u"Parcels");
    ComPtr<ISet> rows = SourceRows();
    EngineOnFaultVfs vfs;
    ComPtr<ITable> target = NewTable(NewWorkspace(c.file, c.kind), u"Parcels");

    // The syncs one row's flush takes, counted on a copy of the first row alone.
    ComPtr<IFIDSet> ids;
    ASSERT_EQ(AfCreateInstance(CLSID_FIDSet, ids), S_OK);
    ComPtr<ISet> first;
    AfCreateInstance(CLSID_Set, first);
    rows->Reset();
    ComPtr<IUnknown> row;
    rows->Next(&row);
    first->Add(row);
    FaultVfs::Get().Arm(FaultVfs::Sync, 1 << 30, SQLITE_IOERR_FSYNC);
    ASSERT_EQ(DataExtractionUtil::CopyRows(first, source, target, ids, nullptr, nullptr), S_OK);
    const int syncsPerRow = FaultVfs::Get().Seen();
    ASSERT_GT(syncsPerRow, 0);

    // Now the flush after the second new row fails (the first is passed over as copied).
    FaultVfs::Get().Arm(FaultVfs::Sync, syncsPerRow + 1, SQLITE_IOERR_FSYNC);
    const HRESULT hr = DataExtractionUtil::CopyRows(rows, source, target, ids, nullptr, nullptr);
    FaultVfs::Get().Disarm();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(Copied(ids), (std::vector<LONGLONG>{1, 2}));
    testing_support::SqliteFile db(Utf16ToUtf8(Path(c.file)) + (c.kind == CLSID_FileLikeWorkspaceFactory ? "/geodatabase.sqlite" : ""));
    const auto stored = db.Rows("SELECT NAME FROM \"Parcels\" ORDER BY NAME");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0][0], "r1");
    EXPECT_EQ(stored[1][0], "r2");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CopyRowsFlushFault,
                         ::testing::Values(FlushCase{"server", CLSID_SdeWorkspaceFactory, "target.sde"},
                                           FlushCase{"other", CLSID_FileLikeWorkspaceFactory, "target.gdb"}),
                         [](const ::testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gdbtest
