// The engine's data model on top of the catalog: relationship classes, versions and the
// version workspaces, the versioned-object and load sides of datasets. Its interfaces are
// answered by objects of their own and by parts embedded in the engine's tables and
// workspaces, whose IUnknown is their owner's (so identity is kept).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/gdb/DatasetLoad.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Version.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/internal/AttachmentsImpl.h"
#include "platform/gdb/internal/Catalog.h"
#include "platform/gdb/internal/ModelCatalog.h"

namespace gdb {

class Workspace;
class Table;
class VersionWorkspace;
class RelationshipClassObject;
class FeatureDatasetObject;
class GeometricNetworkObject;

// Forwards IUnknown to the object a part is embedded in.
#define GDB_PART_UNKNOWN(outer)                                                                    \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return (outer)->QueryInterface(riid, ppv); } \
    ULONG AddRef() override { return (outer)->AddRef(); }                                          \
    ULONG Release() override { return (outer)->Release(); }

// Where a dataset object lives: its workspace, the version it was opened in (null: the
// workspace itself, which is "DEFAULT" in a kind with versions) and its dataset id.
struct DatasetPlace {
    Workspace* workspace = nullptr;
    VersionWorkspace* version = nullptr;
    LONGLONG id = 0;
    // A table's definition, whose id is known only once a new table is written.
    std::shared_ptr<const TableDef> table;
    LONGLONG Id() const { return table ? table->id : id; }
};

// IRelationshipClass and its key and attachment sides, for a relationship class with or
// without a table of its own.
class RelationshipPart final : public IRelationshipClass, public IRelationshipClassKeys, public IAttachmentRelationship {
public:
    RelationshipPart(IUnknown* outer, const DatasetPlace& place, RelDef def, std::shared_ptr<const TableDef> table)
        : m_outer(outer), m_place(place), m_def(std::move(def)), m_table(std::move(table)) {}
    GDB_PART_UNKNOWN(m_outer)
    bool Query(REFIID riid, void** ppv);
    const RelDef& Def() const { return m_def; }

    HRESULT get_OriginClass(IObjectClass** origin) override;
    HRESULT get_DestinationClass(IObjectClass** destination) override;
    HRESULT get_OriginForeignKey(BSTR* name) override;
    HRESULT get_DestinationForeignKey(BSTR* name) override;
    HRESULT get_OriginPrimaryKey(BSTR* name) override;
    HRESULT get_DestinationPrimaryKey(BSTR* name) override;
    HRESULT get_Cardinality(tavoRelCardinality* cardinality) override;
    HRESULT get_IsAttributed(VARIANT_BOOL* attributed) override;
    HRESULT get_IsComposite(VARIANT_BOOL* composite) override;
    HRESULT get_RelationshipClassID(LONG* id) override;
    HRESULT get_ForwardPathLabel(BSTR* label) override;
    HRESULT get_BackwardPathLabel(BSTR* label) override;
    HRESULT get_Notification(tavoRelNotification* notification) override;
    HRESULT get_FeatureDataset(IFeatureDataset** dataset) override;
    HRESULT GetKeyFieldIndexes(LONG, LONG, LONG* originKeyIndex, LONG* destinationKeyIndex) override;
    HRESULT get_IsAttachmentRelationship(VARIANT_BOOL* isAttachment) override;
    HRESULT put_IsAttachmentRelationship(VARIANT_BOOL isAttachment) override;

private:
    HRESULT OpenEnd(LONGLONG id, IObjectClass** out);

    IUnknown* m_outer;
    DatasetPlace m_place;
    RelDef m_def;
    std::shared_ptr<const TableDef> m_table;  // null: no table of its own
};

// IVersionedObject, in kinds with versions.
class VersionedPart final : public IVersionedObject {
public:
    VersionedPart(IUnknown* outer, const DatasetPlace& place) : m_outer(outer), m_place(place) {}
    GDB_PART_UNKNOWN(m_outer)
    bool Query(REFIID riid, void** ppv);

