/*
 * Takes out of an enumeration of name mappings those whose datasets the description excludes, in
 * passes that hand their findings on through hash tables. DoExcludeNameMapping sorts marked
 * classes into excluded ones and ones kept for a controlling dataset; ExcludeClasses then takes
 * back the kept ones whose controller has all its classes in the table; ExcludeNameMapping runs
 * both and finally drops relationship classes with an excluded end. The order matters, because the
 * last step reads excludedClasses, which both earlier passes fill. Objects are compared by their
 * IUnknown, and the tables own a reference on each key and value.
 */
#include "extraction/NameMappingExclusion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "frame/Entry.h"
#include "frame/LogChannels.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/ControllerDataset.h"
#include "platform/gdb/GeometricNetwork.h"
#include "platform/gdb/Topology.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/String.h"

namespace DataExtractionUtil {

namespace {

constexpr LONG c_levelInformation = 5;
constexpr LONG c_codeInformation = 90014;

constexpr UINT c_messageTopologyClass = 105;
constexpr UINT c_messageRelationshipClassIncluded = 106;
constexpr UINT c_messageNetworkClass = 107;
constexpr UINT c_messageObjectClassExcluded = 108;
constexpr UINT c_messageRelationshipClassExcluded = 109;
constexpr UINT c_messageObjectClassIncluded = 110;
// A class kept for a network dataset gets no line.
constexpr UINT c_noMessage = 0;

constexpr const OLECHAR* c_sourceExcludeNameMapping = u"DataExtractionUtil::ExcludeNameMapping";
constexpr const OLECHAR* c_sourceDoExcludeNameMapping = u"DataExtractionUtil::DoExcludeNameMapping";
constexpr const OLECHAR* c_sourceExcludeClasses = u"DataExtractionUtil::ExcludeClasses";

const OLECHAR* Text(const BString& text) {
    BSTR value = text;
    return value ? value : u"";
}

// The lines of one operation: the log is asked once whether it takes level 5.
class ExclusionLines {
public:
    // Both pointers are kept without a reference, so the log and the source text must outlive this
    // object. A null log, or one that fails the query, leaves the lines disabled, and callers can
    // call Write without checking.
    ExclusionLines(IReplicaFileLog* log, LPCOLESTR source) : m_log(log), m_source(source) {
        VARIANT_BOOL enabled = VARIANT_FALSE;
        m_enabled = log && SUCCEEDED(log->WillLog(c_levelInformation, &enabled)) && enabled == VARIANT_TRUE;
    }

    void Write(UINT messageId, const BString& datasetName) {
        if (!m_enabled || messageId == c_noMessage) return;
        String message;
        // A message that cannot be formatted costs its line and nothing else, since Write has no
        // result to pass back.
        if (!message.Format(messageId, GetResourceModule(), Text(datasetName))) return;
        LogReplicaInfo(m_log, m_source, u"", Text(datasetName), message, c_levelInformation, c_codeInformation, -1);
    }

private:
    IReplicaFileLog* m_log;
    LPCOLESTR m_source;
    bool m_enabled = false;
};

// The object's IUnknown, by which the tables know it.
ComPtr<IUnknown> Identity(IUnknown* object) {
    ComPtr<IUnknown> unknown;
    // COM promises the same IUnknown pointer for every such query on one object, while its other
    // interface pointers may differ. A null object gives null.
    if (object) object->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&unknown));
    return unknown;
}

bool Contains(const InterfaceHash& table, IUnknown* object) {
    IUnknown* value = nullptr;
    ComPtr<IUnknown> key = Identity(object);
    // A null object counts as not contained. Only the presence of the key matters; the value found
    // goes unused.
    return key && table.Lookup(key.Get(), value) == 1;
}

