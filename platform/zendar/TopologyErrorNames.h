// The names of a topology's error tables: one table per geometry type of error feature,
// "T_<topology id>_PointErrors", "T_<topology id>_LineErrors" and "T_<topology id>_PolyErrors".
#pragma once

#include "platform/com/Bstr.h"
#include "platform/gdb/GdbTypes.h"

namespace GDBReplicationUtil {

// The error table of the topology of that id for point (1), polyline (3) or polygon (4)
// errors, as a new BSTR the caller frees. E_INVALIDARG (null name) for any other geometry
// type or a negative id; E_POINTER for a null out pointer.
QUORVEL_API HRESULT GetTopologyErrorName(tavoGeometryType geometryType, LONG topologyId, BSTR* name);

}  // namespace GDBReplicationUtil
