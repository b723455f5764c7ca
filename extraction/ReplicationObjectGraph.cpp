/*
 * Builds a directed graph from a list of class objects, searches it for a cycle and produces an
 * order that follows its edges. The constructor does the building: it gives each class id one
 * node, fixes the node order and then asks each node's class for its relationship classes to form
 * the edges. HasCycle and TopologicalSort share one depth-first routine, Walk, and differ only in
 * the callbacks they give it. Sorting relies on the cycle search having found nothing, so
 * TopologicalSort runs HasCycle first, and the result of that search is kept for later calls.
 */
#include "extraction/ReplicationObjectGraph.h"

#include <new>

#include "extraction/internal/RelationshipEntries.h"
#include "frame/Entry.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Workspace.h"
#include "platform/json/JSONObject.h"
#include "platform/ulmix/String.h"
#include "platform/zendar/FdaCoreUtil.h"

namespace {

// A found cycle is reported at level 2; the JSON graph and the sort messages go out at level 100.
constexpr LONG c_levelNotice = 2;
constexpr LONG c_levelDebug = 100;
constexpr LONG c_codeCycle = 102001;
constexpr LONG c_codeDebug = 102003;
constexpr UINT c_messageCycle = 163;
// The space stands only after the arrow, so joined names read "A--> B".
constexpr const OLECHAR* c_arrow = u"--> ";

// False for a null log, a failed call or an answer other than VARIANT_TRUE, so a true answer also
// tells the caller that the log pointer can be used.
bool WillLog(IReplicaFileLog* log, LONG level) {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    return log && SUCCEEDED(log->WillLog(level, &enabled)) && enabled == VARIANT_TRUE;
}

// The class id an object class reports through its catalog entry.
bool ClassId(IUnknown* object, LONG* id) {
    // The object has to answer both interfaces and the id call has to succeed; after false the
    // caller must not use *id.
    ComPtr<IObjectClass> cls(object);
    ComPtr<IDatasetCatalogEntry> entry(cls.Get());
    return entry && SUCCEEDED(entry->get_DatasetID(id));
}

// COM gives one object the same IUnknown pointer on every query, so nodes and edges keep this
// pointer and not whichever interface they were handed. Null comes back for a null object or a
// failed query.
ComPtr<IUnknown> Identity(IUnknown* object) {
    ComPtr<IUnknown> unknown;
    if (object) object->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&unknown));
    return unknown;
}

}  // namespace

ReplicationObjectGraph::ReplicationObjectGraph(const BaseArray<IUnknown*>& datasets, IReplicaDescription* description)
    : m_description(description) {
    AfCreateInstance(CLSID_ReplicaFileLog, m_log);  // without a log the graph logs nothing

    for (IUnknown* element : datasets) {
        if (!element) continue;
        // Tested before the class id, because a relationship class may answer IObjectClass too and
        // would otherwise become a node.
        if (ComPtr<IRelationshipClass>(element)) {
            m_relationshipClasses.emplace_back(element);
            continue;
        }
        LONG id = 0;
        if (!ClassId(element, &id) || m_nodeTable.Find(id)) continue;
        ComPtr<IUnknown> object = Identity(element);
        if (!object) continue;
        m_nodes.push_back(Node{std::move(object), {}});
        // The table keeps the position in m_nodes, 0 for the first class added. Edges and m_order
        // use these positions as well, so nodes must not be removed or reordered afterwards.
        m_nodeTable.Insert(id, static_cast<LONG>(m_nodes.size() - 1));
    }
    m_nodeTable.ForEach([&](LONG, const LONG& node) { m_order.push_back(node); });

    // Without the entry lookup a description has no entries, so no edges.
    ComPtr<IReplicaDescriptionEntries> entries(m_description.Get());
    // Edges come only after every node is in the table, since AddAdjacency drops an edge whose
    // other end it cannot find there.
    for (LONG node : m_order) AddEdges(node, entries);

    if (WillLog(m_log, c_levelDebug)) PrintGraph();
}

