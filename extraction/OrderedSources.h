// Putting the sources of a replica into relationship order before their data is
// extracted: for each relationship class, the class at the start of the direction the
// replica description gives it (the origin for direction 0, the destination for direction
// 1) comes before the class at its end.
#pragma once

#include "frame/BaseArray.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/ulmix/BString.h"

namespace DataExtractionUtil {

// Orders the datasets into `sorted`, each element with a reference the caller releases.
//
// The datasets are expanded first: a feature dataset gives its member feature classes
// that take part in a relationship class; a feature class, table or raster catalog is
// kept when includeAll is set or it takes part in one; a relationship class with a table
// of its own only when includeAll is set; anything else is left out.
//
// When the description asks for a topological sort and the relationship classes form no
// cycle, `sorted` is emptied (its elements released) and filled by the relationship graph
// (extraction/ReplicationObjectGraph.h). Otherwise classes are appended to `sorted`: with
// includeAll every expanded class in its order; without it first the classes that only
// lead, then those that follow at least once, put in order by steps of
// OrderClassesByRelationships (classes that neither lead nor follow are left out). The
// steps end at the latest after max(7, twice the number of following classes) steps, and
// the classes then go out as they stand.
//
// E_POINTER for a null description, with nothing done. A failure of the ordering is
// returned with `sorted` holding the classes appended before it. A description without the
// topological-sort switch counts as one with the switch off, one without the entry lookup
// as one without entries.
QUORVEL_API HRESULT GetRelatedObjectsOrderedSources(const BaseArray<IUnknown*>& datasets, IReplicaDescription* description,
                                                    bool includeAll, BaseArray<IUnknown*>& sorted);

// n - 1 passes of adjacent-pair comparisons over the n classes of `list`: a relationship
// class moves one place towards the end; two classes with a relationship class between
// them change places when the description's entry for it puts the second first; the
// second of two classes without one is added to `successors` (without references) unless
// it is there already. A failure of FindRelationshipClassBetween is returned.
QUORVEL_API HRESULT OrderClassesByRelationships(BaseArray<IUnknown*>& list, IReplicaDescription* description,
                                                BaseArray<IUnknown*>& successors);

// Whether the class takes part in a relationship class; false for null.
QUORVEL_API bool HasRelationshipClasses(IObjectClass* objectClass);

// The first relationship class of `first` (in its enumeration order) that has `second` at
// one end and `first` at the other (the destination tested first), with a reference of its
// own: S_OK. S_FALSE and null when there is none or a class is null; E_POINTER for a null
// out-parameter. Classes are the same when they are the same object (COM identity).
QUORVEL_API HRESULT FindRelationshipClassBetween(IObjectClass* first, IObjectClass* second, IRelationshipClass** found);

// The dataset names of the datasets in order, joined by ", ".
QUORVEL_API BString JoinDatasetNames(const BaseArray<IUnknown*>& datasets);

}  // namespace DataExtractionUtil
