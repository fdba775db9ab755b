/*
 * Checks the transform that splits each vertex into one node per edge end, joined in a zero-weight
 * cycle, so that no node has more than two edges in or out. Results are flattened to CSR rows by
 * csr_form and compared with hand-worked examples and with a slow reference construction on random
 * graphs. Further tests count edges and degrees directly and check the lookup from a node back to
 * its vertex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/transform.hpp"
#include "test_graphs.hpp"

namespace qv {
namespace {

using testing::Edge;
using testing::make_graph;
using testing::valid;

// The rows are indexed by node, with one more offset than there are nodes; first_node has one
// entry per vertex and node_vertex one per node.
struct Expected {
  std::vector<std::uint64_t> indptr;
  std::vector<std::uint32_t> indices;
  std::vector<double> weights;
  std::vector<std::uint32_t> first_node;
  std::vector<std::uint32_t> node_vertex;
};

// Bit patterns keep -0.0 apart from 0.0, so a copied weight has to keep its sign.
std::vector<std::uint64_t> weight_bits(const auto& weights) {
  std::vector<std::uint64_t> out;
  for (double w : weights) out.push_back(std::bit_cast<std::uint64_t>(w));
  return out;
}

void expect_graph(const ConstantDegreeGraph& g, const Expected& x) {
  const testing::TransformCsr c = testing::csr_form(g);
  EXPECT_EQ(c.indptr, x.indptr);
  EXPECT_EQ(c.indices, x.indices);
  EXPECT_EQ(weight_bits(c.weights), weight_bits(x.weights));
  EXPECT_EQ(std::vector<std::uint32_t>(g.first_node.begin(), g.first_node.end()), x.first_node);
  EXPECT_EQ(c.node_vertex, x.node_vertex);
  EXPECT_EQ(g.num_nodes, x.node_vertex.size());
  EXPECT_EQ(g.num_edges, x.indices.size());
  // The records must come out ready for a search, with no node reached and no predecessor set.
  for (const NodeRecord& r : g.nodes) {
    EXPECT_EQ(r.hops, HOPS_UNREACHED);
    EXPECT_EQ(r.pred, -1);
  }
}

struct ExampleCase {
  std::string name;
  std::uint64_t n;
  std::vector<Edge> edges;
  Expected expected;
};

TEST(ConstantDegreeTransform, WorkedExamples) {
  // In the path example vertex 1 has two edge ends and so owns nodes 1 and 2. The first edge
  // enters at node 1 and the second leaves from node 2, whose row holds the cycle edge to 1 and
  // then the copy to 3.
  const std::vector<ExampleCase> cases = {
      {"single vertex", 1, {}, {{0, 0}, {}, {}, {0}, {0}}},
      // Vertex 1 is isolated; vertex 0 has one out-end, vertex 2 one in-end.
      {"isolated and degree one", 3, {{0, 2, -0.0}}, {{0, 1, 1, 1}, {2}, {-0.0}, {0, 1, 2}, {0, 1, 2}}},
      {"path 0->1->2",
       3,
       {{0, 1, 1.0}, {1, 2, 2.0}},
       {{0, 1, 2, 4, 4}, {1, 2, 1, 3}, {1.0, 0.0, 0.0, 2.0}, {0, 1, 3}, {0, 1, 1, 2}}},
      // Tail port first: a = 0, a + 1 = 1; row 0 lists its cycle edge first.
      {"self-loop", 1, {{0, 0, 2.5}}, {{0, 2, 3}, {1, 1, 0}, {0.0, 2.5, 0.0}, {0}, {0, 0}}},
      {"parallel edges",
       2,
       {{0, 1, 3.0}, {0, 1, 4.0}},
       {{0, 2, 4, 5, 6}, {1, 2, 0, 3, 3, 2}, {0.0, 3.0, 0.0, 4.0, 0.0, 0.0}, {0, 2}, {0, 0, 1, 1}}},
      // Vertex 1's ports in scan order: in(e0) = 1, out(e1) = 2, in(e2) = 3.
      {"interleaved ends",
       3,
       {{0, 1, 1.0}, {1, 2, 2.0}, {2, 1, 3.0}},
       {{0, 1, 2, 4, 5, 6, 8},
        {1, 2, 3, 4, 1, 5, 4, 3},
        {1.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 3.0},
        {0, 1, 4},
        {0, 1, 1, 1, 2, 2}}},
  };
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary graph lives until the end of this full expression, so the spans that valid
    // takes over its arrays stay usable throughout.
    expect_graph(constant_degree_transform(valid(make_graph(c.n, c.edges))), c.expected);
  }
}

// The construction exactly as stated: tails, degrees, block starts, ports,
// an explicit edge list (cycle edges, then copies) and a stable sort by tail.
Expected reference_transform(const CsrGraph& graph) {
  const std::uint64_t n = graph.n;
  const std::uint64_t m = graph.indices.size();
  std::vector<std::uint32_t> tail(m);
  for (std::uint64_t i = 0; i < n; ++i) {
    for (auto e = graph.indptr[i]; e < graph.indptr[i + 1]; ++e) tail[e] = static_cast<std::uint32_t>(i);
  }
  std::vector<std::uint64_t> deg(n, 0);
  for (std::uint64_t e = 0; e < m; ++e) {
    // A self-loop counts twice for its vertex, once per end.
    ++deg[tail[e]];
    ++deg[graph.indices[e]];
  }
  Expected x;
  std::uint64_t total = 0;
  for (std::uint64_t v = 0; v < n; ++v) {
    x.first_node.push_back(static_cast<std::uint32_t>(total));
    // A vertex without edges still gets one node, so first_node rises strictly from vertex to
    // vertex.
    const std::uint64_t size = std::max<std::uint64_t>(deg[v], 1);
    for (std::uint64_t j = 0; j < size; ++j) x.node_vertex.push_back(static_cast<std::uint32_t>(v));
    total += size;
  }
  std::vector<std::uint64_t> used(n, 0);
  std::vector<std::uint32_t> out(m), in(m);
  for (std::uint64_t e = 0; e < m; ++e) {
    // The tail end takes its port before the head end. For a self-loop both lines use the same
    // counter, so the copy runs from port a to port a + 1.
    out[e] = static_cast<std::uint32_t>(x.first_node[tail[e]] + used[tail[e]]++);
    const std::uint32_t h = graph.indices[e];
    in[e] = static_cast<std::uint32_t>(x.first_node[h] + used[h]++);
  }
  struct ListEdge {
    std::uint32_t tail, head;
    double weight;
  };
  std::vector<ListEdge> list;
  for (std::uint64_t v = 0; v < n; ++v) {
    // A vertex with fewer than two ends has a single node, whose cycle edge would lead back to
    // itself.
    if (deg[v] < 2) continue;
    for (std::uint64_t j = 0; j < deg[v]; ++j) {
      list.push_back({static_cast<std::uint32_t>(x.first_node[v] + j),
                      static_cast<std::uint32_t>(x.first_node[v] + (j + 1) % deg[v]), 0.0});
    }
  }
  for (std::uint64_t e = 0; e < m; ++e) list.push_back({out[e], in[e], graph.weights[e]});
  // Cycle edges were pushed before the copies, and stability keeps that order within a row; an
  // unstable sort could swap the two.
  std::stable_sort(list.begin(), list.end(), [](const ListEdge& a, const ListEdge& b) { return a.tail < b.tail; });
  x.indptr.assign(total + 1, 0);
  for (const ListEdge& e : list) {
    // Since the list is sorted by tail, heads and weights can be appended as they come. The
    // counts, kept one place ahead, become row offsets in the running sum below.
    ++x.indptr[e.tail + 1];
    x.indices.push_back(e.head);
    x.weights.push_back(e.weight);
  }
  for (std::uint64_t i = 0; i < total; ++i) x.indptr[i + 1] += x.indptr[i];
  return x;
}

TEST(ConstantDegreeTransform, RandomGraphsMatchTheConstructionAndDegreeBounds) {
  std::mt19937_64 rng(12345);
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint64_t n = 1 + rng() % 40;
    const std::uint64_t m = rng() % 120;
    const CsrGraph graph = testing::random_graph(rng, n, m);
    SCOPED_TRACE("trial " + std::to_string(trial));
    const ConstantDegreeGraph g = constant_degree_transform(valid(graph));
    expect_graph(g, reference_transform(graph));

    // Taken from the graph and not from m, because random_graph adds some edges twice.
    const std::uint64_t mm = graph.indices.size();
    std::vector<std::uint64_t> deg(n, 0);
    for (std::uint64_t v = 0; v < n; ++v) {
      deg[v] += static_cast<std::uint64_t>(graph.indptr[v + 1] - graph.indptr[v]);
    }
    for (std::uint32_t h : graph.indices) ++deg[h];
    std::uint64_t cycle_edges = 0;
    // A vertex with d >= 2 ends has a cycle of d edges; one with fewer has none.
    for (std::uint64_t d : deg) cycle_edges += d >= 2 ? d : 0;
    EXPECT_EQ(g.num_edges, mm + cycle_edges);

    const testing::TransformCsr c = testing::csr_form(g);
    std::vector<int> in_degree(g.num_nodes, 0);
    for (std::uint64_t x = 0; x < g.num_nodes; ++x) {
      const std::uint64_t row = c.indptr[x + 1] - c.indptr[x];
      // At most one cycle edge and one edge copy leave a node.
      EXPECT_LE(row, 2u);
      const bool has_cycle_edge = deg[c.node_vertex[x]] >= 2;
      if (has_cycle_edge) {
        // The cycle edge leads first, to the next port of the same block.
        ASSERT_GE(row, 1u);
        EXPECT_EQ(c.node_vertex[c.indices[c.indptr[x]]], c.node_vertex[x]);
        // All bits zero means positive zero, not just a weight equal to 0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(c.weights[c.indptr[x]]), 0u);
      }
    }
    for (std::uint32_t h : c.indices) ++in_degree[h];
    // On the receiving side too, a node has at most one cycle edge and one copy coming in.
    for (int d : in_degree) EXPECT_LE(d, 2);
  }
}

// Graphs spanning several strides of the vertex lookup: blocks longer than a
// stride, strides holding hundreds of one-node blocks, and mixed degrees.
TEST(ConstantDegreeTransform, VertexOfAcrossStrides) {
  std::mt19937_64 rng(7);
  struct Case {
    std::string name;
    std::uint64_t n;
    std::vector<Edge> edges;
  };
  std::vector<Case> cases = {{"hub of 700 out-edges, then 1500 isolated vertices", 2200, {}},
                             {"isolated vertices around one edge", 1000, {{500, 501, 1.0}}},
                             {"random, 300 vertices and 2500 edges", 300, {}}};
  // The heads go round vertices 1 to 20, 35 edges each, so vertex 0 owns a single block of 700
  // nodes.
  for (std::uint32_t i = 0; i < 700; ++i) cases[0].edges.push_back({0, 1 + i % 20, 1.0});
  for (int i = 0; i < 2500; ++i) {
    cases[2].edges.push_back({static_cast<std::uint32_t>(rng() % 300), static_cast<std::uint32_t>(rng() % 300), 1.0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CsrGraph graph = make_graph(c.n, c.edges);
    const ConstantDegreeGraph g = constant_degree_transform(valid(graph));
    // A graph within one or two strides would barely test the lookup, so the case must be larger
    // than that.
    ASSERT_GT(g.num_nodes, 2 * ConstantDegreeGraph::VERTEX_AT_STRIDE);
    std::uint32_t v = 0;
    // Nodes are visited in rising order, so v only moves forward: it is the last vertex whose
    // block starts at or before x. This gives the expected owner without using the stride table.
    for (std::uint32_t x = 0; x < g.num_nodes; ++x) {
      while (v + 1 < c.n && g.first_node[v + 1] <= x) ++v;
      ASSERT_EQ(g.vertex_of(x), v) << "node " << x;
    }
  }
}

}  // namespace
}  // namespace qv
