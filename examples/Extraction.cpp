// Counting what a replica's document holds, the catalog ids of a workspace's datasets, and
// reading a zipped replica document back as a stream.
#include <cstdio>
#include <filesystem>
#include <string>

#include "examples/Demo.h"
#include "extraction/CatalogIds.h"
#include "extraction/ExtractionHelpers.h"
#include "extraction/ObjectCounts.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/ItemCatalog.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/Archives.h"
#include "platform/ulmix/ClassRegistry.h"

namespace demo {

namespace {

// Both tables get the same two fields, with OBJECTID as the key that the relationship class later
// joins on. The returned pointer is null if CreateTable hands nothing back, since its result code
// is not looked at here.
ComPtr<ITable> NewTable(IFeatureWorkspace* workspace, const char16_t* name) {
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    fields->AddField(NewField(u"NAME", tavoFieldTypeString, 40));
    ComPtr<ITable> table;
    workspace->CreateTable(name, ComPtr<IFields>(fields.Get()), nullptr, nullptr, u"", &table);
    return table;
}

// Asks the object for IDataset and takes its full name from there. An object without that
// interface gives a null name instead of a call through a null pointer.
ComPtr<IName> NameOf(IUnknown* dataset) {
    ComPtr<IName> name;
    if (ComPtr<IDataset> d(dataset); d) d->get_FullName(&name);
    return name;
}

}  // namespace

void ShowExtraction() {
    std::printf("\n== counting, catalog ids and zipped documents ==\n");
    const std::filesystem::path folder = Folder() / "extraction";
    // Both geodatabases and the zip are made anew in this folder, so whatever an earlier run left
    // is cleared first. The folder must exist again before Create is called with it.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path zipped = folder / "survey.zip";

    ComPtr<IWorkspaceFactory> mobile;
    AfCreateInstance(CLSID_SqliteWorkspaceFactory, mobile);
    ComPtr<IWorkspaceName> made;
    // The survey geodatabase holds the datasets, while of the crew geodatabase only its name is
    // used, as the workspace name the replica description is given.
    mobile->Create(String::FromUtf8(folder.string()), u"survey.geodatabase", nullptr, 0, &made);
    mobile->Create(String::FromUtf8(folder.string()), u"crew.geodatabase", nullptr, 0, &made);
    ComPtr<IWorkspace> survey, crew;
    mobile->OpenFromFile(String::FromUtf8((folder / "survey.geodatabase").string()), 0, &survey);
    mobile->OpenFromFile(String::FromUtf8((folder / "crew.geodatabase").string()), 0, &crew);
    ComPtr<IFeatureWorkspace> workspace(survey.Get());
    ComPtr<IFeatureDataset> landbase;
    workspace->CreateFeatureDataset(u"Landbase", nullptr, &landbase);
    ComPtr<ITable> parcels = NewTable(workspace, u"Parcels"), owners = NewTable(workspace, u"Owners");
    ComPtr<IRelationshipClass> ownership;
    // In a many-to-many relationship neither table can hold the other's key, so the pairs are kept
    // apart under PARCEL_ID and OWNER_ID, which refer to the OBJECTID of each side.
    workspace->CreateRelationshipClass(u"Ownership", ComPtr<IObjectClass>(parcels.Get()), ComPtr<IObjectClass>(owners.Get()),
                                       u"owned by", u"owns", tavoRelCardinalityManyToMany, tavoRelNotificationNone,
                                       VARIANT_FALSE, VARIANT_FALSE, nullptr, u"OBJECTID", u"OBJECTID", u"PARCEL_ID",
                                       u"OWNER_ID", &ownership);
    LONG landbaseId = -1, toolboxId = -1;
    // The id has to be read before the topology's record is made, because that record names
    // Landbase as its parent.
    ComPtr<IDatasetCatalogEntry>(landbase.Get())->get_DatasetID(&landbaseId);
    ComPtr<IGdbSystemTables> tables(survey.Get());
    // The topology and the toolbox are entered as catalog records only, which gives the lookups by
    // name below something to find. The toolbox is given -1 where the topology has its feature
    // dataset's id.
    tables->CreateRecord(tavoDTTopology, u"ParcelRules", landbaseId, nullptr);
    tables->CreateRecord(tavoDTToolbox, u"SurveyTools", -1, &toolboxId);

    // The replica's document, zipped: its entry is "survey.xml".
    ComPtr<IEnumNameEdit> names;
    AfCreateInstance(CLSID_NamesEnumerator, names);
    // The casts give the braced list one element type, as the pointers are of different
    // interfaces. The enumerator receives the datasets' names, not the datasets.
    for (IUnknown* dataset : {static_cast<IUnknown*>(parcels.Get()), static_cast<IUnknown*>(owners.Get()),
                              static_cast<IUnknown*>(ownership.Get())})
        names->Add(NameOf(dataset));
    ComPtr<IReplicaDescription> description;
    AfCreateInstance(CLSID_ReplicaDescription, description);
    description->Init(ComPtr<IEnumName>(names.Get()), ComPtr<IWorkspaceName>(NameOf(crew).Get()), tavoModelTypeFullGeodatabase);
    // The export call takes no path of its own, so the output file must be set on the description
    // before it.
    ComPtr<IReplicaDescriptionOutputFile>(description.Get())->put_OutputFile(String::FromUtf8(zipped.string()));
    ComPtr<IGdbXmlExport> exporter;
    AfCreateInstance(CLSID_GdbXmlExporter, exporter);
    HRESULT hr = exporter->ExportReplicaZipped(description, -1);
    std::printf("zipped replica document %s: 0x%08X\n", zipped.string().c_str(), static_cast<unsigned>(hr));

    ComPtr<IStream> stream;
    hr = DataExtractionUtil::GetUnzipStream(String::FromUtf8(zipped.string()), &stream);
    std::string document;
    // The read runs only if the stream was opened, so hr keeps the first failure. The limit passed
    // is 67,108,864 bytes (64 MiB). After a failed open the document stays empty, and the search
    // below then reports no document element.
    if (SUCCEEDED(hr)) hr = ulmix::ReadWholeStream(stream, 1u << 26, document);
    // The tag is searched for without its closing bracket, so that namespace declarations or
    // attributes after the name do not matter.
    const size_t root = document.find("<GeodatabaseDocument");
    std::printf("read back through GetUnzipStream: 0x%08X, %zu bytes, %s\n", static_cast<unsigned>(hr), document.size(),
                root == std::string::npos ? "no document element" : "a <GeodatabaseDocument> element");

    ComPtr<IGdbXmlImport> importer;
    AfCreateInstance(CLSID_GdbXmlImporter, importer);
    ComPtr<IWorkspaceDefinition> definition;
    // The importer is given the zip's own path, so it does not depend on the stream read above.
    importer->ReadDefinition(String::FromUtf8(zipped.string()), &definition);
    // The starting values make a call that sets nothing visible: it would print as -1 objects or
    // domains, and as yes for network and topology.
    LONG objects = -1, domains = -1;
    bool network = true, topology = true;
    DataExtractionUtil::NumberObjectsToExport(definition, &objects, &network, &topology);
    DataExtractionUtil::NumberDomainsToExport(definition, &domains);
    std::printf("object counts of its definition: %d objects (its two tables: relationship classes count inside feature "
                "datasets only), %d domains, "
                "geometric network: %s, topology: %s\n",
                static_cast<int>(objects), static_cast<int>(domains), network ? "yes" : "no", topology ? "yes" : "no");

    std::printf("catalog ids of the datasets of %s:\n", (folder / "survey.geodatabase").string().c_str());
    // One lookup by name and type, together with its outcome. The id stays -1 unless the lookup
    // writes one.
    struct Row {
        const char16_t* name;
        tavoDatasetType type;
        HRESULT result;
        LONG id;
    };
    // Nowhere is never created, so its row shows what a lookup of a missing table gives.
    Row rows[] = {{u"Landbase", tavoDTFeatureDataset, E_FAIL, -1}, {u"Parcels", tavoDTTable, E_FAIL, -1},
                  {u"Owners", tavoDTTable, E_FAIL, -1},           {u"Ownership", tavoDTRelationshipClass, E_FAIL, -1},
                  {u"ParcelRules", tavoDTTopology, E_FAIL, -1},    {u"SurveyTools", tavoDTToolbox, E_FAIL, -1},
                  {u"Nowhere", tavoDTTable, E_FAIL, -1}};
    // The loop takes each row by reference, because the lookups write the result and id into it.
    for (Row& r : rows) {
        LONG second = -1;
        // Each kind of dataset has its own lookup. Parcels, Owners and Nowhere reach the default,
        // whose lookup is also told the type. A topology's lookup fills a second id, printed below
        // as that of its feature dataset.
        switch (r.type) {
            case tavoDTFeatureDataset: r.result = DataExtractionUtil::GetFeatureDatasetID(survey, r.name, &r.id); break;
            case tavoDTRelationshipClass: r.result = DataExtractionUtil::GetRelationshipClassID(survey, r.name, &r.id); break;
            case tavoDTTopology: r.result = DataExtractionUtil::GetTopologyID(survey, r.name, &r.id, &second); break;
            case tavoDTToolbox: r.result = DataExtractionUtil::GetToolBoxID(survey, r.name, &r.id); break;
            default: r.result = DataExtractionUtil::GetObjectClassID(survey, r.name, r.type, &r.id); break;
        }
        std::printf("  %-12s %-24s 0x%08X id %d", Narrow(r.name).c_str(), Narrow(DataExtractionUtil::DatasetTypeToString(r.type)).c_str(),
                    static_cast<unsigned>(r.result), static_cast<int>(r.id));
        if (r.type == tavoDTTopology) std::printf(" (its feature dataset %d)", static_cast<int>(second));
        std::printf("\n");
    }
}

}  // namespace demo
