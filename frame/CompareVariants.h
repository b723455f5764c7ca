// The order of sets and maps keyed by field values. The comparator type belongs to the
// geodatabase core; its body is the library's own.
#pragma once

#include "platform/ulmix/Variant.h"

namespace GdbCoreUtil {

// A strict weak ordering of field values, for std::set and std::map keys:
// - values of different VARIANT types order by type number;
// - VT_I2 and VT_BOOL compare as signed 16-bit, VT_I4 and VT_ERROR as signed 32-bit, VT_I1
//   signed 8-bit, VT_UI1, VT_UI2 and VT_UI4 unsigned, VT_I8 signed 64-bit;
// - VT_R4 as float, VT_R8 and VT_DATE as double; NaN orders after every number and equal
//   to every NaN (whatever its bits), so a set holds at most one NaN of each type;
// - VT_CY by its 8 bytes in memory order, VT_DECIMAL by all 16 bytes of the VARIANT, VT_BSTR
//   by the bytes of the shorter text and then the shorter first (UTF-16 bytes, low byte
//   first, so u"\u0100" orders before u"\u00FF");
// - VT_UNKNOWN and VT_DISPATCH by pointer value;
// - values of any other type (VT_EMPTY, VT_NULL, VT_VARIANT, VT_UI8, VT_INT, VT_UINT,
//   arrays, references) are equal keys of their type.
struct QUORVEL_API CompareVariants {
    bool operator()(const Variant& a, const Variant& b) const noexcept;
};

}  // namespace GdbCoreUtil
