// Replication helpers of the geodatabase core: GUID texts.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/Replica.h"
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

// Makes a new parent replica (not yet stored: the workspace's replica side stores it) from a
// description and its name mappings: a new GUID, the name, the creation moment, the version
// text, the replica type, access type, reconcile policy and state given, the parent role,
// the owner of the workspace's connection ("USER", none when it has none), one dataset per
// mapping (a parent before its members) with its id, database, owner and target name, and
// the description's relationship-class entries. The replica holds the description.
// replicaWorkspace is reserved (null). E_POINTER for a null workspace, description,
// mappings, name or out pointer.
QUORVEL_API HRESULT GenerateReplica(IWorkspace* workspace, IReplicaDescription* description, IEnumNameMapping* mappings,
                                    LPCOLESTR name, DATE created, IWorkspace* replicaWorkspace, LPCOLESTR version,
                                    tavoReplicaType type, tavoReplicaAccessType access,
                                    tavoReplicaReconcilePolicyType reconcilePolicy, tavoReplicaState state,
                                    IReplica** replica);

// The child side of a parent replica: the same GUID, name, owner, version, type, access,
// state, reconcile policy, creation moment and datasets, the child role. The child takes a
// state, a reconcile policy and a parent connection string (kept without secrets) of its own.
QUORVEL_API HRESULT GetChildReplicaFromParentReplica(IReplica* parent, IGPReplica** child);

}  // namespace GDBReplicationUtil
