// The relationship graph of a list of datasets: its nodes are the object classes of the
// list, its edges come from the relationship classes those classes take part in. It tells
// whether the edges form a cycle (and logs the first one it meets) and puts the classes
// into topological order, the class at the start of every edge before the class at its
// end, followed by the relationship classes of the list.
//
// With a replica description the description's entry for each relationship class decides
// the edge: none without an entry or when the entry is excluded, origin to destination for
// direction 0, destination to origin for direction 1, none for any other direction.
// Without a description every relationship class makes an edge from its origin to its
// destination. A relationship class makes no edge when its other end is not a node.
//
// Node order is the walk order of the node table (frame/OrderedIdHash.h keyed by class
// id); wherever the edges leave a choice, that order decides.
//
// The graph is a plain object that lives within one call on the caller's thread. It holds
// its own reference to the description and to every class it keeps. It writes to a replica
// log of its own made by class id, and works without logging when none can be made.
// Containers that cannot grow throw std::bad_alloc out of the constructor.
#pragma once

#include <vector>

#include "frame/BaseArray.h"
#include "frame/OrderedIdHash.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ReplicaFileLog.h"

// The failure of a topological sort over a graph that has a cycle.
inline constexpr HRESULT GDB_E_RELATIONSHIP_CYCLE = MakeHResult(0x80042185);
inline constexpr IID c_iidRelationshipGraph = MakeGuid("{8F2A058E-2477-4F09-8B48-5B1341D864F9}");

class QUORVEL_API ReplicationObjectGraph {
public:
    // datasets: object classes and relationship classes; an element that is null or
    // neither is skipped, and of several classes with one id the first is the node. A
    // relationship class is never a node, even one that is an object class too. When the
    // log takes level 100, the graph is written to it as JSON.
    ReplicationObjectGraph(const BaseArray<IUnknown*>& datasets, IReplicaDescription* description);
    // Releases the description, the log, the relationship classes, then the nodes and
    // their edges.
    ~ReplicationObjectGraph();
    ReplicationObjectGraph(const ReplicationObjectGraph&) = delete;
    ReplicationObjectGraph& operator=(const ReplicationObjectGraph&) = delete;

    // Whether the edges form a cycle. The search runs once and logs the first cycle at
    // level 2 (message 163); later calls answer from its result. std::bad_alloc when the
    // search cannot have its working lists (it then runs again on the next call).
    bool HasCycle();

    // With a cycle: GDB_E_RELATIONSHIP_CYCLE chained on the thread, the array untouched.
    // Otherwise the array's elements are released and it is filled with the nodes in
    // reverse depth-first post-order, then the relationship classes of the list in list
    // order; each element carries a reference the caller releases. E_OUTOFMEMORY when
    // memory runs out: the array as it was when the cycle search could not run, else empty.
    HRESULT TopologicalSort(BaseArray<IUnknown*>& sorted);

private:
    struct Edge {
        ComPtr<IUnknown> neighbour;  // the class at the end, as the relationship class gives it
        LONG neighbourNode;          // its index in m_nodes
        BString relName;             // the dataset name of the relationship class
    };
    struct Node {
        ComPtr<IUnknown> object;
        std::vector<Edge> edges;
    };

    // Adds an edge from `from` to `to` when both are nodes.
    void AddAdjacency(IUnknown* from, IUnknown* to, IUnknown* relationshipClass);
    void AddEdges(LONG node, IReplicaDescriptionEntries* entries);
    void PrintGraph();
    // Depth-first search from the node for the first cycle; `path` holds the position of
    // each node on the current path (0 off the path) and is all 0 again on return.
    bool LogCycle(LONG node, std::vector<char>& visited, std::vector<LONG>& path);
    // Depth-first walk from the node through the nodes not yet visited, in edge order.
    template <typename OnEnter, typename OnEdge, typename OnLeave>
    bool Walk(LONG node, std::vector<char>& visited, OnEnter onEnter, OnEdge onEdge, OnLeave onLeave) const;
    // Pushes the nodes reached from `node` onto the stack in depth-first post-order.
    void VisitForSort(LONG node, std::vector<char>& visited, std::vector<LONG>& stack);
    // The names in order, the separator between them; empty names add nothing.
    static BString JoinNames(const std::vector<BString>& names, const OLECHAR* separator);

    tavo::OrderedIdHash<LONG> m_nodeTable;          // class id -> index in m_nodes
    std::vector<Node> m_nodes;                 // in the order they were added
    std::vector<LONG> m_order;                 // node order: indexes in the walk of m_nodeTable
    std::vector<ComPtr<IUnknown>> m_relationshipClasses;
    ComPtr<IReplicaFileLog> m_log;
    ComPtr<IReplicaDescription> m_description;
    bool m_cycleSearched = false;
    bool m_hasCycle = false;
};
