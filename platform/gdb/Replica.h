// Replicas of a geodatabase: the parent side a workspace stores in its catalog and the
// child side that travels with the replica's data, their datasets, and the workspace sides
// that store, find and remove replicas and tell listeners about new ones.
//
// A replica object is a plain record until a workspace stores it: Add gives it its id (from
// 1, never reused in that workspace). Connection strings never keep the properties whose
// names hold PASSWORD, TOKEN or SECRET (in any case): a replica drops them when the text is
// put, so they are neither stored nor exported.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/gdb/ReplicaEnums.h"

// The kind of a replica (values 1, 2, 4 and 8: 1 and 4 belong to child replicas, 2 and 8 to
// parent replicas) and who wins a conflict when changes are reconciled. Both pass through
// the platform unchanged.
using tavoReplicaType = LONG;
using tavoReplicaReconcilePolicyType = LONG;

QUORVEL_API inline constexpr CLSID CLSID_Replica = MakeGuid("{6F2B8C31-4D7A-4E15-9C3B-8A1E5D2F7B60}");
QUORVEL_API inline constexpr CLSID CLSID_ReplicaDataset = MakeGuid("{6F2B8C32-4D7A-4E15-9C3B-8A1E5D2F7B60}");

// One dataset of a replica.
struct QUORVEL_API IReplicaDataset : IUnknown {
    static constexpr IID iid = MakeGuid("{6F2B8C33-4D7A-4E15-9C3B-8A1E5D2F7B60}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Type(tavoDatasetType* type) = 0;
    // The dataset's id in the replica's geodatabase (-1 when unknown).
    virtual HRESULT get_DatasetID(LONG* id) = 0;
    virtual HRESULT get_DatabaseName(BSTR* name) = 0;
    virtual HRESULT get_OwnerName(BSTR* name) = 0;
    // The name the dataset has in the other geodatabase of the replica.
    virtual HRESULT get_TargetName(BSTR* name) = 0;
};

struct QUORVEL_API IReplicaDatasetEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{6F2B8C34-4D7A-4E15-9C3B-8A1E5D2F7B60}");
    virtual HRESULT put_Name(LPCOLESTR name) = 0;
    virtual HRESULT put_Type(tavoDatasetType type) = 0;
    virtual HRESULT put_DatasetID(LONG id) = 0;
    virtual HRESULT put_DatabaseName(LPCOLESTR name) = 0;
    virtual HRESULT put_OwnerName(LPCOLESTR name) = 0;
    virtual HRESULT put_TargetName(LPCOLESTR name) = 0;
};

// The datasets of a replica in their order. Next gives S_FALSE and null at the end.
struct QUORVEL_API IEnumReplicaDataset : IUnknown {
    static constexpr IID iid = MakeGuid("{6F2B8C35-4D7A-4E15-9C3B-8A1E5D2F7B60}");
    virtual HRESULT Reset() = 0;
    virtual HRESULT Next(IReplicaDataset** dataset) = 0;
};

// A replica as its geodatabase records it.
struct QUORVEL_API IReplica : IUnknown {
    static constexpr IID iid = MakeGuid("{565E1B34-5579-4B90-8595-0BDE7EFF6315}");
    // The name of the user who owns the replica.
    virtual HRESULT get_Owner(BSTR* owner) = 0;
    // The id its workspace gave it; -1 until it is stored.
    virtual HRESULT get_ReplicaID(LONG* id) = 0;
    // Braced upper case.
    virtual HRESULT get_ReplicaGuid(BSTR* guid) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    // The version the replica's data comes from (empty for none).
    virtual HRESULT get_Version(BSTR* version) = 0;
    virtual HRESULT get_ReplicaRole(tavoReplicaRole* role) = 0;
    virtual HRESULT get_ReplicaType(tavoReplicaType* type) = 0;
    virtual HRESULT get_AccessType(tavoReplicaAccessType* access) = 0;
    virtual HRESULT get_ReplicaState(tavoReplicaState* state) = 0;
    virtual HRESULT get_ReconcilePolicy(tavoReplicaReconcilePolicyType* policy) = 0;
    // VT_DATE, local time.
    virtual HRESULT get_CreationDate(VARIANT* date) = 0;
    virtual HRESULT get_ReplicaDatasets(IEnumReplicaDataset** datasets) = 0;
    // The description the replica was made from; S_FALSE with null for one read from a
    // catalog.
    virtual HRESULT get_Description(IReplicaDescription** description) = 0;
    // The generations a replica made again from an existing one carries on from: the
    // generation its data was sent at, the generation of the other side it has received,
    // and the generation of the last change the other side acknowledged. Each takes an
    // integer VARIANT (E_INVALIDARG for anything else); all three start at 0.
    virtual HRESULT put_SourceGeneration(VARIANT generation) = 0;
    virtual HRESULT put_TargetGeneration(VARIANT generation) = 0;
    virtual HRESULT put_AcknowledgedGeneration(VARIANT generation) = 0;
    virtual HRESULT get_SourceGeneration(LONGLONG* generation) = 0;
    virtual HRESULT get_TargetGeneration(LONGLONG* generation) = 0;
    virtual HRESULT get_AcknowledgedGeneration(LONGLONG* generation) = 0;
    // The workspace of the replica's parent side (held by reference).
    virtual HRESULT putref_Workspace(IWorkspace* workspace) = 0;
    virtual HRESULT get_Workspace(IWorkspace** workspace) = 0;
};

