// Whether two field values, or two rows, hold the same data, and whether a geometry has
// true curves. Synchronisation relies on these answers to tell a changed row from an echo
// of the client's own upload, so a value whose kind cannot be compared counts as
// different, never as equal.
#pragma once

#include "frame/BaseArray.h"
#include "frame/DynamicHash.h"
#include "platform/gdb/Row.h"
#include "platform/geometry/Geometry.h"
#include "platform/ulmix/Variant.h"

namespace SynchronizeUtil {

// S_OK when the two values are equal, S_FALSE when they differ:
// - different VARIANT types differ; two VT_EMPTY or two VT_NULL are equal;
// - VT_UNKNOWN: the same pointer is equal. Two objects with value equality (IClone) are
//   equal when the has-arcs bit (0x10) of their flag words agrees, where both have a flag
//   word, and the first one's equality test answers VARIANT_TRUE. Other objects are equal
//   when both are memory blobs with the same bytes;
// - VT_ARRAY | VT_UI1: the same bytes (a missing array holds none);
// - anything else: Variant equality.
// A failing SAFEARRAY call returns its HRESULT.
QUORVEL_API HRESULT IsFieldEqual(const Variant& a, const Variant& b);

// Compares, for each field of row b, b's value with a's value in the field that
// fieldMap[index in b] names. A field is passed over when the map has no entry for it or a
// negative one, or when skippedFields holds its index (of b), and with skipObjectIds
// nonzero when it is an object-id field of b (whatever the VARIANT types of the two ids,
// so 32-bit ids match 64-bit ones). Values of
// different types differ; empty and null are equal to their own kind; geometries compare
// by value equality (the has-arcs bit is not compared here), blobs by their bytes, fields
// of the byte-array type by their bytes, the rest by Variant equality.
// *equal is VARIANT_TRUE when every compared field is equal (a row without fields is equal
// to any row), else VARIANT_FALSE; S_OK either way. E_POINTER for a null row or out
// pointer; a failing row, field or SAFEARRAY call is returned with *equal VARIANT_FALSE.
QUORVEL_API HRESULT IsEqual(IRow* a, IRow* b, const BaseArray<INT>& fieldMap, SHORT skipObjectIds,
                const tavoSystem::DynamicHash<LONG, LONG, bool, bool>& skippedFields,
                VARIANT_BOOL* equal);
// The same, comparing object ids and skipping no field.
QUORVEL_API HRESULT IsEqual(IRow* a, IRow* b, const BaseArray<INT>& fieldMap, VARIANT_BOOL* equal);

// *isCurve is the geometry's answer to whether it has non-linear segments; 0 for a null
// geometry and for one without segments. E_POINTER for a null out pointer.
QUORVEL_API HRESULT IsTrueCurve(IGeometry* geometry, SHORT* isCurve);

}  // namespace SynchronizeUtil
