#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "extraction/ReplicationObjectGraph.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/Text.h"
#include "tests/support/ClassDoubles.h"
#include "tests/support/CountingUnknown.h"
#include "tests/support/RecordingReplicaLog.h"
#include "tests/support/RelatedClasses.h"

namespace {

using testing_support::ReplicaLogCall;
using NameList = std::vector<std::u16string>;

constexpr const char16_t* c_cycleText = u"The datasets in the replica have relationship cycle(s). The first detected cycle is: ";

class RelationshipGraph : public testing_support::RelatedClassesTest {
protected:
    // Sorts a graph of the datasets; the names of what came out, or the failure.
    NameList Sort(const std::vector<IUnknown*>& datasets, IReplicaDescription* description = nullptr) {
        ReplicationObjectGraph graph(List(datasets), description);
        BaseArray<IUnknown*> sorted;
        EXPECT_EQ(graph.TopologicalSort(sorted), S_OK);
        NameList names = Names(sorted);
        sorted.ReleaseAll();
        return names;
    }
    static std::vector<ReplicaLogCall> Lines(const testing_support::ReplicaLogRecord& record) { return record.Lines(); }

    testing_support::ScopedRecordingReplicaLog m_log;
};

// Classes C1, C2, C3 (consecutive ids) and R from C1 to C3; the description holds C1, C2 and
// C3, or only C1 and C2 (then R has no entry).
TEST_F(RelationshipGraph, EdgesFollowTheDescriptionsEntries) {
    auto c = Classes(u"C", 3);
    ComPtr<IUnknown> r = Relate(u"R", c[0], c[2]);
    std::vector<IUnknown*> all{c[0], c[1], c[2]};
    ASSERT_EQ(ClassId(c[2]), ClassId(c[0]) + 2);

    struct Case {
        const char* name;
        bool describeAll;
        tavoReplicaExtractionDirection direction;
        VARIANT_BOOL excluded;
        NameList sorted;
    } cases[] = {
        {"forward", true, tavoExtractionDirectionForward, VARIANT_FALSE, {u"C2", u"C1", u"C3"}},
        {"backward", true, tavoExtractionDirectionBackward, VARIANT_FALSE, {u"C3", u"C2", u"C1"}},
        {"no direction", true, tavoExtractionDirectionNone, VARIANT_FALSE, {u"C3", u"C2", u"C1"}},
        {"excluded", true, tavoExtractionDirectionForward, VARIANT_TRUE, {u"C3", u"C2", u"C1"}},
        {"no entry", false, tavoExtractionDirectionForward, VARIANT_FALSE, {u"C3", u"C2", u"C1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ComPtr<IReplicaDescription> d = Describe(k.describeAll ? all : std::vector<IUnknown*>{c[0], c[1]});
        if (k.describeAll) {
            ComPtr<IRelationshipClassEntry> entry = Entry(d, r);
            ASSERT_TRUE(entry);
            entry->put_Direction(k.direction);
            entry->put_Excluded(k.excluded);
        } else {
            ASSERT_FALSE(Entry(d, r));
        }
        EXPECT_EQ(Sort(all, d), k.sorted);
    }
    // Without a description every relationship class runs from its origin.
    EXPECT_EQ(Sort(all), (NameList{u"C2", u"C1", u"C3"}));
}

// What becomes a node, and where the relationship classes of the list go.
TEST_F(RelationshipGraph, NodesAreTheFirstClassOfEachIdAndRelationshipClassesFollowThem) {
    auto c = Classes(u"C", 9);
    ComPtr<IUnknown> toC8 = Relate(u"ToC8", c[0], c[7]);                  // C8 is in no list below
    ComPtr<IUnknown> attributed = Relate(u"Owners", c[1], c[2], true);     // a table of its own
    ComPtr<IUnknown> plain = Relate(u"Plain", c[2], c[3]);
    testing_support::CountingUnknown other;  // neither an object class nor a relationship class

    struct Case {
        const char* name;
        std::vector<IUnknown*> list;
        NameList sorted;
    } cases[] = {
        {"no classes", {}, {}},
        {"unrelated classes come out in the reverse of node order", {c[3], c[4], c[5]}, {u"C6", u"C5", u"C4"}},
        // The ids of C1 and C9 differ by 8 and share one of the 8 buckets: node order C9, C1.
        {"ids in one bucket", {c[0], c[8]}, {u"C1", u"C9"}},
        {"the same class twice is one node", {c[1], c[0], c[1]}, {u"C1", u"C2"}},
        {"an edge to a class outside the list is none", {c[0], c[1]}, {u"C2", u"C1"}},
        {"relationship classes last, in list order",
         {plain, c[1], attributed, c[2], c[3]},
         {u"C2", u"C3", u"C4", u"Plain", u"Owners"}},
        {"null and foreign elements are skipped", {nullptr, c[0], &other, c[1]}, {u"C2", u"C1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Sort(k.list), k.sorted);
    }
    EXPECT_EQ(other.Refs(), 1);
}

// A bucket of an id is fixed by its remainder modulo the bucket count (the low bits of
// FNV-1a depend on the low bits of the bytes alone). Nine ids fill the 8 buckets; the ninth
// grows the table to 64, where C1 and C65 (ids 64 apart) share a bucket again: node order
// C1, C65, C9, C2, ..., C7, handed out reversed.
TEST_F(RelationshipGraph, NodeOrderSurvivesTheGrowthOfTheNodeTable) {
    auto c = Classes(u"C", 65);
    ASSERT_EQ(ClassId(c[64]), ClassId(c[0]) + 64);
    EXPECT_EQ(Sort({c[0], c[8], c[64], c[1], c[2], c[3], c[4], c[5], c[6]}),
              (NameList{u"C7", u"C6", u"C5", u"C4", u"C3", u"C2", u"C9", u"C65", u"C1"}));
}

TEST_F(RelationshipGraph, PrintsItselfAtDebugLevelAndNamesWhatItSorted) {
    auto c = Classes(u"C", 3);
    ComPtr<IUnknown> r = Relate(u"R13", c[0], c[2]);
    ComPtr<IUnknown> self = Relate(u"R22", c[1], c[1]);
    ComPtr<IUnknown> r21 = Relate(u"R21", c[1], c[0]);
    // C2's own edge makes a cycle; without it: R13 and R21.
    ComPtr<IReplicaDescription> d = Describe({c[0], c[1], c[2]});
    ASSERT_TRUE(Entry(d, self));
    Entry(d, self)->put_Excluded(VARIANT_TRUE);

    m_log.Record().calls.clear();
    ReplicationObjectGraph graph(List({c[0], c[1], c[2]}), d);
    std::vector<ReplicaLogCall> lines = Lines(m_log.Record());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].source, u"ReplicationObjectGraph::PrintGraph");
    EXPECT_EQ(lines[0].level, 100);
    EXPECT_EQ(lines[0].code, 102003);
    auto json = nlohmann::ordered_json::parse(Utf16ToUtf8(lines[0].message));
    auto expected = nlohmann::ordered_json::parse(R"({
        "datasets": ["C1", "C2", "C3"],
        "adjacencyList": [
            {"C1": [{"relName": "R13", "dataset": "C3"}]},
            {"C2": [{"relName": "R21", "dataset": "C1"}]},
            {"C3": []}
        ]})");
    EXPECT_EQ(json, expected) << json.dump();
    // Member order as well as content.
    EXPECT_EQ(json.dump(), expected.dump());

    m_log.Record().calls.clear();
    BaseArray<IUnknown*> sorted;
    ASSERT_EQ(graph.TopologicalSort(sorted), S_OK);
    EXPECT_EQ(Names(sorted), (NameList{u"C2", u"C1", u"C3"}));
    sorted.ReleaseAll();
    EXPECT_EQ(Lines(m_log.Record()),
              (std::vector<ReplicaLogCall>{
                  ReplicaLogCall::Line(u"ReplicationObjectGraph::TopologicalSort", u"", u"",
                                       u"Using Topological sort to order relationships.", 100, 102003),
                  ReplicaLogCall::Line(u"ReplicationObjectGraph::TopologicalSort", u"", u"",
                                       u"Sorted objects: C2--> C1--> C3", 100, 102003)}));
}

TEST_F(RelationshipGraph, BelowDebugLevelOnlyTheSortLineIsWrittenUnasked) {
    auto c = Classes(u"C", 2);
    ComPtr<IUnknown> r = Relate(u"R", c[0], c[1]);
    m_log.Record().willLogUpTo = 5;
    ReplicationObjectGraph graph(List({c[0], c[1]}), nullptr);
    EXPECT_TRUE(Lines(m_log.Record()).empty());
    m_log.Record().calls.clear();

    BaseArray<IUnknown*> sorted;
    ASSERT_EQ(graph.TopologicalSort(sorted), S_OK);
    sorted.ReleaseAll();
    // The first call after the cycle search is the line itself, no question before it.
    std::vector<ReplicaLogCall> calls = m_log.Record().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], ReplicaLogCall::Line(u"ReplicationObjectGraph::TopologicalSort", u"", u"",
                                             u"Using Topological sort to order relationships.", 100, 102003));
    EXPECT_EQ(calls[1].kind, ReplicaLogCall::Kind::WillLog);
}