// The settings of a new replica, before its workspace stores it.
struct QUORVEL_API IReplicaEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{6F2B8C36-4D7A-4E15-9C3B-8A1E5D2F7B60}");
    virtual HRESULT put_ReplicaID(LONG id) = 0;
    // Any GUID text (braced or not); E_INVALIDARG for text that is no GUID.
    virtual HRESULT put_ReplicaGuid(LPCOLESTR guid) = 0;
    virtual HRESULT put_Name(LPCOLESTR name) = 0;
    virtual HRESULT put_Owner(LPCOLESTR owner) = 0;
    virtual HRESULT put_Version(LPCOLESTR version) = 0;
    virtual HRESULT put_ReplicaRole(tavoReplicaRole role) = 0;
    virtual HRESULT put_ReplicaType(tavoReplicaType type) = 0;
    virtual HRESULT put_AccessType(tavoReplicaAccessType access) = 0;
    virtual HRESULT put_ReplicaState(tavoReplicaState state) = 0;
    virtual HRESULT put_ReconcilePolicy(tavoReplicaReconcilePolicyType policy) = 0;
    virtual HRESULT put_CreationDate(DATE date) = 0;
    virtual HRESULT AddDataset(IReplicaDataset* dataset) = 0;
    // The relationship classes the replica follows: name, whether they are left out, and
    // the direction related objects are followed in.
    virtual HRESULT AddRelationshipEntry(LPCOLESTR name, VARIANT_BOOL excluded, tavoReplicaExtractionDirection direction) = 0;
    virtual HRESULT get_RelationshipEntryCount(LONG* count) = 0;
    virtual HRESULT GetRelationshipEntry(LONG index, BSTR* name, VARIANT_BOOL* excluded,
                                         tavoReplicaExtractionDirection* direction) = 0;
    virtual HRESULT putref_Description(IReplicaDescription* description) = 0;
};

// The connection string of the replica's child side (empty until put).
struct QUORVEL_API IReplicaChildConnection : IUnknown {
    static constexpr IID iid = MakeGuid("{E4F414D0-398A-47B8-8176-DAA6860CDD77}");
    virtual HRESULT put_ChildConnectionString(LPCOLESTR connection) = 0;
    virtual HRESULT get_ChildConnectionString(BSTR* connection) = 0;
};

// Whether the replica was given a value it carries on from (the generations of
// IReplica; VARIANT_FALSE until put).
struct QUORVEL_API IReplicaVariantFlag : IUnknown {
    static constexpr IID iid = MakeGuid("{A3213932-009D-4A49-AE5E-945F32E079F2}");
    virtual HRESULT put_HasReplicaVariant(VARIANT_BOOL has) = 0;
    virtual HRESULT get_HasReplicaVariant(VARIANT_BOOL* has) = 0;
};

