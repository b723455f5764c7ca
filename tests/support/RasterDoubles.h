// Raster datasets and raster catalogs, which the engine does not keep: their names, what
// registers them as versioned, and a target workspace that opens copies of them by name.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/RasterWorkspace.h"
#include "platform/gdb/Version.h"
#include "tests/support/ClassDoubles.h"

namespace testing_support {

// What registers one raster or catalog: whether it is registered, how often it was
// registered, and a failure its registration gives when set.
class VersionedDouble final : public com::Object<IVersionedObject> {
public:
    explicit VersionedDouble(bool registered = false) : registered(registered) {}
    HRESULT get_Version(IVersion** version) override {
        if (version) *version = nullptr;
        return E_NOTIMPL;
    }
    HRESULT get_IsRegisteredAsVersioned(VARIANT_BOOL* value) override {
        if (!value) return E_POINTER;
        *value = registered ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT RegisterAsVersioned(VARIANT_BOOL value) override {
        if (FAILED(failure)) return failure;
        registered = value != VARIANT_FALSE;
        ++registrations;
        return S_OK;
    }

    bool registered;
    int registrations = 0;
    HRESULT failure = S_OK;
};

// A raster dataset (type 12) or a raster catalog (type 16) and its name. The name answers
// IName (Open hands out the dataset, or fails with openFailure), IDatasetName and, while
// rasterSide is set, IRasterName with the versioned object. The dataset of a raster answers
// IDataset (while datasetSide is set), its full name being the name; a catalog is its
// versioned object itself.
class RasterNameDouble final : public com::Object<IName, DatasetNameSide, IRasterName> {
public:
    RasterNameDouble(std::u16string name, tavoDatasetType type, bool registered) {
        m_name = std::move(name);
        m_type = type;
        versioned.Attach(new VersionedDouble(registered));
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IRasterName::iid && !rasterSide) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }

    HRESULT get_NameString(BSTR* text) override { return OutText(m_name, text); }
    HRESULT Open(IUnknown** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (FAILED(openFailure)) return openFailure;
        if (m_type == tavoDTRasterCatalog) return com::HandOut(static_cast<IUnknown*>(versioned.Get()), object);
        ComPtr<IUnknown> dataset;
        dataset.Attach(static_cast<IUnknown*>(static_cast<IDataset*>(new RasterDataset(this))));
        *object = dataset.Detach();
        return S_OK;
    }
    HRESULT get_VersionedObject(IVersionedObject** object) override {
        return com::HandOut(static_cast<IVersionedObject*>(versioned.Get()), object);
    }

    ComPtr<VersionedDouble> versioned;
    bool rasterSide = true;
    bool datasetSide = true;
    HRESULT openFailure = S_OK;

private:
    class RasterDataset final : public com::Object<DatasetStub> {
    public:
        explicit RasterDataset(RasterNameDouble* name) : m_name(name) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (riid == IDataset::iid && !m_name->datasetSide) {
                if (ppv) *ppv = nullptr;
                return E_NOINTERFACE;
            }
            return Object::QueryInterface(riid, ppv);
        }
        HRESULT get_Name(BSTR* name) override { return m_name->get_Name(name); }
        HRESULT get_FullName(IName** name) override { return com::HandOut(static_cast<IName*>(m_name.Get()), name); }
        HRESULT get_Type(tavoDatasetType* type) override { return m_name->get_Type(type); }

    private:
        ComPtr<RasterNameDouble> m_name;
    };
};

// A workspace that keeps raster datasets and catalogs (IRasterWorkspaceEx) and nothing
// else: it opens the copies put under a name, and fails with E_FAIL for any other name.
// Its IWorkspace side answers nothing.
class RasterTargetDouble final : public com::Object<IWorkspace, IRasterWorkspaceEx> {
public:
    HRESULT get_ConnectionProperties(IPropertySet**) override { return E_NOTIMPL; }
    HRESULT get_WorkspaceFactory(IWorkspaceFactory**) override { return E_NOTIMPL; }
    HRESULT get_PathName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Type(tavoWorkspaceType*) override { return E_NOTIMPL; }
    HRESULT IsDirectory(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Exists(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ExecuteSQL(LPCOLESTR) override { return E_NOTIMPL; }

    HRESULT OpenRasterDataset(LPCOLESTR name, IUnknown** raster) override {
        return Open(name, tavoDTRasterDataset, raster);
    }
    HRESULT OpenRasterCatalog(LPCOLESTR name, IUnknown** catalog) override {
        return Open(name, tavoDTRasterCatalog, catalog);
    }

    // The copy of that name and type this workspace opens.
    ComPtr<RasterNameDouble> Add(const std::u16string& name, tavoDatasetType type) {
        ComPtr<RasterNameDouble> copy;
        copy.Attach(new RasterNameDouble(name, type, false));
        m_copies[{name, type}] = copy;
        return copy;
    }
    // The opens asked for, "dataset <name>" or "catalog <name>", in order.
    std::vector<std::u16string> opens;

private:
    HRESULT Open(LPCOLESTR name, tavoDatasetType type, IUnknown** object) {
        if (!object) return E_POINTER;
        *object = nullptr;
        std::u16string text = name ? name : u"";
        opens.push_back((type == tavoDTRasterCatalog ? u"catalog " : u"dataset ") + text);
        auto found = m_copies.find({text, type});
        if (found == m_copies.end()) return E_FAIL;
        return found->second->Open(object);
    }

    std::map<std::pair<std::u16string, tavoDatasetType>, ComPtr<RasterNameDouble>> m_copies;
};

}  // namespace testing_support
