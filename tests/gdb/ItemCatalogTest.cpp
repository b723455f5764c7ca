/*
 * Tests that a workspace's item catalog and its system tables tell the same story about the same
 * datasets. Workspaces are made through the fixture's Create, and the tests that look datasets up
 * first run Fill, whose returned ids are the expected values for what is read later. The same name
 * is then asked for by two routes, the GdbCoreUtil readers over the system tables and the
 * IItemCatalog obtained from the workspace, and both must give the same id. The last test turns to
 * refused input and checks that a refusal leaves no record.
 */
#include "platform/gdb/ItemCatalog.h"

#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/GeometricNetwork.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/zendar/GdbCatalogUtil.h"
#include "platform/zendar/GdbCoreUtil.h"
#include "tests/support/CatalogFixture.h"

namespace gdbtest {
namespace {

using ItemCatalog = CatalogFixture;

// The property given to Create outranks the default of the kind. With none, the Sqlite and file
// kinds get the catalog schema and the Access and Sde kinds do not; e.geodatabase turns the first
// default off and f.sde turns the second on. The mixed "false" and "TRUE" show that both letter
// cases are taken.
TEST_F(ItemCatalog, SchemaSetAtCreationWithTheKindsDefault) {
    struct Case {
        const char* name;
        CLSID kind;
        const char16_t* property;
        bool catalog;
    } cases[] = {
        {"a.geodatabase", CLSID_SqliteWorkspaceFactory, nullptr, true},
        {"b.mdb", CLSID_AccessWorkspaceFactory, nullptr, false},
        {"c.gdb", CLSID_FileGDBWorkspaceFactory, nullptr, true},
        {"d.sde", CLSID_SdeWorkspaceFactory, nullptr, false},
        {"e.geodatabase", CLSID_SqliteWorkspaceFactory, u"false", false},
        {"f.sde", CLSID_SdeWorkspaceFactory, u"TRUE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IWorkspace> ws;
        ASSERT_EQ(Create(c.name, c.property, ws, c.kind), S_OK);
        EXPECT_EQ(GdbCatalogUtil::IsCatalogSchema(ws.Get()), c.catalog);
        // Kept in the file: a workspace opened again says the same.
        ws = nullptr;
        // OpenFromFile is not given c.property, so the second answer cannot come from the creation
        // argument.
        ASSERT_EQ(Factory(c.kind)->OpenFromFile(Path(c.name).c_str(), 0, &ws), S_OK);
        EXPECT_EQ(GdbCatalogUtil::IsCatalogSchema(ws.Get()), c.catalog);
        // The system tables are offered under both schemas, which is what lets the readers in the
        // next test run on either workspace.
        EXPECT_TRUE(ComPtr<IGdbSystemTables>(ws.Get()));
    }
    // A null workspace is an ordinary no.
    EXPECT_FALSE(GdbCatalogUtil::IsCatalogSchema(nullptr));
    ComPtr<IWorkspace> ws;
    // The question leaves the caller's error on the thread.
    ASSERT_EQ(Factory(CLSID_AccessWorkspaceFactory)->OpenFromFile(Path("b.mdb").c_str(), 0, &ws), S_OK);
    // b.mdb is used because its answer is no, so the thread's error has to survive a negative
    // answer too. The error object is set just before the question, and the pointer taken back
    // afterwards must be the very same one.
    ComPtr<ICreateErrorInfo> made;
    ASSERT_EQ(CreateErrorInfo(&made), S_OK);
    ComPtr<IErrorInfo> error(made.Get());
    SetErrorInfo(0, error.Get());
    EXPECT_FALSE(GdbCatalogUtil::IsCatalogSchema(ws.Get()));
    ComPtr<IErrorInfo> after;
    // GetErrorInfo also clears the error from the thread, so it can be fetched only once.
    GetErrorInfo(0, &after);
    EXPECT_EQ(after.Get(), error.Get());
    ws = nullptr;
    // A property that is not a truth word is refused, and the refusal leaves no file behind.
    EXPECT_EQ(Create("bad.geodatabase", u"yes", ws), E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "bad.geodatabase"));
}

// Both workspaces are filled by the same calls and therefore number their datasets alike. That is
// why the ids of the catalog workspace can serve as the expected values for the other one as well.
TEST_F(ItemCatalog, CatalogAndSystemTablesGiveTheSameIds) {
    ComPtr<IWorkspace> cat, sys;
    ASSERT_EQ(Create("cat.geodatabase", u"TRUE", cat), S_OK);
    ASSERT_EQ(Create("sys.geodatabase", u"FALSE", sys), S_OK);
    const DatasetIds ids = Fill(cat.Get());
    const DatasetIds again = Fill(sys.Get());
    ASSERT_EQ(ids.extension, again.extension);
    ASSERT_GT(ids.ownership, 0);
    ASSERT_GT(ids.network, 0);

    ComPtr<IItemCatalogWorkspace> cw(cat.Get());
    ASSERT_TRUE(cw);
    // Without the catalog schema the interface query itself fails, so a caller can tell the two
    // kinds of workspace apart by asking for IItemCatalogWorkspace.
    EXPECT_FALSE(ComPtr<IItemCatalogWorkspace>(sys.Get()));
    ComPtr<IItemCatalog> catalog;
    ASSERT_EQ(cw->get_Catalog(&catalog), S_OK);

    // The system-table readers, on both workspaces, and the catalog's item lookup.
    using Reader = HRESULT (*)(IWorkspace*, LPCOLESTR, LONG*);
    // All readers are brought to one signature. Those with further outputs are wrapped in lambdas,
    // which must stay free of captures because only then do they convert to the plain function
    // pointer in Reader.
    struct Case {
        const char16_t* name;
        tavoDatasetType type;
        Reader read;
        LONG expected;
    } cases[] = {
        {u"Landbase", tavoDTFeatureDataset, GdbCoreUtil::GetFeatureDatasetID, ids.landbase},
        {u"Parcels", tavoDTTable,
         [](IWorkspace* w, LPCOLESTR n, LONG* id) {
             Var scratch;
             return GdbCoreUtil::ReadObjectClassesRecord(w, n, id, &scratch.v, nullptr, nullptr);
         },
         ids.parcels},
        {u"Ownership", tavoDTRelationshipClass,
         [](IWorkspace* w, LPCOLESTR n, LONG* id) { return GdbCoreUtil::GetRelationshipClassID(w, n, id, nullptr); },
         ids.ownership},
        {u"Mains", tavoDTGeometricNetwork,
         [](IWorkspace* w, LPCOLESTR n, LONG* id) { return GdbCoreUtil::GetGeometricNetworkId(w, n, id, nullptr); },
         ids.network},
        {u"Rules", tavoDTTopology,
         [](IWorkspace* w, LPCOLESTR n, LONG* id) { return GdbCoreUtil::GetTopologyID(w, n, id, nullptr); }, ids.topology},
        {u"Fabric", tavoDTCadastralFabric,
         [](IWorkspace* w, LPCOLESTR n, LONG* id) { return GdbCoreUtil::GetCadastralFabricID(w, n, id, nullptr); },
         ids.fabric},
        {u"Tools", tavoDTToolbox, GdbCoreUtil::GetToolBoxID, ids.toolbox},
        {u"Streets", tavoDTNetworkDataset,
         [](IWorkspace* w, LPCOLESTR n, LONG* id) {
             // A network dataset is looked up in the table of extension datasets, so the table has
             // to be named and the expected id is ids.extension.
             return GdbCoreUtil::GetGdbObjectID(w, GdbCoreUtil::c_tnExtensionDatasets, n, id);
         },
         ids.extension},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        // Zero is the starting value of id below, so an expected id of zero would match a reader
        // that wrote nothing.
        ASSERT_GT(c.expected, 0);
        // The name of the wrong type asked for in this loop is Tools, except in the toolbox row.
        // There Tools would be the right answer, so Parcels is used instead.
        for (IWorkspace* ws : {cat.Get(), sys.Get()}) {
            LONG id = 0;
            EXPECT_EQ(c.read(ws, c.name, &id), S_OK);
            EXPECT_EQ(id, c.expected);
            // A name of another dataset type is not there: an answer, not a failure.
            EXPECT_EQ(c.read(ws, c.type == tavoDTToolbox ? u"Parcels" : u"Tools", &id), S_FALSE);
            // The miss has to overwrite the id found a moment ago with -1, so a caller who ignores
            // S_FALSE does not go on with a stale id.
            EXPECT_EQ(id, -1);
            EXPECT_EQ(c.read(ws, u"Nowhere", &id), S_FALSE);
        }
        LONG id = 0;
        GUID g = GUID_NULL;
        ComPtr<IUnknown> definition;
        // One lookup gives the id, the GUID and the definition. The definition is a data element
        // that carries type and id itself, and both must agree with the row.
        EXPECT_EQ(catalog->GetItemByName(GdbCatalogUtil::CatalogTypeGUID(c.type), c.name, &id, &g, &definition), S_OK);
        EXPECT_EQ(id, c.expected);
        EXPECT_NE(g, GUID_NULL);
        ComPtr<IDataElementType> element(definition.Get());
        ASSERT_TRUE(element);
        tavoDatasetType t = tavoDTAny;
        LONG elementId = 0;
        EXPECT_EQ(element->get_DatasetType(&t), S_OK);
        EXPECT_EQ(element->get_DatasetID(&elementId), S_OK);
        EXPECT_EQ(t, c.type);
        EXPECT_EQ(elementId, c.expected);
        // The name exists, but not as a raster dataset. Where the readers answer S_FALSE, the
        // catalog returns a failure code; it also resets the id to -1 and the GUID to null, and it
        // accepts a null pointer for a definition nobody wants.
        EXPECT_EQ(catalog->GetItemByName(GdbCatalogUtil::CatalogTypeGUID(tavoDTRasterDataset), c.name, &id, &g, nullptr),
                  GDB_E_ITEM_NOT_FOUND);
        EXPECT_EQ(id, -1);
        EXPECT_EQ(g, GUID_NULL);
    }
}

// A second id in a system-table record and a relationship between catalog items are two forms of
// one fact. Rules must give ids.landbase as its second id and have one related item with that same
// id; Mains leaves second at 77 and must have no related item.
TEST_F(ItemCatalog, RelatedItemsAndSecondIdsAgree) {
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(Create("cat.geodatabase", nullptr, ws), S_OK);
    const DatasetIds ids = Fill(ws.Get());
    ComPtr<IItemCatalog> catalog;
    ASSERT_EQ(ComPtr<IItemCatalogWorkspace>(ws.Get())->get_Catalog(&catalog), S_OK);
    struct Case {
        const char16_t* name;
        tavoDatasetType type;
        HRESULT (*read)(IWorkspace*, LPCOLESTR, LONG*, LONG*);
        LONG second;  // 77: none, left as it was
    } cases[] = {
        {u"Rules", tavoDTTopology, GdbCoreUtil::GetTopologyID, ids.landbase},
        {u"Fabric", tavoDTCadastralFabric, GdbCoreUtil::GetCadastralFabricID, ids.fabricPlan},
        {u"Mains", tavoDTGeometricNetwork, GdbCoreUtil::GetGeometricNetworkId, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        LONG id = 0, second = 77;
        EXPECT_EQ(c.read(ws.Get(), c.name, &id, &second), S_OK);
        EXPECT_EQ(second, c.second);
        GUID g = GUID_NULL;
        // GetRelatedItems takes the item's GUID and not its id, so the item is first looked up by
        // name.
        ASSERT_EQ(catalog->GetItemByName(GdbCatalogUtil::CatalogTypeGUID(c.type), c.name, &id, &g, nullptr), S_OK);
        ComPtr<ICatalogItemList> related;
        ASSERT_EQ(catalog->GetRelatedItems(g, kCatalogItemRelationship, 1, 0, &related), S_OK);
        // Starts at -1 because zero is a valid answer here, and an unwritten count must not pass
        // for it.
        LONG count = -1;
        EXPECT_EQ(related->get_Count(&count), S_OK);
        EXPECT_EQ(count, c.second == 77 ? 0 : 1);
        if (count == 1) {
            ComPtr<IUnknown> d;
            ASSERT_EQ(related->get_Definition(0, &d), S_OK);
            LONG relatedId = 0;
            EXPECT_EQ(ComPtr<IDataElementType>(d.Get())->get_DatasetID(&relatedId), S_OK);
            EXPECT_EQ(relatedId, c.second);
        }
    }
    // The relationship class's definition and record tell the same cardinality and flag.
    ComPtr<IUnknown> d;
    // The name is written in small letters here and as Ownership elsewhere, so the catalog lookup
    // has to ignore case. The id and GUID are not wanted and may be null.
    ASSERT_EQ(catalog->GetItemByName(GdbCatalogUtil::CatalogTypeGUID(tavoDTRelationshipClass), u"ownership", nullptr,
                                     nullptr, &d),
              S_OK);
    ComPtr<IDERelationshipClass> rel(d.Get());
    ASSERT_TRUE(rel);
    tavoRelCardinality card{};
    VARIANT_BOOL attributed = VARIANT_FALSE;
    EXPECT_EQ(rel->get_Cardinality(&card), S_OK);
    EXPECT_EQ(rel->get_IsAttributed(&attributed), S_OK);
    EXPECT_EQ(card, tavoRelCardinalityOneToMany);
    EXPECT_EQ(attributed, VARIANT_TRUE);
    LONG id = 0, origin = 0, destination = 0;
    tavoRelCardinality c2{};
    tavoRelNotification n{};
    // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a flag the reader did not write
    // shows up in the comparison.
    short composite = 5, attr = 5;
    EXPECT_EQ(GdbCoreUtil::ReadRelationshipClassesRecord(ws.Get(), u"Ownership", &id, &origin, &destination, &c2, &n,
                                                         &composite, &attr),
              S_OK);
    EXPECT_EQ(std::make_tuple(id, origin, destination, c2, n, composite, attr),
              std::make_tuple(ids.ownership, ids.parcels, ids.owners, tavoRelCardinalityOneToMany,
                              tavoRelNotificationForward, short{VARIANT_FALSE}, short{VARIANT_TRUE}));
    // Parcels exists, but as a table, so this reader answers S_FALSE. Every output except the id
    // is null here.
    EXPECT_EQ(GdbCoreUtil::ReadRelationshipClassesRecord(ws.Get(), u"Parcels", &id, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr),
              S_FALSE);
}

TEST_F(ItemCatalog, RefusesWhatItCannotHold) {
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(Create("cat.geodatabase", nullptr, ws), S_OK);
    const DatasetIds ids = Fill(ws.Get());
    ComPtr<IGdbSystemTables> tables(ws.Get());
    // Starts at 5 so that the -1 expected after the four refused calls must have been written by
    // one of them.
    LONG id = 5;
    // Records only of the types that have no dataset object; names in use and unknown
    // related ids refused; nothing written by a refusal.
    EXPECT_EQ(tables->CreateRecord(tavoDTTable, u"Loose", -1, &id), E_INVALIDARG);
    EXPECT_EQ(tables->CreateRecord(tavoDTToolbox, u"", -1, &id), E_INVALIDARG);
    EXPECT_EQ(tables->CreateRecord(tavoDTToolbox, u"Loose", 9999, &id), GDB_E_ITEM_NOT_FOUND);
    // Differs from the existing toolbox Tools only in case, which is enough to count as in use.
    // Only failure is required, not a particular code.
    EXPECT_TRUE(FAILED(tables->CreateRecord(tavoDTToolbox, u"tools", -1, &id)));
    EXPECT_EQ(id, -1);
    // Loose was the name in two of the refused calls, so not finding it shows that they wrote no
    // record.
    EXPECT_EQ(GdbCoreUtil::GetToolBoxID(ws.Get(), u"Loose", &id), S_FALSE);
    // A name with SQL in it is only a name.
    EXPECT_EQ(GdbCoreUtil::GetToolBoxID(ws.Get(), u"x' OR '1'='1", &id), S_FALSE);
    // Only the named system table is read.
    EXPECT_EQ(GdbCoreUtil::GetGdbObjectID(ws.Get(), u"GDB_Items", u"Tools", &id), E_INVALIDARG);
    // A missing output pointer or workspace is an error of the caller, E_POINTER, and is kept
    // apart from the S_FALSE of a name that is not there.
    EXPECT_EQ(GdbCoreUtil::GetToolBoxID(ws.Get(), u"Tools", nullptr), E_POINTER);
    EXPECT_EQ(GdbCoreUtil::GetToolBoxID(nullptr, u"Tools", &id), E_POINTER);
    EXPECT_EQ(id, -1);
    ComPtr<IItemCatalog> catalog;
    ASSERT_EQ(ComPtr<IItemCatalogWorkspace>(ws.Get())->get_Catalog(&catalog), S_OK);
    ComPtr<ICatalogItemList> related;
    // The two GUIDs fail differently: an unknown item under a known kind of relationship is not
    // found, while a null kind is an invalid argument.
    EXPECT_EQ(catalog->GetRelatedItems(GUID_NULL, kCatalogItemRelationship, 1, 0, &related), GDB_E_ITEM_NOT_FOUND);
    EXPECT_EQ(catalog->GetRelatedItems(GUID_NULL, GUID_NULL, 1, 0, &related), E_INVALIDARG);
    EXPECT_EQ(catalog->GetItemByName(GUID_NULL, u"Tools", &id, nullptr, nullptr), GDB_E_ITEM_NOT_FOUND);
    // The catalog shares the workspace's identity.
    ComPtr<IUnknown> a(ws.Get()), b(catalog.Get());
    // COM requires an object to return the same IUnknown pointer whenever it is asked, so equal
    // pointers here mean that workspace and catalog are one object.
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_GT(ids.toolbox, 0);
}

}  // namespace
}  // namespace gdbtest
