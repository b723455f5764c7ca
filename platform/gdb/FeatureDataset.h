// Feature datasets: named containers of a workspace's classes (dataset type 4), listed in
// the order their members joined. A feature dataset has one spatial reference, kept from
// its creation, and every feature class among its members is in it: a class made in the
// dataset takes it, and a class of another spatial reference cannot join. The dataset
// answers IGeoDataset (FeatureClass.h) with it; its extent is that of its feature classes.
// Tables and relationship classes may be members too.
#pragma once

#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Workspace.h"

// A feature class whose spatial reference is not its feature dataset's.
inline constexpr HRESULT GDB_E_SPATIAL_REFERENCE_MISMATCH = MakeHResult(0x80040909);

struct QUORVEL_API IEnumDataset : IUnknown {
    static constexpr IID iid = MakeGuid("{6E2B9F40-3C71-4D8A-B5E2-91A0C4D7F318}");
    virtual HRESULT Reset() = 0;
    // S_FALSE and null at the end.
    virtual HRESULT Next(IDataset** dataset) = 0;
};

struct QUORVEL_API IFeatureDataset : IUnknown {
    static constexpr IID iid = MakeGuid("{D4803EE3-79F4-11D0-97FC-0080C7F79481}");
    // The members, in the order they joined; feature classes answer IFeatureClass.
    virtual HRESULT get_Datasets(IEnumDataset** members) = 0;
    // Makes a table, feature class or relationship class of the same workspace a member. A
    // dataset is a member of one feature dataset at most: E_INVALIDARG for one that is a
    // member of another, for a feature dataset or for a dataset of another workspace;
    // GDB_E_SPATIAL_REFERENCE_MISMATCH for a feature class whose spatial reference is not
    // equal to the dataset's (IClone::IsEqual); S_FALSE when it is a member already.
    virtual HRESULT AddDataset(IDataset* dataset) = 0;
    // A feature class made as a member, as IFeatureWorkspace::CreateFeatureClass makes one.
    // It takes the dataset's spatial reference: its geometry definition gives none, an
    // unknown one or one equal to the dataset's; another is GDB_E_SPATIAL_REFERENCE_MISMATCH,
    // and nothing is made.
    virtual HRESULT CreateFeatureClass(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LONG featureType,
                                       LPCOLESTR shapeFieldName, LPCOLESTR configKeyword,
                                       IFeatureClass** featureClass) = 0;
};
