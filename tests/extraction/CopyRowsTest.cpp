// Copying rows between workspaces of every kind, read back through connections of their
// own: ids carried or new, transactions and flushes, failures and cancels, progress, the
// set of copied ids, projection into network classes, and single rows.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "extraction/RowCopy.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/GeometricNetwork.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/geometry/GeometryErrors.h"
#include "platform/geometry/SpatialReference.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/RowCopyDoubles.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TableStub.h"

namespace gdbtest {
namespace {

using DataExtractionUtil::AddRow;
using DataExtractionUtil::CopyRows;
using testing_support::RecordingRowBufferCallback;
using testing_support::RecordingStepProgressor;
using testing_support::SqliteFile;

ComPtr<ISpatialReference> Sr(LONG code) { return SpatialReferenceOf(code); }

const VARIANT& NullValue() {
    static const VARIANT null = Null();
    return null;
}

std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A cursor over another that fails its failAt-th fetch.
// With a success code as the answer, that fetch hands out the next row along with it.
class FailingCursor final : public com::Object<ICursor> {
public:
    FailingCursor(ICursor* inner, int failAt, HRESULT answer = E_FAIL)
        : m_inner(inner), m_failAt(failAt), m_answer(answer) {}
    HRESULT get_Fields(IFields** fields) override { return m_inner->get_Fields(fields); }
    HRESULT FindField(LPCOLESTR name, LONG* index) override { return m_inner->FindField(name, index); }
    HRESULT NextRow(IRow** row) override {
        if (++m_fetches == m_failAt) {
            *row = nullptr;
            if (SUCCEEDED(m_answer)) m_inner->NextRow(row);
            return m_answer;
        }
        return m_inner->NextRow(row);
    }
    HRESULT UpdateRow(IRow*) override { return E_NOTIMPL; }
    HRESULT DeleteRow() override { return E_NOTIMPL; }
    HRESULT InsertRow(IRowBuffer*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Flush() override { return E_NOTIMPL; }

private:
    ComPtr<ICursor> m_inner;
    int m_failAt;
    HRESULT m_answer;
    int m_fetches = 0;
};

struct Kind {
    const char* name;
    CLSID factory;
    const char* path;
    bool folder;
};
const Kind kPersonal{"personal", CLSID_AccessWorkspaceFactory, "target.mdb", false};
const Kind kFile{"file", CLSID_FileGDBWorkspaceFactory, "target.gdb", true};
const Kind kMobile{"mobile", CLSID_SqliteWorkspaceFactory, "target.geodatabase", false};
const Kind kServer{"server", CLSID_SdeWorkspaceFactory, "target.sde", false};
const Kind kOther{"other", CLSID_FileLikeWorkspaceFactory, "other.gdb", true};

// The source: a mobile workspace with the point class "Points" (OBJECTID, NAME, GlobalID,
// SHAPE in WGS 84) whose rows are named r1, r2, ... and have the ids 3, 4, ... (the first
// two rows were deleted), so that carried ids and new ones differ.
class CopyRowsTest : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        sourceWs = NewWorkspace("source.geodatabase");
        source = Points(sourceWs, Sr(4326));
    }
    static ComPtr<IFields> PointFields(LONG nameLength, ISpatialReference* sr, bool nameNullable = true) {
        ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                             {u"NAME", tavoFieldTypeString, nameLength, nameNullable},
                                             {u"GlobalID", tavoFieldTypeGlobalID}});
        ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeShapeField({tavoGeometryPoint, false, false, sr}));
        return fields;
    }
    ComPtr<ITable> Points(IWorkspace* ws, ISpatialReference* sr, LONG nameLength = 20, bool nameNullable = true) {
        return ComPtr<ITable>(NewFeatureClassOf(ws, u"Points", PointFields(nameLength, sr, nameNullable)).Get());
    }
    void Fill(int rows, const std::u16string& refusedName = u"", int refusedAt = 0) {
        for (int i = -1; i <= rows; ++i) {
            ComPtr<IRow> row;
            ASSERT_EQ(source->CreateRow(&row), S_OK);
            Var name(i == refusedAt ? refusedName : u"r" + Utf8ToUtf16(std::to_string(i)));
            if (i == refusedAt && refusedName.empty()) VariantCopy(&name.v, &NullValue());
            row->put_Value(1, name.v);
            ComPtr<IPoint> p;
            AfCreateInstance(CLSID_Point, p);
            p->PutCoords(i, 10);
            ComPtr<IFeature>(row.Get())->putref_Shape(ComPtr<IGeometry>(p.Get()));
            ASSERT_EQ(row->Store(), S_OK) << Utf16ToUtf8(ErrorText());
            if (i < 1) {
                ASSERT_EQ(row->Delete(), S_OK);
            }
        }
    }
    ComPtr<ISet> SetOf(const std::vector<LONGLONG>& ids) {
        ComPtr<ISet> set;
        EXPECT_EQ(AfCreateInstance(CLSID_Set, set), S_OK);
        for (LONGLONG id : ids) {
            ComPtr<IRow> row;
            EXPECT_EQ(source->GetRow(id, &row), S_OK);
            set->Add(row);
        }
        return set;
    }
    ComPtr<ICursor> AllRows() {
        ComPtr<ICursor> cursor;
        EXPECT_EQ(source->Search(nullptr, VARIANT_FALSE, &cursor), S_OK);
        return cursor;
    }
    ComPtr<IFIDSet> NewIdSet() {
        ComPtr<IFIDSet> ids;
        EXPECT_EQ(AfCreateInstance(CLSID_FIDSet, ids), S_OK);
        return ids;
    }
    static std::vector<LONGLONG> IdsOf(IFIDSet* set) {
        std::vector<LONGLONG> ids;
        set->Reset();
        LONGLONG id;
        while (set->Next(&id) == S_OK) ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::string File(const Kind& kind) const {
        return Utf16ToUtf8(Path(kind.path)) + (kind.folder ? "/geodatabase.sqlite" : "");
    }
    // What another connection reads of the target: OBJECTID, GlobalID, NAME in id order.
    std::vector<testing_support::SqlRow> Stored(const Kind& kind) {
        return StoredRows(kind.path, kind.factory, "SELECT OBJECTID, GlobalID, NAME FROM \"Points\" ORDER BY OBJECTID");
    }
    std::vector<std::string> StoredNames(const Kind& kind) {
        std::vector<std::string> names;
        for (const auto& row : Stored(kind)) names.push_back(row[2].value_or("NULL"));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> SourceNames(const std::vector<LONGLONG>& ids) {
        std::vector<std::string> names;
        for (LONGLONG id : ids) {
            ComPtr<IRow> row;
            source->GetRow(id, &row);
            Var v;
            if (row) row->get_Value(1, &v);
            names.push_back(Utf16ToUtf8(v.Text()));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string SourceGlobalId(LONGLONG id) {
        ComPtr<IRow> row;
        source->GetRow(id, &row);
        Var v;
        if (row) row->get_Value(2, &v);
        return Utf16ToUtf8(v.Text());
    }

    ComPtr<IWorkspace> sourceWs;
    ComPtr<ITable> source;
};

// Per kind: whether the target keeps the source's ids and GlobalIDs, how many rows another
// connection sees while the third row's buffer is being filled (rows flushed one by one, or
// held until the end), and whether the copy runs in a transaction.
struct KindCase {
    Kind kind;
    bool idsCarried;
    int seenAtThirdRow;
    bool transaction;
};

class CopyRowsKinds : public CopyRowsTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CopyRowsKinds, EachKindOfTargetAsItsKindWants) {
    const KindCase& c = GetParam();
    Fill(3);
    ComPtr<IWorkspace> targetWs = NewWorkspace(c.kind.path, c.kind.factory);
    ComPtr<ITable> target = Points(targetWs, Sr(4326));
    auto callback = com::MakeObject<RecordingRowBufferCallback>();
    std::vector<int> seen;
    std::vector<bool> inTransaction;
    callback->onBuffer = [&](IRowBuffer*) {
        seen.push_back(static_cast<int>(StoredCount(c.kind.path, "Points", c.kind.factory)));
        VARIANT_BOOL in = VARIANT_FALSE;
        ComPtr<ITransactions>(targetWs.Get())->InTransaction(&in);
        inTransaction.push_back(in == VARIANT_TRUE);
        return S_OK;
    };
    ASSERT_EQ(CopyRows(SetOf({3, 4, 5}), source, target, nullptr, nullptr, callback.Get()), S_OK)
        << Utf16ToUtf8(ErrorText());
    ASSERT_EQ(callback->prepared.size(), 1u);
    EXPECT_TRUE(IsSameObject(callback->prepared[0].Get(), target.Get()));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], c.seenAtThirdRow);
    EXPECT_EQ(inTransaction, std::vector<bool>(3, c.transaction));

    const auto rows = Stored(c.kind);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const LONGLONG sourceId = 3 + static_cast<LONGLONG>(i);
        EXPECT_EQ(rows[i][0], std::to_string(c.idsCarried ? sourceId : static_cast<LONGLONG>(i) + 1));
        EXPECT_EQ(rows[i][1] == SourceGlobalId(sourceId), c.idsCarried) << *rows[i][1];
        EXPECT_EQ(rows[i][2], "r" + std::to_string(i + 1));
    }
    VARIANT_BOOL in = VARIANT_TRUE;
    ComPtr<ITransactions>(targetWs.Get())->InTransaction(&in);
    EXPECT_EQ(in, VARIANT_FALSE);
}

