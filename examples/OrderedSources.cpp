// The sources of a replica in relationship order: a feature dataset of parcels and their
// buildings, a table of owners related to the parcels, and a replica description that asks
// for a topological sort.
#include <cstdio>
#include <filesystem>
#include <string>

#include "examples/Demo.h"
#include "extraction/OrderedSources.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/SpatialReference.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace demo {

namespace {

// OBJECTID, NAME and the key field KEY_ID that the relationship classes use.
ComPtr<IFields> ClassFields(bool withShape) {
    // The plain fields come first and SHAPE last, so OBJECTID, NAME and KEY_ID have the same
    // positions 0, 1 and 2 in the table and in the feature classes.
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    const std::pair<const char16_t*, tavoFieldType> plain[] = {
        {u"OBJECTID", tavoFieldTypeOID}, {u"NAME", tavoFieldTypeString}, {u"KEY_ID", tavoFieldTypeInteger}};
    for (auto [name, type] : plain) {
        ComPtr<IFieldEdit> field;
        AfCreateInstance(CLSID_Field, field);
        field->put_Name(name);
        field->put_Type(type);
        if (type == tavoFieldTypeString) field->put_Length(40);
        fields->AddField(ComPtr<IField>(field.Get()));
    }
    if (withShape) fields->AddField(PointShapeField(u"SHAPE", 4326));
    return ComPtr<IFields>(fields.Get());
}

// Deletes the file of that name, then creates and opens a new one. Null stands for a failure in
// the chain, and the error_code keeps a failed removal from throwing.
ComPtr<IWorkspace> FreshWorkspace(const std::filesystem::path& folder, const char16_t* name) {
    ComPtr<IWorkspaceFactory> factory;
    ComPtr<IWorkspaceName> workspaceName;
    ComPtr<IWorkspace> ws;
    std::error_code ec;
    std::filesystem::remove(folder / Utf16ToUtf8(name), ec);
    const std::u16string dir = Utf8ToUtf16(folder.string());
    if (FAILED(AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory)) ||
        FAILED(factory->Create(dir.c_str(), name, nullptr, 0, &workspaceName)) ||
        FAILED(factory->OpenFromFile(Utf8ToUtf16((folder / Utf16ToUtf8(name)).string()).c_str(), 0, &ws)))
        return nullptr;
    return ws;
}

// The name object stands for its dataset; the same helper serves the classes and, asked for
// IWorkspaceName, the target workspace.
ComPtr<IName> FullName(IUnknown* dataset) {
    ComPtr<IName> name;
    ComPtr<IDataset>(dataset)->get_FullName(&name);
    return name;
}

}  // namespace