// Puts (object, value) into the table by identity, with a reference on each; an object
// there already keeps its key's reference and has its old value released.
void Record(InterfaceHash& table, IUnknown* object, IUnknown* value) {
    ComPtr<IUnknown> key = Identity(object);
    ComPtr<IUnknown> held = Identity(value);
    IUnknown* old = nullptr;
    const bool present = table.Lookup(key.Get(), old) == 1;
    table.SetAt(key.Get(), held.Get());  // throws before a reference moves
    // Detach gives the local reference over to the table; otherwise the ComPtr would release a
    // pointer the table still uses. For a key already present the extra reference is released with
    // `key`.
    if (!present) key.Detach();
    else if (old) old->Release();
    held.Detach();
}

// Appends with a reference of the list's own; an element the heap has no room for is left out.
void AddHeld(BaseArray<IUnknown*>& list, IUnknown* object) {
    // The reference is taken only after the add has worked, so a failed add leaves no count
    // behind.
    if (list.Add(object)) object->AddRef();
}

// The named object; null, with its error cleared, when it does not open.
ComPtr<IUnknown> OpenQuietly(IName* name) {
    ComPtr<IUnknown> object;
    if (!name || FAILED(name->Open(&object))) {
        // The failure is not passed on, so its error object must not stay on the thread, where a
        // later reader could take it for its own.
        SetErrorInfo(0, nullptr);
        return nullptr;
    }
    return object;
}

// What one pass over an enumeration works with.
struct Pass {
    IReplicaDescription* description;
    ComPtr<IReplicaDescriptionEntries> entries;
    bool fullModel;
    bool keepParcelFabrics;
    // These members refer to the caller's containers. Each call of DoExcludeNameMapping builds its
    // own Pass, but the pass over a mapping's members gets the same containers, so findings from
    // both levels end up together.
    BaseArray<IUnknown*>& includedRelationshipClasses;
    InterfaceHash& excludedClasses;
    InterfaceHash& topologyMembers;
    InterfaceHash& networkMembers;
    ExclusionLines& lines;
};

