// Field-index maps between two tables: for every field of a target table, the position of
// the field of the same name in a source table (names compared without their database,
// owner and table qualification, each side parsed by its own workspace's SQL syntax). The
// area and length fields of a feature class never take part: the engine writes them from
// the shape. Built once per pair of tables, so that a copy of rows reads and writes by
// position only.
#pragma once

#include "featureservice/FSGraphicFeatureClass.h"
#include "frame/BaseArray.h"
#include "frame/Hash.h"
#include "platform/gdb/Table.h"
#include "platform/ulmix/String.h"

namespace DataExtractionUtil {

// Position of a field in a table -> name of the layer property at that position.
using FieldIndexNameHash = Hash<LONG, LONG, String, String, HashProc<LONG>>;

// map: one entry per target field, in the target's order: the source position of the
// field of that column name, or -1 (no such source field, or the target's area or length
// field). A map that held entries is replaced. S_OK; E_POINTER for a null table (the map
// is then left as it was); std::bad_alloc when its own flags array cannot be had.
QUORVEL_API HRESULT SetFieldsIndices(BaseArray<int>& map, ITable* source, ITable* target);

// The same, and editable: one flag per target field, false where the target field is not
// editable (whether or not it maps), true elsewhere.
QUORVEL_API HRESULT SetFieldsIndices(BaseArray<int>& map, BaseArray<bool>& editable, ITable* source, ITable* target);

// The same against a field collection of the source (looked up by plain name, without a
// syntax). E_POINTER for a null target or source fields; the map is then left as it was.
QUORVEL_API HRESULT SetFieldsIndices(BaseArray<int>& map, IFields* sourceFields, ITable* target);

// Adds, for each property of the layer in its order, the entry "position of the table's
// field of that name -> property name" (an entry of that position gets the new name). The
// hash is not emptied first, and entries added before a failure stay. E_POINTER for a null
// description or table and for a property the table has no field for; the failure of a
// field lookup.
QUORVEL_API HRESULT CreateFieldIndexAndNameHash(FieldIndexNameHash& hash, FSGraphicFeatureClass* description,
                                                ITable* table);

}  // namespace DataExtractionUtil
