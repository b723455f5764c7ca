#include "replicaservice/SyncResultWorkspace.h"

#include "datachanges/DeltaDatabase.h"
#include "datachanges/internal/DeltaReplacement.h"
#include "platform/com/Guard.h"
#include "platform/ulmix/ClassRegistry.h"

namespace GeoDataServerUtil {

HRESULT GenerateSyncResultWorkspace(const OLECHAR* path, tavoExportDataChangesOption option, IWorkspace** workspace) {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    return com::Guard(DataChangesExporterUtil::c_iidDeltaDatabase, [&]() -> HRESULT {
        if (!path || !*path) return E_INVALIDARG;
        // The database with its tables is made beside the path and moved over it whole: an
        // earlier database there stays as it was until the new one is complete.
        DataChangesExporterUtil::DeltaReplacement replacement;
        HRESULT hr = replacement.Begin(path, option);
        if (FAILED(hr)) return hr;
        {
            ComPtr<IWorkspace> created;
            if (FAILED(hr = replacement.Create(&created))) return hr;
            DataChangesExporterUtil::SysTablesRec tables;
            if (FAILED(hr = DataChangesExporterUtil::CreateSystemTables(created, tables, u"", true))) return hr;
        }
        return replacement.Commit(workspace);
    });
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
