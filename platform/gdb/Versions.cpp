// Versions: the catalog's version records, the version workspaces that open on the
// workspace's connection, and the versioned-workspace side.
#include <sqlite3.h>

#include "platform/com/Guard.h"
#include "platform/com/Variant.h"
#include "platform/gdb/Domain.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ModelImpl.h"
#include "platform/gdb/internal/NamesImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/Values.h"
#include "platform/gdb/internal/ServerCatalog.h"
#include "platform/gdb/internal/WorkspaceImpl.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb {

namespace {

// Key of the Model().versions map. OpenVersion inserts under it, VersionPart::Delete and the
// VersionWorkspace destructor look up by it, so they all have to build it here. The digits are
// ASCII, so widening char by char is exact: id 42 becomes u"42".
std::u16string IdKey(LONGLONG id) {
    std::string t = std::to_string(id);
    return std::u16string(t.begin(), t.end());
}

// A part of a version name: not empty, at most 62 units, no '.', no control characters.
bool IsVersionNamePart(std::u16string_view part) {
    if (part.empty() || part.size() > 62) return false;
    for (char16_t c : part)
        if (c == u'.' || c < 0x20 || c == 0x7F) return false;
    return true;
}

// "owner.name" or "name".
bool SplitVersionName(std::u16string_view full, std::u16string& owner, std::u16string& name) {
    full = Trim(full);
    // Splits at the first dot and leaves a later one in the name, where IsVersionNamePart refuses
    // it: "a.b.c" gives owner "a" and name "b.c", hence false. ".x" fails on its empty owner. Both
    // outputs are written even when the answer is false, so use them only after true.
    size_t dot = full.find(u'.');
    if (dot == std::u16string_view::npos) {
        // An empty owner tells the caller that none was given. CreateVersion then fills in the
        // parent's owner, while FindVersionRecord passes the empty owner on to the lookup.
        owner.clear();
        name.assign(full);
        return IsVersionNamePart(name);
    }
    owner.assign(Trim(full.substr(0, dot)));
    name.assign(Trim(full.substr(dot + 1)));
    return IsVersionNamePart(owner) && IsVersionNamePart(name);
}

HRESULT OutDate(DATE d, VARIANT* out) {
    if (!out) return E_POINTER;
    // VariantInit sets the type without freeing what the VARIANT held before, so the caller must
    // pass one that owns nothing.
    VariantInit(out);
    out->vt = VT_DATE;
    out->date = d;
    return S_OK;
}

// A snapshot of a version record.
class VersionInfo final : public com::Object<IVersionInfo> {
public:
    // Takes its own copy of the record, so later changes to the version don't show in this object;
    // a new one has to be fetched through VersionPart::get_VersionInfo.
    VersionInfo(Workspace* workspace, VersionDef def) : m_workspace(workspace), m_def(std::move(def)) {}
    HRESULT get_VersionName(BSTR* name) override {
        return com::Guard(IVersionInfo::iid, [&] { return OutText(m_def.FullName(), name); });
    }
    HRESULT get_Description(BSTR* description) override { return OutText(m_def.description, description); }
    HRESULT get_Access(tavoVersionAccess* access) override {
        if (!access) return E_POINTER;
        *access = m_def.access;
        return S_OK;
    }
    HRESULT get_Created(VARIANT* moment) override { return OutDate(m_def.created, moment); }
    HRESULT get_Modified(VARIANT* moment) override { return OutDate(m_def.modified, moment); }
    HRESULT get_Parent(IVersionInfo** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        // A parentId of 0 marks a version without a parent. S_FALSE passes a FAILED test, so
        // callers have to look at the pointer or compare with S_OK.
        if (!m_def.parentId) return S_FALSE;
        // Unlike the other getters, which answer from the copy, this one reads the database, so it
        // needs an open workspace and returns the parent as it is now, not as it was when this
        // snapshot was taken.
        return m_workspace->Call(IVersionInfo::iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(IVersionInfo::iid); FAILED(hr)) return hr;
            VersionDef def;
            HRESULT hr = model::LoadVersion(m_workspace->Db(), m_def.parentId, def);
            // VersionPart::Delete refuses a version that has children, but a snapshot can outlive
            // its own version; once that is deleted the parent can go too, and the stored parentId
            // then finds no record.
            if (hr == S_FALSE) return Fail(GDB_E_VERSION_NOT_FOUND, IVersionInfo::iid, u"The parent version was deleted.");
            if (FAILED(hr)) return Fail(hr, IVersionInfo::iid, u"The version could not be read.");
            auto info = com::MakeObject<VersionInfo>(m_workspace.Get(), std::move(def));
            if (!info) return com::OutOfMemory(IVersionInfo::iid);
            *parent = info.Detach();
            return S_OK;
        });
    }
    HRESULT get_StateID(LONGLONG* stateId) override {
        if (!stateId) return E_POINTER;
        *stateId = m_def.stateId;
        return S_OK;
    }

