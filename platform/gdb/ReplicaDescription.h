// Replica descriptions: which datasets of one workspace a replica holds, the workspace it
// goes to and the replica model. Made from dataset names, a target workspace name and a
// model type, a description makes the name mappings of its datasets (target names
// qualified for the target; a feature dataset's mapping has its members as children) and
// an entry for each relationship class between described classes (not excluded, direction
// 0), with a name mapping of its own when it was not described itself.
#pragma once

#include "platform/gdb/NameMapping.h"
#include "platform/gdb/ReplicaDescriptionEnums.h"

QUORVEL_API inline constexpr CLSID CLSID_ReplicaDescription = MakeGuid("{C7D41E86-2B95-4A3F-9E60-5F18A2D7C3B4}");

// Which way related objects are followed when a replica is extracted.
enum tavoReplicaExtractionDirection : LONG {
    tavoExtractionDirectionForward = 0,   // origin to destination
    tavoExtractionDirectionBackward = 1,  // destination to origin
    tavoExtractionDirectionNone = 2,
};

struct QUORVEL_API IReplicaDescription : IUnknown {
    static constexpr IID iid = MakeGuid("{C7D41E87-2B95-4A3F-9E60-5F18A2D7C3B4}");
    // names: dataset names (IDatasetName) of one workspace; target: where the replica goes.
    // E_INVALIDARG for a name that is no dataset name, for a model type outside 1 and 2, or
    // when the description was made already.
    virtual HRESULT Init(IEnumName* names, IWorkspaceName* target, tavoReplicaModelType modelType) = 0;
    // The described dataset names, in the order given.
    virtual HRESULT get_DatasetNames(IEnumName** names) = 0;
    virtual HRESULT get_DatasetCount(LONG* count) = 0;
    virtual HRESULT get_DatasetName(LONG index, IName** name) = 0;
    // The index of the described dataset equal to the name (IDatasetFullName); -1 when
    // there is none.
    virtual HRESULT FindDatasetName(IName* name, LONG* index) = 0;
    // Whether the dataset at the index is left out of the replica (VARIANT_FALSE until set).
    virtual HRESULT get_Excluded(LONG index, VARIANT_BOOL* excluded) = 0;
    virtual HRESULT put_Excluded(LONG index, VARIANT_BOOL excluded) = 0;
    virtual HRESULT get_ModelType(tavoReplicaModelType* modelType) = 0;
    virtual HRESULT get_TargetWorkspaceName(IWorkspaceName** target) = 0;
};

struct QUORVEL_API IReplicaDescriptionNameMappings : IUnknown {
    static constexpr IID iid = MakeGuid("{CD9668C2-D755-44FD-97F6-B1649E1C3F6E}");
    // The description's own enumeration (changes to it are changes to the description).
    virtual HRESULT get_NameMappings(IEnumNameMapping** mappings) = 0;
};

// The file the replica's data is written to (empty until set).
struct QUORVEL_API IReplicaDescriptionOutputFile : IUnknown {
    static constexpr IID iid = MakeGuid("{D14BB518-5768-4B2E-995D-69190EF369ED}");
    virtual HRESULT get_OutputFile(BSTR* path) = 0;
    virtual HRESULT put_OutputFile(LPCOLESTR path) = 0;
};

// The description's entry for one relationship class.
struct QUORVEL_API IRelationshipClassEntry : IUnknown {
    static constexpr IID iid = MakeGuid("{C7D41E88-2B95-4A3F-9E60-5F18A2D7C3B4}");
    // The relationship class's full name.
    virtual HRESULT get_Name(IName** name) = 0;
    virtual HRESULT get_Excluded(VARIANT_BOOL* excluded) = 0;
    virtual HRESULT put_Excluded(VARIANT_BOOL excluded) = 0;
    virtual HRESULT get_Direction(tavoReplicaExtractionDirection* direction) = 0;
    // E_INVALIDARG for a value outside 0 to 2.
    virtual HRESULT put_Direction(tavoReplicaExtractionDirection direction) = 0;
};

