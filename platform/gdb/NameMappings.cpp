// Enumerations of names, name mappings, the qualification of names for a workspace and
// replica descriptions. These are value objects: one thread at a time uses each.
#include <algorithm>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Guard.h"
#include "platform/com/ListEnum.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/gdb/WhereClause.h"
#include "platform/gdb/WorkspaceKinds.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/NamesImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb {

namespace {

// Two interface pointers to one COM object can differ in value, and only the pointers that
// QueryInterface gives for IUnknown are sure to be equal, so both sides are asked for it before
// comparing. Null equals nothing here, not even another null.
bool SameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return false;
    ComPtr<IUnknown> x, y;
    a->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&x));
    b->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&y));
    return x.Get() == y.Get();
}

// The text after the last dot: "owner.roads" gives "roads", and a name without a dot comes back
// whole. The result is a view into the caller's text and must not outlive it.
std::u16string_view LastPart(std::u16string_view name) {
    size_t dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? name : name.substr(dot + 1);
}

// Names without case; an unqualified name also matches the last part of a qualified one.
bool NameMatches(std::u16string_view given, std::u16string_view candidate) {
    if (EqualNoCase(given, candidate)) return true;
    bool givenPlain = given.find(u'.') == std::u16string_view::npos;
    bool candidatePlain = candidate.find(u'.') == std::u16string_view::npos;
    // Last parts are compared only when exactly one side is qualified. "roads" matches "a.roads"
    // and "b.roads", but "a.roads" does not match "b.roads", because two qualified names have to
    // agree in full.
    if (givenPlain && !candidatePlain) return EqualNoCase(given, LastPart(candidate));
    if (candidatePlain && !givenPlain) return EqualNoCase(LastPart(given), candidate);
    return false;
}

class NamesEnumerator final : public com::ListEnum<IName, IEnumName, IEnumNameEdit> {
public:
    HRESULT Add(IName* name) override {
        if (!name) return E_POINTER;
        // Growing the vector can throw, and an exception must not leave a COM method, so work that
        // allocates runs inside Guard throughout these classes.
        return com::Guard(IEnumNameEdit::iid, [&] {
            m_items.emplace_back(name);
            return S_OK;
        });
    }
};

// Serves both as the top list of a replica description and as the list of children inside a
// NameMapping. Find and Remove therefore recurse: each looks at its own items and reaches deeper
// levels through get_Children and the same interfaces on the list it gets back.
class NameMappingEnumerator final : public com::ListEnum<INameMapping, IEnumNameMapping, IEnumNameMappingEdit> {
public:
    HRESULT FindMapping(LPCOLESTR name, tavoDatasetType type, INameMapping** mapping) override {
        if (!mapping) return E_POINTER;
        *mapping = nullptr;
        return com::Guard(IEnumNameMapping::iid, [&] { return Find(ToText(name), type, mapping); });
    }
    HRESULT Add(INameMapping* mapping) override {
        if (!mapping) return E_POINTER;
        return com::Guard(IEnumNameMappingEdit::iid, [&] {
            m_items.emplace_back(mapping);
            return S_OK;
        });
    }
    // Searches this list completely before it goes into any children. One call takes out at most
    // one occurrence, so a mapping that was added twice needs two calls.
    HRESULT Remove(INameMapping* mapping) override {
        if (!mapping) return E_POINTER;
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (!SameObject(m_items[i].Get(), mapping)) continue;
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
            // Erasing shifts the later items down by one, so a walk that is already past index i
            // has to step back too. With A, B, C and m_pos 2, removing A leaves B, C and m_pos 1,
            // and C is still next. Without this step C would be skipped.
            if (i < m_pos) --m_pos;
            return S_OK;
        }
        for (auto& item : m_items) {
            ComPtr<IEnumNameMapping> children;
            if (item->get_Children(&children) != S_OK || !children) continue;
            ComPtr<IEnumNameMappingEdit> edit(children.Get());
            // The first list of children that reports S_OK ends the search; S_FALSE or an error
            // from one list moves on to the next item.
            if (edit && edit->Remove(mapping) == S_OK) return S_OK;
        }
        return S_FALSE;
    }

    // Goes depth first: an item is tested, then its children, then the next item. An item whose
    // source is missing or is no dataset name cannot match itself, but its children are still
    // searched.
    HRESULT Find(const std::u16string& name, tavoDatasetType type, INameMapping** mapping) {
        for (auto& item : m_items) {
            ComPtr<IName> source;
            if (SUCCEEDED(item->get_SourceName(&source)) && source) {
                ComPtr<IDatasetName> dn(source.Get());
                BString n;
                tavoDatasetType t = tavoDTAny;
                // The type must be equal to the one the name reports, so tavoDTAny does not act as
                // a wildcard here.
                if (dn && SUCCEEDED(dn->get_Name(&n)) && SUCCEEDED(dn->get_Type(&t)) && t == type &&
                    NameMatches(name, n.view()))
                    return item.CopyTo(mapping);
            }
            ComPtr<IEnumNameMapping> children;
            if (item->get_Children(&children) == S_OK && children) {
                HRESULT hr = children->FindMapping(name.c_str(), type, mapping);
                // Only S_FALSE means "not found below this item". A hit or an error from the
                // children goes straight back to the caller.
                if (hr != S_FALSE) return hr;
            }
        }
        return S_FALSE;
    }
};

