// Replicas that tell their owner through one of the two replica interfaces, or through none.
#pragma once

#include <string>

#include "platform/gdb/Replica.h"
#include "tests/support/CountingUnknown.h"

namespace testing_support {

// A replica of a feature service (IGPSyncReplica).
class SyncReplicaDouble : public CountingObject<IGPSyncReplica> {
public:
    // The owner is fixed here for the life of the double. An empty string is accepted and comes
    // back as an empty BSTR with S_OK, not as an error.
    explicit SyncReplicaDouble(std::u16string owner) : m_owner(std::move(owner)) {}
    // Each call allocates a new BSTR, which the caller has to free with SysFreeString. The length
    // is passed along with the text, so a null character inside the owner does not cut it short.
    HRESULT get_ReplicaOwner(BSTR* owner) override {
        if (!owner) return E_POINTER;
        *owner = SysAllocStringLen(m_owner.data(), static_cast<UINT>(m_owner.size()));
        return S_OK;
    }

private:
    std::u16string m_owner;
};

// A replica of a geodatabase (IReplica).
class ReplicaDouble : public CountingObject<IReplica> {
public:
    explicit ReplicaDouble(std::u16string owner) : m_owner(std::move(owner)) {}
    // Keeps the same rules as get_ReplicaOwner above: a null argument gives E_POINTER before
    // anything is allocated, and each successful call hands out a BSTR of its own.
    HRESULT get_Owner(BSTR* owner) override {
        if (!owner) return E_POINTER;
        *owner = SysAllocStringLen(m_owner.data(), static_cast<UINT>(m_owner.size()));
        return S_OK;
    }

    // The rest of the replica is not asked for.
    HRESULT get_ReplicaID(LONG*) override { return E_NOTIMPL; }
    // The getters that refuse leave their out parameter as the caller set it, so the HRESULT has
    // to be checked before the value is used.
    HRESULT get_ReplicaGuid(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ReplicaRole(tavoReplicaRole*) override { return E_NOTIMPL; }
    HRESULT get_ReplicaType(tavoReplicaType*) override { return E_NOTIMPL; }
    HRESULT get_AccessType(tavoReplicaAccessType*) override { return E_NOTIMPL; }
    HRESULT get_ReplicaState(tavoReplicaState*) override { return E_NOTIMPL; }
    HRESULT get_ReconcilePolicy(tavoReplicaReconcilePolicyType*) override { return E_NOTIMPL; }
    HRESULT get_CreationDate(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_ReplicaDatasets(IEnumReplicaDataset**) override { return E_NOTIMPL; }
    HRESULT get_Description(IReplicaDescription**) override { return E_NOTIMPL; }
    // The setters refuse too and store nothing, so a generation or workspace put here cannot be
    // read back.
    HRESULT put_SourceGeneration(VARIANT) override { return E_NOTIMPL; }
    HRESULT put_TargetGeneration(VARIANT) override { return E_NOTIMPL; }
    HRESULT put_AcknowledgedGeneration(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_SourceGeneration(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT get_TargetGeneration(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT get_AcknowledgedGeneration(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT putref_Workspace(IWorkspace*) override { return E_NOTIMPL; }
    HRESULT get_Workspace(IWorkspace**) override { return E_NOTIMPL; }

private:
    std::u16string m_owner;
};

}  // namespace testing_support
