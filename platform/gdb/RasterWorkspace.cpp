/*
 * Presents a file-system folder as a workspace and as a dataset of container type, and supplies
 * the factory that creates, checks and opens such folders. Open takes the path from the DATABASE
 * property and goes on to OpenFromFile, which tests the folder and builds the workspace object.
 * That object keeps just the path: Exists asks the file system again at each call, so a folder
 * removed later is noticed. Names for a folder come from NewName, which ties the path to this
 * factory's ProgID.
 */
#include "platform/gdb/RasterWorkspace.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/Values.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

constexpr const char16_t* kProgId = u"tavoDataSourcesRaster.RasterWorkspaceFactory";

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be
// examined, for example for lack of permission, counts as no folder.
bool IsFolder(const std::u16string& path) {
    struct stat st;
    return !path.empty() && ::stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// *out is written after both properties are set, so a failure hands out no half-filled name and
// leaves *out as the caller had it.
HRESULT NewName(const std::u16string& path, IWorkspaceName** out) {
    ComPtr<IWorkspaceName> name;
    HRESULT hr = AfCreateInstance(CLSID_WorkspaceName, name);
    if (SUCCEEDED(hr)) hr = name->put_PathName(path.c_str());
    if (SUCCEEDED(hr)) hr = name->put_WorkspaceFactoryProgID(kProgId);
    if (SUCCEEDED(hr)) *out = name.Detach();
    return hr;
}

class RasterWorkspace final : public com::Object<IWorkspace, IDataset> {
public:
    // "/data/rasters//" is kept as "/data/rasters", which lets get_Name cut after the last slash;
    // the size test keeps the root "/" from becoming empty.
    explicit RasterWorkspace(std::u16string path) : m_path(std::move(path)) {
        while (m_path.size() > 1 && m_path.back() == u'/') m_path.pop_back();
    }

    HRESULT get_ConnectionProperties(IPropertySet** properties) override {
        if (!properties) return E_POINTER;
        *properties = nullptr;
        ComPtr<IWorkspaceName> name;
        HRESULT hr = NewName(m_path, &name);
        return SUCCEEDED(hr) ? name->get_ConnectionProperties(properties) : hr;
    }
    HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) override {
        if (!factory) return E_POINTER;
        *factory = nullptr;
        return AfCreateInstance(CLSID_RasterWorkspaceFactory, nullptr, CLSCTX_ALL, IWorkspaceFactory::iid,
                                reinterpret_cast<void**>(factory));
    }
    HRESULT get_PathName(BSTR* path) override { return gdb::OutText(m_path, path); }
    HRESULT get_Type(tavoWorkspaceType* type) override {
        if (!type) return E_POINTER;
        *type = tavoFileSystemWorkspace;
        return S_OK;
    }
    HRESULT IsDirectory(VARIANT_BOOL* isDirectory) override {
        if (!isDirectory) return E_POINTER;
        *isDirectory = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Exists(VARIANT_BOOL* exists) override {
        if (!exists) return E_POINTER;
        *exists = IsFolder(m_path) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT ExecuteSQL(LPCOLESTR) override { return E_NOTIMPL; }

    // IDataset
    HRESULT get_Name(BSTR* name) override {
        // "/data/rasters" has its last slash at 5, so the name is "rasters". A path without a
        // slash is its own name, and the root "/" gives an empty text.
        const size_t slash = m_path.rfind(u'/');
        return gdb::OutText(slash == std::u16string::npos ? m_path : m_path.substr(slash + 1), name);
    }
    HRESULT get_FullName(IName** name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        ComPtr<IWorkspaceName> n;
        HRESULT hr = NewName(m_path, &n);
        return SUCCEEDED(hr) ? n->QueryInterface(IName::iid, reinterpret_cast<void**>(name)) : hr;
    }
    HRESULT get_BrowseName(BSTR* name) override { return get_Name(name); }
    HRESULT get_Type(tavoDatasetType* type) override {
        if (!type) return E_POINTER;
        *type = tavoDTContainer;
        return S_OK;
    }
    HRESULT get_Category(BSTR* category) override { return gdb::OutText(u"Raster Folder", category); }
    HRESULT get_Workspace(IWorkspace** workspace) override {
        if (!workspace) return E_POINTER;
        *workspace = static_cast<IWorkspace*>(this);
        // The caller receives a counted reference of its own and must release it.
        AddRef();
        return S_OK;
    }
    HRESULT CanDelete(VARIANT_BOOL* canDelete) override {
        if (!canDelete) return E_POINTER;
        *canDelete = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Delete() override { return E_NOTIMPL; }

private:
    std::u16string m_path;
};

class RasterWorkspaceFactory final : public com::Object<IWorkspaceFactory> {
public:
    HRESULT Create(LPCOLESTR parentDirectory, LPCOLESTR name, IPropertySet*, OLE_HANDLE,
                   IWorkspaceName** workspaceName) override {
        if (workspaceName) *workspaceName = nullptr;
        return com::Guard(IWorkspaceFactory::iid, [&]() -> HRESULT {
            std::u16string dir = gdb::ToText(parentDirectory), n = gdb::ToText(name);
            // Refusing "/", "." and ".." keeps the new folder exactly one level below the parent.
            if (n.empty() || n == u"." || n == u".." || n.find(u'/') != std::u16string::npos)
                return gdb::Fail(E_INVALIDARG, IWorkspaceFactory::iid, u"The folder name is not valid.");
            // Parent "/data" or "/data/" with name "x" gives "/data/x"; with an empty parent the
            // path is relative to the process's current directory.
            std::u16string path = dir.empty() ? n : (dir.back() == u'/' ? dir + n : dir + u"/" + n);
            // mkdir makes one level, so a missing parent is reported as GDB_E_WORKSPACE_IO; the
            // process's umask can take further bits off 0755.
            if (::mkdir(Utf16ToUtf8(path).c_str(), 0755) != 0)
                return gdb::Fail(errno == EEXIST ? GDB_E_WORKSPACE_EXISTS : GDB_E_WORKSPACE_IO, IWorkspaceFactory::iid,
                                 u"The raster folder could not be created.");
            return workspaceName ? NewName(path, workspaceName) : S_OK;
        });
    }
    HRESULT Open(IPropertySet* connection, OLE_HANDLE hWnd, IWorkspace** workspace) override {
        if (!workspace) return E_POINTER;
        *workspace = nullptr;
        if (!connection) return E_POINTER;
        gdb::Value v;
        if (FAILED(connection->GetProperty(u"DATABASE", &v)) || v.Type() != VT_BSTR)
            return gdb::Fail(E_INVALIDARG, IWorkspaceFactory::iid, u"The connection names no folder.");
        // The length comes from SysStringLen, which gives 0 for a null BSTR; the empty path that
        // results is then refused by IsFolder in OpenFromFile.
        const std::u16string path(v.Get().bstrVal, SysStringLen(v.Get().bstrVal));
        return OpenFromFile(path.c_str(), hWnd, workspace);
    }
    HRESULT OpenFromFile(LPCOLESTR path, OLE_HANDLE, IWorkspace** workspace) override {
        if (!workspace) return E_POINTER;
        *workspace = nullptr;
        return com::Guard(IWorkspaceFactory::iid, [&]() -> HRESULT {
            const std::u16string p = gdb::ToText(path);
            if (!IsFolder(p)) return gdb::Fail(GDB_E_NOT_A_WORKSPACE, IWorkspaceFactory::iid, u"The path is no folder.");
            auto ws = com::MakeObject<RasterWorkspace>(p);
            if (!ws) return E_OUTOFMEMORY;
            *workspace = static_cast<IWorkspace*>(ws.Detach());
            return S_OK;
        });
    }
    HRESULT IsWorkspace(LPCOLESTR path, VARIANT_BOOL* isWorkspace) override {
        if (!isWorkspace) return E_POINTER;
        *isWorkspace = IsFolder(gdb::ToText(path)) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_WorkspaceType(tavoWorkspaceType* type) override {
        if (!type) return E_POINTER;
        *type = tavoFileSystemWorkspace;
        return S_OK;
    }
    HRESULT get_WorkspaceExtension(BSTR* extension) override { return gdb::OutText(u"", extension); }
};

}  // namespace

void RegisterRasterClasses(ClassRegistry& registry) {
    // The ProgID is the one NewName writes into workspace names; if the two differed, a name made
    // here would not lead back to this factory.
    registry.Register(CLSID_RasterWorkspaceFactory, kProgId, MakeFactory<RasterWorkspaceFactory>());
}
