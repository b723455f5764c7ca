// Feature datasets: catalog items of type 4 whose members are recorded in the model's
// per-dataset flags, and whose spatial reference the feature catalog keeps.
#include <sqlite3.h>

#include "platform/com/Guard.h"
#include "platform/com/ListEnum.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/internal/CatalogDataset.h"
#include "platform/gdb/internal/ControllerDatasetsImpl.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/GeometricNetworkImpl.h"
#include "platform/gdb/internal/ModelImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/WorkspaceImpl.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb {

namespace {

using DatasetEnum = com::ListEnum<IDataset, IEnumDataset>;

}  // namespace

// Keeps feature datasets as catalog items: the object lists, opens and adds members and joins
// their extents, and the Workspace methods below create, open and look up the datasets. Membership
// is not stored in the object; it is read from the model when needed, and OpenMember turns each
// name into an object in the version held by m_place. Creating a dataset and finding the one a
// class belongs to both end in OpenFeatureDatasetIn. That method lists the object in the workspace
// model under a key, and Forget uses the same key to take it out.
class FeatureDatasetObject final
    : public CatalogDataset<FeatureDatasetObject, IFeatureDataset, IDataset, IDatasetCatalogEntry, IGeoDataset> {
    using Base = CatalogDataset<FeatureDatasetObject, IFeatureDataset, IDataset, IDatasetCatalogEntry, IGeoDataset>;
    // Gives the base access to the private Forget and CheckDelete, which no code in this class
    // calls.
    friend Base;

public:
    FeatureDatasetObject(const DatasetPlace& place, std::u16string name, std::u16string guid, std::u16string key,
                         ComPtr<ISpatialReference> reference)
        : Base(place, tavoDTFeatureDataset, std::move(name), std::move(guid), std::move(key),
               {u"Feature Dataset", u"The feature dataset was deleted.", "FeatureDataset::Delete",
                u"The feature dataset could not be deleted."}),
          m_versioned(static_cast<IFeatureDataset*>(this), place),
          m_reference(std::move(reference)) {}

    // Only E_NOINTERFACE moves on to the next source; success or any other error from the object's
    // own interfaces is final. Version interfaces are offered only where the workspace kind has
    // versions, and the extension container is asked last.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        HRESULT hr = Object::QueryInterface(riid, ppv);
        if (hr != E_NOINTERFACE) return hr;
        if (m_place.workspace->Kind().versions && m_versioned.Query(riid, ppv)) return S_OK;
        if (QueryDatasetExtensionContainer(static_cast<IFeatureDataset*>(this), m_place, riid, ppv)) return S_OK;
        return E_NOINTERFACE;
    }

    // The members are opened here, not while the caller steps through them. One that cannot be
    // opened fails the call, and the caller gets no partial list.
    HRESULT get_Datasets(IEnumDataset** members) override {
        if (!members) return E_POINTER;
        *members = nullptr;
        return Call(IFeatureDataset::iid, [&]() -> HRESULT {
            std::vector<std::u16string> names;
            HRESULT hr = model::MembersOf(m_place.workspace->Db(), m_place.id, names);
            if (FAILED(hr)) return Fail(hr, IFeatureDataset::iid, u"The catalog of the workspace could not be read.");
            auto e = com::MakeObject<DatasetEnum>();
            if (!e) return com::OutOfMemory(IFeatureDataset::iid);
            for (const auto& n : names) {
                ComPtr<IDataset> member;
                hr = OpenMember(n, member);
                if (FAILED(hr)) return hr;
                e->m_items.push_back(std::move(member));
            }
            *members = e.Detach();
            return S_OK;
        });
    }

    // The checks run from the dataset itself to its catalog state, and the write comes last, so a
    // refused dataset changes nothing.
    HRESULT AddDataset(IDataset* dataset) override {
        return Call(IFeatureDataset::iid, [&]() -> HRESULT {
            constexpr REFIID iid = IFeatureDataset::iid;
            if (!dataset) return Fail(E_POINTER, iid, u"No dataset was given.");
            ComPtr<IWorkspace> owner;
            tavoDatasetType type = tavoDTAny;
            ComPtr<IDatasetCatalogEntry> entry(dataset);
            // The owner may be a version's workspace, so its base workspace is compared. Without
            // that step a dataset opened in a version would be refused as foreign.
            if (FAILED(dataset->get_Workspace(&owner)) || BaseWorkspaceOf(owner.Get()) != m_place.workspace || !entry ||
                FAILED(dataset->get_Type(&type)))
                return Fail(E_INVALIDARG, iid, u"The dataset is not a dataset of this workspace.");
            if (type == tavoDTFeatureDataset) return Fail(E_INVALIDARG, iid, u"A feature dataset holds no feature dataset.");
            // Only a dataset that answers IGeoDataset has a reference to compare; others pass on
            // without this check. A reference that cannot be read counts as a mismatch.
            if (ComPtr<IGeoDataset> geo(dataset); geo) {
                ComPtr<ISpatialReference> sr;
                if (FAILED(geo->get_SpatialReference(&sr)) || !features::SameReference(sr, m_reference))
                    return Fail(GDB_E_SPATIAL_REFERENCE_MISMATCH, iid,
                                u"The spatial reference of the feature class is not the spatial reference of the feature dataset.");
            }
            LONG id = 0;
            entry->get_DatasetID(&id);
            LONGLONG current = 0;
            HRESULT hr = model::FeatureDatasetOf(m_place.workspace->Db(), id, current);
            if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
            // A parent id of 0 means no feature dataset. With this dataset's id at 5, a current
            // value of 5 returns S_FALSE without a write, 0 goes on to the write, and 8 is
            // refused.
            if (current == m_place.id) return S_FALSE;
            if (current != 0) return Fail(E_INVALIDARG, iid, u"The dataset is a member of another feature dataset.");
            return m_place.workspace->WriteStep(iid, "FeatureDataset::AddDataset", u"The member could not be added.",
                                                [&] { return model::SetFeatureDataset(m_place.workspace->Db(), id, m_place.id); });
        });
    }

    HRESULT CreateFeatureClass(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LONG featureType,
                               LPCOLESTR shapeFieldName, LPCOLESTR configKeyword, IFeatureClass** featureClass) override {
        if (!featureClass) return E_POINTER;
        *featureClass = nullptr;
        return Call(IFeatureDataset::iid, [&]() -> HRESULT {
            // The dataset's id and reference travel with the request, which is how the new class
            // becomes a member and takes this reference. The reference is passed as a plain
            // pointer that m_reference keeps alive during the call.
            FeatureClassInfo feature{featureType, shapeFieldName, m_place.id, m_reference.Get()};
            return m_place.workspace->CreateFeatureClassIn(m_place.version, name, fields, clsid, extClsid, configKeyword,
                                                           feature, featureClass);
        });
    }

    // IGeoDataset: the dataset's spatial reference, and the extent of its feature classes.
    HRESULT get_SpatialReference(ISpatialReference** sr) override { return com::HandOut(m_reference.Get(), sr); }
    HRESULT get_Extent(IEnvelope** extent) override {
        if (!extent) return E_POINTER;
        *extent = nullptr;
        HRESULT hr = Call(IGeoDataset::iid, [&]() -> HRESULT {
            std::vector<std::u16string> names;
            HRESULT hr = model::MembersOf(m_place.workspace->Db(), m_place.id, names);
            if (FAILED(hr)) return Fail(hr, IGeoDataset::iid, u"The catalog of the workspace could not be read.");
            ComPtr<IEnvelope> all;
            hr = AfCreateInstance(CLSID_Envelope, all);
            // The reference is set before the first union, so a dataset without feature classes
            // still returns an envelope in its own reference.
            if (SUCCEEDED(hr)) hr = all->putref_SpatialReference(m_reference);
            if (FAILED(hr)) return Fail(hr, IGeoDataset::iid, u"The extent could not be made.");
            for (const auto& n : names) {
                ComPtr<IDataset> member;
                if (FAILED(hr = OpenMember(n, member))) return hr;
                ComPtr<IGeoDataset> geo(member.Get());
                // Members without an extent, such as plain tables, are passed over and do not fail
                // the call.
                if (!geo) continue;
                ComPtr<IEnvelope> part;
                if (FAILED(hr = geo->get_Extent(&part)) || FAILED(hr = all->Union(part))) return hr;
            }
            *extent = all.Detach();
            return S_OK;
        });
        // Running out of memory is reported again through com::OutOfMemory, since the geometry
        // calls inside may return the code without setting error details for the thread.
        return hr == E_OUTOFMEMORY ? com::OutOfMemory(IGeoDataset::iid) : hr;
    }

