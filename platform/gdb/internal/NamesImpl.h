// The engine's workspace and dataset names.
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "platform/gdb/NameMapping.h"

namespace gdb {

class WorkspaceName final : public com::Object<IWorkspaceName, IName> {
public:
    HRESULT get_PathName(BSTR* path) override;
    HRESULT put_PathName(LPCOLESTR path) override;
    HRESULT get_WorkspaceFactoryProgID(BSTR* progId) override;
    HRESULT put_WorkspaceFactoryProgID(LPCOLESTR progId) override;
    HRESULT get_ConnectionProperties(IPropertySet** properties) override;
    HRESULT putref_ConnectionProperties(IPropertySet* properties) override;
    HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) override;
    HRESULT get_Type(tavoWorkspaceType* type) override;
    HRESULT get_NameString(BSTR* text) override;
    HRESULT Open(IUnknown** object) override;

    CLSID m_factory = GUID_NULL;
    std::u16string m_path;
    ComPtr<IPropertySet> m_properties;
};

// The name of a dataset; also its full name as a key (IDatasetFullName), and for an
// object class the class-name side.
class TableName final : public com::Object<IDatasetName, IName, IDatasetFullName, IObjectClassName> {
public:
    // IObjectClassName only for object classes.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT IsEqual(IUnknown* other, VARIANT_BOOL* equal) override;
    HRESULT get_Key(BSTR* key) override;
    HRESULT get_ObjectClassID(LONG* id) override;
    HRESULT get_Name(BSTR* name) override;
    HRESULT put_Name(LPCOLESTR name) override;
    HRESULT get_Type(tavoDatasetType* type) override;
    HRESULT get_WorkspaceName(IWorkspaceName** name) override;
    HRESULT putref_WorkspaceName(IWorkspaceName* name) override;
    HRESULT get_NameString(BSTR* text) override;
    HRESULT Open(IUnknown** object) override;

    std::u16string m_name;
    tavoDatasetType m_type = tavoDTTable;
    ComPtr<IWorkspaceName> m_workspace;
    LONG m_classId = -1;
};

// The key of a dataset name: its workspace path and name, folded (IDatasetFullName).
HRESULT DatasetNameKey(IDatasetName* name, std::u16string& key);

// A name for a workspace of the factory at the path.
HRESULT MakeWorkspaceName(REFCLSID factory, const std::u16string& path, IWorkspaceName** out);

}  // namespace gdb
