// The texts of the platform's enumeration values, as replica XML and messages write them.
#pragma once

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/ReplicaDescriptionEnums.h"
#include "platform/gdb/ReplicaEnums.h"
#include "platform/ulmix/BString.h"

namespace GeoDataServerUtil {

// The name of a dataset type ("tavoDTFeatureClass"); null for a type without one.
QUORVEL_API const OLECHAR* DatasetTypeToString(tavoDatasetType type);

// Each sets text to the name of the value and returns S_OK; for a value without a name it
// sets text to "UNRECOGNIZED_<KIND>_TYPE" and returns E_INVALIDARG.
QUORVEL_API HRESULT SpatialRelToXMLString(tavoSpatialRelEnum value, BString& text);
QUORVEL_API HRESULT ReplicaRoleToXMLString(tavoReplicaRole value, BString& text);
QUORVEL_API HRESULT ReplicaAccessTypeToXMLString(tavoReplicaAccessType value, BString& text);
QUORVEL_API HRESULT ReplicaStateToXMLString(tavoReplicaState value, BString& text);
QUORVEL_API HRESULT GeometryTypeToXMLString(tavoGeometryType value, BString& text);
QUORVEL_API HRESULT ReplicaModelTypeToXMLString(tavoReplicaModelType value, BString& text);

}  // namespace GeoDataServerUtil