    HRESULT get_Version(IVersion** version) override;
    HRESULT get_IsRegisteredAsVersioned(VARIANT_BOOL* registered) override;
    HRESULT RegisterAsVersioned(VARIANT_BOOL registered) override;

private:
    IUnknown* m_outer;
    DatasetPlace m_place;
};

// The load sides of a table (DatasetLoad.h).
class LoadPart final : public ILoadOnlyMode, public ILoadSession, public IRowConversionRequest, public IDatasetEditInfo,
                       public IDatasetLoadInfo {
public:
    LoadPart(IUnknown* outer, Table* table) : m_outer(outer), m_table(table) {}
    GDB_PART_UNKNOWN(m_outer)
    bool Query(REFIID riid, void** ppv);

    HRESULT get_LoadOnlyMode(VARIANT_BOOL* on) override;
    HRESULT put_LoadOnlyMode(VARIANT_BOOL on) override;
    HRESULT BeginLoad() override;
    HRESULT EndLoad() override;
    HRESULT get_IsLoading(VARIANT_BOOL* loading) override;
    HRESULT get_RequiresRowConversion(VARIANT_BOOL* required) override;
    HRESULT put_RequiresRowConversion(VARIANT_BOOL required) override;
    HRESULT get_IsBeingEdited(VARIANT_BOOL* edited) override;
    HRESULT get_CanEdit(VARIANT_BOOL* canEdit) override;
    HRESULT get_CanLoad(VARIANT_BOOL* canLoad) override;

private:
    HRESULT Writable(VARIANT_BOOL* out);

    IUnknown* m_outer;
    Table* m_table;
    bool m_loadOnly = false;
    bool m_loading = false;
};

// What a table adds for the model: the version it was opened in and its parts.
struct TableModel {
    TableModel(Table* table, IUnknown* outer, const DatasetPlace& place);
    VersionWorkspace* version = nullptr;
    ComPtr<IUnknown> versionRef;  // keeps the version workspace alive
    VersionedPart versioned;
    LoadPart load;
    AttachmentPart attachments;
    std::unique_ptr<RelationshipPart> relationship;  // for a relationship class's own table
};

// IVersion of one version record, for the workspace ("DEFAULT") or a version workspace.
class VersionPart final : public IVersion {
public:
    VersionPart(IUnknown* outer, Workspace* workspace, LONGLONG id) : m_outer(outer), m_workspace(workspace), m_id(id) {}
    GDB_PART_UNKNOWN(m_outer)
    LONGLONG Id() const { return m_id; }

    HRESULT get_VersionName(BSTR* name) override;
    HRESULT get_Access(tavoVersionAccess* access) override;
    HRESULT put_Access(tavoVersionAccess access) override;
    HRESULT get_Description(BSTR* description) override;
    HRESULT put_Description(LPCOLESTR description) override;
    HRESULT get_VersionInfo(IVersionInfo** info) override;
    HRESULT get_HasParent(VARIANT_BOOL* hasParent) override;
    HRESULT CreateVersion(LPCOLESTR name, IVersion** child) override;
    HRESULT Delete() override;
    HRESULT RefreshVersion() override;

private:
    template <typename Body>
    HRESULT WithRecord(Body&& body);

    IUnknown* m_outer;
    Workspace* m_workspace;
    LONGLONG m_id;
};

// IVersionedWorkspace of a workspace with versions (and of its version workspaces).
class VersionedWorkspacePart final : public IVersionedWorkspace {
public:
    VersionedWorkspacePart(IUnknown* outer, Workspace* workspace) : m_outer(outer), m_workspace(workspace) {}
    GDB_PART_UNKNOWN(m_outer)
    HRESULT get_DefaultVersion(IVersion** version) override;
    HRESULT FindVersion(LPCOLESTR name, IVersion** version) override;

private:
    IUnknown* m_outer;
    Workspace* m_workspace;
};

// The model's state of one workspace: the objects it hands out once per dataset (keyed as
// the workspace keys its tables: ModelKey) and the version of the open edit session.
struct ModelRegistry {
    explicit ModelRegistry(Workspace* workspace);
    VersionPart defaultVersion;
    VersionedWorkspacePart versioned;
    std::map<std::u16string, RelationshipClassObject*> relationships;
    std::map<std::u16string, FeatureDatasetObject*> featureDatasets;
    std::map<std::u16string, GeometricNetworkObject*> geometricNetworks;
    std::map<std::u16string, VersionWorkspace*> versions;  // by version id as text
    LONGLONG pendingEditVersion = 0;                       // set by a version workspace starting a session
    LONGLONG editVersion = kDefaultVersionId;              // the version the open edit session edits
};

// The key under which an object opened in a version is kept (the folded name for the
// workspace itself).
std::u16string ModelKey(const VersionWorkspace* version, std::u16string_view foldedName);
// The version workspace's id (kDefaultVersionId for null).
LONGLONG VersionIdOf(const VersionWorkspace* version);

// The version workspace of a version id (the workspace itself for "DEFAULT").
HRESULT OpenVersion(Workspace* workspace, LONGLONG id, REFIID riid, void** out);
// The workspace or version workspace named by a "VERSION" connection property text.
HRESULT OpenVersionByName(Workspace* workspace, std::u16string_view name, IWorkspace** out);
// Parses "owner.name" / "name" and finds the record; S_FALSE when there is none.
HRESULT FindVersionRecord(Workspace* workspace, std::u16string_view fullName, VersionDef& def);

// The full name of a dataset opened in a version: a dataset name whose workspace name
// carries the version ("VERSION").
HRESULT MakeDatasetFullName(Workspace* workspace, VersionWorkspace* version, const std::u16string& name,
                            tavoDatasetType type, LONG classId, IName** out);
// The name of the workspace or of a version of it; in kinds with versions it carries the
// version's name as "VERSION" ("DEFAULT" for the workspace itself).
HRESULT MakeVersionWorkspaceName(Workspace* workspace, VersionWorkspace* version, IWorkspaceName** out);
// The engine workspace behind a workspace or version workspace object; null for others.
Workspace* BaseWorkspaceOf(IUnknown* workspace);
// The version workspace behind a version workspace object; null for every other object.
VersionWorkspace* VersionWorkspaceOf(IUnknown* workspace);
// The IWorkspace a dataset object reports.
HRESULT DatasetWorkspace(Workspace* workspace, VersionWorkspace* version, IWorkspace** out);

}  // namespace gdb
