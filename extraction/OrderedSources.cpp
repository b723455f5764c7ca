/*
 * Puts the classes of an extraction in an order that follows their relationships, so that the
 * class a relationship's direction starts from comes before the one it leads to. The input is
 * first expanded into single classes, from which a graph is built. The graph's topological sort
 * gives the result when the description asks for it and there is no cycle. Otherwise classes are
 * split by role, and the following ones are reordered by repeated passes over neighbours. Objects
 * put into the result on that second path carry a reference of their own, while successor lists
 * only borrow pointers.
 */
#include "extraction/OrderedSources.h"

#include <algorithm>
#include <new>

#include "extraction/ReplicationObjectGraph.h"
#include "extraction/internal/RelationshipEntries.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ReplicaFileLog.h"
#include "platform/ulmix/String.h"

namespace DataExtractionUtil {

namespace {

// The log is asked about this level before a message is built, so the joining of names costs
// nothing when debug messages are off.
constexpr LONG c_levelDebug = 100;
constexpr LONG c_codeDebug = 102003;
constexpr const OLECHAR* c_source = u"DataExtractionUtil::GetRelatedObjectsOrderedSources";
// Seven steps settle a successor list of steady size; a size that keeps changing ends
// the steps at the latest after twice as many steps as there are following classes.
constexpr LONG c_settlingSteps = 7;

// Appends the object with a reference of its own.
bool AddHeld(BaseArray<IUnknown*>& array, IUnknown* object) {
    // The reference is taken only after the array has accepted the pointer; the other way round, a
    // failed add would leave a reference that nobody releases.
    if (!array.Add(object)) return false;
    object->AddRef();
    return true;
}

// Compares plain pointers, which is enough here: the successor list is filled from the slots of
// the very list being ordered.
bool Contains(const BaseArray<IUnknown*>& array, IUnknown* object) {
    return std::find(array.begin(), array.end(), object) != array.end();
}

// An object that is no object class converts to null and so counts as having no relationships.
bool HasRelationships(IUnknown* object) { return HasRelationshipClasses(ComPtr<IObjectClass>(object)); }

// The classes to order: feature datasets opened up into their related feature classes.
HRESULT Expand(const BaseArray<IUnknown*>& datasets, bool includeAll, BaseArray<IUnknown*>& expanded) {
    for (IUnknown* element : datasets) {
        ComPtr<IDataset> dataset(element);
        tavoDatasetType type = tavoDTAny;
        // An element that is no dataset or does not tell its type is left out without an error;
        // running out of memory is the only failure of this function.
        if (!dataset || FAILED(dataset->get_Type(&type))) continue;
        bool keep = false;
        switch (type) {
            case tavoDTFeatureDataset: {
                ComPtr<IFeatureDataset> featureDataset(element);
                ComPtr<IEnumDataset> members;
                if (!featureDataset || FAILED(featureDataset->get_Datasets(&members)) || !members) break;
                ComPtr<IDataset> member;
                while (members->Next(&member) == S_OK && member) {
                    // The test for relationships applies to members even with includeAll, which
                    // widens only the choice among elements given directly.
                    if (!ComPtr<IFeatureClass>(member.Get()) || !HasRelationships(member)) continue;
                    ComPtr<IUnknown> unknown(member.Get());
                    if (!AddHeld(expanded, unknown)) return E_OUTOFMEMORY;
                }
                break;
            }
            case tavoDTFeatureClass:
            case tavoDTTable:
            case tavoDTRasterCatalog:
                keep = includeAll || HasRelationships(element);
                break;
            case tavoDTRelationshipClass:
                // Only a relationship class that also answers as a table is kept, and only with
                // includeAll.
                keep = includeAll && ComPtr<ITable>(element);
                break;
            default:
                break;
        }
        if (keep && !AddHeld(expanded, element)) return E_OUTOFMEMORY;
    }
    return S_OK;
}

struct Roles {
    LONG leads = 0;
    LONG follows = 0;
};

// How often the class stands at the start and at the end of the direction that the
// description's entries give its relationship classes; classes without an entry, or whose
// entry is excluded, count for nothing.
Roles CountRoles(IUnknown* object, IReplicaDescriptionEntries* entries) {
    Roles roles;
    ComPtr<IObjectClass> cls(object);
    ComPtr<IEnumRelationshipClass> classes;
    // Any role is asked for, so relationship classes are found whether the object is their origin
    // or their destination.
    if (!cls || FAILED(cls->get_RelationshipClasses(tavoRelRoleAny, &classes)) || !classes) return roles;
    ComPtr<IRelationshipClass> rel;
    while (classes->Next(&rel) == S_OK && rel) {
        ComPtr<IRelationshipClassEntry> entry = extraction::FindRelationshipEntry(entries, rel);
        VARIANT_BOOL excluded = VARIANT_FALSE;
        tavoReplicaExtractionDirection direction = tavoExtractionDirectionNone;
        ComPtr<IObjectClass> origin;
        if (!entry || FAILED(entry->get_Excluded(&excluded)) || excluded == VARIANT_TRUE ||
            FAILED(entry->get_Direction(&direction)) || FAILED(rel->get_OriginClass(&origin)))
            continue;
        // The direction decides which end leads. With a forward entry the origin gets a lead and
        // the destination a follow; with a backward entry it is the reverse. Every other entry
        // that gets this far counts as a follow.
        const bool isOrigin = IsSameObject(origin.Get(), object);
        if ((isOrigin && direction == tavoExtractionDirectionForward) ||
            (!isOrigin && direction == tavoExtractionDirectionBackward))
            ++roles.leads;
        else
            ++roles.follows;
    }
    return roles;
}

// The classes of the successor list move to the front of the list, keeping their order
// among themselves.
void MoveToFront(BaseArray<IUnknown*>& list, const BaseArray<IUnknown*>& successors) {
    // Goes from the last successor to the first, because each move puts its class in front of
    // those moved before. With the list A B C D and the successors B D, moving D gives D A B C and
    // moving B then gives B D A C. The rotation shifts the classes in between by one place and
    // loses none, so references held by the list stay balanced.
    for (LONG i = successors.Count() - 1; i >= 0; --i) {
        IUnknown** found = std::find(list.begin(), list.end(), successors[i]);
        if (found != list.end()) std::rotate(list.begin(), found, found + 1);
    }
}

// The fallback ordering: the classes that only lead, then those that follow, put in order
// by the reordering steps.
HRESULT OrderByRoles(const BaseArray<IUnknown*>& expanded, IReplicaDescription* description, bool includeAll,
                     IReplicaFileLog* log, bool debug, BaseArray<IUnknown*>& sorted) {
    ComPtr<IReplicaDescriptionEntries> entries(description);
    InterfaceArray<IUnknown> followers;  // released on every way out
    for (IUnknown* object : expanded) {
        const Roles roles = CountRoles(object, entries);
        bool added = true;
        // With includeAll every object goes straight to the result in its expanded order, and the
        // steps below have nothing to do. Without it, a class that both leads and follows is a
        // follower, and one with neither role fits no branch and is left out.
        if (includeAll || (roles.follows == 0 && roles.leads > 0)) added = AddHeld(sorted, object);
        else if (roles.follows > 0) added = AddHeld(followers, object);
        if (!added) return E_OUTOFMEMORY;
    }

    BaseArray<IUnknown*> successors;
    HRESULT hr = OrderClassesByRelationships(followers, description, successors);
    if (FAILED(hr)) return hr;
    // Up to three followers the cap is the seven steps themselves, as twice three is only 6; with
    // ten followers it is 20.
    const LONG cap = std::max(c_settlingSteps, 2 * followers.Count());
    // The neighbour passes can order only classes that come to stand next to each other. Moving
    // the successors to the front gives the list new neighbours, and the passes then run again. An
    // empty successor list means that the passes met no unrelated neighbours, so nothing is left
    // to move.
    for (LONG step = 1; successors.Count() > 0; ++step) {
        MoveToFront(followers, successors);
        const LONG before = successors.Count();
        // The ordering only appends to the successor list, so it must start empty in each step;
        // otherwise its size could not shrink and the comparison below would tell nothing.
        successors = BaseArray<IUnknown*>();
        hr = OrderClassesByRelationships(followers, description, successors);
        if (FAILED(hr)) return hr;
        // An unchanged size ends the steps only from the seventh on, since it may stay the same
        // for a step or two while the order still changes.
        if (successors.Count() == 0 || (successors.Count() == before && step >= c_settlingSteps)) break;
        if (step >= cap) {
            if (debug) {
                String message;
                message.Format(u"Related classes still moving after %ld reordering steps; their order stands as it is.",
                               step);
                log->LogMessage(c_source, u"", u"", message, c_levelDebug, c_codeDebug);
            }
            break;
        }
    }

    // The follower array releases its own references when it goes out of scope, so the result
    // needs one more for each object. When this fails part way, the objects added so far stay in
    // the result.
    for (IUnknown* object : followers)
        if (!AddHeld(sorted, object)) return E_OUTOFMEMORY;
    if (debug) {
        String message;
        message.Format(u"Sorted objects: %s", JoinDatasetNames(sorted));
        log->LogMessage(c_source, u"", u"", message, c_levelDebug, c_codeDebug);
    }
    return S_OK;
}

}  // namespace

HRESULT GetRelatedObjectsOrderedSources(const BaseArray<IUnknown*>& datasets, IReplicaDescription* description,
                                        bool includeAll, BaseArray<IUnknown*>& sorted) {
    if (!description) return E_POINTER;
    try {
        // Declared before the graph, so it is destroyed after it and the classes stay referenced
        // for as long as the graph exists.
        InterfaceArray<IUnknown> expanded;
        if (FAILED(Expand(datasets, includeAll, expanded))) return E_OUTOFMEMORY;

        ComPtr<IReplicaFileLog> log;
        AfCreateInstance(CLSID_ReplicaFileLog, log);  // without a log nothing is logged
        VARIANT_BOOL enabled = VARIANT_FALSE;
        const bool debug = log && SUCCEEDED(log->WillLog(c_levelDebug, &enabled)) && enabled == VARIANT_TRUE;
        if (debug) {
            String message;
            message.Format(u"Input Objects : %s", JoinDatasetNames(expanded));
            log->LogMessage(c_source, u"", u"", message, c_levelDebug, c_codeDebug);
        }

        // The switch counts as off when the description lacks the extended side or cannot be read,
        // which leads to the ordering by roles.
        VARIANT_BOOL topologicalSort = VARIANT_FALSE;
        if (ComPtr<IReplicaDescriptionExtended> extended(description); extended)
            if (FAILED(extended->get_TopologicalSort(&topologicalSort))) topologicalSort = VARIANT_FALSE;
        ReplicationObjectGraph graph(expanded, description);
        // The cycle search runs, and logs a cycle, whatever the switch says.
        if (!graph.HasCycle() && topologicalSort == VARIANT_TRUE) return graph.TopologicalSort(sorted);
        return OrderByRoles(expanded, description, includeAll, log, debug, sorted);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Works like a bubble sort over neighbours, with the relationship's direction as the comparison.
// It reorders the list in place and collects in successors each class that stood behind an
// unrelated one. Those pointers carry no reference and are valid only while the list's owner holds
// the objects. The caller must pass an empty successor list to learn about this run alone.
HRESULT OrderClassesByRelationships(BaseArray<IUnknown*>& list, IReplicaDescription* description,
                                    BaseArray<IUnknown*>& successors) {
    ComPtr<IReplicaDescriptionEntries> entries(description);
    const LONG n = list.Count();
    // The signed count matters: for an empty list n - 1 is -1 and neither loop runs. Five classes
    // take 4 passes of 4 pairs, so up to 16 relationship lookups.
    for (LONG pass = 0; pass < n - 1; ++pass) {
        for (LONG j = 0; j < n - 1; ++j) {
            // These refer to the slots of the list, so a swap reorders the list itself, and the
            // class moved back is the first of the next pair. It can thus travel to the end in one
            // pass.
            IUnknown*& first = list[j];
            IUnknown*& second = list[j + 1];
            if (ComPtr<IRelationshipClass>(first)) {
                // A relationship class is not compared but handed back past its neighbour, so it
                // drifts behind the classes.
                std::swap(first, second);
                continue;
            }
            ComPtr<IRelationshipClass> rel;
            const HRESULT hr = FindRelationshipClassBetween(ComPtr<IObjectClass>(first), ComPtr<IObjectClass>(second), &rel);
            if (FAILED(hr)) return hr;
            if (!rel) {
                // Without a relationship there is nothing to compare, so the pair keeps its order.
                // The second class is noted once, however many passes meet it, in the order of
                // first meeting.
                if (!Contains(successors, second) && !successors.Add(second)) return E_OUTOFMEMORY;
                continue;
            }
            ComPtr<IRelationshipClassEntry> entry = extraction::FindRelationshipEntry(entries, rel);
            tavoReplicaExtractionDirection direction = tavoExtractionDirectionNone;
            ComPtr<IObjectClass> origin;
            // A related pair without a readable entry or origin also keeps its order, but it is
            // not noted as a successor.
            if (!entry || FAILED(entry->get_Direction(&direction)) || FAILED(rel->get_OriginClass(&origin))) continue;
            const bool firstIsOrigin = IsSameObject(origin.Get(), first);
            // The origin (direction 0) or the destination (direction 1) goes first.
            if ((direction == tavoExtractionDirectionForward && !firstIsOrigin) ||
                (direction == tavoExtractionDirectionBackward && firstIsOrigin))
                std::swap(first, second);
        }
    }
    return S_OK;
}

bool HasRelationshipClasses(IObjectClass* objectClass) {
    ComPtr<IEnumRelationshipClass> classes;
    if (!objectClass || FAILED(objectClass->get_RelationshipClasses(tavoRelRoleAny, &classes)) || !classes) return false;
    ComPtr<IRelationshipClass> rel;
    // One element is enough for the answer, so the enumeration is not walked further. A class
    // whose relationships cannot be read counts as having none.
    return classes->Next(&rel) == S_OK;
}

// Finds the first relationship class that joins the two, whichever of them is the origin. S_FALSE
// with a null result means there is none, or that a class was null; callers must therefore test
// the pointer, as FAILED does not catch it. If several join the pair, the enumeration order
// decides.
HRESULT FindRelationshipClassBetween(IObjectClass* first, IObjectClass* second, IRelationshipClass** found) {
    if (!found) return E_POINTER;
    *found = nullptr;
    if (!first || !second) return S_FALSE;
    ComPtr<IEnumRelationshipClass> classes;
    HRESULT hr = first->get_RelationshipClasses(tavoRelRoleAny, &classes);
    if (FAILED(hr)) return hr;
    if (!classes) return S_FALSE;
    ComPtr<IRelationshipClass> rel;
    while (classes->Next(&rel) == S_OK && rel) {
        ComPtr<IObjectClass> origin, destination;
        if (FAILED(hr = rel->get_OriginClass(&origin)) || FAILED(hr = rel->get_DestinationClass(&destination))) return hr;
        // One end must be the first class and then one end the second, so both directions pass:
        // origin A with destination B is found for A, B and for B, A.
        if (!IsSameObject(origin.Get(), first) && !IsSameObject(destination.Get(), first)) continue;
        if (IsSameObject(destination.Get(), second) || IsSameObject(origin.Get(), second)) {
            *found = rel.Detach();
            return S_OK;
        }
    }
    return S_FALSE;
}

// Elements that are no datasets are passed over, and the separator is put only before a name that
// follows other text, so two names give "A, B" and an empty array gives an empty text.
BString JoinDatasetNames(const BaseArray<IUnknown*>& datasets) {
    String text;
    for (IUnknown* element : datasets) {
        if (!ComPtr<IDataset>(element)) continue;
        if (!text.IsEmpty()) text += u", ";
        text += extraction::DatasetName(element).view();
    }
    return BString(text);
}

}  // namespace DataExtractionUtil
