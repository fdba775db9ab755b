#pragma once
// The shortest-path-tree oracle every result must satisfy, and the fuzz
// harnesses' way to report a broken property.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/csr_graph.hpp"

namespace qv::fuzz {

// Prints `what` and aborts, so that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}

inline void require(bool condition, const char* what) {
  if (!condition) fail(what);
}

// dist[source] = 0 with no predecessor; no arc improves a distance; every
// reached vertex but the source has a tight in-arc from its predecessor, and
// following predecessors leads it back to the source; unreached vertices have
// none. Weights must be >= 0 and not NaN.
inline void check_shortest_path_tree(const CsrView& g, std::uint64_t source, std::span<const double> dist,
                                     std::span<const std::int32_t> pred) {
  const std::uint64_t n = dist.size();
  require(dist[source] == 0.0 && pred[source] == -1, "the source is at 0 without predecessor");
  for (std::uint64_t u = 0; u < n; ++u) {
    for (std::int64_t e = g.indptr[u]; e < g.indptr[u + 1]; ++e) {
      if (std::isfinite(dist[u])) {
        require(dist[g.indices[e]] <= dist[u] + g.weights[e], "an arc improves a distance");
      }
    }
  }
  for (std::uint64_t v = 0; v < n; ++v) {
    if (v == source) continue;
    if (!std::isfinite(dist[v])) {
      require(pred[v] == -1, "an unreached vertex has a predecessor");
      continue;
    }
    const std::int32_t p = pred[v];
    require(p >= 0 && static_cast<std::uint64_t>(p) < n, "a reached vertex has no predecessor");
    bool tight = false;
    for (std::int64_t e = g.indptr[p]; e < g.indptr[p + 1]; ++e) {
      tight |= static_cast<std::uint64_t>(g.indices[e]) == v && dist[p] + g.weights[e] == dist[v];
    }
    require(tight, "the predecessor's arc is not tight");
  }
  // 0 unvisited, 1 on the walk being followed, 2 known to lead to the source.
  std::vector<std::uint8_t> state(n, 0);
  state[source] = 2;
  std::vector<std::uint64_t> walk;
  for (std::uint64_t v = 0; v < n; ++v) {
    if (!std::isfinite(dist[v])) continue;
    std::uint64_t x = v;
    while (state[x] == 0) {
      state[x] = 1;
      walk.push_back(x);
      x = static_cast<std::uint64_t>(pred[x]);
    }
    require(state[x] == 2, "the predecessors form a cycle");
    for (std::uint64_t y : walk) state[y] = 2;
    walk.clear();
  }
}

}  // namespace qv::fuzz
