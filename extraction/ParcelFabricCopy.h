// The parcel-fabric step of a copy of rows: after a row of a parcel-fabric class has been
// copied into the target's row buffer and before the buffer is inserted, its coordinate
// fields are projected from the source's spatial reference into the target's and its
// length, height and area fields are scaled into the target's units. A row whose
// coordinates cannot be projected stops the copy and is named in the copy's outputs.
#pragma once

#include <vector>

#include "extraction/ParcelFabricFields.h"
#include "extraction/RowCopy.h"
#include "platform/gdb/PropertySet.h"

namespace DataExtractionUtil {

// Projects and scales the buffer's fields as `fields` found them for the pair of tables
// (GetParcelFabricLengthFieldIndices); nothing is done unless scaling is needed and the
// buffer, the source row, the source table and both spatial references are there.
// For each coordinate triple whose X and Y are doubles, a point of them (with Z when that
// is a double) is made in the source's spatial reference and projected into the target's;
// the results are written back with SetValueWithFallback. A coordinate strictly beyond the
// source's XY or Z domain, a failed projection, or a NaN result makes the row
// unprojectable: RecordUnprojectableRow names it and its result is returned
// (GDB_E_PARCEL_NOT_PROJECTABLE), with that triple left as it was. Then the length, height
// and area fields are scaled by their factors above 0.0. Else the first failure of reading
// a domain, making the point or writing.
QUORVEL_API HRESULT ProjectAndScaleParcelFabricRow(const ParcelFabricLengthFields& fields, IRowBuffer* buffer,
                                                   IRow* sourceRow, ITable* sourceTable, IPropertySet* outputs);

// Multiplies each double (VT_R8) at the positions by the factor and writes it back with
// SetValueWithFallback; other values, and fields that cannot be read, are left as they are.
// S_OK, or the first write failure.
QUORVEL_API HRESULT ScaleLengthFieldValues(IRowBuffer* reader, const RowBufferWriters& writers,
                                           const std::vector<LONG>& positions, double factor);

// Names an unprojectable row in the outputs: under the source table's dataset name, a
// property set with one property, the row's object id in decimal digits, of value 1
// (VT_I4), in place of an earlier record of the table. Returns GDB_E_PARCEL_NOT_PROJECTABLE
// (also without outputs), or the failure of reading the id or of storing the record.
QUORVEL_API HRESULT RecordUnprojectableRow(IRow* sourceRow, ITable* sourceTable, IPropertySet* outputs);

}  // namespace DataExtractionUtil
