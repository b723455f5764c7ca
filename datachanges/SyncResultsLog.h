// Writing the edit results of a synchronisation into its result database, so that the
// client can read which of its edits succeeded.
#pragma once

#include "featureservice/TableSyncResults.h"
#include "platform/service/Array.h"

namespace DataChangesExporterUtil {

// Creates the result database (a mobile geodatabase) at resultPath when at least one
// table has sync results, replacing a database there, and writes one edit-results record
// per result, table by table, then one data-change record with the replica GUID and the
// server generations of the last table whose sync layer (an element of syncLayers, which
// may be null) was found. *written becomes VARIANT_TRUE when the database was written and
// VARIANT_FALSE when no table had results. An empty path writes nothing and leaves
// *written as it is. The caller keeps the results and the layers.
QUORVEL_API HRESULT LogSyncResults(const OLECHAR* replicaGuid, const OLECHAR* resultPath, BaseArray<TableSyncResults*>& results,
                       IArray* syncLayers, VARIANT_BOOL* written);

}  // namespace DataChangesExporterUtil
