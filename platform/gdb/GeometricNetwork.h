// Geometric networks: datasets of type 7 (tavoDTGeometricNetwork) in a feature dataset,
// whose member classes are feature classes of that feature dataset with a network feature
// type (simple or complex junctions and edges), each a member of one network at most.
// A network has a logical network (INetwork), whose schema holds its weights and their
// associations with fields of the member classes.
//
// The catalog keeps the network as a dataset, its member classes in the order they joined,
// its weights with ids from 1 in the order they were added, and per weight and class the
// field that gives the weight's value. A member class answers INetworkClass; other classes
// do not. Member classes and networks that have classes cannot be deleted. The network's
// connectivity (junction and edge elements) is not kept: there is nothing to rebuild.
//
// Objects are kept once per dataset, as the workspace keeps its tables: opening a network
// twice, or reaching it from its classes, gives the same object while it lives.
#pragma once

#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureDataset.h"

enum tavoWeightType : LONG {
    tavoWTNull = 0,
    tavoWTBitGate = 1,
    tavoWTInteger = 2,
    tavoWTSingle = 3,
    tavoWTDouble = 4,
};

struct IGeometricNetwork;

// A feature class that is a member of a geometric network. Its feature dataset, feature
// type and class id are those of IFeatureClass and IObjectClass.
struct QUORVEL_API IFeatureClassContainer : IUnknown {
    static constexpr IID iid = MakeGuid("{3B439634-CFC3-11D1-AEAD-0000F80372B4}");
    // The class at the index (from 0, in the order the classes joined); E_INVALIDARG with
    // null for an index outside.
    virtual HRESULT get_Class(LONG index, IFeatureClass** featureClass) = 0;
    virtual HRESULT get_ClassCount(LONG* count) = 0;
};

struct QUORVEL_API INetworkClass : IUnknown {
    static constexpr IID iid = MakeGuid("{EE2896B0-5ED8-11D2-AA8A-00C04FA37B82}");
    // The network, opened in the class's version.
    virtual HRESULT get_GeometricNetwork(IGeometricNetwork** network) = 0;
};

// The logical network of a geometric network. Its weights are on its schema side
// (INetSchema); the object is kept while the geometric network lives or it is held.
struct QUORVEL_API INetwork : IUnknown {
    static constexpr IID iid = MakeGuid("{4C96423D-090D-4CA0-BF87-69D644E8071A}");
    // The geometric network whose logical network this is.
    virtual HRESULT get_GeometricNetwork(IGeometricNetwork** network) = 0;
};

// A geometric network; it also answers IFeatureClassContainer (its member classes),
// IGeometricNetworkEdit, IDataset and IDatasetCatalogEntry.
struct QUORVEL_API IGeometricNetwork : IUnknown {
    static constexpr IID iid = MakeGuid("{DBFF01C2-5579-11D1-AE55-0000F80372B4}");
    // The logical network: the same object while one is held.
    virtual HRESULT get_Network(INetwork** network) = 0;
    // The feature dataset that holds the network.
    virtual HRESULT get_FeatureDataset(IFeatureDataset** dataset) = 0;
};

struct QUORVEL_API IGeometricNetworkEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{00F91AAE-6825-48B9-A8ED-1F58963C4ECB}");
    // Makes the feature class a member. E_INVALIDARG for a class of another workspace or
    // feature dataset, one whose feature type is no network type, or one that is a member
    // of another network; S_FALSE when it is a member already.
    virtual HRESULT AddClass(IFeatureClass* featureClass) = 0;
};

struct QUORVEL_API INetWeight : IUnknown {
    static constexpr IID iid = MakeGuid("{BDCCE8B8-1035-486C-B920-6A9B3C254580}");
    virtual HRESULT get_WeightID(LONG* id) = 0;
    virtual HRESULT get_WeightName(BSTR* name) = 0;
    virtual HRESULT get_WeightType(tavoWeightType* type) = 0;
    // The number of bits of a bit-gate weight; 0 for the other types.
    virtual HRESULT get_BitGateSize(LONG* size) = 0;
};

// A weight's association with a class: the class's field that gives its value.
struct QUORVEL_API INetWeightAssociation : IUnknown {
    static constexpr IID iid = MakeGuid("{E035AAE6-CFB3-4875-83DB-3D7656F065B9}");
    virtual HRESULT get_WeightID(LONG* id) = 0;
    // The class's name as its dataset gives it.
    virtual HRESULT get_TableName(BSTR* name) = 0;
    virtual HRESULT get_FieldName(BSTR* name) = 0;
};

struct QUORVEL_API IEnumNetWeightAssociation : IUnknown {
    static constexpr IID iid = MakeGuid("{E3DDE540-EEA7-4CAA-9FAD-9D1931CCAF16}");
    virtual HRESULT Reset() = 0;
    // S_FALSE and null at the end.
    virtual HRESULT Next(INetWeightAssociation** association) = 0;
};

// The schema of a logical network: its weights and their associations, as the catalog
// holds them when asked (each call reads it).
struct QUORVEL_API INetSchema : IUnknown {
    static constexpr IID iid = MakeGuid("{5DB91DBB-AFB4-11D0-9CCD-00805F74D243}");
    // Weights have the ids 1 to the count.
    virtual HRESULT get_WeightCount(LONG* count) = 0;
    // S_FALSE with null when no weight has the id or the name (names compare without case).
    virtual HRESULT get_WeightByID(LONG id, INetWeight** weight) = 0;
    virtual HRESULT get_WeightByName(LPCOLESTR name, INetWeight** weight) = 0;
    // The associations of the weights with the class of that name (as a dataset name:
    // without case, qualified or not), in weight-id order; none for a name that is no
    // member class.
    virtual HRESULT get_WeightAssociationsByTableName(LPCOLESTR name, IEnumNetWeightAssociation** associations) = 0;
};

struct QUORVEL_API INetSchemaEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{CED98A6F-AF2A-4A30-8494-838C0A70E825}");
    // Adds a weight under the next id. E_INVALIDARG for an empty name or one the network
    // has (without case), a type outside tavoWeightType, or a bit-gate size outside 1 to
    // 31 for a bit-gate weight (other types take 0).
    virtual HRESULT AddWeight(LPCOLESTR name, tavoWeightType type, LONG bitGateSize, LONG* weightId) = 0;
    // Associates the weight with a member class (by its dataset name) and a numeric field
    // of it (small integer, integer, single or double). E_INVALIDARG for a weight id the
    // network does not have, a class that is not a member, a field that is not numeric or
    // a weight associated with the class already; GDB_E_FIELD_NOT_FOUND for no such field.
    virtual HRESULT AddWeightAssociation(LONG weightId, LPCOLESTR tableName, LPCOLESTR fieldName) = 0;
};

// Makes a geometric network without classes or weights in the feature dataset (in the
// dataset's version). E_INVALIDARG for a dataset that is no feature dataset of the engine
// or a name that is not valid; GDB_E_TABLE_EXISTS when a dataset has the name.
QUORVEL_API HRESULT CreateGeometricNetwork(IFeatureDataset* dataset, LPCOLESTR name, IGeometricNetwork** network);
// The network of that name (qualified or not, without case) in the workspace or version
// workspace; GDB_E_TABLE_NOT_FOUND when there is none, E_INVALIDARG for a workspace that is
// no workspace of the engine.
QUORVEL_API HRESULT OpenGeometricNetwork(IWorkspace* workspace, LPCOLESTR name, IGeometricNetwork** network);
