// The engine's side of geometric networks (GeometricNetwork.h): their catalog, and the
// hooks through which tables, feature datasets and names reach them.
#pragma once

#include <string>

#include "platform/gdb/GeometricNetwork.h"

namespace gdb {

class Connection;
class Table;
class Workspace;
class VersionWorkspace;

namespace network {

// The network a class is a member of: S_OK with its id, S_FALSE when none (also in a
// workspace that never had a network).
HRESULT NetworkOf(Connection& db, LONGLONG classId, LONGLONG& networkId);

}  // namespace network

// Opens the network of that unqualified name in a version (null: the workspace itself);
// the workspace's lock is held. GDB_E_TABLE_NOT_FOUND when there is none.
HRESULT OpenGeometricNetworkIn(Workspace* workspace, VersionWorkspace* version, const std::u16string& name,
                               IGeometricNetwork** network);
// INetworkClass of a table that is a member class; E_NOINTERFACE for every other table.
HRESULT QueryNetworkClass(Table* table, void** ppv);

}  // namespace gdb
