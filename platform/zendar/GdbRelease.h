// Comparing the release of a workspace (platform/gdb/Release.h) with a given one.
#pragma once

#include "platform/gdb/Release.h"
#include "platform/gdb/Workspace.h"

namespace GdbCoreUtil {

// *result is VARIANT_TRUE when the workspace's release (major, then minor, then bugfix) is
// at or above the one given, else VARIANT_FALSE. E_POINTER for a null workspace or out
// pointer; E_NOINTERFACE for a workspace that reports no release; else the failure of
// reading it (*result VARIANT_FALSE).
QUORVEL_API HRESULT IsAtOrAboveRelease(IWorkspace* workspace, LONG major, LONG minor, LONG bugfix, VARIANT_BOOL* result);
// The same for at or below.
QUORVEL_API HRESULT IsAtOrBelowRelease(IWorkspace* workspace, LONG major, LONG minor, LONG bugfix, VARIANT_BOOL* result);

}  // namespace GdbCoreUtil
