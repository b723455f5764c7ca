// Helpers of replica creation: the one workspace behind a list of dataset names, the
// precision questions of the geodatabase core, the temporary folder, source names
// qualified for another workspace, qualified names, and whether name mappings hold a
// mosaic dataset.
#pragma once

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/ulmix/String.h"

namespace DataExtractionUtil {

// Opens the workspace of the names (dataset names, or workspace names themselves), walked
// from their start. E_POINTER for null names or out-parameter. E_FAIL, with nothing
// opened, for an empty list, for names whose connection property "VERSION" differs
// (compared without case) and for names of different workspaces (another path or kind of
// workspace): one workspace cannot serve them all. E_INVALIDARG for a name that is neither
// a dataset name nor a workspace name. Else the failure of opening.
QUORVEL_API HRESULT GetWorkspaceFromNameEnum(IEnumName* names, IWorkspace** workspace);

// The answers of GDBReplicationUtil (platform/zendar/ReplicaPrecision.h): the engine has one
// precision, so both are VARIANT_FALSE.
QUORVEL_API HRESULT IsHighToLowPrecisionReuse(IReplicaDescription* description, IWorkspace* source, IWorkspace* target,
                                              VARIANT_BOOL* reuse);
QUORVEL_API HRESULT HasLowPrecisionData(IReplicaDescription* description, VARIANT_BOOL* lowPrecision);

// A folder for temporary files with "/" appended: the environment variable "TEMP", else
// "TMP" (unset and empty alike), else the system's temporary folder. A value that ends with
// "/" already gets a second one.
QUORVEL_API String GetTempLocation();

// Gives every mapping (children included, a parent before its children) the name of its
// source qualified for the workspace as its source text. A source that is neither a
// dataset name nor a data element is skipped. E_POINTER for a null workspace or mappings;
// E_NOINTERFACE when the qualification object cannot be made or a mapping cannot take a
// source text; else the first failing qualification, with the texts given before it kept.
QUORVEL_API HRESULT RequalifySourceNames(IEnumNameMapping* mappings, IWorkspace* workspace);

// "database.owner.name", leaving out the empty parts with their periods (all empty: an
// empty text). E_POINTER for a null out-parameter.
QUORVEL_API HRESULT RequalifySourceName(LPCOLESTR name, LPCOLESTR owner, LPCOLESTR database, BSTR* qualified);

// Whether a mapping's source is a mosaic dataset name (IMosaicDatasetName); a mapping with
// children is answered by its children only. False for null mappings.
QUORVEL_API bool HasMosaicDataset(IEnumNameMapping* mappings);

}  // namespace DataExtractionUtil
