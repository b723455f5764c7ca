// Topologies: the rules that tie the feature classes of a feature dataset together, with
// their error tables (GDBReplicationUtil::GetTopologyErrorName) and the dirty areas that
// mark where edits must be validated again.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/gdb/GdbTypes.h"

// The geometry of the error features a topology error table holds.
enum tavoTopoErrorType : LONG {
    tavoTopoErrorTypePoint = 1,
    tavoTopoErrorTypeLine = 2,
    tavoTopoErrorTypeArea = 3,
};

struct QUORVEL_API ITopology : IUnknown {
    static constexpr IID iid = MakeGuid("{F4819D7B-2AD6-4182-AEDF-97D8F2F06AFE}");
    // The id of the topology in its geodatabase (the "<id>" of its error tables).
    virtual HRESULT get_TopologyID(LONG* id) = 0;
};

// Whether edits make dirty areas: turned off while data is loaded, then on again.
struct QUORVEL_API ITopologyDirtyAreas : IUnknown {
    static constexpr IID iid = MakeGuid("{BEC70D6D-952A-43FA-8DC5-02FA0F250785}");
    virtual HRESULT TurnOnCreatingDirtyAreas() = 0;
    virtual HRESULT TurnOffCreatingDirtyAreas() = 0;
};
