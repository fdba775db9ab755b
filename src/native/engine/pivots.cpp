#include "engine/pivots.hpp"

#include <utility>

#include "engine/tight_forest.hpp"
#include "common/node_hash.hpp"

namespace qv::engine {

PivotsResult find_pivots(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier) {
  const EngineGraph& g = state.graph;
  PivotsResult result;
  Vec<std::uint32_t>& reached = result.reached;

  NodeSet in_w;
  in_w.reserve(frontier.size());
  for (const std::uint32_t u : frontier) {
    if (in_w.insert(u).second) reached.push_back(u);
  }

  const std::uint64_t k = state.k;
  const std::uint64_t limit = k * static_cast<std::uint64_t>(frontier.size());
  Vec<std::uint32_t> current(reached);
  Vec<std::uint32_t> next;
  NodeSet next_set;
  for (std::uint64_t pass = 1;; ++pass) {
    next.clear();
    next_set.clear();
    for (const std::uint32_t u : current) {
      if (!state.reached(u)) continue;
      for (std::uint64_t e = g.indptr[u]; e < g.indptr[u + 1]; ++e) {
        if (!state.relax(u, e)) continue;
        const std::uint32_t v = g.indices[e];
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
    result.passes_run = pass;
    if (pass >= k || next.empty()) break;
    if (state.config.lazy_pivots && pass >= 2 && next.size() >= current.size()) break;
    std::swap(current, next);
  }

  TightForest forest;
  for (const std::uint32_t v : reached) {
    const std::int32_t p = state.records[v].pred;
    if (p < 0 || !in_w.contains(static_cast<std::uint32_t>(p))) continue;
    const auto parent = static_cast<std::uint32_t>(p);
    const VertexRecord& rv = state.records[v];
    const VertexRecord& rp = state.records[parent];
    for (std::uint64_t e = g.indptr[parent]; e < g.indptr[parent + 1]; ++e) {
      if (g.indices[e] != v || rv.dhat != g.weights[e] + rp.dhat ||
          static_cast<std::int64_t>(rv.hops) != static_cast<std::int64_t>(rp.hops) + 1) {
        continue;
      }
      forest.add(parent, v);
      break;
    }
  }

  const bool by_passes = state.config.pivot_threshold == PivotThreshold::PassesRun;
  forest.append_large_roots(frontier, by_passes ? result.passes_run : k, result.pivots);
  return result;
}

}  // namespace qv::engine
