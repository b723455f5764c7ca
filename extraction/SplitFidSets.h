// Splitting two collections of object ids into the ids found only in the first, in both,
// and only in the second.
#pragma once

#include "platform/gdb/IndexedFidSets.h"

namespace DataExtractionUtil {

// The ids of the first set that the second lacks, those of both (in the first set's
// order), and those of the second that the first lacks (in its order), each as a new set
// with a reference for the caller; an output that would be empty is null. E_POINTER for a
// null set or out-parameter; a failure (a set that cannot be made, read or filled) is
// returned with the three outputs null.
QUORVEL_API HRESULT SplitFIDSets(IFIDSet* first, IFIDSet* second, IFIDSet** onlyInFirst, IFIDSet** inBoth,
                                 IFIDSet** onlyInSecond);

// The same index by index, for two indexed collections; the three outputs are new
// collections, handed out also when empty. A set of the first whose index the second has
// no ids under goes to only-in-first whole, and a set of the second whose index the first
// lacks to only-in-second whole: the caller's own set objects, shared, not copied. Other
// indexes are split by SplitFIDSets, whose non-null parts go under the index.
// A null first collection hands out the second itself as only-in-second, and a null second
// the first itself as only-in-first, with the other outputs null. E_POINTER for a null out-parameter or two null collections, E_NOINTERFACE for a
// collection that cannot be walked; any failure is returned with the three outputs null.
QUORVEL_API HRESULT GetIndexedFIDSets(IIndexedFIDSets* first, IIndexedFIDSets* second, IIndexedFIDSets** onlyInFirst,
                                      IIndexedFIDSets** inBoth, IIndexedFIDSets** onlyInSecond);

}  // namespace DataExtractionUtil
