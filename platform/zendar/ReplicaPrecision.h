// The coordinate precision questions of replica creation. The engine stores every
// coordinate in one (high) precision, so no data is of low precision and no replica reuses
// high-precision data in a low-precision target: both answer VARIANT_FALSE.
#pragma once

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/ReplicaDescription.h"

namespace GDBReplicationUtil {

// Whether the replica would put high-precision data of the source into an existing
// low-precision target. E_POINTER for a null out-parameter.
QUORVEL_API HRESULT IsHighToLowPrecisionReuse(IReplicaDescription* description, IWorkspace* source, IWorkspace* target,
                                              VARIANT_BOOL* reuse);
// Whether a dataset of the description is of low precision. E_POINTER for a null
// out-parameter.
QUORVEL_API HRESULT HasLowPrecisionData(IReplicaDescription* description, VARIANT_BOOL* lowPrecision);

}  // namespace GDBReplicationUtil
