/*
 * Relaxes edges outward from the frontier for up to k rounds, then picks the frontier nodes to
 * keep as pivots. The rounds write keys and predecessors into the shared state, and the second
 * phase reads them back to build a forest over the reached nodes.
 */
#include "bmssp/pivots.hpp"

#include <utility>

#include "bmssp/tight_forest.hpp"
#include "common/node_hash.hpp"

namespace qv {

PivotsResult find_pivots(BmsspState& state, const Key& bound, std::span<const std::uint32_t> frontier) {
  const ConstantDegreeGraph& g = state.graph;
  PivotsResult result;
  Vec<std::uint32_t>& reached = result.reached;

  NodeSet in_w;
  in_w.reserve(frontier.size());
  for (const std::uint32_t u : frontier) {
    if (in_w.insert(u).second) reached.push_back(u);
  }

  // Duplicate frontier entries raise this limit but not in_w: k = 4 with 3 entries gives 12.
  const std::uint64_t limit = state.k * static_cast<std::uint64_t>(frontier.size());
  Vec<std::uint32_t> current(reached);
  Vec<std::uint32_t> next;
  NodeSet next_set;
  for (std::uint64_t round = 0; round < state.k && !current.empty(); ++round) {
    next.clear();
    next_set.clear();
    for (const std::uint32_t u : current) {
      for (std::uint64_t e = g.indptr[u]; e < g.indptr[u + 1]; ++e) {
        if (!state.relax(u, e)) continue;
        const std::uint32_t v = g.indices[e];
        // A head at or above the bound keeps its relaxed key but is not expanded.
        if (state.key(v) < bound && next_set.insert(v).second) next.push_back(v);
      }
    }
    for (const std::uint32_t v : next) {
      if (in_w.insert(v).second) reached.push_back(v);
    }
    if (in_w.size() > limit) {
      result.pivots.assign(frontier.begin(), frontier.end());
      return result;
    }
    std::swap(current, next);
  }

  TightForest forest;
  for (const std::uint32_t v : reached) {
    const std::int64_t p = state.pred[v];
    if (p < 0 || !in_w.contains(static_cast<std::uint32_t>(p))) continue;
    const auto parent = static_cast<std::uint32_t>(p);
    for (std::uint64_t e = g.indptr[parent]; e < g.indptr[parent + 1]; ++e) {
      // Exact comparison works because relax stored this same sum; it fails once the parent has
      // improved since. The break adds v once despite parallel edges.
      if (g.indices[e] != v || state.dhat[v] != g.weights[e] + state.dhat[parent] ||
          state.hops[v] != state.hops[parent] + 1) {
        continue;
      }
      forest.add(parent, v);
      break;
    }
  }

  forest.append_large_roots(frontier, state.k, result.pivots);
  return result;
}

}  // namespace qv
