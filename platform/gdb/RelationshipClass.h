// Relationship classes: the links between object classes of a workspace. Only the identity
// of the interface is declared so far; its operations come with the engine's relationship
// classes.
#pragma once

#include "platform/com/Unknown.h"

struct IRelationshipClass : IUnknown {
    static constexpr IID iid = MakeGuid("{22B00693-8895-11D2-8A0D-006097AFF44E}");
};
