// Copying rows for feature services and synchronisation, on real workspaces read back
// through a second connection where the result is stored: the kinds of target and the
// id-columns switch, progress, clipping, the outputs "@GlobalIds" and "@RecordSet", the
// sync-data options, parcel fabrics from feet into metres, and failures that leave a mobile
// target and the set of copied ids as they were.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "extraction/FeatureServiceCopy.h"
#include "platform/com/ComObject.h"
#include "platform/gdb/AttributeRules.h"
#include "platform/gdb/ControllerDataset.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/GuidSet.h"
#include "platform/ulmix/Variant.h"
#include "tests/extraction/FailingCursor.h"
#include "tests/extraction/ParcelFixture.h"
#include "tests/support/LayerFixture.h"
#include "tests/support/RowCopyDoubles.h"
#include "tests/support/SqliteFile.h"

namespace gdbtest {
namespace {

using namespace DataExtractionUtil;
using testing_support::RecordingStepProgressor;
using testing_support::SqliteFile;
using testing_support::SqlRow;
using testing_support::SqlValue;

constexpr LONG kFeet = 2223, kMetres = 26949;

// Drains the set through its own enumeration, which is reset first so that a set already read, or
// just filled by a copy, is seen from the start. The ids are sorted so that comparisons do not
// depend on the order in which the set hands them out.
std::vector<LONGLONG> FidIds(IFIDSet* set) {
    std::vector<LONGLONG> ids;
    set->Reset();
    LONGLONG id = -1;
    while (set->Next(&id) == S_OK) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Unlike FidIds this keeps the order of the set, so a test comparing the result with a list also
// checks the order in which the copy gathered the GUIDs.
std::vector<std::u16string> GuidTexts(IGUIDSet* set) {
    std::vector<std::u16string> texts;
    set->Reset();
    GUID g;
    while (set->Next(&g) == S_OK) {
        // A GUID in braces takes 38 characters; the 39th element holds the terminating null.
        OLECHAR text[39];
        StringFromGUID2(g, text, 39);
        texts.emplace_back(text);
    }
    return texts;
}

// Shared helpers for the copy tests: they make tables with a GlobalID, run CopyRows with mostly
// default arguments and read columns back as text. Helpers that return a value use EXPECT rather
// than ASSERT, because ASSERT can return only from a void function; after a failed call they go on
// and may hand back a null pointer.
class FeatureServiceCopy : public LayerTest {
protected:
    // OBJECTID, NAME, VALUE, GlobalID.
    ComPtr<ITable> NewGlobalIdTable(IWorkspace* ws, const char16_t* name) {
        ComPtr<ITable> t;
        EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateTable(name,
                                                              MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                                                          {u"NAME", tavoFieldTypeString, 40},
                                                                          {u"VALUE", tavoFieldTypeInteger},
                                                                          {u"GlobalID", tavoFieldTypeGlobalID}}),
                                                              nullptr, nullptr, u"", &t),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        return t;
    }
    // Opens a new cursor over all rows, as there is no filter. VARIANT_FALSE asks for a
    // non-recycling cursor, so a row that was fetched earlier is not overwritten by the next
    // fetch.
    static ComPtr<ICursor> RowsOf(IUnknown* table) {
        ComPtr<ICursor> c;
        EXPECT_EQ(ComPtr<ITable>(table)->Search(nullptr, VARIANT_FALSE, &c), S_OK);
        return c;
    }
    // CopyRows with the arguments a test does not name at their defaults.
    struct Args {
        // Tests fill this with designated initialisers, which C++ accepts only in the order of
        // declaration: moving a field breaks calls such as {.idColumns, .copied, .rows}. The
        // pointers are plain and own nothing, so the caller keeps the objects alive until Copy
        // returns.
        SHORT idColumns = 0;
        bool collectGlobalIds = false;
        IUnknown* progressor = nullptr;
        LONG expected = 0;
        FSGraphicFeatureClass* description = nullptr;
        IGeometry* clip = nullptr;
        IPropertySet* outputs = nullptr;
        LONGLONG options = 0;
        IFIDSet* copied = nullptr;
        // When set, the copy reads from this cursor instead of a fresh one over the source. The
        // source table is still passed to CopyRows beside it, so the cursor should deliver rows of
        // that table.
        ICursor* rows = nullptr;
        IUnknown* callback = nullptr;
    };
    // Runs CopyRows from source to target and hands back its HRESULT unchecked, so that tests can
    // expect failures as well. Without a cursor in the arguments, all rows of the source are read.
    static HRESULT Copy(IUnknown* source, IUnknown* target, const Args& a) {
        ComPtr<ICursor> rows = a.rows ? ComPtr<ICursor>(a.rows) : RowsOf(source);
        return CopyRows(rows, ComPtr<ITable>(source), a.idColumns, ComPtr<ITable>(target), a.collectGlobalIds,
                        a.progressor, a.expected, a.callback, a.description, a.clip, a.outputs, a.options, a.copied);
    }
    // Reads one column in cursor order. A null becomes "<null>" and a value that is neither text
    // nor null becomes "?", so a column of the wrong type shows up as a mismatch instead of being
    // converted silently.
    static std::vector<std::u16string> Texts(IUnknown* table, const char16_t* field) {
        std::vector<std::u16string> out;
        LONG i = -1;
        ComPtr<ITable>(table)->FindField(field, &i);
        ComPtr<ICursor> c = RowsOf(table);
        ComPtr<IRow> r;
        while (c->NextRow(&r) == S_OK) {
            Var v;
            r->get_Value(i, &v);
            out.push_back(v.v.vt == VT_BSTR ? v.Text() : v.v.vt == VT_NULL ? u"<null>" : u"?");
        }
        return out;
    }
};

// Runs five kinds of target with the switch off and on, ten copies in all, each into a new
// workspace so that id numbering starts afresh.
TEST_F(FeatureServiceCopy, TargetKindsAndTheIdColumnsSwitch) {
    ComPtr<ITable> source = NewGlobalIdTable(m_ws, u"Source");
    for (int i = 1; i <= 5; ++i) InsertRow(source, u"s", i);
    // Removing ids 1 and 2 leaves a gap that tells the two outcomes apart: carried ids read 3, 4,
    // 5 while newly given ones read 1, 2, 3. Without the gap both would be 1, 2, 3 and the id
    // check would prove nothing.
    ComPtr<IQueryFilter> low;
    AfCreateInstance(CLSID_QueryFilter, low);
    low->put_WhereClause(u"OBJECTID < 3");
    source->DeleteSearchedRows(low);  // the source holds ids 3, 4, 5
    const std::vector<std::u16string> sourceGids = Texts(source, u"GlobalID");

    struct Kind {
        const char* file;
        CLSID factory;
        bool carriesWithSwitch;  // ids and GlobalIDs kept from the source with a non-zero switch
    } kinds[] = {
        {"k.mdb", CLSID_AccessWorkspaceFactory, true},
        {"k.gdb", CLSID_FileGDBWorkspaceFactory, true},
        {"k.sde", CLSID_SdeWorkspaceFactory, true},  // through its registered id columns
        {"k.geodatabase", CLSID_SqliteWorkspaceFactory, false},
        {"other.gdb", CLSID_FileLikeWorkspaceFactory, false},
    };
    int n = 0;
    for (const Kind& k : kinds) {
        for (SHORT idColumns : {SHORT{0}, SHORT{1}}) {
            SCOPED_TRACE(testing::Message() << k.file << ", switch " << idColumns);
            // The running number keeps the file names apart, since each kind is used twice: 1k.mdb
            // and 2k.mdb, then 3k.gdb, up to 10other.gdb.
            ComPtr<IWorkspace> ws = NewWorkspace(std::to_string(++n) + k.file, k.factory);
            ComPtr<ITable> target = NewGlobalIdTable(ws, u"Target");
            ASSERT_EQ(Copy(source, target, {.idColumns = idColumns}), S_OK) << Utf16ToUtf8(ErrorText());
            // Both conditions are needed: a target that can carry ids still numbers its rows
            // itself when the switch is 0, and the last two kinds do so with either setting.
            const bool carried = idColumns && k.carriesWithSwitch;
            EXPECT_EQ(Ids(target), carried ? (std::vector<LONGLONG>{3, 4, 5}) : (std::vector<LONGLONG>{1, 2, 3}));
            std::vector<std::u16string> gids = Texts(target, u"GlobalID");
            // Comparing the equality with the flag tests both directions: the GlobalIDs must match
            // the source when carried, and must differ from it when not.
            EXPECT_EQ(gids == sourceGids, carried);
            EXPECT_EQ(Texts(target, u"NAME"), (std::vector<std::u16string>{u"s", u"s", u"s"}));
        }
    }
}

// Compares the whole sequence of calls on the progressor, so a missing, additional or reordered
// call fails the test. Both cases copy the same 25 rows; the expected count alone decides the
// range and the step.
TEST_F(FeatureServiceCopy, ProgressByTheExpectedCount) {
    ComPtr<ITable> source = NewTable(m_ws, u"Source");
    for (int i = 1; i <= 25; ++i) InsertRow(source, u"s", i);
    struct Case {
        LONG expected;
        std::vector<std::string> calls;
    } cases[] = {
        {5, {"MinRange 0", "MaxRange 5", "Position 0", "StepValue 1"}},
        {25, {"MinRange 0", "MaxRange 25", "Position 0", "StepValue 2"}},
    };
    // 5 rows expected, 25 copied with step 1: 25 steps each followed by a question, and no
    // step one by one (the step is not above 1).
    for (int i = 0; i < 25; ++i) {
        cases[0].calls.push_back("Step");
        cases[0].calls.push_back("Cancelled?");
    }
    // Step 2: rows 2, 4, ..., 24 step and ask; row 25 sets the step value to 1 and steps.
    for (int row = 1; row <= 25; ++row) {
        if (row % 2 == 0) {
            cases[1].calls.push_back("Step");
            cases[1].calls.push_back("Cancelled?");
        }
        // Twelve steps of 2 bring the position to 24, so one row of the 25 is left over and is
        // stepped singly. No question about cancelling follows it. In all this case has 4 calls of
        // set-up, 24 for the pairs and 2 for the remainder.
        if (row > 24) {
            cases[1].calls.push_back("StepValue 1");
            cases[1].calls.push_back("Step");
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ComPtr<ITable> target = NewTable(m_ws, u"Target" + std::u16string(c.expected == 5 ? u"5" : u"25"));
        auto progressor = com::MakeObject<RecordingStepProgressor>();
        ASSERT_EQ(Copy(source, target, {.progressor = progressor.Get(), .expected = c.expected}), S_OK);
        EXPECT_EQ(progressor->calls, c.calls);
    }
    // A cancel ends the copy with E_ABORT and leaves the mobile target as it was.
    ComPtr<ITable> target = NewTable(m_ws, u"Cancelled");
    auto progressor = com::MakeObject<RecordingStepProgressor>();
    // With 25 rows expected the first question comes after row 2, so the copy is already under way
    // when it is cancelled. The count of 0 below therefore shows that rows were taken back, not
    // that none had been reached.
    progressor->cancelFrom = 2;
    EXPECT_EQ(Copy(source, target, {.progressor = progressor.Get(), .expected = 25}), E_ABORT);
    EXPECT_EQ(RawCount(Utf16ToUtf8(Path("test.geodatabase")), "Cancelled"), 0);
}

// One layer for each kind of shape. The point lies at 20, 20, well outside the extraction square,
// and is still expected in the target: points are not clipped here, whereas a polygon in the same
// place is skipped.
TEST_F(FeatureServiceCopy, LinesAndAreasAreClippedToTheExtractionPolygon) {
    using geomtest::Polygon;
    using geomtest::Polyline;
    ComPtr<ISpatialReference> sr = geomtest::SR(kMetres);
    // A square from 0 to 10 in both directions. Its ring, like the rings below, runs clockwise and
    // repeats its first vertex to close.
    ComPtr<IGeometry> extraction = Polygon({{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}});
    extraction->putref_SpatialReference(sr);
    struct Layer {
        tavoGeometryType type;
        std::vector<ComPtr<IGeometry>> shapes;
        std::vector<std::string> expected;  // the stored shapes' vertices, as x y pairs
    } layers[] = {
        {tavoGeometryPoint, {geomtest::Point({20, 20})}, {"20 20"}},
        {tavoGeometryPolygon,
         {Polygon({{{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}}),          // inside: kept as it is
          Polygon({{{8, 2}, {8, 4}, {12, 4}, {12, 2}, {8, 2}}}),        // partly outside: clipped
          Polygon({{{20, 20}, {20, 22}, {22, 22}, {22, 20}, {20, 20}}})},  // outside: skipped
         {"2 2,2 4,4 4,4 2,2 2", "8 2,8 4,10 4,10 2,8 2"}},
        {tavoGeometryPolyline, {Polyline({{{-5, 5}, {15, 5}}})}, {"0 5,10 5"}},
    };
    int n = 0;
    for (Layer& layer : layers) {
        SCOPED_TRACE(layer.type);
        // Builds the digit by adding to u'0', which holds for at most nine layers. The suffixes s
        // and t then keep source and target apart in the one workspace: L1s and L1t, L2s and L2t.
        std::u16string name = u"L" + std::u16string(1, char16_t(u'0' + ++n));
        ComPtr<IFeatureClass> source = NewFeatureClass(m_ws, name + u"s", {layer.type, false, false, sr});
        ComPtr<IFeatureClass> target = NewFeatureClass(m_ws, name + u"t", {layer.type, false, false, sr});
        for (auto& shape : layer.shapes) {
            shape->putref_SpatialReference(sr);
            StoreFeature(source, shape);
        }
        auto progressor = com::MakeObject<RecordingStepProgressor>();
        // Three rows are announced for each layer though the point and line layers hold one. With
        // so small a count the step is 1, so the number of "Step" calls equals the number of rows
        // counted: 2 for the polygons, 1 for the others.
        ASSERT_EQ(Copy(source, target, {.progressor = progressor.Get(), .expected = 3, .clip = extraction}), S_OK)
            << Utf16ToUtf8(ErrorText());
        // A row the clip leaves nothing of is not counted.
        EXPECT_EQ(std::count(progressor->calls.begin(), progressor->calls.end(), "Step"),
                  static_cast<std::ptrdiff_t>(layer.expected.size()));
        std::vector<std::string> stored;
        ComPtr<ICursor> c = RowsOf(target);
        ComPtr<IRow> r;
        while (c->NextRow(&r) == S_OK) {
            ComPtr<IGeometry> shape;
            ComPtr<IFeature>(r.Get())->get_Shape(&shape);
            std::string text;
            // A point is read through IPoint as a single vertex, while lines and polygons are
            // walked vertex by vertex.
            LONG count = layer.type == tavoGeometryPoint ? 1 : geomtest::PointCount(shape);
            for (LONG i = 0; i < count; ++i) {
                double x = 0, y = 0;
                if (layer.type == tavoGeometryPoint) {
                    ComPtr<IPoint>(shape.Get())->QueryCoords(&x, &y);
                } else {
                    geomtest::XY v = geomtest::Vertex(shape, i);
                    x = v.x;
                    y = v.y;
                }
                // Rounding to whole numbers hides the small shifts that storing and clipping can
                // cause in coordinates. The expected vertices are whole numbers for that to work.
                text += (i ? "," : "") + std::to_string(std::lround(x)) + " " + std::to_string(std::lround(y));
            }
            stored.push_back(text);
        }
        // The ring of a clipped polygon may start at another vertex: compare as sets of
        // vertices for polygons.
        if (layer.type == tavoGeometryPolygon) {
            ASSERT_EQ(stored.size(), layer.expected.size());
            for (size_t i = 0; i < stored.size(); ++i) {
                // Splits at the commas, sorts and removes duplicates. The removal matters because
                // the closing vertex repeats the start, and which one is repeated depends on where
                // the ring begins: "8 2,8 4,10 4,10 2,8 2" becomes "10 2", "10 4", "8 2", "8 4"
                // from whichever corner it starts. The direction of the ring is lost and so not
                // tested. The text is taken by value because the loop eats it up.
                auto vertices = [](std::string s) {
                    std::vector<std::string> v;
                    size_t p = 0;
                    while ((p = s.find(',')) != std::string::npos) {
                        v.push_back(s.substr(0, p));
                        s.erase(0, p + 1);
                    }
                    v.push_back(s);
                    std::sort(v.begin(), v.end());
                    v.erase(std::unique(v.begin(), v.end()), v.end());
                    return v;
                };
                EXPECT_EQ(vertices(stored[i]), vertices(layer.expected[i]));
            }
        } else {
            // Points and lines are compared literally, so for a line the order of the vertices,
            // and with it its direction, counts too.
            EXPECT_EQ(stored, layer.expected);
        }
    }
}

// Two network sources are copied one after the other with the same property set, so the second
// copy finds what the first left there. The GlobalIDs must end up in one object, in a separate set
// for each source.
TEST_F(FeatureServiceCopy, GlobalIdsOfNetworkSourcesGatherOverTwoCopiesIntoOneOutputs) {
    ComPtr<IFeatureDataset> dataset;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(m_ws)->CreateFeatureDataset(u"Electric", geomtest::SR(kMetres), &dataset), S_OK);
    ComPtr<IUnknown> found;
    ComPtr<IDatasetExtensionContainer>(dataset.Get())->get_DatasetExtension(tavoDTUtilityNetwork, &found);
    ComPtr<IDataset> network;
    ASSERT_EQ(ComPtr<IUtilityNetworkExtension>(found.Get())->CreateUtilityNetwork(u"Network", &network), S_OK);
    // Creates a point class with a GlobalID inside the feature dataset of the network, where the
    // source classes of this test have to live, rather than at the top of the workspace.
    auto withGlobalId = [&](const char16_t* name) {
        ComPtr<IFields> fields = FeatureFields({tavoGeometryPoint, false, false, nullptr});
        ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeField({u"GlobalID", tavoFieldTypeGlobalID}));
        ComPtr<IFeatureClass> fc;
        EXPECT_EQ(dataset->CreateFeatureClass(name, fields, nullptr, nullptr, tavoFTSimple, u"SHAPE", u"", &fc), S_OK);
        return fc;
    };
    ComPtr<IFeatureClass> devices = withGlobalId(u"Devices"), lines = withGlobalId(u"Lines");
    ComPtr<IUtilityNetworkSources> sources(network.Get());
    // The numbers 5 and 7 are the source ids, and the collected sets are looked up by them further
    // down. They are neither consecutive nor starting at 0, so a set filed by position would not
    // be found.
    ASSERT_EQ(sources->AddSource(ComPtr<IDataset>(devices.Get()), 5), S_OK);
    ASSERT_EQ(sources->AddSource(ComPtr<IDataset>(lines.Get()), 7), S_OK);
    for (auto* fc : {devices.Get(), lines.Get()}) {
        StoreFeature(fc, geomtest::Point({1, 1}));
        StoreFeature(fc, geomtest::Point({2, 2}));
    }
    ComPtr<IWorkspace> replica = NewWorkspace("replica.geodatabase");
    ComPtr<IFeatureClass> devicesCopy = NewFeatureClass(replica, u"Devices", {tavoGeometryPoint});
    ComPtr<IFeatureClass> linesCopy = NewFeatureClass(replica, u"Lines", {tavoGeometryPoint});

    ComPtr<IPropertySet> outputs;
    AfCreateInstance(CLSID_PropertySet, outputs);
    ASSERT_EQ(Copy(devices, devicesCopy, {.collectGlobalIds = true, .outputs = outputs}), S_OK)
        << Utf16ToUtf8(ErrorText());
    Var first;
    ASSERT_EQ(outputs->GetProperty(u"@GlobalIds", &first), S_OK);
    ASSERT_EQ(Copy(lines, linesCopy, {.collectGlobalIds = true, .outputs = outputs}), S_OK);
    Var second;
    outputs->GetProperty(u"@GlobalIds", &second);
    EXPECT_EQ(first.v.punkVal, second.v.punkVal);  // the object of the first copy took the new ids
    ComPtr<IIndexedGUIDSets> sets(second.v.punkVal);
    ASSERT_TRUE(sets);
    for (auto [key, fc] : {std::pair{5, devices.Get()}, std::pair{7, lines.Get()}}) {
        ComPtr<IGUIDSet> set;
        ASSERT_EQ(sets->GetGUIDSet(key, &set), S_OK);
        // The reference is the GlobalID column of the source, in row order: the sets must hold the
        // ids of the rows copied from, complete and in the order they were read.
        EXPECT_EQ(GuidTexts(set), Texts(fc, u"GlobalID"));
    }
    // A value of another kind under the key: nothing is collected, the value stays.
    outputs->SetProperty(u"@GlobalIds", Variant(LONG{4}));
    // The copy itself still succeeds: an unusable value in the outputs costs the collected ids,
    // not the rows.
    EXPECT_EQ(Copy(devices, devicesCopy, {.collectGlobalIds = true, .outputs = outputs}), S_OK);
    Var kept;
    outputs->GetProperty(u"@GlobalIds", &kept);
    EXPECT_EQ(kept.v.vt, VT_I4);
}

// The record fields of each row are read as text, and those that form a GUID go into the set. Text
// that does not parse must neither fail the copy nor leave an entry.
TEST_F(FeatureServiceCopy, RecordGuidsOfParcelRowsGoIntoTheRecordSetAndTextThatIsNoGuidIsPassedOver) {
    FabricPlace place = NewFabric(m_ws, u"Cadastre", kMetres, 3);
    ComPtr<IFeatureClass> parcels = NewMember(place, u"Parcels", tavoGeometryPoint, 4, {});
    // Record fields held as text, as some fabrics keep them.
    ComPtr<IFeatureClass> records;
    {
        ComPtr<IFields> fields = FeatureFields({tavoGeometryPoint, false, false, nullptr});
        ComPtr<IFieldsEdit> edit(fields.Get());
        edit->AddField(MakeField({u"CreatedByRecord", tavoFieldTypeString, 40}));
        edit->AddField(MakeField({u"RetiredByRecord", tavoFieldTypeString, 40}));
        ASSERT_EQ(place.dataset->CreateFeatureClass(u"Lines", fields, nullptr, nullptr, tavoFTSimple, u"SHAPE", u"",
                                                    &records),
                  S_OK);
        ASSERT_EQ(ComPtr<IParcelFabricClasses>(place.fabric.Get())->AddClass(ComPtr<IDataset>(records.Get()), 3), S_OK);
    }
    const char16_t* g1 = u"{0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}";
    const char16_t* g2 = u"{11111111-2222-4333-8444-555555555555}";
    // Row 1 gives g1 and leaves the other field unset. Row 2 has plain words in the first field
    // and g2 in the second, so a bad first field must not keep the second from being read. Row 3
    // has an empty text and a GUID whose last group is one digit short. The result is g1 followed
    // by g2.
    struct Values {
        const char16_t *created, *retired;
    } rows[] = {{g1, nullptr}, {u"not a record", g2}, {u"", u"{11111111-2222-4333-8444-55555555555}"}};
    LONG created = FieldIndex(records, u"CreatedByRecord"), retired = FieldIndex(records, u"RetiredByRecord");
    for (const Values& v : rows) {
        ComPtr<IFeature> f;
        records->CreateFeature(&f);
        f->putref_Shape(geomtest::Point({1, 1}));
        if (v.created) f->put_Value(created, Variant(v.created));
        if (v.retired) f->put_Value(retired, Variant(v.retired));
        ASSERT_EQ(f->Store(), S_OK);
    }
    FSGraphicFeatureClass layer;
    ASSERT_EQ(Describe(layer, ComPtr<ITable>(records)), S_OK) << Utf16ToUtf8(ErrorText());
    ComPtr<IWorkspace> replica = NewWorkspace("replica.geodatabase");
    FabricPlace copyPlace = NewFabric(replica, u"Cadastre", kMetres, 3);
    ComPtr<IFeatureClass> target = NewMember(copyPlace, u"Lines", tavoGeometryPoint, 3, {});
    ComPtr<IPropertySet> outputs;
    AfCreateInstance(CLSID_PropertySet, outputs);
    ASSERT_EQ(Copy(records, target, {.description = &layer, .outputs = outputs}), S_OK) << Utf16ToUtf8(ErrorText());
    Var value;
    ASSERT_EQ(outputs->GetProperty(u"@RecordSet", &value), S_OK);
    ComPtr<IGUIDSet> set(value.v.punkVal);
    ASSERT_TRUE(set);
    EXPECT_EQ(GuidTexts(set), (std::vector<std::u16string>{g1, g2}));
    // A class without the record fields gets no record set.
    ComPtr<IPropertySet> none;
    // A fresh property set is needed because the earlier one already holds "@RecordSet". The count
    // of 0 shows that no key at all is written, not even one with an empty set.
    AfCreateInstance(CLSID_PropertySet, none);
    FSGraphicFeatureClass parcelLayer;
    ASSERT_EQ(Describe(parcelLayer, ComPtr<ITable>(parcels)), S_OK);
    ComPtr<IFeatureClass> parcelsCopy = NewMember(copyPlace, u"Parcels", tavoGeometryPoint, 4, {});
    ASSERT_EQ(Copy(parcels, parcelsCopy, {.description = &parcelLayer, .outputs = none}), S_OK);
    LONG count = -1;
    none->get_Count(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(FeatureServiceCopy, AttributeRulesOffWithOption8AndArcsKeptWithOption0x100) {
    ComPtr<ITable> source = NewTable(m_ws, u"Source");
    InsertRow(source, u"s", 1);
    ComPtr<ITable> target = NewTable(m_ws, u"Ruled");
    // The rule fills AMOUNT with 10.0, a value the source row does not have. A stored 10.0 thus
    // proves that the rule ran, and a null that it did not.
    ASSERT_EQ(ComPtr<IAttributeRules>(target.Get())->AddCalculationRule(u"Ten", u"AMOUNT", Variant(10.0)), S_OK);
    // The order of the three copies matters: the first shows the rule at work, the second turns it
    // off, and the third shows that the option lasted for one copy and did not stay on the target
    // table.
    ASSERT_EQ(Copy(source, target, {}), S_OK);
    ASSERT_EQ(Copy(source, target, {.options = 0x8}), S_OK);
    ASSERT_EQ(Copy(source, target, {}), S_OK);
    SqliteFile file(Utf16ToUtf8(Path("test.geodatabase")));
    auto stored = file.Rows("SELECT AMOUNT FROM Ruled ORDER BY OBJECTID");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0][0], std::optional<std::string>("10.0"));
    EXPECT_EQ(stored[1][0], std::nullopt);  // the rule did not run
    EXPECT_EQ(stored[2][0], std::optional<std::string>("10.0"));  // evaluation is back after the copy

    // A polyline with an arc, through the feature-service copy.
    ComPtr<ISpatialReference> sr = geomtest::SR(kMetres);
    ComPtr<IFeatureClass> roads = NewFeatureClass(m_ws, u"Roads", {tavoGeometryPolyline, false, false, sr});
    auto arc = geomtest::Create<IGeometry>(CLSID_Polyline);
    ComPtr<ISegmentCollection> segments(arc.Get());
    // The three points lie on a circle of radius 50 around 50, 0, so the segment is a half circle
    // and cannot pass for a straight line.
    segments->StartPart(geomtest::Point({0, 0}));
    segments->AddArcTo(geomtest::Point({50, 50}), geomtest::Point({100, 0}));
    arc->putref_SpatialReference(sr);
    StoreFeature(roads, arc);
    FSGraphicFeatureClass layer;
    ASSERT_EQ(Describe(layer, ComPtr<ITable>(roads)), S_OK);
    for (LONGLONG options : {LONGLONG{0}, LONGLONG{0x100}}) {
        SCOPED_TRACE(options);
        ComPtr<IFeatureClass> copy =
            NewFeatureClass(m_ws, options ? u"Kept" : u"Densified", {tavoGeometryPolyline, false, false, sr});
        ASSERT_EQ(Copy(roads, copy, {.description = &layer, .options = options}), S_OK) << Utf16ToUtf8(ErrorText());
        ComPtr<IFeature> f;
        // The target class was made for this pass and receives a single row, so that row has id 1.
        ASSERT_EQ(copy->GetFeature(1, &f), S_OK);
        ComPtr<IGeometry> shape;
        f->get_Shape(&shape);
        VARIANT_BOOL arcs = VARIANT_FALSE;
        ComPtr<ISegmentCollection>(shape.Get())->HasNonLinearSegments(&arcs);
        EXPECT_EQ(arcs, options ? VARIANT_TRUE : VARIANT_FALSE);
    }
}

TEST_F(FeatureServiceCopy, ATimeAwareLayerWithoutTransformerFailsAtTheFirstRowEvenWhenTheRowIsSkipped) {
    ComPtr<ITable> source = NewTable(m_ws, u"Source");
    InsertRow(source, u"s", 1);
    FSGraphicFeatureClass layer;
    ASSERT_EQ(Describe(layer, source), S_OK);
    layer.SetSupportsTime(VARIANT_TRUE);  // and no time reference
    ComPtr<IFIDSet> copied;
    AfCreateInstance(CLSID_FIDSet, copied);
    // The source's one row has id 1, so marking it as copied means that no row is left to write.
    // The E_POINTER below can then come only from the check of the time settings, which has to run
    // before the row is skipped.
    copied->Add(1);
    ComPtr<ITable> target = NewTable(m_ws, u"Target");
    EXPECT_EQ(Copy(source, target, {.description = &layer, .copied = copied}), E_POINTER);
    // A time reference marked unknown needs no transformer.
    layer.SetTimeReferenceUnknown(VARIANT_TRUE);
    EXPECT_EQ(Copy(source, target, {.description = &layer, .copied = copied}), S_OK);
    EXPECT_EQ(FidIds(copied), std::vector<LONGLONG>{1});
    // Counted after both copies: the failed one wrote nothing, and the one that succeeded skipped
    // its only row.
    EXPECT_EQ(RawCount(Utf16ToUtf8(Path("test.geodatabase")), "Target"), 0);
}

// A parcel fabric in feet in the usual workspace and one in metres in a mobile replica, so that
// measures must be converted on the way. Tests add matching member classes to both and read the
// result from the replica's file with SQL.
class ParcelCopy : public FeatureServiceCopy {
protected:
    void SetUp() override {
        FeatureServiceCopy::SetUp();
        m_from = NewFabric(m_ws, u"Cadastre", kFeet, 3);
        m_replica = NewWorkspace("replica.geodatabase");
        m_to = NewFabric(m_replica, u"Cadastre", kMetres, 3);
    }
    // Stores a feature with the given numbers in its fields. The shape is the same point, 100,
    // 200, in the reference of the class itself, so differences between rows come from the
    // attributes alone. The feature is returned so that a test can ask for its id.
    ComPtr<IFeature> Add(IFeatureClass* fc, std::vector<std::pair<const char16_t*, double>> values) {
        ComPtr<IFeature> f;
        EXPECT_EQ(fc->CreateFeature(&f), S_OK);
        ComPtr<IGeometry> p = geomtest::Point({100, 200});
        ComPtr<ISpatialReference> sr;
        ComPtr<IGeoDataset>(fc)->get_SpatialReference(&sr);
        p->putref_SpatialReference(sr);
        f->putref_Shape(p);
        for (auto [name, v] : values) f->put_Value(FieldIndex(fc, name), R8(v));
        EXPECT_EQ(f->Store(), S_OK) << Utf16ToUtf8(ErrorText());
        return f;
    }
    // Opens the file anew for each query and closes it again, so the rows come from what was
    // stored and not from objects the copy still holds.
    std::vector<SqlRow> Stored(const std::string& sql) {
        SqliteFile file(Utf16ToUtf8(Path("replica.geodatabase")));
        return file.Rows(sql);
    }
    FabricPlace m_from, m_to;
    ComPtr<IWorkspace> m_replica;
};

// A null becomes NAN, which is near no number: a value missing in the target fails EXPECT_NEAR
// instead of passing as 0.
double Number(const SqlValue& v) { return v ? std::stod(*v) : NAN; }

// Lengths are multiplied by 0.3048 and areas by its square: an accuracy of 0.5 becomes 0.1524, a
// misclose of 2 becomes 0.6096, and an area of 10000 becomes 10000 × 0.09290304 = 929.0304. Z is
// the exception and stays 30.
TEST_F(ParcelCopy, PointsAndParcelsFromFeetIntoMetres) {
    const std::vector<std::u16string> pointFields = {u"X", u"Y", u"Z", u"XYAccuracy"};
    ComPtr<IFeatureClass> points = NewMember(m_from, u"Points", tavoGeometryPoint, 2, pointFields);
    ComPtr<IFeatureClass> pointsCopy = NewMember(m_to, u"Points", tavoGeometryPoint, 2, pointFields);
    Add(points, {{u"X", 1000}, {u"Y", 2000}, {u"Z", 30}, {u"XYAccuracy", 0.5}});
    ComPtr<IFeatureClass> parcels =
        NewMember(m_from, u"Parcels", tavoGeometryPoint, 4, {u"MiscloseDistance", u"CalculatedArea"});
    ComPtr<IFeatureClass> parcelsCopy =
        NewMember(m_to, u"Parcels", tavoGeometryPoint, 4, {u"MiscloseDistance", u"CalculatedArea"});
    Add(parcels, {{u"MiscloseDistance", 2}, {u"CalculatedArea", 10000}});

    ComPtr<IPropertySet> outputs;
    AfCreateInstance(CLSID_PropertySet, outputs);
    ASSERT_EQ(Copy(points, pointsCopy, {.outputs = outputs}), S_OK) << Utf16ToUtf8(ErrorText());
    ASSERT_EQ(Copy(parcels, parcelsCopy, {.outputs = outputs}), S_OK) << Utf16ToUtf8(ErrorText());
    auto p = Stored("SELECT X, Y, Z, XYAccuracy FROM Points");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(Number(p[0][0]), 304.8, 1e-6);
    EXPECT_NEAR(Number(p[0][1]), 609.6, 1e-6);
    EXPECT_NEAR(Number(p[0][2]), 30, 1e-9);
    EXPECT_NEAR(Number(p[0][3]), 0.1524, 1e-12);
    auto q = Stored("SELECT MiscloseDistance, CalculatedArea FROM Parcels");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NEAR(Number(q[0][0]), 0.6096, 1e-12);
    EXPECT_NEAR(Number(q[0][1]), 929.0304, 1e-9);
}

TEST_F(ParcelCopy, AnXJustBeyondTheDomainStopsTheCopyAndRollsTheMobileTargetBack) {
    ComPtr<IFeatureClass> points = NewMember(m_from, u"Points", tavoGeometryPoint, 2, {u"X", u"Y"});
    ComPtr<IFeatureClass> pointsCopy = NewMember(m_to, u"Points", tavoGeometryPoint, 2, {u"X", u"Y"});
    ComPtr<ISpatialReference> sr;
    ComPtr<IGeoDataset>(points.Get())->get_SpatialReference(&sr);
    ASSERT_EQ(sr->SetDomain(0, 5000, 0, 5000), S_OK);
    Add(points, {{u"X", 10}, {u"Y", 10}});
    // Half a foot beyond the limit of 5000, with Y well inside, so X alone is at fault. The shape
    // is still at 100, 200 and within the domain: it is the X attribute that stops the copy. A
    // good row stands on either side, one to be rolled back and one never to arrive.
    ComPtr<IFeature> bad = Add(points, {{u"X", 5000.5}, {u"Y", 10}});
    Add(points, {{u"X", 20}, {u"Y", 20}});
    LONGLONG badId = -1;
    bad->get_OID(&badId);
    ComPtr<IPropertySet> outputs;
    AfCreateInstance(CLSID_PropertySet, outputs);
    ComPtr<IFIDSet> copied;
    AfCreateInstance(CLSID_FIDSet, copied);
    // An id from before the copy, matching no row here. It must survive, which shows that the
    // failure removes the ids this copy added and does not simply clear the set.
    copied->Add(99);
    EXPECT_EQ(Copy(points, pointsCopy, {.outputs = outputs, .copied = copied}), GDB_E_PARCEL_NOT_PROJECTABLE);
    Var record;
    // The outputs are not rolled back with the rows. Under the name of the class they hold a
    // property set whose keys are row ids written as decimal text, with the value 1 for the row
    // that could not be converted.
    ASSERT_EQ(outputs->GetProperty(u"Points", &record), S_OK);
    Var flag;
    EXPECT_EQ(ComPtr<IPropertySet>(record.v.punkVal)->GetProperty(Utf8ToUtf16(std::to_string(badId)).c_str(), &flag),
              S_OK);
    EXPECT_EQ(flag.v.lVal, 1);
    EXPECT_TRUE(Stored("SELECT OBJECTID FROM Points").empty());  // the first row is rolled back too
    EXPECT_EQ(FidIds(copied), std::vector<LONGLONG>{99});          // and its id left the set again
}

// Contrasts two kinds of target. The mobile one is rolled back as a whole, while the file
// geodatabase keeps the rows written before the failure, so there the set of copied ids has to
// keep them too.
TEST_F(FeatureServiceCopy, AFailedFetchIsReturnedAndLeavesTargetAndCopiedIdsAsTheyWere) {
    ComPtr<ITable> source = NewTable(m_ws, u"Source");
    for (int i = 1; i <= 5; ++i) InsertRow(source, u"s", i);
    struct Kind {
        const char* file;
        CLSID factory;
    } kinds[] = {{"fetch.geodatabase", CLSID_SqliteWorkspaceFactory}, {"fetch.gdb", CLSID_FileGDBWorkspaceFactory}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.file);
        ComPtr<IWorkspace> ws = NewWorkspace(k.file, k.factory);
        ComPtr<ITable> target = NewTable(ws, u"Target");
        auto failing = com::MakeObject<FailingCursor>();
        failing->inner = RowsOf(source);
        // Fetches 1 to 3 deliver rows 1, 2 and 3. Row 2 is skipped, so 1 and 3 are on their way to
        // the target when the fourth fetch fails.
        failing->failAt = 4;
        ComPtr<IFIDSet> copied;
        AfCreateInstance(CLSID_FIDSet, copied);
        copied->Add(2);  // skipped: copied before
        // The switch makes the file geodatabase carry the source ids, so the ids found in the
        // target can be compared directly with those in the set.
        EXPECT_EQ(Copy(source, target, {.idColumns = 1, .copied = copied, .rows = failing.Get()}), E_UNEXPECTED);
        // The copied ids name exactly the source rows in the target.
        std::vector<LONGLONG> inTarget = Ids(target);
        if (k.factory == CLSID_SqliteWorkspaceFactory) {
            // The set returns to its state before the copy: 1 and 3 leave it along with their
            // rows, while 2, which was there beforehand, stays.
            EXPECT_TRUE(inTarget.empty());
            EXPECT_EQ(FidIds(copied), std::vector<LONGLONG>{2});
        } else {
            EXPECT_EQ(inTarget, (std::vector<LONGLONG>{1, 3}));  // ids carried; written before returning
            EXPECT_EQ(FidIds(copied), (std::vector<LONGLONG>{1, 2, 3}));
        }
    }
    // A row-buffer callback sees every buffer; its failure stops the copy, which is rolled back.
    ComPtr<ITable> target = NewTable(m_ws, u"Called");
    auto callback = com::MakeObject<testing_support::RecordingRowBufferCallback>();
    // The failing buffer is counted as well, hence 3 buffers. The two rows before it had passed
    // the callback, and the count of 0 shows that they are gone again. The target is announced to
    // the callback once for the copy, not once per row.
    callback->failAt = 3;
    EXPECT_EQ(Copy(source, target, {.callback = callback.Get()}), E_FAIL);
    EXPECT_EQ(callback->buffers, 3);
    ASSERT_EQ(callback->prepared.size(), 1u);
    EXPECT_EQ(callback->prepared[0].Get(), target.Get());
    EXPECT_EQ(RawCount(Utf16ToUtf8(Path("test.geodatabase")), "Called"), 0);
    // Without a cursor the call is refused with E_POINTER, although both tables are given.
    EXPECT_EQ(CopyRows(nullptr, source, 0, source, false, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              E_POINTER);
}

}  // namespace
}  // namespace gdbtest
