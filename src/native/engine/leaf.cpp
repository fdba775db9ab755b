#include "engine/leaf.hpp"

#include <optional>

#include "common/internal_error.hpp"

namespace qv::engine {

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
  const LeafBound leaf_bound(bound);
  state.ready_leaf_marks();
  ++state.epoch;
  LeafHeap& heap = state.leaf_heap;
  heap.clear();
  for (const std::uint32_t x : frontier) heap.push(state.key(x));
  std::uint32_t y;
  while (settle_next(state, heap, y, [&](std::uint32_t z) { return state.settled_in_leaf.insert(z); })) {
    on_settle(y);
    if (const std::optional<Key> next = heap.next_in_heap()) {
      state.prefetch_node(next->node);
      state.settled_in_leaf.prefetch_for_write(next->node);
    }
    state.prefetch_block_ahead(y);
    relax_bounded(state, heap, y, leaf_bound);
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
