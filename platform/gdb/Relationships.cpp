// Relationship classes, the parts the data model embeds in tables (relationship, versioned
// object, load sides) and the full names of datasets.
#include <sqlite3.h>

#include <algorithm>

#include "platform/com/Guard.h"
#include "platform/com/ListEnum.h"
#include "platform/gdb/internal/CatalogDataset.h"
#include "platform/gdb/internal/ReleaseCatalog.h"
#include "platform/gdb/internal/ItemCatalogSides.h"
#include "platform/gdb/internal/FieldsImpl.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/GeometricNetworkImpl.h"
#include "platform/gdb/internal/ModelImpl.h"
#include "platform/gdb/internal/NamesImpl.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/WorkspaceImpl.h"

namespace gdb {

// The two deleters are defined here, where the types are complete, so that code holding the owning
// pointers can do with a forward declaration.
void ModelRegistryDeleter::operator()(ModelRegistry* registry) const noexcept { delete registry; }
void TableModelDeleter::operator()(TableModel* model) const noexcept { delete model; }

// Both parts get the workspace as their outer object. The base workspace stands for the default
// version, so its version part carries kDefaultVersionId.
ModelRegistry::ModelRegistry(Workspace* workspace)
    : defaultVersion(static_cast<IWorkspace*>(workspace), workspace, kDefaultVersionId),
      versioned(static_cast<IWorkspace*>(workspace), workspace) {}

// Builds the key under which an open class is listed. Without a version it is the folded name
// itself; version 7 and "roads" give \x01, "7", \x01, "roads", so the same class opened in two
// versions has two keys. The second mark is needed: without it, version 1 with "2a" and version 12
// with "a" would share a key. The caller must fold the name first.
std::u16string ModelKey(const VersionWorkspace* version, std::u16string_view foldedName) {
    if (!version) return std::u16string(foldedName);
    std::string id = std::to_string(VersionIdOf(version));
    std::u16string key = u"\x01";
    key.append(id.begin(), id.end());
    key += u'\x01';
    key += foldedName;
    return key;
}

namespace {

// Hands out a part for its own interface id, with a reference added for the caller. IUnknown is
// not answered by the parts: the owner's QueryInterface has to answer it, so that the whole object
// keeps one COM identity.
template <typename I>
bool Answer(I* part, REFIID riid, void** ppv) {
    if (riid != I::iid) return false;
    *ppv = part;
    part->AddRef();
    return true;
}

HRESULT OutBool(bool value, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The relationship classes of a class, in the order the catalog gives them.
using RelationshipEnum = com::ListEnum<IRelationshipClass, IEnumRelationshipClass>;

}  // namespace

// A relationship class without a table of its own.
class RelationshipClassObject final : public CatalogDataset<RelationshipClassObject, IDataset, IDatasetCatalogEntry> {
    using Base = CatalogDataset<RelationshipClassObject, IDataset, IDatasetCatalogEntry>;
    // Gives the base class access to the private members below, Forget among them.
    friend Base;

public:
    // The base is initialized before the members, so def.name is read before m_relationship takes
    // def over by move. The null table passed to the relationship part marks a class without a
    // table, which is why it does not answer IRelationshipClassKeys.
    RelationshipClassObject(const DatasetPlace& place, RelDef def, std::u16string guid, std::u16string key)
        : Base(place, tavoDTRelationshipClass, def.name, std::move(guid), std::move(key),
               {u"Relationship Class", u"The relationship class was deleted.", "RelationshipClass::Delete",
                u"The relationship class could not be deleted."}),
          m_relationship(static_cast<IDataset*>(this), place, std::move(def), nullptr),
          m_versioned(static_cast<IDataset*>(this), place) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The interfaces the class implements itself come first, and a result other than
        // E_NOINTERFACE is final. The embedded parts are asked after that, the versioned one just
        // where the kind of workspace has versions.
        HRESULT hr = Object::QueryInterface(riid, ppv);
        if (hr != E_NOINTERFACE) return hr;
        if (m_relationship.Query(riid, ppv)) return S_OK;
        if (m_place.workspace->Kind().versions && m_versioned.Query(riid, ppv)) return S_OK;
        return E_NOINTERFACE;
    }

    // Answered under the workspace's lock.
    HRESULT CanDelete(VARIANT_BOOL* canDelete) override {
        if (!canDelete) return E_POINTER;
        return m_place.workspace->Call(IDataset::iid, [&] { return OutBool(!m_deleted, canDelete); });
    }

private:
    ~RelationshipClassObject() override { Closing(); }
    // Must use the key under which OpenRelationshipClassIn listed the object; with another key the
    // entry of this object would not be found.
    void Forget() noexcept { ForgetIn(m_place.workspace->Model().relationships, m_key, this); }