// The personal and file kinds carry the ids; a server geodatabase keeps them too, as its
// id columns are registered for the copy; the mobile one writes the whole copy in one
// transaction; the others get new ids and a flush per row.
INSTANTIATE_TEST_SUITE_P(Kinds, CopyRowsKinds,
                         ::testing::Values(KindCase{kPersonal, true, 0, false}, KindCase{kFile, true, 0, false},
                                           KindCase{kMobile, false, 0, true}, KindCase{kServer, true, 2, false},
                                           KindCase{kOther, false, 2, false}),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.kind.name); });

// A copy that stops at the third of five rows: a cursor whose fetch fails, a set member that
// is no row, a row the target refuses (its name is too long for the buffer, or null where
// the insert needs one, so that the insert is tried twice), or a cancel at the second
// question of the progressor.
enum class Stop { Fetch, NotARow, Refused, RefusedInsert, Cancel };
struct StopCase {
    const char* name;
    Kind kind;
    Stop stop;
};

class CopyRowsStops : public CopyRowsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CopyRowsStops, TheTargetAndTheIdSetAgree) {
    const StopCase& c = GetParam();
    Fill(5, c.stop == Stop::Refused ? u"refused" : u"", c.stop == Stop::Refused || c.stop == Stop::RefusedInsert ? 3 : 0);
    ComPtr<IWorkspace> targetWs = NewWorkspace(c.kind.path, c.kind.factory);
    ComPtr<ITable> target = Points(targetWs, Sr(4326), 4, c.stop != Stop::RefusedInsert);
    // The file is left byte for byte as it was (on the server, its rows below).
    const std::string before = OnServer(c.kind.factory) ? "" : Bytes(File(c.kind));
    ComPtr<IFIDSet> ids = NewIdSet();
    ids->Add(100);  // of an earlier copy: stays
    auto progressor = com::MakeObject<RecordingStepProgressor>();
    progressor->cancelFrom = c.stop == Stop::Cancel ? 2 : 0;