// The text names the cycle from where the search met it again, then that class once more.
// Each case has classes of its own in the one workspace.
TEST_F(RelationshipGraph, TheFirstCycleIsLoggedOnceAndTheSortRefused) {
    struct Relationship {
        const char16_t* name;
        int origin, destination;
    };
    struct Case {
        const char16_t* prefix;
        std::vector<Relationship> relationships;
        std::u16string cycle;
    } cases[] = {
        {u"A", {{u"AB", 0, 1}, {u"BA", 1, 0}}, u"A1--> A2--> A1"},
        {u"S", {{u"Self", 2, 2}}, u"S3--> S3"},
        {u"D", {{u"D12", 0, 1}, {u"D23", 1, 2}, {u"D32", 2, 1}}, u"D2--> D3--> D2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Utf16ToUtf8(k.prefix));
        auto c = Classes(k.prefix, 3);
        std::vector<ComPtr<IUnknown>> rels;
        for (const Relationship& r : k.relationships) rels.push_back(Relate(r.name, c[r.origin], c[r.destination]));

        ReplicationObjectGraph graph(List({c[0], c[1], c[2]}), nullptr);
        m_log.Record().calls.clear();
        EXPECT_TRUE(graph.HasCycle());
        EXPECT_EQ(Lines(m_log.Record()),
                  (std::vector<ReplicaLogCall>{ReplicaLogCall::Line(u"ReplicationObjectGraph::LogCycle", u"", u"",
                                                                    c_cycleText + k.cycle, 2, 102001)}));
        m_log.Record().calls.clear();
        EXPECT_TRUE(graph.HasCycle());

        testing_support::CountingUnknown held;
        BaseArray<IUnknown*> sorted;
        sorted.Add(&held);
        EXPECT_EQ(graph.TopologicalSort(sorted), MakeHResult(0x80042185));
        EXPECT_EQ(gdbtest::ErrorText(), u"The relationships of the datasets form a cycle.");
        EXPECT_EQ(sorted.Count(), 1);
        EXPECT_EQ(held.Refs(), 1);
        EXPECT_TRUE(m_log.Record().calls.empty());
    }
}

TEST_F(RelationshipGraph, TheSortReleasesWhatTheArrayHeldAndHandsOutReferences) {
    auto c = Classes(u"C", 2);
    auto* held = new testing_support::CountingUnknown;  // counted, never deleted by Release
    BaseArray<IUnknown*> sorted;
    sorted.Add(held);
    {
        ReplicationObjectGraph graph(List({c[0], c[1]}), nullptr);
        ASSERT_EQ(graph.TopologicalSort(sorted), S_OK);
    }
    EXPECT_EQ(held->Refs(), 0);
    EXPECT_FALSE(held->Misused());
    delete held;
    // The graph is gone; what it handed out is the caller's: the classes themselves.
    ASSERT_EQ(sorted.Count(), 2);
    EXPECT_TRUE(IsSameObject(sorted[0], c[1].Get()));
    EXPECT_TRUE(IsSameObject(sorted[1], c[0].Get()));
    EXPECT_EQ(Names(sorted), (NameList{u"C2", u"C1"}));
    sorted.ReleaseAll();
}

TEST_F(RelationshipGraph, WorksWithoutALogOrTheEntryLookup) {
    auto c = Classes(u"C", 2);
    ComPtr<IUnknown> r = Relate(u"R", c[0], c[1]);
    ComPtr<IUnknown> back = Relate(u"Back", c[1], c[0]);
    {
        // No log can be made: the cycle is still found, silently.
        ScopedClassOverride noLog(CLSID_ReplicaFileLog, [](IUnknown*, REFIID, void** ppv) -> HRESULT {
            *ppv = nullptr;
            return E_OUTOFMEMORY;
        });
        ReplicationObjectGraph graph(List({c[0], c[1]}), nullptr);
        EXPECT_TRUE(graph.HasCycle());
        BaseArray<IUnknown*> sorted;
        EXPECT_EQ(graph.TopologicalSort(sorted), MakeHResult(0x80042185));
        gdbtest::ErrorText();
    }
    EXPECT_TRUE(m_log.Record().calls.empty());

    // A description that cannot look up entries gives no edges.
    struct BareDescription : testing_support::CountingObject<IReplicaDescription> {
        HRESULT Init(IEnumName*, IWorkspaceName*, tavoReplicaModelType) override { return E_NOTIMPL; }
        HRESULT get_DatasetNames(IEnumName**) override { return E_NOTIMPL; }
        HRESULT get_DatasetCount(LONG*) override { return E_NOTIMPL; }
        HRESULT get_DatasetName(LONG, IName**) override { return E_NOTIMPL; }
        HRESULT FindDatasetName(IName*, LONG*) override { return E_NOTIMPL; }
        HRESULT get_Excluded(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
        HRESULT put_Excluded(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
        HRESULT get_ModelType(tavoReplicaModelType*) override { return E_NOTIMPL; }
        HRESULT get_TargetWorkspaceName(IWorkspaceName**) override { return E_NOTIMPL; }
    } bare;
    {
        ReplicationObjectGraph graph(List({c[0], c[1]}), &bare);
        EXPECT_FALSE(graph.HasCycle());
        EXPECT_EQ(bare.Refs(), 2);
    }
    EXPECT_EQ(bare.Refs(), 1);
    EXPECT_EQ(Sort({c[0], c[1]}, &bare), (NameList{u"C2", u"C1"}));
}

// A chain of 100000 classes is searched and sorted as a chain of three is, in time and on
// the thread's stack (a search that recursed once per class would need a stack as deep as
// the chain).
TEST_F(RelationshipGraph, AChainLongerThanAStackIsSearchedAndSorted) {
    constexpr LONG c_length = 100000;
    std::vector<ComPtr<testing_support::ClassDouble>> chain;
    BaseArray<IUnknown*> list;
    for (LONG i = 1; i <= c_length; ++i) {
        std::string number = std::to_string(i);
        chain.push_back(com::MakeObject<testing_support::ClassDouble>(i, u"C" + std::u16string(number.begin(), number.end())));
        list.Add(static_cast<IObjectClass*>(chain.back().Get()));
    }
    for (LONG i = 1; i < c_length; ++i)
        testing_support::ClassDouble::Relate(u"R", chain[static_cast<size_t>(i - 1)], chain[static_cast<size_t>(i)]);
    m_log.Record().willLogUpTo = 2;
    {
        ReplicationObjectGraph graph(list, nullptr);
        EXPECT_FALSE(graph.HasCycle());
        BaseArray<IUnknown*> sorted;
        ASSERT_EQ(graph.TopologicalSort(sorted), S_OK);
        ASSERT_EQ(sorted.Count(), c_length);
        for (LONG i = 0; i < c_length; ++i)
            ASSERT_TRUE(IsSameObject(sorted[i], static_cast<IObjectClass*>(chain[static_cast<size_t>(i)].Get()))) << i;
        sorted.ReleaseAll();
    }
    // Closed into a ring, the whole chain is the cycle.
    testing_support::ClassDouble::Relate(u"Back", chain.back(), chain.front());
    m_log.Record().calls.clear();
    ReplicationObjectGraph ring(list, nullptr);
    EXPECT_TRUE(ring.HasCycle());
    std::vector<ReplicaLogCall> lines = Lines(m_log.Record());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].code, 102001);
    EXPECT_GT(lines[0].message.size(), static_cast<size_t>(c_length) * 3);
}

}  // namespace
