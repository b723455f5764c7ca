// The edit results of one table of a feature service after an apply-edits or
// synchronisation request, and the SynchronizeUtil operations that make and free them.
#pragma once

#include "featureservice/FSEditResult.h"
#include "frame/BaseArray.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ReplicaFileLog.h"

struct ITable;

// Owns every FSEditResult it is given: it deletes them when it is initialised again and
// when it is destroyed. The caller's arrays keep the same pointers and must not delete
// them. Getters hand out copies of the pointer arrays; the results stay owned here.
//
// Not copyable: a copy would hold the same results as its source (and deep copies of
// results of derived classes would lose what the derived class adds). Callers keep
// TableSyncResults by pointer, in a BaseArray<TableSyncResults*>.
class QUORVEL_API TableSyncResults {
public:
    // Creates its debug log by class id; without one it logs nothing. std::bad_alloc when
    // the result arrays cannot be had.
    TableSyncResults();
    ~TableSyncResults();
    TableSyncResults(const TableSyncResults&) = delete;
    TableSyncResults& operator=(const TableSyncResults&) = delete;

    // Deletes the results held so far, then takes the pointers of the three arrays. Name,
    // dataset type, attachment flag are kept; sync results are left empty. When the
    // pointers cannot be stored, the results handed in are deleted, nothing is held and
    // E_OUTOFMEMORY is returned.
    HRESULT Init(LONG tableId, const BaseArray<FSEditResult*>& addResults,
                 const BaseArray<FSEditResult*>& deleteResults, const BaseArray<FSEditResult*>& updateResults);
    // The same for the results of a synchronisation, with the table's name, dataset type
    // and attachment flag; the add, delete and update arrays are left empty.
    HRESULT InitWithSyncResults(LONG tableId, const OLECHAR* tableName, tavoDatasetType datasetType,
                                VARIANT_BOOL isAttachmentTable, const BaseArray<FSEditResult*>& syncResults);

    // E_POINTER for a null out-parameter.
    HRESULT GetTableID(LONG* tableId) const;
    // A new BSTR copy of the name, null when none is set.
    HRESULT GetTableName(BSTR* tableName) const;
    HRESULT GetDatasetType(tavoDatasetType* datasetType) const;
    // True when the flag given to InitWithSyncResults is not 0.
    HRESULT IsAttachmentTable(bool* isAttachmentTable) const;
    // The out-array gets a copy of the pointers (E_OUTOFMEMORY, and the out-array empty,
    // when the copy cannot be made).
    HRESULT GetAddSyncResults(BaseArray<FSEditResult*>* results) const;
    HRESULT GetDeleteSyncResults(BaseArray<FSEditResult*>* results) const;
    HRESULT GetUpdateResults(BaseArray<FSEditResult*>* results) const;
    HRESULT GetSyncResults(BaseArray<FSEditResult*>* results) const;

private:
    // Deletes every held result and leaves the four arrays empty; logs the
    // reinitialisation of an initialised object at debug level.
    void ClearResults();

    bool m_initialized = false;
    LONG m_tableId = -1;
    BaseArray<FSEditResult*> m_addResults;
    BaseArray<FSEditResult*> m_deleteResults;
    BaseArray<FSEditResult*> m_updateResults;
    BaseArray<FSEditResult*> m_syncResults;
    BString m_tableName;
    tavoDatasetType m_datasetType = tavoDTAny;
    VARIANT_BOOL m_isAttachmentTable = VARIANT_FALSE;
    ComPtr<IReplicaFileLog> m_log;
};

namespace SynchronizeUtil {

// Deletes every TableSyncResults of the array (with their results) and leaves the array
// empty without storage; an empty array keeps its storage. S_OK.
QUORVEL_API HRESULT ReleaseSyncResultsArray(BaseArray<TableSyncResults*>& syncResults);

// Appends to `results` one failed result (code 1000, the edit-content error text with the
// thread's chained error description, `changeType`, the edit's GlobalID and object id) for
// each failed edit that the table's batch write reports, and logs each to `log` (may be
// null). E_POINTER for a null table. A result that cannot be appended is deleted; the
// others are still recorded and logged, and E_OUTOFMEMORY is returned at the end.
QUORVEL_API HRESULT RecordTableLevelErrors(ITable* table, int changeType, BaseArray<FSEditResult*>& results,
                               IReplicaFileLog* log);

}  // namespace SynchronizeUtil
