/*
 * Creates a replica of two related tables and shows what the request leaves behind: a document for
 * the child and a row in the parent's GDB_Replicas table. Describe packs the tables, target,
 * replica kind and output path into a description, and SmallEngine hands it to its base class,
 * where the work is done. A second request with another kind goes through the same engine, and its
 * name and output path differ so that leftovers can be told apart. The parent is read with SQLite,
 * over one connection opened after the first request and used again after the second.
 */
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "examples/Demo.h"
#include "extraction/EventConnectionPoint.h"
#include "extraction/ReplicationBase.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/WorkspaceKinds.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"

namespace demo {

namespace {

// A small engine: it takes the exporter's events and does no work of its own.
class SmallEngine final : public ReplicationBase {
public:
    SmallEngine() { m_connectionPoints.Add(new EventConnectionPoint(this, IReplicaCreationEvents::iid)); }
    ~SmallEngine() override = default;
    // Each cast picks the base whose pointer is handed out, which matters with several bases; an
    // interface not named here is left to ReplicationBase.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IGdbXmlExportEvents::iid) return HandOut(static_cast<IGdbXmlExportEvents*>(this), ppv);
        if (riid == IReplicaCreateImpl::iid) return HandOut(static_cast<IReplicaCreateImpl*>(this), ppv);
        return ReplicationBase::InternalQueryInterface(riid, ppv);
    }
    HRESULT Create(IReplicaDescription* description, const char16_t* name) {
        return CreateXMLChildReplica(description, 1, name, VARIANT_FALSE, VARIANT_TRUE, tavoReplicaBothReadWrite, 1, 1);
    }
    HRESULT DoCreateXMLChildReplica(IWorkspace*, IUnknown*, LPCOLESTR, LONG, LONG, IEnumNameMapping*,
                                    tavoReplicaAccessType, LONG) override {
        return S_OK;
    }
};

// NAME is position 1 and OWNER_ID 2, which AddRow relies on.
ComPtr<ITable> NewTable(IFeatureWorkspace* workspace, const char16_t* name) {
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    fields->AddField(NewField(u"NAME", tavoFieldTypeString, 40));
    fields->AddField(NewField(u"OWNER_ID", tavoFieldTypeInteger));
    ComPtr<ITable> table;
    workspace->CreateTable(name, ComPtr<IFields>(fields.Get()), nullptr, nullptr, u"", &table);
    return table;
}

void AddRow(ITable* table, const char16_t* name, LONG owner) {
    ComPtr<IRow> row;
    table->CreateRow(&row);
    row->put_Value(1, Variant(name));
    row->put_Value(2, Variant(owner));
    row->Store();
}

ComPtr<IReplicaDescription> Describe(ITable* first, ITable* second, IWorkspace* target, LONG kind,
                                     const std::filesystem::path& output) {
    ComPtr<IEnumNameEdit> names;
    AfCreateInstance(CLSID_NamesEnumerator, names);
    for (ITable* table : {first, second}) {
        ComPtr<IName> name;
        ComPtr<IDataset>(table)->get_FullName(&name);
        names->Add(name);
    }
    ComPtr<IName> targetName;
    ComPtr<IDataset>(target)->get_FullName(&targetName);
    ComPtr<IReplicaDescription> description;
    AfCreateInstance(CLSID_ReplicaDescription, description);
    description->Init(ComPtr<IEnumName>(names.Get()), ComPtr<IWorkspaceName>(targetName.Get()), tavoModelTypeFullGeodatabase);
    ComPtr<IReplicaDescriptionExtended>(description.Get())->put_ReplicaKind(kind);
    ComPtr<IReplicaDescriptionOutputFile>(description.Get())->put_OutputFile(String::FromUtf8(output.string()));
    return description;
}

// The document's replica element, each of its datasets on a line of its own.
void PrintReplicaElement(const std::string& document) {
    // The space after the tag name keeps the search from stopping at a ReplicaDataset tag. The cut
    // ends before the closing tag, which is printed by hand.
    const size_t start = document.find("<Replica "), end = document.find("</Replica>");
    if (start == std::string::npos || end == std::string::npos) return;
    std::string element = document.substr(start, end - start);
    // The inserted line break and four spaces move the tag on by 5, so the search resumes at + 6,
    // one past its start: a tag at 100 moves to 105 and the search goes on from 106. With 5 or
    // less it would find the same tag again without end.
    for (size_t at = element.find("<ReplicaDataset"); at != std::string::npos; at = element.find("<ReplicaDataset", at + 6))
        element.insert(at, "\n    ");
    std::printf("  %s\n  </Replica>\n", element.c_str());
}

}  // namespace

