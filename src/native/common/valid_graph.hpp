#pragma once
// The graph every kernel takes: read-only spans over CSR arrays that passed
// check_graph, the only function that makes one. Spans over the caller's
// own arrays stay valid only while nobody writes them; kernels that read
// borrowed arrays guard their reads (see dijkstra/search.cpp), the others
// run on an owned copy (CsrGraph).

#include <cstdint>
#include <optional>
#include <span>

#include "common/csr_graph.hpp"

namespace qv {

// Smallest weight (+inf if none), and largest finite weight (0 if none).
struct WeightRange {
  double min;
  double max;
};

struct GraphCheck;
class ValidGraph;

// Checks `view` as the arrays of a graph with n vertices in one pass.
GraphCheck check_graph(const CsrView& view, std::uint64_t n);

// n + 1 offsets, indptr[0] = 0, non-decreasing, last = m; m heads, each < n;
// m weights, each >= 0 or +inf (never negative or NaN; -0.0 passes).
class ValidGraph {
 public:
  const std::span<const std::int64_t> indptr;
  const std::span<const std::uint32_t> indices;
  const std::span<const double> weights;
  const std::uint64_t n;

  std::uint64_t num_edges() const { return indices.size(); }
  // The weight range, for plans that depend on it.
  WeightRange weight_range() const { return range_; }
  // True if no weight is +inf (what BMSSP requires).
  bool finite() const { return finite_; }

 private:
  ValidGraph(const CsrView& view, std::uint64_t vertices, WeightRange range, bool all_finite);
  friend GraphCheck check_graph(const CsrView& view, std::uint64_t n);

  WeightRange range_;
  bool finite_;
};

enum class GraphFault : std::uint8_t { None, BadWeight, MalformedCsr };

// The outcome of check_graph. `fault` follows the order of the Dijkstra
// routines: the offsets, then edge by edge the weight (negative or NaN)
// before the head. `structure_ok` covers offsets and heads alone, for the
// callers that report a malformed structure before any weight.
struct GraphCheck {
  GraphFault fault = GraphFault::None;
  bool structure_ok = true;
  std::optional<ValidGraph> graph;  // present exactly when fault is None
};

}  // namespace qv
