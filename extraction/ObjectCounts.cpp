/*
 * Adds up the objects that an extraction or export will handle, by walking name mappings or the
 * data elements of a workspace definition. Extraction counts sort the mappings' dataset names by
 * type and open workspaces to read a relationship class's record or to ask an extension. Export
 * counts query the elements for the interfaces and types they answer. Each walk adds to a local
 * total that reaches the caller's count only at its end. The two flags are shared down a walk: the
 * public functions clear them, and the member count only sets them.
 */
#include "extraction/ObjectCounts.h"

#include "platform/gdb/ItemCatalog.h"
#include "platform/gdb/WorkspaceExtensions.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/GdbCatalogUtil.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace DataExtractionUtil {

namespace {

// Whether a relationship class keeps a table of its own.
bool BringsTable(bool attributed, tavoRelCardinality cardinality) {
    return attributed || cardinality == tavoRelCardinalityManyToMany;
}

// The source name of a mapping as a dataset name; null when it is none.
ComPtr<IDatasetName> SourceDatasetName(INameMapping* mapping) {
    // A failed read and a source of another kind both come back as null, so callers need one test
    // only and pass over the mapping.
    ComPtr<IName> source;
    if (!mapping || FAILED(mapping->get_SourceName(&source))) return nullptr;
    return ComPtr<IDatasetName>(source.Get());
}

// A mapping without the edit side, or whose flag cannot be read, is taken as not counted, so a
// failed read can only lower the total and never ends the walk.
bool IsCounted(INameMapping* mapping) {
    ComPtr<INameMappingEdit> edit(mapping);
    VARIANT_BOOL counted = VARIANT_FALSE;
    return edit && SUCCEEDED(edit->get_Counted(&counted)) && counted != VARIANT_FALSE;
}

// An unreadable type becomes tavoDTAny, which no counting case names, so the dataset falls to the
// default branch and adds nothing.
tavoDatasetType TypeOf(IDatasetName* name) {
    tavoDatasetType type = tavoDTAny;
    if (FAILED(name->get_Type(&type))) return tavoDTAny;
    return type;
}

// The workspace the dataset name's workspace name opens.
HRESULT OpenWorkspaceOf(IDatasetName* name, ComPtr<IWorkspace>& workspace) {
    ComPtr<IWorkspaceName> workspaceName;
    HRESULT hr = name->get_WorkspaceName(&workspaceName);
    if (FAILED(hr)) return hr;
    ComPtr<IName> openable(workspaceName.Get());
    if (!openable) return E_NOINTERFACE;
    ComPtr<IUnknown> opened;
    if (FAILED(hr = openable->Open(&opened))) return hr;
    // The name may open an object that is no workspace; the conversion then gives null, which is
    // reported as E_NOINTERFACE instead of a success with an empty pointer.
    workspace = ComPtr<IWorkspace>(opened.Get());
    return workspace ? S_OK : E_NOINTERFACE;
}

// What the extension that owns the type in the workspace of owner counts for the mapping;
// nothing when no extension owns the type or the owner counts nothing.
HRESULT ExtensionCount(IDatasetName* owner, tavoDatasetType type, INameMapping* mapping, LONG& total) {
    ComPtr<IWorkspace> workspace;
    // The workspace is opened before an extension is looked for, so one that does not open is an
    // error for the whole count, while a missing extension below is a plain zero.
    if (HRESULT hr = OpenWorkspaceOf(owner, workspace); FAILED(hr)) return hr;
    ComPtr<IWorkspaceExtensionContainer> container(workspace.Get());
    ComPtr<IUnknown> extension;
    if (!container || container->FindExtensionByDatasetType(type, -1, &extension) != S_OK || !extension) return S_OK;
    ComPtr<IWorkspaceExtensionObjectCount> counting(extension.Get());
    if (!counting) return S_OK;
    LONG count = 0;
    if (HRESULT hr = counting->GetObjectCount(mapping, &count); FAILED(hr)) return hr;
    // The total is touched only after the extension has answered, so a failed count leaves it as
    // it was.
    total += count;
    return S_OK;
}

// The members of a feature dataset's mapping, as NumberObjectsToExtract counts them.
HRESULT CountMembersToExtract(INameMapping* featureDataset, IDatasetName* featureDatasetName, LONG& total) {
    ComPtr<IEnumNameMapping> children;
    // A feature dataset whose children cannot be listed adds nothing and is no error; the walk
    // over the other mappings goes on.
    if (FAILED(featureDataset->get_Children(&children)) || !children) return S_OK;
    children->Reset();
    ComPtr<INameMapping> child;
    while (children->Next(&child) == S_OK && child) {
        ComPtr<IDatasetName> name = SourceDatasetName(child);
        if (!name) continue;
        switch (TypeOf(name)) {
            case tavoDTFeatureClass:
            case tavoDTTable:
                // The feature dataset itself is not counted here, and each member is judged by its
                // own mapping: with two counted feature classes and one table that is not counted,
                // the total grows by 2.
                if (IsCounted(child)) ++total;
                break;
            case tavoDTRelationshipClass: total += GetNumObjectsInRelationshipClass(child); break;
            case tavoDTCadastralFabric:
                // The extension is looked for in the workspace of the feature dataset's name, but
                // it is given the child's mapping, since the fabric is what it has to count.
                if (HRESULT hr = ExtensionCount(featureDatasetName, tavoDTCadastralFabric, child, total); FAILED(hr))
                    return hr;
                break;
            default: break;
        }
    }
    return S_OK;
}

// As with dataset names, an element without a readable type becomes tavoDTAny and matches no
// counted type.
tavoDatasetType ElementType(IUnknown* element) {
    ComPtr<IDataElementType> typed(element);
    tavoDatasetType type = tavoDTAny;
    if (!typed || FAILED(typed->get_DatasetType(&type))) return tavoDTAny;
    return type;
}

// The members of a feature dataset of a definition; the flags are only ever set, so that
// they tell what any of the feature datasets of one walk holds.
LONG CountMembers(IDEFeatureDataset* featureDataset, bool* hasGeometricNetwork, bool* hasTopology) {
    ComPtr<IDataElement> element(featureDataset);
    LONG children = 0;
    // When the number of children cannot be read the result is 0, and the callers still add 1 for
    // the feature dataset itself.
    if (!element || FAILED(element->get_ChildCount(&children))) return 0;
    LONG total = 0;
    for (LONG i = 0; i < children; ++i) {
        ComPtr<IDataElement> child;
        if (FAILED(element->get_Child(i, &child)) || !child) continue;
        switch (ElementType(child)) {
            case tavoDTFeatureClass:
            case tavoDTTable:
            case tavoDTRasterDataset:
            case tavoDTToolbox:
            case tavoDTTerrain:
            case tavoDTCadastralFabric: ++total; break;
            case tavoDTGeometricNetwork:
                // Networks and topologies only raise their flag and add nothing to the total.
                // Either pointer may be null when the caller does not ask for the answer.
                if (hasGeometricNetwork) *hasGeometricNetwork = true;
                break;
            case tavoDTTopology:
                if (hasTopology) *hasTopology = true;
                break;
            case tavoDTRelationshipClass: {
                ComPtr<IDERelationshipClass> relationship(child.Get());
                tavoRelCardinality cardinality = tavoRelCardinalityOneToOne;
                VARIANT_BOOL attributed = VARIANT_FALSE;
                // Both properties must be read before the class can count; a relationship class
                // with one of them unreadable adds nothing, whatever the other says.
                if (relationship && SUCCEEDED(relationship->get_Cardinality(&cardinality)) &&
                    SUCCEEDED(relationship->get_IsAttributed(&attributed)) &&
                    BringsTable(attributed == VARIANT_TRUE, cardinality))
                    ++total;
                break;
            }
            default: break;
        }
    }
    return total;
}

// A top-level element of a definition: one of the types counted as one object each.
bool IsCountedTopLevelType(tavoDatasetType type) {
    constexpr LONG kMask = 0x521000;  // raster datasets, toolboxes, terrains, cadastral fabrics
    // The range test has to come before the shift, because shifting by a negative number or by the
    // width of the type or more is undefined. The mask has bits 12, 17, 20 and 22 set, so a type
    // value of 12 gives 1 and one of 13 gives 0. A further counted type needs its bit here and, if
    // its value is higher, a wider range.
    return type >= 0 && type <= tavoDTCadastralFabric && ((kMask >> type) & 1) != 0;
}

// Must run before the first member count of a walk. CountMembers never resets a flag, so without
// this a value left by the caller would read as a find.
void ClearFlags(bool* hasGeometricNetwork, bool* hasTopology) {
    if (hasGeometricNetwork) *hasGeometricNetwork = false;
    if (hasTopology) *hasTopology = false;
}

// A relationship class's record: from the item catalog when the workspace's schema is one,
// else from its system tables. False when it cannot be read.
bool ReadRelationship(IWorkspace* workspace, LPCOLESTR name, bool& attributed, tavoRelCardinality& cardinality) {
    if (!GdbCatalogUtil::IsCatalogSchema(workspace)) {
        short isAttributed = VARIANT_FALSE;
        // Anything but S_OK counts as not read, also a success code such as S_FALSE. The
        // cardinality may have been written by then, so the caller must not use it after false.
        if (GdbCoreUtil::ReadRelationshipClassesRecord(workspace, name, nullptr, nullptr, nullptr, &cardinality, nullptr,
                                                       nullptr, &isAttributed) != S_OK)
            return false;
        attributed = isAttributed != 0;
        return true;
    }
    ComPtr<IItemCatalogWorkspace> catalogWorkspace(workspace);
    ComPtr<IItemCatalog> catalog;
    if (!catalogWorkspace || FAILED(catalogWorkspace->get_Catalog(&catalog)) || !catalog) return false;
    ComPtr<IUnknown> definition;
    if (catalog->GetItemByName(GdbCatalogUtil::CatalogTypeGUID(tavoDTRelationshipClass), name, nullptr, nullptr,
                               &definition) != S_OK)
        return false;
    ComPtr<IDERelationshipClass> relationship(definition.Get());
    VARIANT_BOOL isAttributed = VARIANT_FALSE;
    if (!relationship || FAILED(relationship->get_Cardinality(&cardinality)) ||
        FAILED(relationship->get_IsAttributed(&isAttributed)))
        return false;
    // Set only once both properties were read, so a false return leaves the caller's attributed
    // value alone.
    attributed = isAttributed != 0;
    return true;
}

// The source of a mapping over data elements: its source name when that is an element,
// else the object it opens (dataset names, which no element answers, are never opened).
ComPtr<IUnknown> ElementSource(INameMapping* mapping) {
    ComPtr<IName> name;
    // The result is not looked at because the pointer starts out null, and the null test below
    // catches a failed read.
    mapping->get_SourceName(&name);
    if (ComPtr<IDESingleObject>(name.Get()) || ComPtr<IDEFeatureDataset>(name.Get())) return ComPtr<IUnknown>(name.Get());
    if (!name || ComPtr<IDatasetName>(name.Get())) return nullptr;
    ComPtr<IUnknown> object;
    mapping->get_SourceObject(&object);
    return object;
}

}  // namespace

