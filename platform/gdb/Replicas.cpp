// The replica sides of a workspace (ReplicaSides.h) over the replica catalog
// (ReplicaCatalog.h).
#include <sqlite3.h>

#include "platform/com/Guard.h"
#include "platform/com/VectorEnumerator.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ModelImpl.h"
#include "platform/gdb/internal/ReplicaCatalog.h"
#include "platform/gdb/internal/ReplicaSides.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/Values.h"
#include "platform/gdb/internal/WorkspaceImpl.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/zendar/ConnectionInfo.h"

namespace gdb {

namespace {

// Copies the characters out, so the result stays valid after the BString has freed its own.
std::u16string Text(const BString& b) { return std::u16string(b.view()); }

// Everything the catalog stores of a replica, read through its interfaces.
HRESULT ReadReplica(IReplica* r, ReplicaDef& def) {
    BString guid, name, owner, version;
    VARIANT created;
    VariantInit(&created);
    HRESULT hr;
    // The chain stops at the first getter that fails, which can leave def partly filled.
    // RegisterReplica therefore drops the def on failure.
    if (FAILED(hr = r->get_ReplicaGuid(&guid)) || FAILED(hr = r->get_Name(&name)) || FAILED(hr = r->get_Owner(&owner)) ||
        FAILED(hr = r->get_Version(&version)) || FAILED(hr = r->get_ReplicaRole(&def.role)) ||
        FAILED(hr = r->get_ReplicaType(&def.type)) || FAILED(hr = r->get_AccessType(&def.access)) ||
        FAILED(hr = r->get_ReplicaState(&def.state)) || FAILED(hr = r->get_ReconcilePolicy(&def.reconcilePolicy)) ||
        FAILED(hr = r->get_CreationDate(&created)) || FAILED(hr = r->get_SourceGeneration(&def.sourceGeneration)) ||
        FAILED(hr = r->get_TargetGeneration(&def.targetGeneration)) ||
        FAILED(hr = r->get_AcknowledgedGeneration(&def.acknowledgedGeneration)))
        return hr;
    // A GUID in braces takes 38 characters (32 digits, 4 hyphens, 2 braces), and the 39th element
    // leaves room for a terminator. UnregisterReplica builds its key in the same way, so both have
    // to keep the same form or a stored replica would not be found again.
    char16_t normal[39];
    if (!NormalizeGuidText(guid.view().data(), guid.view().size(), normal)) return E_INVALIDARG;
    def.guid.assign(normal, 38);
    def.name = Text(name);
    def.owner = Text(owner);
    def.version = Text(version);
    // A creation date that does not come as VT_DATE is stored as 0.
    def.created = created.vt == VT_DATE ? created.date : 0;
    // This interface and the ones queried below are optional: a replica that lacks one leaves the
    // matching part of def as it was. When the interface is there, a failing getter fails the
    // whole read.
    if (ComPtr<IReplicaChildConnection> child(r); child) {
        BString connection;
        if (FAILED(hr = child->get_ChildConnectionString(&connection))) return hr;
        // A replica of another make may still hold secrets: they are never stored.
        def.childConnection = std::u16string(GDBReplicationUtil::WithoutSecrets(String(connection.view())).view());
    }
    if (ComPtr<IReplicaVariantFlag> flag(r); flag) {
        VARIANT_BOOL has = VARIANT_FALSE;
        if (FAILED(hr = flag->get_HasReplicaVariant(&has))) return hr;
        def.hasReplicaVariant = has == VARIANT_TRUE;
    }
    if (ComPtr<ISyncDataOptions> options(r); options && FAILED(hr = options->get_SyncDataOptions(&def.syncDataOptions)))
        return hr;
    // Success with a null enumerator counts as a replica without datasets.
    ComPtr<IEnumReplicaDataset> datasets;
    if (FAILED(hr = r->get_ReplicaDatasets(&datasets))) return hr;
    if (datasets) {
        // The enumerator may have been walked before, and without the reset the datasets already
        // passed would be missed.
        datasets->Reset();
        ComPtr<IReplicaDataset> d;
        // The loop ends at the end of the list, at a null item or at a failure. The check after
        // the loop tells a failure from the end, so that a broken enumeration is not stored as a
        // shorter list.
        while ((hr = datasets->Next(&d)) == S_OK && d) {
            ReplicaDatasetDef dd;
            BString dn, db, downer, target;
            if (FAILED(hr = d->get_Name(&dn)) || FAILED(hr = d->get_Type(&dd.type)) ||
                FAILED(hr = d->get_DatasetID(&dd.datasetId)) || FAILED(hr = d->get_DatabaseName(&db)) ||
                FAILED(hr = d->get_OwnerName(&downer)) || FAILED(hr = d->get_TargetName(&target)))
                return hr;
            dd.name = Text(dn);
            dd.database = Text(db);
            dd.owner = Text(downer);
            dd.targetName = Text(target);
            def.datasets.push_back(std::move(dd));
        }
        if (FAILED(hr)) return hr;
    }
    if (ComPtr<IReplicaEdit> edit(r); edit) {
        LONG count = 0;
        if (FAILED(hr = edit->get_RelationshipEntryCount(&count))) return hr;
        // Relationship entries are read by index and kept in that order, which is also the order
        // in which MakeReplica adds them again.
        for (LONG i = 0; i < count; ++i) {
            BString en;
            VARIANT_BOOL excluded = VARIANT_FALSE;
            ReplicaRelationshipDef e;
            if (FAILED(hr = edit->GetRelationshipEntry(i, &en, &excluded, &e.direction))) return hr;
            e.name = Text(en);
            e.excluded = excluded == VARIANT_TRUE;
            def.relationships.push_back(std::move(e));
        }
    }
    return S_OK;
}

// A new replica object holding what the catalog stores of one replica.
HRESULT MakeReplica(const ReplicaDef& def, IWorkspace* workspace, IReplica** out) {
    // The object is built in r and handed to the caller only by Detach at the end. An early return
    // thus releases the half-built replica and leaves *out untouched.
    ComPtr<IReplica> r;
    HRESULT hr = AfCreateInstance(CLSID_Replica, nullptr, CLSCTX_ALL, IReplica::iid, reinterpret_cast<void**>(&r));
    if (FAILED(hr)) return hr;
    ComPtr<IReplicaEdit> e(r.Get());
    ComPtr<IReplicaChildConnection> child(r.Get());
    ComPtr<IReplicaVariantFlag> flag(r.Get());
    ComPtr<ISyncDataOptions> options(r.Get());
    // Unlike ReadReplica, which accepts any replica, this function needs all four interfaces of
    // the class it creates, since without one of them a stored value would be dropped silently.
    if (!e || !child || !flag || !options) return E_NOINTERFACE;
    VARIANT g[3];
    // ReadReplica gets the generations as plain 64-bit numbers, but the setters take VARIANTs, so
    // each is wrapped as VT_I8. Such a VARIANT owns no memory and needs no VariantClear on the
    // return paths.
    const LONGLONG gens[3] = {def.sourceGeneration, def.targetGeneration, def.acknowledgedGeneration};
    for (int i = 0; i < 3; ++i) {
        VariantInit(&g[i]);
        g[i].vt = VT_I8;
        g[i].llVal = gens[i];
    }
    if (FAILED(hr = e->put_ReplicaID(def.id)) || FAILED(hr = e->put_ReplicaGuid(def.guid.c_str())) ||
        FAILED(hr = e->put_Name(def.name.c_str())) || FAILED(hr = e->put_Owner(def.owner.c_str())) ||
        FAILED(hr = e->put_Version(def.version.c_str())) || FAILED(hr = e->put_ReplicaRole(def.role)) ||
        FAILED(hr = e->put_ReplicaType(def.type)) || FAILED(hr = e->put_AccessType(def.access)) ||
        FAILED(hr = e->put_ReplicaState(def.state)) || FAILED(hr = e->put_ReconcilePolicy(def.reconcilePolicy)) ||
        FAILED(hr = e->put_CreationDate(def.created)) || FAILED(hr = r->put_SourceGeneration(g[0])) ||
        FAILED(hr = r->put_TargetGeneration(g[1])) || FAILED(hr = r->put_AcknowledgedGeneration(g[2])) ||
        FAILED(hr = child->put_ChildConnectionString(def.childConnection.c_str())) ||
        FAILED(hr = flag->put_HasReplicaVariant(def.hasReplicaVariant ? VARIANT_TRUE : VARIANT_FALSE)) ||
        FAILED(hr = options->put_SyncDataOptions(def.syncDataOptions)))
        return hr;
    for (const ReplicaDatasetDef& d : def.datasets) {
        // The dataset is created through its edit interface, which has the setters, and then
        // queried for IReplicaDataset, which is what AddDataset takes. It is added after its
        // values are set, so the replica never receives a half-filled dataset.
        ComPtr<IReplicaDatasetEdit> de;
        hr = AfCreateInstance(CLSID_ReplicaDataset, nullptr, CLSCTX_ALL, IReplicaDatasetEdit::iid, reinterpret_cast<void**>(&de));
        if (FAILED(hr)) return hr;
        ComPtr<IReplicaDataset> dataset(de.Get());
        if (!dataset) return E_NOINTERFACE;
        if (FAILED(hr = de->put_Name(d.name.c_str())) || FAILED(hr = de->put_Type(d.type)) ||
            FAILED(hr = de->put_DatasetID(d.datasetId)) || FAILED(hr = de->put_DatabaseName(d.database.c_str())) ||
            FAILED(hr = de->put_OwnerName(d.owner.c_str())) || FAILED(hr = de->put_TargetName(d.targetName.c_str())) ||
            FAILED(hr = e->AddDataset(dataset)))
            return hr;
    }
    for (const ReplicaRelationshipDef& rel : def.relationships)
        if (FAILED(hr = e->AddRelationshipEntry(rel.name.c_str(), rel.excluded ? VARIANT_TRUE : VARIANT_FALSE, rel.direction)))
            return hr;
    if (FAILED(hr = r->putref_Workspace(workspace))) return hr;
    *out = r.Detach();
    return S_OK;
}

}  // namespace

// Gives a Workspace its replica and extension interfaces. Replicas live in the catalog: a method
// reads or writes them inside Workspace::Call, after CheckOpen, and passes them around as
// ReplicaDef. Extensions are kept just in memory, in m_extensions, and go away with this object.
class ReplicaSides final : public IWorkspaceReplicasAdmin,
                           public IWorkspaceReplicas,
                           public IWorkspaceExtensionManager,
                           public IWorkspaceExtensionsEdit {
public:
    explicit ReplicaSides(Workspace* workspace) : m_workspace(workspace) {}
    GDB_PART_UNKNOWN(static_cast<IWorkspace*>(m_workspace))

    bool Query(REFIID riid, void** ppv) {
        // Each interface is a separate base with its own address, so the cast has to name the
        // matching one before the pointer becomes a void*. For an unknown riid the method returns
        // false and leaves *ppv alone, so the caller can look elsewhere.
        void* p = nullptr;
        if (riid == IWorkspaceReplicasAdmin::iid) p = static_cast<IWorkspaceReplicasAdmin*>(this);
        else if (riid == IWorkspaceReplicas::iid) p = static_cast<IWorkspaceReplicas*>(this);
        else if (riid == IWorkspaceExtensionManager::iid) p = static_cast<IWorkspaceExtensionManager*>(this);
        else if (riid == IWorkspaceExtensionsEdit::iid) p = static_cast<IWorkspaceExtensionsEdit*>(this);
        else return false;
        *ppv = p;
        // The pointer handed out carries a reference, as COM requires of a successful query.
        AddRef();
        return true;
    }

    // IWorkspaceReplicasAdmin
    HRESULT RegisterReplica(IReplica* replica, LONG* id) override {
        // Reads the replica into a ReplicaDef, checks its name, looks for a clash and only then
        // writes. A refusal at one of these checks leaves the catalog unchanged, and *id stays -1
        // unless the whole registration succeeds.
        constexpr REFIID iid = IWorkspaceReplicasAdmin::iid;
        if (!id) return E_POINTER;
        *id = -1;
        if (!replica) return E_POINTER;
        return m_workspace->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(iid); FAILED(hr)) return hr;
            ReplicaDef def;
            HRESULT hr = ReadReplica(replica, def);
            // Lack of memory keeps its own code. Other read failures, whatever the replica
            // returned, are reported as E_INVALIDARG.
            if (hr == E_OUTOFMEMORY) return com::OutOfMemory(iid);
            if (FAILED(hr)) return Fail(E_INVALIDARG, iid, u"The replica could not be read.");
            // Emptiness is judged on the trimmed name but length on the name as given: a name of
            // blanks alone is refused, 128 characters pass and 129 do not, blanks at the ends
            // included.
            if (Trim(def.name).empty() || def.name.size() > 128)
                return Fail(E_INVALIDARG, iid, u"The replica name is not valid.");
            // Tells whether names count together with their owner in this kind of workspace. The
            // clash check and the insert must get the same value, or they would disagree about
            // which names are equal.
            const bool qualified = m_workspace->Kind().ownerQualifiedNames;
            Connection& db = m_workspace->Db();
            hr = replicas::Exists(db, replicas::NameKey(def, qualified), def.guid);
            if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
            // Here S_OK means that a match was found, so it is the refusal. Another success code
            // lets the registration go on.
            if (hr == S_OK) return Fail(GDB_E_REPLICA_EXISTS, iid, u"The workspace has a replica of that name already.");
            // Called ahead of the write step, here as in UnregisterReplica, and after the checks,
            // so that a refused replica does not get this far.
            m_workspace->BeforeWrite(nullptr);
            hr = m_workspace->WriteStep(iid, "WorkspaceReplicas::RegisterReplica", u"The replica could not be stored.",
                                        [&] { return replicas::Insert(db, def, qualified); });
            if (FAILED(hr)) return hr;
            // ReadReplica does not fill def.id, so the id comes from the insert. A replica without
            // IReplicaEdit is registered all the same, and its caller learns the id through *id.
            if (ComPtr<IReplicaEdit> edit(replica); edit) edit->put_ReplicaID(def.id);
            *id = def.id;
            return S_OK;
        });
    }

    // Removes by GUID alone, so the replica passed in need not be the object that was registered,
    // and its name or owner may have changed since.
    HRESULT UnregisterReplica(IReplica* replica, LONG /*reserved*/) override {
        constexpr REFIID iid = IWorkspaceReplicasAdmin::iid;
        if (!replica) return E_POINTER;
        return m_workspace->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(iid); FAILED(hr)) return hr;
            BString guid;
            HRESULT hr = replica->get_ReplicaGuid(&guid);
            if (FAILED(hr)) return Fail(hr, iid, u"The replica could not be read.");
            char16_t normal[39];
            // ReadReplica refuses a GUID that cannot be normalized, so RegisterReplica cannot have
            // stored one. The answer is the same S_FALSE as for a replica that is not registered.
            if (!NormalizeGuidText(guid.view().data(), guid.view().size(), normal)) return S_FALSE;
            std::u16string key(normal, 38);
            bool removed = false;
            m_workspace->BeforeWrite(nullptr);
            hr = m_workspace->WriteStep(iid, "WorkspaceReplicas::UnregisterReplica", u"The replica could not be removed.",
                                        [&] { return replicas::Remove(m_workspace->Db(), key, &removed); });
            if (FAILED(hr)) return hr;
            // Removing a replica that the catalog does not hold is no error: S_FALSE tells the
            // caller that nothing was removed.
            return removed ? S_OK : S_FALSE;
        });
    }

    // IWorkspaceReplicas
    HRESULT get_ReplicaByName(LPCOLESTR name, IReplica** replica) override {
        // The out pointer is checked and set to null here because Find does neither. An unknown
        // name gives S_FALSE with a null replica, so callers must not test for failure alone.
        if (!replica) return E_POINTER;
        *replica = nullptr;
        return Find(replica, [&](ReplicaDef& def) { return replicas::LoadByName(m_workspace->Db(), Trim(ToText(name)), def); });
    }
    HRESULT get_ReplicaByID(LONG id, IReplica** replica) override {
        if (!replica) return E_POINTER;
        *replica = nullptr;
        return Find(replica, [&](ReplicaDef& def) { return replicas::LoadById(m_workspace->Db(), id, def); });
    }
    HRESULT get_Replicas(IEnumReplica** out) override {
        constexpr REFIID iid = IWorkspaceReplicas::iid;
        if (!out) return E_POINTER;
        *out = nullptr;
        return m_workspace->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(iid); FAILED(hr)) return hr;
            // The ids are collected first and each replica is then loaded by a lookup of its own.
            // A single replica that fails to load fails the whole call, and *out stays null.
            std::vector<LONG> ids;
            HRESULT hr = replicas::Ids(m_workspace->Db(), ids);
            if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
            std::vector<ComPtr<IReplica>> items;
            for (LONG id : ids) {
                ComPtr<IReplica> r;
                // This starts a second Workspace::Call inside the running one, so Call must allow
                // re-entry on the same thread.
                if (FAILED(hr = get_ReplicaByID(id, &r))) return hr;
                items.push_back(std::move(r));
            }
            // The enumerator takes over the finished list, so it is a snapshot: replicas
            // registered or removed later do not change it.
            auto e = com::MakeObject<com::VectorEnumerator<IEnumReplica, IReplica>>(std::move(items));
            if (!e) return com::OutOfMemory(iid);
            *out = e.Detach();
            return S_OK;
        });
    }
    // Reads the type straight from the catalog record, without the cost of making a replica
    // object.
    HRESULT get_ReplicaKind(LPCOLESTR name, LONG* kind) override {
        constexpr REFIID iid = IWorkspaceReplicas::iid;
        if (!kind) return E_POINTER;
        *kind = 0;
        return m_workspace->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(iid); FAILED(hr)) return hr;
            ReplicaDef def;
            HRESULT hr = replicas::LoadByName(m_workspace->Db(), Trim(ToText(name)), def);
            if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
            // For an unknown name *kind stays 0 and S_FALSE is returned. The result code, not the
            // 0, tells that there is no such replica.
            if (hr == S_OK) *kind = def.type;
            return hr;
        });
    }

    // IWorkspaceExtensionManager, IWorkspaceExtensionsEdit
    HRESULT get_ExtensionCount(LONG* count) override {
        if (!count) return E_POINTER;
        // The getters of extensions take the workspace's lock themselves and do not call
        // CheckOpen, because they touch no database.
        std::lock_guard<std::recursive_mutex> lock(m_workspace->Lock());
        *count = static_cast<LONG>(m_extensions.size());
        return S_OK;
    }
    HRESULT get_Extension(LONG index, IUnknown** extension) override {
        if (!extension) return E_POINTER;
        *extension = nullptr;
        std::lock_guard<std::recursive_mutex> lock(m_workspace->Lock());
        // Valid indexes run from 0 to the count less one: with two extensions, 0 and 1 pass and 2
        // is refused.
        if (index < 0 || static_cast<size_t>(index) >= m_extensions.size()) return E_INVALIDARG;
        return com::HandOut(m_extensions[static_cast<size_t>(index)].Get(), extension);
    }
    HRESULT AddExtension(IUnknown* extension) override {
        if (!extension) return E_POINTER;
        return m_workspace->Call(IWorkspaceExtensionsEdit::iid, [&] {
            // The entry holds a reference to the extension until this object is destroyed, as
            // nothing here removes entries. Adding the same extension twice gives two entries.
            m_extensions.emplace_back(extension);
            return S_OK;
        });
    }

