// The datasets, names and replica descriptions that the trimming of name mappings reads,
// for the kinds the engine does not keep: classes in topologies, geometric networks and
// network datasets, those controlling datasets themselves, and the feature datasets that
// hand out their network-dataset extension. Every double answers exactly the sides it is
// given, so a test can leave any of them out.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/ControllerDataset.h"
#include "platform/gdb/GeometricNetwork.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/gdb/Topology.h"
#include "tests/support/ClassDoubles.h"

namespace testing_support {

// Answers E_NOINTERFACE for an interface the double was told to leave out.
template <typename Base>
class Sided : public Base {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        for (const IID& left : leftOut)
            if (riid == left) {
                if (ppv) *ppv = nullptr;
                return E_NOINTERFACE;
            }
        return Base::QueryInterface(riid, ppv);
    }
    std::vector<IID> leftOut;
};

// IFeatureClass with every operation E_NOTIMPL, for doubles that are handed out as one.
struct FeatureClassStub : IFeatureClass {
    HRESULT get_ShapeType(tavoGeometryType*) override { return E_NOTIMPL; }
    HRESULT get_ShapeFieldName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_FeatureType(tavoFeatureType*) override { return E_NOTIMPL; }
    HRESULT get_AreaField(IField**) override { return E_NOTIMPL; }
    HRESULT get_LengthField(IField**) override { return E_NOTIMPL; }
    HRESULT CreateFeature(IFeature**) override { return E_NOTIMPL; }
    HRESULT GetFeature(LONGLONG, IFeature**) override { return E_NOTIMPL; }
    HRESULT CreateFeatureBuffer(IFeatureBuffer**) override { return E_NOTIMPL; }
    HRESULT get_FeatureDataset(IFeatureDataset**) override { return E_NOTIMPL; }
};

// A feature class with the sides of its memberships: ITopologyClass (in the topology
// while `topology` is set), INetworkClass (its network, which may be null) and
// IContainedClass (its feature dataset). Sides are answered only when their member is set
// (inTopology, networkSide, container).
class MemberClassDouble final
    : public Sided<com::Object<IObjectClass, FeatureClassStub, NamedDatasetSide, ITopologyClass, INetworkClass,
                               IContainedClass>> {
public:
    MemberClassDouble(std::u16string name, tavoDatasetType type) {
        m_name = std::move(name);
        m_type = type;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if ((riid == ITopologyClass::iid && !topology) || (riid == INetworkClass::iid && !networkSide) ||
            (riid == IContainedClass::iid && !container)) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Sided::QueryInterface(riid, ppv);
    }

    HRESULT get_ObjectClassID(LONG*) override { return E_NOTIMPL; }
    HRESULT get_AliasName(BSTR* alias) override { return OutText(m_name, alias); }
    HRESULT get_RelationshipClasses(tavoRelRole, IEnumRelationshipClass**) override { return E_NOTIMPL; }

    HRESULT get_IsInTopology(VARIANT_BOOL* inTopology) override {
        if (!inTopology) return E_POINTER;
        *inTopology = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_Topology(IUnknown** out) override { return com::HandOut(topology.Get(), out); }
    HRESULT get_GeometricNetwork(IGeometricNetwork** out) override { return com::HandOut(network.Get(), out); }
    HRESULT get_Container(IUnknown** out) override { return com::HandOut(container.Get(), out); }

    ComPtr<IUnknown> topology;
    bool networkSide = false;
    ComPtr<IGeometricNetwork> network;
    ComPtr<IUnknown> container;
};

// A topology (type 8), geometric network (type 7) or network dataset (type 19): IDataset,
// its member classes (IFeatureClassContainer, held without references: the test keeps
// them) and, for a network, IGeometricNetwork.
class ControllerDouble final
    : public com::Object<IFeatureClassContainer, IGeometricNetwork, NamedDatasetSide> {
public:
    ControllerDouble(std::u16string name, tavoDatasetType type) {
        m_name = std::move(name);
        m_type = type;
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IGeometricNetwork::iid && m_type != tavoDTGeometricNetwork) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }

    HRESULT get_Class(LONG index, IFeatureClass** featureClass) override {
        if (!featureClass) return E_POINTER;
        *featureClass = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= members.size()) return E_INVALIDARG;
        return com::HandOut(static_cast<IFeatureClass*>(members[static_cast<size_t>(index)]), featureClass);
    }
    HRESULT get_ClassCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(members.size());
        return S_OK;
    }
    HRESULT get_Network(INetwork**) override { return E_NOTIMPL; }
    HRESULT get_FeatureDataset(IFeatureDataset**) override { return E_NOTIMPL; }

    std::vector<MemberClassDouble*> members;
};

