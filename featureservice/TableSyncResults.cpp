/*
 * Keeps the edit results of one table and manages their lifetime, and turns the failed edits of a
 * table's batch write into such results. Both Init methods run ClearResults before they take new
 * pointers, so one object can serve several requests in turn. Ownership passes in with the arrays
 * even when initialisation fails, while the getters lend the pointers out through HandOut.
 * ReleaseSyncResultsArray ends the chain: deleting each table object deletes the results it holds.
 */
#include "featureservice/TableSyncResults.h"

#include <memory>
#include <new>

#include "frame/SyncErrorManager.h"
#include "platform/com/Guard.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/Workspace.h"

namespace {

using Results = BaseArray<FSEditResult*>;

// Leaves the array empty, without storage and owning what it gets next.
template <typename T>
void EmptyArray(BaseArray<T>& array) {
    // Assigning from an array of capacity 0 frees the target's block and returns before
    // allocating, so this step cannot run out of memory. It also turns an array working in lent
    // storage into an owning one.
    array = BaseArray<T>(nullptr, 0);
}

// Deletes the objects only; the array still holds the old pointers, so a member array must be
// emptied as well.
void DeleteAll(const Results& results) {
    for (FSEditResult* result : results) delete result;
}

// Copies the pointers of `source` into `target`; false (target empty) when that cannot be
// allocated.
bool CopyPointers(Results& target, const Results& source) {
    try {
        // The assignment gives up the target's storage before it allocates, which is why a failure
        // leaves it empty. Pointers are copied, not the results behind them.
        target = source;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

HRESULT HandOut(const Results& held, Results* out) {
    if (!out) return E_POINTER;
    return CopyPointers(*out, held) ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

TableSyncResults::TableSyncResults() {
    AfCreateInstance(CLSID_ReplicaFileLog, m_log);  // without a log nothing is logged
}

TableSyncResults::~TableSyncResults() {
    m_initialized = false;  // destroying never logs
    ClearResults();
}

// Deletion comes before the logging checks, so the early returns below skip only the message.
void TableSyncResults::ClearResults() {
    for (Results* results : {&m_addResults, &m_updateResults, &m_deleteResults, &m_syncResults}) {
        if (results->Count() == 0) continue;
        DeleteAll(*results);
        EmptyArray(*results);
    }
    // The first initialisation logs nothing because the flag is still false. Later ones log the id
    // and name of the previous use, since the callers set the new values after this call.
    if (!m_initialized || !m_log) return;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED(m_log->WillLog(100, &enabled)) || enabled != VARIANT_TRUE) return;
    String message;
    message.Format(u"Reinitialized results for tableId=%ld, tableName='%s'", m_tableId, m_tableName);
    m_log->LogMessage(u"TableSyncResults::ClearResults", u"", u"", message, 100, 90015);
}

HRESULT TableSyncResults::Init(LONG tableId, const Results& addResults, const Results& deleteResults,
                               const Results& updateResults) {
    // Deletes the old results before the new arrays are read, so the arrays passed in must not
    // contain pointers this object still holds.
    ClearResults();
    m_tableId = tableId;
    m_initialized = true;
    if (CopyPointers(m_addResults, addResults) && CopyPointers(m_deleteResults, deleteResults) &&
        CopyPointers(m_updateResults, updateResults))
        return S_OK;
    // The results were handed over; those that cannot be held must not be lost unnoticed
    // nor leak.
    EmptyArray(m_addResults);
    // The members are emptied before the results are deleted, so that no array here keeps a
    // dangling pointer. Deletion goes through the caller's arrays because the && chain may have
    // stopped before copying them all: if the delete results fail to copy, the update results were
    // never taken.
    EmptyArray(m_deleteResults);
    EmptyArray(m_updateResults);
    DeleteAll(addResults);
    DeleteAll(deleteResults);
    DeleteAll(updateResults);
    return E_OUTOFMEMORY;
}

HRESULT TableSyncResults::InitWithSyncResults(LONG tableId, const OLECHAR* tableName, tavoDatasetType datasetType,
                                              VARIANT_BOOL isAttachmentTable, const Results& syncResults) {
    ClearResults();
    m_tableId = tableId;
    m_datasetType = datasetType;
    m_isAttachmentTable = isAttachmentTable;
    m_initialized = true;
    HRESULT hr = S_OK;
    try {
        // Copying the name may throw; catching it here lets the code below still delete the
        // results handed over.
        m_tableName = tableName;
    } catch (const std::bad_alloc&) {
        m_tableName.Empty();
        hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr) && CopyPointers(m_syncResults, syncResults)) return S_OK;
    // Reached when either the name or the pointers could not be stored. The id, dataset type and
    // flag keep their new values, but no results are held.
    DeleteAll(syncResults);
    return E_OUTOFMEMORY;
}

HRESULT TableSyncResults::GetTableID(LONG* tableId) const {
    if (!tableId) return E_POINTER;
    *tableId = m_tableId;
    return S_OK;
}

HRESULT TableSyncResults::GetTableName(BSTR* tableName) const {
    if (!tableName) return E_POINTER;
    *tableName = m_tableName.Copy();
    // A null copy is an error only when a name is set; without one, null is the correct answer.
    return *tableName || !m_tableName.Get() ? S_OK : E_OUTOFMEMORY;
}

HRESULT TableSyncResults::GetDatasetType(tavoDatasetType* datasetType) const {
    if (!datasetType) return E_POINTER;
    *datasetType = m_datasetType;
    return S_OK;
}

HRESULT TableSyncResults::IsAttachmentTable(bool* isAttachmentTable) const {
    if (!isAttachmentTable) return E_POINTER;
    *isAttachmentTable = m_isAttachmentTable != VARIANT_FALSE;
    return S_OK;
}

// The pointers from these four getters stay valid only until the next initialisation or the
// destruction of this object.
HRESULT TableSyncResults::GetAddSyncResults(Results* results) const { return HandOut(m_addResults, results); }

HRESULT TableSyncResults::GetDeleteSyncResults(Results* results) const { return HandOut(m_deleteResults, results); }

HRESULT TableSyncResults::GetUpdateResults(Results* results) const { return HandOut(m_updateResults, results); }

HRESULT TableSyncResults::GetSyncResults(Results* results) const { return HandOut(m_syncResults, results); }

namespace SynchronizeUtil {

HRESULT ReleaseSyncResultsArray(BaseArray<TableSyncResults*>& syncResults) {
    if (syncResults.Count() == 0) return S_OK;
    for (TableSyncResults* tableResults : syncResults) delete tableResults;
    EmptyArray(syncResults);
    return S_OK;
}

HRESULT RecordTableLevelErrors(ITable* table, int changeType, Results& results, IReplicaFileLog* log) {
    if (!table) return E_POINTER;
    return com::Guard(IBatchWrite::iid, [&]() -> HRESULT {
        BString tableName;
        // The name serves only the log lines, so a failure to get it is ignored.
        if (ComPtr<IDataset> dataset(table); dataset) dataset->get_Name(&tableName);
        ComPtr<IBatchWrite> batch(table);
        if (!batch) return S_OK;  // a table without a batch write reports no failed edits

        HRESULT hr = S_OK;
        for (;;) {
            // Declared inside the loop so that each edit starts with empty texts and object id -1.
            BString globalId;
            LONGLONG oid = -1;
            BString errorText;
            const HRESULT next = batch->NextFailedEdit(&globalId, &oid, &errorText);
            // Any code but S_OK ends the loop. S_FALSE keeps hr, so an earlier E_OUTOFMEMORY is
            // still returned, while a read failure replaces it.
            if (next != S_OK) {
                // The end of the failed edits; a failure to read one must not pass for it.
                if (FAILED(next)) hr = next;
                break;
            }

            LONG code = 0;
            BString description;
            SyncErrorManager::GetErrorCodeAndErrorDesc(tavoFSErrorNonSpecific, code, description);
            std::unique_ptr<FSEditResult> result(new (std::nothrow) FSEditResult());
            bool stored = false;
            if (result) {
                result->InitWithSyncResult(code, description, globalId, oid, VARIANT_FALSE, changeType);
                // The unique_ptr gives up the result only after Add succeeds; otherwise it deletes
                // it at the end of this pass.
                stored = results.Add(result.get());
                if (stored) result.release();
            }
            if (!stored) hr = E_OUTOFMEMORY;  // this one is dropped; the others are still recorded

            // The edit's own error text goes only to the log; the stored result carries the
            // general description.
            if (log) {
                // A line that cannot be logged for lack of memory loses no result.
                com::Guard(IReplicaFileLog::iid, [&] {
                    String message;
                    message.Format(u"Failed to apply edit with GlobalId: %s. %s", globalId, errorText);
                    return log->LogMessage(u"SynchronizeUtil::RecordTableLevelErrors", u"", tableName, message, 1, 90012);
                });
            }
        }
        return hr;
    });
}

}  // namespace SynchronizeUtil
