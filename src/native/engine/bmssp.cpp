#include "bmssp/bmssp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bmssp/recursion.hpp"
#include "bmssp/transform.hpp"

namespace qv {

namespace {

// Saturating float-to-int64 conversion (NaN gives 0), then values below 2
// become 1.
std::uint64_t to_parameter(double x) {
  std::int64_t v;
  if (std::isnan(x)) {
    v = 0;
  } else if (x >= 9223372036854775808.0) {
    v = std::numeric_limits<std::int64_t>::max();
  } else if (x < -9223372036854775808.0) {
    v = std::numeric_limits<std::int64_t>::min();
  } else {
    v = static_cast<std::int64_t>(x);
  }
  return v < 2 ? 1 : static_cast<std::uint64_t>(v);
}

}  // namespace

BmsspParams bmssp_params(std::uint64_t num_nodes) {
  const double log_n = std::max(std::log2(num_nodes < 3 ? 2.0 : static_cast<double>(num_nodes)), 1.0);
  const std::uint64_t k = to_parameter(std::floor(std::pow(log_n, 0.3333333333333333)));
  const std::uint64_t t = to_parameter(std::floor(std::pow(log_n, 0.6666666666666666)));
  const std::uint64_t levels = to_parameter(std::ceil(log_n / static_cast<double>(t)));
  return BmsspParams{log_n, k, t, levels};
}

// A vertex's predecessor is found by walking pred links back through its
// own block (zero-weight cycle edges and self-loops stay inside it) to the
// first node owned by another vertex: the tail port of the entering edge.
std::variant<BmsspResult, BmsspError> run_bmssp(const CsrGraph& graph, std::uint64_t source, std::uint64_t seed) {
  const std::uint64_t n = graph.n;
  if (source >= n) return BmsspError::SourceOutOfRange;
  for (const double w : graph.weights) {
    if (!(w >= 0.0) || w == std::numeric_limits<double>::infinity()) return BmsspError::InvalidWeight;
  }

  const ConstantDegreeGraph g = constant_degree_transform(graph, source);
  const BmsspParams params = bmssp_params(g.num_nodes);
  BmsspState state(g, params.k, params.t, seed);
  {
    const std::uint32_t start[1] = {g.source_node};
    Vec<std::uint32_t> settled;
    bmssp_recursion(state, params.levels, infinite_key(), start, settled);
  }

  BmsspResult result{Buffer<double>(n), Buffer<std::int32_t>(n), {}};
  for (std::uint64_t v = 0; v < n; ++v) {
    const double d = state.dhat[g.first_node[v]];
    result.dist[v] = d;
    result.pred[v] = -1;
    if (v == source || !std::isfinite(d)) continue;
    std::int64_t x = g.first_node[v];
    while ((x = state.pred[static_cast<std::uint64_t>(x)]) >= 0) {
      const std::uint32_t owner = g.node_vertex[static_cast<std::uint64_t>(x)];
      if (owner != v) {
        result.pred[v] = static_cast<std::int32_t>(owner);
        break;
      }
    }
  }
  result.settle_log = std::move(state.settle_log);
  return result;
}

}  // namespace qv