private:
    // Held by reference because the snapshot may outlive whatever workspace object the client got
    // it from, and get_Parent still needs the connection.
    ComPtr<Workspace> m_workspace;
    VersionDef m_def;
};

}  // namespace

// A version other than "DEFAULT", opened as a workspace on the workspace's connection. It
// hands every call on to the workspace; what differs is its name ("VERSION" in its
// connection properties and names), the datasets it opens (objects of their own, whose
// workspace it is) and the version its edit sessions edit.
class VersionWorkspace final : public com::Object<IWorkspace, IFeatureWorkspace, IDataset, ITransactions, ISQLSyntax,
                                                  IWorkspaceEdit, IWorkspaceDomains> {
public:
    // Of the record only the id and the full name are kept. Access, description and dates are read
    // again by VersionPart on each call, so they can't go stale here.
    VersionWorkspace(Workspace* base, const VersionDef& def)
        : m_baseRef(base),
          m_base(base),
          m_id(def.id),
          m_fullName(def.FullName()),
          m_version(static_cast<IWorkspace*>(this), base, def.id),
          m_versioned(static_cast<IWorkspace*>(this), base) {}

    LONGLONG Id() const { return m_id; }
    const std::u16string& FullName() const { return m_fullName; }
    // Borrowed pointer, good for as long as this version workspace is alive.
    Workspace* Base() const { return m_base; }
    // Called by VersionPart::Delete once the record is gone. Nothing resets the flag: from then on
    // Usable refuses to open or create datasets or to start editing through this object.
    void MarkDeleted() { m_deleted = true; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        HRESULT hr = Object::QueryInterface(riid, ppv);
        // Object answers for the interfaces in the base list. IVersion and IVersionedWorkspace are
        // implemented by member objects instead, so they are tried only after E_NOINTERFACE; any
        // other result, good or bad, goes back as it is.
        if (hr != E_NOINTERFACE) return hr;
        if (riid == IVersion::iid) *ppv = static_cast<IVersion*>(&m_version);
        else if (riid == IVersionedWorkspace::iid) *ppv = static_cast<IVersionedWorkspace*>(&m_versioned);
        else return E_NOINTERFACE;
        // Counted on this object, not on the part: the parts are members and live exactly as long
        // as it does.
        AddRef();
        return S_OK;
    }

    // IWorkspace
    HRESULT get_ConnectionProperties(IPropertySet** properties) override {
        if (!properties) return E_POINTER;
        *properties = nullptr;
        // No Usable check: the properties are built from the cached full name and the workspace,
        // not from the version's record.
        return m_base->Call(IWorkspace::iid, [&]() -> HRESULT {
            ComPtr<IWorkspaceName> name;
            HRESULT hr = MakeVersionWorkspaceName(m_base, this, &name);
            if (FAILED(hr)) return hr;
            return name->get_ConnectionProperties(properties);
        });
    }
    HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) override { return m_base->get_WorkspaceFactory(factory); }
    HRESULT get_PathName(BSTR* path) override { return m_base->get_PathName(path); }
    HRESULT get_Type(tavoWorkspaceType* type) override { return m_base->get_Type(type); }
    HRESULT IsDirectory(VARIANT_BOOL* isDirectory) override { return m_base->IsDirectory(isDirectory); }
    HRESULT Exists(VARIANT_BOOL* exists) override { return m_base->Exists(exists); }
    HRESULT ExecuteSQL(LPCOLESTR sql) override { return m_base->ExecuteSQL(sql); }

    // IFeatureWorkspace
    HRESULT OpenTable(LPCOLESTR name, ITable** table) override {
        if (!table) return E_POINTER;
        *table = nullptr;
        return m_base->Call(IFeatureWorkspace::iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(IFeatureWorkspace::iid); FAILED(hr)) return hr;
            return m_base->OpenTableIn(this, name, table);
        });
    }
    HRESULT CreateTable(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LPCOLESTR configKeyword,
                        ITable** table) override {
        // The base creates the table as its own object, which would report the base as its
        // workspace. CreateHere therefore drops that object and opens the table again with
        // OpenTableIn, passing this version.
        return CreateHere(
            "VersionWorkspace::CreateTable", u"The table could not be created.",
            [&](ITable** created) { return m_base->CreateTable(name, fields, clsid, extClsid, configKeyword, created); },
            [&](LPCOLESTR made, ITable** mine) { return m_base->OpenTableIn(this, made, mine); }, table);
    }
    HRESULT OpenFeatureClass(LPCOLESTR name, IFeatureClass** featureClass) override {
        if (!featureClass) return E_POINTER;
        *featureClass = nullptr;
        return m_base->Call(IFeatureWorkspace::iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(IFeatureWorkspace::iid); FAILED(hr)) return hr;
            return m_base->OpenFeatureClassIn(this, name, featureClass);
        });
    }
    HRESULT CreateFeatureClass(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LONG featureType,
                               LPCOLESTR shapeFieldName, LPCOLESTR configKeyword, IFeatureClass** featureClass) override {
        if (!featureClass) return E_POINTER;
        *featureClass = nullptr;
        return m_base->Call(IFeatureWorkspace::iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(IFeatureWorkspace::iid); FAILED(hr)) return hr;
            // No detour through CreateHere: CreateFeatureClassIn takes the version itself and so
            // returns an object that already belongs to it.
            return m_base->CreateFeatureClassIn(this, name, fields, clsid, extClsid, configKeyword,
                                                FeatureClassInfo{featureType, shapeFieldName}, featureClass);
        });
    }
    HRESULT OpenRelationshipClass(LPCOLESTR name, IRelationshipClass** relationshipClass) override {
        if (!relationshipClass) return E_POINTER;
        *relationshipClass = nullptr;
        return m_base->Call(IFeatureWorkspace::iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(IFeatureWorkspace::iid); FAILED(hr)) return hr;
            return m_base->OpenRelationshipClassIn(this, name, relationshipClass);
        });
    }
    HRESULT CreateRelationshipClass(LPCOLESTR name, IObjectClass* origin, IObjectClass* destination, LPCOLESTR forwardLabel,
                                    LPCOLESTR backwardLabel, tavoRelCardinality cardinality,
                                    tavoRelNotification notification, VARIANT_BOOL isComposite, VARIANT_BOOL isAttributed,
                                    IFields* relationshipFields, LPCOLESTR originPrimaryKey,
                                    LPCOLESTR destinationPrimaryKey, LPCOLESTR originForeignKey,
                                    LPCOLESTR destinationForeignKey, IRelationshipClass** relationshipClass) override {
        // Goes through CreateHere like CreateTable, since the base's CreateRelationshipClass has
        // no parameter for the version.
        return CreateHere(
            "VersionWorkspace::CreateRelationshipClass", u"The relationship class could not be created.",
            [&](IRelationshipClass** created) {
                return m_base->CreateRelationshipClass(name, origin, destination, forwardLabel, backwardLabel, cardinality,
                                                       notification, isComposite, isAttributed, relationshipFields,
                                                       originPrimaryKey, destinationPrimaryKey, originForeignKey,
                                                       destinationForeignKey, created);
            },
            [&](LPCOLESTR made, IRelationshipClass** mine) { return m_base->OpenRelationshipClassIn(this, made, mine); },
            relationshipClass);
    }

    HRESULT CreateFeatureDataset(LPCOLESTR name, ISpatialReference* spatialReference, IFeatureDataset** dataset) override {
        return CreateHere(
            "VersionWorkspace::CreateFeatureDataset", u"The feature dataset could not be created.",
            [&](IFeatureDataset** created) { return m_base->CreateFeatureDataset(name, spatialReference, created); },
            [&](LPCOLESTR made, IFeatureDataset** mine) { return m_base->OpenFeatureDatasetIn(this, made, mine); }, dataset);
    }
    HRESULT OpenFeatureDataset(LPCOLESTR name, IFeatureDataset** dataset) override {
        if (!dataset) return E_POINTER;
        *dataset = nullptr;
        return m_base->Call(IFeatureWorkspace::iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(IFeatureWorkspace::iid); FAILED(hr)) return hr;
            return m_base->OpenFeatureDatasetIn(this, name, dataset);
        });
    }

    // IDataset
    HRESULT get_Name(BSTR* name) override { return m_base->get_Name(name); }
    HRESULT get_FullName(IName** name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        return m_base->Call(IDataset::iid, [&]() -> HRESULT {
            ComPtr<IWorkspaceName> wn;
            HRESULT hr = MakeVersionWorkspaceName(m_base, this, &wn);
            if (FAILED(hr)) return hr;
            // The caller's reference comes from QueryInterface; the one in wn is released when the
            // lambda returns.
            return wn->QueryInterface(IName::iid, reinterpret_cast<void**>(name));
        });
    }
    HRESULT get_BrowseName(BSTR* name) override { return m_base->get_BrowseName(name); }
    HRESULT get_Type(tavoDatasetType* type) override { return m_base->get_Type(type); }
    HRESULT get_Category(BSTR* category) override { return m_base->get_Category(category); }
    // Returns this version rather than the base, so that a client going from the dataset side back
    // to the workspace stays in the same version.
    HRESULT get_Workspace(IWorkspace** workspace) override { return com::HandOut(static_cast<IWorkspace*>(this), workspace); }
    // Agrees with Delete below, which refuses. Versions are removed through IVersion, in
    // VersionPart::Delete.
    HRESULT CanDelete(VARIANT_BOOL* canDelete) override {
        if (!canDelete) return E_POINTER;
        *canDelete = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Delete() override {
        return Fail(GDB_E_NOT_SUPPORTED, IDataset::iid, u"A version is deleted through its version interface.");
    }

    // ITransactions, ISQLSyntax, IWorkspaceDomains: the workspace's.
    HRESULT StartTransaction() override { return m_base->StartTransaction(); }
    // Transactions belong to the workspace, so one started through this object is the same one
    // that the base and other versions opened on it see.
    HRESULT CommitTransaction() override { return m_base->CommitTransaction(); }
    HRESULT AbortTransaction() override { return m_base->AbortTransaction(); }
    HRESULT InTransaction(VARIANT_BOOL* inTransaction) override { return m_base->InTransaction(inTransaction); }
    HRESULT ParseTableName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table) override {
        return m_base->ParseTableName(fullName, database, owner, table);
    }
    HRESULT ParseColumnName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table, BSTR* column) override {
        return m_base->ParseColumnName(fullName, database, owner, table, column);
    }
    HRESULT QualifyTableName(LPCOLESTR database, LPCOLESTR owner, LPCOLESTR table, BSTR* fullName) override {
        return m_base->QualifyTableName(database, owner, table, fullName);
    }
    HRESULT QualifyColumnName(LPCOLESTR table, LPCOLESTR column, BSTR* fullName) override {
        return m_base->QualifyColumnName(table, column, fullName);
    }
    HRESULT AddDomain(IDomain* domain) override { return m_base->AddDomain(domain); }
    HRESULT get_DomainByName(LPCOLESTR name, IDomain** domain) override { return m_base->get_DomainByName(name, domain); }
    HRESULT DeleteDomain(LPCOLESTR name) override { return m_base->DeleteDomain(name); }

    // IWorkspaceEdit: a session started here edits this version.
    HRESULT StartEditing(VARIANT_BOOL withUndoRedo) override {
        return m_base->Call(IWorkspaceEdit::iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(IWorkspaceEdit::iid); FAILED(hr)) return hr;
            // The base's StartEditing has no parameter for a version, so the id travels through
            // the model and must be set before the call. Usable comes first, so a deleted version
            // leaves no pending id behind.
            m_base->Model().pendingEditVersion = m_id;
            return m_base->StartEditing(withUndoRedo);
        });
    }
    // This and the calls below skip Usable and go straight to the workspace, which owns the
    // session, so they are not refused here when the version is deleted during a session.
    HRESULT StopEditing(VARIANT_BOOL saveEdits) override { return m_base->StopEditing(saveEdits); }
    HRESULT IsBeingEdited(VARIANT_BOOL* edited) override { return m_base->IsBeingEdited(edited); }
    HRESULT StartEditOperation() override { return m_base->StartEditOperation(); }
    HRESULT StopEditOperation() override { return m_base->StopEditOperation(); }
    HRESULT AbortEditOperation() override { return m_base->AbortEditOperation(); }

