/*
 * Creates a replica whose child is written to an XML file, and registers datasets as versioned.
 * The connection strings and the values derived in CreateXMLChildReplica are kept in members,
 * because BeforeStartElement reads them while the exporter writes and puts the child replica into
 * the output. They must therefore be in place before the export starts, and one object can serve
 * only one creation at a time. Generating, registering and exporting the replica run inside one
 * transaction of the source workspace, and a failure goes through a single cleanup that also
 * removes the created file. Registering data as versioned is a separate task that shares none of
 * this state.
 */
#include "extraction/ReplicationBase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include "extraction/ReplicaCreationUtil.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/RasterWorkspace.h"
#include "platform/gdb/StepProgressor.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Version.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "platform/zendar/GDBReplicationUtil.h"

// The file log is optional: when its class cannot be created, construction still succeeds and
// m_replicaFileLog stays null, so it must be tested before use.
ReplicationBase::ReplicationBase(IUnknown* outer) : ConnectionPointContainer(outer) {
    VariantInit(&m_replicaVariant);
    ComPtr<IUnknown> log;
    if (SUCCEEDED(AfCreateInstance(CLSID_ReplicaFileLog, nullptr, CLSCTX_ALL, IUnknown::iid,
                                   reinterpret_cast<void**>(&log))) &&
        log)
        m_replicaFileLog = ComPtr<IReplicaFileLog>(log.Get());
}

ReplicationBase::~ReplicationBase() {
    // A VARIANT has no destructor, so a string or object held in it would leak without this call.
    VariantClear(&m_replicaVariant);
    m_replicaFileLog = nullptr;
    m_parentConnectionString.Empty();
    m_childConnectionString.Empty();
    m_replica = nullptr;
}

const WCHAR* ReplicationBase::GetClassNameW() { return u"ReplicationBase"; }

HRESULT ReplicationBase::put_IsOutputTransportFile(VARIANT_BOOL transportFile) {
    m_isOutputTransportFile = transportFile;
    return S_OK;
}

HRESULT ReplicationBase::get_IsOutputTransportFile(VARIANT_BOOL* transportFile) {
    if (!transportFile) return E_POINTER;
    *transportFile = m_isOutputTransportFile;
    return S_OK;
}

