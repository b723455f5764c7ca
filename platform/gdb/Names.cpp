/*
 * Describes workspaces and datasets by factory, path and name, and opens the real objects when
 * asked. A table name holds a workspace name: its Open first opens that workspace, which creates
 * the factory and gives it either the connection properties or the path, and then asks the
 * workspace for the dataset. IsEqual and get_Key both rest on DatasetNameKey, so they agree on
 * what counts as the same dataset. Factories are looked up in kWorkspaceKinds first, and the class
 * registry serves the ProgIDs of the others.
 */
#include "platform/gdb/internal/NamesImpl.h"

#include "platform/com/Guard.h"
#include "platform/com/Variant.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/GeometricNetwork.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/Values.h"
#include "platform/gdb/WorkspaceKinds.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb {

namespace {
// Builds a new set whose one property, DATABASE, is the path as text. *out is written only on
// success, with a reference the caller must release.
HRESULT PathProperties(const std::u16string& path, IPropertySet** out) {
    ComPtr<IPropertySet> ps;
    HRESULT hr = AfCreateInstance(CLSID_PropertySet, ps);
    if (FAILED(hr)) return hr;
    Value v;
    v.Get().bstrVal = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    if (!v.Get().bstrVal) return E_OUTOFMEMORY;
    // The type is set after the null check, so the variant is not marked as text while it has no
    // string.
    v.Get().vt = VT_BSTR;
    hr = ps->SetProperty(u"DATABASE", v.Get());
    if (FAILED(hr)) return hr;
    *out = ps.Detach();
    return S_OK;
}
}  // namespace

HRESULT WorkspaceName::get_PathName(BSTR* path) { return OutText(m_path, path); }
HRESULT WorkspaceName::put_PathName(LPCOLESTR path) {
    return com::Guard(IWorkspaceName::iid, [&]() -> HRESULT {
        m_path = ToText(path);
        // Open prefers m_properties to the path, so a set kept from before would still lead it to
        // the old place.
        m_properties = nullptr;
        return S_OK;
    });
}
HRESULT WorkspaceName::get_WorkspaceFactoryProgID(BSTR* progId) {
    return com::Guard(IWorkspaceName::iid, [&]() -> HRESULT {
        // The table of known kinds is asked first, then the registry. A null factory id gives an
        // empty text.
        const WorkspaceKind* k = FindWorkspaceKind(m_factory);
        std::u16string name;
        if (k) name = k->progId;
        else if (m_factory != GUID_NULL) ClassRegistry::Instance().ProgId(m_factory, name);
        return OutText(name, progId);
    });
}
HRESULT WorkspaceName::put_WorkspaceFactoryProgID(LPCOLESTR progId) {
    return com::Guard(IWorkspaceName::iid, [&]() -> HRESULT {
        // A match here, in any case, stores the factory id without asking the registry or creating
        // an instance.
        for (const auto& k : kWorkspaceKinds) {
            if (EqualNoCase(k.progId, ToText(progId))) {
                m_factory = k.factory;
                return S_OK;
            }
        }
        // Any other registered class that makes workspaces (the raster folders among them).
        CLSID clsid = GUID_NULL;
        ComPtr<IWorkspaceFactory> factory;
        // The factory is created only to prove that the class offers IWorkspaceFactory, and is
        // released on return. m_factory changes after both tests, so a refused ProgID leaves the
        // earlier factory in place.
        if (ClassRegistry::Instance().ClassId(ToText(progId), clsid) != S_OK || FAILED(AfCreateInstance(clsid, factory)))
            return E_INVALIDARG;
        m_factory = clsid;
        return S_OK;
    });
}
HRESULT WorkspaceName::get_ConnectionProperties(IPropertySet** properties) {
    return com::Guard(IWorkspaceName::iid, [&]() -> HRESULT {
        if (!properties) return E_POINTER;
        *properties = nullptr;
        // A set given by the caller is handed out itself, so changes to it count at the next Open.
        // The set built from the path is new on each call, and changes to it do not reach this
        // name.
        if (m_properties) return m_properties.CopyTo(properties);
        return PathProperties(m_path, properties);
    });
}
HRESULT WorkspaceName::putref_ConnectionProperties(IPropertySet* properties) {
    // Null makes Open go by the path again. m_path is not touched, so get_PathName and the dataset
    // keys keep using the path set before.
    m_properties = properties;
    return S_OK;
}
HRESULT WorkspaceName::get_WorkspaceFactory(IWorkspaceFactory** factory) {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    return AfCreateInstance(m_factory, nullptr, CLSCTX_ALL, IWorkspaceFactory::iid, reinterpret_cast<void**>(factory));
}
HRESULT WorkspaceName::get_Type(tavoWorkspaceType* type) {
    if (!type) return E_POINTER;
    // A factory outside the table, such as one accepted through the registry, is reported as a
    // file system workspace.
    const WorkspaceKind* k = FindWorkspaceKind(m_factory);
    *type = k ? k->workspaceType : tavoFileSystemWorkspace;
    return S_OK;
}
HRESULT WorkspaceName::get_NameString(BSTR* text) { return OutText(m_path, text); }
HRESULT WorkspaceName::Open(IUnknown** object) {
    return com::Guard(IWorkspaceName::iid, [&]() -> HRESULT {
        if (!object) return E_POINTER;
        *object = nullptr;
        ComPtr<IWorkspaceFactory> f;
        HRESULT hr = get_WorkspaceFactory(&f);
        if (FAILED(hr)) return hr;
        ComPtr<IWorkspace> ws;
        if (m_properties) hr = f->Open(m_properties, 0, &ws);
        else hr = f->OpenFromFile(m_path.c_str(), 0, &ws);
        if (FAILED(hr)) return hr;
        *object = static_cast<IUnknown*>(ws.Detach());
        return S_OK;
    });
}