private:
    ~VersionWorkspace() override {
        // The last Release can come from any thread and outside a Call, so the map is guarded
        // here. The lock is let go at the end of this body, before m_baseRef is released, so the
        // mutex still exists at that point.
        std::lock_guard<std::recursive_mutex> lock(m_base->Lock());
        auto& map = m_base->Model().versions;
        auto it = map.find(IdKey(m_id));
        // The entry may already belong to a successor. If this object's count for id 7 has reached
        // 0 but the lock isn't taken yet, OpenVersion fails to revive it and stores a new object
        // under "7"; erasing without the comparison would drop that live object from the map.
        if (it != map.end() && it->second == this) map.erase(it);
    }
    HRESULT Usable(REFIID iid) const {
        // Tested before CheckOpen, so a deleted version is reported as deleted even when the
        // workspace is closed as well.
        if (m_deleted) return Fail(GDB_E_DATASET_DELETED, iid, u"The version was deleted.");
        return m_base->CheckOpen(iid);
    }
    // A dataset made in the workspace and handed out as this version's object: it is written
    // only when that object can be had.
    template <typename Interface, typename Create, typename Open>
    HRESULT CreateHere(const char* source, const char16_t* text, Create&& create, Open&& open, Interface** out) {
        // The create callback makes the dataset in the base, the open callback fetches it by name
        // as this version's object. Both run inside one WriteWhole, so a failure to open counts as
        // a failure of the whole write.
        constexpr REFIID iid = IFeatureWorkspace::iid;
        if (!out) return E_POINTER;
        *out = nullptr;
        return m_base->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(iid); FAILED(hr)) return hr;
            ComPtr<Interface> mine;
            HRESULT hr = m_base->WriteWhole(iid, source, text, [&]() -> HRESULT {
                BString name;
                {
                    // The inner block releases the base's object before open runs; only the name
                    // is carried over.
                    ComPtr<Interface> created;
                    if (HRESULT made = create(&created); FAILED(made)) return made;
                    // Takes the name from the dataset that was made, not from the caller's
                    // argument, so open looks up exactly what the base recorded.
                    if (FAILED(ComPtr<IDataset>(created.Get())->get_Name(&name))) return com::OutOfMemory(iid);
                }
                return open(name, &mine);
            });
            // The output is filled only after WriteWhole has succeeded. On failure the caller
            // keeps the null set above, and mine releases any object that was opened.
            if (FAILED(hr)) return hr;
            *out = mine.Detach();
            return S_OK;
        });
    }

    // Keeps the base alive for this object and its parts. m_base is the same pointer for plain
    // use, and both are declared ahead of the parts because members are initialized in this order.
    ComPtr<Workspace> m_baseRef;
    Workspace* m_base;
    LONGLONG m_id;
    std::u16string m_fullName;
    VersionPart m_version;
    VersionedWorkspacePart m_versioned;
    bool m_deleted = false;
};

