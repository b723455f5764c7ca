// What the relationship graph and the ordering of related sources both read of datasets
// and replica descriptions.
#pragma once

#include "platform/gdb/ReplicaDescription.h"
#include "platform/ulmix/BString.h"

namespace extraction {

// The dataset name of the object; empty when it has none.
BString DatasetName(IUnknown* dataset);

// The description's entry for the relationship class, found by its full name; null when
// there is none (or no entries to look in).
ComPtr<IRelationshipClassEntry> FindRelationshipEntry(IReplicaDescriptionEntries* entries, IUnknown* relationshipClass);

}  // namespace extraction