    HRESULT hr = S_OK, expected = S_OK;
    switch (c.stop) {
    case Stop::Fetch: {
        ComPtr<ICursor> failing;
        failing.Attach(new FailingCursor(AllRows(), 3));
        hr = CopyRows(failing, source, target, ids, progressor.Get(), nullptr);
        expected = E_FAIL;
        break;
    }
    case Stop::NotARow: {
        ComPtr<ISet> set = SetOf({3, 4});
        ComPtr<IPoint> point;
        AfCreateInstance(CLSID_Point, point);
        set->Add(point);
        ComPtr<IRow> after;
        source->GetRow(5, &after);
        set->Add(after);
        hr = CopyRows(set, source, target, ids, progressor.Get(), nullptr);
        expected = E_FAIL;
        break;
    }
    case Stop::Refused:
        hr = CopyRows(SetOf({3, 4, 5, 6, 7}), source, target, ids, progressor.Get(), nullptr);
        expected = GDB_E_VALUE_TOO_LONG;
        break;
    case Stop::RefusedInsert:
        hr = CopyRows(SetOf({3, 4, 5, 6, 7}), source, target, ids, progressor.Get(), nullptr);
        expected = GDB_E_FIELD_NOT_NULLABLE;
        break;
    case Stop::Cancel:
        hr = CopyRows(SetOf({3, 4, 5, 6, 7}), source, target, ids, progressor.Get(), nullptr);
        expected = E_ABORT;
        break;
    }
    EXPECT_EQ(hr, expected) << std::hex << hr;

