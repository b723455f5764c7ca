// The replica records of the platform: a replica (parent or child side before a workspace
// stores it, or as a workspace read it), its datasets, their enumeration, and the child
// replica an exported document carries. Plain records: nothing here reads or writes a
// workspace.
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/com/Guid.h"
#include "platform/com/Variant.h"
#include "platform/com/VectorEnumerator.h"
#include "platform/gdb/Replica.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/zendar/ConnectionInfo.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "platform/zendar/GDBReplicationUtil.h"

namespace zendar {

namespace {

// Hands out a new BSTR that the caller must free. The length is passed along, so embedded nulls
// survive, and an empty text gives an empty BSTR rather than null; null therefore means that
// memory ran out.
HRESULT Out(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Building a u16string from a null pointer is undefined, so null becomes the empty text. The
// setters that go through here accept null as a way to clear a value.
std::u16string In(LPCOLESTR text) { return text ? std::u16string(text) : std::u16string(); }

// T is deduced from both arguments, so the member and the out pointer must have exactly the same
// type or the call does not compile.
template <typename T>
HRESULT Get(const T& value, T* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// VariantInit does not free earlier contents, so the out variant is treated as uninitialised
// memory. A caller that reuses one must clear it first.
HRESULT OutDate(DATE date, VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);
    out->vt = VT_DATE;
    out->date = date;
    return S_OK;
}

// Turns a generation number of one of the listed integer types into 64 bits. Text, floating and
// empty variants are refused, not converted: a VT_I4 of 5 gives 5, while the BSTR "5" gives
// E_INVALIDARG. On failure out is not touched, so the replica keeps its earlier generation.
HRESULT ReadGeneration(const VARIANT& in, LONGLONG& out) {
    switch (in.vt) {
        case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_INT: case VT_UINT: {
            VARIANT v;
            VariantInit(&v);
            if (FAILED(VariantChangeType(&v, &in, 0, VT_I8))) return E_INVALIDARG;
            out = v.llVal;
            return S_OK;
        }
        default:
            return E_INVALIDARG;
    }
}

// One dataset of a replica, with its read and edit interfaces on the same object. Values are
// stored as given, without checks. Until they are set, the texts are empty, the type is tavoDTAny
// and the id is -1, the value GenerateReplica also uses for a dataset that has no catalog id.
class ReplicaDataset final : public com::Object<IReplicaDataset, IReplicaDatasetEdit> {
public:
    HRESULT get_Name(BSTR* name) override { return Out(m_name, name); }
    HRESULT get_Type(tavoDatasetType* type) override { return Get(m_type, type); }
    HRESULT get_DatasetID(LONG* id) override { return Get(m_id, id); }
    HRESULT get_DatabaseName(BSTR* name) override { return Out(m_database, name); }
    HRESULT get_OwnerName(BSTR* name) override { return Out(m_owner, name); }
    HRESULT get_TargetName(BSTR* name) override { return Out(m_target, name); }
    HRESULT put_Name(LPCOLESTR name) override { return Put(m_name, name); }
    HRESULT put_Type(tavoDatasetType type) override {
        m_type = type;
        return S_OK;
    }
    HRESULT put_DatasetID(LONG id) override {
        m_id = id;
        return S_OK;
    }
    HRESULT put_DatabaseName(LPCOLESTR name) override { return Put(m_database, name); }
    HRESULT put_OwnerName(LPCOLESTR name) override { return Put(m_owner, name); }
    HRESULT put_TargetName(LPCOLESTR name) override { return Put(m_target, name); }

private:
    // Copying the text can throw when memory runs out, so it is done inside the guard and not
    // straight in the COM method.
    static HRESULT Put(std::u16string& member, LPCOLESTR text) {
        return com::Guard(IReplicaDatasetEdit::iid, [&] {
            member = In(text);
            return S_OK;
        });
    }
    std::u16string m_name, m_database, m_owner, m_target;
    tavoDatasetType m_type = tavoDTAny;
    LONG m_id = -1;
};

// Clears *out first, so a failure leaves the caller with null. Detach passes the enumerator's
// reference on to the caller, who has to release it.
HRESULT EnumerateDatasets(const std::vector<ComPtr<IReplicaDataset>>& items, IEnumReplicaDataset** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return com::Guard(IReplica::iid, [&]() -> HRESULT {
        auto e = com::MakeObject<com::VectorEnumerator<IEnumReplicaDataset, IReplicaDataset>>(items);
        if (!e) return E_OUTOFMEMORY;
        *out = e.Detach();
        return S_OK;
    });
}

// What the parent and the child side of a replica share.
struct ReplicaRecord {
    // The GUID is kept as text. GetChildReplicaFromParentReplica looks at whether it is empty to
    // decide if it must read the parent through its getters.
    std::u16string guid, name, owner, version;
    tavoReplicaRole role = tavoReplicaRoleParent;
    tavoReplicaType type = 0;
    tavoReplicaAccessType access = tavoReplicaAccessNone;
    tavoReplicaState state = tavoReplicaStateSendingData;
    tavoReplicaReconcilePolicyType reconcilePolicy = 0;
    // Zero is a real date to VT_DATE, 30 December 1899, so an unset creation date cannot be told
    // from that day.
    DATE created = 0;
    // Copying the record copies the pointers, not the datasets: both records then refer to the
    // same dataset objects.
    std::vector<ComPtr<IReplicaDataset>> datasets;
};

// The getters both sides of a replica answer, over its record.
template <typename Base>
class RecordSide : public Base {
public:
    HRESULT get_Name(BSTR* name) override { return Out(m_r.name, name); }
    HRESULT get_ReplicaGuid(BSTR* guid) override { return Out(m_r.guid, guid); }
    HRESULT get_Owner(BSTR* owner) override { return Out(m_r.owner, owner); }
    HRESULT get_Version(BSTR* version) override { return Out(m_r.version, version); }
    HRESULT get_ReplicaRole(tavoReplicaRole* role) override { return Get(m_r.role, role); }
    HRESULT get_ReplicaType(tavoReplicaType* type) override { return Get(m_r.type, type); }
    HRESULT get_AccessType(tavoReplicaAccessType* access) override { return Get(m_r.access, access); }
    HRESULT get_CreationDate(VARIANT* date) override { return OutDate(m_r.created, date); }
    HRESULT get_ReplicaState(tavoReplicaState* state) override { return Get(m_r.state, state); }
    HRESULT get_ReconcilePolicy(tavoReplicaReconcilePolicyType* policy) override { return Get(m_r.reconcilePolicy, policy); }
    HRESULT get_ReplicaDatasets(IEnumReplicaDataset** datasets) override { return EnumerateDatasets(m_r.datasets, datasets); }

protected:
    // Filled by the derived classes; the getters above only read it.
    ReplicaRecord m_r;
};

// The child side of a replica, filled at once from a finished record. After that only the state,
// the reconcile policy and the parent's connection string can be changed. It is made by
// GetChildReplicaFromParentReplica and has no entry in the class registry.
class ChildReplica final : public RecordSide<com::Object<IGPReplica>> {
public:
    // The record belongs to the base class and cannot be named in this initialiser list, so it is
    // moved in here.
    explicit ChildReplica(ReplicaRecord record) { m_r = std::move(record); }
    HRESULT put_ReplicaState(tavoReplicaState state) override {
        m_r.state = state;
        return S_OK;
    }
    HRESULT put_ReconcilePolicy(tavoReplicaReconcilePolicyType policy) override {
        m_r.reconcilePolicy = policy;
        return S_OK;
    }
    HRESULT get_ParentConnectionString(BSTR* connection) override { return Out(m_parentConnection, connection); }
    HRESULT put_ParentConnectionString(LPCOLESTR connection) override {
        return com::Guard(IGPReplica::iid, [&] {
            // The filter runs before the text is stored, so the getter returns the filtered
            // string, which may differ from the one put.
            m_parentConnection = GDBReplicationUtil::WithoutSecrets(In(connection));
            return S_OK;
        });
    }

private:
    std::u16string m_parentConnection;
};

// The replica as GenerateReplica fills it: the shared record plus what the child side does not
// get, such as the id, the generations, the relationship entries and the description. IReplica
// reads and IReplicaEdit writes the same members, so a change through one interface shows at once
// through the other.
class Replica final : public RecordSide<com::Object<IReplica, IReplicaEdit, IReplicaChildConnection, IReplicaVariantFlag,
                                                    ISyncDataOptions>> {
public:
    // IReplica
    HRESULT get_ReplicaID(LONG* id) override { return Get(m_id, id); }
    // S_FALSE tells that no description has been set, so a caller must check the pointer or the
    // code, not just SUCCEEDED.
    HRESULT get_Description(IReplicaDescription** description) override {
        if (!description) return E_POINTER;
        com::HandOut(m_description.Get(), description);
        return m_description ? S_OK : S_FALSE;
    }
    // The three generation setters take a VARIANT while the getters return a LONGLONG.
    // ReadGeneration does the conversion, and a refused value leaves the slot as it was.
    HRESULT put_SourceGeneration(VARIANT generation) override { return ReadGeneration(generation, m_generations[0]); }
    HRESULT put_TargetGeneration(VARIANT generation) override { return ReadGeneration(generation, m_generations[1]); }
    HRESULT put_AcknowledgedGeneration(VARIANT generation) override { return ReadGeneration(generation, m_generations[2]); }
    HRESULT get_SourceGeneration(LONGLONG* generation) override { return Get(m_generations[0], generation); }
    HRESULT get_TargetGeneration(LONGLONG* generation) override { return Get(m_generations[1], generation); }
    HRESULT get_AcknowledgedGeneration(LONGLONG* generation) override { return Get(m_generations[2], generation); }
    // The ComPtr holds a reference, so the workspace lives at least as long as the replica does or
    // until another one, or null, is put here.
    HRESULT putref_Workspace(IWorkspace* workspace) override {
        m_workspace = workspace;
        return S_OK;
    }
    HRESULT get_Workspace(IWorkspace** workspace) override { return com::HandOut(m_workspace.Get(), workspace); }

    // IReplicaEdit
    HRESULT put_ReplicaID(LONG id) override {
        m_id = id;
        return S_OK;
    }
    // Brings the GUID into one form: braces are added when missing, the text is parsed, then
    // written out again from the parsed value. Spellings that differ only in braces or letter case
    // are thus stored alike. Null or text that is no GUID gives E_INVALIDARG and keeps the earlier
    // value.
    HRESULT put_ReplicaGuid(LPCOLESTR guid) override {
        GUID g;
        if (!guid || FAILED(TAVO_CLSIDFromString(GDBReplicationUtil::EnsureGuidBraces(String(guid)).GetString(), &g)))
            return E_INVALIDARG;
        OLECHAR text[39];
        StringFromGUID2(g, text, 39);
        return Put(m_r.guid, text);
    }
    HRESULT put_Name(LPCOLESTR name) override { return Put(m_r.name, name); }
    HRESULT put_Owner(LPCOLESTR owner) override { return Put(m_r.owner, owner); }
    HRESULT put_Version(LPCOLESTR version) override { return Put(m_r.version, version); }
    HRESULT put_ReplicaRole(tavoReplicaRole role) override { return Set(m_r.role, role); }
    HRESULT put_ReplicaType(tavoReplicaType type) override { return Set(m_r.type, type); }
    HRESULT put_AccessType(tavoReplicaAccessType access) override { return Set(m_r.access, access); }
    HRESULT put_ReplicaState(tavoReplicaState state) override { return Set(m_r.state, state); }
    HRESULT put_ReconcilePolicy(tavoReplicaReconcilePolicyType policy) override { return Set(m_r.reconcilePolicy, policy); }
    HRESULT put_CreationDate(DATE date) override { return Set(m_r.created, date); }
    // Appends without looking for duplicates; the enumeration follows the order of these calls.
    HRESULT AddDataset(IReplicaDataset* dataset) override {
        if (!dataset) return E_POINTER;
        return com::Guard(IReplicaEdit::iid, [&] {
            m_r.datasets.emplace_back(dataset);
            return S_OK;
        });
    }
    HRESULT AddRelationshipEntry(LPCOLESTR name, VARIANT_BOOL excluded, tavoReplicaExtractionDirection direction) override {
        if (!name) return E_POINTER;
        // This range check relies on Forward being the lowest and None the highest value of the
        // enumeration.
        if (direction < tavoExtractionDirectionForward || direction > tavoExtractionDirectionNone) return E_INVALIDARG;
        return com::Guard(IReplicaEdit::iid, [&] {
            // Only VARIANT_TRUE, which is -1, counts as excluded. A plain 1 is stored as
            // VARIANT_FALSE.
            m_entries.push_back({name, excluded == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE, direction});
            return S_OK;
        });
    }
    HRESULT get_RelationshipEntryCount(LONG* count) override {
        return Get(static_cast<LONG>(m_entries.size()), count);
    }
    // The index runs from 0 to the entry count less one. All three out pointers are required; the
    // name is null when the index is out of range.
    HRESULT GetRelationshipEntry(LONG index, BSTR* name, VARIANT_BOOL* excluded,
                                 tavoReplicaExtractionDirection* direction) override {
        if (!name || !excluded || !direction) return E_POINTER;
        *name = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return E_INVALIDARG;
        const Entry& e = m_entries[static_cast<size_t>(index)];
        *excluded = e.excluded;
        *direction = e.direction;
        return Out(e.name, name);
    }
    HRESULT putref_Description(IReplicaDescription* description) override {
        m_description = description;
        return S_OK;
    }

    // IReplicaChildConnection
    HRESULT put_ChildConnectionString(LPCOLESTR connection) override {
        return com::Guard(IReplicaChildConnection::iid, [&] {
            m_childConnection = GDBReplicationUtil::WithoutSecrets(In(connection));
            return S_OK;
        });
    }
    HRESULT get_ChildConnectionString(BSTR* connection) override { return Out(m_childConnection, connection); }
    // IReplicaVariantFlag
    HRESULT put_HasReplicaVariant(VARIANT_BOOL has) override { return Set(m_hasVariant, has); }
    HRESULT get_HasReplicaVariant(VARIANT_BOOL* has) override { return Get(m_hasVariant, has); }
    // ISyncDataOptions
    HRESULT get_SyncDataOptions(LONGLONG* options) override { return Get(m_syncDataOptions, options); }
    HRESULT put_SyncDataOptions(LONGLONG options) override { return Set(m_syncDataOptions, options); }

    // Gives the child side of this replica: the same record, GUID and datasets included, with the
    // role turned to child. The parent's own record is not changed.
    ReplicaRecord ChildRecord() const {
        ReplicaRecord child = m_r;
        child.role = tavoReplicaRoleChild;
        return child;
    }

private:
    struct Entry {
        std::u16string name;
        VARIANT_BOOL excluded;
        tavoReplicaExtractionDirection direction;
    };
    // Both parameters take part in deducing T, so a member can only be set from a value of its own
    // type.
    template <typename T>
    static HRESULT Set(T& member, T value) {
        member = value;
        return S_OK;
    }
    static HRESULT Put(std::u16string& member, LPCOLESTR text) {
        return com::Guard(IReplicaEdit::iid, [&] {
            member = In(text);
            return S_OK;
        });
    }

    LONG m_id = -1;
    // Slot 0 is the source, 1 the target and 2 the acknowledged generation; the getters and
    // setters above use these fixed indexes.
    LONGLONG m_generations[3] = {0, 0, 0};
    std::vector<Entry> m_entries;
    ComPtr<IReplicaDescription> m_description;
    ComPtr<IWorkspace> m_workspace;
    std::u16string m_childConnection;
    VARIANT_BOOL m_hasVariant = VARIANT_FALSE;
    LONGLONG m_syncDataOptions = 0;
};

}  // namespace

// Makes both classes creatable by CLSID, as GenerateReplica needs them when it calls
// AfCreateInstance for the replica and for each dataset.
void RegisterReplicaClasses(ClassRegistry& registry) {
    registry.Register(CLSID_Replica, u"tavoGeodatabase.Replica", MakeFactory<Replica>());
    registry.Register(CLSID_ReplicaDataset, u"tavoGeodatabase.ReplicaDataset", MakeFactory<ReplicaDataset>());
}

}  // namespace zendar

namespace GDBReplicationUtil {

using zendar::ChildReplica;
using zendar::Replica;
using zendar::ReplicaRecord;

// Makes the child side from a parent in two steps: get a record, then wrap it in a ChildReplica.
// *child stays null unless the whole succeeds. The new object has no parent connection string yet;
// the caller puts it.
HRESULT GetChildReplicaFromParentReplica(IReplica* parent, IGPReplica** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    if (!parent) return E_POINTER;
    HRESULT result = com::Guard(IGPReplica::iid, [&]() -> HRESULT {
        // The platform's own replicas give their record whole; any other is read through
        // its interface.
        ReplicaRecord record;
        ComPtr<IReplicaEdit> edit;
        if (SUCCEEDED(parent->QueryInterface(IReplicaEdit::iid, reinterpret_cast<void**>(&edit))) && edit) {
            // Another class may implement IReplicaEdit too. The cast then gives null, the record
            // stays empty, and the getters below are used instead.
            Replica* own = dynamic_cast<Replica*>(edit.Get());
            if (own) record = own->ChildRecord();
        }
        if (record.guid.empty()) {
            BString guid, name, owner, version;
            // Each read runs only while the ones before it succeeded, so the first failure is kept
            // in hr and returned at a single place.
            HRESULT hr = parent->get_ReplicaGuid(&guid);
            if (SUCCEEDED(hr)) hr = parent->get_Name(&name);
            if (SUCCEEDED(hr)) hr = parent->get_Owner(&owner);
            if (SUCCEEDED(hr)) hr = parent->get_Version(&version);
            if (SUCCEEDED(hr)) hr = parent->get_ReplicaType(&record.type);
            if (SUCCEEDED(hr)) hr = parent->get_AccessType(&record.access);
            if (SUCCEEDED(hr)) hr = parent->get_ReplicaState(&record.state);
            if (SUCCEEDED(hr)) hr = parent->get_ReconcilePolicy(&record.reconcilePolicy);
            VARIANT created;
            VariantInit(&created);
            if (SUCCEEDED(hr)) hr = parent->get_CreationDate(&created);
            if (FAILED(hr)) return hr;
            // A date in another variant type is not converted but becomes 0.
            record.created = created.vt == VT_DATE ? created.date : 0;
            record.guid = std::u16string(guid.view());
            record.name = std::u16string(name.view());
            record.owner = std::u16string(owner.view());
            record.version = std::u16string(version.view());
            // The role is set, not read, since the parent would report its own.
            record.role = tavoReplicaRoleChild;
            ComPtr<IEnumReplicaDataset> datasets;
            // The datasets are optional here: a parent that cannot enumerate them still gives a
            // child, without datasets.
            if (SUCCEEDED(parent->get_ReplicaDatasets(&datasets)) && datasets) {
                // The enumerator may have been advanced already. Moving d into the vector in the
                // loop leaves it empty for the next call.
                datasets->Reset();
                ComPtr<IReplicaDataset> d;
                while (datasets->Next(&d) == S_OK && d) record.datasets.push_back(std::move(d));
            }
        }
        ComPtr<ChildReplica> made = com::MakeObject<ChildReplica>(std::move(record));
        if (!made) return E_OUTOFMEMORY;
        *child = made.Detach();
        return S_OK;
    });
    // Adds this context to the error information for failures inside the guard; the null checks
    // above return without it.
    if (FAILED(result)) FdaCoreUtil::ChainError(result, IGPReplica::iid, u"The child replica could not be made.");
    return result;
}

}  // namespace GDBReplicationUtil
