// Copying rows between tables and workspaces of every kind: one row into another, the rows
// of a set or a cursor into a table, and one row by its id; with the small field writers
// the copies share.
#pragma once

#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Row.h"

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

}  // namespace DataExtractionUtil
