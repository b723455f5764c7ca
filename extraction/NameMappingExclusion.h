// Trimming the name mappings of a replica to what its description really replicates,
// before its data is copied: the mappings of classes marked as excluded go, except where a
// topology, a geometric network or a network dataset still needs them; a topology or
// network goes with its classes once every one of them is marked; and a relationship class
// that leads to an excluded class goes too. Every decision is written to the replica log at
// level 5 (information, code 90014), with the dataset's name as the line's third text.
#pragma once

#include "frame/BaseArray.h"
#include "frame/Hash.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/ulmix/ReplicaFileLog.h"

namespace DataExtractionUtil {

// Interface pointers keyed by object: a key is the IUnknown of its object. The tables of
// the trimming hold one reference on every key and every value.
using InterfaceHash = Hash<IUnknown*, IUnknown*, IUnknown*, IUnknown*>;

// Trims the mappings in place by the description's exclusion flags (IReplicaDescription)
// and relationship-class entries (IReplicaDescriptionEntries), in three passes:
// DoExcludeNameMapping over every mapping; ExcludeClasses for the classes kept for a
// topology, then for those kept for a network; then every relationship class that stayed
// in and has an excluded origin or destination is removed ("Excluded relationship class
// '%s'"). Classes kept for a topology, network or network dataset, and parcel fabrics kept
// by option 0x800 of the description's ISyncDataOptions, have their exclusion flag cleared.
//
// S_FALSE, with nothing changed, for null mappings or a null description. Otherwise S_OK,
// or the first failure of a pass: removals of the passes that finished stay, those the
// failing pass had collected are dropped. E_NOINTERFACE for mappings (or members'
// mappings) that cannot be removed from (IEnumNameMappingEdit). The log may be null; it is
// asked once per pass whether it takes level 5. The container failures of BaseArray and
// Hash pass through as exceptions, with the working tables released.
QUORVEL_API HRESULT ExcludeNameMapping(IEnumNameMapping* mappings, IReplicaDescription* description, IReplicaFileLog* log);

// The first pass, over one enumeration from its start; a mapping with members (a feature
// dataset) is not examined itself, its members are, by a pass of their own. For each
// dataset mapping:
//   - a relationship class whose description entry is excluded is removed, without a line;
//     one without an entry (or a description without entries) counts as not excluded and
//     gets "Included relationship class '%s'." before the next test;
//   - a dataset the description does not hold or does not mark stays ("Included object
//     class '%s'"); a relationship class among them is appended, with a reference, to
//     includedRelationshipClasses;
//   - in the full-geodatabase model a marked class stays, with its flag cleared, when it is
//     in a topology (recorded in topologyMembers with its topology, "Included topplogy
//     class '%s'."), in a geometric network (networkMembers, "Included network class
//     '%s'."), or used by a network dataset of its feature dataset (networkMembers, no
//     line); failing those, a marked parcel fabric stays while option 0x800 is set;
//   - any other marked dataset is removed, and its class recorded in excludedClasses with
//     its source name.
// The mappings to remove are taken out when the enumeration ends, and the enumeration is
// reset. A failing members' pass, network-dataset query or description call is returned at
// once, with this pass's removals dropped. E_INVALIDARG for null mappings or description,
// E_NOINTERFACE for mappings that cannot be removed from.
QUORVEL_API HRESULT DoExcludeNameMapping(IEnumNameMapping* mappings, IReplicaDescription* description,
                                         BaseArray<IUnknown*>& includedRelationshipClasses,
                                         InterfaceHash& excludedClasses, InterfaceHash& topologyMembers,
                                         InterfaceHash& networkMembers, IReplicaFileLog* log);

// The second pass for the classes kept for their topologies or networks (members: class,
// controlling dataset). A controlling dataset is complete when every one of its member
// classes (IFeatureClassContainer) is a key of members; one whose members cannot be listed
// is not. The mappings of the classes of complete ones, then those of the complete
// datasets themselves, are found by name and type and removed, each with "Excluded object
// class '%s'."; the classes go into excludedClasses with their mapping's source name
// (replacing a value there). A class whose mapping is not found is passed over. The order
// of the lines follows the table, so it varies from run to run. S_OK, or the failure of a
// removal; E_INVALIDARG for null mappings, E_NOINTERFACE for mappings that cannot be
// removed from.
QUORVEL_API HRESULT ExcludeClasses(InterfaceHash& excludedClasses, InterfaceHash& members, IEnumNameMapping* mappings,
                                   IReplicaFileLog* log);

// Releases the key and the value of every entry, then empties the table.
QUORVEL_API void ReleaseInterfaceHash(InterfaceHash& table);

}  // namespace DataExtractionUtil
