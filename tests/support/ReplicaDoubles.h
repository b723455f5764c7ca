// Replicas that tell their owner through one of the two replica interfaces, or through none.
#pragma once

#include <string>

#include "platform/gdb/Replica.h"
#include "tests/support/CountingUnknown.h"

namespace testing_support {

// A replica of a feature service (IGPSyncReplica).
class SyncReplicaDouble : public CountingObject<IGPSyncReplica> {
public:
    explicit SyncReplicaDouble(std::u16string owner) : m_owner(std::move(owner)) {}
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
    HRESULT get_Owner(BSTR* owner) override {
        if (!owner) return E_POINTER;
        *owner = SysAllocStringLen(m_owner.data(), static_cast<UINT>(m_owner.size()));
        return S_OK;
    }

private:
    std::u16string m_owner;
};

}  // namespace testing_support
