// Topologies: datasets of type 8 (tavoDTTopology) in a feature dataset that bind some of its
// feature classes by rules. The engine keeps none yet; the side below is what a class that
// takes part in a topology answers.
#pragma once

#include "platform/gdb/Workspace.h"

struct QUORVEL_API ITopologyClass : IUnknown {
    static constexpr IID iid = MakeGuid("{FB93B289-790E-42B6-9DD3-8F0C0728DA9F}");
    // VARIANT_TRUE when the class is a member of a topology.
    virtual HRESULT get_IsInTopology(VARIANT_BOOL* inTopology) = 0;
    // The topology (it answers IFeatureClassContainer with its member classes, and
    // IDataset); S_FALSE with null for a class outside any.
    virtual HRESULT get_Topology(IUnknown** topology) = 0;
};
