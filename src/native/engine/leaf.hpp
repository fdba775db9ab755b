#pragma once
// The engine's leaf calls: the level-0 base case and the bounded Dijkstra
// fallback, both on the state's leaf heap.

#include <cstdint>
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

}  // namespace qv::engine