namespace {

// The flag separates "never given" from "given as empty". A null text is stored as empty and still
// counts as given, so it later replaces the connection string that the replica would otherwise
// keep.
HRESULT PutText(BString& member, bool& unset, LPCOLESTR text) {
    member = text ? text : u"";
    unset = false;
    return S_OK;
}

// The caller gets a copy of its own and has to free it with SysFreeString.
HRESULT GetText(const BString& member, BSTR* text) {
    if (!text) return E_POINTER;
    *text = SysAllocStringLen(member.view().data(), member.Length());
    return *text ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT ReplicationBase::put_ParentConnectionString(LPCOLESTR connection) {
    return PutText(m_parentConnectionString, m_parentConnectionStringUnset, connection);
}

HRESULT ReplicationBase::get_ParentConnectionString(BSTR* connection) { return GetText(m_parentConnectionString, connection); }

HRESULT ReplicationBase::put_ChildConnectionString(LPCOLESTR connection) {
    return PutText(m_childConnectionString, m_childConnectionStringUnset, connection);
}

HRESULT ReplicationBase::get_ChildConnectionString(BSTR* connection) { return GetText(m_childConnectionString, connection); }

HRESULT ReplicationBase::put_ResolveDatasetNameConflicts(VARIANT_BOOL resolve) {
    m_resolveDatasetNameConflicts = resolve;
    return S_OK;
}

HRESULT ReplicationBase::get_ResolveDatasetNameConflicts(VARIANT_BOOL* resolve) {
    if (!resolve) return E_POINTER;
    *resolve = m_resolveDatasetNameConflicts;
    return S_OK;
}

// Elements that carry no replica pass unchanged with S_OK. For the others a child is derived
// afresh from m_replica, which must therefore be generated before the export begins; a failure to
// derive it is returned to the caller.
HRESULT ReplicationBase::BeforeStartElement(LPCOLESTR, LPCOLESTR, IUnknown* object, IXMLWriter*) {
    if (!object) return S_OK;
    ComPtr<IReplicaElement> element(object);
    if (!element) return S_OK;
    ComPtr<IGPReplica> child;
    if (HRESULT hr = GDBReplicationUtil::GetChildReplicaFromParentReplica(m_replica, &child); FAILED(hr)) return hr;
    // Child and parent start in opposite roles: with two-way access and childSendsFirst
    // VARIANT_TRUE, the child is set to sending here while SettingsOfKind made the parent wait.
    child->put_ReplicaState(m_childSendsData == VARIANT_TRUE ? tavoReplicaStateSendingData : tavoReplicaStateWaitingForData);
    child->put_ReconcilePolicy(m_childReconcilePolicy);
    // Without a string given by the caller, the child keeps whatever
    // GetChildReplicaFromParentReplica put there.
    if (!m_parentConnectionStringUnset) child->put_ParentConnectionString(m_parentConnectionString.view().data());
    element->putref_Replica(child);
    return S_OK;
}

HRESULT ReplicationBase::AfterEndElement(LPCOLESTR, LPCOLESTR, IUnknown*, IXMLWriter*) { return S_OK; }

// Tells the workspace's extensions in index order. One that cannot be fetched or does not listen
// is passed over, but the first listener that fails ends the round and its result is returned, so
// later listeners hear nothing. A workspace without an extension manager has nobody to tell, which
// counts as success.
HRESULT ReplicationBase::FireCreateReplicaEvent(bool before, IWorkspace* replicaWorkspace, LPCOLESTR replicaName,
                                                IReplicaDescription* description, IWorkspace* workspace) {
    if (!workspace) return E_POINTER;
    ComPtr<IWorkspaceExtensionManager> extensions(workspace);
    if (!extensions) return S_OK;
    LONG count = 0;
    if (HRESULT hr = extensions->get_ExtensionCount(&count); FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> item;
        if (FAILED(extensions->get_Extension(i, &item)) || !item) continue;
        ComPtr<ICreateReplicaListener> listener(item.Get());
        if (!listener) continue;
        HRESULT hr = before ? listener->BeforeCreateReplica(replicaName, 8, description, replicaWorkspace)
                            : listener->AfterCreateReplica(replicaName, 8, description, replicaWorkspace);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

namespace {

// The replica type, the parent's state and whether the child sends first, by kind;
// false for a kind outside the table.
struct KindSettings {
    tavoReplicaType type;
    tavoReplicaState parentState;
};

// On false, out is left as it was, so callers must not use it then.
bool SettingsOfKind(LONG kind, tavoReplicaAccessType access, VARIANT_BOOL childSendsFirst, KindSettings& out) {
    switch (kind) {
    case 7:
    case 10: {
        // With two-way access the flag decides: VARIANT_TRUE makes the parent wait, VARIANT_FALSE
        // makes it send. A read-only parent waits whatever the flag says, since it can only
        // receive.
        const bool parentWaits = (access == tavoReplicaBothReadWrite && childSendsFirst != 0) || access == tavoReplicaParentReadOnly;
        out = {2, parentWaits ? tavoReplicaStateWaitingForData : tavoReplicaStateSendingData};
        return true;
    }
    case 5:
    case 8:
        // For these kinds neither the access type nor the flag matters; the parent always waits.
        out = {8, tavoReplicaStateWaitingForData};
        return true;
    default:
        return false;
    }
}

// The child's side of the same decision, so a change of kinds or access rules has to be made here
// and in SettingsOfKind together. For kind 7 with tavoReplicaParentReadOnly this gives
// VARIANT_TRUE, and the parent's state there is waiting. The flag returned for an unknown kind has
// no effect on an export, as CreateXMLChildReplica refuses that kind before exporting.
VARIANT_BOOL ChildSendsData(LONG kind, tavoReplicaAccessType access, VARIANT_BOOL childSendsFirst) {
    switch (kind) {
    case 7:
    case 10:
        if (access == tavoReplicaChildReadOnly) return VARIANT_FALSE;
        if (access == tavoReplicaParentReadOnly) return VARIANT_TRUE;
        return childSendsFirst;
    case 5:
    case 8:
        return VARIANT_TRUE;
    default:
        return childSendsFirst;
    }
}

// The local time now as an OLE date.
DATE LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    SYSTEMTIME st{};
    // tm_year counts from 1900 and tm_mon from 0, while SYSTEMTIME takes the full year and months
    // 1 to 12: 124 and 0 become 2024 and 1.
    st.wYear = static_cast<WORD>(local.tm_year + 1900);
    st.wMonth = static_cast<WORD>(local.tm_mon + 1);
    st.wDay = static_cast<WORD>(local.tm_mday);
    st.wHour = static_cast<WORD>(local.tm_hour);
    st.wMinute = static_cast<WORD>(local.tm_min);
    st.wSecond = static_cast<WORD>(local.tm_sec);
    DOUBLE date = 0;
    // The milliseconds were left at 0, so the date is exact to the second only.
    SystemTimeToVariantTime(&st, &date);
    return date;
}

// Whether the path names anything, a link (even a dangling one) included.
bool PathIsTaken(const std::u16string& path) {
    struct stat st{};
    // lstat looks at the link itself; stat would follow it and report a dangling link as absent.
    // An empty path is never taken, so a description without an output file passes.
    return !path.empty() && lstat(Utf16ToUtf8(path).c_str(), &st) == 0;
}

// Whether a mapping enumeration has at least one mapping (walked from its start).
bool HasMappings(IEnumNameMapping* mappings) {
    if (!mappings) return false;
    mappings->Reset();
    ComPtr<INameMapping> first;
    const bool any = mappings->Next(&first) == S_OK && first;
    // The probe has moved the enumeration past its first mapping. It is set back because the
    // caller hands the same enumeration on to GenerateReplica and DoCreateXMLChildReplica.
    mappings->Reset();
    return any;
}

// The exporter's connection points this object was advised on, unadvised when it goes.
class ExporterConnections {
public:
    // Advising is done as far as the exporter allows: an interface without a connection point, or
    // one that refuses the sink, is left out and the export runs without those callbacks.
    ExporterConnections(IUnknown* exporter, IUnknown* sink) {
        ComPtr<IConnectionPointContainer> container(exporter);
        if (!container) return;
        for (REFIID iid : {IStepProgressor::iid, IGdbXmlExportEvents::iid, IGdbXmlExportStatus::iid}) {
            ComPtr<IConnectionPoint> point;
            if (FAILED(container->FindConnectionPoint(iid, &point)) || !point) continue;
            DWORD cookie = 0;
            if (FAILED(point->Advise(sink, &cookie))) continue;
            // A cookie means something only to the point that issued it, so the two are stored as
            // a pair.
            m_points.emplace_back(std::move(point), cookie);
        }
    }
    ~ExporterConnections() { Unadvise(); }
    void Unadvise() {
        for (auto& [point, cookie] : m_points) point->Unadvise(cookie);
        // Emptying the list makes a second call do nothing, so the owner can unadvise early and
        // the destructor can still run.
        m_points.clear();
    }
    // A copy would unadvise the same cookies a second time.
    ExporterConnections(const ExporterConnections&) = delete;
    ExporterConnections& operator=(const ExporterConnections&) = delete;

private:
    std::vector<std::pair<ComPtr<IConnectionPoint>, DWORD>> m_points;
};

}  // namespace

// Checks names, mappings and output path before the transaction starts, then does the changing
// work in a lambda, so that each failing step can simply return and still reach the cleanup below
// it. Exporter callbacks arrive during that work, which is why the members they read are filled at
// the top.
HRESULT ReplicationBase::CreateXMLChildReplica(IReplicaDescription* description, SHORT exportOption, LPCOLESTR replicaName,
                                               VARIANT_BOOL zipped, VARIANT_BOOL childSendsFirst,
                                               tavoReplicaAccessType access,
                                               tavoReplicaReconcilePolicyType childReconcilePolicy,
                                               tavoReplicaReconcilePolicyType parentReconcilePolicy) {
    if (!description || !replicaName) return E_INVALIDARG;
    m_exportOption = exportOption;
    m_childReconcilePolicy = childReconcilePolicy;

    ComPtr<IReplicaDescriptionExtended> extended(description);
    if (!extended) return E_NOINTERFACE;
    if (HRESULT hr = extended->get_ReplicaKind(&m_replicaKind); FAILED(hr)) return hr;
    m_childSendsData = ChildSendsData(m_replicaKind, access, childSendsFirst);

    ComPtr<IEnumName> names;
    if (HRESULT hr = description->get_DatasetNames(&names); FAILED(hr)) return hr;
    ComPtr<IWorkspace> workspace;
    // One transaction and one registration are to cover all datasets, so names from different
    // workspaces end the creation here.
    if (HRESULT hr = DataExtractionUtil::GetWorkspaceFromNameEnum(names, &workspace); FAILED(hr)) return hr;

    BString version;
    // For the other kinds the version stays empty and is passed to GenerateReplica that way; these
    // two require a workspace that answers IVersion.
    if (m_replicaKind == 7 || m_replicaKind == 10) {
        ComPtr<IVersion> versioned(workspace.Get());
        if (!versioned) return E_NOINTERFACE;
        if (HRESULT hr = versioned->get_VersionName(&version); FAILED(hr)) return hr;
    }

    ComPtr<IReplicaDescriptionNameMappings> mappingSide(description);
    if (!mappingSide) return E_NOINTERFACE;
    ComPtr<IEnumNameMapping> mappings;
    if (HRESULT hr = mappingSide->get_NameMappings(&mappings); FAILED(hr)) return hr;
    // The same code is returned later for a kind outside SettingsOfKind, so it does not tell a
    // caller which of the two cases occurred.
    if (!HasMappings(mappings)) return REPLICA_E_UNSUPPORTED_KIND;

    ComPtr<IReplicaDescriptionOutputFile> outputSide(description);
    if (!outputSide) return E_NOINTERFACE;
    BString outputFile;
    if (HRESULT hr = outputSide->get_OutputFile(&outputFile); FAILED(hr)) return hr;
    // Tested before an exporter exists, so that a file already in place ends the creation without
    // being written to.
    if (PathIsTaken(std::u16string(outputFile.view()))) return REPLICA_E_OUTPUT_EXISTS;

    ComPtr<IGdbXmlExport> exporter;
    {
        ComPtr<IUnknown> made;
        if (HRESULT hr = AfCreateInstance(CLSID_GdbXmlExporter, nullptr, CLSCTX_ALL, IUnknown::iid,
                                          reinterpret_cast<void**>(&made));
            FAILED(hr))
            return hr;
        exporter = ComPtr<IGdbXmlExport>(made.Get());
        if (!exporter) return E_NOINTERFACE;
    }

    ExporterConnections connections(exporter.Get(), static_cast<IConnectionPointContainer*>(this));
    const DATE created = LocalNow();
    ComPtr<ITransactions> transactions(workspace.Get());
    // Tells the cleanup whether this run has a replica to unregister; m_replica alone could still
    // hold one from an earlier run if the transaction does not start.
    bool generated = false;
    LONG replicaId = -1;

    HRESULT hr = [&]() -> HRESULT {
        if (!transactions) return E_NOINTERFACE;
        if (HRESULT r = transactions->StartTransaction(); FAILED(r)) return r;
        KindSettings settings{};
        // This runs after the transaction has started, so an unsupported kind also leaves through
        // the cleanup that aborts it.
        if (!SettingsOfKind(m_replicaKind, access, childSendsFirst, settings)) return REPLICA_E_UNSUPPORTED_KIND;

        // Released first, so that a replica of an earlier run cannot be taken for the one
        // generated now.
        m_replica = nullptr;
        if (HRESULT r = GDBReplicationUtil::GenerateReplica(workspace, description, mappings, replicaName, created, nullptr,
                                                            version.view().data(), settings.type, access,
                                                            parentReconcilePolicy, settings.parentState, &m_replica);
            FAILED(r))
            return r;
        generated = m_replica != nullptr;
        if (!generated) return E_FAIL;

        // The child connection and the variant flag are optional sides: a replica without the
        // interface is left as generated, and no error is raised.
        if (!m_childConnectionStringUnset)
            if (ComPtr<IReplicaChildConnection> child(m_replica.Get()); child)
                child->put_ChildConnectionString(m_childConnectionString.view().data());
        if (ComPtr<IReplicaVariantFlag> flag(m_replica.Get()); flag) flag->put_HasReplicaVariant(m_setReplicaVariant);
        if (m_setReplicaVariant == VARIANT_TRUE) {
            // The same value goes into all three generations. Each setter is given a fresh copy
            // that is cleared afterwards, so m_replicaVariant remains the owner of its own value
            // until the destructor clears it.
            for (auto put : {&IReplica::put_SourceGeneration, &IReplica::put_TargetGeneration,
                             &IReplica::put_AcknowledgedGeneration}) {
                VARIANT copy;
                VariantInit(&copy);
                VariantCopy(&copy, &m_replicaVariant);
                (m_replica.Get()->*put)(copy);
                VariantClear(&copy);
            }
        }
        ComPtr<IWorkspaceReplicasAdmin> admin(workspace.Get());
        if (!admin) return E_NOINTERFACE;
        // Registration comes before the export because BeforeStartElement derives the child from
        // m_replica while the exporter is running.
        if (HRESULT r = admin->RegisterReplica(m_replica, &replicaId); FAILED(r)) return r;
        m_replica->putref_Workspace(workspace);

        // Listeners are asked inside the transaction and before any data is written, so one that
        // fails can still stop the creation and have the registration undone.
        if (HRESULT r = FireCreateReplicaEvent(true, nullptr, replicaName, description, workspace); FAILED(r)) return r;

        // Only the plain export receives exportOption; the zipped one has no parameter for it.
        if (HRESULT r = zipped == VARIANT_TRUE ? exporter->ExportReplicaZipped(description, -1)
                                               : exporter->ExportReplica(description, exportOption, -1);
            FAILED(r))
            return r;

        // Reports the finished export to this object's own listeners. Their results are not looked
        // at, so none of them can stop the creation, and having no connection point or no
        // listeners is fine.
        ComPtr<IConnectionPoint> ownEvents;
        if (SUCCEEDED(FindConnectionPoint(IReplicaCreationEvents::iid, &ownEvents)) && ownEvents) {
            ComPtr<IEnumConnections> sinks;
            if (SUCCEEDED(ownEvents->EnumConnections(&sinks)) && sinks) {
                CONNECTDATA data{};
                ULONG fetched = 0;
                while (sinks->Next(1, &data, &fetched) == S_OK && fetched == 1) {
                    if (ComPtr<IReplicaCreationEvents> sink(data.pUnk); sink)
                        sink->OnOperation(tavoReplicaOperationDataExported);
                    // By COM rules each enumerated connection carries a reference for the caller,
                    // which is due for release whether or not the sink answers
                    // IReplicaCreationEvents.
                    if (data.pUnk) data.pUnk->Release();
                }
            }
        }

        // Runs before the commit, so a failure in this last step still takes the workspace changes
        // back.
        if (HRESULT r = DoCreateXMLChildReplica(workspace, nullptr, replicaName, -1, replicaId, mappings, access, 2); FAILED(r))
            return r;
        if (HRESULT r = transactions->CommitTransaction(); FAILED(r)) return r;
        // The closing event waits for a successful commit, so listeners are not told of a replica
        // that is then rolled back by a failing commit.
        return FireCreateReplicaEvent(false, nullptr, replicaName, description, workspace);
    }();

    // Ends the callbacks before the cleanup, so the exporter no longer reports to this object
    // while its work is being undone.
    connections.Unadvise();
    if (FAILED(hr)) {
        ComPtr<IErrorInfo> kept;
        // GetErrorInfo takes the error object off the thread. The cleanup calls may set errors of
        // their own, so the first one is held here and put back at the end, keeping the caller's
        // error text in line with hr.
        GetErrorInfo(0, &kept);
        if (transactions) transactions->AbortTransaction();
        // The result is ignored, as are those of the other cleanup steps, so that hr still names
        // the original failure.
        if (generated)
            if (ComPtr<IWorkspaceReplicasAdmin> admin(workspace.Get()); admin) admin->UnregisterReplica(m_replica, -1);
        if (ComPtr<IGdbXmlExportOutput> output(exporter.Get()); output) {
            BString createdFile;
            // Only a file that the exporter itself names as created is deleted; when it names
            // none, nothing on disk is touched.
            if (output->get_CreatedOutputFile(&createdFile) == S_OK && !createdFile.IsEmpty())
                unlink(Utf16ToUtf8(createdFile.view()).c_str());
        }
        SetErrorInfo(0, kept);
    }
    return hr;
}

namespace {

// What registers a raster dataset: the raster name of its full name gives it. Null when
// the raster lacks its dataset side, its full name or the raster name, or has no versioned
// object.
ComPtr<IVersionedObject> RasterVersionedObject(IUnknown* raster) {
    ComPtr<IDataset> dataset(raster);
    ComPtr<IName> fullName;
    if (!dataset || FAILED(dataset->get_FullName(&fullName)) || !fullName) return nullptr;
    ComPtr<IRasterName> rasterName(fullName.Get());
    ComPtr<IVersionedObject> versioned;
    if (!rasterName || FAILED(rasterName->get_VersionedObject(&versioned))) return nullptr;
    return versioned;
}

// A null object, a failing query and an unregistered object all give false, so callers can pass in
// the result of a failed open or cast untested.
bool IsRegistered(IVersionedObject* versioned) {
    VARIANT_BOOL registered = VARIANT_FALSE;
    return versioned && SUCCEEDED(versioned->get_IsRegisteredAsVersioned(&registered)) && registered == VARIANT_TRUE;
}

// Registers the object when it can be versioned; S_OK when it cannot.
HRESULT Register(IVersionedObject* versioned) { return versioned ? versioned->RegisterAsVersioned(VARIANT_TRUE) : S_OK; }

// The named object; null, with the error left behind cleared, when it does not open.
ComPtr<IUnknown> OpenQuietly(IName* name) {
    ComPtr<IUnknown> object;
    if (FAILED(name->Open(&object))) {
        // The error object belongs to the thread; left there, it could be read as the explanation
        // of a later, unrelated failure.
        SetErrorInfo(0, nullptr);
        return nullptr;
    }
    return object;
}

// The target of one input name, registered by the rules of its dataset type.
HRESULT RegisterTarget(IName* source, tavoDatasetType type, LPCOLESTR output, IWorkspace* target) {
    // Tables, feature classes and feature datasets are registered in the target whatever the state
    // of their source, which is not even opened. Rasters follow their source: the copy is
    // registered only when the original is.
    HRESULT hr = S_OK;
    switch (type) {
        case tavoDTFeatureDataset:
        case tavoDTFeatureClass:
        case tavoDTTable: {
            ComPtr<IFeatureWorkspace> workspace(target);
            if (!workspace) return E_NOINTERFACE;
            ComPtr<IUnknown> opened;
            if (type == tavoDTFeatureDataset) {
                ComPtr<IFeatureDataset> dataset;
                hr = workspace->OpenFeatureDataset(output, &dataset);
                opened = ComPtr<IUnknown>(dataset.Get());
            } else {
                ComPtr<ITable> table;
                // A feature class is opened as a table too, since only its IVersionedObject side
                // is needed afterwards.
                hr = workspace->OpenTable(output, &table);
                opened = ComPtr<IUnknown>(table.Get());
            }
            if (FAILED(hr)) return hr;
            return Register(ComPtr<IVersionedObject>(opened.Get()));
        }
        case tavoDTRasterCatalog: {
            // A source catalog that does not open is not registered, so neither is its copy.
            ComPtr<IUnknown> catalog = OpenQuietly(source);
            if (!IsRegistered(ComPtr<IVersionedObject>(catalog.Get()))) return S_OK;
            ComPtr<IRasterWorkspaceEx> rasters(target);
            if (!rasters) return E_NOINTERFACE;
            ComPtr<IUnknown> copy;
            if (FAILED(hr = rasters->OpenRasterCatalog(output, &copy))) return hr;
            return Register(ComPtr<IVersionedObject>(copy.Get()));
        }
        case tavoDTRasterDataset: {
            ComPtr<IUnknown> raster;
            // Unlike a catalog, a raster dataset whose source does not open ends the registration
            // with that failure.
            if (FAILED(hr = source->Open(&raster))) return hr;
            if (!IsRegistered(RasterVersionedObject(raster))) return S_OK;
            ComPtr<IRasterWorkspaceEx> rasters(target);
            if (!rasters) return E_NOINTERFACE;
            ComPtr<IUnknown> copy;
            if (FAILED(hr = rasters->OpenRasterDataset(output, &copy))) return hr;
            return Register(RasterVersionedObject(copy));
        }
        // Other types, relationship classes among them, are passed over in a target and do not
        // stop the caller's loop.
        default:
            return S_OK;
    }
}

}  // namespace

// A null target workspace means that the source data itself is registered. Otherwise the mappings
// are flattened into input and output names, and the copies are registered one by one; the first
// failure ends the loop, with no step here that takes back earlier registrations.
HRESULT ReplicationBase::RegisterDataAsVersioned(IEnumNameMapping* mappings, IWorkspace* targetWorkspace) {
    if (!targetWorkspace) return RegisterDataAsVersionedInSource(mappings);
    if (!mappings) return E_INVALIDARG;
    GDBReplicationUtil::InputOutputNames names;
    HRESULT hr = GDBReplicationUtil::GetInputOutputNames(mappings, names);
    if (FAILED(hr)) return hr;
    // The two lists are read by the same index, so they must run in parallel: inputNames[2]
    // decides the type, and outputNames[2] is what gets opened in the target.
    for (size_t i = 0; i < names.inputNames.size(); ++i) {
        IName* source = names.inputNames[i].Get();
        ComPtr<IDatasetName> datasetName(source);
        if (!datasetName) continue;
        tavoDatasetType type = tavoDTAny;
        if (FAILED(hr = datasetName->get_Type(&type))) return hr;
        if (FAILED(hr = RegisterTarget(source, type, names.outputNames[i], targetWorkspace))) return hr;
    }
    return S_OK;
}

// Registers the datasets behind the mappings where they are. Only the mappings of the given
// enumeration are walked, and children are not asked for.
HRESULT ReplicationBase::RegisterDataAsVersionedInSource(IEnumNameMapping* mappings) {
    if (!mappings) return E_INVALIDARG;
    // From the first mapping, wherever an earlier walk left the enumeration.
    HRESULT hr = mappings->Reset();
    if (FAILED(hr)) return hr;
    ComPtr<INameMapping> mapping;
    while (mappings->Next(&mapping) == S_OK && mapping) {
        ComPtr<IName> source;
        if (FAILED(hr = mapping->get_SourceName(&source))) return hr;
        ComPtr<IDatasetName> datasetName(source.Get());
        if (!datasetName) continue;
        tavoDatasetType type = tavoDTAny;
        if (FAILED(hr = datasetName->get_Type(&type))) return hr;
        // A dataset that does not open gives null here, which Register answers with S_OK, so it is
        // skipped and the walk goes on.
        ComPtr<IUnknown> opened = OpenQuietly(source);
        switch (type) {
            case tavoDTFeatureDataset:
            case tavoDTFeatureClass:
            case tavoDTTable:
            case tavoDTRelationshipClass:
                hr = Register(ComPtr<IVersionedObject>(opened.Get()));
                break;
            case tavoDTRasterDataset:
                hr = Register(RasterVersionedObject(opened));
                break;
            case tavoDTRasterCatalog:
                // The catalog is opened once more for its registration.
                hr = Register(ComPtr<IVersionedObject>(OpenQuietly(source).Get()));
                break;
            default:
                break;
        }
        // One test serves all cases of the switch; for types without a case, hr still holds the
        // success of get_Type.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
