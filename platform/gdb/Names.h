// Name objects: light descriptions of workspaces and datasets that open them on demand.
#pragma once

#include "platform/gdb/Workspace.h"

QUORVEL_API inline constexpr CLSID CLSID_WorkspaceName = MakeGuid("{A5F00DC4-2CF6-4FCA-9DA5-C922C52E0134}");
// The same workspace name under the class id that callers naming a workspace by the ProgID
// of its factory use; it takes any registered factory's ProgID.
QUORVEL_API inline constexpr CLSID CLSID_WorkspaceNameByProgID = MakeGuid("{5A350011-E371-11D1-AA82-00C04FA33A15}");
QUORVEL_API inline constexpr CLSID CLSID_TableName = MakeGuid("{AFA2B7B3-1AE0-48E2-9192-32331195345D}");

struct QUORVEL_API IName : IUnknown {
    static constexpr IID iid = MakeGuid("{4BA33331-D55F-11D1-8882-0000F877762D}");
    virtual HRESULT get_NameString(BSTR* text) = 0;
    // Opens the named object (a workspace or dataset).
    virtual HRESULT Open(IUnknown** object) = 0;
};

struct QUORVEL_API IWorkspaceName : IUnknown {
    static constexpr IID iid = MakeGuid("{FADD975C-E36F-11D1-AA81-00C04FA33A15}");
    virtual HRESULT get_PathName(BSTR* path) = 0;
    virtual HRESULT put_PathName(LPCOLESTR path) = 0;
    virtual HRESULT get_WorkspaceFactoryProgID(BSTR* progId) = 0;
    virtual HRESULT put_WorkspaceFactoryProgID(LPCOLESTR progId) = 0;
    // "DATABASE" = the path.
    virtual HRESULT get_ConnectionProperties(IPropertySet** properties) = 0;
    virtual HRESULT putref_ConnectionProperties(IPropertySet* properties) = 0;
    virtual HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) = 0;
    virtual HRESULT get_Type(tavoWorkspaceType* type) = 0;
};

struct QUORVEL_API IDatasetName : IUnknown {
    static constexpr IID iid = MakeGuid("{89E75917-C287-11D1-AA77-00C04FA33A15}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(LPCOLESTR name) = 0;
    virtual HRESULT get_Type(tavoDatasetType* type) = 0;
    virtual HRESULT get_WorkspaceName(IWorkspaceName** name) = 0;
    virtual HRESULT putref_WorkspaceName(IWorkspaceName* name) = 0;
};
