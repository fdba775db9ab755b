#pragma once
// The constant-degree form of a CSR graph: every vertex becomes a block of
// port nodes joined by a zero-weight cycle, every edge runs between ports.

#include <cstdint>

#include "common/alloc.hpp"
#include "common/valid_graph.hpp"
#include "engine/node_record.hpp"

namespace qv {

// A graph whose nodes have at most two out- and two in-edges, as one record
// per node (its edges, its path unreached), plus the block of each input
// vertex. The cycle edges weigh +0.0, the edge copies their input weight.
struct ConstantDegreeGraph {
  Vec<NodeRecord> nodes;
  std::uint64_t num_nodes = 0;
  std::uint64_t num_edges = 0;
  Vec<std::uint32_t> first_node;  // first node of each input vertex's block
  Vec<std::uint32_t> vertex_at;   // vertex_at[j]: the vertex whose block holds node j * VERTEX_AT_STRIDE

  static constexpr std::uint32_t VERTEX_AT_STRIDE = 256;

  // One past the last node of input vertex v's block.
  std::uint64_t block_end(std::uint64_t v) const { return v + 1 < first_node.size() ? first_node[v + 1] : num_nodes; }

  // The input vertex whose block holds `node` (< num_nodes), by a binary
  // search among the blocks that hold the nodes of its stride.
  std::uint32_t vertex_of(std::uint32_t node) const;

  // Starts loading the block starts that vertex_of(node) searches; a hint
  // only.
  [[gnu::always_inline]] void prefetch_vertex_of(std::uint32_t node) const {
    __builtin_prefetch(&first_node[vertex_at[node / VERTEX_AT_STRIDE]]);
  }
};

// Builds the constant-degree form of `graph` in O(n + m). Throws
// InternalError("graph too large for i32 vertex ids") when the node count
// does not fit a signed 32-bit id.
ConstantDegreeGraph constant_degree_transform(const ValidGraph& graph);

}  // namespace qv
