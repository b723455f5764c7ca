// The replica sides of a workspace: storing, finding and removing the replicas of its
// catalog, and the extensions a caller added to the open workspace. Embedded in the
// workspace, whose IUnknown they share.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdb/Replica.h"

namespace gdb {

class Workspace;
class ReplicaSides;
struct ReplicaSidesDeleter {
    void operator()(ReplicaSides* sides) const noexcept;
};
using ReplicaSidesPtr = std::unique_ptr<ReplicaSides, ReplicaSidesDeleter>;

// Throws std::bad_alloc when memory runs out.
ReplicaSidesPtr MakeReplicaSides(Workspace* workspace);
// Answers the sides' interfaces; false for any other.
bool QueryReplicaSides(ReplicaSides& sides, REFIID riid, void** ppv);

}  // namespace gdb
