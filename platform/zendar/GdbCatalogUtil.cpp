/*
 * Finds the feature dataset around a named dataset by opening the dataset and asking the opened
 * object. The given type only selects the call that opens it; FeatureDatasetOf then goes by the
 * interfaces the object answers. The parent's name is read last, through its IDataset interface.
 */
#include "platform/zendar/GdbCatalogUtil.h"

#include "platform/gdb/FeatureDataset.h"

namespace GdbCatalogUtil {

namespace {

// The feature dataset of an opened dataset that answers one: a feature class or a
// relationship class. S_FALSE with null for any other.
HRESULT FeatureDatasetOf(IUnknown* dataset, IFeatureDataset** parent) {
    if (ComPtr<IFeatureClass> fc(dataset); fc) return fc->get_FeatureDataset(parent);
    if (ComPtr<IRelationshipClass> rc(dataset); rc) return rc->get_FeatureDataset(parent);
    return S_FALSE;
}

}  // namespace

HRESULT GetParentFeatureDataset(IWorkspace* workspace, tavoDatasetType type, LPCOLESTR name, BSTR* parentName) {
    if (!parentName) return E_POINTER;
    *parentName = nullptr;
    if (!workspace) return E_POINTER;
    ComPtr<IFeatureWorkspace> fws(workspace);
    if (!fws) return E_NOINTERFACE;
    ComPtr<IUnknown> dataset;
    HRESULT hr = S_FALSE;
    switch (type) {
        case tavoDTFeatureClass: {
            ComPtr<IFeatureClass> fc;
            hr = fws->OpenFeatureClass(name, &fc);
            dataset = fc.Get();
            break;
        }
        case tavoDTRelationshipClass: {
            ComPtr<IRelationshipClass> rc;
            hr = fws->OpenRelationshipClass(name, &rc);
            dataset = rc.Get();
            break;
        }
        // A feature class or relationship class can be opened as a table too. FeatureDatasetOf
        // asks the object for those interfaces, so its parent is still found.
        case tavoDTTable: {
            ComPtr<ITable> table;
            hr = fws->OpenTable(name, &table);
            dataset = table.Get();
            break;
        }
        // Other types return before anything is opened, so a wrong name goes unnoticed for them.
        default: return S_FALSE;
    }
    if (FAILED(hr)) return hr;
    ComPtr<IFeatureDataset> parent;
    hr = FeatureDatasetOf(dataset.Get(), &parent);
    // Success with a null parent means that the dataset lies directly in the workspace, and is
    // reported as S_FALSE; real failures pass through unchanged.
    if (hr != S_OK || !parent) return FAILED(hr) ? hr : S_FALSE;
    ComPtr<IDataset> named(parent.Get());
    if (!named) return E_NOINTERFACE;
    return named->get_Name(parentName);
}

}  // namespace GdbCatalogUtil
