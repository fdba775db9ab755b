/*
 * Checks the row offsets of a CSR graph, then its edges, and gathers the range of the weights in
 * the same pass. Edges go in blocks that only note whether a fault occurred; a second scan of such
 * a block names it.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dijkstra/search.hpp"

namespace qv::dijkstra_detail {

Validation validate(const CsrView& g, std::size_t n) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  const auto& ip = g.indptr;
  const std::int64_t m = static_cast<std::int64_t>(g.indices.size());
  if (ip.size() != n + 1 || ip[0] != 0 || ip[n] != m) return {DijkstraOutcome::MalformedCsr, {}};
  for (std::size_t j = 1; j <= n; ++j) {
    if (ip[j] < ip[j - 1] || ip[j] > m) return {DijkstraOutcome::MalformedCsr, {}};
  }
  const std::size_t edges = std::min(g.indices.size(), g.weights.size());
  // Heads are int32: a negative one becomes >= 2^31 >= limit as unsigned.
  const std::uint32_t limit = static_cast<std::uint32_t>(std::min<std::size_t>(n, std::size_t{1} << 31));
  double low = INF;
  double high = 0.0;
  constexpr std::size_t BLOCK = 1024;
  for (std::size_t start = 0; start < edges; start += BLOCK) {
    const std::size_t end = std::min(edges, start + BLOCK);
    bool fault = false;
    for (std::size_t e = start; e < end; ++e) {
      const double w = g.weights[e];
      // The negated comparison also catches NaN, for which w >= 0.0 is false.
      fault |= !(w >= 0.0) | (static_cast<std::uint32_t>(g.indices[e]) >= limit);
      low = std::min(low, w);
      // An infinite weight counts as 0 here, so weights 2, +inf and 5 give the range {2, 5}.
      high = std::max(high, w < INF ? w : 0.0);
    }
    if (!fault) continue;
    // Rescanning in edge order reports the first faulty edge, its weight tested before its head.
    for (std::size_t e = start; e < end; ++e) {
      if (!(g.weights[e] >= 0.0)) return {DijkstraOutcome::BadWeight, {}};
      if (static_cast<std::uint32_t>(g.indices[e]) >= limit) return {DijkstraOutcome::MalformedCsr, {}};
    }
  }
  return {DijkstraOutcome::Finished, {low, high}};
}

}  // namespace qv::dijkstra_detail