// Unlike the other counts, this one does not set the count to 0 first: when the definition fails
// to answer, the caller's old value stands.
HRESULT NumberDomainsToExport(IWorkspaceDefinition* definition, LONG* count) {
    if (!definition) return E_INVALIDARG;
    if (!count) return E_POINTER;
    LONG domains = 0;
    HRESULT hr = definition->get_DomainCount(&domains);
    if (SUCCEEDED(hr)) *count = domains;
    return hr;
}

HRESULT NumberObjectsToExtract(IEnumNameMapping* mappings, LONG* count) {
    if (!count) return E_POINTER;
    *count = 0;
    if (!mappings) return E_POINTER;
    // The enumerator may have been walked before, so it is set back to its start; it is left at
    // its end afterwards.
    mappings->Reset();
    LONG total = 0;
    ComPtr<INameMapping> mapping;
    while (mappings->Next(&mapping) == S_OK && mapping) {
        ComPtr<IDatasetName> name = SourceDatasetName(mapping);
        if (!name) continue;
        const tavoDatasetType type = TypeOf(name);
        switch (type) {
            case tavoDTFeatureClass:
            case tavoDTTable:
            case tavoDTRasterDataset:
            case tavoDTRasterCatalog:
                // Example for the whole walk: a counted table, a raster catalog that is not
                // counted, and a feature dataset with two counted feature classes and an
                // unattributed many-to-many relationship class give 1 + 0 + (2 + 1) = 4.
                if (IsCounted(mapping)) ++total;
                break;
            case tavoDTRelationshipClass: total += GetNumObjectsInRelationshipClass(mapping); break;
            case tavoDTCadastralFabric:
            case tavoDTMosaicDataset:
                // Here the dataset's own name leads to the workspace, as a top-level dataset has
                // no feature dataset above it. Returning early leaves the count at the 0 set
                // above, not at a partial sum.
                if (HRESULT hr = ExtensionCount(name, type, mapping, total); FAILED(hr)) return hr;
                break;
            case tavoDTFeatureDataset:
                if (HRESULT hr = CountMembersToExtract(mapping, name, total); FAILED(hr)) return hr;
                break;
            default: break;
        }
    }
    *count = total;
    return S_OK;
}

