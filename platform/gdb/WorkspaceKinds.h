// The kinds of workspace, told apart by the class id of their factory, and everything that
// differs between them. This table is the one place that says what a kind supports.
#pragma once

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/Workspace.h"

namespace gdb {

struct WorkspaceKind {
    CLSID factory;
    const char16_t* progId;
    const char16_t* extension;  // of the workspace path
    bool folder;                // the path is a folder holding the database file
    tavoWorkspaceType workspaceType;
    bool applicationLocks;
    bool versions;
    bool ownerQualifiedNames;
    bool idColumnRegistration;
    bool sqliteWorkspace;  // answers the SQLite-workspace test of the core utilities
    bool catalogSchema;    // a new workspace's schema is an item catalog (ItemCatalog.h)
};

inline constexpr WorkspaceKind kWorkspaceKinds[] = {
    // factory                        progId                                          ext              folder type                         locks  vers   owner  idreg  sqlite  catalog
    {CLSID_AccessWorkspaceFactory, u"tavoDataSourcesGDB.AccessWorkspaceFactory", u".mdb", false, tavoLocalDatabaseWorkspace, false, false, false, false, false, false},
    {CLSID_SqliteWorkspaceFactory, u"tavoDataSourcesGDB.SqliteWorkspaceFactory", u".geodatabase", false, tavoLocalDatabaseWorkspace, false, false, false, false, true, true},
    {CLSID_FileGDBWorkspaceFactory, u"tavoDataSourcesGDB.FileGDBWorkspaceFactory", u".gdb", true, tavoLocalDatabaseWorkspace, false, false, false, false, false, true},
    {CLSID_SdeWorkspaceFactory, u"tavoDataSourcesGDB.SdeWorkspaceFactory", u".sde", false, tavoRemoteDatabaseWorkspace, true, true, true, true, false, false},
    {CLSID_FileLikeWorkspaceFactory, u"tavoDataSourcesGDB.FileLikeWorkspaceFactory", u".gdb", true, tavoLocalDatabaseWorkspace, false, false, false, false, false, true},
};

// The kind of a factory class id; null for any other class id.
const WorkspaceKind* FindWorkspaceKind(REFCLSID factory);

// The name of the database file inside the folder of a folder kind.
inline constexpr const char* kFolderDatabaseFile = "geodatabase.sqlite";

}  // namespace gdb
