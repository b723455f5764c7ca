// Geodatabase core services: reading the thread's chained error as text, and transactions
// held for a scope.
#pragma once

#include "platform/com/ErrorInfo.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/String.h"

namespace GdbCoreUtil {

// The text of the thread's error: the descriptions of the chain in index order (newest
// first), empty ones left out, two blanks between. wholeChain VARIANT_TRUE takes every
// error of the chain, else only the newest; fullStops VARIANT_TRUE ends each description
// with ".". The error stays on the thread. *description is a new BSTR the caller frees;
// S_FALSE with a null (empty) text when there is no error or no text; E_OUTOFMEMORY with a
// null text when a description cannot be copied; E_POINTER for a null out pointer.
QUORVEL_API HRESULT GetChainedErrorDescription(BSTR* description, VARIANT_BOOL wholeChain, VARIANT_BOOL fullStops);

// Whether the relationship class keeps its relationships in a table of its own (it is
// attributed or many-to-many). False for a null class or one whose properties cannot be read.
QUORVEL_API bool IsRelationshipClassInTable(IRelationshipClass* relationshipClass);

// Whether the workspace is a mobile geodatabase, a single SQLite file (the ".geodatabase"
// kind, told by its factory's class id). False for a null workspace and one whose factory
// cannot be read.
QUORVEL_API bool IsSqliteGDBWorkspace(IWorkspace* workspace);

// The last part of a qualified name ("db.owner.table" or "owner.table.field" gives the
// table or the field), so that a text for a client names no database or owner; a name
// without a dot as it is, the empty text for null.
QUORVEL_API String GetUnQualifiedNameForServer(const OLECHAR* name);

// The utility network that has the table (a feature class, through any of its interfaces)
// as a source: S_OK with the network's dataset (it answers IUtilityNetworkSources); S_FALSE
// with null for a table of no network (also one outside a feature dataset). E_POINTER for
// a null table or out pointer, else the failure of reading the table, its feature dataset
// or the networks.
QUORVEL_API HRESULT GetUtilityNetworkForSource(IUnknown* table, IDataset** network);

// A transaction for one scope. It rolls back, at the end of the scope, a transaction that
// it started and that was not committed; it never commits, rolls back or starts over a
// transaction that someone else started. A null ITransactions means the workspace has no
// transactions: Start and Commit then do nothing.
class QUORVEL_API AutoTransaction {
public:
    explicit AutoTransaction(ITransactions* transactions);
    ~AutoTransaction();
    AutoTransaction(const AutoTransaction&) = delete;
    AutoTransaction& operator=(const AutoTransaction&) = delete;

    // Begins a transaction. S_FALSE (nothing done) without transactions, when this object
    // already holds one, or when the workspace is already in a transaction it did not start.
    HRESULT Start();
    // Commits the transaction this object started; S_FALSE when it holds none. After a
    // failed commit the transaction is still held and is rolled back at the end of the scope.
    HRESULT Commit();
    // True while this object holds a transaction that it started.
    bool IsStarted() const { return m_started; }

private:
    ComPtr<ITransactions> m_transactions;
    bool m_started = false;
};

}  // namespace GdbCoreUtil

// --- the system tables of a workspace, read by name (IGdbSystemTables, ItemCatalog.h) ---
//
// Every reader: E_POINTER for a null workspace, name or id output; E_NOINTERFACE for an
// object that is no workspace; S_FALSE when the workspace has no dataset of that name and
// type (a missing dataset is an answer, so no error is left on the thread); the
// workspace's failure otherwise. Ids that are not there are -1.

namespace GdbCoreUtil {

// The system table of the datasets that workspace extensions own.
inline constexpr const OLECHAR* c_tnExtensionDatasets = u"GDB_ExtensionDatasets";

QUORVEL_API HRESULT GetFeatureDatasetID(IWorkspace* workspace, LPCOLESTR name, LONG* id);
// A table or feature class: its id, its GUID as braced text (a new BSTR in *itemGuid, which
// the caller clears), its type and the id of its feature dataset (-1 for none); every
// output after the id may be null.
QUORVEL_API HRESULT ReadObjectClassesRecord(IWorkspace* workspace, LPCOLESTR name, LONG* id, VARIANT* itemGuid,
                                            tavoDatasetType* type, LONG* featureDatasetId);
// A relationship class; featureDatasetId may be null.
QUORVEL_API HRESULT GetRelationshipClassID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* featureDatasetId);
// A relationship class's record; every output after the name may be null. The two short
// flags that follow the notification are the composite and the attributed flags
// (VARIANT_TRUE or VARIANT_FALSE).
QUORVEL_API HRESULT ReadRelationshipClassesRecord(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* originClassId,
                                                  LONG* destinationClassId, tavoRelCardinality* cardinality,
                                                  tavoRelNotification* notification, short* isComposite,
                                                  short* isAttributed);
// A geometric network, a topology or a cadastral fabric: its id and, in *secondId (may be
// null), the id of its related record; *secondId is left as it was when it has none.
QUORVEL_API HRESULT GetGeometricNetworkId(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId);
QUORVEL_API HRESULT GetTopologyID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId);
QUORVEL_API HRESULT GetCadastralFabricID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId);
QUORVEL_API HRESULT GetToolBoxID(IWorkspace* workspace, LPCOLESTR name, LONG* id);
// The id of a dataset in a system table named by its constant (c_tnExtensionDatasets);
// E_INVALIDARG for any other table name.
QUORVEL_API HRESULT GetGdbObjectID(IWorkspace* workspace, LPCOLESTR table, LPCOLESTR name, LONG* id);

}  // namespace GdbCoreUtil
