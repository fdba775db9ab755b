#pragma once
// The constant-degree form of a CSR graph: every vertex becomes a block of
// port nodes joined by a zero-weight cycle, every edge runs between ports.

#include <cstdint>

#include "common/alloc.hpp"
#include "common/valid_graph.hpp"

namespace qv {

// A graph whose nodes have at most two out- and two in-edges, plus the maps
// between its nodes and the input vertices. Read-only after construction.
struct ConstantDegreeGraph {
  Vec<std::uint64_t> indptr;       // num_nodes + 1 row offsets
  Vec<std::uint32_t> indices;      // head node of each edge
  Vec<double> weights;             // +0.0 on cycle edges, the input weight on edge copies
  std::uint64_t num_nodes = 0;
  Vec<std::uint32_t> first_node;   // first node of each input vertex's block
  Vec<std::uint32_t> node_vertex;  // input vertex owning each node
  std::uint32_t source_node = 0;   // first_node[source]

  std::uint64_t num_edges() const { return indices.size(); }
};

// Builds the constant-degree form of `graph` in O(n + m); `source` < graph.n.
// Throws InternalError("graph too large for i32 vertex ids") when the node
// count does not fit a signed 32-bit id.
ConstantDegreeGraph constant_degree_transform(const ValidGraph& graph, std::uint64_t source);

}  // namespace qv
