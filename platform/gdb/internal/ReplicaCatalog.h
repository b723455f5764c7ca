// The replicas a workspace stores, in catalog tables beside the catalog's own: one record per
// replica (its ids are never reused), its datasets and its relationship-class entries in
// their order, with room for what synchronisation records (generations and counts, sync
// moments and options, target type, attachment settings, per-dataset filters). The replica
// log table (platform/zendar/ReplicaLogNames.h) is made with them, as a table callers open.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Types.h"
#include "platform/gdb/Replica.h"

namespace gdb {

class Connection;

struct ReplicaDatasetDef {
    std::u16string name;
    tavoDatasetType type = tavoDTAny;
    LONG datasetId = -1;
    std::u16string database, owner, targetName;
};

struct ReplicaRelationshipDef {
    std::u16string name;
    bool excluded = false;
    tavoReplicaExtractionDirection direction = tavoExtractionDirectionForward;
};

struct ReplicaDef {
    LONG id = -1;
    std::u16string guid;  // braced upper case
    std::u16string name, owner, version;
    tavoReplicaRole role = tavoReplicaRoleParent;
    tavoReplicaType type = 0;
    tavoReplicaAccessType access = tavoReplicaAccessNone;
    tavoReplicaState state = tavoReplicaStateSendingData;
    tavoReplicaReconcilePolicyType reconcilePolicy = 0;
    DATE created = 0;
    std::u16string childConnection;  // without secrets
    LONGLONG sourceGeneration = 0, targetGeneration = 0, acknowledgedGeneration = 0;
    bool hasReplicaVariant = false;
    LONGLONG syncDataOptions = 0;
    std::vector<ReplicaDatasetDef> datasets;
    std::vector<ReplicaRelationshipDef> relationships;
};

namespace replicas {

// Makes the replica tables and the replica log in a new workspace. A SQLite result.
int CreateSchema(Connection& db);
// Adds them to a workspace made before them, when it is writable (the replica log only
// when no table has its name). A SQLite result.
int UpgradeSchema(Connection& db);

// The key a name is unique under: the name, or "owner.name" with owner-qualified names.
std::u16string NameKey(const ReplicaDef& def, bool ownerQualified);
// S_OK when a stored replica has the key or the GUID, S_FALSE when none has.
HRESULT Exists(Connection& db, const std::u16string& nameKey, const std::u16string& guid);
// Writes the replica and its lists; sets def.id. A SQLite result.
int Insert(Connection& db, ReplicaDef& def, bool ownerQualified);
// Removes the replica of the GUID with its lists; *removed tells whether there was one.
int Remove(Connection& db, const std::u16string& guid, bool* removed);
// S_FALSE when there is none. A name matches the key, or the plain name when unqualified.
HRESULT LoadById(Connection& db, LONG id, ReplicaDef& def);
HRESULT LoadByName(Connection& db, std::u16string_view name, ReplicaDef& def);
HRESULT Ids(Connection& db, std::vector<LONG>& ids);

}  // namespace replicas
}  // namespace gdb