// Null stands for the default version, which is the workspace itself and has no VersionWorkspace.
// MakeVersionWorkspaceName and DatasetWorkspace read a null version in the same way.
LONGLONG VersionIdOf(const VersionWorkspace* version) { return version ? version->Id() : kDefaultVersionId; }

HRESULT OpenVersion(Workspace* workspace, LONGLONG id, REFIID riid, void** out) {
    *out = nullptr;
    // The default version never gets an object of its own: the workspace answers for it, for
    // IVersion as well as for IWorkspace.
    if (id == kDefaultVersionId) return workspace->QueryInterface(riid, out);
    auto& map = workspace->Model().versions;
    std::u16string key = IdKey(id);
    auto it = map.find(key);
    // The map holds plain pointers without references, so an entry may be an object whose count is
    // already 0 and whose destructor is waiting for the lock. TryAddRef refuses such an object,
    // and a new one is made below. Otherwise every opener of an id shares the one object.
    if (it != map.end() && it->second->TryAddRef()) {
        ComPtr<VersionWorkspace> held;
        // Attach takes over the reference that TryAddRef added; a plain assignment would count a
        // second one and the object would never be freed.
        held.Attach(it->second);
        return held->QueryInterface(riid, out);
    }
    VersionDef def;
    HRESULT hr = model::LoadVersion(workspace->Db(), id, def);
    if (hr == S_FALSE) return Fail(GDB_E_VERSION_NOT_FOUND, IVersionedWorkspace::iid, u"The version was not found.");
    if (FAILED(hr)) return Fail(hr, IVersionedWorkspace::iid, u"The version could not be read.");
    auto version = com::MakeObject<VersionWorkspace>(workspace, def);
    if (!version) return com::OutOfMemory(IVersionedWorkspace::iid);
    // Stored without a reference, or the version could never go away. It may overwrite the entry
    // of a dying object. Should QueryInterface fail, version drops the last reference and the
    // destructor removes the entry again.
    map[key] = version.Get();
    return version->QueryInterface(riid, out);
}

