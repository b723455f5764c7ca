// Feature datasets: named containers of a workspace's classes (dataset type 4), listed in
// the order their members joined. One spatial reference per dataset comes with the
// feature classes that are its members; until then a feature dataset holds tables and
// relationship classes.
#pragma once

#include "platform/gdb/Workspace.h"

struct QUORVEL_API IEnumDataset : IUnknown {
    static constexpr IID iid = MakeGuid("{6E2B9F40-3C71-4D8A-B5E2-91A0C4D7F318}");
    virtual HRESULT Reset() = 0;
    // S_FALSE and null at the end.
    virtual HRESULT Next(IDataset** dataset) = 0;
};

struct QUORVEL_API IFeatureDataset : IUnknown {
    static constexpr IID iid = MakeGuid("{D4803EE3-79F4-11D0-97FC-0080C7F79481}");
    // The members, in the order they joined.
    virtual HRESULT get_Datasets(IEnumDataset** members) = 0;
    // Makes a table or relationship class of the same workspace a member. A dataset is a
    // member of one feature dataset at most: E_INVALIDARG for one that is a member of
    // another, for a feature dataset or for a dataset of another workspace; S_FALSE when it
    // is a member already.
    virtual HRESULT AddDataset(IDataset* dataset) = 0;
};
