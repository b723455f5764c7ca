// Small lookups around a data extraction: the ids of a geometric network's weights by
// weight name, the output name a name mapping gives a dataset, the selection set of a named
// table among a set of selections, and the workspace of a named version.
#pragma once

#include <string>

#include "frame/StringHash.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/GeometricNetwork.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/Selection.h"
#include "platform/gdb/Set.h"
#include "platform/ulmix/BString.h"

namespace DataExtractionUtil {

// Fills the hash with the weights associated with each member class of the network, in
// class order: hash[weight name] = weight id, names compared exactly, so a weight that
// several classes share is one entry and the id read last wins. S_OK also for a network
// without classes. E_POINTER for a null network, E_NOINTERFACE for one without the
// class-container side or a class without the dataset side; else the first failure of
// reading the classes or of GetNetworkWeightIDs.
QUORVEL_API HRESULT GetNetworkWeightsIDs(IGeometricNetwork* network, StringHash<LONG, LONG>& hash);

// Sets hash[weight name] = weight id for every weight associated with the class of that
// name in the logical network. An association whose weight or weight name cannot be read
// is passed over. E_POINTER for a null network, E_NOINTERFACE for one without the schema
// side, E_OUTOFMEMORY when the hash cannot grow; else the failure of the association query.
QUORVEL_API HRESULT GetNetworkWeightIDs(INetwork* network, BString className, StringHash<LONG, LONG>& hash);

// The target name of the mapping of the dataset (by name and type, as the mappings' own
// lookup finds it). Returns the lookup's result: S_FALSE, with the output name untouched,
// when the mappings hold no such dataset. E_POINTER for null mappings.
QUORVEL_API HRESULT GetOutputName(LPCOLESTR datasetName, tavoDatasetType type, IEnumNameMapping* mappings,
                                  std::u16string& outputName);

// Hands out the first selection set of the set whose table has the name (without case).
// S_OK whether or not one matches; when none does, the out-parameter is left as the caller
// set it. Elements that are no selection set, or whose table has no name, are passed over.
// E_POINTER for a null set or out-parameter.
QUORVEL_API HRESULT FindSelection(ISet* selections, LPCOLESTR tableName, ISelectionSet** selection);

// The named version of the workspace, as a workspace. With an owner (not null and not
// empty) the version is looked for under that owner, whatever owner the given name carries
// ("ownera.v1" with the owner "ownerb" is "ownerb.v1"); without one the name is looked for
// as given. The out-parameter becomes null first. E_INVALIDARG for a null workspace or
// name, E_POINTER for a null out-parameter, E_FAIL for a workspace without versions,
// E_NOINTERFACE for one without SQL syntax when an owner is given; else the failure of
// splitting or qualifying the name, or of finding the version.
QUORVEL_API HRESULT GetVersionedWorkspace(IWorkspace* workspace, LPCOLESTR versionName, LPCOLESTR owner,
                                          IWorkspace** versionWorkspace);

// The same for the workspace a workspace name opens. E_POINTER for a null out-parameter,
// E_INVALIDARG for a null name, E_NOINTERFACE for a name that cannot be opened or opens
// something that is no workspace; else the failure of opening, then as above.
QUORVEL_API HRESULT GetVersionedWorkspace(IWorkspaceName* workspaceName, LPCOLESTR versionName, LPCOLESTR owner,
                                          IWorkspace** versionWorkspace);

}  // namespace DataExtractionUtil
