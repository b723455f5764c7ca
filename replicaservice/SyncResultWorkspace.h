// The result database of a synchronisation, and mobile geodatabases opened by path.
#pragma once

#include "platform/gdb/ReplicaEnums.h"
#include "platform/gdb/Workspace.h"

namespace GeoDataServerUtil {

// Creates the result database at path in the given kind, with all six system tables (an
// existing database there is deleted and created anew), and hands out its workspace. When
// the system tables cannot be created the new database stays on disk and nothing is
// handed out.
QUORVEL_API HRESULT GenerateSyncResultWorkspace(const OLECHAR* path, tavoExportDataChangesOption option, IWorkspace** workspace);

// Opens the mobile (SQLite) geodatabase at path; the factory's failure is returned and
// nothing is handed out when the path holds none.
QUORVEL_API HRESULT GetSqliteWorkspace(const OLECHAR* path, IWorkspace** workspace);

}  // namespace GeoDataServerUtil