    RelationshipPart m_relationship;
    VersionedPart m_versioned;
};

// --- RelationshipPart ---

bool RelationshipPart::Query(REFIID riid, void** ppv) {
    // The key positions refer to a table of the class's own, so that interface is answered just
    // when there is one.
    if (Answer<IRelationshipClass>(this, riid, ppv) || Answer<IAttachmentRelationship>(this, riid, ppv)) return true;
    return m_table && Answer<IRelationshipClassKeys>(this, riid, ppv);
}

// Opens the origin or destination class from its catalog id. The id is turned into a name at each
// call, and the table is then opened in the same version as this relationship class, so both ends
// show the data of that version. An id that is no longer in the catalog is reported as
// GDB_E_TABLE_NOT_FOUND.
HRESULT RelationshipPart::OpenEnd(LONGLONG id, IObjectClass** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return m_place.workspace->Call(IRelationshipClass::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_place.workspace->CheckOpen(IRelationshipClass::iid); FAILED(hr)) return hr;
        std::u16string name;
        tavoDatasetType type;
        HRESULT hr = model::ItemName(m_place.workspace->Db(), id, name, type);
        if (hr == S_FALSE) return Fail(GDB_E_TABLE_NOT_FOUND, IRelationshipClass::iid, u"The related class was not found.");
        if (FAILED(hr)) return Fail(hr, IRelationshipClass::iid, u"The catalog of the workspace could not be read.");
        ComPtr<ITable> table;
        hr = m_place.workspace->OpenTableIn(m_place.version, name.c_str(), &table);
        if (FAILED(hr)) return hr;
        // The caller gets its own reference through QueryInterface; the one held by the local
        // pointer is released on return.
        return table->QueryInterface(IObjectClass::iid, reinterpret_cast<void**>(out));
    });
}

HRESULT RelationshipPart::get_OriginClass(IObjectClass** origin) { return OpenEnd(m_def.originId, origin); }
HRESULT RelationshipPart::get_DestinationClass(IObjectClass** destination) { return OpenEnd(m_def.destinationId, destination); }
HRESULT RelationshipPart::get_OriginForeignKey(BSTR* name) { return OutText(m_def.originForeignKey, name); }
HRESULT RelationshipPart::get_DestinationForeignKey(BSTR* name) { return OutText(m_def.destinationForeignKey, name); }
HRESULT RelationshipPart::get_OriginPrimaryKey(BSTR* name) { return OutText(m_def.originPrimaryKey, name); }
HRESULT RelationshipPart::get_DestinationPrimaryKey(BSTR* name) { return OutText(m_def.destinationPrimaryKey, name); }
HRESULT RelationshipPart::get_Cardinality(tavoRelCardinality* cardinality) {
    if (!cardinality) return E_POINTER;
    *cardinality = m_def.cardinality;
    return S_OK;
}
HRESULT RelationshipPart::get_IsAttributed(VARIANT_BOOL* attributed) { return OutBool(m_def.attributed, attributed); }
HRESULT RelationshipPart::get_IsComposite(VARIANT_BOOL* composite) { return OutBool(m_def.composite, composite); }
HRESULT RelationshipPart::get_RelationshipClassID(LONG* id) {
    if (!id) return E_POINTER;
    *id = static_cast<LONG>(m_def.id);
    return S_OK;
}
HRESULT RelationshipPart::get_ForwardPathLabel(BSTR* label) { return OutText(m_def.forwardLabel, label); }
HRESULT RelationshipPart::get_BackwardPathLabel(BSTR* label) { return OutText(m_def.backwardLabel, label); }
HRESULT RelationshipPart::get_Notification(tavoRelNotification* notification) {
    if (!notification) return E_POINTER;
    *notification = m_def.notification;
    return S_OK;
}
HRESULT RelationshipPart::get_FeatureDataset(IFeatureDataset** dataset) {
    if (!dataset) return E_POINTER;
    *dataset = nullptr;
    return m_place.workspace->Call(IRelationshipClass::iid, [&] {
        return m_place.workspace->FeatureDatasetOfIn(m_place.version, m_def.id, IRelationshipClass::iid, dataset);
    });
}
// Looks both fields up by name at each call instead of keeping positions. Without a table both
// indexes are -1, though Query does not hand out this interface in that case.
HRESULT RelationshipPart::GetKeyFieldIndexes(LONG, LONG, LONG* originKeyIndex, LONG* destinationKeyIndex) {
    if (!originKeyIndex || !destinationKeyIndex) return E_POINTER;
    *originKeyIndex = m_table ? m_table->FindField(m_def.originForeignKey) : -1;
    *destinationKeyIndex = m_table ? m_table->FindField(m_def.destinationForeignKey) : -1;
    return S_OK;
}
HRESULT RelationshipPart::get_IsAttachmentRelationship(VARIANT_BOOL* isAttachment) {
    if (!isAttachment) return E_POINTER;
    // Read under the workspace's lock because put_IsAttachmentRelationship changes the same field
    // under it.
    return m_place.workspace->Call(IAttachmentRelationship::iid, [&] { return OutBool(m_def.attachment, isAttachment); });
}
HRESULT RelationshipPart::put_IsAttachmentRelationship(VARIANT_BOOL isAttachment) {
    return m_place.workspace->Call(IAttachmentRelationship::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_place.workspace->CheckOpen(IAttachmentRelationship::iid); FAILED(hr)) return hr;
        // Any value other than VARIANT_FALSE counts as true, so a caller that passes 1 instead of
        // VARIANT_TRUE gets what it means.
        bool value = isAttachment != VARIANT_FALSE;
        HRESULT hr = m_place.workspace->WriteStep(IAttachmentRelationship::iid, "RelationshipClass::put_IsAttachmentRelationship",
                                                  u"The relationship class could not be changed.",
                                                  [&] { return model::SetAttachment(m_place.workspace->Db(), m_def.id, value); });
        // The copy in memory follows the catalog: it changes after the write has succeeded, so a
        // failed write leaves both at the old value.
        if (SUCCEEDED(hr)) m_def.attachment = value;
        return hr;
    });
}

