// The writers of the records of a delta database's system tables, and two value maps.
// Every writer puts its values into the row by field position, in the order of the
// table's schema; values that the caller marks as absent (an id or generation of -1, a
// 64-bit generation below 0, a null text pointer, a VT_NULL VARIANT) become null.
// Generations are stored as their decimal text.
#pragma once

#include "datachanges/DeltaDatabase.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Row.h"

namespace DataChangesExporterUtil {

// 1, 2, 3 for insert, update, delete; E_FAIL (0x80004005) as the value for any other type.
QUORVEL_API int MapDataChangeTypeToValue(tavoDataChangeType changeType);
// 2 for a feature class, 1 for a table, 0 for every other dataset type.
QUORVEL_API int MapDatasetType(tavoDatasetType datasetType);

// Writers that insert one row through an open insert cursor of the table, with a row
// buffer of it; both may serve many records, and the cursor is not flushed. E_POINTER
// without cursor or buffer; a failing put or insert is returned at once.

// A dataset record; *newRecordId gets the new row's object id. In update mode (update
// true) the two generations of the first record of the same type and layer id are
// updated instead, and *newRecordId gets that record's id; a new record is inserted only
// when there is none. Update mode needs the workspace (E_INVALIDARG without one).
QUORVEL_API HRESULT WriteDataChangesDatasetsRec(ICursor* cursor, IRowBuffer* buffer, const OLECHAR* parentDB,
                                    const OLECHAR* parentOwner, const OLECHAR* name, int type, LONG topologyId,
                                    LONG layerId, LONGLONG layerServerGen, LONGLONG layerServerSibGen, bool update,
                                    IWorkspace* workspace, LONGLONG* newRecordId);

QUORVEL_API HRESULT WriteDataChangesDeltasRec(ICursor* cursor, IRowBuffer* buffer, LONG recordsetClassId, int changeType,
                                  LONGLONG changedDatasetId);

// The topology table has no object ids: the writer sets the record's id. `row` is not used.
QUORVEL_API HRESULT WriteDataChangesTopologyRec(ICursor* cursor, IRowBuffer* buffer, IRow* row, const OLECHAR* dbName,
                                    const OLECHAR* owner, const OLECHAR* name, LONG id);

// A related-dataset record; *newRecordId gets the new row's object id.
QUORVEL_API HRESULT WriteRelatedDatasetRecord(ICursor* cursor, IRowBuffer* buffer, const OLECHAR* parentDB,
                                  const OLECHAR* parentOwner, const OLECHAR* name, int type, LONG* newRecordId);

// An edit-result record; a description longer than 255 units is cut to its first 255.
QUORVEL_API HRESULT WriteDataChangesEditResultsRec(ICursor* cursor, IRowBuffer* buffer, LONGLONG objectId,
                                       const OLECHAR* objectGlobalId, LONG objectType, int success, LONG code,
                                       const OLECHAR* description, int changeType, LONG syncedDatasetId);

// Writers of the data-change record that take their own insert cursor from the table.
// In update mode the two server generations of the record of that replica GUID are
// updated; a record is inserted only when there is none. Update mode needs the workspace
// (E_INVALIDARG without one); a failed update, and an insert cursor or row buffer that
// cannot be had, are returned.

// The record of a data-change message. The state stored is "waiting for data" for a
// message of type 3 sent with "sending data", else the state given. The replica GUID is
// stored as given and matched with braces.
QUORVEL_API HRESULT WriteDataChangesRec(ITable* table, IWorkspaceName* parentWorkspace, LONG parentReplicaId,
                            const OLECHAR* replicaGuid, int modelType, LONG releaseMajor, LONG releaseMinor,
                            LONG releaseBugfix, LONG sourceGenStart, LONG sourceGenEnd, LONG targetGeneration,
                            tavoReplicaState state, tavoReplicaMessageType messageType, VARIANT sourceTime,
                            LONGLONG serverGen, LONGLONG serverSibGen, bool update, IWorkspace* workspace);

// The data-change record of a synchronisation's result database: the replica GUID with
// braces and the server generation (also when negative); the sibling generation is not
// written on insert.
QUORVEL_API HRESULT WriteDeltaSqliteDataChangesRec(IWorkspace* workspace, ITable* table, const OLECHAR* replicaGuid,
                                       LONGLONG serverGen, LONGLONG serverSibGen, bool update);

}  // namespace DataChangesExporterUtil
