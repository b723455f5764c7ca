// Replication helpers of the geodatabase core: GUID texts.
#pragma once

#include "platform/com/Guid.h"
#include "platform/ulmix/String.h"

namespace GDBReplicationUtil {

// The GUID that a GUID text denotes, braced or bare, hex digits of either case; GUID_NULL for
// any other text. Callers that must reject bad text use TAVO_CLSIDFromString instead.
QUORVEL_API GUID StringToGUID(const OLECHAR* text);

// Puts the text into braces, adding only the brace that is missing: S_OK when one was added,
// S_FALSE when the text was braced already (so the call can be repeated), E_INVALIDARG for
// an empty text, which stays empty.
QUORVEL_API HRESULT AddGUIDBraces(String& guid);
// Takes a leading "{" and a trailing "}" off the text: S_OK when one was removed, S_FALSE
// when there was none.
QUORVEL_API HRESULT RemoveGUIDBraces(String& guid);
// The text in braces when it is a GUID (braced or bare), else the text unchanged.
QUORVEL_API String EnsureGuidBraces(const String& text);

}  // namespace GDBReplicationUtil
