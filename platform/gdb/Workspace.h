// Workspaces, their factories and datasets.
#pragma once

#include "platform/gdb/Fields.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/RelationshipClass.h"

struct IWorkspace;
struct IWorkspaceName;
struct IFeatureDataset;
struct IName;
struct ITable;
struct IFeatureClass;
struct ISpatialReference;

// Workspace factories, one class per kind of workspace (see WorkspaceKinds.h).
QUORVEL_API inline constexpr CLSID CLSID_AccessWorkspaceFactory = MakeGuid("{DD48C96A-D92A-11D1-AA81-00C04FA33A15}");
QUORVEL_API inline constexpr CLSID CLSID_FileGDBWorkspaceFactory = MakeGuid("{71FE75F0-EA0C-4406-873E-B7D53748AE7E}");
QUORVEL_API inline constexpr CLSID CLSID_SqliteWorkspaceFactory = MakeGuid("{DEB394DD-6F72-4C2C-AB4D-4C4E04CBBF9F}");
QUORVEL_API inline constexpr CLSID CLSID_SdeWorkspaceFactory = MakeGuid("{D9B4FA40-D6D9-11D1-AA81-00C04FA33A15}");
QUORVEL_API inline constexpr CLSID CLSID_FileLikeWorkspaceFactory = MakeGuid("{D9652A31-6B85-480D-8637-91A7DBA2FE28}");

// Window handles are only passed through; 0 everywhere here.
using OLE_HANDLE = LONG;

struct QUORVEL_API IWorkspaceFactory : IUnknown {
    static constexpr IID iid = MakeGuid("{F173FC16-D63A-11D1-AA81-00C04FA33A15}");
    // Creates a new workspace at parentDirectory/name (connection may carry "DATABASE", the
    // full path, used when the two are empty). Refuses a path that exists.
    virtual HRESULT Create(LPCOLESTR parentDirectory, LPCOLESTR name, IPropertySet* connection,
                           OLE_HANDLE hWnd, IWorkspaceName** workspaceName) = 0;
    // Opens the workspace named by the property "DATABASE".
    virtual HRESULT Open(IPropertySet* connection, OLE_HANDLE hWnd, IWorkspace** workspace) = 0;
    virtual HRESULT OpenFromFile(LPCOLESTR path, OLE_HANDLE hWnd, IWorkspace** workspace) = 0;
    // VARIANT_TRUE when the path holds a workspace of this kind.
    virtual HRESULT IsWorkspace(LPCOLESTR path, VARIANT_BOOL* isWorkspace) = 0;
    virtual HRESULT get_WorkspaceType(tavoWorkspaceType* type) = 0;
    // The extension of this kind's workspaces (".geodatabase", ".gdb", ...).
    virtual HRESULT get_WorkspaceExtension(BSTR* extension) = 0;
};

struct QUORVEL_API IWorkspace : IUnknown {
    static constexpr IID iid = MakeGuid("{D4803EE1-79F4-11D0-97FC-0080C7F79481}");
    virtual HRESULT get_ConnectionProperties(IPropertySet** properties) = 0;
    virtual HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) = 0;
    // The path of the workspace (the file, or the folder of a ".gdb" workspace).
    virtual HRESULT get_PathName(BSTR* path) = 0;
    virtual HRESULT get_Type(tavoWorkspaceType* type) = 0;
    virtual HRESULT IsDirectory(VARIANT_BOOL* isDirectory) = 0;
    virtual HRESULT Exists(VARIANT_BOOL* exists) = 0;
    // Runs trusted SQL of the caller (settings, maintenance). It cannot begin, end or attach
    // anything: engine transactions stay the engine's.
    virtual HRESULT ExecuteSQL(LPCOLESTR sql) = 0;
};

struct QUORVEL_API IDataset : IUnknown {
    static constexpr IID iid = MakeGuid("{2D04C042-7766-11D0-B77D-00805F7CED21}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_FullName(IName** name) = 0;
    virtual HRESULT get_BrowseName(BSTR* name) = 0;
    virtual HRESULT get_Type(tavoDatasetType* type) = 0;
    virtual HRESULT get_Category(BSTR* category) = 0;
    virtual HRESULT get_Workspace(IWorkspace** workspace) = 0;
    virtual HRESULT CanDelete(VARIANT_BOOL* canDelete) = 0;
    // A table is dropped with its catalog entries; a workspace closes its connection and
    // removes its file or folder.
    virtual HRESULT Delete() = 0;
};

struct QUORVEL_API IFeatureWorkspace : IUnknown {
    static constexpr IID iid = MakeGuid("{D9CAB491-3F69-11D1-B095-0000F8780820}");
    // name may be qualified ("db.owner.table"); names compare without case.
    virtual HRESULT OpenTable(LPCOLESTR name, ITable** table) = 0;
    // Fields in the given order; clsid the object class (null: plain object), extClsid and
    // configKeyword are kept in the catalog.
    virtual HRESULT CreateTable(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid,
                                LPCOLESTR configKeyword, ITable** table) = 0;
    // A feature class (platform/gdb/FeatureClass.h); a table that is no feature class is
    // GDB_E_TABLE_NOT_FOUND.
    virtual HRESULT OpenFeatureClass(LPCOLESTR name, IFeatureClass** featureClass) = 0;
    // As CreateTable, for a class with one geometry field, shapeFieldName, whose geometry
    // definition gives the shape type (point, multipoint, polyline or polygon), Z, M and
    // the spatial reference. clsid null: the feature class id.
    virtual HRESULT CreateFeatureClass(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid,
                                       LONG featureType, LPCOLESTR shapeFieldName, LPCOLESTR configKeyword,
                                       IFeatureClass** featureClass) = 0;
    // Relationship classes (RelationshipClass.h), by qualified or unqualified name.
    virtual HRESULT OpenRelationshipClass(LPCOLESTR name, IRelationshipClass** relationshipClass) = 0;
    // Origin and destination are classes of this workspace (the same class for a
    // self-relationship). One-to-one and one-to-many classes that are not attributed keep
    // the origin's key (originPrimaryKey, a field of the origin) in originForeignKey, a
    // field of the destination; the destination keys are not used. A many-to-many or
    // attributed class gets a table of its own, named as the class: an object id, the
    // foreign keys originForeignKey and destinationForeignKey (typed as the primary keys
    // they hold) and relationshipFields (may be null). E_INVALIDARG for a refused name, an
    // unknown cardinality or notification, or a key field that is missing or clashes; the
    // catalog is then unchanged.
    virtual HRESULT CreateRelationshipClass(LPCOLESTR name, IObjectClass* origin, IObjectClass* destination,
                                            LPCOLESTR forwardLabel, LPCOLESTR backwardLabel,
                                            tavoRelCardinality cardinality, tavoRelNotification notification,
                                            VARIANT_BOOL isComposite, VARIANT_BOOL isAttributed,
                                            IFields* relationshipFields, LPCOLESTR originPrimaryKey,
                                            LPCOLESTR destinationPrimaryKey, LPCOLESTR originForeignKey,
                                            LPCOLESTR destinationForeignKey, IRelationshipClass** relationshipClass) = 0;
    // Feature datasets (FeatureDataset.h). The dataset keeps a copy of spatialReference
    // (null: an unknown coordinate system), the one spatial reference of its feature classes.
    virtual HRESULT CreateFeatureDataset(LPCOLESTR name, ISpatialReference* spatialReference, IFeatureDataset** dataset) = 0;
    virtual HRESULT OpenFeatureDataset(LPCOLESTR name, IFeatureDataset** dataset) = 0;
};