void ShowReplicaCreation() {
    std::printf("\n== creating a replica ==\n");
    const std::filesystem::path folder = Folder() / "replica";
    // Clears the results of an earlier run, so the files and replica rows seen later come from
    // this one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path parentPath = folder / "parent.sde", output = folder / "crew.xml",
                                refused = folder / "refused.xml";

    ComPtr<IWorkspaceFactory> server, mobile;
    AfCreateInstance(CLSID_SdeWorkspaceFactory, server);
    AfCreateInstance(CLSID_SqliteWorkspaceFactory, mobile);
    ComPtr<IWorkspaceName> made;
    server->Create(String::FromUtf8(folder.string()), u"parent.sde", nullptr, 0, &made);
    mobile->Create(String::FromUtf8(folder.string()), u"child.geodatabase", nullptr, 0, &made);
    ComPtr<IWorkspace> parent, child;
    server->OpenFromFile(String::FromUtf8(parentPath.string()), 0, &parent);
    mobile->OpenFromFile(String::FromUtf8((folder / "child.geodatabase").string()), 0, &child);
    ComPtr<IFeatureWorkspace> workspace(parent.Get());
    ComPtr<ITable> owners = NewTable(workspace, u"Owners"), parcels = NewTable(workspace, u"Parcels");
    ComPtr<IRelationshipClass> owns;
    workspace->CreateRelationshipClass(u"OwnerParcels", ComPtr<IObjectClass>(owners.Get()),
                                       ComPtr<IObjectClass>(parcels.Get()), u"owns", u"owned by",
                                       tavoRelCardinalityOneToMany, tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE,
                                       nullptr, u"OBJECTID", u"", u"OWNER_ID", u"", &owns);
    // Owners go in first and get object ids 1 and 2, which the parcels use: North 1 and North 2
    // belong to owner 1, River 1 to owner 2. The 0 on the owner rows refers to nobody.
    AddRow(owners, u"North Farm Trust", 0);
    AddRow(owners, u"River Lot Co-op", 0);
    AddRow(parcels, u"North 1", 1);
    AddRow(parcels, u"North 2", 1);
    AddRow(parcels, u"River 1", 2);

    SmallEngine* engine = new SmallEngine;
    engine->put_ParentConnectionString(u"SERVER=office;USER=gis;PASSWORD=secret");
    HRESULT hr = engine->Create(Describe(owners, parcels, child, 10, output), u"FieldCrew");
    std::printf("replica of kind 10 (two-way, the child sends first): 0x%08X\n", static_cast<unsigned>(hr));
    std::ifstream in(output);
    // The extra parentheses keep this from being read as a function declaration. A missing file
    // gives an empty string, and PrintReplicaElement then prints nothing.
    const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("the child's document %s, its replica element and the datasets it holds:\n", output.string().c_str());
    PrintReplicaElement(document);

    const std::string query = "SELECT ID, Name, Type, AccessType, State, Version FROM GDB_Replicas";
    std::printf("the parent's replica row in SQLite: sqlite3 '%s' '%s'\n", parentPath.string().c_str(), query.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(parentPath.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        PrintRows(db, query.c_str());

    hr = engine->Create(Describe(owners, parcels, child, 9, refused), u"Refused");
    sqlite3_stmt* count = nullptr;
    // -1 means that the count could not be read, which is not the same as 0 rows.
    int rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM GDB_Replicas WHERE Name = 'Refused'", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
        rows = sqlite3_column_int(count, 0);
    // The statement must be finalised before its connection is closed, or sqlite3_close refuses;
    // both calls accept null.
    sqlite3_finalize(count);
    sqlite3_close(db);
    std::printf("replica of kind 9: 0x%08X, rows left: %d, file left: %s\n", static_cast<unsigned>(hr), rows,
                std::filesystem::exists(refused) ? "yes" : "no");
    // The engine is reference counted, so it is released and not deleted, through the unknown that
    // answers for the object itself.
    engine->GetNonDelegatingUnknown()->Release();
}

}  // namespace demo