    if (c.kind.factory == CLSID_SqliteWorkspaceFactory) {
        // Nothing of the copy stays: the file is as it was, and so is the set.
        if (!OnServer(c.kind.factory)) {
            EXPECT_EQ(Bytes(File(c.kind)), before);
        }
        EXPECT_EQ(IdsOf(ids), std::vector<LONGLONG>{100});
        EXPECT_TRUE(StoredNames(c.kind).empty());
    } else {
        // The first two rows reached the target, and the set names exactly them.
        EXPECT_EQ(IdsOf(ids), (std::vector<LONGLONG>{3, 4, 100}));
        EXPECT_EQ(StoredNames(c.kind), (std::vector<std::string>{"r1", "r2"}));
    }
    // The target takes new work afterwards: nothing of the failed copy is left open.
    ids->RemoveAll();
    ASSERT_EQ(CopyRows(SetOf({7}), source, target, ids, nullptr, nullptr), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(IdsOf(ids), std::vector<LONGLONG>{7});
}

std::vector<StopCase> StopCases() {
    std::vector<StopCase> cases;
    for (const Kind& kind : {kPersonal, kFile, kMobile, kServer, kOther})
        for (auto [name, stop] : {std::pair{"fetch", Stop::Fetch}, std::pair{"notARow", Stop::NotARow},
                                  std::pair{"refused", Stop::Refused}, std::pair{"refusedInsert", Stop::RefusedInsert},
                                  std::pair{"cancel", Stop::Cancel}})
            cases.push_back({name, kind, stop});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Stops, CopyRowsStops, ::testing::ValuesIn(StopCases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.kind.name) + "_" + info.param.name;
                         });

// The progressor of a set of 25 rows steps every second row and, for the last row, once
// more by 1; of 9 rows every row; of a cursor (no count) every row twice.
struct ProgressCase {
    const char* name;
    int rows;
    bool cursor;
    std::vector<std::string> head;  // the set-up calls
    int steps, questions;
    std::vector<std::string> tail;  // the last calls
};

