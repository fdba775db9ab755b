#pragma once
// The engine's leaf calls: the level-0 base case and the bounded Dijkstra
// fallback, both on the state's leaf heap.

#include <cstdint>
#include <span>

#include "engine/key.hpp"
#include "common/alloc.hpp"
#include "engine/state.hpp"

namespace qv::engine {

// The bound of a leaf call, with whether it is at least the infinite key
// and so lets every key through. Taken once per call: record writes could
// alias a bound passed by reference, so its test would be redone per edge.
struct LeafBound {
  explicit LeafBound(const Key& bound) : key(bound), unbounded(!path_key_less(bound, infinite_key())) {}

  Key key;
  bool unbounded;
};

// Relaxes the out-edges of u into the heap: a candidate is applied when it
// passes the relaxation rule and, unless the bound is unbounded, its key
// (dist, hops, head) is below the bound. Unreached u: nothing.
inline void relax_bounded(EngineState& state, LeafHeap& heap, std::uint32_t u, const LeafBound& bound) {
  if (!state.reached(u)) return;
  // Inlined into both edges of a node of the constant-degree form: GCC
  // otherwise calls it once per edge.
  state.for_each_edge(u, [&](std::uint32_t v, double w) __attribute__((always_inline)) {
    const EngineCandidate cand = state.candidate(u, w);
    switch (state.relaxation_of(cand, u, v)) {
      case Relaxation::Updated:
        if (!bound.unbounded && !path_key_less(Key{cand.dist, cand.hops, v}, bound.key)) break;
        state.records[v] = VertexRecord{cand.dist, cand.hops, static_cast<std::int32_t>(u)};
        heap.push(Key{cand.dist, cand.hops, v});
        state.prefetch_heads(v);
        break;
      case Relaxation::Refreshed: {
        const Key kv = state.key(v);
        if (bound.unbounded || path_key_less(kv, bound.key)) heap.push(kv);
        break;
      }
      case Relaxation::Rejected:
        break;
    }
  });
}

// Level-0 leaf from the single node of `frontier`: settles up to k + 1 nodes
// in Dijkstra order below `bound`. With at most k settled, returns `bound`
// and all of them; otherwise the largest settled key and the nodes below it.
// The returned nodes (written to `settled`) are marked complete.
Key base_case(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier,
              Vec<std::uint32_t>& settled);

// Pops entries until one settles a node in this leaf call, writing it to
// `settled`; false once the heap is empty. An entry is stale when its key no
// longer matches the node's record; first_settle(node) tells whether the
// node is settled for the first time in the call, and records it. Always
// inlined: out of line, it slowed the Dijkstra leaves by 4%.
template <class FirstSettle>
[[gnu::always_inline]] inline bool settle_next(EngineState& state, LeafHeap& heap, std::uint32_t& settled,
                                               FirstSettle&& first_settle) {
  while (!heap.empty()) {
    const Key entry = heap.pop();
    if (!(entry == state.key(entry.node)) || !first_settle(entry.node)) continue;
    settled = entry.node;
    return true;
  }
  return false;
}

// base_case from the frontier {x}, inlined into the level-1 bands.
//
// Representation: a node settled by the call is recognised by a scan of the
// settled list, at most k + 1 long, or for a large k by its settled_in_leaf
// bit, cleared over the settled list before it is cut.
[[gnu::always_inline]] inline Key base_case(EngineState& state, const Key& bound, std::uint32_t x,
                                            Vec<std::uint32_t>& settled) {
  constexpr std::uint64_t SCANNED_K = 16;
  const bool scanned = state.k < SCANNED_K;
  if (!scanned) state.ready_leaf_marks();
  const LeafBound leaf_bound(bound);
  ++state.epoch;
  LeafHeap& heap = state.leaf_heap;
  heap.clear();
  heap.push(state.key(x));
  settled.clear();
  // A plain scan: std::find's unrolled loop costs more on so short a list.
  const auto first_settle = [&](std::uint32_t z) {
    if (!scanned) return state.settled_in_leaf.insert(z);
    for (const std::uint32_t s : settled) {
      if (s == z) return false;
    }
    return true;
  };
  std::uint32_t y;
  // |settled| < k + 1, written so that k = 2^64 - 1 cannot wrap.
  while (settled.size() <= state.k && settle_next(state, heap, y, first_settle)) {
    settled.push_back(y);
    state.prefetch_next_call(y);
    relax_bounded(state, heap, y, leaf_bound);
  }

  if (!scanned) {
    for (const std::uint32_t z : settled) state.settled_in_leaf.erase(z);
  }
  Key result = bound;
  if (settled.size() > state.k) {
    // The keys differ in their nodes: one settled node has the largest.
    std::size_t largest = 0;
    for (std::size_t i = 1; i < settled.size(); ++i) {
      if (path_key_less(state.key(settled[largest]), state.key(settled[i]))) largest = i;
    }
    result = state.key(settled[largest]);
    settled.erase(settled.begin() + static_cast<std::ptrdiff_t>(largest));
  }
  for (const std::uint32_t z : settled) state.mark_complete(z);
  return result;
}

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
