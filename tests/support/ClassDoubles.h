// Object classes and relationship classes in memory, for graphs larger than a workspace
// holds cheaply. A class answers IObjectClass, IDatasetCatalogEntry (its id) and IDataset
// (its name and type); a relationship class answers IRelationshipClass and IDataset and
// links two classes that the test keeps alive (it holds no reference on them, so that
// classes and their relationship classes hold no cycle of references).
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Workspace.h"

namespace testing_support {

inline HRESULT OutText(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

inline HRESULT OutType(tavoDatasetType value, tavoDatasetType* type) {
    if (!type) return E_POINTER;
    *type = value;
    return S_OK;
}

// IDataset of a double with only its name and type, which the double gives.
struct DatasetStub : IDataset {
    HRESULT get_FullName(IName**) override { return E_NOTIMPL; }
    HRESULT get_BrowseName(BSTR* name) override { return get_Name(name); }
    HRESULT get_Category(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Workspace(IWorkspace**) override { return E_NOTIMPL; }
    HRESULT CanDelete(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Delete() override { return E_NOTIMPL; }
};

// IDataset of a double: the name its class reads (NameOf) and the type of its class.
template <typename Self>
class DatasetOfDouble : public DatasetStub {
public:
    HRESULT get_Name(BSTR* name) override { return OutText(Self::NameOf(this), name); }
    HRESULT get_Type(tavoDatasetType* type) override { return OutType(Self::c_type, type); }
};

// IDataset of a double: a name and type of each object, which the double sets.
class NamedDatasetSide : public DatasetStub {
public:
    HRESULT get_Name(BSTR* name) override { return OutText(m_name, name); }
    HRESULT get_Type(tavoDatasetType* type) override { return OutType(m_type, type); }

protected:
    std::u16string m_name;
    tavoDatasetType m_type = tavoDTAny;
};

// IDatasetName of a double: the same, without a workspace name.
class DatasetNameSide : public IDatasetName {
public:
    HRESULT get_Name(BSTR* name) override { return OutText(m_name, name); }
    HRESULT put_Name(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT get_Type(tavoDatasetType* type) override { return OutType(m_type, type); }
    HRESULT get_WorkspaceName(IWorkspaceName** name) override {
        if (name) *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT putref_WorkspaceName(IWorkspaceName*) override { return E_NOTIMPL; }

protected:
    std::u16string m_name;
    tavoDatasetType m_type = tavoDTAny;
};

// IRelationshipClass with every operation E_NOTIMPL, for doubles that need a few of them.
struct RelationshipClassStub : IRelationshipClass {
    HRESULT get_OriginClass(IObjectClass**) override { return E_NOTIMPL; }
    HRESULT get_DestinationClass(IObjectClass**) override { return E_NOTIMPL; }
    HRESULT get_OriginForeignKey(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_DestinationForeignKey(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_OriginPrimaryKey(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_DestinationPrimaryKey(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Cardinality(tavoRelCardinality*) override { return E_NOTIMPL; }
    HRESULT get_IsAttributed(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_IsComposite(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_RelationshipClassID(LONG*) override { return E_NOTIMPL; }
    HRESULT get_ForwardPathLabel(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_BackwardPathLabel(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Notification(tavoRelNotification*) override { return E_NOTIMPL; }
    HRESULT get_FeatureDataset(IFeatureDataset**) override { return E_NOTIMPL; }
};

class RelationshipClassDouble final : public com::Object<RelationshipClassStub, DatasetOfDouble<RelationshipClassDouble>> {
public:
    static constexpr tavoDatasetType c_type = tavoDTRelationshipClass;
    RelationshipClassDouble(std::u16string name, IObjectClass* origin, IObjectClass* destination)
        : m_name(std::move(name)), m_origin(origin), m_destination(destination) {}
    static const std::u16string& NameOf(IDataset* self) { return static_cast<RelationshipClassDouble*>(self)->m_name; }

    HRESULT get_OriginClass(IObjectClass** origin) override { return com::HandOut(m_origin, origin); }
    HRESULT get_DestinationClass(IObjectClass** destination) override { return com::HandOut(m_destination, destination); }

private:
    std::u16string m_name;
    IObjectClass* m_origin;
    IObjectClass* m_destination;
};

class ClassDouble final : public com::Object<IObjectClass, IDatasetCatalogEntry, DatasetOfDouble<ClassDouble>> {
public:
    static constexpr tavoDatasetType c_type = tavoDTTable;
    ClassDouble(LONG id, std::u16string name) : m_id(id), m_name(std::move(name)) {}
    static const std::u16string& NameOf(IDataset* self) { return static_cast<ClassDouble*>(self)->m_name; }

    // Adds a relationship class to the classes of both its ends.
    static void Relate(const std::u16string& name, ClassDouble* origin, ClassDouble* destination) {
        ComPtr<IRelationshipClass> rel;
        rel.Attach(new RelationshipClassDouble(name, origin, destination));
        origin->m_relationships.push_back(rel);
        if (destination != origin) destination->m_relationships.push_back(rel);
    }

    HRESULT get_ObjectClassID(LONG* id) override { return get_DatasetID(id); }
    HRESULT get_AliasName(BSTR* alias) override { return OutText(m_name, alias); }
    HRESULT get_RelationshipClasses(tavoRelRole, IEnumRelationshipClass** classes) override {
        if (!classes) return E_POINTER;
        ComPtr<Enumerator> e;
        e.Attach(new Enumerator(m_relationships));
        *classes = e.Detach();
        return S_OK;
    }
    HRESULT get_DatasetID(LONG* id) override {
        if (!id) return E_POINTER;
        *id = m_id;
        return S_OK;
    }
    HRESULT get_DatasetGUID(BSTR*) override { return E_NOTIMPL; }

private:
    class Enumerator final : public com::Object<IEnumRelationshipClass> {
    public:
        explicit Enumerator(std::vector<ComPtr<IRelationshipClass>> items) : m_items(std::move(items)) {}
        HRESULT Reset() override {
            m_next = 0;
            return S_OK;
        }
        HRESULT Next(IRelationshipClass** rel) override {
            if (!rel) return E_POINTER;
            *rel = nullptr;
            if (m_next == m_items.size()) return S_FALSE;
            return m_items[m_next++].CopyTo(rel);
        }

    private:
        std::vector<ComPtr<IRelationshipClass>> m_items;
        size_t m_next = 0;
    };

    LONG m_id;
    std::u16string m_name;
    std::vector<ComPtr<IRelationshipClass>> m_relationships;
};

}  // namespace testing_support
