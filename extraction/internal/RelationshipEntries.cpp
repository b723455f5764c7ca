/*
 * Reads dataset names and finds replica-description entries, with an empty name or a null entry in
 * place of an error code.
 */
#include "extraction/internal/RelationshipEntries.h"

#include "platform/gdb/Workspace.h"

namespace extraction {

BString DatasetName(IUnknown* dataset) {
    BString name;
    ComPtr<IDataset> ds(dataset);
    if (ds) ds->get_Name(&name);
    return name;
}

ComPtr<IRelationshipClassEntry> FindRelationshipEntry(IReplicaDescriptionEntries* entries, IUnknown* relationshipClass) {
    ComPtr<IRelationshipClassEntry> entry;
    ComPtr<IDataset> ds(relationshipClass);
    if (!entries || !ds) return entry;
    ComPtr<IName> name;
    if (FAILED(ds->get_FullName(&name))) return entry;
    ComPtr<IDatasetFullName> fullName(name.Get());
    // Anything but S_OK counts as not found, so a pointer set by such a call is dropped.
    if (!fullName || entries->FindEntry(fullName, &entry) != S_OK) entry = nullptr;
    return entry;
}

}  // namespace extraction
