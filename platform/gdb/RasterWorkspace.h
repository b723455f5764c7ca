// Raster workspaces: a folder of the file system seen as a workspace. The folder holds no
// raster datasets the platform reads yet; it can be named, opened and created.
#pragma once

#include "platform/gdb/Workspace.h"

// Its ProgID is "tavoDataSourcesRaster.RasterWorkspaceFactory"; workspace names reach it
// through that name (Names.h, CLSID_WorkspaceNameByProgID).
QUORVEL_API inline constexpr CLSID CLSID_RasterWorkspaceFactory = MakeGuid("{4C5048B5-F382-4234-9D57-E65A1DA2297A}");

// The factory (IWorkspaceFactory): Create makes the folder parentDirectory/name (one level,
// mode 0755; GDB_E_WORKSPACE_EXISTS when anything is at that path); OpenFromFile and Open
// ("DATABASE") open an existing folder (GDB_E_NOT_A_WORKSPACE for anything else); the
// workspace type is tavoFileSystemWorkspace and the extension empty. The workspace answers
// IWorkspace (a directory that exists while the folder does; ExecuteSQL E_NOTIMPL) and
// IDataset (Delete E_NOTIMPL: a folder of rasters is never removed through it).

class ClassRegistry;
void RegisterRasterClasses(ClassRegistry& registry);

struct IVersionedObject;

// The raster datasets and raster catalogs of a workspace that keeps them. The folder
// workspace above holds none and answers neither of these sides.
struct QUORVEL_API IRasterWorkspaceEx : IUnknown {
    static constexpr IID iid = MakeGuid("{C8778A65-0E27-4CB5-9A50-A7471B398EA7}");
    // The raster dataset of that name; it answers IDataset, whose full name answers
    // IRasterName.
    virtual HRESULT OpenRasterDataset(LPCOLESTR name, IUnknown** rasterDataset) = 0;
    // The raster catalog of that name.
    virtual HRESULT OpenRasterCatalog(LPCOLESTR name, IUnknown** rasterCatalog) = 0;
};

// The name of a raster dataset (its dataset type is tavoDTRasterDataset).
struct QUORVEL_API IRasterName : IUnknown {
    static constexpr IID iid = MakeGuid("{5F9195B9-D40D-4015-B0BE-153D0D8E2C75}");
    // What registers the raster as versioned; S_FALSE with null where its workspace keeps
    // no versions.
    virtual HRESULT get_VersionedObject(IVersionedObject** versioned) = 0;
};