// --- VersionedPart ---

bool VersionedPart::Query(REFIID riid, void** ppv) { return Answer<IVersionedObject>(this, riid, ppv); }

HRESULT VersionedPart::get_Version(IVersion** version) {
    if (!version) return E_POINTER;
    *version = nullptr;
    // The version object is opened from its id when asked for; the part keeps no counted reference
    // to hand out.
    return m_place.workspace->Call(IVersionedObject::iid, [&] {
        return OpenVersion(m_place.workspace, VersionIdOf(m_place.version), IVersion::iid, reinterpret_cast<void**>(version));
    });
}
HRESULT VersionedPart::get_IsRegisteredAsVersioned(VARIANT_BOOL* registered) {
    if (!registered) return E_POINTER;
    *registered = VARIANT_FALSE;
    return m_place.workspace->Call(IVersionedObject::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_place.workspace->CheckOpen(IVersionedObject::iid); FAILED(hr)) return hr;
        bool value = false;
        // The flag is read from the catalog each time, not kept in the part, so a registration
        // made through another object of the same dataset is seen here.
        HRESULT hr = model::GetFlag(m_place.workspace->Db(), m_place.Id(), model::Flag::Versioned, value);
        if (FAILED(hr)) return Fail(hr, IVersionedObject::iid, u"The catalog of the workspace could not be read.");
        return OutBool(value, registered);
    });
}
// Sets or clears the Versioned flag of the dataset in the catalog; no rows or table layouts are
// touched here. The write goes through WriteStep, which is given the source name and the message
// for a failure.
HRESULT VersionedPart::RegisterAsVersioned(VARIANT_BOOL registered) {
    return m_place.workspace->Call(IVersionedObject::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_place.workspace->CheckOpen(IVersionedObject::iid); FAILED(hr)) return hr;
        bool value = registered != VARIANT_FALSE;
        return m_place.workspace->WriteStep(IVersionedObject::iid, "VersionedObject::RegisterAsVersioned",
                                            u"The registration could not be written.", [&] {
                                                return model::SetFlag(m_place.workspace->Db(), m_place.Id(),
                                                                      model::Flag::Versioned, value);
                                            });
    });
}

// --- LoadPart ---

bool LoadPart::Query(REFIID riid, void** ppv) {
    // The chain stops at the first part that matches, so one call adds one reference at most.
    return Answer<ILoadOnlyMode>(this, riid, ppv) || Answer<ILoadSession>(this, riid, ppv) ||
           Answer<IRowConversionRequest>(this, riid, ppv) || Answer<IDatasetEditInfo>(this, riid, ppv) ||
           Answer<IDatasetLoadInfo>(this, riid, ppv);
}

