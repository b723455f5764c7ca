// Doubles of the extraction helpers' tests: data elements and workspace definitions of any
// dataset type (the importer makes only feature datasets, tables, feature classes and
// relationship classes), dataset names of types the engine has no datasets of, workspace
// extensions that own and count, topologies, modified classes, schema changes and sources
// of changes to check in.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/ChangeSources.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/ItemCatalog.h"
#include "platform/gdb/ModifiedClassInfo.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/SchemaChange.h"
#include "platform/gdb/Topology.h"
#include "platform/gdb/WorkspaceExtensions.h"

namespace testing_support {

// Every text getter below goes through here. The caller owns the returned BSTR and must free it
// with SysFreeString. An empty text gives an empty BSTR, not a null one, so null after the
// allocation can only mean out of memory.
inline HRESULT OutTextOf(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A data element of the type: a feature dataset (4) holds the children, tables and feature
// classes answer the single-object side, a relationship class (11) its cardinality and
// attributed flag. It is also a name that opens itself, so that a mapping can carry it.
class ElementDouble final : public com::Object<IDataElement, IDataElementType, IDEFeatureDataset, IDESingleObject,
                                               IDERelationshipClass, IName> {
public:
    ElementDouble(std::u16string name, tavoDatasetType type, std::vector<ComPtr<IDataElement>> children = {},
                  tavoRelCardinality cardinality = tavoRelCardinalityOneToMany, VARIANT_BOOL attributed = VARIANT_FALSE)
        : m_name(std::move(name)), m_type(type), m_children(std::move(children)), m_cardinality(cardinality),
          m_attributed(attributed) {}
    // The class derives from the interfaces of all the element kinds at once, so the type has to
    // be enforced here. An element of tavoDTTable refuses IDEFeatureDataset and
    // IDERelationshipClass but lets IDESingleObject through to Object; IDataElement,
    // IDataElementType and IName are refused for no type.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if ((riid == IDEFeatureDataset::iid && m_type != tavoDTFeatureDataset) ||
            (riid == IDESingleObject::iid && m_type != tavoDTTable && m_type != tavoDTFeatureClass) ||
            (riid == IDERelationshipClass::iid && m_type != tavoDTRelationshipClass)) {
            // COM wants the out pointer null whenever an interface is refused, so that a caller
            // never releases a stale value.
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }
    HRESULT get_Name(BSTR* name) override { return OutTextOf(m_name, name); }
    // Children are counted whatever the type, but only a feature dataset gives out
    // IDEFeatureDataset. The number getters write straight through their out pointer, so callers
    // must pass a real one.
    HRESULT get_ChildCount(LONG* count) override {
        *count = static_cast<LONG>(m_children.size());
        return S_OK;
    }
    // Valid indexes run from 0 to the child count less one. With two children, -1 and 2 both give
    // E_INVALIDARG and leave the out pointer as it was.
    HRESULT get_Child(LONG index, IDataElement** child) override {
        if (index < 0 || static_cast<size_t>(index) >= m_children.size()) return E_INVALIDARG;
        return m_children[static_cast<size_t>(index)].CopyTo(child);
    }
    HRESULT get_DatasetType(tavoDatasetType* type) override {
        *type = m_type;
        return S_OK;
    }
    // All elements answer the same id, so code under test cannot tell two of them apart by it.
    HRESULT get_DatasetID(LONG* id) override {
        *id = -1;
        return S_OK;
    }
    // Taken from the child count, so the two numbers cannot disagree.
    HRESULT get_MemberCount(LONG* count) override { return get_ChildCount(count); }
    // Fixed at zero for every element; a test that needs rows has to get them from something else.
    HRESULT get_RowCount(LONGLONG* rows) override {
        *rows = 0;
        return S_OK;
    }
    HRESULT get_Cardinality(tavoRelCardinality* cardinality) override {
        *cardinality = m_cardinality;
        return S_OK;
    }
    HRESULT get_IsAttributed(VARIANT_BOOL* attributed) override {
        *attributed = m_attributed;
        return S_OK;
    }
    // The same text as get_Name, so an element looked up as a name and as a data element matches
    // itself.
    HRESULT get_NameString(BSTR* text) override { return OutTextOf(m_name, text); }
    // Opening makes no new object: the caller gets this very element. The cast picks one of the
    // several base interfaces, because a direct conversion to IUnknown would be ambiguous.
    HRESULT Open(IUnknown** object) override { return com::HandOut(static_cast<IDataElement*>(this), object); }

private:
    std::u16string m_name;
    tavoDatasetType m_type;
    // Holds references, so a whole tree of elements lives as long as its topmost one is held.
    std::vector<ComPtr<IDataElement>> m_children;
    // Stored for every type together with the attributed flag, but QueryInterface gives a way to
    // them only when the type is a relationship class.
    tavoRelCardinality m_cardinality;
    VARIANT_BOOL m_attributed;
};

// Builds an element ready to be nested in the children of another or put in a DefinitionDouble.
// The returned pointer needs a reference of its own, since the local one is let go on return.
// Cardinality and attributed matter only for relationship classes, hence their place at the end
// with defaults.
inline ComPtr<IDataElement> Element(std::u16string name, tavoDatasetType type,
                                    std::vector<ComPtr<IDataElement>> children = {},
                                    tavoRelCardinality cardinality = tavoRelCardinalityOneToMany,
                                    VARIANT_BOOL attributed = VARIANT_FALSE) {
    auto element = com::MakeObject<ElementDouble>(std::move(name), type, std::move(children), cardinality, attributed);
    return ComPtr<IDataElement>(static_cast<IDataElement*>(element.Get()));
}

// A workspace definition made of two fixed lists, domain names and top-level data elements, served
// in the order they were given. Elements inside a feature dataset are not listed or counted here;
// a reader reaches them through that dataset's children.
class DefinitionDouble final : public com::Object<IWorkspaceDefinition> {
public:
    DefinitionDouble(std::vector<std::u16string> domains, std::vector<ComPtr<IDataElement>> elements)
        : m_domains(std::move(domains)), m_elements(std::move(elements)) {}
    HRESULT get_DomainCount(LONG* count) override {
        *count = static_cast<LONG>(m_domains.size());
        return S_OK;
    }
    HRESULT get_DomainName(LONG index, BSTR* name) override {
        return OutTextOf(m_domains.at(static_cast<size_t>(index)), name);
    }
    HRESULT get_DataElementCount(LONG* count) override {
        *count = static_cast<LONG>(m_elements.size());
        return S_OK;
    }
    // Checks the index as ElementDouble::get_Child does: outside the list it answers E_INVALIDARG.
    HRESULT get_DataElement(LONG index, IDataElement** element) override {
        if (index < 0 || static_cast<size_t>(index) >= m_elements.size()) return E_INVALIDARG;
        return m_elements[static_cast<size_t>(index)].CopyTo(element);
    }
    // S_FALSE passes a SUCCEEDED test, so callers have to look at the pointer itself to learn that
    // there is no replica.
    HRESULT get_Replica(IGPReplica** replica) override {
        *replica = nullptr;
        return S_FALSE;
    }

private:
    std::vector<std::u16string> m_domains;
    std::vector<ComPtr<IDataElement>> m_elements;
};

// The name of a dataset of any type in the named workspace; it opens nothing itself.
class DatasetNameDouble final : public com::Object<IDatasetName, IName> {
public:
    DatasetNameDouble(std::u16string name, tavoDatasetType type, IWorkspaceName* workspace)
        : m_name(std::move(name)), m_type(type), m_workspace(workspace) {}
    HRESULT get_Name(BSTR* name) override { return OutTextOf(m_name, name); }
    // A null name becomes an empty one, because building a string from a null pointer is
    // undefined. The new name shows in both get_Name and get_NameString, which read the same
    // field.
    HRESULT put_Name(LPCOLESTR name) override {
        m_name = name ? name : u"";
        return S_OK;
    }
    HRESULT get_Type(tavoDatasetType* type) override {
        *type = m_type;
        return S_OK;
    }
    HRESULT get_WorkspaceName(IWorkspaceName** name) override { return m_workspace.CopyTo(name); }
    // Replaces the workspace given to the constructor; later calls of get_WorkspaceName answer
    // with the new one.
    HRESULT putref_WorkspaceName(IWorkspaceName* name) override {
        m_workspace = name;
        return S_OK;
    }
    HRESULT get_NameString(BSTR* text) override { return OutTextOf(m_name, text); }
    // Clears the out pointer when there is one and fails, so a test notices if code tries to open
    // a name it should only read.
    HRESULT Open(IUnknown** object) override {
        if (object) *object = nullptr;
        return E_NOTIMPL;
    }

private:
    std::u16string m_name;
    tavoDatasetType m_type;
    ComPtr<IWorkspaceName> m_workspace;
};

// An extension that owns the dataset types given and counts `count` objects for a mapping
// (or fails the count with `countResult`).
class OwnerExtensionDouble final
    : public com::Object<IWorkspaceExtensionDatasetTypes, IWorkspaceExtensionObjectCount> {
public:
    // The types are given as plain numbers, so a test can claim values beyond the named dataset
    // types.
    OwnerExtensionDouble(std::set<LONG> types, LONG count, HRESULT countResult = S_OK)
        : m_types(std::move(types)), m_count(count), m_countResult(countResult) {}
    // The call succeeds for owned and foreign types alike; the answer lies only in the flag.
    HRESULT OwnsDatasetType(tavoDatasetType type, VARIANT_BOOL* owns) override {
        *owns = m_types.count(type) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // The mapping is ignored. The count is written and the call recorded before the result is
    // returned, so with a count of 7 and a countResult of E_FAIL the caller finds 7 in its
    // variable next to the failure, and must go by the result.
    HRESULT GetObjectCount(INameMapping*, LONG* count) override {
        *count = m_count;
        ++calls;
        return m_countResult;
    }
    // Read by tests to see how often the count was asked, failed counts included; questions about
    // ownership do not add to it.
    int calls = 0;

private:
    std::set<LONG> m_types;
    LONG m_count;
    HRESULT m_countResult;
};

// A topology that records the dirty-area switches it is given and answers them with
// `result`; without dirtyAreas it has no dirty-area side.
class TopologyDouble final : public com::Object<ITopology, ITopologyDirtyAreas> {
public:
    explicit TopologyDouble(HRESULT result = S_OK, bool dirtyAreas = true) : m_result(result), m_dirtyAreas(dirtyAreas) {}
    // Leaves out only the dirty-area interface when the flag is off; the object stays a topology
    // in every other respect.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == ITopologyDirtyAreas::iid && !m_dirtyAreas) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }
    HRESULT get_TopologyID(LONG* id) override {
        *id = 1;
        return S_OK;
    }
    // Recorded before the result is returned, so a switch that fails still appears in the record.
    HRESULT TurnOnCreatingDirtyAreas() override {
        calls += "on ";
        return m_result;
    }
    HRESULT TurnOffCreatingDirtyAreas() override {
        calls += "off ";
        return m_result;
    }
    // The switches in call order, each followed by a space: turning off and then on again leaves
    // "off on ", trailing space included, which an exact comparison has to allow for.
    std::string calls;

private:
    HRESULT m_result;
    bool m_dirtyAreas;
};

// A modified class with a name and a sort key; without a key it has no ordering side.
class ModifiedClassDouble final : public com::Object<IModifiedClassInfo, IModifiedClassInfoOrder> {
public:
    ModifiedClassDouble(std::u16string name, LONG key, bool hasKey = true)
        : m_name(std::move(name)), m_key(key), m_hasKey(hasKey) {}
    // A missing key shows as a missing interface, not as a special number, so 0 and negative keys
    // stay usable as real ones.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IModifiedClassInfoOrder::iid && !m_hasKey) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }
    // Child and parent answer with the same name, so the class looks as if it were called the same
    // on both sides.
    HRESULT get_ChildClassName(BSTR* name) override { return OutTextOf(m_name, name); }
    HRESULT get_ParentClassName(BSTR* name) override { return OutTextOf(m_name, name); }
    HRESULT get_SortKey(LONG* key) override {
        *key = m_key;
        return S_OK;
    }
    // No related classes: both enumerators are null and the result is S_FALSE, a success code, so
    // callers must check the pointers before walking them.
    HRESULT get_RelatedClasses(IEnumBSTR** related, IEnumBSTR** relationships) override {
        *related = nullptr;
        *relationships = nullptr;
        return S_FALSE;
    }
    // Lets a test holding the double itself check which class it has, without a BSTR to free.
    const std::u16string& Name() const { return m_name; }

private:
    std::u16string m_name;
    LONG m_key;
    bool m_hasKey;
};

// A schema change of any kind number with up to two objects, either of which may be null. The kind
// is not checked against the objects, so a test can build combinations that do not fit together.
class SchemaChangeDouble final : public com::Object<ISchemaChangeInfo> {
public:
    SchemaChangeDouble(LONG kind, IUnknown* first, IUnknown* second) : m_kind(kind), m_first(first), m_second(second) {}
    HRESULT get_ChangeType(LONG* kind) override {
        *kind = m_kind;
        return S_OK;
    }
    HRESULT get_FirstSchemaObject(IUnknown** object) override {
        HRESULT hr = m_first.CopyTo(object);
        // The condition groups as (failed or object present) ? hr : S_FALSE. A failed copy keeps
        // its error, a present object keeps the copy's result, and only a missing object whose
        // copy succeeded turns into S_FALSE.
        return FAILED(hr) || m_first ? hr : S_FALSE;
    }
    HRESULT get_SecondSchemaObject(IUnknown** object) override {
        HRESULT hr = m_second.CopyTo(object);
        return FAILED(hr) || m_second ? hr : S_FALSE;
    }

private:
    LONG m_kind;
    ComPtr<IUnknown> m_first, m_second;
};

// Changes that report their release themselves (major -1: they report none) and the name
// of their replica.
class ReleasedChangesDouble final : public com::Object<IDataChangesRelease, IDataChangesReplica> {
public:
    ReleasedChangesDouble(LONG major, LONG minor, LONG bugfix, std::u16string replica)
        : m_major(major), m_minor(minor), m_bugfix(bugfix), m_replica(std::move(replica)) {}
    // A major of -1 gets no special treatment here: it is handed out with S_OK, so the reader has
    // to recognise it by value and not by a failed call.
    HRESULT get_MajorVersion(LONG* v) override { return Out(m_major, v); }
    HRESULT get_MinorVersion(LONG* v) override { return Out(m_minor, v); }
    HRESULT get_BugfixVersion(LONG* v) override { return Out(m_bugfix, v); }
    HRESULT get_ReplicaName(BSTR* name) override { return OutTextOf(m_replica, name); }

private:
    static HRESULT Out(LONG value, LONG* out) {
        *out = value;
        return S_OK;
    }
    LONG m_major, m_minor, m_bugfix;
    std::u16string m_replica;
};

// A delta database: the workspace that holds its changes and the name of their replica.
class DeltaChangesDouble final : public com::Object<IDeltaDatabaseWorkspace, IDataChangesReplica> {
public:
    // Unlike ReleasedChangesDouble it has no IDataChangesRelease among its interfaces, so a reader
    // cannot ask the changes themselves for a release and has only the workspace to turn to.
    DeltaChangesDouble(IUnknown* workspace, std::u16string replica) : m_workspace(workspace), m_replica(std::move(replica)) {}
    HRESULT get_Workspace(IUnknown** workspace) override { return m_workspace.CopyTo(workspace); }
    HRESULT get_ReplicaName(BSTR* name) override { return OutTextOf(m_replica, name); }

private:
    ComPtr<IUnknown> m_workspace;
    std::u16string m_replica;
};

// A FID set whose count says fewer ids than it yields: it counts `counted` and yields the
// ids 1 to `yielded`.
class MiscountingFidSetDouble final : public com::Object<IFIDSet> {
public:
    // Nothing relates the two numbers to each other. With 2 counted and 5 yielded, Count says 2
    // while Next gives 1, 2, 3, 4 and 5, so code that sized a buffer by the count meets three ids
    // more than it made room for.
    MiscountingFidSetDouble(LONGLONG counted, LONGLONG yielded) : m_counted(counted), m_yielded(yielded) {}
    HRESULT Add(LONGLONG) override { return E_NOTIMPL; }
    HRESULT Delete(LONGLONG) override { return E_NOTIMPL; }
    // Goes by the ids yielded, not by the count: with 2 counted and 5 yielded, id 4 is found.
    HRESULT Find(LONGLONG id, VARIANT_BOOL* found) override {
        *found = id >= 1 && id <= m_yielded ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Count(LONGLONG* count) override {
        *count = m_counted;
        return S_OK;
    }
    HRESULT Reset() override {
        m_next = 1;
        return S_OK;
    }
    // At the end the position stays put, so further calls keep giving -1 and S_FALSE until Reset.
    // The result code marks the end, as for any COM enumerator.
    HRESULT Next(LONGLONG* id) override {
        if (m_next > m_yielded) {
            *id = -1;
            return S_FALSE;
        }
        *id = m_next++;
        return S_OK;
    }
    HRESULT RemoveAll() override { return E_NOTIMPL; }

private:
    // m_next starts at 1 so that a walk works without a Reset before it.
    LONGLONG m_counted, m_yielded, m_next = 1;
};

// A workspace of the catalog schema whose catalog finds every item (id 5) but cannot read
// the definition of a related one, and whose system tables hold one record of every type
// (id 9, related to 10): it tells which of the two a reader asked.
class CatalogWorkspaceDouble final
    : public com::Object<IWorkspace, IItemCatalogWorkspace, IItemCatalog, ICatalogItemList, IGdbSystemTables> {
public:
    // Connection properties and factory are refused, so code under test must get by without them.
    HRESULT get_ConnectionProperties(IPropertySet** p) override { return Null(p); }
    HRESULT get_WorkspaceFactory(IWorkspaceFactory** f) override { return Null(f); }
    HRESULT get_PathName(BSTR* path) override { return OutTextOf(u"double", path); }
    HRESULT get_Type(tavoWorkspaceType* type) override {
        *type = tavoLocalDatabaseWorkspace;
        return S_OK;
    }
    HRESULT IsDirectory(VARIANT_BOOL* d) override {
        *d = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Exists(VARIANT_BOOL* e) override {
        *e = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT ExecuteSQL(LPCOLESTR) override { return E_NOTIMPL; }
    // One object plays workspace, catalog and item list, so the catalog handed out is this object
    // again under another interface.
    HRESULT get_Catalog(IItemCatalog** catalog) override { return com::HandOut(static_cast<IItemCatalog*>(this), catalog); }
    // Type and name are ignored, so no lookup misses. Each out pointer is optional, and the
    // definition stays null although the call succeeds.
    HRESULT GetItemByName(REFGUID, LPCOLESTR, LONG* id, GUID* itemGuid, IUnknown** definition) override {
        if (id) *id = 5;
        if (itemGuid) *itemGuid = MakeGuid("{11111111-2222-3333-4444-555555555555}");
        if (definition) *definition = nullptr;
        return S_OK;
    }
    // The related list is this object too: get_Count promises one item, then get_Definition fails
    // for it. A reader going through the catalog therefore gets as far as the last step before it
    // meets the error.
    HRESULT GetRelatedItems(REFGUID, REFGUID, LONG, LONG, ICatalogItemList** items) override {
        return com::HandOut(static_cast<ICatalogItemList*>(this), items);
    }
    HRESULT get_Count(LONG* count) override {
        *count = 1;
        return S_OK;
    }
    HRESULT get_Definition(LONG, IUnknown** definition) override {
        *definition = nullptr;
        return E_FAIL;
    }
    // Name and id are ignored and the record takes the first of the requested types, so the array
    // must hold at least one. Clearing the record first keeps old values of the caller's out of
    // the fields not set here.
    HRESULT ReadRecord(LPCOLESTR, LONG, const tavoDatasetType* types, GdbItemRecord* record) override {
        *record = GdbItemRecord{};
        record->id = 9;
        record->type = types[0];
        record->relatedId = 10;
        return S_OK;
    }
    HRESULT ReadRelationshipRecord(LPCOLESTR, GdbRelationshipRecord*) override { return E_NOTIMPL; }
    HRESULT CreateRecord(tavoDatasetType, LPCOLESTR, LONG, LONG*) override { return E_NOTIMPL; }

private:
    // T is deduced from the out pointer, so one helper serves getters of different interfaces.
    template <typename T>
    static HRESULT Null(T** out) {
        *out = nullptr;
        return E_NOTIMPL;
    }
};

}  // namespace testing_support
