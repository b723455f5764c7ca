// Finding the controller dataset of a class: through the class's feature dataset and the
// dataset extension of the controller's type there.
#include <string>

#include "platform/com/ComObject.h"
#include "platform/gdb/ControllerDataset.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/GdbCatalogUtil.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace {

// Walks the controller datasets of `type` in the class's feature dataset, calling
// visit(dataset, class name) until it answers other than S_FALSE; S_FALSE when none did.
template <typename Visit>
HRESULT VisitControllers(IUnknown* cls, tavoDatasetType type, Visit&& visit) {
    ComPtr<IDataset> dataset(cls);
    ComPtr<IFeatureClass> featureClass(cls);
    // A class that lacks either interface cannot have a controller here, which is the answer
    // "none" and not an error.
    if (!dataset || !featureClass) return S_FALSE;
    BString name;
    HRESULT hr = dataset->get_Name(&name);
    if (FAILED(hr)) return hr;
    ComPtr<IFeatureDataset> parent;
    hr = featureClass->get_FeatureDataset(&parent);
    // Failures pass through unchanged; any other answer without a parent, as for a class outside a
    // feature dataset, becomes S_FALSE. The extension lookup below follows the same rule.
    if (hr != S_OK || !parent) return FAILED(hr) ? hr : S_FALSE;
    ComPtr<IDatasetExtensionContainer> container(parent.Get());
    if (!container) return S_FALSE;
    ComPtr<IUnknown> found;
    hr = container->get_DatasetExtension(type, &found);
    ComPtr<IDatasetExtension> extension(found.Get());
    if (hr != S_OK || !extension) return FAILED(hr) ? hr : S_FALSE;
    ComPtr<IEnumDataset> controllers;
    if (FAILED(hr = extension->get_Datasets(&controllers))) return hr;
    ComPtr<IDataset> controller;
    while ((hr = controllers->Next(&controller)) == S_OK) {
        // The visitor gets borrowed pointers: a dataset it wants to keep needs a reference of its
        // own, and the name lives only as long as this call.
        hr = visit(controller.Get(), name.Get());
        // S_FALSE moves on to the next controller, while S_OK or a failure ends the walk. With
        // three controllers answering S_FALSE, S_OK, S_OK, the third is never asked.
        if (hr != S_FALSE) return hr;
    }
    return FAILED(hr) ? hr : S_FALSE;
}

// Holds the answers as plain values taken at lookup time, so the getters do not go back to the
// dataset and it is not kept alive.
class ParcelDatasetMembership final : public com::Object<IGPParcelDatasetMembership> {
public:
    ParcelDatasetMembership(BString name, LONG id, LONG kind) : m_name(std::move(name)), m_id(id), m_kind(kind) {}
    HRESULT get_ParcelDatasetName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        return m_name.CopyTo(name);
    }
    HRESULT get_ParcelDatasetID(LONG* id) override {
        if (!id) return E_POINTER;
        *id = m_id;
        return S_OK;
    }
    HRESULT get_ClassType(LONG* kind) override {
        if (!kind) return E_POINTER;
        *kind = m_kind;
        return S_OK;
    }

private:
    BString m_name;
    LONG m_id;
    LONG m_kind;
};

}  // namespace

namespace GdbCoreUtil {

// Returns the first network that finds a source under the class's name. A candidate without the
// sources interface is passed over, but a failing source lookup ends the search with that error.
// *network stays null unless the result is S_OK.
HRESULT GetUtilityNetworkForSource(IUnknown* table, IDataset** network) {
    if (!network) return E_POINTER;
    *network = nullptr;
    if (!table) return E_POINTER;
    return VisitControllers(table, tavoDTUtilityNetwork, [&](IDataset* candidate, LPCOLESTR name) -> HRESULT {
        ComPtr<IUtilityNetworkSources> sources(candidate);
        if (!sources) return S_FALSE;
        ComPtr<IUtilityNetworkSource> source;
        HRESULT hr = sources->get_SourceByName(name, &source);
        if (hr != S_OK) return hr;
        // The enumeration's own reference goes away when the walk ends, so the caller's is added
        // here.
        candidate->AddRef();
        *network = candidate;
        return S_OK;
    });
}

}  // namespace GdbCoreUtil

namespace GdbCatalogUtil {

// Uses the same walk as the network lookup, with the class kind as the test: S_FALSE from
// get_ClassKind tries the next fabric, and S_OK settles on this one.
HRESULT ClassParcelDatasetMembership(IUnknown* cls, IGPParcelDatasetMembership** membership) {
    if (!membership) return E_POINTER;
    *membership = nullptr;
    if (!cls) return E_POINTER;
    return VisitControllers(cls, tavoDTParcelFabric, [&](IDataset* fabric, LPCOLESTR name) -> HRESULT {
        ComPtr<IParcelFabricClasses> classes(fabric);
        ComPtr<IDatasetCatalogEntry> entry(fabric);
        if (!classes || !entry) return S_FALSE;
        LONG kind = 0, id = 0;
        HRESULT hr = classes->get_ClassKind(name, &kind);
        if (hr != S_OK) return hr;
        BString fabricName;
        // The id is asked for only once the name was read, and hr holds the error of whichever
        // call failed. The result object is made after both, so no half-filled membership is
        // handed out.
        if (FAILED(hr = fabric->get_Name(&fabricName)) || FAILED(hr = entry->get_DatasetID(&id))) return hr;
        auto made = com::MakeObject<ParcelDatasetMembership>(std::move(fabricName), id, kind);
        if (!made) return E_OUTOFMEMORY;
        *membership = made.Detach();
        return S_OK;
    });
}

}  // namespace GdbCatalogUtil