// A marked class stays for its controlling dataset: recorded with it, its flag cleared.
HRESULT Keep(Pass& pass, LONG index, IUnknown* cls, IUnknown* controller, InterfaceHash& members, UINT messageId,
             const BString& name) {
    // The class is recorded before its flag is cleared, so it stays in the table even when
    // put_Excluded fails and ends the pass.
    Record(members, cls, controller);
    HRESULT hr = pass.description->put_Excluded(index, VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    pass.lines.Write(messageId, name);
    return S_OK;
}

// Whether a relationship class's entry in the description excludes it. No entry, or no
// entries at all, excludes nothing.
HRESULT IsEntryExcluded(Pass& pass, IName* source, bool& excluded) {
    excluded = false;
    ComPtr<IDatasetFullName> fullName(source);
    if (!pass.entries || !fullName) return S_OK;
    ComPtr<IRelationshipClassEntry> entry;
    HRESULT hr = pass.entries->FindEntry(fullName, &entry);
    // A search that succeeds without finding an entry gives S_OK, whatever its success code, and
    // `excluded` stays false.
    if (FAILED(hr) || !entry) return FAILED(hr) ? hr : S_OK;
    VARIANT_BOOL flag = VARIANT_FALSE;
    if (FAILED(hr = entry->get_Excluded(&flag))) return hr;
    excluded = flag == VARIANT_TRUE;
    return S_OK;
}

// The decisions for a marked class in the full-geodatabase model; `kept` tells whether
// one of them keeps it.
HRESULT KeepForController(Pass& pass, LONG index, IName* source, tavoDatasetType type, IUnknown* cls,
                          const BString& name, bool& kept) {
    // Set up front for the early returns below; only falling through to the end clears it. It is
    // also true on a failure, so the caller has to test the result first.
    kept = true;
    // The first test that applies decides. A class in both a topology and a geometric network is
    // recorded under its topology only, and the network pass will not find it in its table.
    ComPtr<ITopologyClass> topologyClass(cls);
    VARIANT_BOOL inTopology = VARIANT_FALSE;
    ComPtr<IUnknown> topology;
    if (topologyClass && SUCCEEDED(topologyClass->get_IsInTopology(&inTopology)) && inTopology == VARIANT_TRUE &&
        SUCCEEDED(topologyClass->get_Topology(&topology)) && topology)
        return Keep(pass, index, cls, topology, pass.topologyMembers, c_messageTopologyClass, name);

    // A network class without a network is taken like any other class.
    ComPtr<INetworkClass> networkClass(cls);
    ComPtr<IGeometricNetwork> network;
    if (networkClass && SUCCEEDED(networkClass->get_GeometricNetwork(&network)) && network)
        return Keep(pass, index, cls, network, pass.networkMembers, c_messageNetworkClass, name);

    // Both remaining tests go through the extensions of the class's container. A class without a
    // container, or with one that offers no extensions, is therefore not kept, and that includes a
    // parcel fabric.
    ComPtr<IContainedClass> contained(cls);
    ComPtr<IUnknown> container;
    if (contained && SUCCEEDED(contained->get_Container(&container))) {
        ComPtr<IDatasetExtensionContainer> extensions(container.Get());
        if (extensions) {
            ComPtr<IUnknown> extension;
            // A container without network datasets is an ordinary case: the error is cleared and
            // the parcel fabric test still gets its turn.
            if (FAILED(extensions->get_DatasetExtension(tavoDTNetworkDataset, &extension))) SetErrorInfo(0, nullptr);
            ComPtr<INetworkDatasetExtension> networkDatasets(extension.Get());
            ComPtr<IObjectClassName> className(source);
            ComPtr<IDataset> networkDataset;
            if (networkDatasets && className) {
                HRESULT hr = networkDatasets->get_NetworkDatasetOfClass(className, &networkDataset);
                // Unlike the queries above, whose failure just counts as a no, a failure here ends
                // the pass.
                if (FAILED(hr)) return hr;
            }
            if (networkDataset) return Keep(pass, index, cls, networkDataset, pass.networkMembers, c_noMessage, name);
            // A parcel fabric kept here has its flag cleared but enters no table, so
            // ExcludeClasses does not take it back out.
            if (type == tavoDTParcelFabric && pass.keepParcelFabrics)
                return pass.description->put_Excluded(index, VARIANT_FALSE);
        }
    }
    kept = false;
    return S_OK;
}

// One mapping without members; `remove` tells whether it leaves the enumeration.
HRESULT Examine(Pass& pass, INameMapping* mapping, bool& remove) {
    remove = false;
    ComPtr<IName> source;
    HRESULT hr = mapping->get_SourceName(&source);
    if (FAILED(hr)) return hr;
    ComPtr<IDatasetName> datasetName(source.Get());
    // A source that is not a dataset name cannot be judged by type or name, so its mapping stays,
    // without a line.
    if (!datasetName) return S_OK;
    tavoDatasetType type = tavoDTAny;
    BString name;
    if (FAILED(hr = datasetName->get_Type(&type)) || FAILED(hr = datasetName->get_Name(&name))) return hr;

    // A relationship class faces two tests: its own entry here, then the description's mark below.
    // One whose entry does not exclude it but which is marked gets the included line and can still
    // be removed.
    if (type == tavoDTRelationshipClass) {
        bool entryExcluded = false;
        if (FAILED(hr = IsEntryExcluded(pass, source, entryExcluded))) return hr;
        if (entryExcluded) {
            remove = true;
            return S_OK;
        }
        pass.lines.Write(c_messageRelationshipClassIncluded, name);
    }

    LONG index = -1;
    if (FAILED(hr = pass.description->FindDatasetName(source, &index))) return hr;
    VARIANT_BOOL marked = VARIANT_FALSE;
    // An index below 0 means the description does not hold the dataset; testing it first keeps it
    // from being used to read a flag.
    if (index >= 0 && FAILED(hr = pass.description->get_Excluded(index, &marked))) return hr;
    if (index < 0 || marked == VARIANT_FALSE) {
        // Remembered for the last pass, because its two ends can be judged only when all excluded
        // classes are known.
        if (type == tavoDTRelationshipClass) AddHeld(pass.includedRelationshipClasses, mapping);
        pass.lines.Write(c_messageObjectClassIncluded, name);
        return S_OK;
    }

    // A marked dataset that does not open is still left out; there is no class to record.
    ComPtr<IUnknown> cls = Identity(OpenQuietly(source));
    // Classes are kept for a controlling dataset in the full-geodatabase model only; in the other
    // models a marked dataset goes straight to removal.
    if (cls && pass.fullModel) {
        bool kept = false;
        if (FAILED(hr = KeepForController(pass, index, source, type, cls, name, kept)) || kept) return hr;
    }
    remove = true;
    if (cls) Record(pass.excludedClasses, cls, source);
    return S_OK;
}

// The mapping of a dataset (found by its name and type) and the dataset's name; S_FALSE
// when it has no mapping.
HRESULT FindMappingOf(IEnumNameMapping* mappings, IUnknown* object, BString& name, ComPtr<INameMapping>& mapping) {
    ComPtr<IDataset> dataset(object);
    tavoDatasetType type = tavoDTAny;
    // Callers reuse one pointer through a loop, so it is cleared here to keep the mapping of an
    // earlier round from showing through.
    mapping = nullptr;
    if (!dataset || FAILED(dataset->get_Name(&name)) || FAILED(dataset->get_Type(&type))) {
        SetErrorInfo(0, nullptr);
        return S_FALSE;
    }
    if (FAILED(mappings->FindMapping(Text(name), type, &mapping)) || !mapping) {
        SetErrorInfo(0, nullptr);
        return S_FALSE;
    }
    return S_OK;
}

// A controlling dataset is complete when every member class it lists is in the table.
bool IsComplete(IUnknown* controller, const InterfaceHash& members) {
    ComPtr<IFeatureClassContainer> container(controller);
    LONG count = 0;
    if (!container || FAILED(container->get_ClassCount(&count))) return false;
    // One missing class is enough to fail: with 3 classes listed and 2 of them in the table, the
    // result is false and all of them stay. A container that lists no classes counts as complete.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IFeatureClass> member;
        if (FAILED(container->get_Class(i, &member)) || !Contains(members, member)) return false;
    }
    return true;
}