private:
    // The common part of the lookups by name and by id. The load callback fills a ReplicaDef and
    // returns S_OK when it found one, S_FALSE when there is none, or a failure. The caller must
    // have checked the out pointer and set it to null already.
    template <typename Load>
    HRESULT Find(IReplica** replica, Load&& load) {
        constexpr REFIID iid = IWorkspaceReplicas::iid;
        return m_workspace->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(iid); FAILED(hr)) return hr;
            ReplicaDef def;
            HRESULT hr = load(def);
            if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
            if (hr == S_FALSE) return S_FALSE;
            // The replica is made anew at each lookup, so two lookups of the same id give two
            // separate objects, and a change to one does not show in the other.
            hr = MakeReplica(def, static_cast<IWorkspace*>(m_workspace), replica);
            if (hr == E_OUTOFMEMORY) return com::OutOfMemory(iid);
            return FAILED(hr) ? Fail(hr, iid, u"The replica could not be made.") : S_OK;
        });
    }

    // A plain pointer without a reference: the workspace has to outlive this object.
    Workspace* m_workspace;
    // In the order of adding, which gives the index that get_Extension takes.
    std::vector<ComPtr<IUnknown>> m_extensions;
};

// Defined here because the class is complete only in this file. Elsewhere ReplicaSides is just a
// declared name, and deleting through an incomplete type would not run its destructor properly.
void ReplicaSidesDeleter::operator()(ReplicaSides* sides) const noexcept { delete sides; }

ReplicaSidesPtr MakeReplicaSides(Workspace* workspace) { return ReplicaSidesPtr(new ReplicaSides(workspace)); }

// Lets code that knows ReplicaSides only by name reach its Query.
bool QueryReplicaSides(ReplicaSides& sides, REFIID riid, void** ppv) { return sides.Query(riid, ppv); }

}  // namespace gdb
