#include <gtest/gtest.h>

#include <map>
#include <set>

#include "extraction/OrderedSources.h"
#include "platform/com/Heap.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/Text.h"
#include "tests/support/CountingUnknown.h"
#include "tests/support/RecordingReplicaLog.h"
#include "tests/support/RelatedClasses.h"

namespace {

using testing_support::ReplicaLogCall;
using NameList = std::vector<std::u16string>;

constexpr const char16_t* c_source = u"DataExtractionUtil::GetRelatedObjectsOrderedSources";

// A relationship class to make: its name, origin, destination and the direction its entry
// gets (-1: the entry is excluded).
struct Relationship {
    const char16_t* name;
    const char16_t* origin;
    const char16_t* destination;
    int direction = 0;
    bool ownTable = false;
};

class OrderedSources : public testing_support::RelatedClassesTest {
protected:
    // Tables of the names in this order (consecutive ids), the relationship classes, and a
    // description of all of them with the entries directed as given.
    void Make(const NameList& classes, const std::vector<Relationship>& relationships) {
        for (const std::u16string& name : classes) m_classes[name] = Class(name);
        std::vector<IUnknown*> described;
        for (const std::u16string& name : classes) described.push_back(m_classes[name]);
        for (const Relationship& r : relationships) {
            m_classes[r.name] = Relate(r.name, m_classes[r.origin], m_classes[r.destination], r.ownTable);
            described.push_back(m_classes[r.name]);
        }
        m_description = Describe(described);
        for (const Relationship& r : relationships) {
            ComPtr<IRelationshipClassEntry> entry = Entry(m_description, m_classes[r.name]);
            ASSERT_TRUE(entry) << Utf16ToUtf8(r.name);
            if (r.direction < 0) entry->put_Excluded(VARIANT_TRUE);
            else entry->put_Direction(static_cast<tavoReplicaExtractionDirection>(r.direction));
        }
    }
    void SwitchOn() { ComPtr<IReplicaDescriptionExtended>(m_description.Get())->put_TopologicalSort(VARIANT_TRUE); }
    BaseArray<IUnknown*> Input(const NameList& names) {
        BaseArray<IUnknown*> list;
        for (const std::u16string& name : names) list.Add(m_classes.at(name));
        return list;
    }
    // The names of what came out.
    NameList Order(const NameList& input, bool includeAll = false, HRESULT expected = S_OK) {
        BaseArray<IUnknown*> sorted;
        EXPECT_EQ(DataExtractionUtil::GetRelatedObjectsOrderedSources(Input(input), m_description, includeAll, sorted),
                  expected);
        NameList names = Names(sorted);
        sorted.ReleaseAll();
        return names;
    }
    // The messages of the lines of one source.
    std::vector<std::u16string> Messages(const std::u16string& source) {
        std::vector<std::u16string> messages;
        for (const ReplicaLogCall& line : m_log.Record().Lines())
            if (line.source == source) messages.push_back(line.message);
        return messages;
    }

