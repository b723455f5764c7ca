/*
 * Looks up dataset ids by name and holds geodatabases of two schemas, one with a catalog and one
 * with system tables, to the same answers. The ids that Fill returns for the catalog workspace
 * serve as the expected values for both, so both have to be filled alike. A found item gives S_OK
 * and its id, a missing one S_FALSE and -1, and a related id is written only where there is one.
 * The last test replaces the workspace with a double whose two sources give different numbers,
 * which shows where an answer came from.
 */
#include "extraction/CatalogIds.h"

#include <functional>

#include "platform/com/ErrorInfo.h"
#include "platform/zendar/GdbCatalogUtil.h"
#include "platform/zendar/GdbCoreUtil.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/ExtractionDoubles.h"

namespace gdbtest {
namespace {

using namespace testing_support;
namespace D = DataExtractionUtil;

using CatalogIds = CatalogFixture;

// Each getter on a workspace of each schema: the same ids, a missing item S_FALSE and -1.
TEST_F(CatalogIds, EveryGetterGivesTheSameIdOnBothSchemas) {
    ComPtr<IWorkspace> cat, sys;
    ASSERT_EQ(Create("cat.geodatabase", u"TRUE", cat), S_OK);
    ASSERT_EQ(Create("sys.geodatabase", u"FALSE", sys), S_OK);
    // Without these two checks the test could pass on two workspaces of the same schema and
    // compare nothing.
    ASSERT_TRUE(GdbCatalogUtil::IsCatalogSchema(cat.Get()));
    ASSERT_FALSE(GdbCatalogUtil::IsCatalogSchema(sys.Get()));
    const DatasetIds ids = Fill(cat.Get());
    ASSERT_EQ(Fill(sys.Get()).extension, ids.extension);

    using Getter = std::function<HRESULT(IWorkspace*, LPCOLESTR, LONG*)>;
    // Adapts the getters with two outputs to the common signature. The null second output says
    // that only the item's own id is wanted.
    auto withSecond = [](HRESULT (*get)(IWorkspace*, LPCOLESTR, LONG*, LONG*)) -> Getter {
        return [get](IWorkspace* w, LPCOLESTR n, LONG* id) { return get(w, n, id, nullptr); };
    };
    struct Case {
        const char* name;
        Getter get;
        const char16_t* dataset;
        LONG expected;
    } cases[] = {
        {"feature dataset", D::GetFeatureDatasetID, u"Landbase", ids.landbase},
        {"object class", [](IWorkspace* w, LPCOLESTR n, LONG* id) { return D::GetObjectClassID(w, n, tavoDTTable, id); },
         u"Parcels", ids.parcels},
        {"relationship class", D::GetRelationshipClassID, u"Ownership", ids.ownership},
        {"geometric network", withSecond(D::GetGeometricNetworkID), u"Mains", ids.network},
        {"topology", withSecond(D::GetTopologyID), u"Rules", ids.topology},
        {"cadastral fabric", withSecond(D::GetCadastralFabricID), u"Fabric", ids.fabric},
        {"extension dataset",
         [](IWorkspace* w, LPCOLESTR n, LONG* id) { return D::GetExtensionDatasetID(w, n, tavoDTNetworkDataset, id); },
         u"Streets", ids.extension},
        {"toolbox", D::GetToolBoxID, u"Tools", ids.toolbox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An expected id of 0 or -1 could match the starting value or the not-found value, so it
        // must be positive for the comparison to mean anything.
        ASSERT_GT(c.expected, 0);
        for (IWorkspace* ws : {cat.Get(), sys.Get()}) {
            SCOPED_TRACE(ws == cat.Get() ? "catalog" : "system tables");
            LONG id = 0;
            EXPECT_EQ(c.get(ws, c.dataset, &id), S_OK);
            EXPECT_EQ(id, c.expected);
            // The second name does exist, but as an item of another type: Tools is a toolbox, and
            // for the toolbox getter itself Parcels, a table, is asked for. A getter that matched
            // the name alone would find it.
            for (const char16_t* missing : {u"Nowhere", c.dataset == std::u16string_view(u"Tools") ? u"Parcels" : u"Tools"}) {
                // Reset so that the -1 below can only have been written by this call.
                id = 0;
                EXPECT_EQ(c.get(ws, missing, &id), S_FALSE);
                EXPECT_EQ(id, -1);
                // A missing item is no failure: no error is left on the thread.
                ComPtr<IErrorInfo> error;
                // GetErrorInfo gives S_OK only when an error object is waiting on the thread, and
                // S_FALSE when there is none.
                EXPECT_NE(GetErrorInfo(0, &error), S_OK);
            }
            EXPECT_EQ(c.get(ws, c.dataset, nullptr), E_POINTER);
        }
    }
}

TEST_F(CatalogIds, SecondIdsAreTheRelatedItems) {
    ComPtr<IWorkspace> cat, sys;
    ASSERT_EQ(Create("cat.geodatabase", u"TRUE", cat), S_OK);
    ASSERT_EQ(Create("sys.geodatabase", u"FALSE", sys), S_OK);
    const DatasetIds ids = Fill(cat.Get());
    // The ids returned here are not kept: the system tables are held to the catalog's numbers.
    Fill(sys.Get());
    struct Case {
        const char* name;
        HRESULT (*get)(IWorkspace*, LPCOLESTR, LONG*, LONG*);
        const char16_t* dataset;
        LONG second;  // 77: none, the caller's value stays
    } cases[] = {
        {"topology, related to its feature dataset", D::GetTopologyID, u"Rules", ids.landbase},
        {"cadastral fabric", D::GetCadastralFabricID, u"Fabric", ids.fabricPlan},
        {"a fabric record without a related one", D::GetCadastralFabricID, u"FabricPlan", 77},
        {"a network without a related item", D::GetGeometricNetworkID, u"Mains", 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (IWorkspace* ws : {cat.Get(), sys.Get()}) {
            LONG id = 0, second = 77;
            // An item without a related one is still found: FabricPlan gives S_OK and its own id
            // while second stays 77.
            EXPECT_EQ(c.get(ws, c.dataset, &id, &second), S_OK);
            EXPECT_GT(id, 0);
            EXPECT_EQ(second, c.second);
            // Not found: the second id is not touched.
            second = 77;
            EXPECT_EQ(c.get(ws, u"Nowhere", &id, &second), S_FALSE);
            EXPECT_EQ(id, -1);
            EXPECT_EQ(second, 77);
        }
    }
}

TEST_F(CatalogIds, CatalogItemsByTypeAndGuid) {
    ComPtr<IWorkspace> cat, sys;
    ASSERT_EQ(Create("cat.geodatabase", u"TRUE", cat), S_OK);
    ASSERT_EQ(Create("sys.geodatabase", u"FALSE", sys), S_OK);
    const DatasetIds ids = Fill(cat.Get());
    LONG id = 0;
    GUID item = GUID_NULL;
    // The GUID received here is the key for the related lookup that follows, which leads from the
    // topology to its feature dataset.
    ASSERT_EQ(D::GetCatalogItemID(cat, u"Rules", tavoDTTopology, &id, &item), S_OK);
    EXPECT_EQ(id, ids.topology);
    EXPECT_NE(item, GUID_NULL);
    LONG related = 55;
    EXPECT_EQ(D::GetRelatedCatalogItemID(cat, item, &related), S_OK);
    EXPECT_EQ(related, ids.landbase);
    // The item of another type under that name is not there; the GUID output stays.
    item = GUID_NULL;
    EXPECT_EQ(D::GetCatalogItemID(cat, u"Rules", tavoDTToolbox, &id, &item), S_FALSE);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(item, GUID_NULL);
    EXPECT_EQ(D::GetCatalogItemID(cat, u"Rules", tavoDTTopology, nullptr), E_POINTER);
    // item is GUID_NULL by now, yet the answer is E_POINTER and not item-not-found: the output
    // pointer is checked before the item is looked up.
    EXPECT_EQ(D::GetRelatedCatalogItemID(cat, item, nullptr), E_POINTER);
    // A workspace without a catalog, and no workspace, are failures.
    EXPECT_EQ(D::GetCatalogItemID(sys, u"Rules", tavoDTTopology, &id), E_NOINTERFACE);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(D::GetCatalogItemID(nullptr, u"Rules", tavoDTTopology, &id), E_POINTER);
    // The missing catalog is likewise reported ahead of the empty GUID.
    EXPECT_EQ(D::GetRelatedCatalogItemID(sys, item, &related), E_NOINTERFACE);
    // An unknown item GUID is the catalog's failure.
    EXPECT_EQ(D::GetRelatedCatalogItemID(cat, GUID_NULL, &related), GDB_E_ITEM_NOT_FOUND);
}

// Over a workspace whose catalog and system tables answer differently.
TEST(CatalogIdsOfADouble, TheFabricNeverAsksTheCatalogAndAnUnreadableRelatedItemIsReported) {
    auto double_ = com::MakeObject<CatalogWorkspaceDouble>();
    ComPtr<IWorkspace> ws(static_cast<IWorkspace*>(double_.Get()));
    // The double passes for a catalog schema, so the fabric's answer below is not explained by the
    // schema check.
    ASSERT_TRUE(GdbCatalogUtil::IsCatalogSchema(ws.Get()));
    LONG id = 0, second = 0;
    EXPECT_EQ(D::GetCadastralFabricID(ws, u"Fabric", &id, &second), S_OK);
    // 9 and 10 are the system tables' numbers; the catalog answers 5, as the toolbox and the
    // topology show.
    EXPECT_EQ(std::make_pair(id, second), std::make_pair(9, 10));
    EXPECT_EQ(D::GetToolBoxID(ws, u"Tools", &id), S_OK);
    EXPECT_EQ(id, 5);
    // Without a second output only the first is read.
    EXPECT_EQ(D::GetTopologyID(ws, u"Rules", &id, nullptr), S_OK);
    EXPECT_EQ(id, 5);
    second = 77;
    // The same lookup succeeded above without a second output. Asking for the related id makes the
    // whole call fail when that item cannot be read, and the caller's 77 stays.
    EXPECT_EQ(D::GetTopologyID(ws, u"Rules", &id, &second), GDB_E_RELATED_ITEM_UNREADABLE);
    EXPECT_EQ(second, 77);
    ComPtr<IErrorInfo> error;
    // Fetching the error also takes it off the thread, so it can be read only once.
    ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
    GUID iid = GUID_NULL;
    error->GetGUID(&iid);
    // The GUID in an error object names the interface that raised it, so this pins the source of
    // the error as well as its code.
    EXPECT_EQ(iid, MakeGuid("{4B21005E-01DF-4945-9038-ADCBD17A0F2E}"));
}

}  // namespace
}  // namespace gdbtest
