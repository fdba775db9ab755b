#include "engine/leaf.hpp"

#include <algorithm>
#include <bit>
#include <optional>

#include "common/internal_error.hpp"

namespace qv::engine {

namespace {

// Pops entries until one settles a node in this leaf call; false once the
// heap is empty. An entry is stale when its (dist, hops) no longer match the
// node's record, or when the node was already settled by this call. Always
// inlined: out of line, it slowed the Dijkstra leaves by 4%.
[[gnu::always_inline]] inline bool settle_next(EngineState& state, LeafHeap& heap, std::uint32_t& settled) {
  while (!heap.empty()) {
    const Key entry = heap.pop();
    const VertexRecord& r = state.records[entry.node];
    if (entry.hops != r.hops || std::bit_cast<std::uint64_t>(entry.dist) != std::bit_cast<std::uint64_t>(r.dhat) ||
        !state.settled_in_leaf.insert(entry.node)) {
      continue;
    }
    settled = entry.node;
    return true;
  }
  return false;
}

void push_record(EngineState& state, LeafHeap& heap, std::uint32_t x) {
  heap.push(Key{state.records[x].dhat, state.records[x].hops, x});
}

}  // namespace

Key base_case(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier,
              Vec<std::uint32_t>& settled) {
  check_internal(frontier.size() == 1, "BaseCase requires |S| == 1");
  return base_case(state, bound, frontier[0], settled);
}

namespace {

// The loop of the fallback: settles everything reachable from `frontier`
// below `bound`, calling on_settle(y) for each settled node y before its
// edges are relaxed.
template <class OnSettle>
void dijkstra_loop(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier,
                   OnSettle&& on_settle) {
  ++state.epoch;
  LeafHeap& heap = state.leaf_heap;
  heap.clear();
  for (const std::uint32_t x : frontier) push_record(state, heap, x);
  std::uint32_t y;
  while (settle_next(state, heap, y)) {
    on_settle(y);
    if (const std::optional<Key> next = heap.next_in_heap()) {
      state.prefetch_node(next->node);
      state.settled_in_leaf.prefetch_for_write(next->node);
    }
    state.prefetch_block_ahead(y);
    relax_bounded(state, heap, y, bound);
  }
}

}  // namespace

Key bounded_dijkstra(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier,
                     Vec<std::uint32_t>& settled) {
  settled.clear();
  dijkstra_loop(state, bound, frontier, [&](std::uint32_t y) { settled.push_back(y); });
  for_each_keyed(state, settled, [&](std::uint32_t x) {
    state.settled_in_leaf.erase(x);
    state.mark_complete(x);
  });
  return bound;
}

// On the state as constructed no record was written before the call, so no
// candidate refreshes a record (that needs a predecessor whose path changed
// after it relaxed) and every queued key is above the key settling it: the
// settled keys increase, and no settled path changes afterwards. Completing
// each node as it settles therefore logs what completing the settled list
// afterwards would.
Key unlisted_dijkstra(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier) {
  dijkstra_loop(state, bound, frontier, [&](std::uint32_t y) { state.mark_complete(y); });
  return bound;
}

}  // namespace qv::engine
