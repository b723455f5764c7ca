// Copying rows between tables and workspaces of every kind: one row into another, the rows
// of a set or a cursor into a table, and one row by its id; with the small field writers
// the copies share.
#pragma once

#include "frame/BaseArray.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/Record.h"
#include "platform/gdb/Set.h"
#include "platform/gdb/Row.h"
#include "platform/geometry/SpatialReference.h"

namespace DataExtractionUtil {

// The two writers of a row buffer: its ordinary setter, and the implementation-side one
// that passes over editability (may be null).
struct RowBufferWriters {
    IRowBuffer* buffer = nullptr;
    IRowBufferImpl* fallback = nullptr;
};

// Puts the value through the buffer's setter. A field the setter refuses
// (GDB_E_FIELD_NOT_EDITABLE) takes it through the fallback, when there is one (its result
// is not examined), the thread's error is cleared and the answer is S_OK; any other result
// of the setter is returned as it is.
QUORVEL_API HRESULT SetValueWithFallback(const RowBufferWriters& writers, LONG index, const VARIANT& value);

// Writes the value into field index of the buffer: through its setter when the field is
// editable (a field that does not answer counts as editable), else through the fallback.
// The failure of reading the field or of the write is returned; E_POINTER for null fields
// or buffer, and for a non-editable field without a fallback.
QUORVEL_API HRESULT SetFieldValueByEditability(IFields* fields, LONG index, VARIANT* value, IRowBuffer* buffer,
                                               IRowBufferImpl* fallback);

// Tells the buffer's shape that it changed and sets it into the buffer again, so that a
// buffer refused for its shape can be tried once more. S_FALSE for a null buffer, else
// S_OK (the calls' own results are not examined).
QUORVEL_API HRESULT ReapplyBufferShape(IFeatureBuffer* buffer);

// Copies the values of source into target, field by field through map (one entry per
// target field: the source position, or -1 to leave the target's value). Only values that
// differ from the target's are written, by the first path that fits:
// - a target with IAlternativeRow takes every value through it (the shape unprojected);
// - at the two key positions, a target with IKeyFieldRow takes the value through it (an
//   empty or null one through IRowBufferImpl when the target has it);
// - with an output spatial reference, a geometry is cloned, the clone projected into it and
//   set as the target's shape (the source's geometry is never changed);
// - the object-id position takes the value through IRowBufferImpl;
// - else the ordinary setter, and a field it refuses (GDB_E_FIELD_NOT_EDITABLE) once more
//   through IRowBufferImpl.
// With setObjectId the object-id position sets the target's id to the source's, and with
// setGlobalId the GlobalID position its GlobalID, without a comparison. A refused write
// clears the thread's error and the copy goes on; any other failure ends it with what was
// written so far left in the target, which the caller stores or drops. fieldCount -1 has
// the target's field count and the two positions found by name (an empty GlobalID name:
// none); else the positions and count given are used. The caller stores the target.
QUORVEL_API HRESULT CopyRow(IRow* target, IRow* source, bool setObjectId, const OLECHAR* oidFieldName, bool setGlobalId,
                            const OLECHAR* globalIdFieldName, const BaseArray<int>& map, LONG firstKeyPosition,
                            LONG secondKeyPosition, ISpatialReference* outputSpatialReference, LONG oidPosition,
                            LONG globalIdPosition, LONG fieldCount);

// The same, with a map built between the two rows' tables (a row with IAlternativeRow
// names its table there), no key positions and no projection.
QUORVEL_API HRESULT CopyRow(IRow* target, IRow* source, bool setIds, const OLECHAR* oidFieldName,
                            const OLECHAR* globalIdFieldName);
QUORVEL_API HRESULT CopyRow(IRow* target, IRow* source, bool setObjectId, const OLECHAR* oidFieldName, bool setGlobalId,
                            const OLECHAR* globalIdFieldName);

// Appends the row's first fieldCount values to the record in field order; the geometry at
// shapePosition loses its spatial reference (in place: the row's own geometry object).
// E_POINTER for a null record or row; the failure of a read or an append.
QUORVEL_API HRESULT CopyRow(IRecord* record, IRow* row, LONG fieldCount, LONG shapePosition);

// Copies rows of the source table into the target table: the rows of a set or those a
// search cursor has left. Fields match by name (SetFieldsIndices). The target's kind of
// workspace decides the rest:
// - ".mdb" and ".gdb": the rows keep their object ids and GlobalIDs and are inserted
//   through the direct insert, flushed once at the end;
// - any other kind: new ids, a flush after every row (its failure is returned);
// - ".geodatabase" (mobile): the whole copy is one transaction, committed at the end;
// - a server geodatabase: its id columns are registered for the copy first.
// A target that is a member of a geometric network gets its shapes projected into its
// spatial reference when that is another object than the source's; other targets get the
// shapes as the source has them (the engine stores them in the class's own reference).
// copiedIds (optional): rows whose ids it holds are passed over; the ids of the rows copied
// are added. When the copy fails or is cancelled, it names exactly the rows that reached
// the target: for a mobile target all of this call's ids leave it again (nothing of the
// copy stays); for the others, what is pending is flushed first and the ids of the rows no
// flush wrote leave it.
// progressor (optional, an IStepProgressor): range 0 to the set's count (0 for a cursor),
// stepped every tenth of the count and for each of the last rows; a cancel gives E_ABORT.
// rowCallback (optional, an IRowBufferCallback): prepared with the target, then handed
// every filled buffer before it is inserted; its failure stops the copy.
// A refused insert is tried once more after the buffer's shape is set again. The loop ends
// at the end of the data only: a failed fetch is returned, and a set member that is no row
// is E_FAIL. E_POINTER for null rows or tables; E_NOINTERFACE for rows that are neither a
// set nor a cursor and for a target without insert cursors or workspace. An empty set is
// S_OK at once.
QUORVEL_API HRESULT CopyRows(ISet* rows, ITable* sourceTable, ITable* targetTable, IFIDSet* copiedIds,
                             IUnknown* progressor, IUnknown* rowCallback);
QUORVEL_API HRESULT CopyRows(ICursor* rows, ITable* sourceTable, ITable* targetTable, IFIDSet* copiedIds,
                             IUnknown* progressor, IUnknown* rowCallback);
// The body of both: rows is asked for ISet, then for ICursor.
QUORVEL_API HRESULT CopyRowsFromSetOrCursor(IUnknown* rows, ITable* sourceTable, ITable* targetTable,
                                            IFIDSet* copiedIds, IUnknown* progressor, IUnknown* rowCallback);

// Copies the source's row of that id into the target as CopyRows does (a one-row set, no id
// set, no progressor). The failure of fetching the row or of the copy; else S_OK.
QUORVEL_API HRESULT AddRow(ITable* sourceTable, LONGLONG oid, ITable* targetTable, IUnknown* rowCallback);

}  // namespace DataExtractionUtil