// Needs no usable table, unlike the setter: the mode is a member of this part and can still be
// read after the table was deleted.
HRESULT LoadPart::get_LoadOnlyMode(VARIANT_BOOL* on) {
    return m_table->Call(ILoadOnlyMode::iid, [&] { return OutBool(m_loadOnly, on); });
}
HRESULT LoadPart::put_LoadOnlyMode(VARIANT_BOOL on) {
    return m_table->Call(ILoadOnlyMode::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_table->CheckUsable(ILoadOnlyMode::iid); FAILED(hr)) return hr;
        // The mode is kept in memory and lasts as long as this part; nothing is written to the
        // catalog, in contrast to put_RequiresRowConversion.
        m_loadOnly = on != VARIANT_FALSE;
        return S_OK;
    });
}
HRESULT LoadPart::BeginLoad() {
    return m_table->Call(ILoadSession::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_table->CheckUsable(ILoadSession::iid); FAILED(hr)) return hr;
        // Sessions do not nest. A second BeginLoad gives S_FALSE and counts nothing, so after two
        // calls a single EndLoad ends the session.
        if (m_loading) return S_FALSE;
        m_loading = true;
        return S_OK;
    });
}
HRESULT LoadPart::EndLoad() {
    return m_table->Call(ILoadSession::iid, [&]() -> HRESULT {
        // There is no CheckUsable here, so a session can be ended after the table has become
        // unusable. S_FALSE tells that none was running.
        if (!m_loading) return S_FALSE;
        m_loading = false;
        return S_OK;
    });
}
HRESULT LoadPart::get_IsLoading(VARIANT_BOOL* loading) {
    return m_table->Call(ILoadSession::iid, [&] { return OutBool(m_loading, loading); });
}
HRESULT LoadPart::get_RequiresRowConversion(VARIANT_BOOL* required) {
    if (!required) return E_POINTER;
    *required = VARIANT_FALSE;
    return m_table->Call(IRowConversionRequest::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_table->CheckUsable(IRowConversionRequest::iid); FAILED(hr)) return hr;
        bool value = false;
        // The flag belongs to the table's catalog entry, found by the id of its definition, and is
        // read anew at each call. The result was preset to VARIANT_FALSE, so a failure leaves a
        // defined value.
        HRESULT hr = model::GetFlag(m_table->GetWorkspace()->Db(), m_table->Def()->id, model::Flag::RowConversion, value);
        if (FAILED(hr)) return Fail(hr, IRowConversionRequest::iid, u"The catalog of the workspace could not be read.");
        return OutBool(value, required);
    });
}
HRESULT LoadPart::put_RequiresRowConversion(VARIANT_BOOL required) {
    return m_table->Call(IRowConversionRequest::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_table->CheckUsable(IRowConversionRequest::iid); FAILED(hr)) return hr;
        Workspace* ws = m_table->GetWorkspace();
        // Written to the catalog, so the flag outlives this table object and is seen by others
        // that read the same entry.
        return ws->WriteStep(IRowConversionRequest::iid, "Table::put_RequiresRowConversion", u"The flag could not be written.",
                             [&] {
                                 return model::SetFlag(ws->Db(), m_table->Def()->id, model::Flag::RowConversion,
                                                       required != VARIANT_FALSE);
                             });
    });
}
HRESULT LoadPart::get_IsBeingEdited(VARIANT_BOOL* edited) {
    // The answer is the edit state of the whole workspace: it is true while an edit is open there,
    // even when this table has no changes.
    return m_table->Call(IDatasetEditInfo::iid, [&] { return OutBool(m_table->GetWorkspace()->IsEditing(), edited); });
}
// Serves both CanEdit and CanLoad. A deleted table or a closed workspace answers VARIANT_FALSE
// instead of an error, so callers can ask at any time.
HRESULT LoadPart::Writable(VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    return m_table->Call(IDatasetLoadInfo::iid, [&] {
        Workspace* ws = m_table->GetWorkspace();
        // IsOpen has to be tested on its own: IsReadOnly returns false for a closed connection,
        // and without this test a closed workspace would count as writable.
        bool writable = !m_table->IsDeleted() && ws->Db().IsOpen() && !ws->IsReadOnly();
        return OutBool(writable, out);
    });
}
HRESULT LoadPart::get_CanEdit(VARIANT_BOOL* canEdit) { return Writable(canEdit); }
HRESULT LoadPart::get_CanLoad(VARIANT_BOOL* canLoad) { return Writable(canLoad); }

// --- Table ---

TableModel::TableModel(Table* table, IUnknown* outer, const DatasetPlace& place) : versioned(outer, place), load(outer, table), attachments(outer, table) {}

// Builds the parts that go with this table: versioned, load and attachment sides, and the
// relationship side for a relationship class. The model is completed in a local pointer and put in
// place last, so a failure on the way leaves m_model as it was.
HRESULT Table::MakeModel(VersionWorkspace* version) {
    return com::Guard(IFeatureWorkspace::iid, [&]() -> HRESULT {
        DatasetPlace place{m_workspace, version, 0, m_def};
        IUnknown* outer = static_cast<ITable*>(this);
        std::unique_ptr<TableModel, TableModelDeleter> model(new TableModel(this, outer, place));
        if (version) {
            // versionRef holds a counted reference for as long as the model lives, next to the
            // plain pointer that Version() returns. It is obtained first, so a version that cannot
            // be opened leaves no model behind.
            HRESULT hr = OpenVersion(m_workspace, VersionIdOf(version), IUnknown::iid, reinterpret_cast<void**>(&model->versionRef));
            if (FAILED(hr)) return hr;
            model->version = version;
        }
        // The type alone is not enough: id 0 names no catalog entry to load. When the entry exists
        // but has no relationship record (S_FALSE), the table is still given a model, without the
        // relationship part, and then does not answer IRelationshipClass.
        if (m_def->type == tavoDTRelationshipClass && m_def->id != 0) {
            RelDef rel;
            HRESULT hr = model::LoadRelationship(m_workspace->Db(), m_def->id, rel);
            if (FAILED(hr)) return Fail(hr, IFeatureWorkspace::iid, u"The catalog of the workspace could not be read.");
            if (hr == S_OK) model->relationship = std::make_unique<RelationshipPart>(outer, place, std::move(rel), m_def);
        }
        m_model = std::move(model);
        return S_OK;
    });
}

// Null stands for the base workspace, both for a table without a model and for one made without a
// version. ModelKey and the opening methods read null the same way.
VersionWorkspace* Table::Version() const { return m_model ? m_model->version : nullptr; }