ReplicationObjectGraph::~ReplicationObjectGraph() {
    m_description = nullptr;
    m_log = nullptr;
    m_relationshipClasses.clear();
    // Left to the compiler, each node would drop its edges before its object. Here every node's
    // own object is released before the first edge gives up its neighbour.
    for (Node& node : m_nodes) node.object = nullptr;
    for (Node& node : m_nodes) node.edges.clear();
}

// Each relationship class is taken once, at its origin.
void ReplicationObjectGraph::AddEdges(LONG node, IReplicaDescriptionEntries* entries) {
    // A class that cannot list its relationship classes stays a node and merely adds no edges of
    // its own.
    IUnknown* object = m_nodes[static_cast<size_t>(node)].object;
    ComPtr<IObjectClass> cls(object);
    ComPtr<IEnumRelationshipClass> classes;
    if (!cls || FAILED(cls->get_RelationshipClasses(tavoRelRoleAny, &classes)) || !classes) return;
    ComPtr<IRelationshipClass> rel;
    while (classes->Next(&rel) == S_OK && rel) {
        ComPtr<IObjectClass> origin, destination;
        // A relationship is met from both of its ends, and this test drops the meeting at the
        // destination. A class related to itself passes and gets an edge to itself, which the
        // search then reports as a cycle.
        if (FAILED(rel->get_OriginClass(&origin)) || !IsSameObject(origin.Get(), object)) continue;
        if (FAILED(rel->get_DestinationClass(&destination)) || !destination) continue;
        if (!m_description) {
            AddAdjacency(origin, destination, rel);
            continue;
        }
        ComPtr<IRelationshipClassEntry> entry = extraction::FindRelationshipEntry(entries, rel);
        VARIANT_BOOL excluded = VARIANT_FALSE;
        tavoReplicaExtractionDirection direction = tavoExtractionDirectionNone;
        if (!entry || FAILED(entry->get_Excluded(&excluded)) || excluded == VARIANT_TRUE ||
            FAILED(entry->get_Direction(&direction)))
            continue;
        // A backward edge is stored on the destination's node although the origin is being
        // processed, so a node can receive edges during another node's turn.
        if (direction == tavoExtractionDirectionForward) AddAdjacency(object, destination, rel);
        else if (direction == tavoExtractionDirectionBackward) AddAdjacency(destination, origin, rel);
    }
}

// The ends are matched by class id and not by pointer, so different objects for the same class
// lead to one node. Two relationship classes between the same classes give two parallel edges,
// which change neither the cycle answer nor the validity of the order.
void ReplicationObjectGraph::AddAdjacency(IUnknown* from, IUnknown* to, IUnknown* relationshipClass) {
    LONG fromId = 0, toId = 0;
    if (!ClassId(from, &fromId) || !ClassId(to, &toId)) return;
    const LONG* fromNode = m_nodeTable.Find(fromId);
    const LONG* toNode = m_nodeTable.Find(toId);
    if (!fromNode || !toNode) return;
    m_nodes[static_cast<size_t>(*fromNode)].edges.push_back(
        Edge{Identity(to), *toNode, extraction::DatasetName(relationshipClass)});
}

// {"datasets": [names in node order], "adjacencyList": [{"<name>": [{"relName", "dataset"}...]}...]}
void ReplicationObjectGraph::PrintGraph() {
    // Called only after WillLog said yes, hence no null check on m_log here. For A related to B
    // through R the text is
    // {"datasets":["A","B"],"adjacencyList":[{"A":[{"relName":"R","dataset":"B"}]},{"B":[]}]}. If
    // an object cannot be created, the method returns before logging, so no partial graph is
    // written.
    ComPtr<IJSONObject> graph;
    ComPtr<IJSONArray> names, adjacency;
    if (FAILED(AfCreateInstance(CLSID_JSONObject, graph)) || FAILED(AfCreateInstance(CLSID_JSONArray, names)) ||
        FAILED(AfCreateInstance(CLSID_JSONArray, adjacency)))
        return;
    graph->AddJSONArray(u"datasets", names);
    graph->AddJSONArray(u"adjacencyList", adjacency);
    for (LONG node : m_order) {
        const Node& n = m_nodes[static_cast<size_t>(node)];
        const BString name = extraction::DatasetName(n.object);
        names->AddString(name);
        ComPtr<IJSONObject> entry;
        ComPtr<IJSONArray> edges;
        if (FAILED(AfCreateInstance(CLSID_JSONObject, entry)) || FAILED(AfCreateInstance(CLSID_JSONArray, edges))) return;
        for (const Edge& edge : n.edges) {
            ComPtr<IJSONObject> e;
            if (FAILED(AfCreateInstance(CLSID_JSONObject, e))) return;
            e->AddString(u"relName", edge.relName);
            e->AddString(u"dataset", extraction::DatasetName(edge.neighbour));
            edges->AddJSONObject(e);
        }
        entry->AddJSONArray(name, edges);
        adjacency->AddJSONObject(entry);
    }
    BString text;
    if (SUCCEEDED(graph->ToJSONString(&text)))
        m_log->LogMessage(u"ReplicationObjectGraph::PrintGraph", u"", u"", text, c_levelDebug, c_codeDebug);
}

