#pragma once
// Small graph builders shared by the native tests.

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "common/csr_graph.hpp"
#include "common/valid_graph.hpp"
#include "engine/bmssp.hpp"
#include "engine/config.hpp"
#include "engine/state.hpp"
#include "engine/transform.hpp"

namespace qv::testing {

struct Edge {
  std::uint32_t tail;
  std::uint32_t head;
  double weight;
};

// CSR graph whose rows list each vertex's edges in the order given.
inline CsrGraph make_graph(std::uint64_t n, const std::vector<Edge>& edges) {
  CsrGraph g;
  g.n = n;
  g.indptr.assign(n + 1, 0);
  for (const Edge& e : edges) ++g.indptr[e.tail + 1];
  for (std::uint64_t v = 0; v < n; ++v) g.indptr[v + 1] += g.indptr[v];
  std::vector<std::int64_t> cursor(g.indptr.begin(), g.indptr.end() - 1);
  g.indices.resize(edges.size());
  g.weights.resize(edges.size());
  for (const Edge& e : edges) {
    const auto slot = static_cast<std::size_t>(cursor[e.tail]++);
    g.indices[slot] = e.head;
    g.weights[slot] = e.weight;
  }
  return g;
}

// The checked form of `g`, which must be valid: spans over g's arrays.
inline ValidGraph valid(const CsrGraph& g) {
  const GraphCheck check = check_graph(g.view(), g.n);
  if (!check.graph) throw std::logic_error("test graph fails check_graph");
  return *check.graph;
}

// Random multigraph with self-loops, parallel edges, zero weights and
// vertices that nothing reaches; weights are small multiples of 1/8 or
// arbitrary doubles so that both exact ties and rounding occur.
inline CsrGraph random_graph(std::mt19937_64& rng, std::uint64_t n, std::uint64_t m) {
  std::uniform_int_distribution<std::uint32_t> vertex(0, static_cast<std::uint32_t>(n - 1));
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<double> real(0.0, 10.0);
  std::vector<Edge> edges;
  edges.reserve(m);
  for (std::uint64_t i = 0; i < m; ++i) {
    const std::uint32_t u = vertex(rng);
    std::uint32_t v = vertex(rng);
    const int k = kind(rng);
    if (k == 0) v = u;
    double w;
    if (k <= 2) {
      w = 0.0;
    } else if (k <= 6) {
      w = static_cast<double>(rng() % 16) / 8.0;
    } else {
      w = real(rng);
    }
    edges.push_back({u, v, w});
    if (k == 9) edges.push_back({u, v, w});
  }
  return make_graph(n, edges);
}

// The edges as given, one node per vertex: for procedures that need no
// degree bound.
inline CsrGraph plain_graph(std::uint64_t n, const std::vector<Edge>& edges) { return make_graph(n, edges); }

// The engine's borrowed view of a graph.
inline EngineGraph view(const CsrGraph& g) {
  return EngineGraph{reinterpret_cast<const std::uint64_t*>(g.indptr.data()), g.indices.data(), g.weights.data(), g.n};
}

// The constant-degree form spelled out as CSR rows (each node's cycle edge,
// then its edge copy) with the owner of each node.
struct TransformCsr {
  std::vector<std::uint64_t> indptr{0};
  std::vector<std::uint32_t> indices;
  std::vector<double> weights;
  std::vector<std::uint32_t> node_vertex;
};
inline TransformCsr csr_form(const ConstantDegreeGraph& g) {
  TransformCsr c;
  for (std::uint32_t x = 0; x < g.num_nodes; ++x) {
    const NodeRecord& r = g.nodes[x];
    if (r.cycle_next != NO_NODE) {
      c.indices.push_back(r.cycle_next);
      c.weights.push_back(0.0);
    }
    if (r.copy_head != NO_NODE) {
      c.indices.push_back(r.copy_head);
      c.weights.push_back(r.copy_weight);
    }
    c.indptr.push_back(c.indices.size());
    c.node_vertex.push_back(g.vertex_of(x));
  }
  return c;
}

// A bmssp_instrumented run state on `g` with parameters (k, t), source node 0.
inline EngineState bmssp_state(const CsrGraph& g, std::uint64_t k, std::uint64_t t, std::uint64_t seed) {
  return EngineState(view(g), bmssp_config(true), VariantParams{k, t}, 0, seed);
}

}  // namespace qv::testing