// Holds a source name, the target name as plain text and optionally a list of children. The
// mapping does no qualification itself: ReplicaDescription::Init works out the target name and
// puts it in, and a caller may replace it afterwards.
class NameMapping final : public com::Object<INameMapping, INameMappingEdit> {
public:
    HRESULT get_SourceName(IName** name) override { return com::HandOut(m_source.Get(), name); }
    HRESULT get_SourceObject(IUnknown** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Opening waits for the first request and the result is kept, so later calls return the
        // same object until putref_SourceName replaces the source.
        if (!m_object) {
            if (!m_source) return Fail(E_FAIL, INameMapping::iid, u"The mapping has no source name.");
            HRESULT hr = m_source->Open(&m_object);
            if (FAILED(hr)) return hr;
        }
        return m_object.CopyTo(object);
    }
    HRESULT get_TargetName(BSTR* name) override { return OutText(m_target, name); }
    HRESULT put_TargetName(LPCOLESTR name) override {
        return com::Guard(INameMapping::iid, [&] {
            m_target = ToText(name);
            return S_OK;
        });
    }
    HRESULT get_Children(IEnumNameMapping** children) override {
        if (!children) return E_POINTER;
        *children = nullptr;
        // The list exists only once AddChild has been called, so S_FALSE tells a plain dataset
        // from a container.
        if (!m_children) return S_FALSE;
        // This is the mapping's own list and not a copy. Callers share its walk position, and a
        // Remove on it changes this mapping, which is what NameMappingEnumerator::Remove relies
        // on.
        return com::HandOut(static_cast<IEnumNameMapping*>(m_children.Get()), children);
    }
    HRESULT get_Counted(VARIANT_BOOL* counted) override {
        if (!counted) return E_POINTER;
        *counted = m_counted ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_Counted(VARIANT_BOOL counted) override {
        m_counted = counted != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_SourceText(BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        // The flag decides, not the text, so a text that was set to empty is still returned as
        // set. Until then the name is read from the current source on each call and follows a
        // change of source.
        if (m_sourceTextSet) return OutText(m_sourceText, text);
        ComPtr<IDatasetName> dn(m_source.Get());
        if (!dn) return OutText(u"", text);
        return dn->get_Name(text);
    }
    HRESULT put_SourceText(LPCOLESTR text) override {
        return com::Guard(INameMappingEdit::iid, [&] {
            m_sourceText = ToText(text);
            m_sourceTextSet = true;
            return S_OK;
        });
    }
    HRESULT putref_SourceName(IName* name) override {
        m_source = name;
        // The opened object belongs to the previous source, so it is dropped and the next
        // get_SourceObject opens the new one. A source text that was set explicitly stays.
        m_object = nullptr;
        return S_OK;
    }
    HRESULT AddChild(INameMapping* child) override {
        if (!child) return E_POINTER;
        return com::Guard(INameMappingEdit::iid, [&]() -> HRESULT {
            if (!m_children) {
                m_children = com::MakeObject<NameMappingEnumerator>();
                if (!m_children) return com::OutOfMemory(INameMappingEdit::iid);
            }
            return m_children->Add(child);
        });
    }

private:
    ComPtr<IName> m_source;
    ComPtr<IUnknown> m_object;
    std::u16string m_target;
    ComPtr<NameMappingEnumerator> m_children;
    bool m_counted = true;
    std::u16string m_sourceText;
    bool m_sourceTextSet = false;
};

class NameQualification final : public com::Object<INameQualification> {
public:
    HRESULT Qualify(IWorkspace* workspace, LPCOLESTR name, BSTR* qualified) override {
        if (!qualified) return E_POINTER;
        *qualified = nullptr;
        if (!workspace) return Fail(E_POINTER, INameQualification::iid, u"No workspace was given.");
        // Building the ComPtr from the workspace asks it for ISQLSyntax, and the result is null
        // when it has none. ReplicaDescription's Qualifier meets this failure by falling back to
        // its own rule.
        ComPtr<ISQLSyntax> syntax(workspace);
        if (!syntax) return Fail(E_INVALIDARG, INameQualification::iid, u"The workspace has no SQL syntax.");
        BString database, owner, table;
        HRESULT hr = syntax->ParseTableName(name, &database, &owner, &table);
        if (FAILED(hr)) return hr;
        // The database part that was parsed is left out on purpose of the rule for target names:
        // only owner and table go into the new name.
        return syntax->QualifyTableName(u"", owner, table, qualified);
    }
};

// The entry of one relationship class.
class RelationshipClassEntry final : public com::Object<IRelationshipClassEntry> {
public:
    HRESULT get_Name(IName** name) override { return com::HandOut(m_name.Get(), name); }
    HRESULT get_Excluded(VARIANT_BOOL* excluded) override {
        if (!excluded) return E_POINTER;
        *excluded = m_excluded ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_Excluded(VARIANT_BOOL excluded) override {
        m_excluded = excluded != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Direction(tavoReplicaExtractionDirection* direction) override {
        if (!direction) return E_POINTER;
        *direction = m_direction;
        return S_OK;
    }
    HRESULT put_Direction(tavoReplicaExtractionDirection direction) override {
        // A caller can pass any integer as the enumeration, so the value is checked against its
        // two ends. This relies on Forward being the lowest direction and None the highest.
        if (direction < tavoExtractionDirectionForward || direction > tavoExtractionDirectionNone)
            return Fail(E_INVALIDARG, IRelationshipClassEntry::iid, u"The direction is not one of the extraction directions.");
        m_direction = direction;
        return S_OK;
    }

    ComPtr<IName> m_name;
    std::u16string m_key;
    bool m_excluded = false;
    tavoReplicaExtractionDirection m_direction = tavoExtractionDirectionForward;
};

// Gives S_OK with the key, S_FALSE for null or an object that is no dataset name, or the error of
// DatasetNameKey. Callers test for S_OK, which treats the last two alike. The keys are already
// folded, so they can be compared with plain ==.
HRESULT KeyOf(IUnknown* name, std::u16string& key) {
    ComPtr<IDatasetName> dn;
    if (!name || FAILED(name->QueryInterface(IDatasetName::iid, reinterpret_cast<void**>(&dn))) || !dn) return S_FALSE;
    return DatasetNameKey(dn.Get(), key);
}

// Init builds the datasets, relationship class entries and name mappings together, once; the other
// methods read them or adjust settings. Before Init succeeds there are no datasets, so methods
// that take a dataset index refuse every index and get_NameMappings gives S_FALSE. Dataset indexes
// follow the order of the names given to Init and stay fixed afterwards.
class ReplicaDescription final
    : public com::Object<IReplicaDescription, IReplicaDescriptionNameMappings, IReplicaDescriptionOutputFile,
                         IReplicaDescriptionEntries, IReplicaDescriptionExtended, ISyncDataOptions,
                         IReplicaDescriptionFilter, IReplicaDescriptionSources> {
public:
    // Works in four steps: read and check the names, make a mapping for each and open it to
    // collect classes, find the relationship classes between those classes, then store the result.
    // Everything is built in locals, so a failure on the way leaves the description unmade and
    // Init can be called again.
    HRESULT Init(IEnumName* names, IWorkspaceName* target, tavoReplicaModelType modelType) override {
        constexpr REFIID iid = IReplicaDescription::iid;
        if (!names || !target) return Fail(E_POINTER, iid, u"No dataset names or no target was given.");
        return com::Guard(iid, [&]() -> HRESULT {
            if (m_made) return Fail(E_INVALIDARG, iid, u"The description was made already.");
            if (modelType != tavoModelTypeSimple && modelType != tavoModelTypeFullGeodatabase)
                return Fail(E_INVALIDARG, iid, u"The model type is not one of the replica models.");
            std::vector<Dataset> datasets;
            // The caller may have walked the enumeration already, so it starts over; otherwise
            // names that were passed would be missing. Init leaves it at its end.
            names->Reset();
            ComPtr<IName> name;
            HRESULT hr;
            while ((hr = names->Next(&name)) == S_OK && name) {
                Dataset d;
                d.name = name;
                // One name that is no dataset name rejects the whole call, because each dataset
                // needs a key for later lookups. Repeated names are not merged: each keeps its own
                // index.
                if (KeyOf(name, d.key) != S_OK) return Fail(E_INVALIDARG, iid, u"A name is no dataset name.");
                datasets.push_back(std::move(d));
            }
            if (FAILED(hr)) return hr;
            auto mappings = com::MakeObject<NameMappingEnumerator>();
            if (!mappings) return com::OutOfMemory(iid);
            // Made once for all names, since its constructor tries to open the target workspace.
            Qualifier qualify(target);
            // A mapping of a source name, its target name qualified for the target.
            auto mappingOf = [&](IName* source, ComPtr<NameMapping>& m) -> HRESULT {
                m = com::MakeObject<NameMapping>();
                if (!m) return com::OutOfMemory(iid);
                m->putref_SourceName(source);
                BString text;
                ComPtr<IDatasetName>(source)->get_Name(&text);
                return m->put_TargetName(qualify(text.view()).c_str());
            };
            // The classes among the datasets, whether named directly or found in a feature
            // dataset. A relationship class is taken up only when both its ends are in this list.
            std::vector<ComPtr<IUnknown>> classes;
            std::vector<std::u16string> memberKeys;  // of the members of described feature datasets
            for (Dataset& d : datasets) {
                ComPtr<NameMapping> m;
                if (HRESULT made = mappingOf(d.name, m); FAILED(made)) return made;
                // Added before the dataset is opened, so a dataset that cannot be opened still has
                // its mapping and index.
                mappings->Add(m);
                // Its relationship classes are looked for once the classes are known.
                if (FAILED(d.name->Open(&d.object)) || !d.object) {
                    // Failing to open is tolerated here, so the error information that the attempt
                    // may have left on the thread is cleared. Otherwise it could be taken for the
                    // reason of a later failure.
                    SetErrorInfo(0, nullptr);
                    continue;
                }
                if (ComPtr<IObjectClass>(d.object.Get())) classes.push_back(d.object);
                // A feature dataset's members are its mapping's children, and its classes
                // are described classes.
                ComPtr<IFeatureDataset> container(d.object.Get());
                ComPtr<IEnumDataset> members;
                if (!container) continue;
                // Unlike a failed open, a feature dataset that opens but cannot list its members
                // ends Init, because its mapping would lack children.
                if (FAILED(hr = container->get_Datasets(&members))) return hr;
                ComPtr<IDataset> member;
                while ((hr = members->Next(&member)) == S_OK && member) {
                    ComPtr<IName> full;
                    std::u16string key;
                    if (FAILED(hr = member->get_FullName(&full))) return hr;
                    if (KeyOf(full, key) != S_OK) continue;
                    ComPtr<NameMapping> child;
                    if (HRESULT made = mappingOf(full, child); FAILED(made)) return made;
                    // Members go under the mapping of their feature dataset and not into the top
                    // list. A plain walk of the mappings does not meet them, while FindMapping
                    // does. They get no dataset index either.
                    if (FAILED(hr = m->AddChild(child))) return hr;
                    memberKeys.push_back(std::move(key));
                    if (ComPtr<IObjectClass>(member.Get())) classes.emplace_back(member.Get());
                }
                if (FAILED(hr)) return hr;
            }
            std::vector<ComPtr<RelationshipClassEntry>> entries;
            // This runs only after all classes are collected, because a relationship class may
            // join the first dataset to the last one.
            for (auto& cls : classes) {
                ComPtr<IEnumRelationshipClass> rels;
                // A class that cannot list its relationship classes is passed over, and Init goes
                // on.
                if (FAILED(ComPtr<IObjectClass>(cls.Get())->get_RelationshipClasses(tavoRelRoleAny, &rels)) || !rels) continue;
                ComPtr<IRelationshipClass> r;
                while (rels->Next(&r) == S_OK && r) {
                    ComPtr<IObjectClass> origin, destination;
                    if (FAILED(r->get_OriginClass(&origin)) || FAILED(r->get_DestinationClass(&destination))) continue;
                    auto described = [&](IUnknown* c) {
                        // Compares COM identity and not names, so it relies on a class being the
                        // same object whether it was opened from its name or reached through a
                        // relationship class.
                        return std::any_of(classes.begin(), classes.end(), [&](auto& k) { return SameObject(k.Get(), c); });
                    };
                    if (!described(origin.Get()) || !described(destination.Get())) continue;
                    ComPtr<IName> full;
                    if (FAILED(ComPtr<IDataset>(r.Get())->get_FullName(&full)) || !full) continue;
                    std::u16string key;
                    if (KeyOf(full, key) != S_OK) continue;
                    // A relationship class between two described classes turns up twice, once from
                    // its origin and once from its destination, since every role is asked for. The
                    // key keeps it to one entry.
                    bool known = std::any_of(entries.begin(), entries.end(), [&](auto& e) { return e->m_key == key; });
                    if (known) continue;
                    auto entry = com::MakeObject<RelationshipClassEntry>();
                    if (!entry) return com::OutOfMemory(iid);
                    entry->m_name = full;
                    entry->m_key = key;
                    entries.push_back(entry);
                    // A relationship class that was not described itself (nor as a member of a
                    // described feature dataset) gets a mapping too.
                    bool isDataset = std::any_of(datasets.begin(), datasets.end(), [&](auto& d) { return d.key == key; }) ||
                                     std::find(memberKeys.begin(), memberKeys.end(), key) != memberKeys.end();
                    // The entry is made in either case; only the mapping depends on this test. If
                    // the caller named the relationship class, or it sits in a described feature
                    // dataset, it has a mapping already and a second would list it twice. A
                    // mapping added here stands after those of the datasets and does not change
                    // the dataset count.
                    if (!isDataset) {
                        ComPtr<NameMapping> m;
                        if (HRESULT made = mappingOf(full, m); FAILED(made)) return made;
                        mappings->Add(m);
                    }
                }
            }
            // Nothing in the description is touched before this point, and from here on no step
            // returns an error. m_made then turns away any further Init.
            m_datasets = std::move(datasets);
            m_entries = std::move(entries);
            m_mappings = mappings;
            m_target = target;
            m_modelType = modelType;
            m_made = true;
            return S_OK;
        });
    }

    HRESULT get_DatasetNames(IEnumName** names) override {
        if (!names) return E_POINTER;
        *names = nullptr;
        return com::Guard(IReplicaDescription::iid, [&]() -> HRESULT {
            // A new enumerator for each call, so callers walk independently and adding to it does
            // not change the description. Excluded datasets are listed too.
            auto e = com::MakeObject<NamesEnumerator>();
            if (!e) return com::OutOfMemory(IReplicaDescription::iid);
            for (auto& d : m_datasets) e->m_items.push_back(d.name);
            *names = e.Detach();
            return S_OK;
        });
    }
    HRESULT get_DatasetCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_datasets.size());
        return S_OK;
    }
    HRESULT get_DatasetName(LONG index, IName** name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        if (HRESULT hr = CheckIndex(index); FAILED(hr)) return hr;
        return m_datasets[static_cast<size_t>(index)].name.CopyTo(name);
    }
    // Matches by key, so the workspace counts as well as the name. A name that is not described,
    // or is no dataset name, still gives S_OK, with index -1; callers must test the index.
    // FindDataset reports the same case with S_FALSE.
    HRESULT FindDatasetName(IName* name, LONG* index) override {
        if (!index) return E_POINTER;
        *index = -1;
        return com::Guard(IReplicaDescription::iid, [&]() -> HRESULT {
            std::u16string key;
            if (KeyOf(name, key) != S_OK) return S_OK;
            for (size_t i = 0; i < m_datasets.size(); ++i)
                if (m_datasets[i].key == key) {
                    *index = static_cast<LONG>(i);
                    break;
                }
            return S_OK;
        });
    }
    HRESULT get_Excluded(LONG index, VARIANT_BOOL* excluded) override {
        if (!excluded) return E_POINTER;
        if (HRESULT hr = CheckIndex(index); FAILED(hr)) return hr;
        *excluded = m_datasets[static_cast<size_t>(index)].excluded ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_Excluded(LONG index, VARIANT_BOOL excluded) override {
        if (HRESULT hr = CheckIndex(index); FAILED(hr)) return hr;
        m_datasets[static_cast<size_t>(index)].excluded = excluded != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_ModelType(tavoReplicaModelType* modelType) override {
        if (!modelType) return E_POINTER;
        *modelType = m_modelType;
        return S_OK;
    }
    HRESULT get_TargetWorkspaceName(IWorkspaceName** target) override { return com::HandOut(m_target.Get(), target); }

    HRESULT get_NameMappings(IEnumNameMapping** mappings) override {
        if (!mappings) return E_POINTER;
        *mappings = nullptr;
        if (!m_mappings) return S_FALSE;
        // Hands out the description's own list: edits made through it are lasting, and the walk
        // position is shared, so a caller should call Reset before walking it.
        return com::HandOut(static_cast<IEnumNameMapping*>(m_mappings.Get()), mappings);
    }

    HRESULT get_OutputFile(BSTR* path) override { return OutText(m_outputFile, path); }
    HRESULT put_OutputFile(LPCOLESTR path) override {
        return com::Guard(IReplicaDescriptionOutputFile::iid, [&] {
            m_outputFile = ToText(path);
            return S_OK;
        });
    }

    HRESULT FindEntry(IDatasetFullName* name, IRelationshipClassEntry** entry) override {
        if (!entry) return E_POINTER;
        *entry = nullptr;
        return com::Guard(IReplicaDescriptionEntries::iid, [&]() -> HRESULT {
            std::u16string key;
            // The parameter is a full name, but the key is built through IDatasetName, so an
            // object that does not offer that interface is simply not found.
            if (KeyOf(name, key) != S_OK) return S_FALSE;
            for (auto& e : m_entries)
                if (e->m_key == key) {
                    *entry = ComPtr<IRelationshipClassEntry>(e.Get()).Detach();
                    return S_OK;
                }
            return S_FALSE;
        });
    }
    HRESULT get_EntryCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_entries.size());
        return S_OK;
    }
    HRESULT get_Entry(LONG index, IRelationshipClassEntry** entry) override {
        if (!entry) return E_POINTER;
        *entry = nullptr;
        // Entries have their own index range, separate from that of the datasets, so CheckIndex
        // cannot be used here.
        if (index < 0 || static_cast<size_t>(index) >= m_entries.size())
            return Fail(E_INVALIDARG, IReplicaDescriptionEntries::iid, u"The index is outside the entries.");
        *entry = ComPtr<IRelationshipClassEntry>(m_entries[static_cast<size_t>(index)].Get()).Detach();
        return S_OK;
    }

    // The replica kind, the topological sort flag and the sync options are kept for whoever reads
    // the description; nothing in this class acts on them.
    HRESULT get_ReplicaKind(LONG* kind) override {
        if (!kind) return E_POINTER;
        *kind = m_kind;
        return S_OK;
    }
    HRESULT put_ReplicaKind(LONG kind) override {
        m_kind = kind;
        return S_OK;
    }
    HRESULT get_TopologicalSort(VARIANT_BOOL* sort) override {
        if (!sort) return E_POINTER;
        *sort = m_sort ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_TopologicalSort(VARIANT_BOOL sort) override {
        m_sort = sort != VARIANT_FALSE;
        return S_OK;
    }

    // Looks by name and type without regard to the workspace. An unqualified name can fit several
    // datasets, such as "a.roads" and "b.roads"; the one with the lowest index is returned.
    HRESULT FindDataset(LPCOLESTR name, tavoDatasetType type, LONG* index) override {
        if (!index) return E_POINTER;
        *index = -1;
        return com::Guard(IReplicaDescriptionExtended::iid, [&]() -> HRESULT {
            std::u16string_view wanted = TextView(name);
            for (size_t i = 0; i < m_datasets.size(); ++i) {
                ComPtr<IDatasetName> dn(m_datasets[i].name.Get());
                BString n;
                tavoDatasetType t = tavoDTAny;
                if (dn && SUCCEEDED(dn->get_Type(&t)) && t == type && SUCCEEDED(dn->get_Name(&n)) &&
                    NameMatches(wanted, n.view())) {
                    *index = static_cast<LONG>(i);
                    return S_OK;
                }
            }
            return S_FALSE;
        });
    }

    HRESULT get_SyncDataOptions(LONGLONG* options) override {
        if (!options) return E_POINTER;
        *options = m_options;
        return S_OK;
    }
    HRESULT put_SyncDataOptions(LONGLONG options) override {
        m_options = options;
        return S_OK;
    }

    HRESULT get_WhereClause(LONG index, BSTR* clause) override {
        if (!clause) return E_POINTER;
        *clause = nullptr;
        if (HRESULT hr = CheckIndex(index); FAILED(hr)) return hr;
        return OutText(m_datasets[static_cast<size_t>(index)].where, clause);
    }
    HRESULT put_WhereClause(LONG index, LPCOLESTR clause) override {
        if (HRESULT hr = CheckIndex(index); FAILED(hr)) return hr;
        return com::Guard(IReplicaDescriptionFilter::iid, [&]() -> HRESULT {
            // The copy that is checked is the one that gets stored. When it is refused, the clause
            // set before remains in force.
            std::u16string text = ToText(clause);
            // A clause from outside the library: one balanced expression and nothing more.
            if (!IsSafeOutsideWhereClause(text))
                return Fail(E_INVALIDARG, IReplicaDescriptionFilter::iid, u"The where clause is not one expression.");
            m_datasets[static_cast<size_t>(index)].where = std::move(text);
            return S_OK;
        });
    }
    HRESULT get_UseGeometry(LONG index, VARIANT_BOOL* use) override {
        if (!use) return E_POINTER;
        if (HRESULT hr = CheckIndex(index); FAILED(hr)) return hr;
        *use = m_datasets[static_cast<size_t>(index)].useGeometry ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_UseGeometry(LONG index, VARIANT_BOOL use) override {
        if (HRESULT hr = CheckIndex(index); FAILED(hr)) return hr;
        m_datasets[static_cast<size_t>(index)].useGeometry = use != VARIANT_FALSE;
        return S_OK;
    }
    // The geometry and its spatial relation are shared by the whole description, while the where
    // clause and the use of the geometry are set for each dataset.
    HRESULT get_FilterGeometry(IUnknown** geometry) override { return com::HandOut(m_geometry.Get(), geometry); }
    HRESULT putref_FilterGeometry(IUnknown* geometry) override {
        m_geometry = geometry;
        return S_OK;
    }
    HRESULT get_SpatialRelation(tavoSpatialRelEnum* relation) override {
        if (!relation) return E_POINTER;
        *relation = m_relation;
        return S_OK;
    }
    HRESULT put_SpatialRelation(tavoSpatialRelEnum relation) override {
        if (relation < tavoSpatialRelUndefined || relation > tavoSpatialRelRelation)
            return Fail(E_INVALIDARG, IReplicaDescriptionFilter::iid, u"The spatial relation is not one of the relations.");
        m_relation = relation;
        return S_OK;
    }

    HRESULT get_SourceObject(LONG index, IUnknown** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (HRESULT hr = CheckIndex(index); FAILED(hr)) return hr;
        // Returns only what putref_SourceObject attached, not the object Init opened. S_FALSE with
        // null means that nothing is attached; attaching null brings that state back.
        const ComPtr<IUnknown>& attached = m_datasets[static_cast<size_t>(index)].attached;
        if (!attached) return S_FALSE;
        return attached.CopyTo(object);
    }
    HRESULT putref_SourceObject(LONG index, IUnknown* object) override {
        if (HRESULT hr = CheckIndex(index); FAILED(hr)) return hr;
        m_datasets[static_cast<size_t>(index)].attached = object;
        return S_OK;
    }

private:
    struct Dataset {
        ComPtr<IName> name;
        std::u16string key;
        ComPtr<IUnknown> object;    // the dataset, opened while the description was made
        ComPtr<IUnknown> attached;  // the object attached to it
        bool excluded = false;
        std::u16string where;
        bool useGeometry = true;
    };

    // Qualifies target names for the target: through its ISQLSyntax when it opens, else by
    // the rule of its kind (owner-qualified names keep their owner).
    class Qualifier {
    public:
        // Tries to open the target, and looks up its kind whether or not that works, since the
        // rule by kind is also the fallback when a single name cannot be qualified. A factory
        // ProgID found in no known kind leaves owners off.
        explicit Qualifier(IWorkspaceName* target) {
            ComPtr<IName> name(target);
            ComPtr<IUnknown> opened;
            if (name && SUCCEEDED(name->Open(&opened))) m_workspace = opened;
            else SetErrorInfo(0, nullptr);
            BString progId;
            target->get_WorkspaceFactoryProgID(&progId);
            for (const auto& k : kWorkspaceKinds)
                if (EqualNoCase(k.progId, progId.view())) m_ownerQualified = k.ownerQualifiedNames;
        }
        std::u16string operator()(std::u16string_view name) const {
            if (m_workspace && m_qualification) {
                BString q;
                if (SUCCEEDED(m_qualification->Qualify(m_workspace, std::u16string(name).c_str(), &q)))
                    return std::u16string(q.view());
                // The rule below still gives a name, so the error of the failed attempt must not
                // stay on the thread.
                SetErrorInfo(0, nullptr);
            }
            // Splits from the right. For "city.works.roads" the table is "roads", the rest is
            // "city.works." and loses its dot, and the owner is "works". The result is
            // "works.roads" for an owner-qualified kind and "roads" for the others. The database
            // part is dropped either way.
            std::u16string_view table = LastPart(name);
            std::u16string_view rest = name.substr(0, name.size() - table.size());
            // A name without a dot leaves the rest empty, and remove_suffix on an empty view is
            // undefined behavior.
            if (!rest.empty()) rest.remove_suffix(1);
            std::u16string_view owner = LastPart(rest);
            if (m_ownerQualified && !owner.empty()) return std::u16string(owner) + u"." + std::u16string(table);
            return std::u16string(table);
        }

    private:
        ComPtr<IWorkspace> m_workspace;
        bool m_ownerQualified = false;
        ComPtr<NameQualification> m_qualification = com::MakeObject<NameQualification>();
    };

    // Guards each access to m_datasets by index. Indexes start at zero: with three datasets, 0 to
    // 2 pass, while -1 and 3 give E_INVALIDARG.
    HRESULT CheckIndex(LONG index) const {
        if (index < 0 || static_cast<size_t>(index) >= m_datasets.size())
            return Fail(E_INVALIDARG, IReplicaDescription::iid, u"The index is outside the described datasets.");
        return S_OK;
    }

    bool m_made = false;
    std::vector<Dataset> m_datasets;
    std::vector<ComPtr<RelationshipClassEntry>> m_entries;
    ComPtr<NameMappingEnumerator> m_mappings;
    ComPtr<IWorkspaceName> m_target;
    tavoReplicaModelType m_modelType = tavoModelTypeFullGeodatabase;
    std::u16string m_outputFile;
    LONG m_kind = 0;
    bool m_sort = false;
    LONGLONG m_options = 0;
    ComPtr<IUnknown> m_geometry;
    tavoSpatialRelEnum m_relation = tavoSpatialRelIntersects;
};

}  // namespace

// The classes above are local to this source, so registering them here is what lets them be
// created by CLSID. RelationshipClassEntry is not registered because only Init makes entries. A
// ReplicaDescription made through its factory is empty until Init is called.
void RegisterModelClasses(ClassRegistry& registry) {
    registry.Register(CLSID_NamesEnumerator, u"tavoGeodatabase.NamesEnumerator", MakeFactory<NamesEnumerator>());
    registry.Register(CLSID_NameMapping, u"tavoGeodatabase.NameMapping", MakeFactory<NameMapping>());
    registry.Register(CLSID_NameMappingEnumerator, u"tavoGeodatabase.NameMappingEnumerator", MakeFactory<NameMappingEnumerator>());
    registry.Register(CLSID_NameQualification, u"tavoGeodatabase.NameQualification", MakeFactory<NameQualification>());
    registry.Register(CLSID_ReplicaDescription, u"tavoGeodatabase.ReplicaDescription", MakeFactory<ReplicaDescription>());
}

}  // namespace gdb
