// Workspaces of either catalog schema holding a dataset of every kind that has a catalog
// id, for the tests of the item catalog and of the catalog ids.
#pragma once

#include <string>

#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/GeometricNetwork.h"
#include "platform/gdb/ItemCatalog.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/RelationshipClass.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {

// The ids of the datasets of the fixture workspace.
struct DatasetIds {
    LONG landbase = -1, parcels = -1, owners = -1, ownership = -1, network = -1, toolbox = -1, topology = -1,
         fabric = -1, fabricPlan = -1, extension = -1;
};

// The id the catalog gave an opened dataset; -1 when it answers none.
inline LONG IdOf(IUnknown* dataset) {
    ComPtr<IDatasetCatalogEntry> entry(dataset);
    LONG id = -1;
    EXPECT_TRUE(entry);
    if (entry) {
        EXPECT_EQ(entry->get_DatasetID(&id), S_OK);
    }
    return id;
}

class CatalogFixture : public GdbTest {
protected:
    // A workspace created with the connection property "CATALOGSCHEMA" (none for null).
    HRESULT Create(const std::string& name, const char16_t* catalog, ComPtr<IWorkspace>& ws,
                   REFCLSID kind = CLSID_SqliteWorkspaceFactory) {
        ComPtr<IPropertySet> props;
        EXPECT_EQ(AfCreateInstance(CLSID_PropertySet, props), S_OK);
        if (catalog) props->SetProperty(u"CATALOGSCHEMA", Var(std::u16string_view(catalog)).v);
        HRESULT hr = Factory(kind)->Create(m_dir.u16string().c_str(), Utf8ToUtf16(name).c_str(), props, 0, nullptr);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(Factory(kind)->OpenFromFile(Path(name).c_str(), 0, &ws), S_OK);
        }
        return hr;
    }

    // A feature dataset with a geometric network, two tables joined by an attributed
    // relationship class, and records of a toolbox, a topology (related to the feature
    // dataset), a cadastral fabric (related to a record of its own) and an extension dataset.
    DatasetIds Fill(IWorkspace* ws) {
        DatasetIds ids;
        ComPtr<IFeatureWorkspace> fws(ws);
        ComPtr<IFeatureDataset> landbase;
        EXPECT_EQ(fws->CreateFeatureDataset(u"Landbase", nullptr, &landbase), S_OK) << Utf16ToUtf8(ErrorText());
        if (!landbase) return ids;
        ids.landbase = IdOf(landbase.Get());
        ComPtr<ITable> parcels = NewTable(ws, u"Parcels"), owners = NewTable(ws, u"Owners");
        ComPtr<IObjectClass> p(parcels.Get()), o(owners.Get());
        p->get_ObjectClassID(&ids.parcels);
        o->get_ObjectClassID(&ids.owners);
        ComPtr<IRelationshipClass> rel;
        EXPECT_EQ(fws->CreateRelationshipClass(u"Ownership", p, o, u"owned by", u"owns", tavoRelCardinalityOneToMany,
                                               tavoRelNotificationForward, VARIANT_FALSE, VARIANT_TRUE, nullptr,
                                               u"OBJECTID", u"OBJECTID", u"PARCEL_ID", u"OWNER_ID", &rel),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        ids.ownership = IdOf(rel.Get());
        ComPtr<IGeometricNetwork> net;
        EXPECT_EQ(CreateGeometricNetwork(landbase, u"Mains", &net), S_OK) << Utf16ToUtf8(ErrorText());
        ids.network = IdOf(net.Get());
        ComPtr<IGdbSystemTables> tables(ws);
        EXPECT_TRUE(tables);
        if (!tables) return ids;
        EXPECT_EQ(tables->CreateRecord(tavoDTToolbox, u"Tools", -1, &ids.toolbox), S_OK);
        EXPECT_EQ(tables->CreateRecord(tavoDTTopology, u"Rules", ids.landbase, &ids.topology), S_OK);
        EXPECT_EQ(tables->CreateRecord(tavoDTCadastralFabric, u"FabricPlan", -1, &ids.fabricPlan), S_OK);
        EXPECT_EQ(tables->CreateRecord(tavoDTCadastralFabric, u"Fabric", ids.fabricPlan, &ids.fabric), S_OK);
        EXPECT_EQ(tables->CreateRecord(tavoDTNetworkDataset, u"Streets", -1, &ids.extension), S_OK);
        return ids;
    }
};

}  // namespace gdbtest
