// Enumerations that replica descriptions and their XML carry: spatial relations of a
// replica's filter, the role of a replica, what each side may edit, and the replica model.
#pragma once

#include "platform/com/Types.h"

enum tavoSpatialRelEnum : LONG {
    tavoSpatialRelUndefined = 0,
    tavoSpatialRelIntersects = 1,
    tavoSpatialRelEnvelopeIntersects = 2,
    tavoSpatialRelIndexIntersects = 3,
    tavoSpatialRelTouches = 4,
    tavoSpatialRelOverlaps = 5,
    tavoSpatialRelCrosses = 6,
    tavoSpatialRelWithin = 7,
    tavoSpatialRelContains = 8,
    tavoSpatialRelRelation = 9,
};

enum tavoReplicaRole : LONG {
    tavoReplicaRoleChild = 0,
    tavoReplicaRoleParent = 1,
};

enum tavoReplicaAccessType : LONG {
    tavoReplicaAccessNone = 0,
    tavoReplicaChildReadOnly = 1,
    tavoReplicaParentReadOnly = 2,
    tavoReplicaBothReadWrite = 3,
    tavoReplicaParentOrChildReadOnly = 4,
};

enum tavoReplicaModelType : LONG {
    tavoModelTypeSimple = 1,
    tavoModelTypeFullGeodatabase = 2,
};
