// The engine's side of the network interfaces of a utility network (UtilityNetwork.h):
// the tear-off that its dataset object answers them with, and the removal of its records
// with the network.
#pragma once

#include "platform/gdb/UtilityNetwork.h"
#include "platform/gdb/internal/ModelImpl.h"

namespace gdb {

// Answers the four network interfaces for the utility network `outer` (catalog id
// networkId) at `place`; S_FALSE, with *ppv untouched, for any other interface.
HRESULT QueryUtilityNetwork(IUnknown* outer, const DatasetPlace& place, LONGLONG networkId, REFIID riid, void** ppv);
// Deletes the network's subnetwork sources and associations; a SQLite result.
int RemoveUtilityNetworkRecords(Connection& db, LONGLONG networkId);

}  // namespace gdb
