// The base of the engines that create replicas. It holds the settings a caller gives an
// engine (IReplicaCreateImpl), the engine's replica log, the replica the last child-replica
// creation registered, and the event plumbing: it is a connection-point container for the
// engine's own events (IReplicaCreationEvents, a point the engine appends) and the sink of
// the geodatabase document exporter (IGdbXmlExportEvents), through which it puts the child
// replica's settings into the exported replica element.
//
// ReplicationBase answers QueryInterface only for IConnectionPointContainer and IUnknown.
// An engine that is to be reached through IReplicaCreateImpl or is to get the exporter's
// events answers those interfaces in its own InternalQueryInterface and passes every other
// request on to this one. The connection strings are never written to a log; the replica
// and the exported document keep them without their secrets.
#pragma once

#include "frame/Enumerators.h"
#include "platform/com/Variant.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/Replica.h"
#include "platform/gdb/ReplicaCreation.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ReplicaFileLog.h"

// What CreateXMLChildReplica returns for a description without name mappings and for a
// replica kind it does not know (5, 7, 8 and 10 are known).
inline constexpr HRESULT REPLICA_E_UNSUPPORTED_KIND = MakeHResult(0x80040804);
// The output file of a creation names something that exists already.
inline constexpr HRESULT REPLICA_E_OUTPUT_EXISTS = MakeHResult(0x80070050);

class QUORVEL_API ReplicationBase : public ConnectionPointContainer, public IGdbXmlExportEvents, public IReplicaCreateImpl {
public:
    // The replica log is made by its class id; the member stays null when that fails.
    // std::bad_alloc when the connection-point list cannot be made.
    explicit ReplicationBase(IUnknown* outer = nullptr);
    // Every engine supplies its own destructor; this body still runs: the replica value,
    // the log, the two connection strings and the replica are released in that order, then
    // the connection points.
    ~ReplicationBase() override = 0;

    TAVO_DELEGATING_IUNKNOWN()
    const WCHAR* GetClassNameW() override;

    // IReplicaCreateImpl. The getters give E_POINTER for a null out-parameter; the
    // connection-string getters hand out a copy. Putting a connection string, even an
    // empty one, marks it as given.
    HRESULT put_IsOutputTransportFile(VARIANT_BOOL transportFile) override;
    HRESULT get_IsOutputTransportFile(VARIANT_BOOL* transportFile) override;
    HRESULT put_ParentConnectionString(LPCOLESTR connection) override;
    HRESULT get_ParentConnectionString(BSTR* connection) override;
    HRESULT put_ChildConnectionString(LPCOLESTR connection) override;
    HRESULT get_ChildConnectionString(BSTR* connection) override;
    HRESULT put_ResolveDatasetNameConflicts(VARIANT_BOOL resolve) override;
    HRESULT get_ResolveDatasetNameConflicts(VARIANT_BOOL* resolve) override;

    // IGdbXmlExportEvents. Before the replica element (an object answering
    // IReplicaElement) the child side of m_replica is handed to the element with the child's
    // state (sending data when m_childSendsData is exactly VARIANT_TRUE, else waiting), the
    // child's reconcile policy and, when one was put, the parent connection string. Any
    // other element is left alone. Only a failure to make the child side is returned.
    HRESULT BeforeStartElement(LPCOLESTR name, LPCOLESTR namespaceUri, IUnknown* object, IXMLWriter* writer) override;
    // Nothing; S_OK.
    HRESULT AfterEndElement(LPCOLESTR name, LPCOLESTR namespaceUri, IUnknown* object, IXMLWriter* writer) override;

protected:
    // Registers a replica of the description in the parent geodatabase and writes its child
    // side as a document into the description's output file, with the engine's own work
    // (DoCreateXMLChildReplica), inside one transaction of the parent workspace, telling the
    // workspace's listeners before the export and after the commit. Arguments: the
    // description, the export option (0 the schema, 1 the rows too), the replica name,
    // whether the document is zipped (exactly VARIANT_TRUE), whether the child sends first,
    // the access type, and the child's and the parent's reconcile policies.
    //
    // E_INVALIDARG for a null description or name, with nothing touched. The failure of
    // finding the one parent workspace of the description's datasets is returned with
    // nothing created. REPLICA_E_UNSUPPORTED_KIND for a description without name mappings
    // and, after the transaction started, for a kind outside 5, 7, 8 and 10.
    // REPLICA_E_OUTPUT_EXISTS when the output path names anything already (a link
    // included); it is left as it was. A description or workspace without a side the
    // creation needs: E_NOINTERFACE.
    //
    // Any failure once the transaction started undoes the creation: the transaction is
    // aborted, the replica is taken out of the parent geodatabase again and the file this
    // call's export created is deleted (never one it did not make; links are not followed),
    // and the thread's error info of the failing step is kept. A listener that fails after
    // the commit makes the creation fail the same way: the replica is removed from the
    // committed parent and the file deleted, while what DoCreateXMLChildReplica committed
    // stays. m_replica holds the replica made by the last call, also after such a failure.
    virtual HRESULT CreateXMLChildReplica(IReplicaDescription* description, SHORT exportOption, LPCOLESTR replicaName,
                                          VARIANT_BOOL zipped, VARIANT_BOOL childSendsFirst, tavoReplicaAccessType access,
                                          tavoReplicaReconcilePolicyType childReconcilePolicy,
                                          tavoReplicaReconcilePolicyType parentReconcilePolicy);
    // The engine's own part of the creation, inside the transaction after the export: the
    // parent workspace, a null object, the replica name, -1, the id the parent workspace gave
    // the replica, the name mappings, the access type and 2. A failure undoes the creation.
    virtual HRESULT DoCreateXMLChildReplica(IWorkspace* workspace, IUnknown* reserved, LPCOLESTR replicaName,
                                            LONG generation, LONG replicaId, IEnumNameMapping* mappings,
                                            tavoReplicaAccessType access, LONG mode) = 0;