private:
    ~FeatureDatasetObject() override { Closing(); }
    // Has to name the same list and key that OpenFeatureDatasetIn uses; if one changes, the other
    // must follow.
    void Forget() noexcept { ForgetIn(m_place.workspace->Model().featureDatasets, m_key, this); }
    // A feature dataset with members stays.
    HRESULT CheckDelete(Connection& db) {
        // Membership is read through the connection passed in. A single member is enough to refuse
        // the delete, so members have to go first.
        std::vector<std::u16string> names;
        HRESULT hr = model::MembersOf(db, m_place.id, names);
        if (FAILED(hr)) return Fail(hr, IDataset::iid, u"The catalog of the workspace could not be read.");
        if (!names.empty()) return Fail(GDB_E_CONSTRAINT, IDataset::iid, u"The feature dataset has members.");
        return S_OK;
    }
    // A member in the dataset's version: a table, or a relationship class without a table.
    HRESULT OpenMember(const std::u16string& name, ComPtr<IDataset>& out) {
        // The catalog entry decides the way of opening. Network, fabric and relationship types
        // each have their own opener; whatever is left, feature classes included, is opened as a
        // table. A new member type that is not a table needs a branch before that last step.
        TableDef def;
        HRESULT hr = catalog::Load(m_place.workspace->Db(), name, def);
        if (FAILED(hr)) return Fail(hr, IFeatureDataset::iid, u"The catalog of the workspace could not be read.");
        if (def.type == tavoDTUtilityNetwork || def.type == tavoDTParcelFabric) {
            ComPtr<IDataset> controller;
            hr = OpenControllerDataset(m_place, def.name, &controller);
            out = controller;
            return hr;
        }
        if (def.type == tavoDTGeometricNetwork) {
            ComPtr<IGeometricNetwork> n;
            hr = OpenGeometricNetworkIn(m_place.workspace, m_place.version, name, &n);
            if (FAILED(hr)) return hr;
            return n->QueryInterface(IDataset::iid, reinterpret_cast<void**>(&out));
        }
        if (def.type == tavoDTRelationshipClass) {
            ComPtr<IRelationshipClass> r;
            hr = m_place.workspace->OpenRelationshipClassIn(m_place.version, name.c_str(), &r);
            if (FAILED(hr)) return hr;
            return r->QueryInterface(IDataset::iid, reinterpret_cast<void**>(&out));
        }
        ComPtr<ITable> t;
        hr = m_place.workspace->OpenTableIn(m_place.version, name.c_str(), &t);
        if (FAILED(hr)) return hr;
        return t->QueryInterface(IDataset::iid, reinterpret_cast<void**>(&out));
    }

    // Answers the version interfaces for this object and is consulted only by QueryInterface.
    VersionedPart m_versioned;
    ComPtr<ISpatialReference> m_reference;  // the dataset's own
};

