/*
 * Checks borrowed CSR arrays and either wraps them in a ValidGraph or reports the first fault.
 * Offsets are tested first, then one pass over the edges tests weights and heads while gathering
 * the weight range. That pass works in blocks: a block is only flagged as faulty at first, and a
 * second walk over it finds the edge that decides the result.
 */
#include "common/valid_graph.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace qv {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Offsets: n + 1 of them, from 0 to m, non-decreasing.
bool offsets_ok(std::span<const std::int64_t> ip, std::uint64_t n, std::size_t edges) {
  const auto m = static_cast<std::int64_t>(edges);
  // The size test comes first, so ip[0] and ip[n] are read only when they exist.
  if (ip.size() != n + 1 || ip[0] != 0 || ip[n] != m) return false;
  for (std::size_t j = 1; j <= n; ++j) {
    if (ip[j] < ip[j - 1] || ip[j] > m) return false;
  }
  return true;
}

}  // namespace

ValidGraph::ValidGraph(const CsrView& view, std::uint64_t vertices, WeightRange range, bool all_finite)
    : indptr(view.indptr),
      // int32 and uint32 may alias each other; every head is in [0, n).
      indices(reinterpret_cast<const std::uint32_t*>(view.indices.data()), view.indices.size()),
      weights(view.weights),
      n(vertices),
      range_(range),
      finite_(all_finite) {}

GraphCheck check_graph(const CsrView& view, std::uint64_t n) {
  const std::size_t edges = view.indices.size();
  if (view.weights.size() != edges || !offsets_ok(view.indptr, n, edges)) {
    return {GraphFault::MalformedCsr, false, std::nullopt};
  }
  // Heads are int32: a negative one becomes >= 2^31 >= limit as unsigned.
  const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::uint64_t{1} << 31));
  const auto bad_head = [&](std::size_t e) { return static_cast<std::uint32_t>(view.indices[e]) >= limit; };
  // Written as a negation so that NaN, which fails every comparison, counts as bad.
  const auto bad_weight = [&](std::size_t e) { return !(view.weights[e] >= 0.0); };
  double low = INF;
  double high = 0.0;
  double top = 0.0;
  constexpr std::size_t BLOCK = 1024;
  for (std::size_t start = 0; start < edges; start += BLOCK) {
    const std::size_t end = std::min(edges, start + BLOCK);
    bool fault = false;
    for (std::size_t e = start; e < end; ++e) {
      const double w = view.weights[e];
      fault |= bad_weight(e);  // both tested, no branch
      fault |= bad_head(e);
      low = std::min(low, w);
      // Infinity counts as 0 here but stays in top: weights 2, +inf, 5 give low 2, high 5 and a
      // graph that is not finite.
      high = std::max(high, w < INF ? w : 0.0);
      top = std::max(top, w);
    }
    if (!fault) continue;
    for (std::size_t e = start; e < end; ++e) {
      if (bad_head(e) && !bad_weight(e)) return {GraphFault::MalformedCsr, false, std::nullopt};
      if (!bad_weight(e)) continue;
      bool heads_ok = true;
      // Heads before e are already known to be good, so scanning from e onwards settles
      // structure_ok.
      for (std::size_t rest = e; rest < edges && heads_ok; ++rest) heads_ok = !bad_head(rest);
      return {GraphFault::BadWeight, heads_ok, std::nullopt};
    }
  }
  return {GraphFault::None, true, ValidGraph(view, n, {low, high}, top < INF)};
}

}  // namespace qv
