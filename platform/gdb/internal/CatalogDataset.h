// The side shared by the engine's datasets that are catalog items without a table of their
// own (feature datasets, geometric networks, controller datasets, relationship classes
// without a table): IDataset and IDatasetCatalogEntry from the item's name, GUID, type and
// category; the check that the object is usable (not deleted, its workspace open); the list
// of open objects of its kind, which an object joins when it is made and leaves when it is
// deleted or goes; Delete; and the finding, making and writing of their catalog items.
#pragma once

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <utility>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ModelImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/Values.h"
#include "platform/gdb/internal/WorkspaceImpl.h"

namespace gdb {

// The texts of one kind of catalog dataset.
struct CatalogDatasetTexts {
    const char16_t* category;      // what get_Category answers
    const char16_t* deleted;       // the error of a call on the object once it was deleted
    const char* deleteSource;      // the log source of Delete
    const char16_t* deleteFailed;  // the error of a Delete whose writes failed
};

// Takes `self` off a list of open objects, if it is still the one listed under `key`.
template <typename Map, typename Key, typename T>
void ForgetIn(Map& map, const Key& key, const T* self) noexcept {
    auto it = map.find(key);
    if (it != map.end() && it->second == self) map.erase(it);
}

// The catalog item of type `type` that a dataset name names, in an open workspace: S_OK
// with its definition, S_FALSE when the name names none; a failure, with the error set, when
// the workspace is not open or its catalog cannot be read.
inline HRESULT FindCatalogItem(Workspace& ws, LPCOLESTR name, tavoDatasetType type, REFIID iid, TableDef& def) {
    if (HRESULT hr = ws.CheckOpen(iid); FAILED(hr)) return hr;
    std::u16string table;
    if (ws.DatasetNameOf(name, table) != S_OK) return S_FALSE;
    HRESULT hr = catalog::Load(ws.Db(), table, def);
    if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
    return hr == S_FALSE || def.type != type ? S_FALSE : S_OK;
}

// Makes `item` (its name given) the catalog item of a new dataset of that type, with a new
// GUID; fails, with the error set, when a dataset of that name exists already or the
// catalog cannot be read.
inline HRESULT NewCatalogItem(Connection& db, tavoDatasetType type, REFIID iid, TableDef& item) {
    HRESULT hr = catalog::NameInUse(db, item.name);
    if (hr == S_OK) return Fail(GDB_E_TABLE_EXISTS, iid, u"A dataset of that name exists already.");
    if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
    item.type = type;
    char16_t guid[39];
    if (HRESULT g = NewGuidText(guid); FAILED(g)) return Fail(g, iid, u"No GUID could be made.");
    item.guid.assign(guid, 38);
    return S_OK;
}

// Writes a new dataset (`write`, an HRESULT) and makes the object handed out for it (`open`,
// an HRESULT given an I**) in one savepoint: when either fails, what was written is rolled
// back. `out` gets the object.
template <typename I, typename Write, typename Open>
HRESULT WriteAndOpen(Workspace& ws, REFIID iid, const char* source, const char16_t* text, I** out, Write&& write,
                     Open&& open) {
    ComPtr<I> made;
    HRESULT hr = ws.WriteWhole(iid, source, text, [&]() -> HRESULT {
        HRESULT written = write();
        return FAILED(written) ? written : open(&made);
    });
    if (FAILED(hr)) return hr;
    *out = made.Detach();
    return S_OK;
}

// WriteAndOpen for a dataset whose records one write step (a SQLite result) writes.
template <typename I, typename Step, typename Open>
HRESULT WriteStepAndOpen(Workspace& ws, REFIID iid, const char* source, const char16_t* text, I** out, Step&& step,
                         Open&& open) {
    return WriteAndOpen(
        ws, iid, source, text, out, [&] { return ws.WriteStep(iid, source, text, step); }, open);
}

// The open object of `map` listed under `key`, with a reference added; otherwise the object
// `make` puts in its ComPtr<T>& (an HRESULT; empty is out of memory), once it holds its
// version workspace, listed under `key`. `make` runs only when no object is open.
template <typename T, typename Map, typename Key, typename Make>
HRESULT OpenListed(REFIID iid, Map& map, const Key& key, ComPtr<T>& out, Make&& make) {
    if (auto it = map.find(key); it != map.end() && it->second->TryAddRef()) {
        out.Attach(it->second);
        return S_OK;
    }
    ComPtr<T> object;
    if (HRESULT hr = make(object); FAILED(hr)) return hr;
    if (!object) return com::OutOfMemory(iid);
    if (HRESULT hr = object->HoldVersion(); FAILED(hr)) return hr;
    map[key] = object.Get();
    out = std::move(object);
    return S_OK;
}

// Derived, the final class, is on a list of open objects of its kind while it lives, and
// provides `void Forget() noexcept`, which takes it off that list (the workspace's lock
// held); its destructor calls Closing(). Where its kind has them, it hides these defaults,
// which Delete calls with the workspace's connection:
//   HRESULT CheckDelete(Connection&): whether the dataset may go (a failure sets the error);
//   int RemoveRecords(Connection&): removes the kind's own records before the catalog item
//     and the item's model records go (a SQLite result, in the same write step).
template <typename Derived, typename... Is>
class CatalogDataset : public com::Object<Is...> {
public:
    // IDataset
    HRESULT get_Name(BSTR* name) override { return OutText(m_name, name); }
    HRESULT get_FullName(IName** name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        return com::Guard(IDataset::iid, [&] {
            return MakeDatasetFullName(m_place.workspace, m_place.version, m_name, m_type, -1, name);
        });
    }
    HRESULT get_BrowseName(BSTR* name) override { return get_Name(name); }
    HRESULT get_Type(tavoDatasetType* type) override {
        if (!type) return E_POINTER;
        *type = m_type;
        return S_OK;
    }
    HRESULT get_Category(BSTR* category) override { return OutText(m_texts.category, category); }
    HRESULT get_Workspace(IWorkspace** workspace) override {
        return DatasetWorkspace(m_place.workspace, m_place.version, workspace);
    }
    HRESULT CanDelete(VARIANT_BOOL* canDelete) override {
        if (!canDelete) return E_POINTER;
        *canDelete = m_deleted ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Delete() override {
        return Call(IDataset::iid, [&]() -> HRESULT {
            Derived& self = static_cast<Derived&>(*this);
            Connection& db = m_place.workspace->Db();
            if (HRESULT hr = self.CheckDelete(db); FAILED(hr)) return hr;
            HRESULT hr = m_place.workspace->WriteStep(IDataset::iid, m_texts.deleteSource, m_texts.deleteFailed, [&] {
                int rc = self.RemoveRecords(db);
                if (rc == SQLITE_OK) rc = catalog::Remove(db, m_place.id);
                return rc == SQLITE_OK ? model::RemoveDataset(db, m_place.id) : rc;
            });
            if (FAILED(hr)) return hr;
            m_deleted = true;
            self.Forget();
            return S_OK;
        });
    }

    // IDatasetCatalogEntry
    HRESULT get_DatasetID(LONG* id) override {
        if (!id) return E_POINTER;
        *id = static_cast<LONG>(m_place.id);
        return S_OK;
    }
    HRESULT get_DatasetGUID(BSTR* guid) override { return OutText(m_guid, guid); }

    // A call on the dataset: Workspace::Call, and the body runs once the dataset is usable.
    template <typename Body>
    HRESULT Call(REFIID iid, Body&& body) noexcept {
        return m_place.workspace->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(iid); FAILED(hr)) return hr;
            return body();
        });
    }
    // GDB_E_DATASET_DELETED once the dataset was deleted; the workspace's HRESULT when it
    // was deleted or closed.
    HRESULT Usable(REFIID iid) const {
        if (m_deleted) return Fail(GDB_E_DATASET_DELETED, iid, m_texts.deleted);
        return m_place.workspace->CheckOpen(iid);
    }

    // A new object in a version keeps the version workspace alive.
    HRESULT HoldVersion() {
        if (!m_place.version) return S_OK;
        return OpenVersion(m_place.workspace, VersionIdOf(m_place.version), IUnknown::iid,
                           reinterpret_cast<void**>(&m_versionRef));
    }

