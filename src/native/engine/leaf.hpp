#pragma once
// The engine's leaf calls: the level-0 base case and the bounded Dijkstra
// fallback, both on the state's leaf heap.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/key.hpp"
#include "common/alloc.hpp"
#include "engine/state.hpp"

namespace qv::engine {

// Relaxes the out-edges of u into the heap: a candidate is applied when it
// passes the relaxation rule and, unless `bound` is at least the infinite
// key, its key (dist, hops, head) is below `bound`. Unreached u: nothing.
void relax_bounded(EngineState& state, LeafHeap& heap, std::uint32_t u, const Key& bound);

// Level-0 leaf from the single node of `frontier`: settles up to k + 1 nodes
// in Dijkstra order below `bound`. With at most k settled, returns `bound`
// and all of them; otherwise the largest settled key and the nodes below it.
// The returned nodes (written to `settled`) are marked complete.
Key base_case(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier,
              Vec<std::uint32_t>& settled);

// base_case from the frontier {x}, inlined into the level-1 bands.
[[gnu::always_inline]] inline Key base_case(EngineState& state, const Key& bound, std::uint32_t x,
                                            Vec<std::uint32_t>& settled);

// Fallback leaf: Dijkstra from every node of `frontier` at once, settling
// everything it reaches below `bound`; returns `bound`, the settled nodes in
// `settled`, all marked complete.
Key bounded_dijkstra(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier,
                     Vec<std::uint32_t>& settled);

// bounded_dijkstra as the run's top-level call, on the state as
// constructed: the same completions in the same order, without listing the
// settled nodes; their settled_in_leaf bits stay set, as the run ends with
// the call.
Key unlisted_dijkstra(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier);

// Representation: a node settled by the call is recognised by a scan of the
// settled list, at most k + 1 long, or for a large k by its settled_in_leaf
// bit, cleared over the settled list before it is cut.
Key base_case(EngineState& state, const Key& bound, std::uint32_t x, Vec<std::uint32_t>& settled) {
  constexpr std::uint64_t SCANNED_K = 16;
  const bool scanned = state.k < SCANNED_K;
  ++state.epoch;
  LeafHeap& heap = state.leaf_heap;
  heap.clear();
  heap.push(state.key(x));
  settled.clear();
  // |settled| < k + 1, written so that k = 2^64 - 1 cannot wrap.
  while (settled.size() <= state.k) {
    std::optional<std::uint32_t> y;
    while (!y && !heap.empty()) {
      const Key entry = heap.pop();
      if (!(entry == state.key(entry.node))) continue;
      const bool first = scanned ? std::find(settled.begin(), settled.end(), entry.node) == settled.end()
                                 : state.settled_in_leaf.insert(entry.node);
      if (first) y = entry.node;
    }
    if (!y) break;
    settled.push_back(*y);
    state.prefetch_next_call(*y);
    relax_bounded(state, heap, *y, bound);
  }

  if (!scanned) {
    for (const std::uint32_t z : settled) state.settled_in_leaf.erase(z);
  }
  Key result = bound;
  if (settled.size() > state.k) {
    result = state.key(settled[0]);
    for (const std::uint32_t z : settled) result = std::max(result, state.key(z));
    std::erase_if(settled, [&](std::uint32_t z) { return !(state.key(z) < result); });
  }
  for (const std::uint32_t z : settled) state.mark_complete(z);
  return result;
}

}  // namespace qv::engine
