// The area and length fields of feature classes: a polygon class keeps the area and the
// perimeter of each shape, a polyline class its length, in double fields the engine writes
// whenever it stores a shape (in the class's coordinate units; NULL without a shape).
// Callers read them and cannot write them: the fields are not editable, and a value put
// past that is replaced when the row is stored.
#pragma once

#include "platform/gdb/internal/Catalog.h"

namespace gdb {

class Row;

namespace measures {

// Completes a new feature class's definition with its fields, named after the shape field
// ("<shape>_Area", "<shape>_Length") and added after the fields given. A given field of
// that name becomes the measure field when it holds doubles (it keeps its place) and is
// GDB_E_INVALID_FIELD otherwise (error info set).
HRESULT Prepare(TableDef& def, REFIID iid);
// Finds the fields of a definition read from the catalog.
void Find(TableDef& def);
inline bool Kept(const TableDef& def) { return def.areaIndex >= 0 || def.lengthIndex >= 0; }
// Writes the measures of the row's shape (as it is stored: checked, in the class's spatial
// reference) into the row's measure fields and marks them changed.
HRESULT Update(const TableDef& def, Row& row);
// Before a stored row is written again: a changed shape is checked for storing (`checked`
// then true) and its measures written; a measure changed without the shape is not written.
HRESULT BeforeUpdate(const TableDef& def, Row& row, bool& checked);

}  // namespace measures
}  // namespace gdb
