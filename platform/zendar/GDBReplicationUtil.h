// Replication helpers of the geodatabase core: GUID texts.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/gdb/NameMapping.h"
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

// The datasets of name mappings as parallel lists: each mapping's source name, the name it
// has in the target and its dataset type, a mapping before its children (the members of a
// feature dataset). The lists hold a reference on each name.
struct InputOutputNames {
    std::vector<ComPtr<IName>> inputNames;
    std::vector<String> outputNames;
    std::vector<tavoDatasetType> datasetTypes;  // tavoDTAny for a source that is no dataset name
};

// Fills names (emptied first) from every mapping of the enumeration, walked from its start;
// E_POINTER for null mappings, else the first failure of reading them.
QUORVEL_API HRESULT GetInputOutputNames(IEnumNameMapping* mappings, InputOutputNames& names);

}  // namespace GDBReplicationUtil
