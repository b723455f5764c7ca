// Controller datasets: datasets of a feature dataset that organise some of its feature
// classes. Two kinds are kept in the catalog: utility networks (type 33), whose member
// classes are its sources, each with a source id unique in the network; and parcel fabrics
// (type 38), with a schema version, whose member classes each have a class kind (2 points,
// 3 and 5 lines, 4 parcels, other kinds as the fabric's user gives them). A feature class
// can be a member of one controller dataset of each type, and only of one in its own
// feature dataset; the member classes of a parcel fabric report type 38 as their extended
// dataset type (IBatchWrite). A controller dataset is a member of its feature dataset and
// is listed among its datasets; a class that is a member of one stays deletable, and then
// simply leaves it.
#pragma once

#include "platform/gdb/FeatureDataset.h"

// The dataset extensions of a container: the feature dataset answers it, with an extension
// for utility networks and one for parcel fabrics.
struct QUORVEL_API IDatasetExtensionContainer : IUnknown {
    static constexpr IID iid = MakeGuid("{23869B3A-1AD9-468B-9E52-6FDC3C261FDA}");
    // The extension for datasets of the type (it answers IDatasetExtension); S_FALSE with
    // null for a type without one.
    virtual HRESULT get_DatasetExtension(tavoDatasetType type, IUnknown** extension) = 0;
};

// A dataset that lives in a container (a feature class in its feature dataset).
struct QUORVEL_API IContainedClass : IUnknown {
    static constexpr IID iid = MakeGuid("{1278E87D-44E9-11D1-AE52-0000F80372B4}");
    // The container; S_FALSE with null for a dataset that stands alone.
    virtual HRESULT get_Container(IUnknown** container) = 0;
};

struct IObjectClassName;

// The extension of network datasets (type 19, tavoDTNetworkDataset): the network dataset
// built on a class. The engine keeps no network datasets.
struct QUORVEL_API INetworkDatasetExtension : IUnknown {
    static constexpr IID iid = MakeGuid("{162ED925-3069-4480-85DE-FB44B511EF4D}");
    // The network dataset that uses the class of that name; S_FALSE with null when none does.
    virtual HRESULT get_NetworkDatasetOfClass(IObjectClassName* className, IDataset** networkDataset) = 0;
};

// The controller datasets of one type in a feature dataset.
struct QUORVEL_API IDatasetExtension : IUnknown {
    static constexpr IID iid = MakeGuid("{C826E861-DBFA-4B86-95FE-8352E287E284}");
    virtual HRESULT get_DatasetType(tavoDatasetType* type) = 0;
    // The datasets of the extension's type in the feature dataset, in creation order.
    virtual HRESULT get_Datasets(IEnumDataset** datasets) = 0;
    // The dataset of that type and name (no case); GDB_E_TABLE_NOT_FOUND when the feature
    // dataset holds none (also for a type other than the extension's).
    virtual HRESULT get_DatasetByName(tavoDatasetType type, LPCOLESTR name, IDataset** dataset) = 0;
};

// Making utility networks; answered by the extension for type 33.
struct QUORVEL_API IUtilityNetworkExtension : IUnknown {
    static constexpr IID iid = MakeGuid("{3D7A91C4-5E28-4B6F-A0D3-8C42F6E15B97}");
    // A new, empty network; GDB_E_TABLE_EXISTS when a dataset of that name exists.
    virtual HRESULT CreateUtilityNetwork(LPCOLESTR name, IDataset** network) = 0;
};

// Making parcel fabrics; answered by the extension for type 38.
struct QUORVEL_API IParcelFabricExtension : IUnknown {
    static constexpr IID iid = MakeGuid("{8B2E5F17-C4A9-4D63-9E01-B7F3A62D8C45}");
    // A new fabric without member classes; E_INVALIDARG for a schema version below 1.
    virtual HRESULT CreateParcelFabric(LPCOLESTR name, LONG schemaVersion, IDataset** fabric) = 0;
};

// A source of a utility network: a member feature class and its id in the network.
struct QUORVEL_API IUtilityNetworkSource : IUnknown {
    static constexpr IID iid = MakeGuid("{E5C13A82-7F64-4B19-8D2E-1A9B0C7F3D56}");
    virtual HRESULT get_ID(LONG* sourceId) = 0;
    // The name of the source's dataset.
    virtual HRESULT get_Name(BSTR* name) = 0;
};

// The sources of a utility network.
struct QUORVEL_API IUtilityNetworkSources : IUnknown {
    static constexpr IID iid = MakeGuid("{EF09B677-821A-4DC5-897D-5288CFC52275}");
    // The source of the dataset of that name (no case); S_FALSE with null when the network
    // has none.
    virtual HRESULT get_SourceByName(LPCOLESTR datasetName, IUtilityNetworkSource** source) = 0;
    virtual HRESULT get_SourceCount(LONG* count) = 0;
    // The sources in ascending source id; E_INVALIDARG for an index out of range.
    virtual HRESULT get_Source(LONG index, IUtilityNetworkSource** source) = 0;
    // Makes a feature class of the network's feature dataset a source with the id: E_INVALIDARG
    // for an id below 1, one taken already, a class of another feature dataset or no feature
    // class; GDB_E_CONSTRAINT for a class that is a source of another network.
    virtual HRESULT AddSource(IDataset* featureClass, LONG sourceId) = 0;
};

// The schema version of a parcel fabric.
struct QUORVEL_API IParcelFabricVersion : IUnknown {
    static constexpr IID iid = MakeGuid("{144C372D-5ACE-4046-BD84-2204975FCFE9}");
    virtual HRESULT get_SchemaVersion(LONG* version) = 0;
};

// The member classes of a parcel fabric.
struct QUORVEL_API IParcelFabricClasses : IUnknown {
    static constexpr IID iid = MakeGuid("{6F4D28B3-A1E7-4C95-B3F0-5D92E7A16C08}");
    // The kind of the member class of that name (no case); S_FALSE with 0 when the class is
    // no member.
    virtual HRESULT get_ClassKind(LPCOLESTR className, LONG* kind) = 0;
    // Makes a feature class of the fabric's feature dataset a member of that kind:
    // E_INVALIDARG for a kind below 1, a class of another feature dataset or no feature
    // class; GDB_E_CONSTRAINT for a class that is a member of another fabric. S_FALSE when
    // it is a member already (its kind stays).
    virtual HRESULT AddClass(IDataset* featureClass, LONG kind) = 0;
};
