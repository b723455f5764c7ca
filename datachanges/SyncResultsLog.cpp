#include "datachanges/SyncResultsLog.h"

#include "datachanges/DeltaRecords.h"
#include "datachanges/internal/DeltaReplacement.h"
#include "platform/com/Guard.h"
#include "platform/service/SyncLayer.h"
#include "platform/ulmix/BString.h"
#include "replicaservice/SyncResultWorkspace.h"

namespace DataChangesExporterUtil {

namespace {

// The generations of the first sync layer whose id is the table id; the values stay as
// they are when no layer has it.
void ReadLayerGenerations(IArray* syncLayers, LONG tableId, LONGLONG& serverGen, LONGLONG& serverSibGen) {
    LONG count = 0;
    if (!syncLayers || FAILED(syncLayers->get_Count(&count))) return;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> element;
        if (FAILED(syncLayers->get_Element(i, &element))) continue;
        ComPtr<ISyncLayer> layer(element.Get());
        LONG id = -1;
        if (!layer || FAILED(layer->get_ID(&id)) || id != tableId) continue;
        layer->get_ServerGen(&serverGen);
        layer->get_ServerSibGen(&serverSibGen);
        return;
    }
}

HRESULT WriteEditResult(ICursor* cursor, IRowBuffer* buffer, FSEditResult& result, bool isAttachmentTable,
                        LONG tableId) {
    LONGLONG oid = -1;
    BString globalId, description;
    VARIANT_BOOL succeeded = VARIANT_FALSE;
    LONG code = -1;
    int changeType = -1;
    HRESULT hr = result.GetOID(&oid);
    if (SUCCEEDED(hr)) hr = result.GetGlobalID(&globalId);
    if (SUCCEEDED(hr)) hr = result.GetSucceeded(&succeeded);
    if (SUCCEEDED(hr)) hr = result.GetCode(&code);
    if (SUCCEEDED(hr)) hr = result.GetDescription(&description);
    if (SUCCEEDED(hr)) hr = result.GetChangeType(&changeType);
    if (FAILED(hr)) return hr;
    return WriteDataChangesEditResultsRec(cursor, buffer, oid, globalId, isAttachmentTable ? 1 : 0,
                                          succeeded == VARIANT_TRUE ? 1 : 0, code, description, changeType, tableId);
}

// The result database with its opened tables, and the insert cursor and row buffer of
// its edit-results table, made at the first table with results. It is written under a
// temporary name beside the result path and moved over the path only once it is complete,
// so that a failure midway leaves an earlier result database there as it was.
struct ResultDatabase {
    DeltaReplacement replacement;  // destroyed last: the temporary file goes once the workspace is closed
    ComPtr<IWorkspace> workspace;
    SysTablesRec tables;
    ComPtr<ICursor> cursor;
    ComPtr<IRowBuffer> buffer;

    HRESULT Create(const OLECHAR* path) {
        HRESULT hr = replacement.Begin(path, tavoExportToMobileGDB);
        if (FAILED(hr)) return hr;
        hr = GeoDataServerUtil::GenerateSyncResultWorkspace(replacement.TemporaryPath(), tavoExportToMobileGDB, &workspace);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = OpenDeltaTables(workspace, tables))) return hr;
        ITable* editResults = tables.Get(SysTableDataChangesEditResults);
        ComPtr<ITableWrite> write(editResults);
        if (!write) return E_NOINTERFACE;
        if (FAILED(hr = write->InsertCursor(VARIANT_TRUE, &cursor))) return hr;
        return editResults->CreateRowBuffer(&buffer);
    }

    // Closes the complete database and moves it over the result path.
    HRESULT Complete() {
        buffer = nullptr;
        cursor = nullptr;
        for (int slot = SysTableCount - 1; slot >= 0; --slot) tables.Set(static_cast<SysTableIndex>(slot), nullptr);
        workspace = nullptr;
        return replacement.Commit(nullptr);
    }
};

}  // namespace

HRESULT LogSyncResults(const OLECHAR* replicaGuid, const OLECHAR* resultPath, BaseArray<TableSyncResults*>& results,
                       IArray* syncLayers, VARIANT_BOOL* written) {
    if (!resultPath || !*resultPath) return S_OK;
    if (!written) return E_POINTER;
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        LONGLONG serverGen = 0, serverSibGen = -1;
        ResultDatabase database;
        bool created = false;
        for (TableSyncResults* table : results) {
            if (!table) continue;
            LONG tableId = -1;
            bool isAttachmentTable = false;
            BaseArray<FSEditResult*> syncResults;
            HRESULT hr = table->GetTableID(&tableId);
            if (SUCCEEDED(hr)) hr = table->IsAttachmentTable(&isAttachmentTable);
            if (SUCCEEDED(hr)) hr = table->GetSyncResults(&syncResults);
            if (FAILED(hr)) return hr;
            if (syncResults.Count() == 0) continue;
            if (!created) {
                if (FAILED(hr = database.Create(resultPath))) return hr;
                created = true;
            }
            ReadLayerGenerations(syncLayers, tableId, serverGen, serverSibGen);
            for (FSEditResult* result : syncResults) {
                if (!result) continue;
                hr = WriteEditResult(database.cursor, database.buffer, *result, isAttachmentTable, tableId);
                if (FAILED(hr)) return hr;
            }
        }
        if (!created) {
            *written = VARIANT_FALSE;
            return S_OK;
        }
        // The edit results are written out before the record that says the database is
        // complete, so that a failure to write them is reported.
        HRESULT hr = database.cursor->Flush();
        if (FAILED(hr)) return hr;
        hr = WriteDeltaSqliteDataChangesRec(database.workspace, database.tables.Get(SysTableDataChanges), replicaGuid,
                                            serverGen, serverSibGen, false);
        if (FAILED(hr) || FAILED(hr = database.Complete())) return hr;
        *written = VARIANT_TRUE;
        return S_OK;
    });
}

}  // namespace DataChangesExporterUtil