HRESULT FindVersionRecord(Workspace* workspace, std::u16string_view fullName, VersionDef& def) {
    std::u16string owner, name;
    // A malformed name gives S_FALSE, the same as a missing record, so looking up "a.b.c" ends as
    // "not found" and not as a bad argument. Callers must test S_FALSE separately, because FAILED
    // doesn't catch it.
    if (!SplitVersionName(fullName, owner, name)) return S_FALSE;
    HRESULT hr = model::FindVersion(workspace->Db(), owner, name, def);
    if (FAILED(hr)) return Fail(hr, IVersionedWorkspace::iid, u"The version could not be read.");
    return hr;
}

HRESULT OpenVersionByName(Workspace* workspace, std::u16string_view name, IWorkspace** out) {
    *out = nullptr;
    return workspace->Call(IWorkspaceFactory::iid, [&]() -> HRESULT {
        // Asked before the lookup, so that a workspace without versions answers E_INVALIDARG
        // whatever the name is.
        if (!workspace->Kind().versions)
            return Fail(E_INVALIDARG, IWorkspaceFactory::iid, u"Workspaces of this kind have no versions.");
        VersionDef def;
        HRESULT hr = FindVersionRecord(workspace, name, def);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) return Fail(GDB_E_VERSION_NOT_FOUND, IWorkspaceFactory::iid, u"The version was not found.");
        return OpenVersion(workspace, def.id, IWorkspace::iid, reinterpret_cast<void**>(out));
    });
}