protected:
    // The place's id is the catalog item's.
    CatalogDataset(const DatasetPlace& place, tavoDatasetType type, std::u16string name, std::u16string guid,
                   std::u16string key, const CatalogDatasetTexts& texts)
        : m_workspaceRef(place.workspace),
          m_place(place),
          m_type(type),
          m_name(std::move(name)),
          m_guid(std::move(guid)),
          m_key(std::move(key)),
          m_texts(texts) {}

    // The defaults of the hooks of Delete: nothing stops it, no records of the kind's own.
    HRESULT CheckDelete(Connection&) { return S_OK; }
    int RemoveRecords(Connection&) { return SQLITE_OK; }

    // For the derived destructor: takes the object off its list under the workspace's lock.
    void Closing() noexcept {
        std::lock_guard<std::recursive_mutex> lock(m_place.workspace->Lock());
        static_cast<Derived*>(this)->Forget();
    }

    ComPtr<Workspace> m_workspaceRef;
    DatasetPlace m_place;
    tavoDatasetType m_type;
    std::u16string m_name;
    std::u16string m_guid;
    std::u16string m_key;  // the object's key on its list
    CatalogDatasetTexts m_texts;
    bool m_deleted = false;

private:
    ComPtr<IUnknown> m_versionRef;  // the version workspace, for an object in a version
};

}  // namespace gdb