// Releases the working tables of one trimming on every way out.
struct WorkingTables {
    InterfaceHash excludedClasses;
    InterfaceHash topologyMembers;
    InterfaceHash networkMembers;
    InterfaceArray<IUnknown> includedRelationshipClasses;
    ~WorkingTables() {
        ReleaseInterfaceHash(excludedClasses);
        ReleaseInterfaceHash(topologyMembers);
        ReleaseInterfaceHash(networkMembers);
    }
};

}  // namespace

void ReleaseInterfaceHash(InterfaceHash& table) {
    for (auto& entry : table) {
        // Key and value are released independently, as either may be null. The pointers left in
        // the table must not be used after this, which is why it is emptied right away; a second
        // call then has nothing to release.
        if (entry.Key()) entry.Key()->Release();
        if (entry.Value()) entry.Value()->Release();
    }
    table.RemoveAll();
}

HRESULT DoExcludeNameMapping(IEnumNameMapping* mappings, IReplicaDescription* description,
                             BaseArray<IUnknown*>& includedRelationshipClasses, InterfaceHash& excludedClasses,
                             InterfaceHash& topologyMembers, InterfaceHash& networkMembers, IReplicaFileLog* log) {
    if (!mappings || !description) return E_INVALIDARG;
    // Asked for before the loop, so an enumeration that cannot be edited fails before this pass
    // clears any flag.
    ComPtr<IEnumNameMappingEdit> edit(mappings);
    if (!edit) return E_NOINTERFACE;
    HRESULT hr = mappings->Reset();
    if (FAILED(hr)) return hr;
    tavoReplicaModelType model = tavoModelTypeSimple;
    if (FAILED(hr = description->get_ModelType(&model))) return hr;
    // Stays 0 for a description without sync options, and parcel fabrics are then not kept.
    LONGLONG options = 0;
    ComPtr<ISyncDataOptions> syncOptions(description);
    if (syncOptions && FAILED(hr = syncOptions->get_SyncDataOptions(&options))) return hr;
    ExclusionLines lines(log, c_sourceDoExcludeNameMapping);
    Pass pass{description,     ComPtr<IReplicaDescriptionEntries>(description),
              model == tavoModelTypeFullGeodatabase,
              (options & 0x800) != 0,
              includedRelationshipClasses,
              excludedClasses,
              topologyMembers,
              networkMembers,
              lines};

    InterfaceArray<IUnknown> removals;  // dropped on every way out but the last
    ComPtr<INameMapping> mapping;
    while ((hr = mappings->Next(&mapping)) == S_OK && mapping) {
        ComPtr<IEnumNameMapping> members;
        if (FAILED(hr = mapping->get_Children(&members))) return hr;
        if (members) {
            // The members' pass has already made its removals when it returns, so a later failure
            // in this pass does not bring those mappings back.
            hr = DoExcludeNameMapping(members, description, includedRelationshipClasses, excludedClasses,
                                      topologyMembers, networkMembers, log);
            if (FAILED(hr)) return hr;
            continue;
        }
        bool remove = false;
        if (FAILED(hr = Examine(pass, mapping, remove))) return hr;
        // Only noted here; the mappings come out after the loop, so the enumeration is not changed
        // while Next is still walking it.
        if (remove) AddHeld(removals, mapping);
    }
    // A failed Next ends the loop too. The normal end gives a success code such as S_FALSE and
    // goes on to the removals.
    if (FAILED(hr)) return hr;
    if (FAILED(hr = mappings->Reset())) return hr;
    for (IUnknown* removal : removals)
        if (FAILED(hr = edit->Remove(ComPtr<INameMapping>(removal)))) return hr;
    return S_OK;
}

