#include "engine/transform.hpp"

#include <limits>

#include "common/internal_error.hpp"
#include "engine/key.hpp"

namespace qv {

// Every edge end gets its own port, so N = 2m + (number of vertices without
// edges) and a vertex's block size equals its degree except for degree 0.
// Block v is filled in scan order: first the in-ends of edges from rows
// u < v, then the ends of v's own row (out-end, then in-end for a
// self-loop), then the in-ends from rows u > v. When row v is reached, the
// rows before it have handed out exactly the in-ends of the first kind, so
// v's cursor then points at the out-port of its row's first edge, and the
// rest of the row follows from it.
// The stable counting sort by tail node degenerates here, since each row
// holds at most its cycle edge followed by its edge copy: rows are emitted
// in node order directly, which places every edge exactly where the sort of
// the list (cycle edges, then copies) would. The head ports are handed out
// while the rows are emitted, in the same (row, edge) order as the cursors
// define them, so no per-edge port array is kept.
ConstantDegreeGraph constant_degree_transform(const ValidGraph& graph) {
  constexpr std::uint64_t max_nodes = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  const std::uint64_t n = graph.n;
  const std::uint64_t m = graph.num_edges();
  const std::int64_t* row = graph.indptr.data();
  const std::uint32_t* heads = graph.indices.data();
  const double* weights = graph.weights.data();

  check_internal(n <= max_nodes && m <= max_nodes / 2, "graph too large for i32 vertex ids");

  Vec<std::uint32_t> cursor(n, 0);  // degree, then the per-vertex port cursor
  // Both passes update the counters of edge heads, scattered: those of the
  // head AHEAD edges on are loaded meanwhile.
  constexpr std::uint64_t AHEAD = 16;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto begin = static_cast<std::uint64_t>(row[i]);
    const auto end = static_cast<std::uint64_t>(row[i + 1]);
    cursor[i] += static_cast<std::uint32_t>(end - begin);
    for (std::uint64_t e = begin; e < end; ++e) {
      if (e + AHEAD < m) __builtin_prefetch(&cursor[heads[e + AHEAD]], 1);
      ++cursor[heads[e]];
    }
  }

  ConstantDegreeGraph g;
  g.first_node.resize(n);
  std::uint64_t total = 0;
  for (std::uint64_t v = 0; v < n; ++v) {
    g.first_node[v] = static_cast<std::uint32_t>(total);
    total += cursor[v] > 1 ? cursor[v] : 1;
  }
  check_internal(total <= max_nodes, "graph too large for i32 vertex ids");
  const std::uint64_t num_nodes = total;
  g.num_nodes = num_nodes;

  for (std::uint64_t v = 0; v < n; ++v) cursor[v] = g.first_node[v];
  g.num_edges = m;
  g.nodes.reserve(num_nodes);
  advise_huge_pages(g.nodes.data(), num_nodes * sizeof(NodeRecord));
  for (std::uint64_t v = 0; v < n; ++v) {
    const std::uint64_t begin = g.first_node[v];
    const std::uint64_t end = g.block_end(v);
    const bool cycle = end - begin >= 2;
    if (cycle) g.num_edges += end - begin;
    std::uint64_t e = static_cast<std::uint64_t>(row[v]);
    const auto row_end = static_cast<std::uint64_t>(row[v + 1]);
    std::uint64_t next_out = cursor[v];
    for (std::uint64_t x = begin; x < end; ++x) {
      std::uint32_t copy_head = NO_NODE;
      double copy_weight = 0.0;
      if (e < row_end && x == next_out) {
        ++cursor[v];
        if (e + AHEAD < m) __builtin_prefetch(&cursor[heads[e + AHEAD]], 1);
        copy_head = cursor[heads[e]]++;
        check_internal(copy_head < num_nodes, "edge endpoint out of range");
        copy_weight = weights[e];
        next_out += heads[e] == v ? 2 : 1;
        ++e;
      }
      // Field by field: a record built whole and then copied is reloaded in
      // one wide load from the narrower stores that built it, which the
      // processor cannot forward.
      NodeRecord& node = g.nodes.emplace_back();
      node.dhat = std::numeric_limits<double>::infinity();
      node.hops = HOPS_UNREACHED;
      node.pred = -1;
      node.copy_weight = copy_weight;
      node.copy_head = copy_head;
      node.cycle_next = cycle ? static_cast<std::uint32_t>(x + 1 < end ? x + 1 : begin) : NO_NODE;
    }
    check_internal(e == row_end, "edge endpoint out of range");
  }

  g.vertex_at.resize((num_nodes + ConstantDegreeGraph::VERTEX_AT_STRIDE - 1) / ConstantDegreeGraph::VERTEX_AT_STRIDE);
  for (std::uint64_t v = 0; v < n; ++v) {
    const std::uint64_t end = g.block_end(v);
    constexpr std::uint64_t stride = ConstantDegreeGraph::VERTEX_AT_STRIDE;
    for (std::uint64_t j = (g.first_node[v] + stride - 1) / stride; j * stride < end; ++j) {
      g.vertex_at[j] = static_cast<std::uint32_t>(v);
    }
  }
  return g;
}

// The block of `node` lies between those of the stride's first node and of
// the next stride's; among them, a binary search without branches on the
// comparisons (a lookup per vertex would mispredict half of them) keeps
// [base, base + len) holding the last block start <= node.
std::uint32_t ConstantDegreeGraph::vertex_of(std::uint32_t node) const {
  const std::size_t stride = node / VERTEX_AT_STRIDE;
  const std::uint32_t low = vertex_at[stride];
  const std::size_t high = stride + 1 < vertex_at.size() ? vertex_at[stride + 1] : first_node.size() - 1;
  const std::uint32_t* base = first_node.data() + low;
  std::size_t len = high - low + 1;
  while (len > 1) {
    const std::size_t half = len / 2;
    base = base[half] <= node ? base + half : base;
    len -= half;
  }
  return static_cast<std::uint32_t>(base - first_node.data());
}

}  // namespace qv