bool ReplicationObjectGraph::HasCycle() {
    if (m_cycleSearched) return m_hasCycle;
    std::vector<char> visited(m_nodes.size(), 0);
    std::vector<LONG> path(m_nodes.size(), 0);
    m_cycleSearched = true;
    for (LONG node : m_order) {
        // A node visited from an earlier start can be skipped: had it led to a cycle, that earlier
        // search would have ended the loop.
        if (visited[static_cast<size_t>(node)] || !LogCycle(node, visited, path)) continue;
        m_hasCycle = true;
        break;
    }
    return m_hasCycle;
}

// The searches keep their own stack in place of recursion, so that a deep chain of classes
// cannot exhaust the thread's stack; they meet nodes and edges in the order a recursive
// search would. onEdge is asked about every edge before its neighbour is entered (when not
// yet visited); true from it ends the walk, and the walk answers true.
template <typename OnEnter, typename OnEdge, typename OnLeave>
bool ReplicationObjectGraph::Walk(LONG start, std::vector<char>& visited, OnEnter onEnter, OnEdge onEdge,
                                  OnLeave onLeave) const {
    struct Frame {
        LONG node;
        size_t nextEdge;
    };
    std::vector<Frame> stack;
    // Marking on entry gives each node at most one frame, so the stack never holds more frames
    // than there are nodes.
    auto enter = [&](LONG node) {
        visited[static_cast<size_t>(node)] = 1;
        stack.push_back(Frame{node, 0});
        onEnter(node);
    };
    enter(start);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const std::vector<Edge>& edges = m_nodes[static_cast<size_t>(frame.node)].edges;
        if (frame.nextEdge == edges.size()) {
            // Copied out first, because pop_back ends the life of the frame that `frame` refers
            // to.
            const LONG node = frame.node;
            stack.pop_back();
            onLeave(node);
            continue;
        }
        // The edge counter moves on before enter is called, since its push_back may reallocate the
        // stack and leave `frame` dangling.
        const LONG next = edges[frame.nextEdge++].neighbourNode;
        if (onEdge(next)) return true;
        if (!visited[static_cast<size_t>(next)]) enter(next);
    }
    return false;
}

bool ReplicationObjectGraph::LogCycle(LONG start, std::vector<char>& visited, std::vector<LONG>& path) {
    std::vector<LONG> onPath;
    auto enter = [&](LONG node) {
        onPath.push_back(node);
        // Positions count from 1, which leaves 0 free to mean "not on the path".
        path[static_cast<size_t>(node)] = static_cast<LONG>(onPath.size());
    };
    auto leave = [&](LONG node) {
        path[static_cast<size_t>(node)] = 0;
        onPath.pop_back();
    };
    auto cycle = [&](LONG next) {
        const LONG position = path[static_cast<size_t>(next)];
        // A neighbour that was visited but is off the path was merely reached by a second route,
        // as C is in A to B to C plus A to C; that is no cycle.
        if (position == 0) return false;
        if (WillLog(m_log, c_levelNotice)) {
            // From the neighbour to the current node, then the first name once more.
            std::vector<BString> names;
            // With the path A, B, C and an edge from C back to B, position is 2, so the names
            // start at index 1: B, C, and then B again, logged as "B--> C--> B".
            for (size_t i = static_cast<size_t>(position) - 1; i < onPath.size(); ++i)
                names.push_back(extraction::DatasetName(m_nodes[static_cast<size_t>(onPath[i])].object));
            for (size_t i = 0, count = names.size(); i < count; ++i) {
                if (names[i].IsEmpty()) continue;
                names.push_back(BString(names[i]));
                break;
            }
            String message;
            message.FormatMessageW(c_messageCycle, GetResourceModule(), JoinNames(names, c_arrow));
            m_log->LogMessage(u"ReplicationObjectGraph::LogCycle", u"", u"", message, c_levelNotice, c_codeCycle);
        }
        return true;
    };
    if (!Walk(start, visited, enter, cycle, leave)) return false;
    // A walk that stops early does not call leave for the nodes still open, so their positions are
    // cleared here.
    for (LONG node : onPath) path[static_cast<size_t>(node)] = 0;
    return true;
}