HRESULT Workspace::CreateFeatureDataset(LPCOLESTR name, ISpatialReference* spatialReference, IFeatureDataset** dataset) {
    if (!dataset) return E_POINTER;
    *dataset = nullptr;
    return Call(IFeatureWorkspace::iid, [&]() -> HRESULT {
        constexpr REFIID iid = IFeatureWorkspace::iid;
        if (HRESULT hr = CheckOpen(iid); FAILED(hr)) return hr;
        TableDef item;
        // Compared with S_OK and not tested with FAILED, so a success code such as S_FALSE refuses
        // the name too.
        if (ParseName(name, item.name) != S_OK) return Fail(E_INVALIDARG, iid, u"The feature dataset name is not valid.");
        if (HRESULT hr = NewCatalogItem(m_connection, tavoDTFeatureDataset, iid, item); FAILED(hr)) return hr;
        ComPtr<ISpatialReference> reference;
        // Running out of memory keeps its own code; any other failure is put down to the argument
        // and becomes E_INVALIDARG.
        if (HRESULT r = features::OwnReference(spatialReference, reference); FAILED(r))
            return Fail(r == E_OUTOFMEMORY ? r : E_INVALIDARG, iid, u"The spatial reference cannot be used.");
        // The dataset object is made before the write counts.
        return WriteStepAndOpen(
            *this, iid, "Workspace::CreateFeatureDataset", u"The feature dataset could not be created.", dataset,
            [&] {
                // The catalog row goes in first and the reference is stored under the item's id.
                // If the first insert fails, the second is skipped and the SQLite code goes back
                // to the write step.
                int rc = catalog::Insert(m_connection, item);
                return rc == SQLITE_OK ? features::InsertDataset(m_connection, item.id, reference) : rc;
            },
            [&](IFeatureDataset** made) { return OpenFeatureDatasetIn(nullptr, item.name.c_str(), made); });
    });
}

