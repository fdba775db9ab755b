#include "engine/pivots.hpp"

#include <utility>

#include "engine/tight_forest.hpp"

namespace qv::engine {

PivotsResult find_pivots(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier) {
  const EngineGraph& g = state.graph;
  PivotsResult result;
  Vec<std::uint32_t>& reached = result.reached;

  Vec<std::uint8_t>& marks = state.pivot_marks;
  const auto clear_w = [&] {
    for (const std::uint32_t x : reached) marks[x] = 0;
  };
  for (const std::uint32_t u : frontier) {
    if (EngineState::set_flag(marks, u, PIVOT_W)) reached.push_back(u);
  }

  const std::uint64_t k = state.k;
  const std::uint64_t limit = k * static_cast<std::uint64_t>(frontier.size());
  Vec<std::uint32_t> current(reached);
  Vec<std::uint32_t> next;
  for (std::uint64_t pass = 1;; ++pass) {
    next.clear();
    for (const std::uint32_t u : current) {
      if (!state.reached(u)) continue;
      for (std::uint64_t e = g.indptr[u]; e < g.indptr[u + 1]; ++e) {
        if (!state.relax(u, e)) continue;
        const std::uint32_t v = g.indices[e];
        if (state.key(v) < bound && EngineState::set_flag(marks, v, PIVOT_NEXT)) next.push_back(v);
      }
    }
    for (const std::uint32_t v : next) {
      marks[v] &= static_cast<std::uint8_t>(~PIVOT_NEXT);
      if (EngineState::set_flag(marks, v, PIVOT_W)) reached.push_back(v);
    }
    if (reached.size() > limit) {
      clear_w();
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
    if (p < 0 || !(marks[static_cast<std::uint32_t>(p)] & PIVOT_W)) continue;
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

  clear_w();
  const bool by_passes = state.config.pivot_threshold == PivotThreshold::PassesRun;
  forest.append_large_roots(frontier, by_passes ? result.passes_run : k, result.pivots);
  return result;
}

}  // namespace qv::engine