struct QUORVEL_API IReplicaDescriptionEntries : IUnknown {
    static constexpr IID iid = MakeGuid("{AA08B5AC-B67E-4E8B-9154-891C3CFFCBCE}");
    // The entry of the relationship class of that full name; S_FALSE with null when the
    // description has none.
    virtual HRESULT FindEntry(IDatasetFullName* name, IRelationshipClassEntry** entry) = 0;
    virtual HRESULT get_EntryCount(LONG* count) = 0;
    virtual HRESULT get_Entry(LONG index, IRelationshipClassEntry** entry) = 0;
};

// The kind of replica the description is for, and whether related sources are ordered by a
// topological sort of their relationship classes (VARIANT_FALSE until set).
struct QUORVEL_API IReplicaDescriptionExtended : IUnknown {
    static constexpr IID iid = MakeGuid("{D4B64510-8010-46F6-A577-E46199580C45}");
    virtual HRESULT get_ReplicaKind(LONG* kind) = 0;
    virtual HRESULT put_ReplicaKind(LONG kind) = 0;
    virtual HRESULT get_TopologicalSort(VARIANT_BOOL* sort) = 0;
    virtual HRESULT put_TopologicalSort(VARIANT_BOOL sort) = 0;
    // The index of the described dataset of that name and type, names compared without
    // case (an unqualified name matches the last part of a qualified one); S_FALSE with -1
    // when there is none.
    virtual HRESULT FindDataset(LPCOLESTR name, tavoDatasetType type, LONG* index) = 0;
};

// The options of synchronising the replica's data: one 64-bit word of flags (0 until set).
struct QUORVEL_API ISyncDataOptions : IUnknown {
    static constexpr IID iid = MakeGuid("{BCD9CFC7-3C96-48C5-ABE6-91029A4B94F2}");
    virtual HRESULT get_SyncDataOptions(LONGLONG* options) = 0;
    virtual HRESULT put_SyncDataOptions(LONGLONG options) = 0;
};

// Which rows of each described dataset the replica holds: a where clause per dataset
// (empty: every row; a clause from outside must be one balanced expression, else
// E_INVALIDARG and nothing changes), whether its rows are limited by the filter geometry,
// and the filter geometry with its spatial relation.
struct QUORVEL_API IReplicaDescriptionFilter : IUnknown {
    static constexpr IID iid = MakeGuid("{F0455780-BE29-46E4-A25A-459DCAFF6276}");
    virtual HRESULT get_WhereClause(LONG index, BSTR* clause) = 0;
    virtual HRESULT put_WhereClause(LONG index, LPCOLESTR clause) = 0;
    virtual HRESULT get_UseGeometry(LONG index, VARIANT_BOOL* use) = 0;
    virtual HRESULT put_UseGeometry(LONG index, VARIANT_BOOL use) = 0;
    virtual HRESULT get_FilterGeometry(IUnknown** geometry) = 0;
    virtual HRESULT putref_FilterGeometry(IUnknown* geometry) = 0;
    virtual HRESULT get_SpatialRelation(tavoSpatialRelEnum* relation) = 0;
    virtual HRESULT put_SpatialRelation(tavoSpatialRelEnum relation) = 0;
};

// The object attached to the dataset at an index of the description, such as the layer a
// feature service serves the dataset through (none until attached; attaching null removes
// it). The dataset itself opens through its name (get_DatasetName).
struct QUORVEL_API IReplicaDescriptionSources : IUnknown {
    static constexpr IID iid = MakeGuid("{56D30DA3-F753-4B00-B6D7-21E8284C29B6}");
    // S_FALSE with null when the dataset has no attached object.
    virtual HRESULT get_SourceObject(LONG index, IUnknown** object) = 0;
    virtual HRESULT putref_SourceObject(LONG index, IUnknown* object) = 0;
};
