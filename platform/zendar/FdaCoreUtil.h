// Error chaining: each failure puts a new error object in front of the thread's chain.
#pragma once

#include "platform/com/ErrorInfo.h"

namespace FdaCoreUtil {

// Puts an error for hr and the interface iid on the thread, in front of the error already
// there (index 0 is the newest, outermost error). With a null text the error takes the
// standard description of hr. Returns hr.
HRESULT ChainError(HRESULT hr, REFIID iid, LPCOLESTR text);

}  // namespace FdaCoreUtil
