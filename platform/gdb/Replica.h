// Replicas as the identity and privilege queries see them: who owns a replica. The other
// operations of replicas come with replica creation and synchronisation.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

// A replica of a geodatabase.
struct QUORVEL_API IReplica : IUnknown {
    static constexpr IID iid = MakeGuid("{565E1B34-5579-4B90-8595-0BDE7EFF6315}");
    // The name of the user who owns the replica.
    virtual HRESULT get_Owner(BSTR* owner) = 0;
};

// A replica that a feature service synchronises.
struct QUORVEL_API IGPSyncReplica : IUnknown {
    static constexpr IID iid = MakeGuid("{BDE719BE-0FC6-4FC1-9A6E-9D3E84B1897E}");
    // The name of the user who owns the replica.
    virtual HRESULT get_ReplicaOwner(BSTR* owner) = 0;
};