// A feature dataset as the container of its classes: IDatasetExtensionContainer, which
// hands out the dataset itself as the extension for network datasets (type 19) while
// networkDatasetExtension is set, and INetworkDatasetExtension, which finds the network
// dataset of a class by the class's name object (or fails with queryFailure).
class FeatureDatasetDouble final : public com::Object<IDatasetExtensionContainer, INetworkDatasetExtension> {
public:
    HRESULT get_DatasetExtension(tavoDatasetType type, IUnknown** extension) override {
        if (!extension) return E_POINTER;
        *extension = nullptr;
        if (type != tavoDTNetworkDataset || !networkDatasetExtension) return S_FALSE;
        return com::HandOut(static_cast<IUnknown*>(static_cast<INetworkDatasetExtension*>(this)), extension);
    }
    HRESULT get_NetworkDatasetOfClass(IObjectClassName* className, IDataset** networkDataset) override {
        if (!networkDataset) return E_POINTER;
        *networkDataset = nullptr;
        if (FAILED(queryFailure)) return queryFailure;
        ComPtr<IUnknown> key;
        if (className) className->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&key));
        auto found = networkDatasets.find(key.Get());
        if (found == networkDatasets.end()) return S_FALSE;
        return com::HandOut(found->second.Get(), networkDataset);
    }

    bool networkDatasetExtension = true;
    HRESULT queryFailure = S_OK;
    // By the IUnknown of a class's name object.
    std::map<IUnknown*, ComPtr<IDataset>> networkDatasets;
};

// The name of a dataset: IName (opens `object`, or fails with openFailure), IDatasetName,
// IDatasetFullName (equal to itself only) and, while classSide is set, IObjectClassName.
class ExcludedDatasetName final : public com::Object<IName, DatasetNameSide, IDatasetFullName, IObjectClassName> {
public:
    ExcludedDatasetName(std::u16string name, tavoDatasetType type) {
        m_name = std::move(name);
        m_type = type;
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IObjectClassName::iid && !classSide) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }

    HRESULT get_NameString(BSTR* text) override { return OutText(m_name, text); }
    HRESULT Open(IUnknown** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (FAILED(openFailure)) return openFailure;
        return com::HandOut(object.Get(), out);
    }
    HRESULT IsEqual(IUnknown* other, VARIANT_BOOL* equal) override {
        if (!equal) return E_POINTER;
        *equal = IsSameObject(other, static_cast<IName*>(this)) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Key(BSTR* key) override { return OutText(m_name, key); }
    HRESULT get_ObjectClassID(LONG* id) override {
        if (!id) return E_POINTER;
        *id = -1;
        return S_OK;
    }

    ComPtr<IUnknown> object;
    HRESULT openFailure = S_OK;
    bool classSide = true;
};

