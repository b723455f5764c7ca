// The item catalog and the system tables of a workspace (ItemCatalog.h).
#pragma once

#include "platform/gdb/ItemCatalog.h"

namespace gdb {

class Connection;
class Workspace;

namespace itemcatalog {

// Creates the tables of a new workspace and records whether its schema is an item catalog.
int CreateSchema(Connection& db, bool catalogSchema);
// Answers IGdbSystemTables always and IItemCatalogWorkspace for a workspace with the catalog
// schema; false for any other interface.
bool QuerySides(Workspace* workspace, REFIID riid, void** ppv);

}  // namespace itemcatalog
}  // namespace gdb
