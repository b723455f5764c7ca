/*
 * Stands in for a dataset name and the class it opens, so that tests can choose what
 * ownership-based access control finds there. MakeOwnershipDatasetName gives the name, its Open
 * makes a ClassDouble, and get_Extension of that makes the extension the setup asks for. The setup
 * is copied at each step, so changing the test's own after the name is made has no effect, while
 * the workspace is shared by reference.
 */
#include "tests/support/OwnershipDoubles.h"

#include "platform/com/ComObject.h"
#include "platform/gdb/ClassExtension.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/Table.h"
#include "tests/support/TableStub.h"

namespace testing_support {
namespace {

// The caller owns the BSTR and frees it. An empty text gives a BSTR of length 0, not null.
HRESULT CopyText(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return S_OK;
}

class OwnershipControl final : public com::Object<IOwnershipBasedAccessControl> {
public:
    explicit OwnershipControl(const OwnershipSetup& setup) : m_setup(setup) {}
    HRESULT get_Setting(VARIANT* setting) override {
        // Clearing frees what the VARIANT held, so the caller must have initialised it. Unless the
        // setup is ControlOn it stays VT_EMPTY with S_OK, which means control is present but
        // without an owner field.
        VariantClear(setting);
        if (m_setup.extension == OwnershipSetup::Extension::ControlOn) {
            setting->vt = VT_BSTR;
            return CopyText(m_setup.ownerField, &setting->bstrVal);
        }
        return S_OK;
    }
    HRESULT get_Realm(BSTR* realm) override { return CopyText(m_setup.realm, realm); }

private:
    OwnershipSetup m_setup;
};

// Lists no interface beyond IUnknown, so asking it for access control fails although the class
// does have an extension.
class PlainExtension final : public com::Object<IUnknown> {};

class ClassDouble final : public com::Object<TableStub, IDataset, IDatasetCatalogEntry, IClassExtensionSite> {
public:
    ClassDouble(IWorkspace* workspace, const OwnershipSetup& setup) : m_workspace(workspace), m_setup(setup) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // With isClass off the catalog entry is denied although the class implements it. The out
        // pointer is nulled on refusal, as COM requires.
        if (riid == IDatasetCatalogEntry::iid && !m_setup.isClass) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }

    HRESULT get_Extension(IUnknown** extension) override {
        if (!extension) return E_POINTER;
        *extension = nullptr;
        // Each call makes a new extension object, so two calls do not return the same one. None
        // answers S_FALSE with the null set above.
        switch (m_setup.extension) {
            case OwnershipSetup::Extension::None:
                return S_FALSE;
            case OwnershipSetup::Extension::WithoutControl:
                *extension = static_cast<IUnknown*>(new PlainExtension());
                return S_OK;
            // Covers ControlOn and every remaining value; OwnershipControl itself tells them apart
            // in get_Setting.
            default:
                *extension = new OwnershipControl(m_setup);
                return S_OK;
        }
    }

    HRESULT get_Workspace(IWorkspace** workspace) override { return m_workspace.CopyTo(workspace); }
    // The id and GUID are the same for every ClassDouble, so they cannot tell two of them apart.
    HRESULT get_DatasetID(LONG* id) override {
        *id = 1;
        return S_OK;
    }
    HRESULT get_DatasetGUID(BSTR* guid) override { return CopyText(u"{00000000-0000-0000-0000-000000000001}", guid); }

    HRESULT get_Name(BSTR* name) override { return CopyText(u"Parcels", name); }
    HRESULT get_FullName(IName**) override { return E_NOTIMPL; }
    HRESULT get_BrowseName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Type(tavoDatasetType* type) override {
        *type = tavoDTTable;
        return S_OK;
    }
    HRESULT get_Category(BSTR*) override { return E_NOTIMPL; }
    HRESULT CanDelete(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Delete() override { return E_NOTIMPL; }


private:
    ComPtr<IWorkspace> m_workspace;
    OwnershipSetup m_setup;
};

class DatasetNameDouble final : public com::Object<IDatasetName, IName> {
public:
    DatasetNameDouble(IWorkspace* workspace, const OwnershipSetup& setup) : m_workspace(workspace), m_setup(setup) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // With answersName off a caller cannot get from the dataset name to Open, and so never
        // reaches the class.
        if (riid == IName::iid && !m_setup.answersName) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }

    // Each Open gives a new ClassDouble. The cast to ITable names one base, since the class
    // reaches IUnknown through several.
    HRESULT Open(IUnknown** object) override {
        if (!object) return E_POINTER;
        *object = static_cast<ITable*>(new ClassDouble(m_workspace, m_setup));
        return S_OK;
    }
    HRESULT get_NameString(BSTR* text) override { return CopyText(u"Parcels", text); }
    // The same text as the opened class's get_Name, so name and class agree.
    HRESULT get_Name(BSTR* name) override { return CopyText(u"Parcels", name); }
    HRESULT put_Name(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT get_Type(tavoDatasetType* type) override {
        *type = tavoDTTable;
        return S_OK;
    }
    HRESULT get_WorkspaceName(IWorkspaceName**) override { return E_NOTIMPL; }
    HRESULT putref_WorkspaceName(IWorkspaceName*) override { return E_NOTIMPL; }

private:
    ComPtr<IWorkspace> m_workspace;
    OwnershipSetup m_setup;
};

}  // namespace

ComPtr<IDatasetName> MakeOwnershipDatasetName(IWorkspace* workspace, const OwnershipSetup& setup) {
    ComPtr<IDatasetName> name;
    // Attach takes over the reference the new object starts with; adding another would leak it.
    name.Attach(new DatasetNameDouble(workspace, setup));
    return name;
}

}  // namespace testing_support
