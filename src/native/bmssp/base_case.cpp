#include "bmssp/base_case.hpp"

#include <algorithm>

#include "common/internal_error.hpp"

namespace qv {

namespace {

// Heap order for std::*_heap: `a` sinks below `b` when it is larger.
bool heap_after(const HeapEntry& a, const HeapEntry& b) {
  if (a.key == b.key) return b.node < a.node;
  return b.key < a.key;
}

}  // namespace

// Lazy deletion: a node is pushed again on every improvement, `best`
// remembers the key of its latest push, and popped entries that differ from
// it are stale. `settled` doubles as the found-order list U0; the heap, the
// map and the found set live in the state and keep their storage.
Key base_case(BmsspState& state, const Key& bound, std::span<const std::uint32_t> frontier,
              Vec<std::uint32_t>& settled) {
  check_internal(frontier.size() == 1, "BaseCase requires |S| == 1");
  const ConstantDegreeGraph& g = state.graph;
  BaseCaseScratch& scratch = state.base_case_scratch;
  Vec<HeapEntry>& heap = scratch.heap;
  heap.clear();
  scratch.best.clear();
  scratch.found.clear();
  settled.clear();

  const std::uint32_t x = frontier[0];
  settled.push_back(x);
  scratch.found.insert(x);
  scratch.best.insert_or_assign(x, state.key(x));
  heap.push_back(HeapEntry{state.key(x), x});

  const std::uint64_t k = state.k;
  while (!heap.empty() && settled.size() < k + 1) {
    std::pop_heap(heap.begin(), heap.end(), heap_after);
    const HeapEntry top = heap.back();
    heap.pop_back();
    const auto best = scratch.best.find(top.node);
    if (best == scratch.best.end() || !(best->second == top.key)) continue;
    const std::uint32_t u = top.node;
    if (scratch.found.insert(u).second) settled.push_back(u);
    for (std::uint64_t e = g.indptr[u]; e < g.indptr[u + 1]; ++e) {
      if (!state.relax_below(u, e, bound)) continue;
      const std::uint32_t v = g.indices[e];
      const Key kv = state.key(v);
      scratch.best.insert_or_assign(v, kv);
      heap.push_back(HeapEntry{kv, v});
      std::push_heap(heap.begin(), heap.end(), heap_after);
    }
  }

  Key result = bound;
  if (settled.size() > k) {
    result = state.key(settled[0]);
    for (const std::uint32_t y : settled) result = std::max(result, state.key(y));
    std::erase_if(settled, [&](std::uint32_t y) { return !(state.key(y) < result); });
  }
  for (const std::uint32_t y : settled) state.mark_complete(y);
  return result;
}

}  // namespace qv
