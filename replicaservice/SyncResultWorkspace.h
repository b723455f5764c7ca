// The result database of a synchronisation, and mobile geodatabases opened by path.
#pragma once

#include "platform/gdb/ReplicaEnums.h"
#include "platform/gdb/Workspace.h"

namespace GeoDataServerUtil {

// Creates the result database at path in the given kind, with all six system tables, and
// hands out its workspace. The database is made under a temporary name beside the path and
// moved over it once its tables are there, so that an existing database at the path is
// replaced in one step; when the tables cannot be created, nothing is handed out and what
// was at the path stays as it was.
QUORVEL_API HRESULT GenerateSyncResultWorkspace(const OLECHAR* path, tavoExportDataChangesOption option, IWorkspace** workspace);

// Opens the mobile (SQLite) geodatabase at path; the factory's failure is returned and
// nothing is handed out when the path holds none.
QUORVEL_API HRESULT GetSqliteWorkspace(const OLECHAR* path, IWorkspace** workspace);

}  // namespace GeoDataServerUtil
