// The texts of the platform's enumeration values, as replica XML and messages write them.
#pragma once

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/ReplicaDescriptionEnums.h"
#include "platform/gdb/ReplicaEnums.h"
#include "platform/ulmix/BString.h"

namespace GeoDataServerUtil {

// The name of a dataset type ("tavoDTFeatureClass"); null for a type without one.
const OLECHAR* DatasetTypeToString(tavoDatasetType type);

// Each sets text to the name of the value and returns S_OK; for a value without a name it
// sets text to "UNRECOGNIZED_<KIND>_TYPE" and returns E_INVALIDARG.
HRESULT SpatialRelToXMLString(tavoSpatialRelEnum value, BString& text);
HRESULT ReplicaRoleToXMLString(tavoReplicaRole value, BString& text);
HRESULT ReplicaAccessTypeToXMLString(tavoReplicaAccessType value, BString& text);
HRESULT ReplicaStateToXMLString(tavoReplicaState value, BString& text);
HRESULT GeometryTypeToXMLString(tavoGeometryType value, BString& text);
HRESULT ReplicaModelTypeToXMLString(tavoReplicaModelType value, BString& text);

}  // namespace GeoDataServerUtil