class CopyRowsProgress : public CopyRowsTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(CopyRowsProgress, StepsAsTheCountSays) {
    const ProgressCase& c = GetParam();
    Fill(c.rows);
    ComPtr<ITable> target = Points(NewWorkspace("target.geodatabase"), Sr(4326));
    auto progressor = com::MakeObject<RecordingStepProgressor>();
    std::vector<LONGLONG> all;
    for (int i = 0; i < c.rows; ++i) all.push_back(3 + i);
    HRESULT hr = c.cursor ? CopyRows(AllRows(), source, target, nullptr, progressor.Get(), nullptr)
                          : CopyRows(SetOf(all), source, target, nullptr, progressor.Get(), nullptr);
    ASSERT_EQ(hr, S_OK);
    const auto& calls = progressor->calls;
    ASSERT_GE(calls.size(), c.head.size() + c.tail.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + c.head.size()), c.head);
    EXPECT_EQ(std::vector<std::string>(calls.end() - c.tail.size(), calls.end()), c.tail);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Step"), c.steps);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Cancelled?"), c.questions);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CopyRowsProgress,
    ::testing::Values(ProgressCase{"set25", 25, false, {"MinRange 0", "MaxRange 25", "Position 0", "StepValue 2"}, 13, 12,
                                   {"Step", "Cancelled?", "StepValue 1", "Step"}},
                      ProgressCase{"set9", 9, false, {"MinRange 0", "MaxRange 9", "Position 0", "StepValue 1"}, 9, 9,
                                   {"Step", "Cancelled?", "Step", "Cancelled?"}},
                      ProgressCase{"cursor", 3, true,
                                   {"MinRange 0", "MaxRange 0", "Position 0", "StepValue 1", "Step", "Cancelled?",
                                    "StepValue 1", "Step"},
                                   6, 3, {"Step", "Cancelled?", "StepValue 1", "Step"}}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

// A fetch that answers S_FALSE is the end of the data, even when it hands out a row.
TEST_F(CopyRowsTest, AFetchThatIsNotSOkEndsTheRows) {
    Fill(5);
    ComPtr<ITable> target = Points(NewWorkspace("target.gdb", CLSID_FileGDBWorkspaceFactory), Sr(4326));
    ComPtr<ICursor> rows;
    rows.Attach(new FailingCursor(AllRows(), 3, S_FALSE));
    ComPtr<IFIDSet> ids = NewIdSet();
    ASSERT_EQ(CopyRows(rows, source, target, ids, nullptr, nullptr), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(IdsOf(ids), (std::vector<LONGLONG>{3, 4}));
    EXPECT_EQ(StoredNames(kFile), (std::vector<std::string>{"r1", "r2"}));
}

TEST_F(CopyRowsTest, OneIdSetOverTwoCopiesCopiesEachRowOnce) {
    Fill(3);
    ComPtr<ITable> target = Points(NewWorkspace("target.gdb", CLSID_FileGDBWorkspaceFactory), Sr(4326));
    ComPtr<IFIDSet> ids = NewIdSet();
    auto progressor = com::MakeObject<RecordingStepProgressor>();
    ASSERT_EQ(CopyRows(SetOf({3, 4}), source, target, ids, nullptr, nullptr), S_OK);
    ASSERT_EQ(CopyRows(SetOf({3, 4, 5}), source, target, ids, progressor.Get(), nullptr), S_OK);
    EXPECT_EQ(IdsOf(ids), (std::vector<LONGLONG>{3, 4, 5}));
    EXPECT_EQ(StoredNames(kFile), (std::vector<std::string>{"r1", "r2", "r3"}));
    // Only the one new row counts: set of 3, step 1, one step.
    EXPECT_EQ(std::count(progressor->calls.begin(), progressor->calls.end(), "Step"), 1);
}

TEST_F(CopyRowsTest, RefusesWhatItCannotCopy) {
    Fill(1);
    ComPtr<ITable> target = Points(NewWorkspace("target.geodatabase"), Sr(4326));
    ComPtr<ISet> rows = SetOf({3});
    EXPECT_EQ(DataExtractionUtil::CopyRowsFromSetOrCursor(nullptr, source, target, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(CopyRows(rows, nullptr, target, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(CopyRows(rows, source, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    ComPtr<IFIDSet> neither = NewIdSet();
    EXPECT_EQ(DataExtractionUtil::CopyRowsFromSetOrCursor(neither, source, target, nullptr, nullptr, nullptr),
              E_NOINTERFACE);
    // A target without insert cursors or workspace.
    ComPtr<ITable> bare = com::MakeObject<com::Object<testing_support::TableStub>>();
    EXPECT_EQ(CopyRows(rows, source, bare, nullptr, nullptr, nullptr), E_NOINTERFACE);

    // An empty set: S_OK before anything is opened or reported.
    ComPtr<ISet> empty;
    AfCreateInstance(CLSID_Set, empty);
    auto progressor = com::MakeObject<RecordingStepProgressor>();
    auto callback = com::MakeObject<RecordingRowBufferCallback>();
    EXPECT_EQ(CopyRows(empty, source, target, nullptr, progressor.Get(), callback.Get()), S_OK);
    EXPECT_TRUE(progressor->calls.empty());
    EXPECT_TRUE(callback->prepared.empty());

    // A failing callback stops the copy with its failure.
    callback->failAt = 1;
    callback->failure = E_ACCESSDENIED;
    EXPECT_EQ(CopyRows(rows, source, target, nullptr, nullptr, callback.Get()), E_ACCESSDENIED);
    EXPECT_EQ(RawCount(Utf16ToUtf8(Path("target.geodatabase")), "Points"), 0);
}

// Shapes are projected for members of a geometric network only: a source of an unknown
// coordinate system cannot be projected, so a network class refuses it while an ordinary
// class takes it as its own.
TEST_F(CopyRowsTest, ProjectsOnlyIntoNetworkClasses) {
    ComPtr<IWorkspace> unknownWs = NewWorkspace("unknown.geodatabase");
    source = Points(unknownWs, nullptr);
    Fill(1);
    sourceWs = NewWorkspace("known.geodatabase");
    ComPtr<ITable> known = Points(sourceWs, Sr(4326));

    ComPtr<IWorkspace> targetWs = NewWorkspace("target.geodatabase");
    ComPtr<IFeatureDataset> water;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(targetWs.Get())->CreateFeatureDataset(u"Water", Sr(3857), &water), S_OK);
    ComPtr<IFeatureClass> valves;
    ASSERT_EQ(water->CreateFeatureClass(u"Valves", PointFields(20, Sr(3857)), nullptr, nullptr, tavoFTSimpleJunction,
                                        u"SHAPE", u"", &valves),
              S_OK)
        << Utf16ToUtf8(ErrorText());
    ComPtr<IGeometricNetwork> network;
    ASSERT_EQ(CreateGeometricNetwork(water, u"Water_Net", &network), S_OK);
    ASSERT_EQ(ComPtr<IGeometricNetworkEdit>(network.Get())->AddClass(valves), S_OK);
    ComPtr<ITable> plain = Points(targetWs, Sr(3857));

    ComPtr<ITable> valvesTable(valves.Get());
    EXPECT_EQ(CopyRows(SetOf({3}), source, valvesTable, nullptr, nullptr, nullptr), GEOM_E_NO_SPATIAL_REFERENCE);
    EXPECT_EQ(CopyRows(SetOf({3}), source, plain, nullptr, nullptr, nullptr), S_OK) << Utf16ToUtf8(ErrorText());
    ComPtr<IRow> stored;
    ASSERT_EQ(plain->GetRow(1, &stored), S_OK);
    ComPtr<IGeometry> shape;
    ComPtr<IFeature>(stored.Get())->get_Shape(&shape);
    DOUBLE x = 0, y = 0;
    ComPtr<IPoint>(shape.Get())->QueryCoords(&x, &y);
    EXPECT_EQ(x, 1.0);  // taken as the class's own coordinates

    // A known source reaches the network class projected.
    ComPtr<IRow> row;
    ASSERT_EQ(known->CreateRow(&row), S_OK);
    ComPtr<IPoint> p;
    AfCreateInstance(CLSID_Point, p);
    p->PutCoords(1, 0);
    ComPtr<IFeature>(row.Get())->putref_Shape(ComPtr<IGeometry>(p.Get()));
    ASSERT_EQ(row->Store(), S_OK);
    ComPtr<ISet> set;
    AfCreateInstance(CLSID_Set, set);
    set->Add(row);
    ASSERT_EQ(CopyRows(set, known, valvesTable, nullptr, nullptr, nullptr), S_OK) << Utf16ToUtf8(ErrorText());
    SqliteFile db(Utf16ToUtf8(Path("target.geodatabase")));
    EXPECT_EQ(db.Rows("SELECT count(*) FROM \"Valves\"").at(0).at(0), "1");
    ASSERT_EQ(valvesTable->GetRow(1, &stored), S_OK);
    ComPtr<IFeature>(stored.Get())->get_Shape(&shape);
    ComPtr<IPoint>(shape.Get())->QueryCoords(&x, &y);
    EXPECT_NEAR(x, 111319.49, 0.01);
}

// An attributed relationship class's own table as target: its two key fields take the
// source's keys (the engine's rows write them through their ordinary setter).
TEST_F(CopyRowsTest, RelationshipTableRowsKeepTheirKeys) {
    auto ownersAndParcels = [&](IWorkspace* ws) {
        ComPtr<ITable> owners = NewTable(ws, u"Owners"), parcels = NewTable(ws, u"Parcels");
        ComPtr<IRelationshipClass> rel;
        EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateRelationshipClass(
                      u"OwnerParcels", ComPtr<IObjectClass>(owners.Get()), ComPtr<IObjectClass>(parcels.Get()), u"", u"",
                      tavoRelCardinalityManyToMany, tavoRelNotificationNone, VARIANT_FALSE, VARIANT_TRUE, nullptr,
                      u"OBJECTID", u"OBJECTID", u"ORIGIN_ID", u"DEST_ID", &rel),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        return ComPtr<ITable>(rel.Get());
    };
    ComPtr<ITable> from = ownersAndParcels(sourceWs);
    ComPtr<ITable> to = ownersAndParcels(NewWorkspace("target.gdb", CLSID_FileGDBWorkspaceFactory));
    ASSERT_TRUE(from && to);
    LONG origin = -1, destination = -1;
    from->FindField(u"ORIGIN_ID", &origin);
    from->FindField(u"DEST_ID", &destination);
    ComPtr<ISet> set;
    AfCreateInstance(CLSID_Set, set);
    for (LONG keys : {12, 34}) {
        ComPtr<IRow> row;
        ASSERT_EQ(from->CreateRow(&row), S_OK);
        row->put_Value(origin, I4(keys / 10));
        row->put_Value(destination, I4(keys % 10));
        ASSERT_EQ(row->Store(), S_OK) << Utf16ToUtf8(ErrorText());
        set->Add(row);
    }
    ASSERT_EQ(CopyRows(set, from, to, nullptr, nullptr, nullptr), S_OK) << Utf16ToUtf8(ErrorText());
    SqliteFile db(File(kFile));
    const auto rows = db.Rows("SELECT OBJECTID, ORIGIN_ID, DEST_ID FROM \"OwnerParcels\" ORDER BY OBJECTID");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (testing_support::SqlRow{"1", "1", "2"}));
    EXPECT_EQ(rows[1], (testing_support::SqlRow{"2", "3", "4"}));
}

struct AddCase {
    Kind kind;
    LONGLONG storedId;
};

class AddOneRow : public CopyRowsTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddOneRow, CopiesTheRowOfThatId) {
    const AddCase& c = GetParam();
    Fill(3);
    ComPtr<IWorkspace> targetWs = NewWorkspace(c.kind.path, c.kind.factory);
    ComPtr<ITable> target = Points(targetWs, Sr(4326));
    auto callback = com::MakeObject<RecordingRowBufferCallback>();
    ASSERT_EQ(AddRow(source, 4, target, callback.Get()), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(callback->buffers, 1);
    // Committed (mobile) or written with the registered id columns (server).
    const auto rows = Stored(c.kind);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], std::to_string(c.storedId));
    EXPECT_EQ(rows[0][2], "r2");
    VARIANT_BOOL in = VARIANT_TRUE;
    ComPtr<ITransactions>(targetWs.Get())->InTransaction(&in);
    EXPECT_EQ(in, VARIANT_FALSE);

    // A row that cannot be fetched copies nothing.
    EXPECT_EQ(AddRow(source, 99, target, nullptr), GDB_E_ROW_NOT_FOUND);
    EXPECT_EQ(Stored(c.kind).size(), 1u);
    EXPECT_EQ(AddRow(nullptr, 4, target, nullptr), E_POINTER);
}

INSTANTIATE_TEST_SUITE_P(Targets, AddOneRow, ::testing::Values(AddCase{kMobile, 1}, AddCase{kServer, 4}),
                         [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.kind.name); });

}  // namespace
}  // namespace gdbtest