HRESULT ExcludeClasses(InterfaceHash& excludedClasses, InterfaceHash& members, IEnumNameMapping* mappings,
                       IReplicaFileLog* log) {
    if (!mappings) return E_INVALIDARG;
    ComPtr<IEnumNameMappingEdit> edit(mappings);
    if (!edit) return E_NOINTERFACE;
    HRESULT hr = mappings->Reset();
    if (FAILED(hr)) return hr;
    ExclusionLines lines(log, c_sourceExcludeClasses);

    // Each controlling dataset once, in the order the table gives them (it holds their references).
    std::vector<std::pair<IUnknown*, bool>> controllers;
    for (const auto& entry : members) {
        // Record stores identities, so comparing plain pointers is enough to recognise the same
        // controller again.
        IUnknown* controller = entry.Value();
        if (!controller || std::any_of(controllers.begin(), controllers.end(),
                                       [&](const auto& known) { return known.first == controller; }))
            continue;
        // Completeness is settled for every controller before the first removal. Say the table
        // holds 3 classes of topology A, which lists 3, and 2 of topology B, which lists 3: A is
        // complete and its 3 classes go, B is not and its 2 stay.
        controllers.emplace_back(controller, IsComplete(controller, members));
    }
    auto isComplete = [&](IUnknown* controller) {
        return std::any_of(controllers.begin(), controllers.end(),
                           [&](const auto& known) { return known.first == controller && known.second; });
    };

    BString name;
    ComPtr<INameMapping> mapping;
    for (const auto& entry : members) {
        // A class whose mapping is not found is skipped before Record, so this pass does not mark
        // it as excluded for the relationship classes either.
        if (!isComplete(entry.Value()) || FindMappingOf(mappings, entry.Key(), name, mapping) != S_OK) continue;
        if (FAILED(hr = edit->Remove(mapping))) return hr;
        lines.Write(c_messageObjectClassExcluded, name);
        // `mapping` still holds a reference after the removal, so its source name can be read.
        ComPtr<IName> source;
        if (FAILED(hr = mapping->get_SourceName(&source))) return hr;
        // excludedClasses must not be the same table as members, because this can add entries
        // while members is being walked.
        Record(excludedClasses, entry.Key(), source);
    }
    // The controllers follow their classes and are not recorded, since the last pass looks up only
    // the ends of relationship classes.
    for (const auto& [controller, complete] : controllers) {
        if (!complete || FindMappingOf(mappings, controller, name, mapping) != S_OK) continue;
        lines.Write(c_messageObjectClassExcluded, name);
        if (FAILED(hr = edit->Remove(mapping))) return hr;
    }
    return S_OK;
}

