// Delta databases: the geodatabase file that carries one data-change message of a replica,
// its three kinds, and its six system tables.
#pragma once

#include "platform/gdb/ReplicaEnums.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"

namespace DataChangesExporterUtil {

// The interface that errors of delta databases (their creation, tables and records) are
// reported under.
QUORVEL_API inline constexpr IID c_iidDeltaDatabase = MakeGuid("{E290F6A3-535F-49A9-8FD4-C60FC44BF109}");

// Positions of the system tables in the table list, in SysTablesRec and in the writers.
enum SysTableIndex : int {
    SysTableDataChanges = 0,
    SysTableDataChangesDatasets = 1,
    SysTableDataChangesDeltas = 2,
    SysTableDataChangesTopologies = 3,
    SysTableRelatedDatasets = 4,
    SysTableDataChangesEditResults = 5,
    SysTableCount = 6,
};

// The opened system tables of one delta database, one slot per table of the list. It
// holds one reference to each table; storing a table releases the one held before in the
// slot, and the destructor releases the tables from the last slot to the first.
class QUORVEL_API SysTablesRec {
public:
    SysTablesRec() = default;
    ~SysTablesRec();
    SysTablesRec(const SysTablesRec&) = delete;
    SysTablesRec& operator=(const SysTablesRec&) = delete;

    // The table of a slot (no reference added), null when none is held.
    ITable* Get(SysTableIndex slot) const { return m_tables[slot]; }
    void Set(SysTableIndex slot, ITable* table);

private:
    ITable* m_tables[SysTableCount] = {};
};

// Creates the database at path (a path without extension gets the kind's extension) and
// hands out its workspace. An existing database at the path is reused, or deleted and
// created anew when overwrite is VARIANT_TRUE; a file there that is no database is left
// as it is, and creating the database over it fails.
QUORVEL_API HRESULT CreateDeltaDatabase(const OLECHAR* path, tavoExportDataChangesOption kind, VARIANT_BOOL overwrite,
                            IWorkspace** workspace);

// Creates the system tables in a new delta database and stores them in the record; the
// edit-results table only when withEditResults. A parent connection text longer than 255
// units lengthens the field that holds it.
QUORVEL_API HRESULT CreateSystemTables(IWorkspace* workspace, SysTablesRec& tables, const OLECHAR* parentConnection,
                           bool withEditResults);

// Opens the six system tables of an existing delta database into the record, in list
// order; the first failure is returned and the tables opened before it stay stored.
QUORVEL_API HRESULT OpenDeltaTables(IWorkspace* workspace, SysTablesRec& tables);

}  // namespace DataChangesExporterUtil