HRESULT Table::QueryInterface(REFIID riid, void** ppv) {
    // The C++ class implements the feature class interfaces for tables of every type, so the base
    // lookup would hand them out for a plain table too. They have to be refused before it is
    // asked.
    if ((riid == IFeatureClass::iid || riid == IGeoDataset::iid) && !IsFeatureClass()) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT hr = Base::QueryInterface(riid, ppv);
    // Attribute rules are asked before the model is tested, so a table without a model can answer
    // them; the parts below need the model.
    if (hr == E_NOINTERFACE && QueryAttributeRules(riid, ppv)) return S_OK;
    if (hr != E_NOINTERFACE || !m_model) return hr;
    if (m_model->relationship && m_model->relationship->Query(riid, ppv)) return S_OK;
    if (m_workspace->Kind().versions && m_model->versioned.Query(riid, ppv)) return S_OK;
    if (m_model->load.Query(riid, ppv)) return S_OK;
    if (m_model->attachments.Query(riid, ppv)) return S_OK;
    // This interface is asked for last, after the parts have declined, and it has a lookup of its
    // own that takes the table.
    if (riid == INetworkClass::iid) return QueryNetworkClass(this, ppv);
    return E_NOINTERFACE;
}

// Collects the relationship classes this class takes part in, limited by role. The definitions are
// read first and each class is then opened as an object, so one that cannot be opened fails the
// whole call and *classes stays null.
HRESULT Table::get_RelationshipClasses(tavoRelRole role, IEnumRelationshipClass** classes) {
    if (!classes) return E_POINTER;
    *classes = nullptr;
    return Call(IObjectClass::iid, [&]() -> HRESULT {
        // A caller can pass any number as an enum value, so the range is tested before it reaches
        // the catalog query.
        if (role < tavoRelRoleAny || role > tavoRelRoleDestination)
            return Fail(E_INVALIDARG, IObjectClass::iid, u"The role is not one of the relationship roles.");
        if (HRESULT hr = CheckUsable(IObjectClass::iid); FAILED(hr)) return hr;
        std::vector<RelDef> defs;
        HRESULT hr = model::RelationshipsOf(m_workspace->Db(), m_def->id, role, defs);
        if (FAILED(hr)) return Fail(hr, IObjectClass::iid, u"The catalog of the workspace could not be read.");
        auto e = com::MakeObject<RelationshipEnum>();
        if (!e) return com::OutOfMemory(IObjectClass::iid);
        for (const RelDef& d : defs) {
            ComPtr<IRelationshipClass> r;
            // Opened in this table's version, so that the classes reached through the relationship
            // are of that version as well.
            hr = m_workspace->OpenRelationshipClassIn(Version(), d.name.c_str(), &r);
            if (FAILED(hr)) return hr;
            e->m_items.push_back(std::move(r));
        }
        *classes = e.Detach();
        return S_OK;
    });
}

// --- Workspace ---

HRESULT Workspace::QueryInterface(REFIID riid, void** ppv) {
    // The workspace's own interfaces win, then the replica, release, extension and item catalog
    // sides. The version interfaces come last and depend on the kind of workspace and on a model
    // being there.
    HRESULT hr = Object::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE) return hr;
    if (m_replicaSides && QueryReplicaSides(*m_replicaSides, riid, ppv)) return S_OK;
    if (release::QuerySide(this, riid, ppv) || QueryExtensionContainer(this, riid, ppv)) return S_OK;
    if (itemcatalog::QuerySides(this, riid, ppv)) return S_OK;
    if (!m_kind->versions || !m_model) return hr;
    // The base workspace answers as the default version itself; no separate version object is
    // opened for it.
    if (Answer<IVersion>(&m_model->defaultVersion, riid, ppv)) return S_OK;
    if (Answer<IVersionedWorkspace>(&m_model->versioned, riid, ppv)) return S_OK;
    return E_NOINTERFACE;
}

bool Workspace::IsReadOnly() const noexcept {
    // sqlite3_db_readonly gives 1 for read-only, 0 for writable and -1 for an unknown database
    // name, so the comparison with 1 keeps -1 from counting as read-only. A closed connection
    // gives false.
    return m_connection.IsOpen() && sqlite3_db_readonly(m_connection.Handle(), "main") == 1;
}

HRESULT Workspace::OpenRelationshipClass(LPCOLESTR name, IRelationshipClass** relationshipClass) {
    if (!relationshipClass) return E_POINTER;
    *relationshipClass = nullptr;
    return Call(IFeatureWorkspace::iid, [&] { return OpenRelationshipClassIn(nullptr, name, relationshipClass); });
}