    testing_support::ScopedRecordingReplicaLog m_log;
    std::map<std::u16string, ComPtr<IUnknown>> m_classes;
    ComPtr<IReplicaDescription> m_description;
};

// The fallback ordering, include-all flag clear: classes that only lead first, then the
// followers as the reordering steps leave them.
struct FallbackCase {
    const char* name;
    NameList classes;  // in creation order
    std::vector<Relationship> relationships;
    NameList input;
    NameList sorted;
};

class OrderedSourcesFallback : public OrderedSources, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(OrderedSourcesFallback, LeadersFirstThenTheFollowersInRelationshipOrder) {
    const FallbackCase& c = GetParam();
    Make(c.classes, c.relationships);
    EXPECT_EQ(Order(c.input), c.sorted);
    std::u16string joined;
    for (const std::u16string& name : c.sorted) joined += (joined.empty() ? u"" : u", ") + name;
    std::vector<std::u16string> messages = Messages(c_source);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), u"Sorted objects: " + joined);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderedSourcesFallback,
    ::testing::Values(
        // X and Y are unrelated: each call puts the second into the successor list, and
        // each of seven steps swaps them.
        FallbackCase{"TwoFollowersOfOneLeader",
                     {u"P", u"X", u"Y"},
                     {{u"PX", u"P", u"X"}, {u"PY", u"P", u"Y"}},
                     {u"P", u"X", u"Y"},
                     {u"P", u"Y", u"X"}},
        FallbackCase{"TheLeaderComesFirstWhereverItStands",
                     {u"P", u"X", u"Y"},
                     {{u"PX", u"P", u"X"}, {u"PY", u"P", u"Y"}},
                     {u"X", u"P", u"Y"},
                     {u"P", u"Y", u"X"}},
        FallbackCase{"AChainGivenBackwards",
                     {u"P", u"X", u"Y", u"Z"},
                     {{u"PX", u"P", u"X"}, {u"XY", u"X", u"Y"}, {u"YZ", u"Y", u"Z"}},
                     {u"P", u"Z", u"Y", u"X"},
                     {u"P", u"X", u"Y", u"Z"}},
        // Direction 1: the destination leads.
        FallbackCase{"ADestinationThatLeads",
                     {u"P", u"X", u"Y"},
                     {{u"XP", u"X", u"P", 1}, {u"PY", u"P", u"Y"}},
                     {u"Y", u"X", u"P"},
                     {u"P", u"X", u"Y"}},
        // Q's one relationship class is excluded: Q neither leads nor follows.
        FallbackCase{"AClassWithoutCountingRelationshipsIsDropped",
                     {u"P", u"X", u"Q"},
                     {{u"PX", u"P", u"X"}, {u"QX", u"Q", u"X", -1}},
                     {u"P", u"X", u"Q"},
                     {u"P", u"X"}}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

// F1, F2, F3 in the feature dataset FD (F2 unrelated), tables T (unrelated) and U, the
// relationship class Plain (F1 to F3) and Owners (U to F1, with a table of its own).
TEST_F(OrderedSources, FeatureDatasetsOpenUpAndUnrelatedDatasetsStayOutUnlessAllAreAsked) {
    ComPtr<IFeatureDataset> fd = FeatureDataset(u"FD");
    m_classes[u"FD"] = ComPtr<IUnknown>(fd.Get());
    for (const char16_t* name : {u"F1", u"F2", u"F3"}) m_classes[name] = FeatureClassIn(fd, name);
    for (const char16_t* name : {u"T", u"U"}) m_classes[name] = Class(name);
    m_classes[u"Plain"] = Relate(u"Plain", m_classes[u"F1"], m_classes[u"F3"]);
    m_classes[u"Owners"] = Relate(u"Owners", m_classes[u"U"], m_classes[u"F1"], true);
    m_classes[u"Workspace"] = ComPtr<IUnknown>(m_ws.Get());
    m_description = Describe({m_classes[u"F1"], m_classes[u"F2"], m_classes[u"F3"], m_classes[u"T"], m_classes[u"U"]});

    struct Case {
        const char* name;
        NameList input;
        bool includeAll;
        std::u16string expanded;
    } cases[] = {
        {"related classes only", {u"FD", u"T", u"U", u"Owners", u"Plain", u"Workspace"}, false, u"F1, F3, U"},
        {"all classes", {u"FD", u"T", u"U", u"Owners", u"Plain", u"Workspace"}, true, u"F1, F3, T, U, Owners"},
        {"a class given twice is there twice", {u"FD", u"F1"}, false, u"F1, F3, F1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_log.Record().calls.clear();
        NameList sorted = Order(k.input, k.includeAll);
        std::vector<std::u16string> messages = Messages(c_source);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), u"Input Objects : " + k.expanded);
        // With every class asked for and no switch, they come out as expanded.
        if (k.includeAll) {
            EXPECT_EQ(sorted, (NameList{u"F1", u"F3", u"T", u"U", u"Owners"}));
        }
    }
}