// Builds the classes and their relationships, describes them for a replica and prints the order
// that GetRelatedObjectsOrderedSources gives. The target workspace gets no classes here: only its
// name goes into the description.
void ShowOrderedSources() {
    std::printf("\n== related sources ==\n");
    std::filesystem::path folder = Folder();
    ComPtr<IWorkspace> ws = FreshWorkspace(folder, u"cadastre.geodatabase");
    ComPtr<IWorkspace> target = FreshWorkspace(folder, u"cadastre-replica.geodatabase");
    if (!ws || !target) {
        std::printf("the workspaces could not be created\n");
        return;
    }
    ComPtr<IFeatureWorkspace> fws(ws.Get());

    // Cadastre holds Parcels and Buildings (points in WGS 84); Owners stands alone.
    ComPtr<ISpatialReferenceFactory> environment;
    ComPtr<ISpatialReference> wgs84;
    AfCreateInstance(CLSID_SpatialReferenceEnvironment, environment);
    if (environment) environment->CreateSpatialReference(4326, &wgs84);
    ComPtr<IFeatureDataset> cadastre;
    ComPtr<IFeatureClass> parcels, buildings;
    ComPtr<ITable> owners;
    // Results are judged by the pointers, which stay null on failure, rather than by the HRESULTs.
    fws->CreateFeatureDataset(u"Cadastre", wgs84, &cadastre);
    if (!cadastre) {
        std::printf("the feature dataset could not be created\n");
        return;
    }
    cadastre->CreateFeatureClass(u"Parcels", ClassFields(true), nullptr, nullptr, tavoFTSimple, u"SHAPE", u"", &parcels);
    cadastre->CreateFeatureClass(u"Buildings", ClassFields(true), nullptr, nullptr, tavoFTSimple, u"SHAPE", u"",
                                 &buildings);
    // Made in the workspace and not in Cadastre, so it must be passed as a source of its own
    // below.
    fws->CreateTable(u"Owners", ClassFields(false), nullptr, nullptr, u"", &owners);
    if (!parcels || !buildings || !owners) {
        std::printf("the classes could not be created\n");
        return;
    }
    ComPtr<IRelationshipClass> parcelBuildings, ownerParcels;
    // One to many: KEY_ID of a building holds the OBJECTID of its parcel, so a building with
    // KEY_ID 3 stands on parcel 3. The key must be a field that ClassFields makes.
    fws->CreateRelationshipClass(u"ParcelBuildings", ComPtr<IObjectClass>(parcels.Get()),
                                 ComPtr<IObjectClass>(buildings.Get()), u"has", u"stands on", tavoRelCardinalityOneToMany,
                                 tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE, nullptr, u"OBJECTID", u"OBJECTID",
                                 u"KEY_ID", u"", &parcelBuildings);
    // Many to many: OWNER_ID and PARCEL_ID are not fields of either class but columns of the table
    // that the relationship class keeps for its pairs, one row for each owner and parcel.
    fws->CreateRelationshipClass(u"OwnerParcels", ComPtr<IObjectClass>(owners.Get()), ComPtr<IObjectClass>(parcels.Get()),
                                 u"owns", u"owned by", tavoRelCardinalityManyToMany, tavoRelNotificationNone,
                                 VARIANT_FALSE, VARIANT_FALSE, nullptr, u"OBJECTID", u"OBJECTID", u"OWNER_ID",
                                 u"PARCEL_ID", &ownerParcels);

    // A description of the three classes (each relationship class between them gets an
    // entry, origin to destination) that asks for a topological sort.
    ComPtr<IEnumNameEdit> names;
    AfCreateInstance(CLSID_NamesEnumerator, names);
    // The classes have different interface types, so the casts give the list one element type.
    // Owners is named last although it is the origin of OwnerParcels, so the names are not already
    // in origin-first order.
    for (IUnknown* dataset : {static_cast<IUnknown*>(parcels.Get()), static_cast<IUnknown*>(buildings.Get()),
                              static_cast<IUnknown*>(owners.Get())})
        names->Add(FullName(dataset));
    ComPtr<IReplicaDescription> description;
    AfCreateInstance(CLSID_ReplicaDescription, description);
    if (!description || FAILED(description->Init(ComPtr<IEnumName>(names.Get()),
                                                 ComPtr<IWorkspaceName>(FullName(target).Get()),
                                                 tavoModelTypeFullGeodatabase))) {
        std::printf("the replica description could not be made\n");
        return;
    }
    // Must be set before the sources are ordered, since the request reaches the sort only through
    // the description.
    ComPtr<IReplicaDescriptionExtended>(description.Get())->put_TopologicalSort(VARIANT_TRUE);

    BaseArray<IUnknown*> datasets;
    // Cadastre stands for both of its feature classes; the pointers come from ComPtrs that outlive
    // the call.
    datasets.Add(cadastre.Get());
    datasets.Add(owners.Get());
    BaseArray<IUnknown*> sorted;
    HRESULT hr = DataExtractionUtil::GetRelatedObjectsOrderedSources(datasets, description, false, sorted);
    std::printf("sources given: Cadastre (Parcels, Buildings), Owners; ParcelBuildings, OwnerParcels\n");
    if (FAILED(hr)) std::printf("the sources could not be ordered (0x%08X)\n", static_cast<unsigned>(hr));
    else std::printf("ordered for the replica (topological sort): %s\n",
                     Narrow(DataExtractionUtil::JoinDatasetNames(sorted)).c_str());
    // Gives back the references held in sorted, after a failure as well, and only once the names
    // have been read from it.
    sorted.ReleaseAll();
}

}  // namespace demo