HRESULT NumberObjectsToExport(IWorkspaceDefinition* definition, LONG* count, bool* hasGeometricNetwork,
                              bool* hasTopology) {
    if (!count) return E_POINTER;
    *count = 0;
    ClearFlags(hasGeometricNetwork, hasTopology);
    if (!definition) return E_POINTER;
    LONG elements = 0;
    // A definition that cannot tell its number of elements is treated as an empty one: the result
    // is S_OK with a count of 0.
    if (FAILED(definition->get_DataElementCount(&elements))) elements = 0;
    LONG total = 0;
    for (LONG i = 0; i < elements; ++i) {
        ComPtr<IDataElement> element;
        if (FAILED(definition->get_DataElement(i, &element)) || !element) continue;
        // The tests form one chain, so an element adds through the first that fits and is never
        // counted twice. A table, a terrain and a feature dataset with two feature classes and a
        // topology give 1 + 1 + (1 + 2) = 5, and the topology flag is set.
        if (ComPtr<IDESingleObject>(element.Get())) ++total;
        else if (IsCountedTopLevelType(ElementType(element))) ++total;
        else if (ComPtr<IDEFeatureDataset> featureDataset(element.Get()); featureDataset)
            total += 1 + CountMembers(featureDataset, hasGeometricNetwork, hasTopology);
    }
    *count = total;
    return S_OK;
}