void ReplicationObjectGraph::VisitForSort(LONG start, std::vector<char>& visited, std::vector<LONG>& stack) {
    // The edge callback always answers false, so the walk runs to its end, and a node is pushed
    // only after everything reachable from it.
    Walk(start, visited, [](LONG) {}, [](LONG) { return false; }, [&](LONG node) { stack.push_back(node); });
}

HRESULT ReplicationObjectGraph::TopologicalSort(BaseArray<IUnknown*>& sorted) {
    try {
        if (HasCycle()) return FdaCoreUtil::ChainError(GDB_E_RELATIONSHIP_CYCLE, c_iidRelationshipGraph, nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (m_log)
        m_log->LogMessage(u"ReplicationObjectGraph::TopologicalSort", u"", u"",
                          u"Using Topological sort to order relationships.", c_levelDebug, c_codeDebug);
    // What the array held was the caller's to give up; dropping it unreleased would leak it.
    sorted.ReleaseAll();

    std::vector<LONG> stack;
    std::vector<BString> names;
    try {
        std::vector<char> visited(m_nodes.size(), 0);
        // Each node is pushed exactly once, so this reservation covers all the pushes.
        stack.reserve(m_nodes.size());
        for (LONG node : m_order)
            if (!visited[static_cast<size_t>(node)]) VisitForSort(node, visited, stack);
        // For edges A to B, A to C and B to C, a walk from A pushes C, B, A, and reading backwards
        // gives A, B, C. Without edges, nodes come out in the reverse of m_order.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            IUnknown* object = m_nodes[static_cast<size_t>(*it)].object;
            if (!sorted.Add(object)) throw std::bad_alloc();
            // The reference is taken right after the element is in the array and before the name
            // is stored, so if storing the name throws, ReleaseAll below still releases exactly
            // what was added.
            object->AddRef();
            names.push_back(extraction::DatasetName(object));
        }
        for (const ComPtr<IUnknown>& rel : m_relationshipClasses) {
            // A relationship class that does not answer IDataset is left out of the result.
            if (!ComPtr<IDataset>(rel.Get())) continue;
            if (!sorted.Add(rel.Get())) throw std::bad_alloc();
            rel->AddRef();
            names.push_back(extraction::DatasetName(rel));
        }
    } catch (const std::bad_alloc&) {
        sorted.ReleaseAll();
        return E_OUTOFMEMORY;
    }

    if (WillLog(m_log, c_levelDebug)) {
        String message;
        message.Format(u"Sorted objects: %s", JoinNames(names, c_arrow));
        m_log->LogMessage(u"ReplicationObjectGraph::TopologicalSort", u"", u"", message, c_levelDebug, c_codeDebug);
    }
    return S_OK;
}

BString ReplicationObjectGraph::JoinNames(const std::vector<BString>& names, const OLECHAR* separator) {
    String text;
    for (const BString& name : names) {
        if (name.IsEmpty()) continue;
        // The separator depends on the text so far and not on the index, so skipped empty names
        // leave no leading or doubled arrow.
        if (!text.IsEmpty()) text += separator;
        text += name.view();
    }
    return BString(text);
}
