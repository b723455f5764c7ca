// A new parent replica made from a replica description and its name mappings.
#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "platform/zendar/GDBReplicationUtil.h"

namespace GDBReplicationUtil {

namespace {

// The owner of the workspace's connection: its "USER" property, empty without one.
String ConnectionUser(IWorkspace* workspace) {
    // A failed call, a missing property set and a value that is not a string all end in the same
    // empty owner, so a connection without a user does not stop the replica from being made.
    ComPtr<IPropertySet> properties;
    Variant user;
    if (FAILED(workspace->get_ConnectionProperties(&properties)) || !properties ||
        FAILED(properties->GetProperty(u"USER", &user)) || user.vt != VT_BSTR)
        return String();
    return String(user.bstrVal);
}

// One dataset of the replica from one mapping.
HRESULT AddDataset(IWorkspace* workspace, IReplicaEdit* replica, INameMapping* mapping) {
    // Reads everything from the mapping first, then fills a new dataset record and hands it to the
    // replica last, so a failure on the way adds nothing for this mapping.
    ComPtr<IName> source;
    HRESULT hr = mapping->get_SourceName(&source);
    if (FAILED(hr)) return hr;
    ComPtr<IDatasetName> datasetName(source.Get());
    // A source that is not a dataset is passed over. S_FALSE is no failure to AddDatasets, which
    // still goes on to the children of this mapping.
    if (!datasetName) return S_FALSE;
    BString name, target;
    tavoDatasetType type = tavoDTAny;
    if (FAILED(hr = datasetName->get_Name(&name)) || FAILED(hr = datasetName->get_Type(&type)) ||
        FAILED(hr = mapping->get_TargetName(&target)))
        return hr;
    // The dataset's id in the catalog when it opens (-1 when it does not).
    LONG id = -1;
    ComPtr<IUnknown> object;
    // Opening the source is optional: when there is no object, or it has no catalog entry, the id
    // stays -1. It is set to -1 again after a failed read, in case the call wrote to it.
    if (SUCCEEDED(mapping->get_SourceObject(&object)) && object)
        if (ComPtr<IDatasetCatalogEntry> entry(object.Get()); entry && FAILED(entry->get_DatasetID(&id))) id = -1;
    BString database, owner, table;
    // Without ISQLSyntax the database and owner stay empty. The dataset's own name is put below as
    // it was read, not as the parsed table part.
    if (ComPtr<ISQLSyntax> syntax(workspace); syntax) syntax->ParseTableName(name, &database, &owner, &table);
    ComPtr<IReplicaDataset> dataset;
    hr = AfCreateInstance(CLSID_ReplicaDataset, nullptr, CLSCTX_ALL, IReplicaDataset::iid, reinterpret_cast<void**>(&dataset));
    if (FAILED(hr)) return hr;
    ComPtr<IReplicaDatasetEdit> edit(dataset.Get());
    if (!edit) return E_NOINTERFACE;
    if (FAILED(hr = edit->put_Name(name)) || FAILED(hr = edit->put_Type(type)) || FAILED(hr = edit->put_DatasetID(id)) ||
        FAILED(hr = edit->put_DatabaseName(database)) || FAILED(hr = edit->put_OwnerName(owner)) ||
        FAILED(hr = edit->put_TargetName(target)))
        return hr;
    return replica->AddDataset(dataset);
}

// The datasets of the mappings, each mapping before its children.
HRESULT AddDatasets(IWorkspace* workspace, IReplicaEdit* replica, IEnumNameMapping* mappings) {
    // Starts from the first mapping wherever an earlier reader left the enumerator.
    HRESULT hr = mappings->Reset();
    if (FAILED(hr)) return hr;
    ComPtr<INameMapping> mapping;
    // Ends at the first answer other than S_OK. The end of the list is a success code and becomes
    // S_OK below; a failure of Next is passed on.
    while ((hr = mappings->Next(&mapping)) == S_OK && mapping) {
        // The parent goes in before the recursion. For mappings A with children B and C, then D,
        // the replica gets A, B, C, D.
        if (FAILED(hr = AddDataset(workspace, replica, mapping))) return hr;
        ComPtr<IEnumNameMapping> children;
        // Children that cannot be read count as none, but a failure while adding them stops the
        // whole walk.
        if (mapping->get_Children(&children) == S_OK && children)
            if (FAILED(hr = AddDatasets(workspace, replica, children))) return hr;
    }
    return FAILED(hr) ? hr : S_OK;
}

// Copies the relationship class entries of the description into the replica: name, excluded flag
// and direction, in index order. A description without IReplicaDescriptionEntries has nothing to
// copy, which is a success.
HRESULT AddEntries(IReplicaDescription* description, IReplicaEdit* replica) {
    ComPtr<IReplicaDescriptionEntries> entries(description);
    if (!entries) return S_OK;
    LONG count = 0;
    HRESULT hr = entries->get_EntryCount(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IRelationshipClassEntry> entry;
        ComPtr<IName> name;
        if (FAILED(hr = entries->get_Entry(i, &entry)) || FAILED(hr = entry->get_Name(&name))) return hr;
        ComPtr<IDatasetName> datasetName(name.Get());
        BString text;
        // When the name is not a dataset name, hr still holds the success of the calls above, so
        // E_UNEXPECTED is returned in its place; otherwise the failure of get_Name goes back.
        if (!datasetName || FAILED(hr = datasetName->get_Name(&text))) return FAILED(hr) ? hr : E_UNEXPECTED;
        VARIANT_BOOL excluded = VARIANT_FALSE;
        tavoReplicaExtractionDirection direction = tavoExtractionDirectionForward;
        if (FAILED(hr = entry->get_Excluded(&excluded)) || FAILED(hr = entry->get_Direction(&direction)) ||
            FAILED(hr = replica->AddRelationshipEntry(text, excluded, direction)))
            return hr;
    }
    return S_OK;
}

}  // namespace

// Builds the replica in memory as the parent side with a new GUID. *replica is null until all
// steps have succeeded; on a failure the ComPtr releases the partly filled object and the caller
// gets none. The walk over mappings leaves that enumerator moved on.
HRESULT GenerateReplica(IWorkspace* workspace, IReplicaDescription* description, IEnumNameMapping* mappings, LPCOLESTR name,
                        DATE created, IWorkspace* /*replicaWorkspace*/, LPCOLESTR version, tavoReplicaType type,
                        tavoReplicaAccessType access, tavoReplicaReconcilePolicyType reconcilePolicy,
                        tavoReplicaState state, IReplica** replica) {
    if (!replica) return E_POINTER;
    *replica = nullptr;
    if (!workspace || !description || !mappings || !name) return E_POINTER;
    HRESULT result = com::Guard(IReplica::iid, [&]() -> HRESULT {
        ComPtr<IReplica> made;
        HRESULT hr = AfCreateInstance(CLSID_Replica, nullptr, CLSCTX_ALL, IReplica::iid, reinterpret_cast<void**>(&made));
        if (FAILED(hr)) return hr;
        ComPtr<IReplicaEdit> edit(made.Get());
        if (!edit) return E_NOINTERFACE;
        GUID guid;
        OLECHAR guidText[39];
        if (FAILED(hr = CoCreateGuid(&guid))) return hr;
        StringFromGUID2(guid, guidText, 39);
        String owner = ConnectionUser(workspace);
        // The chain stops at the first failure and hr keeps its code. A null version is stored as
        // an empty text. Datasets and relationship entries are added after the plain values, and
        // the description is attached last.
        if (FAILED(hr = edit->put_ReplicaGuid(guidText)) || FAILED(hr = edit->put_Name(name)) ||
            FAILED(hr = edit->put_Owner(owner.GetString())) || FAILED(hr = edit->put_Version(version ? version : u"")) ||
            FAILED(hr = edit->put_ReplicaRole(tavoReplicaRoleParent)) || FAILED(hr = edit->put_ReplicaType(type)) ||
            FAILED(hr = edit->put_AccessType(access)) || FAILED(hr = edit->put_ReplicaState(state)) ||
            FAILED(hr = edit->put_ReconcilePolicy(reconcilePolicy)) || FAILED(hr = edit->put_CreationDate(created)) ||
            FAILED(hr = AddDatasets(workspace, edit, mappings)) || FAILED(hr = AddEntries(description, edit)) ||
            FAILED(hr = edit->putref_Description(description)))
            return hr;
        *replica = made.Detach();
        return S_OK;
    });
    // Every failure tells what failed, on top of what its cause told.
    if (FAILED(result)) FdaCoreUtil::ChainError(result, IReplica::iid, u"The replica could not be made.");
    return result;
}

}  // namespace GDBReplicationUtil