HRESULT MakeVersionWorkspaceName(Workspace* workspace, VersionWorkspace* version, IWorkspaceName** out) {
    // Starts from the plain workspace name. A kind without versions keeps it unchanged; for the
    // others the connection properties are replaced by a set that also names the version.
    HRESULT hr = MakeWorkspaceName(workspace->Kind().factory, workspace->Path(), out);
    if (FAILED(hr) || !workspace->Kind().versions) return hr;
    ComPtr<IPropertySet> properties;
    // A workspace on a server is named by its connection properties (without secrets), a file
    // by its path.
    IPropertySet* server = workspace->ServerProperties();
    hr = server ? server::PublicProperties(server, &properties) : AfCreateInstance(CLSID_PropertySet, properties);
    if (FAILED(hr)) return hr;
    // A file workspace gets both keys, for example DATABASE = its path and VERSION = "owner.name",
    // or "DEFAULT" when version is null. For a server the loop adds only VERSION to the public
    // properties, since the path doesn't identify the connection.
    for (auto [key, text] : {std::pair<const char16_t*, std::u16string_view>{u"DATABASE", workspace->Path()},
                             {u"VERSION", version ? std::u16string_view(version->FullName()) : std::u16string_view(u"DEFAULT")}}) {
        if (server && key == std::u16string_view(u"DATABASE")) continue;
        Value v;
        // Allocated with an explicit length, because a string_view need not end in a null
        // character.
        v.Get().bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!v.Get().bstrVal) return E_OUTOFMEMORY;
        // Set only after the allocation is known to have worked, so the value is never marked as a
        // string without holding one.
        v.Get().vt = VT_BSTR;
        if (FAILED(hr = properties->SetProperty(key, v.Get()))) return hr;
    }
    return (*out)->putref_ConnectionProperties(properties);
}

// Accepts anything that answers for IWorkspace, whether the workspace itself or a version of it,
// and gives null for another implementation. The pointer is borrowed: the reference in ws ends on
// return, so the caller must keep object alive while using it.
Workspace* BaseWorkspaceOf(IUnknown* object) {
    if (!object) return nullptr;
    ComPtr<IWorkspace> ws;
    if (FAILED(object->QueryInterface(IWorkspace::iid, reinterpret_cast<void**>(&ws))) || !ws) return nullptr;
    if (auto* base = dynamic_cast<Workspace*>(ws.Get())) return base;
    if (auto* version = dynamic_cast<VersionWorkspace*>(ws.Get())) return version->Base();
    return nullptr;
}

// Null means the default version's workspace as well as a null or foreign object; BaseWorkspaceOf
// tells these apart. The result is borrowed, as there.
VersionWorkspace* VersionWorkspaceOf(IUnknown* object) {
    ComPtr<IWorkspace> ws;
    if (!object || FAILED(object->QueryInterface(IWorkspace::iid, reinterpret_cast<void**>(&ws))) || !ws) return nullptr;
    return dynamic_cast<VersionWorkspace*>(ws.Get());
}

