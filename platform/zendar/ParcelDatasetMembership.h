// The parcel fabric a class belongs to, as GdbCatalogUtil::ClassParcelDatasetMembership
// finds it.
#pragma once

#include "platform/com/Unknown.h"

struct QUORVEL_API IGPParcelDatasetMembership : IUnknown {
    static constexpr IID iid = MakeGuid("{B6E03F19-2D84-4A7C-95C1-0F3A8E62D4B7}");
    // The name of the parcel fabric.
    virtual HRESULT get_ParcelDatasetName(BSTR* name) = 0;
    // The parcel fabric's dataset id.
    virtual HRESULT get_ParcelDatasetID(LONG* id) = 0;
    // The class's kind in the fabric (2 points, 3 and 5 lines, 4 parcels, ...).
    virtual HRESULT get_ClassType(LONG* kind) = 0;
};
