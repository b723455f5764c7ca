#include "replicaservice/SyncResultWorkspace.h"

#include "datachanges/DeltaDatabase.h"
#include "platform/ulmix/ClassRegistry.h"

namespace GeoDataServerUtil {

HRESULT GenerateSyncResultWorkspace(const OLECHAR* path, tavoExportDataChangesOption option, IWorkspace** workspace) {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    ComPtr<IWorkspace> created;
    HRESULT hr = DataChangesExporterUtil::CreateDeltaDatabase(path, option, VARIANT_TRUE, &created);
    if (FAILED(hr)) return hr;
    DataChangesExporterUtil::SysTablesRec tables;
    hr = DataChangesExporterUtil::CreateSystemTables(created, tables, u"", true);
    if (SUCCEEDED(hr)) *workspace = created.Detach();
    return hr;
}

HRESULT GetSqliteWorkspace(const OLECHAR* path, IWorkspace** workspace) {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    ComPtr<IWorkspaceFactory> factory;
    HRESULT hr = AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory);
    if (FAILED(hr)) return hr;
    return factory->OpenFromFile(path, 0, workspace);
}

}  // namespace GeoDataServerUtil