HRESULT DatasetWorkspace(Workspace* workspace, VersionWorkspace* version, IWorkspace** out) {
    // A dataset opened in a version has to lead back to that version; with the base instead, work
    // continued from it would land in the default version.
    if (version) return com::HandOut(static_cast<IWorkspace*>(version), out);
    return com::HandOut(static_cast<IWorkspace*>(workspace), out);
}

// --- VersionPart ---

template <typename Body>
HRESULT VersionPart::WithRecord(Body&& body) {
    // Loads the record anew for each call, so the body sees changes made through other objects,
    // and a deletion shows up as a missing record without the m_deleted flag. The body gets a
    // private copy: what it changes counts only once it is written back.
    return m_workspace->Call(IVersion::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_workspace->CheckOpen(IVersion::iid); FAILED(hr)) return hr;
        VersionDef def;
        HRESULT hr = model::LoadVersion(m_workspace->Db(), m_id, def);
        if (hr == S_FALSE) return Fail(GDB_E_DATASET_DELETED, IVersion::iid, u"The version was deleted.");
        if (FAILED(hr)) return Fail(hr, IVersion::iid, u"The version could not be read.");
        return body(def);
    });
}

HRESULT VersionPart::get_VersionName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    return WithRecord([&](VersionDef& def) { return OutText(def.FullName(), name); });
}
HRESULT VersionPart::get_Access(tavoVersionAccess* access) {
    if (!access) return E_POINTER;
    return WithRecord([&](VersionDef& def) {
        *access = def.access;
        return S_OK;
    });
}
HRESULT VersionPart::put_Access(tavoVersionAccess access) {
    return WithRecord([&](VersionDef& def) -> HRESULT {
        // Relies on the accesses being consecutive, with private the lowest and protected the
        // highest; a new value outside that range would be refused here.
        if (access < tavoVersionAccessPrivate || access > tavoVersionAccessProtected)
            return Fail(E_INVALIDARG, IVersion::iid, u"The access is not one of the version accesses.");
        // UpdateVersion is given the whole record, so the other fields keep the values just read.
        // The same pattern serves put_Description.
        def.access = access;
        def.modified = model::Now();
        return m_workspace->WriteStep(IVersion::iid, "Version::put_Access", u"The version could not be changed.",
                                      [&] { return model::UpdateVersion(m_workspace->Db(), def); });
    });
}
HRESULT VersionPart::get_Description(BSTR* description) {
    if (!description) return E_POINTER;
    *description = nullptr;
    return WithRecord([&](VersionDef& def) { return OutText(def.description, description); });
}
HRESULT VersionPart::put_Description(LPCOLESTR description) {
    return WithRecord([&](VersionDef& def) -> HRESULT {
        def.description = ToText(description);
        def.modified = model::Now();
        return m_workspace->WriteStep(IVersion::iid, "Version::put_Description", u"The version could not be changed.",
                                      [&] { return model::UpdateVersion(m_workspace->Db(), def); });
    });
}
HRESULT VersionPart::get_VersionInfo(IVersionInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    return WithRecord([&](VersionDef& def) -> HRESULT {
        // Moving the record out is fine because WithRecord doesn't touch it after the body
        // returns.
        auto i = com::MakeObject<VersionInfo>(m_workspace, std::move(def));
        if (!i) return com::OutOfMemory(IVersion::iid);
        *info = i.Detach();
        return S_OK;
    });
}
HRESULT VersionPart::get_HasParent(VARIANT_BOOL* hasParent) {
    if (!hasParent) return E_POINTER;
    // Uses the same rule as VersionInfo::get_Parent: a parentId of 0 means no parent.
    return WithRecord([&](VersionDef& def) {
        *hasParent = def.parentId ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}
HRESULT VersionPart::CreateVersion(LPCOLESTR name, IVersion** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    return WithRecord([&](VersionDef& parent) -> HRESULT {
        VersionDef def;
        std::u16string text = ToText(name);
        if (!SplitVersionName(text, def.owner, def.name))
            return Fail(E_INVALIDARG, IVersion::iid, u"The version name is not valid.");
        // A bare name goes under the parent's owner: below "gis.base", the name "draft" becomes
        // "gis.draft", while "ops.draft" keeps "ops". This must come before FindVersion, or the
        // check for duplicates would search with an empty owner.
        if (text.find(u'.') == std::u16string::npos) def.owner = parent.owner;
        VersionDef existing;
        HRESULT hr = model::FindVersion(m_workspace->Db(), def.owner, def.name, existing);
        if (FAILED(hr)) return Fail(hr, IVersion::iid, u"The version could not be read.");
        // S_OK means a record was found, so the name is taken; S_FALSE is the wanted answer and
        // lets the creation go on.
        if (hr == S_OK) return Fail(GDB_E_VERSION_EXISTS, IVersion::iid, u"A version of that name exists already.");
        // A new version is public whatever the parent's access is; put_Access can change it later.
        def.access = tavoVersionAccessPublic;
        def.parentId = parent.id;
        def.created = def.modified = model::Now();
        // The child begins at the parent's current state and so shows the same data until one of
        // them moves on.
        def.stateId = parent.stateId;
        hr = m_workspace->WriteStep(IVersion::iid, "Version::CreateVersion", u"The version could not be created.",
                                    [&] { return model::InsertVersion(m_workspace->Db(), def); });
        if (FAILED(hr)) return hr;
        // InsertVersion works on def by reference, and the id it assigned is what OpenVersion
        // needs here, so the insert has to come first.
        return OpenVersion(m_workspace, def.id, IVersion::iid, reinterpret_cast<void**>(child));
    });
}
HRESULT VersionPart::Delete() {
    return WithRecord([&](VersionDef& def) -> HRESULT {
        // The default version is the workspace itself and the root that others descend from, so it
        // is refused before anything else is looked up.
        if (def.id == kDefaultVersionId) return Fail(GDB_E_VERSION_IN_USE, IVersion::iid, u"The default version cannot be deleted.");
        HRESULT hr = model::HasChildVersions(m_workspace->Db(), def.id);
        if (FAILED(hr)) return Fail(hr, IVersion::iid, u"The version could not be read.");
        // S_OK from HasChildVersions means there are some. Deleting their parent would leave their
        // parentId pointing at nothing.
        if (hr == S_OK) return Fail(GDB_E_VERSION_IN_USE, IVersion::iid, u"A version with child versions cannot be deleted.");
        hr = m_workspace->WriteStep(IVersion::iid, "Version::Delete", u"The version could not be deleted.",
                                    [&] { return model::DeleteVersion(m_workspace->Db(), def.id); });
        if (FAILED(hr)) return hr;
        auto& map = m_workspace->Model().versions;
        auto it = map.find(IdKey(def.id));
        // Marked only after the record is gone, so a failed delete leaves the open object usable.
        // The map entry stays; the object's destructor takes it out. No entry means the version
        // isn't open as a workspace.
        if (it != map.end()) it->second->MarkDeleted();
        return S_OK;
    });
}
HRESULT VersionPart::RefreshVersion() {
    // Nothing is cached that needs refreshing, since WithRecord reads the record on every call.
    // The call still fails when the version was deleted or the workspace is closed.
    return WithRecord([](VersionDef&) { return S_OK; });
}

// --- VersionedWorkspacePart ---

HRESULT VersionedWorkspacePart::get_DefaultVersion(IVersion** version) {
    if (!version) return E_POINTER;
    *version = nullptr;
    return m_workspace->Call(IVersionedWorkspace::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_workspace->CheckOpen(IVersionedWorkspace::iid); FAILED(hr)) return hr;
        // m_workspace is the base even when the call comes through a version, so the caller gets
        // the workspace's own IVersion, not the version it asked.
        return OpenVersion(m_workspace, kDefaultVersionId, IVersion::iid, reinterpret_cast<void**>(version));
    });
}

HRESULT VersionedWorkspacePart::FindVersion(LPCOLESTR name, IVersion** version) {
    if (!version) return E_POINTER;
    *version = nullptr;
    return m_workspace->Call(IVersionedWorkspace::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_workspace->CheckOpen(IVersionedWorkspace::iid); FAILED(hr)) return hr;
        VersionDef def;
        HRESULT hr = FindVersionRecord(m_workspace, ToText(name), def);
        if (FAILED(hr)) return hr;
        // Turns S_FALSE into an error, so a client that tests only FAILED doesn't go on with a
        // null version.
        if (hr == S_FALSE) return Fail(GDB_E_VERSION_NOT_FOUND, IVersionedWorkspace::iid, u"The version was not found.");
        return OpenVersion(m_workspace, def.id, IVersion::iid, reinterpret_cast<void**>(version));
    });
}

}  // namespace gdb
