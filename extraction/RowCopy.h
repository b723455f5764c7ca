// Copying rows between tables and workspaces of every kind: one row into another, the rows
// of a set or a cursor into a table, and one row by its id; with the small field writers
// the copies share.
#pragma once

#include "frame/BaseArray.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Record.h"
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

}  // namespace DataExtractionUtil