HRESULT NumberObjects(IEnumNameMapping* mappings, LONG* count, bool* hasGeometricNetwork, bool* hasTopology) {
    // Both pointers are tested before anything is written, so with null mappings the count and the
    // flags keep the caller's values.
    if (!mappings || !count) return E_POINTER;
    *count = 0;
    ClearFlags(hasGeometricNetwork, hasTopology);
    mappings->Reset();
    LONG total = 0;
    ComPtr<INameMapping> mapping;
    while (mappings->Next(&mapping) == S_OK && mapping) {
        // A source that is neither a single object nor a feature dataset, or that cannot be had at
        // all, matches neither test below and adds nothing.
        ComPtr<IUnknown> source = ElementSource(mapping);
        if (ComPtr<IDESingleObject>(source.Get())) ++total;
        else if (ComPtr<IDEFeatureDataset> featureDataset(source.Get()); featureDataset)
            total += 1 + CountMembers(featureDataset, hasGeometricNetwork, hasTopology);
    }
    *count = total;
    return S_OK;
}

LONG GetObjectInfo(IDEFeatureDataset* featureDataset, bool* hasGeometricNetwork, bool* hasTopology) {
    // The flags are cleared before the null test, so a null feature dataset also reports no
    // network and no topology.
    ClearFlags(hasGeometricNetwork, hasTopology);
    if (!featureDataset) return 0;
    return 1 + CountMembers(featureDataset, hasGeometricNetwork, hasTopology);
}

// Every failure ends as 0 rather than as an error, because the extraction count adds the result
// straight to its total. Each call opens the workspace through the mapping's source name.
LONG GetNumObjectsInRelationshipClass(INameMapping* mapping) {
    ComPtr<IDatasetName> name = SourceDatasetName(mapping);
    if (!name) return 0;
    ComPtr<IWorkspace> workspace;
    if (FAILED(OpenWorkspaceOf(name, workspace))) return 0;
    BString text;
    if (FAILED(name->get_Name(&text)) || !text.Get()) return 0;
    bool attributed = false;
    tavoRelCardinality cardinality = tavoRelCardinalityOneToOne;
    if (!ReadRelationship(workspace, text, attributed, cardinality)) return 0;
    // A plain one-to-many class gives 0; the same class with attributes gives 1, and so does a
    // many-to-many class without any.
    return BringsTable(attributed, cardinality) ? 1 : 0;
}

}  // namespace DataExtractionUtil