// Opens the dataset without a version; FeatureDatasetOfIn is the way in for a class that was
// opened in one.
HRESULT Workspace::OpenFeatureDataset(LPCOLESTR name, IFeatureDataset** dataset) {
    if (!dataset) return E_POINTER;
    *dataset = nullptr;
    return Call(IFeatureWorkspace::iid, [&] { return OpenFeatureDatasetIn(nullptr, name, dataset); });
}

HRESULT Workspace::OpenFeatureDatasetIn(VersionWorkspace* version, LPCOLESTR name, IFeatureDataset** out) {
    constexpr REFIID iid = IFeatureWorkspace::iid;
    *out = nullptr;
    TableDef def;
    HRESULT hr = FindCatalogItem(*this, name, tavoDTFeatureDataset, iid, def);
    if (FAILED(hr)) return hr;
    // The lookup reports a missing item as S_FALSE, a success code, so it needs its own test after
    // FAILED.
    if (hr == S_FALSE) return Fail(GDB_E_TABLE_NOT_FOUND, iid, u"The feature dataset was not found.");
    // The key joins the version with the case-folded catalog name. Names that differ only in case
    // therefore lead to one entry, while each version has its own.
    std::u16string key = ModelKey(version, FoldCase(def.name));
    ComPtr<FeatureDatasetObject> object;
    // The spatial reference is loaded before the object is built, so a reference that cannot be
    // read leaves no object behind. The key is handed to the object as well, for use in Forget.
    hr = OpenListed(iid, Model().featureDatasets, key, object, [&](ComPtr<FeatureDatasetObject>& made) -> HRESULT {
        ComPtr<ISpatialReference> reference;
        HRESULT loaded = features::LoadDataset(m_connection, def.id, reference);
        if (FAILED(loaded))
            return Fail(loaded, iid, u"The spatial reference of the feature dataset could not be read.");
        DatasetPlace place{this, version, def.id, nullptr};
        made = com::MakeObject<FeatureDatasetObject>(place, def.name, def.guid, key, std::move(reference));
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    *out = static_cast<IFeatureDataset*>(object.Detach());
    return S_OK;
}

// Finds the parent in two steps, first its id and then its name, because datasets are opened by
// name. The iid is the interface that errors found here are reported under.
HRESULT Workspace::FeatureDatasetOfIn(VersionWorkspace* version, LONGLONG datasetId, REFIID iid, IFeatureDataset** out) {
    *out = nullptr;
    if (HRESULT hr = CheckOpen(iid); FAILED(hr)) return hr;
    LONGLONG parent = 0;
    HRESULT hr = model::FeatureDatasetOf(m_connection, datasetId, parent);
    std::u16string name;
    tavoDatasetType type = tavoDTAny;
    if (SUCCEEDED(hr) && parent != 0) hr = model::ItemName(m_connection, parent, name, type);
    if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
    // Both no parent and a parent id without a catalog item end as S_FALSE with null, which
    // callers must tell apart from S_OK before using the pointer.
    if (parent == 0 || hr == S_FALSE) return S_FALSE;
    return OpenFeatureDatasetIn(version, name.c_str(), out);
}

}  // namespace gdb
