// Topologies: datasets of type 8 (tavoDTTopology) in a feature dataset that bind some of its
// feature classes by rules, with their error tables (GDBReplicationUtil::GetTopologyErrorName)
// and the dirty areas that mark where edits must be validated again. The engine keeps none
// yet; the sides below are what a topology and a class that takes part in one answer.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/Workspace.h"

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

struct QUORVEL_API ITopologyClass : IUnknown {
    static constexpr IID iid = MakeGuid("{FB93B289-790E-42B6-9DD3-8F0C0728DA9F}");
    // VARIANT_TRUE when the class is a member of a topology.
    virtual HRESULT get_IsInTopology(VARIANT_BOOL* inTopology) = 0;
    // The topology (it answers IFeatureClassContainer with its member classes, and
    // IDataset); S_FALSE with null for a class outside any.
    virtual HRESULT get_Topology(IUnknown** topology) = 0;
};