// P leads to X (twice: PX, and Owners with a table of its own) and to Y; T is unrelated.
TEST_F(OrderedSources, WithTheSwitchTheGraphSortsTheExpandedList) {
    Make({u"P", u"X", u"Y", u"T"}, {{u"PX", u"P", u"X"}, {u"PY", u"P", u"Y"}, {u"Owners", u"P", u"X", 0, true}});
    SwitchOn();
    struct Case {
        const char* name;
        bool includeAll;
        NameList sorted;
        std::u16string graphLine;
    } cases[] = {
        {"related classes", false, {u"P", u"Y", u"X"}, u"Sorted objects: P--> Y--> X"},
        // Node order T, P, X, Y; the relationship class with a table comes after the classes.
        {"all classes", true, {u"P", u"Y", u"X", u"T", u"Owners"}, u"Sorted objects: P--> Y--> X--> T--> Owners"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_log.Record().calls.clear();
        EXPECT_EQ(Order({u"T", u"P", u"X", u"Y", u"Owners"}, k.includeAll), k.sorted);
        // The graph's lines stand in place of the operation's own.
        EXPECT_EQ(Messages(c_source).size(), 1u);
        EXPECT_EQ(Messages(u"ReplicationObjectGraph::TopologicalSort"),
                  (std::vector<std::u16string>{u"Using Topological sort to order relationships.", k.graphLine}));
    }
}

TEST_F(OrderedSources, ACycleIsLoggedAndTheFallbackOrdersTheClasses) {
    Make({u"A", u"B"}, {{u"AB", u"A", u"B"}, {u"BA", u"B", u"A"}});
    SwitchOn();
    EXPECT_EQ(Order({u"B", u"A"}), (NameList{u"A", u"B"}));
    EXPECT_EQ(Messages(u"ReplicationObjectGraph::LogCycle").size(), 1u);
    EXPECT_TRUE(Messages(u"ReplicationObjectGraph::TopologicalSort").empty());
    EXPECT_EQ(Messages(c_source), (std::vector<std::u16string>{u"Input Objects : B, A", u"Sorted objects: A, B"}));
}

// On the topological path a class whose relationship classes are all excluded is a node
// without edges; the fallback drops it.
TEST_F(OrderedSources, ExcludedRelationshipClassesCountForNothing) {
    Make({u"P", u"X", u"Q"}, {{u"PX", u"P", u"X"}, {u"QX", u"Q", u"X", -1}});
    EXPECT_EQ(Order({u"P", u"X", u"Q"}), (NameList{u"P", u"X"}));
    SwitchOn();
    EXPECT_EQ(Order({u"P", u"X", u"Q"}), (NameList{u"Q", u"P", u"X"}));
}

// Four followers B, C, D, E whose successor list keeps changing size (2, 1, 2, 1, ...): the
// steps end after 2 x 4 of them, and the followers go out as they then stand. F has no
// relationship class and stays out.
TEST_F(OrderedSources, ReorderingStepsEndAtTheirCap) {
    Make({u"A", u"B", u"C", u"D", u"E", u"F"},
         {{u"DC", u"D", u"C", 2}, {u"EC", u"E", u"C", 2}, {u"AB", u"A", u"B"}, {u"ED", u"E", u"D", 2}});
    EXPECT_EQ(Order({u"A", u"B", u"C", u"D", u"E", u"F"}), (NameList{u"A", u"B", u"C", u"D", u"E"}));
    EXPECT_EQ(Messages(c_source),
              (std::vector<std::u16string>{
                  u"Input Objects : A, B, C, D, E",
                  u"Related classes still moving after 8 reordering steps; their order stands as it is.",
                  u"Sorted objects: A, B, C, D, E"}));
}

TEST_F(OrderedSources, ANullDescriptionTouchesNothing) {
    Make({u"P"}, {});
    testing_support::CountingUnknown held;
    BaseArray<IUnknown*> sorted;
    sorted.Add(&held);
    EXPECT_EQ(DataExtractionUtil::GetRelatedObjectsOrderedSources(Input({u"P"}), nullptr, true, sorted), E_POINTER);
    EXPECT_EQ(sorted.Count(), 1);
    EXPECT_EQ(held.Refs(), 1);
    EXPECT_EQ(m_log.Created(), 0);
}

TEST_F(OrderedSources, FindsTheRelationshipClassBetweenTwoClasses) {
    Make({u"P", u"X", u"Y", u"S"}, {{u"PX", u"P", u"X"}, {u"SS", u"S", u"S"}, {u"XP", u"X", u"P"}});
    struct Case {
        const char16_t* first;
        const char16_t* second;
        HRESULT result;
        const char16_t* found;
    } cases[] = {
        {u"P", u"X", S_OK, u"PX"},
        {u"X", u"P", S_OK, u"PX"},  // the first in X's enumeration order
        {u"S", u"S", S_OK, u"SS"},
        {u"P", u"S", S_FALSE, u""},
        {u"Y", u"P", S_FALSE, u""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Utf16ToUtf8(std::u16string(k.first) + u"-" + k.second));
        ComPtr<IRelationshipClass> found;
        EXPECT_EQ(DataExtractionUtil::FindRelationshipClassBetween(ComPtr<IObjectClass>(m_classes[k.first]),
                                                                   ComPtr<IObjectClass>(m_classes[k.second]), &found),
                  k.result);
        EXPECT_EQ(Name(found), k.found);
    }
    EXPECT_EQ(DataExtractionUtil::FindRelationshipClassBetween(ComPtr<IObjectClass>(m_classes[u"P"]),
                                                               ComPtr<IObjectClass>(m_classes[u"X"]), nullptr),
              E_POINTER);
    EXPECT_TRUE(DataExtractionUtil::HasRelationshipClasses(ComPtr<IObjectClass>(m_classes[u"S"])));
    EXPECT_FALSE(DataExtractionUtil::HasRelationshipClasses(ComPtr<IObjectClass>(m_classes[u"Y"])));
    EXPECT_FALSE(DataExtractionUtil::HasRelationshipClasses(nullptr));
}

// An object class that reads its relationship classes from a real class until its budget
// of reads is spent; then the read fails. It is no catalog entry, so never a graph node.
class FailingClass : public testing_support::CountingObject<IObjectClass>, public IDataset {
public:
    FailingClass(IUnknown* inner, int reads) : m_class(inner), m_dataset(inner), m_reads(reads) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IDataset::iid) {
            *ppv = static_cast<IDataset*>(this);
            AddRef();
            return S_OK;
        }
        return CountingObject<IObjectClass>::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return CountingObject<IObjectClass>::AddRef(); }
    ULONG Release() override { return CountingObject<IObjectClass>::Release(); }
    HRESULT get_ObjectClassID(LONG* id) override { return m_class->get_ObjectClassID(id); }
    HRESULT get_AliasName(BSTR* alias) override { return m_class->get_AliasName(alias); }
    HRESULT get_RelationshipClasses(tavoRelRole role, IEnumRelationshipClass** classes) override {
        if (m_reads-- <= 0) return E_UNEXPECTED;
        return m_class->get_RelationshipClasses(role, classes);
    }
    HRESULT get_Name(BSTR* name) override { return m_dataset->get_Name(name); }
    HRESULT get_FullName(IName** name) override { return m_dataset->get_FullName(name); }
    HRESULT get_BrowseName(BSTR* name) override { return m_dataset->get_BrowseName(name); }
    HRESULT get_Type(tavoDatasetType* type) override { return m_dataset->get_Type(type); }
    HRESULT get_Category(BSTR* category) override { return m_dataset->get_Category(category); }
    HRESULT get_Workspace(IWorkspace** workspace) override { return m_dataset->get_Workspace(workspace); }
    HRESULT CanDelete(VARIANT_BOOL* canDelete) override { return m_dataset->CanDelete(canDelete); }
    HRESULT Delete() override { return E_NOTIMPL; }

