// Records written into rows, and the newest row of a table taken out again: what the
// record copier and loader of replica creation do with each record and at their end.
#pragma once

#include "frame/BaseArray.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/Record.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/geometry/SpatialReference.h"

namespace DataExtractionUtil {

// Deletes the row with the largest object id of the table and gives its id. The where
// clause names the object-id field and each part of the table's name as quoted
// identifiers, so no name can change the statement. S_OK when a row was deleted; S_FALSE
// when the table has no row (oid is not written); E_POINTER for a null out-parameter or
// table. A failing fetch of the row is returned as it came (never taken for an empty
// table), as is the first failing call of the platform, with oid not written.
QUORVEL_API HRESULT DeleteMaxOIDRow(ITable* table, LONGLONG* oid);

// The same for callers that hold 32-bit ids: S_OK with the id, or with -1 when the table
// has no row. The newest id is read before anything is deleted: when it does not fit in
// 32 bits, it is logged (LogOIDConversionError), oid becomes -1, GDB_E_OID_NOT_32BIT is
// returned and no row is deleted. Other failures are returned with oid not written.
QUORVEL_API HRESULT DeleteMaxOIDRow(ITable* table, LONG* oid);

// Writes one record into a target row without comparing values and without storing the
// row. fieldIndexes holds, per target position, the record position to read (-1: the
// position is left as it is). With setIds, the object id at oidPosition and the GlobalID
// at globalIdPosition are set as the row's identity (IRowBufferImpl); otherwise those
// positions are written like any other. Positions in convertPositions whose value holds an
// object that converts itself (ISelfConvertingValue) are converted first. At shapePosition
// the geometry takes spatialReference (when one is given; in place, nothing is projected;
// E_FAIL for an object that is no geometry) and a null shape of a target with the
// null-shape marker goes through its null-shape writer (E_FAIL without one). Every other
// position is written through the alternative row when the target answers it, else the two
// key positions through the key-field writer when the target answers it, else through the
// ordinary setter; a value the row refuses there (GDB_E_FIELD_NOT_EDITABLE) is written
// once more through IRowBufferImpl, and that refusal is passed over on every attribute
// path (never for the shape or the ids).
//
// E_POINTER for a null target or source; E_NOINTERFACE when the ids are to be set on a
// target without IRowBufferImpl; E_INVALIDARG when fieldIndexes is shorter than the
// target's fields. Any other failure is returned as it came; positions written before it
// stay written.
QUORVEL_API HRESULT CopyRecord(IRow* target, IRecord* source, bool setIds, LONG oidPosition, LONG globalIdPosition,
                               const BaseArray<LONG>& fieldIndexes, IFIDSet* convertPositions, LONG firstKeyPosition,
                               LONG secondKeyPosition, LONG shapePosition, ISpatialReference* spatialReference);

// Position by position: target position i takes record position i, nothing is converted,
// and the ids at oidPosition and globalIdPosition are always set as the row's identity.
QUORVEL_API HRESULT CopyRecord(IRow* target, IRecord* source, LONG oidPosition, LONG globalIdPosition,
                               LONG firstKeyPosition, LONG secondKeyPosition, LONG shapePosition,
                               ISpatialReference* spatialReference);

}  // namespace DataExtractionUtil