HRESULT TableName::get_Name(BSTR* name) { return OutText(m_name, name); }
HRESULT TableName::put_Name(LPCOLESTR name) {
    return com::Guard(IDatasetName::iid, [&]() -> HRESULT {
        m_name = ToText(name);
        return S_OK;
    });
}
HRESULT TableName::get_Type(tavoDatasetType* type) {
    if (!type) return E_POINTER;
    *type = m_type;
    return S_OK;
}
HRESULT TableName::get_WorkspaceName(IWorkspaceName** name) { return com::HandOut(m_workspace.Get(), name); }
HRESULT TableName::putref_WorkspaceName(IWorkspaceName* name) {
    m_workspace = name;
    return S_OK;
}
HRESULT TableName::get_NameString(BSTR* text) { return OutText(m_name, text); }
HRESULT TableName::Open(IUnknown** object) {
    return com::Guard(IDatasetName::iid, [&]() -> HRESULT {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Open belongs to IName, so the workspace name is asked for that interface. The test below
        // also covers a table name with no workspace set.
        ComPtr<IName> wn(m_workspace.Get());
        if (!wn) return E_FAIL;
        ComPtr<IUnknown> ws;
        HRESULT hr = wn->Open(&ws);
        if (FAILED(hr)) return hr;
        ComPtr<IFeatureWorkspace> fws(ws.Get());
        if (!fws) return E_NOINTERFACE;
        // The three types tested here have their own open calls; the others, feature classes among
        // them, go through OpenTable at the end.
        if (m_type == tavoDTFeatureDataset) {
            ComPtr<IFeatureDataset> d;
            hr = fws->OpenFeatureDataset(m_name.c_str(), &d);
            if (FAILED(hr)) return hr;
            // QueryInterface adds the caller's reference, and d drops its own on return.
            return d->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(object));
        }
        if (m_type == tavoDTGeometricNetwork) {
            ComPtr<IGeometricNetwork> n;
            hr = OpenGeometricNetwork(ComPtr<IWorkspace>(ws.Get()), m_name.c_str(), &n);
            if (FAILED(hr)) return hr;
            return n->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(object));
        }
        if (m_type == tavoDTRelationshipClass) {
            ComPtr<IRelationshipClass> r;
            hr = fws->OpenRelationshipClass(m_name.c_str(), &r);
            if (FAILED(hr)) return hr;
            return r->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(object));
        }
        ComPtr<ITable> t;
        // On success t passes its own reference to the caller through Detach, so no count changes,
        // unlike in the branches above.
        hr = fws->OpenTable(m_name.c_str(), &t);
        if (FAILED(hr)) return hr;
        *object = static_cast<IUnknown*>(t.Detach());
        return S_OK;
    });
}