private:
    ComPtr<IObjectClass> m_class;
    ComPtr<IDataset> m_dataset;
    int m_reads;
};

// W stands for X: it follows P (it is not PX's origin), and its third read of
// relationship classes, in the first reordering pass, fails.
TEST_F(OrderedSources, AFailingOrderingKeepsTheLeadersAndReleasesTheFollowers) {
    Make({u"P", u"X"}, {{u"PX", u"P", u"X"}});
    FailingClass w(m_classes[u"X"], 2);
    BaseArray<IUnknown*> input = Input({u"P"});
    input.Add(static_cast<IObjectClass*>(&w));
    input.Add(m_classes[u"X"]);
    BaseArray<IUnknown*> sorted;
    EXPECT_EQ(DataExtractionUtil::GetRelatedObjectsOrderedSources(input, m_description, false, sorted), E_UNEXPECTED);
    EXPECT_EQ(Names(sorted), (NameList{u"P"}));
    sorted.ReleaseAll();
    EXPECT_EQ(w.Refs(), 1);
    EXPECT_FALSE(w.Misused());
    EXPECT_EQ(Messages(c_source), (std::vector<std::u16string>{u"Input Objects : P, X, X"}));
}

// One pass over P, X and Owners: the relationship class moves towards the end, X and P
// change places, and Owners (no relationship class between X and it) becomes a successor.
TEST_F(OrderedSources, OneOrderingRunMovesRelationshipClassesBackAndOriginsForward) {
    Make({u"P", u"X"}, {{u"PX", u"P", u"X"}, {u"Owners", u"P", u"X", 0, true}});
    BaseArray<IUnknown*> list = Input({u"Owners", u"X", u"P"});
    BaseArray<IUnknown*> successors;
    EXPECT_EQ(DataExtractionUtil::OrderClassesByRelationships(list, m_description, successors), S_OK);
    EXPECT_EQ(Names(list), (NameList{u"P", u"X", u"Owners"}));
    EXPECT_EQ(Names(successors), (NameList{u"Owners"}));
    EXPECT_EQ(DataExtractionUtil::JoinDatasetNames(list), u"P, X, Owners");

    FailingClass w(m_classes[u"X"], 0);
    BaseArray<IUnknown*> failing = Input({u"P"});
    failing.InsertAt(static_cast<IObjectClass*>(&w), 0);
    BaseArray<IUnknown*> none;
    EXPECT_EQ(DataExtractionUtil::OrderClassesByRelationships(failing, m_description, none), E_UNEXPECTED);
}

