/*
 * Looks up weight ids by weight name, the target name of a mapping, the selection set on a named
 * table and the workspace of a named version. The functions share no state; the two weight
 * functions work as a pair, the network form calling the class form for each member class with the
 * same hash. In the same way the workspace-name form of GetVersionedWorkspace opens the name and
 * hands over to the workspace form. Some lookups that find nothing still return a success code, so
 * callers have to look at the output as well.
 */
#include "extraction/NamesAndVersions.h"

#include "platform/com/Guard.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/gdb/Version.h"

namespace DataExtractionUtil {

namespace {

// The name of the dataset behind the object; false when it is no dataset or cannot tell.
bool DatasetName(IUnknown* object, BString& name) {
    ComPtr<IDataset> dataset(object);
    return dataset && SUCCEEDED(dataset->get_Name(&name));
}

// The version name under the owner: the name's own owner and database give way to it.
HRESULT RequalifyVersionName(IWorkspace* workspace, LPCOLESTR versionName, LPCOLESTR owner, BString& qualified) {
    // The workspace itself supplies the rules for splitting and joining names, so a workspace
    // without ISQLSyntax cannot requalify one.
    ComPtr<ISQLSyntax> syntax(workspace);
    if (!syntax) return E_NOINTERFACE;
    BString database, oldOwner, name;
    if (HRESULT hr = syntax->ParseTableName(versionName, &database, &oldOwner, &name); FAILED(hr)) return hr;
    // Only the bare name is carried over. For example, if ANN.edit1 splits into the owner ANN and
    // the name edit1, the owner BOB turns it into BOB's edit1.
    return syntax->QualifyTableName(u"", owner, name, &qualified);
}

}  // namespace

// Adds to the hash without clearing it first. Weights collected before a failure stay in it, so
// after an error it may be partly filled.
HRESULT GetNetworkWeightsIDs(IGeometricNetwork* network, StringHash<LONG, LONG>& hash) {
    if (!network) return E_POINTER;
    ComPtr<IFeatureClassContainer> classes(network);
    if (!classes) return E_NOINTERFACE;
    ComPtr<INetwork> logical;
    if (HRESULT hr = network->get_Network(&logical); FAILED(hr)) return hr;
    LONG count = 0;
    if (HRESULT hr = classes->get_ClassCount(&count); FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IFeatureClass> featureClass;
        if (HRESULT hr = classes->get_Class(i, &featureClass); FAILED(hr)) return hr;
        ComPtr<IDataset> dataset(featureClass.Get());
        if (!dataset) return E_NOINTERFACE;
        BString name;
        dataset->get_Name(&name);
        if (HRESULT hr = GetNetworkWeightIDs(logical, std::move(name), hash); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT GetNetworkWeightIDs(INetwork* network, BString className, StringHash<LONG, LONG>& hash) {
    if (!network) return E_POINTER;
    ComPtr<INetSchema> schema(network);
    if (!schema) return E_NOINTERFACE;
    ComPtr<IEnumNetWeightAssociation> associations;
    if (HRESULT hr = schema->get_WeightAssociationsByTableName(className, &associations); FAILED(hr)) return hr;
    // A class without weight associations is not an error; it adds nothing to the hash.
    if (!associations) return S_OK;
    // The hash may throw while it grows, and the guard turns that into an HRESULT.
    return com::Guard(INetSchema::iid, [&]() -> HRESULT {
        associations->Reset();
        for (;;) {
            ComPtr<INetWeightAssociation> association;
            HRESULT hr = associations->Next(&association);
            if (FAILED(hr)) return hr;
            if (hr != S_OK || !association) return S_OK;
            LONG weightId = -1;
            association->get_WeightID(&weightId);
            ComPtr<INetWeight> weight;
            BString weightName;
            // A weight that cannot be found or named is left out, and the remaining ones are still
            // collected.
            if (FAILED(schema->get_WeightByID(weightId, &weight)) || !weight || FAILED(weight->get_WeightName(&weightName)))
                continue;
            // A weight tied to several classes comes up again for each of them; the same name is
            // then set once more instead of adding a second entry.
            hash.SetAt(weightName.Get(), weightId);
        }
    });
}

HRESULT GetOutputName(LPCOLESTR datasetName, tavoDatasetType type, IEnumNameMapping* mappings,
                      std::u16string& outputName) {
    if (!mappings) return E_POINTER;
    ComPtr<INameMapping> mapping;
    HRESULT hr = mappings->FindMapping(datasetName, type, &mapping);
    // outputName is written only when a mapping is found and its target name can be read.
    // Otherwise it keeps its old content while FindMapping's result is still returned, so a
    // success code alone does not show that the name was set.
    if (SUCCEEDED(hr) && mapping) {
        BString target;
        if (SUCCEEDED(mapping->get_TargetName(&target))) {
            return com::Guard(INameMapping::iid, [&] {
                outputName.assign(target.view());
                return hr;
            });
        }
    }
    return hr;
}

// S_OK does not tell whether a selection was found: *selection is written only on a match, so a
// caller should set it to null beforehand and test it afterwards.
HRESULT FindSelection(ISet* selections, LPCOLESTR tableName, ISelectionSet** selection) {
    if (!selection || !selections) return E_POINTER;
    selections->Reset();
    ComPtr<IUnknown> element;
    while (selections->Next(&element) == S_OK && element) {
        ComPtr<ISelectionSet> candidate(element.Get());
        if (!candidate) continue;
        ComPtr<ITable> table;
        BString name;
        // A selection set whose table cannot be reached or named is passed over, not reported.
        if (FAILED(candidate->get_Target(&table)) || !DatasetName(table, name)) continue;
        // Names are compared without case and the first match wins. Detach hands its reference to
        // the caller, who has to release it.
        if (CompareNoCase(name.view(), TextView(tableName)) == 0) {
            *selection = candidate.Detach();
            return S_OK;
        }
    }
    return S_OK;
}

HRESULT GetVersionedWorkspace(IWorkspace* workspace, LPCOLESTR versionName, LPCOLESTR owner,
                              IWorkspace** versionWorkspace) {
    if (!workspace || !versionName) return E_INVALIDARG;
    if (!versionWorkspace) return E_POINTER;
    *versionWorkspace = nullptr;
    ComPtr<IVersionedWorkspace> versioned(workspace);
    if (!versioned) return E_FAIL;
    // A null or empty owner means the version name is used just as given.
    const bool requalify = owner && *owner;
    BString qualified;
    if (requalify) {
        if (HRESULT hr = RequalifyVersionName(workspace, versionName, owner, qualified); FAILED(hr)) return hr;
    }
    ComPtr<IVersion> version;
    if (HRESULT hr = versioned->FindVersion(requalify ? qualified.Get() : versionName, &version); FAILED(hr))
        return hr;
    if (!version) return E_FAIL;
    // The version object also serves as the workspace of that version. The query adds a reference
    // that belongs to the caller, so the result outlives the local `version`.
    return version->QueryInterface(IWorkspace::iid, reinterpret_cast<void**>(versionWorkspace));
}

HRESULT GetVersionedWorkspace(IWorkspaceName* workspaceName, LPCOLESTR versionName, LPCOLESTR owner,
                              IWorkspace** versionWorkspace) {
    if (!versionWorkspace) return E_POINTER;
    *versionWorkspace = nullptr;
    if (!workspaceName) return E_INVALIDARG;
    ComPtr<IName> name(workspaceName);
    if (!name) return E_NOINTERFACE;
    ComPtr<IUnknown> opened;
    if (HRESULT hr = name->Open(&opened); FAILED(hr)) return hr;
    ComPtr<IWorkspace> workspace(opened.Get());
    if (!workspace) return E_NOINTERFACE;
    return GetVersionedWorkspace(workspace, versionName, owner, versionWorkspace);
}

}  // namespace DataExtractionUtil