// Offers IObjectClassName only while m_type is a table, feature class or relationship class, so a
// caller can tell by the interface whether the name stands for an object class. Other interfaces
// follow the base class.
HRESULT TableName::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IObjectClassName::iid && m_type != tavoDTTable && m_type != tavoDTFeatureClass &&
        m_type != tavoDTRelationshipClass) {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return Object::QueryInterface(riid, ppv);
}

// Builds the text that identifies a dataset: the folded path, a newline and the folded name, so
// case makes no difference. It uses only IDatasetName, so it also works on names of another
// implementation.
HRESULT DatasetNameKey(IDatasetName* name, std::u16string& key) {
    BString n, path;
    HRESULT hr = name->get_Name(&n);
    if (FAILED(hr)) return hr;
    ComPtr<IWorkspaceName> ws;
    // A name without a workspace is accepted: the path stays empty and the key starts with the
    // newline.
    if (SUCCEEDED(name->get_WorkspaceName(&ws)) && ws) {
        hr = ws->get_PathName(&path);
        if (FAILED(hr)) return hr;
    }
    // The newline keeps the two parts apart: without it, path "ab" with name "c" and path "a" with
    // name "bc" would give the same key.
    key = FoldCase(path.view()) + u"\n" + FoldCase(n.view());
    return S_OK;
}

HRESULT TableName::IsEqual(IUnknown* other, VARIANT_BOOL* equal) {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    return com::Guard(IDatasetFullName::iid, [&]() -> HRESULT {
        ComPtr<IDatasetName> o;
        // A null object, or one that is not a dataset name, is simply not equal: the result stays
        // false and the call succeeds.
        if (!other || FAILED(other->QueryInterface(IDatasetName::iid, reinterpret_cast<void**>(&o))) || !o) return S_OK;
        std::u16string a, b;
        // The keys hold path and name only, so neither the dataset type nor the factory takes part
        // in the comparison.
        HRESULT hr = DatasetNameKey(this, a);
        if (SUCCEEDED(hr)) hr = DatasetNameKey(o.Get(), b);
        if (FAILED(hr)) return hr;
        *equal = a == b ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT TableName::get_Key(BSTR* key) {
    if (!key) return E_POINTER;
    *key = nullptr;
    return com::Guard(IDatasetFullName::iid, [&]() -> HRESULT {
        std::u16string k;
        HRESULT hr = DatasetNameKey(this, k);
        if (FAILED(hr)) return hr;
        return OutText(k, key);
    });
}

HRESULT TableName::get_ObjectClassID(LONG* id) {
    if (!id) return E_POINTER;
    *id = m_classId;
    return S_OK;
}

HRESULT MakeWorkspaceName(REFCLSID factory, const std::u16string& path, IWorkspaceName** out) {
    if (!out) return E_POINTER;
    // The new name gets no connection properties, so its Open goes by the path until a set is
    // given.
    auto n = com::MakeObject<WorkspaceName>();
    if (!n) return E_OUTOFMEMORY;
    n->m_factory = factory;
    n->m_path = path;
    *out = static_cast<IWorkspaceName*>(n.Detach());
    return S_OK;
}

// Returns a pointer into kWorkspaceKinds, which the caller must not free, or null for a factory
// not listed there.
const WorkspaceKind* FindWorkspaceKind(REFCLSID factory) {
    for (const auto& k : kWorkspaceKinds)
        if (k.factory == factory) return &k;
    return nullptr;
}

}  // namespace gdb