// Each allocation of the ordering fails in turn, on the topological path, on the fallback
// and through a logged cycle: every call ends, and what it made is gone once the caller has
// released what it handed out.
TEST_F(OrderedSources, FailingAllocationsLeakNothing) {
    Make({u"P", u"X", u"Y", u"A", u"B"}, {{u"PX", u"P", u"X"}, {u"XY", u"X", u"Y"}, {u"AB", u"A", u"B"}, {u"BA", u"B", u"A"}});
    auto forget = [&] {
        m_log.Record().calls.clear();
        m_log.Record().calls.shrink_to_fit();
        gdbtest::ErrorText();
    };
    struct Case {
        const char* name;
        VARIANT_BOOL topological;
        NameList input;
        NameList sorted;
    } cases[] = {
        {"fallback", VARIANT_FALSE, {u"Y", u"X", u"P"}, {u"P", u"X", u"Y"}},
        {"topological sort", VARIANT_TRUE, {u"Y", u"X", u"P"}, {u"P", u"X", u"Y"}},
        {"cycle", VARIANT_TRUE, {u"B", u"A"}, {u"A", u"B"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ComPtr<IReplicaDescriptionExtended>(m_description.Get())->put_TopologicalSort(k.topological);
        BaseArray<IUnknown*> input = Input(k.input);
        // A first call, so that what the workspace keeps for later calls is there already.
        EXPECT_EQ(Order(k.input), k.sorted);
        forget();
        bool everyAllocationFailed = false;
        std::set<HRESULT> results;
        for (int nth = 1; nth < 5000 && !everyAllocationFailed; ++nth) {
            const int64_t live = com::LiveBlocks();
            const int64_t attempts = com::AllocationAttempts();
            BaseArray<IUnknown*> sorted;
            HRESULT hr;
            {
                com::ScopedAllocationFailure fail(nth);
                hr = DataExtractionUtil::GetRelatedObjectsOrderedSources(input, m_description, false, sorted);
            }
            everyAllocationFailed = com::AllocationAttempts() - attempts < nth;
            results.insert(hr);
            EXPECT_TRUE(hr == S_OK || FAILED(hr)) << nth;
            sorted.ReleaseAll();
            forget();
            EXPECT_EQ(com::LiveBlocks(), live) << nth;
        }
        EXPECT_TRUE(everyAllocationFailed);
        EXPECT_TRUE(results.count(E_OUTOFMEMORY));
    }
}

}  // namespace