// The child side of a replica as the replica element of an exported document carries it:
// the same GUID and name as the parent, the child role, and what the child starts with.
struct QUORVEL_API IGPReplica : IUnknown {
    static constexpr IID iid = MakeGuid("{6F2B8C37-4D7A-4E15-9C3B-8A1E5D2F7B60}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_ReplicaGuid(BSTR* guid) = 0;
    virtual HRESULT get_Owner(BSTR* owner) = 0;
    virtual HRESULT get_Version(BSTR* version) = 0;
    virtual HRESULT get_ReplicaRole(tavoReplicaRole* role) = 0;
    virtual HRESULT get_ReplicaType(tavoReplicaType* type) = 0;
    virtual HRESULT get_AccessType(tavoReplicaAccessType* access) = 0;
    // VT_DATE.
    virtual HRESULT get_CreationDate(VARIANT* date) = 0;
    virtual HRESULT get_ReplicaState(tavoReplicaState* state) = 0;
    virtual HRESULT put_ReplicaState(tavoReplicaState state) = 0;
    virtual HRESULT get_ReconcilePolicy(tavoReplicaReconcilePolicyType* policy) = 0;
    virtual HRESULT put_ReconcilePolicy(tavoReplicaReconcilePolicyType policy) = 0;
    virtual HRESULT get_ParentConnectionString(BSTR* connection) = 0;
    virtual HRESULT put_ParentConnectionString(LPCOLESTR connection) = 0;
    virtual HRESULT get_ReplicaDatasets(IEnumReplicaDataset** datasets) = 0;
};

// An element of an exported document that carries a replica: the child replica handed to
// it is what the element is written with.
struct QUORVEL_API IReplicaElement : IUnknown {
    static constexpr IID iid = MakeGuid("{FB6B7E43-30F9-4C2F-9920-D145CE9F92DB}");
    virtual HRESULT putref_Replica(IGPReplica* replica) = 0;
    virtual HRESULT get_Replica(IGPReplica** replica) = 0;
};

// A replica of a feature service.
struct QUORVEL_API IGPSyncReplica : IUnknown {
    static constexpr IID iid = MakeGuid("{BDE719BE-0FC6-4FC1-9A6E-9D3E84B1897E}");
    // The name of the user who owns the replica.
    virtual HRESULT get_ReplicaOwner(BSTR* owner) = 0;
};

// --- workspace sides ---

// The replicas a workspace stores.
struct QUORVEL_API IWorkspaceReplicasAdmin : IUnknown {
    static constexpr IID iid = MakeGuid("{72AD4BEA-A562-4C4A-A264-14FC6234B187}");
    // Stores the replica and its datasets, inside the open transaction (else in one of its
    // own), and gives it its id, reported in *id. A name the workspace has already (without
    // case; owner and name in a kind with owner-qualified names), a GUID it has already or a
    // replica that is stored already: GDB_E_REPLICA_EXISTS, nothing stored.
    virtual HRESULT RegisterReplica(IReplica* replica, LONG* id) = 0;
    // Takes the stored replica of the replica's GUID out with its datasets (reserved: -1).
    // S_FALSE when the workspace does not store it.
    virtual HRESULT UnregisterReplica(IReplica* replica, LONG reserved) = 0;
};

struct QUORVEL_API IEnumReplica : IUnknown {
    static constexpr IID iid = MakeGuid("{6F2B8C38-4D7A-4E15-9C3B-8A1E5D2F7B60}");
    virtual HRESULT Reset() = 0;
    // S_FALSE and null at the end.
    virtual HRESULT Next(IReplica** replica) = 0;
};

// Finding stored replicas. Each call reads the catalog afresh and hands out a new object.
struct QUORVEL_API IWorkspaceReplicas : IUnknown {
    static constexpr IID iid = MakeGuid("{D7463E40-9508-4B36-8728-29524D897FFF}");
    // By name without case ("owner.name" or "name"); S_FALSE with null when there is none.
    virtual HRESULT get_ReplicaByName(LPCOLESTR name, IReplica** replica) = 0;
    // S_FALSE with null when there is none.
    virtual HRESULT get_ReplicaByID(LONG id, IReplica** replica) = 0;
    // Every stored replica in the order of their ids.
    virtual HRESULT get_Replicas(IEnumReplica** replicas) = 0;
    // The kind (replica type) of the replica of that name; S_FALSE and 0 when there is none.
    virtual HRESULT get_ReplicaKind(LPCOLESTR name, LONG* kind) = 0;
};

inline constexpr HRESULT GDB_E_REPLICA_EXISTS = MakeHResult(0x80040380);

// The extensions a caller added to an open workspace, each held by the workspace object, in
// the order added.
struct QUORVEL_API IWorkspaceExtensionManager : IUnknown {
    static constexpr IID iid = MakeGuid("{B2119283-0CD1-11D4-9FAC-00C04F6BDF0C}");
    virtual HRESULT get_ExtensionCount(LONG* count) = 0;
    // E_INVALIDARG outside 0 to count - 1.
    virtual HRESULT get_Extension(LONG index, IUnknown** extension) = 0;
};

struct QUORVEL_API IWorkspaceExtensionsEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{6F2B8C39-4D7A-4E15-9C3B-8A1E5D2F7B60}");
    // Holds a reference; E_POINTER for null.
    virtual HRESULT AddExtension(IUnknown* extension) = 0;
};

// An extension that wants to know about replicas made from its workspace. kind is 8;
// replicaWorkspace may be null.
struct QUORVEL_API ICreateReplicaListener : IUnknown {
    static constexpr IID iid = MakeGuid("{56DF3B04-8684-4432-9A21-CB5E72D73E56}");
    virtual HRESULT BeforeCreateReplica(LPCOLESTR name, LONG kind, IReplicaDescription* description,
                                        IWorkspace* replicaWorkspace) = 0;
    virtual HRESULT AfterCreateReplica(LPCOLESTR name, LONG kind, IReplicaDescription* description,
                                       IWorkspace* replicaWorkspace) = 0;
};