    // Tells the create-replica listeners among the workspace's extensions, in their order,
    // that a replica is about to be made (before) or was made: (name, 8, description,
    // replicaWorkspace). The first failing listener's HRESULT ends it. E_POINTER for a null
    // workspace; S_OK for a workspace without an extension list.
    static HRESULT FireCreateReplicaEvent(bool before, IWorkspace* replicaWorkspace, LPCOLESTR replicaName,
                                          IReplicaDescription* description, IWorkspace* workspace);

    // Registers as versioned the datasets that a copy of the name mappings made in the
    // target workspace, walking the mappings from the first, each before its members (a
    // feature dataset's classes), and opening each target under the mapping's target name:
    // feature datasets, feature classes and tables always (when the opened object can be
    // versioned); raster catalogs and raster datasets only when their source is registered
    // already. Relationship classes and other types are left alone. A raster whose dataset
    // side, full name, raster name or versioned object is missing is skipped.
    //
    // S_OK when every registration tried succeeds. Otherwise the first failure of reading
    // the mappings, of opening a target (or a source raster dataset) or of a registration
    // ends the walk; what was registered before stays registered. E_NOINTERFACE when a
    // registration is due and the target lacks the side that opens the dataset
    // (IFeatureWorkspace, IRasterWorkspaceEx). E_INVALIDARG for null mappings. A null
    // target workspace does what RegisterDataAsVersionedInSource does.
    static HRESULT RegisterDataAsVersioned(IEnumNameMapping* mappings, IWorkspace* targetWorkspace);
    // Registers as versioned the source datasets of the name mappings (from the first; the
    // members of a feature dataset are not walked), whatever their state: feature
    // datasets, feature classes, tables and relationship classes that can be versioned,
    // raster datasets through their raster name, and raster catalogs. S_OK when every
    // registration tried succeeds (also for no mappings), else the first failing one, with
    // what was registered before left registered. E_INVALIDARG for null mappings.
    static HRESULT RegisterDataAsVersionedInSource(IEnumNameMapping* mappings);

    SHORT m_exportOption = 0;
    ComPtr<IReplica> m_replica;
    tavoReplicaReconcilePolicyType m_childReconcilePolicy = 1;
    LONG m_replicaKind = 1;
    VARIANT_BOOL m_childSendsData = VARIANT_TRUE;
    bool m_parentConnectionStringUnset = true;
    bool m_childConnectionStringUnset = true;
    BString m_childConnectionString;
    BString m_parentConnectionString;
    VARIANT_BOOL m_isOutputTransportFile = VARIANT_FALSE;
    VARIANT_BOOL m_resolveDatasetNameConflicts = VARIANT_FALSE;
    ComPtr<IReplicaFileLog> m_replicaFileLog;
    VARIANT_BOOL m_setReplicaVariant = VARIANT_FALSE;
    VARIANT m_replicaVariant;
};