class RelationshipEntryDouble final : public com::Object<IRelationshipClassEntry> {
public:
    RelationshipEntryDouble(IName* name, bool excluded) : m_name(name), excluded(excluded) {}
    HRESULT get_Name(IName** name) override { return com::HandOut(m_name.Get(), name); }
    HRESULT get_Excluded(VARIANT_BOOL* value) override {
        if (!value) return E_POINTER;
        *value = excluded ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_Excluded(VARIANT_BOOL value) override {
        excluded = value == VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_Direction(tavoReplicaExtractionDirection* direction) override {
        if (!direction) return E_POINTER;
        *direction = tavoExtractionDirectionForward;
        return S_OK;
    }
    HRESULT put_Direction(tavoReplicaExtractionDirection) override { return E_NOTIMPL; }

private:
    ComPtr<IName> m_name;

public:
    bool excluded;
};

// A replica description of named datasets, each found by its name object (identity), with
// its exclusion flag; entries of relationship classes (IReplicaDescriptionEntries, unless
// left out) found by their name object; and the option word (ISyncDataOptions, unless
// left out).
class ReplicaDescriptionDouble final
    : public Sided<com::Object<IReplicaDescription, IReplicaDescriptionEntries, ISyncDataOptions>> {
public:
    explicit ReplicaDescriptionDouble(tavoReplicaModelType model) : m_model(model) {}

    void Describe(IName* name, bool excluded) {
        names.emplace_back(name);
        flags.push_back(excluded ? VARIANT_TRUE : VARIANT_FALSE);
    }
    void AddEntry(IName* name, bool excluded) {
        ComPtr<RelationshipEntryDouble> entry;
        entry.Attach(new RelationshipEntryDouble(name, excluded));
        entries.push_back(entry);
    }

    HRESULT Init(IEnumName*, IWorkspaceName*, tavoReplicaModelType) override { return E_NOTIMPL; }
    HRESULT get_DatasetNames(IEnumName**) override { return E_NOTIMPL; }
    HRESULT get_DatasetCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(names.size());
        return S_OK;
    }
    HRESULT get_DatasetName(LONG index, IName** name) override {
        if (index < 0 || static_cast<size_t>(index) >= names.size()) return E_INVALIDARG;
        return com::HandOut(names[static_cast<size_t>(index)].Get(), name);
    }
    HRESULT FindDatasetName(IName* name, LONG* index) override {
        if (!index) return E_POINTER;
        *index = -1;
        for (size_t i = 0; i < names.size(); ++i)
            if (IsSameObject(names[i].Get(), name)) *index = static_cast<LONG>(i);
        return S_OK;
    }
    HRESULT get_Excluded(LONG index, VARIANT_BOOL* excluded) override {
        if (!excluded) return E_POINTER;
        if (index < 0 || static_cast<size_t>(index) >= flags.size()) return E_INVALIDARG;
        *excluded = flags[static_cast<size_t>(index)];
        return S_OK;
    }
    HRESULT put_Excluded(LONG index, VARIANT_BOOL excluded) override {
        if (index < 0 || static_cast<size_t>(index) >= flags.size()) return E_INVALIDARG;
        flags[static_cast<size_t>(index)] = excluded;
        return S_OK;
    }
    HRESULT get_ModelType(tavoReplicaModelType* model) override {
        if (!model) return E_POINTER;
        *model = m_model;
        return S_OK;
    }
    HRESULT get_TargetWorkspaceName(IWorkspaceName**) override { return E_NOTIMPL; }

    HRESULT FindEntry(IDatasetFullName* name, IRelationshipClassEntry** entry) override {
        if (!entry) return E_POINTER;
        *entry = nullptr;
        for (auto& e : entries) {
            ComPtr<IName> n;
            e->get_Name(&n);
            if (IsSameObject(n.Get(), name)) return com::HandOut(static_cast<IRelationshipClassEntry*>(e.Get()), entry);
        }
        return S_FALSE;
    }
    HRESULT get_EntryCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(entries.size());
        return S_OK;
    }
    HRESULT get_Entry(LONG index, IRelationshipClassEntry** entry) override {
        if (index < 0 || static_cast<size_t>(index) >= entries.size()) return E_INVALIDARG;
        return com::HandOut(static_cast<IRelationshipClassEntry*>(entries[static_cast<size_t>(index)].Get()), entry);
    }

    HRESULT get_SyncDataOptions(LONGLONG* value) override {
        if (!value) return E_POINTER;
        *value = options;
        return S_OK;
    }
    HRESULT put_SyncDataOptions(LONGLONG value) override {
        options = value;
        return S_OK;
    }

    std::vector<ComPtr<IName>> names;
    std::vector<VARIANT_BOOL> flags;
    std::vector<ComPtr<RelationshipEntryDouble>> entries;
    LONGLONG options = 0;

private:
    tavoReplicaModelType m_model;
};

}  // namespace testing_support
