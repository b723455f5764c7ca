/*
 * Builds the name of an error table from a topology id and a geometry type, such as
 * "T_12_PolyErrors" for id 12 and polygons.
 */
#include "platform/zendar/TopologyErrorNames.h"

#include <string>

namespace GDBReplicationUtil {

HRESULT GetTopologyErrorName(tavoGeometryType geometryType, LONG topologyId, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    const char16_t* kind = geometryType == tavoGeometryPoint      ? u"PointErrors"
                           : geometryType == tavoGeometryPolyline ? u"LineErrors"
                           : geometryType == tavoGeometryPolygon  ? u"PolyErrors"
                                                                  : nullptr;
    // Tested before any text is built, so a minus sign cannot enter the name; id 0 is accepted.
    if (!kind || topologyId < 0) return E_INVALIDARG;
    std::u16string text = u"T_";
    // The digits are ASCII, so each char widens to one UTF-16 unit.
    for (char c : std::to_string(topologyId)) text.push_back(static_cast<char16_t>(c));
    text += u"_";
    text += kind;
    *name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
}

}  // namespace GDBReplicationUtil
