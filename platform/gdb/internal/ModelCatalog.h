// The data model's part of the catalog: relationship classes, the per-dataset flags
// (registered as versioned, row conversion, feature dataset), versions and their states.
// Its tables live beside the catalog's own (Catalog.h) in every workspace; a workspace
// made before they existed gets them when it is first opened for writing.
#pragma once

#include <string>
#include <vector>

#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Version.h"

namespace gdb {

class Connection;

struct RelDef {
    LONGLONG id = 0;  // the dataset id of the class
    std::u16string name;
    LONGLONG originId = 0;
    LONGLONG destinationId = 0;
    tavoRelCardinality cardinality = tavoRelCardinalityOneToMany;
    tavoRelNotification notification = tavoRelNotificationNone;
    bool composite = false;
    bool attributed = false;
    bool attachment = false;
    std::u16string forwardLabel, backwardLabel;
    std::u16string originPrimaryKey, originForeignKey, destinationPrimaryKey, destinationForeignKey;

    // Many-to-many and attributed classes keep their relationships in a table of their own.
    bool HasTable() const { return attributed || cardinality == tavoRelCardinalityManyToMany; }
};

struct VersionDef {
    LONGLONG id = 0;
    std::u16string owner;  // empty for "DEFAULT"
    std::u16string name;
    tavoVersionAccess access = tavoVersionAccessPublic;
    LONGLONG parentId = 0;  // 0: none
    std::u16string description;
    DATE created = 0;
    DATE modified = 0;
    LONGLONG stateId = 0;

    std::u16string FullName() const { return owner.empty() ? name : owner + u"." + name; }
};

// The id of the "DEFAULT" version.
inline constexpr LONGLONG kDefaultVersionId = 1;

namespace model {

// Creates the model's tables in a new workspace; with versions, "DEFAULT" too. A SQLite
// result.
int CreateSchema(Connection& db, bool versions);
// Adds the model's tables to a workspace made before them, when it is writable; nothing
// when they are there. A SQLite result (SQLITE_READONLY is not a failure of the open).
int UpgradeSchema(Connection& db, bool versions);

// S_FALSE when the dataset is no relationship class.
HRESULT LoadRelationship(Connection& db, LONGLONG id, RelDef& def);
int InsertRelationship(Connection& db, const RelDef& def);
int SetAttachment(Connection& db, LONGLONG id, bool attachment);
// The relationship classes in which the class plays the role, in creation order; a class
// related to itself once.
HRESULT RelationshipsOf(Connection& db, LONGLONG classId, tavoRelRole role, std::vector<RelDef>& out);
// The name and type of a dataset by id; S_FALSE when there is none.
HRESULT ItemName(Connection& db, LONGLONG id, std::u16string& name, tavoDatasetType& type);
// Removes what the model keeps of a dataset being deleted. A SQLite result.
int RemoveDataset(Connection& db, LONGLONG id);

// The per-dataset flags.
enum class Flag { Versioned, RowConversion };
HRESULT GetFlag(Connection& db, LONGLONG id, Flag flag, bool& value);
int SetFlag(Connection& db, LONGLONG id, Flag flag, bool value);

// Feature datasets: the dataset a member belongs to (0: none), membership, and the names
// of the members in the order they joined.
HRESULT FeatureDatasetOf(Connection& db, LONGLONG id, LONGLONG& datasetId);
int SetFeatureDataset(Connection& db, LONGLONG id, LONGLONG datasetId);
HRESULT MembersOf(Connection& db, LONGLONG datasetId, std::vector<std::u16string>& names);

// Versions. Names compare without case; S_FALSE when there is none.
HRESULT FindVersion(Connection& db, std::u16string_view owner, std::u16string_view name, VersionDef& def);
HRESULT LoadVersion(Connection& db, LONGLONG id, VersionDef& def);
// Inserts the version; sets def.id.
int InsertVersion(Connection& db, VersionDef& def);
int UpdateVersion(Connection& db, const VersionDef& def);
int DeleteVersion(Connection& db, LONGLONG id);
// S_OK when the version has child versions, S_FALSE when not.
HRESULT HasChildVersions(Connection& db, LONGLONG id);
// A new state for the version (the workspace's next state id), with the moment now; the
// version's state id and modification moment follow it.
int NewState(Connection& db, LONGLONG versionId);

// Now, as the catalog keeps moments (local time to the millisecond).
DATE Now();

}  // namespace model
}  // namespace gdb