// Opens a relationship class in a version, or in the base workspace when version is null. It
// clears *out without a test, so callers must pass a valid pointer. A class with a table is opened
// as that table, whose model answers IRelationshipClass; one without a table gets a
// RelationshipClassObject.
HRESULT Workspace::OpenRelationshipClassIn(VersionWorkspace* version, LPCOLESTR name, IRelationshipClass** out) {
    constexpr REFIID iid = IFeatureWorkspace::iid;
    *out = nullptr;
    TableDef def;
    HRESULT hr = FindCatalogItem(*this, name, tavoDTRelationshipClass, iid, def);
    if (FAILED(hr)) return hr;
    RelDef rel;
    // Runs just when the item was found, so S_FALSE further down covers both a missing item and an
    // item without a relationship record.
    if (hr == S_OK) hr = model::LoadRelationship(m_connection, def.id, rel);
    if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
    if (hr == S_FALSE) return Fail(GDB_E_TABLE_NOT_FOUND, iid, u"The relationship class was not found.");
    if (rel.HasTable()) {
        ComPtr<ITable> table;
        hr = OpenTableIn(version, def.name.c_str(), &table);
        if (FAILED(hr)) return hr;
        return table->QueryInterface(IRelationshipClass::iid, reinterpret_cast<void**>(out));
    }
    // The key joins the version and the folded name: "Owns" and "OWNS" lead to the same entry,
    // while two versions of the class have one each.
    std::u16string key = ModelKey(version, FoldCase(def.name));
    ComPtr<RelationshipClassObject> object;
    hr = OpenListed(iid, Model().relationships, key, object, [&](ComPtr<RelationshipClassObject>& made) {
        DatasetPlace place{this, version, def.id, nullptr};
        // rel is moved into the new object, so it must not be read after this point; the code
        // below uses the object instead. The key goes along because Forget needs it later.
        made = com::MakeObject<RelationshipClassObject>(place, std::move(rel), def.guid, key);
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    return object->QueryInterface(IRelationshipClass::iid, reinterpret_cast<void**>(out));
}

namespace {

// The definition of a class of this workspace handed in as an object class.
HRESULT ClassDef(Workspace* ws, IObjectClass* cls, TableDef& def) {
    constexpr REFIID iid = IFeatureWorkspace::iid;
    if (!cls) return Fail(E_INVALIDARG, iid, u"No origin or destination class was given.");
    ComPtr<IDataset> dataset;
    ComPtr<IWorkspace> owner;
    // A class opened in a version has a version workspace as its owner; BaseWorkspaceOf takes that
    // back to the base, so such a class is accepted as long as the base is this workspace.
    if (FAILED(cls->QueryInterface(IDataset::iid, reinterpret_cast<void**>(&dataset))) || !dataset ||
        FAILED(dataset->get_Workspace(&owner)) || BaseWorkspaceOf(owner.Get()) != ws)
        return Fail(E_INVALIDARG, iid, u"The related classes must be classes of this workspace.");
    LONG id = 0;
    if (FAILED(cls->get_ObjectClassID(&id))) return Fail(E_INVALIDARG, iid, u"The class id could not be read.");
    std::u16string name;
    tavoDatasetType type;
    // The definition is loaded from the catalog in two steps, id to name and name to definition,
    // not taken from the object. S_FALSE from either step means the class is no longer listed.
    HRESULT hr = model::ItemName(ws->Db(), id, name, type);
    if (hr == S_OK) hr = catalog::Load(ws->Db(), name, def);
    if (hr == S_FALSE) return Fail(E_INVALIDARG, iid, u"The related class is not in the catalog.");
    if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
    return S_OK;
}

// A field of a relationship class's table that holds the keys of the class's key field.
HRESULT KeyField(const FieldDef& key, const std::u16string& name, ComPtr<IField>& out) {
    FieldDef f;
    f.name = name;
    // The new field must hold the key's values without taking over its role. The table has an
    // object id of its own, so an object id key becomes a plain integer and a global id key a
    // GUID. Other types keep their sizes: a text key of length 20 gives a text field of length 20.
    switch (key.type) {
        case tavoFieldTypeOID:
            f.type = tavoFieldTypeInteger;
            break;
        case tavoFieldTypeGlobalID:
            f.type = tavoFieldTypeGUID;
            break;
        default:
            f.type = key.type;
            f.length = key.length;
            f.precision = key.precision;
            f.scale = key.scale;
            break;
    }
    out = com::MakeObject<Field>(f, false);
    return out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// Checks every argument before anything is written, then takes one of two ways. A class without a
// table needs a catalog entry and a relationship record, and its foreign key must already be a
// field of the destination class. A class with a table gets one created from the two foreign keys
// and the caller's fields. Both ways end in writeAndOpen, which hands out the opened class.
HRESULT Workspace::CreateRelationshipClass(LPCOLESTR name, IObjectClass* origin, IObjectClass* destination,
                                           LPCOLESTR forwardLabel, LPCOLESTR backwardLabel, tavoRelCardinality cardinality,
                                           tavoRelNotification notification, VARIANT_BOOL isComposite,
                                           VARIANT_BOOL isAttributed, IFields* relationshipFields,
                                           LPCOLESTR originPrimaryKey, LPCOLESTR destinationPrimaryKey,
                                           LPCOLESTR originForeignKey, LPCOLESTR destinationForeignKey,
                                           IRelationshipClass** relationshipClass) {
    if (!relationshipClass) return E_POINTER;
    *relationshipClass = nullptr;
    return Call(IFeatureWorkspace::iid, [&]() -> HRESULT {
        constexpr REFIID iid = IFeatureWorkspace::iid;
        if (HRESULT hr = CheckOpen(iid); FAILED(hr)) return hr;
        const char* source = "Workspace::CreateRelationshipClass";
        const char16_t* text = u"The relationship class could not be created.";
        RelDef rel;
        // The class's records are written only when the class object handed out can be made.
        auto writeAndOpen = [&](auto&& write) -> HRESULT {
            return WriteAndOpen(*this, iid, source, text, relationshipClass, write, [&](IRelationshipClass** made) {
                return OpenRelationshipClassIn(nullptr, rel.name.c_str(), made);
            });
        };
        // Results other than S_OK are refused, success codes such as S_FALSE included.
        if (ParseName(name, rel.name) != S_OK) return Fail(E_INVALIDARG, iid, u"The relationship class name is not valid.");
        if (cardinality < tavoRelCardinalityOneToOne || cardinality > tavoRelCardinalityManyToMany)
            return Fail(E_INVALIDARG, iid, u"The cardinality is not one of the relationship cardinalities.");
        if (notification < tavoRelNotificationNone || notification > tavoRelNotificationBoth)
            return Fail(E_INVALIDARG, iid, u"The notification is not one of the relationship notifications.");
        TableDef from, to;
        if (HRESULT hr = ClassDef(this, origin, from); FAILED(hr)) return hr;
        if (HRESULT hr = ClassDef(this, destination, to); FAILED(hr)) return hr;
        rel.originId = from.id;
        // The two ids may be equal: nothing here keeps a class from being related to itself.
        rel.destinationId = to.id;
        rel.cardinality = cardinality;
        rel.notification = notification;
        rel.composite = isComposite != VARIANT_FALSE;
        rel.attributed = isAttributed != VARIANT_FALSE;
        rel.forwardLabel = ToText(forwardLabel);
        rel.backwardLabel = ToText(backwardLabel);
        rel.originPrimaryKey = std::u16string(Trim(ToText(originPrimaryKey)));
        rel.originForeignKey = std::u16string(Trim(ToText(originForeignKey)));
        LONG originKey = from.FindField(rel.originPrimaryKey);
        if (originKey < 0) return Fail(E_INVALIDARG, iid, u"The origin primary key is not a field of the origin class.");
        // The record takes the spelling of the field in the class's definition in place of the
        // caller's.
        rel.originPrimaryKey = from.fields[static_cast<size_t>(originKey)].name;

        HRESULT hr = catalog::NameInUse(m_connection, rel.name);
        // S_OK means here that the name is taken, and S_FALSE that it is free, so success is the
        // case to refuse.
        if (hr == S_OK) return Fail(GDB_E_TABLE_EXISTS, iid, u"A dataset of that name exists already.");
        if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");

        // Asked after cardinality and attributed are set, because a many-to-many or attributed
        // class is one with a table. In the branch below the destination keys are not read and
        // stay empty, as IRelationshipClass describes.
        if (!rel.HasTable()) {
            // The relationship is kept in the destination class's rows, so the field is looked up
            // in that class and not in the origin.
            LONG foreignKey = to.FindField(rel.originForeignKey);
            if (foreignKey < 0) return Fail(E_INVALIDARG, iid, u"The origin foreign key is not a field of the destination class.");
            rel.originForeignKey = to.fields[static_cast<size_t>(foreignKey)].name;
            TableDef item;
            item.name = rel.name;
            item.type = tavoDTRelationshipClass;
            // The text form of a GUID has 32 digits, 4 hyphens and 2 braces, 38 characters, and
            // the array has room for the terminator as the 39th. The assign below takes the 38
            // without it.
            char16_t guid[39];
            if (HRESULT g = NewGuidText(guid); FAILED(g)) return Fail(g, iid, u"No GUID could be made.");
            item.guid.assign(guid, 38);
            return writeAndOpen([&] {
                // The entry and the record go into one step. The insert comes first because the
                // record needs the new id, which is then both the dataset id and the relationship
                // class id.
                return WriteStep(iid, source, text, [&] {
                    int rc = catalog::Insert(m_connection, item);
                    rel.id = item.id;
                    return rc == SQLITE_OK ? model::InsertRelationship(m_connection, rel) : rc;
                });
            });
        }

        // A table of its own: an object id, the two foreign keys, the caller's fields.
        rel.destinationPrimaryKey = std::u16string(Trim(ToText(destinationPrimaryKey)));
        rel.destinationForeignKey = std::u16string(Trim(ToText(destinationForeignKey)));
        // The destination key is looked up before the table is made, since its field decides the
        // type of the second foreign key.
        LONG destinationKey = to.FindField(rel.destinationPrimaryKey);
        if (destinationKey < 0)
            return Fail(E_INVALIDARG, iid, u"The destination primary key is not a field of the destination class.");
        rel.destinationPrimaryKey = to.fields[static_cast<size_t>(destinationKey)].name;
        // Here the foreign keys name new columns, so they must be valid names and differ without
        // regard to case: "OwnerID" and "OWNERID" would clash in one table.
        if (!IsValidName(rel.originForeignKey) || !IsValidName(rel.destinationForeignKey) ||
            EqualNoCase(rel.originForeignKey, rel.destinationForeignKey))
            return Fail(E_INVALIDARG, iid, u"The foreign keys of the relationship table are not valid.");
        // The table's fields in their order: the object id (the caller's, when given), the
        // two foreign keys, the caller's other fields.
        std::vector<ComPtr<IField>> ordered(3), others;
        // Keeps a lack of memory apart from bad input: E_OUTOFMEMORY is reported as such, other
        // failures become E_INVALIDARG.
        auto unreadable = [&](HRESULT hr) {
            return hr == E_OUTOFMEMORY ? com::OutOfMemory(iid) : Fail(E_INVALIDARG, iid, u"The relationship fields could not be read.");
        };
        // Stays 0 when the caller gives no fields, so the loop is skipped and the table has just
        // the object id and the two keys.
        LONG count = 0;
        if (relationshipFields)
            if (HRESULT read = relationshipFields->get_FieldCount(&count); FAILED(read)) return unreadable(read);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IField> f;
            FieldDef fd;
            HRESULT read = relationshipFields->get_Field(i, &f);
            // A successful call that returns no field is treated as invalid input, since
            // ReadFieldDef needs one.
            if (SUCCEEDED(read)) read = f ? ReadFieldDef(f, fd) : E_INVALIDARG;
            if (FAILED(read)) return unreadable(read);
            // The key columns are added by this method, so a caller's field of the same name would
            // appear twice in the table.
            if (EqualNoCase(fd.name, rel.originForeignKey) || EqualNoCase(fd.name, rel.destinationForeignKey))
                return Fail(E_INVALIDARG, iid, u"A relationship field has the name of a foreign key.");
            // The first object id field takes the first place and the rest keep their order after
            // the keys: Note, an object id and Rank become object id, origin key, destination key,
            // Note, Rank.
            if (fd.type == tavoFieldTypeOID && !ordered[0]) ordered[0] = std::move(f);
            else others.push_back(std::move(f));
        }
        // A caller who gave no object id field gets one named OBJECTID, neither nullable nor
        // editable.
        if (!ordered[0]) {
            FieldDef oid;
            oid.name = u"OBJECTID";
            oid.type = tavoFieldTypeOID;
            oid.nullable = false;
            oid.editable = false;
            ordered[0] = com::MakeObject<Field>(oid, false);
            if (!ordered[0]) return com::OutOfMemory(iid);
        }
        // Each key column takes its type from the primary key it points to: the first from the
        // origin's field, the second from the destination's.
        if (FAILED(KeyField(from.fields[static_cast<size_t>(originKey)], rel.originForeignKey, ordered[1])) ||
            FAILED(KeyField(to.fields[static_cast<size_t>(destinationKey)], rel.destinationForeignKey, ordered[2])))
            return com::OutOfMemory(iid);
        // Slots 0 to 2 are filled by now, so the caller's other fields follow from position 3.
        ordered.insert(ordered.end(), others.begin(), others.end());
        auto fields = com::MakeObject<Fields>();
        if (!fields) return com::OutOfMemory(iid);
        for (const auto& f : ordered)
            if (HRESULT added = fields->AddField(f); FAILED(added)) return added;
        // The table, its catalog entry as a relationship class and the class's record are
        // one write: all or nothing.
        return writeAndOpen([&]() -> HRESULT {
            {
                // The new table object is let go at the end of this block, before its catalog
                // entry is retyped. MakeModel adds the relationship part just for a definition of
                // type tavoDTRelationshipClass, so the class has to be opened after the change.
                ComPtr<ITable> created;
                HRESULT made = CreateTableLocked(rel.name.c_str(), fields, nullptr, nullptr, u"", &created);
                if (FAILED(made)) return made;
                // The cast relies on the table being one that this workspace has just created. The
                // id is needed by the update and by the relationship record.
                rel.id = static_cast<Table*>(created.Get())->Def()->id;
            }
            return WriteStep(iid, source, text, [&] {
                Statement s;
                // Turns the new table's entry into a relationship class, which is what MakeModel
                // and OpenRelationshipClassIn go by. The record is inserted after this has
                // succeeded.
                int rc = m_connection.Prepare(u"UPDATE GDB_Items SET Type = ? WHERE ID = ?", s);
                if (rc == SQLITE_OK) {
                    sqlite3_bind_int(s.Get(), 1, tavoDTRelationshipClass);
                    sqlite3_bind_int64(s.Get(), 2, rel.id);
                    rc = sqlite3_step(s.Get());
                    // A finished UPDATE gives SQLITE_DONE, which is not SQLITE_OK; without the
                    // change the test below would take success for an error.
                    if (rc == SQLITE_DONE) rc = SQLITE_OK;
                }
                return rc == SQLITE_OK ? model::InsertRelationship(m_connection, rel) : rc;
            });
        });
    });
}

// --- names ---

HRESULT MakeDatasetFullName(Workspace* workspace, VersionWorkspace* version, const std::u16string& name, tavoDatasetType type,
                            LONG classId, IName** out) {
    // The name object carries the dataset's name, type and class id together with a name for its
    // workspace or version, and no pointer to the open dataset. *out is written after the
    // workspace name was made, so on failure it keeps the caller's value.
    auto n = com::MakeObject<TableName>();
    if (!n) return com::OutOfMemory(IDataset::iid);
    n->m_name = name;
    n->m_type = type;
    n->m_classId = classId;
    HRESULT hr = MakeVersionWorkspaceName(workspace, version, &n->m_workspace);
    if (FAILED(hr)) return hr;
    *out = static_cast<IName*>(n.Detach());
    return S_OK;
}

}  // namespace gdb