HRESULT ExcludeNameMapping(IEnumNameMapping* mappings, IReplicaDescription* description, IReplicaFileLog* log) {
    // S_FALSE passes a FAILED test, so a caller sees missing input as nothing to do, where
    // DoExcludeNameMapping would report E_INVALIDARG.
    if (!mappings || !description) return S_FALSE;
    ExclusionLines lines(log, c_sourceExcludeNameMapping);
    WorkingTables tables;
    ComPtr<IEnumNameMappingEdit> edit(mappings);
    if (!edit) return E_NOINTERFACE;

    HRESULT hr = DoExcludeNameMapping(mappings, description, tables.includedRelationshipClasses,
                                      tables.excludedClasses, tables.topologyMembers, tables.networkMembers, log);
    if (FAILED(hr)) return hr;
    // With an empty table there is no controller to judge and the pass is skipped. Both calls add
    // to the same excludedClasses, so the step below sees the classes dropped for either reason.
    if (tables.topologyMembers.Count() > 0 &&
        FAILED(hr = ExcludeClasses(tables.excludedClasses, tables.topologyMembers, mappings, log)))
        return hr;
    if (tables.networkMembers.Count() > 0 &&
        FAILED(hr = ExcludeClasses(tables.excludedClasses, tables.networkMembers, mappings, log)))
        return hr;

    // Relationship classes that stayed in go when either end was left out.
    if (FAILED(hr = mappings->Reset())) return hr;
    for (IUnknown* item : tables.includedRelationshipClasses) {
        ComPtr<INameMapping> mapping(item);
        ComPtr<IName> source;
        if (!mapping || FAILED(mapping->get_SourceName(&source))) continue;
        ComPtr<IUnknown> opened = OpenQuietly(source);
        ComPtr<IRelationshipClass> relationshipClass(opened.Get());
        ComPtr<IDataset> dataset(opened.Get());
        BString name;
        ComPtr<IObjectClass> origin, destination;
        // A relationship class that does not open, or cannot tell its name or its ends, cannot be
        // judged and stays in; the error is cleared and the loop goes on.
        if (!relationshipClass || !dataset || FAILED(dataset->get_Name(&name)) ||
            FAILED(relationshipClass->get_OriginClass(&origin)) ||
            FAILED(relationshipClass->get_DestinationClass(&destination))) {
            SetErrorInfo(0, nullptr);
            continue;
        }
        // One excluded end is enough: with the origin kept and the destination excluded, the
        // mapping goes.
        if (!Contains(tables.excludedClasses, origin) && !Contains(tables.excludedClasses, destination)) continue;
        lines.Write(c_messageRelationshipClassExcluded, name);
        if (FAILED(hr = edit->Remove(mapping))) return hr;
    }
    return S_OK;
}

}  // namespace DataExtractionUtil
