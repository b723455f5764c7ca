/*
 * Answers both questions with a constant: the description and workspace parameters are unnamed and
 * never read, so null is accepted for them.
 */
#include "platform/zendar/ReplicaPrecision.h"

namespace GDBReplicationUtil {

HRESULT IsHighToLowPrecisionReuse(IReplicaDescription*, IWorkspace*, IWorkspace*, VARIANT_BOOL* reuse) {
    if (!reuse) return E_POINTER;
    *reuse = VARIANT_FALSE;
    return S_OK;
}

HRESULT HasLowPrecisionData(IReplicaDescription*, VARIANT_BOOL* lowPrecision) {
    if (!lowPrecision) return E_POINTER;
    *lowPrecision = VARIANT_FALSE;
    return S_OK;
}

}  // namespace GDBReplicationUtil
