#pragma once
// The engine's leaf calls: the level-0 base case and the bounded Dijkstra
// fallback, both on the leaf heap borrowed from the state.

#include <cstdint>
#include <span>

#include "engine/key.hpp"
#include "common/alloc.hpp"
#include "engine/state.hpp"

namespace qv::engine {

// One leaf-heap entry: a node with the (dhat, hops) it was pushed with, as
// its key at that time.
using LeafEntry = Key;

// 4-ary min-heap over the state's leaf-heap storage, ordered by (dist in the
// total order, hops, node); emptied on construction, storage kept. The
// entries start a few places into the storage, so that the four children
// 4i+1..4i+4 of every position share one cache line.
class LeafHeap {
 public:
  explicit LeafHeap(LeafHeapStorage& storage) : storage_(storage) { rebase(); }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void push(const LeafEntry& entry);
  // Removes and returns the smallest entry; the heap must not be empty.
  LeafEntry pop();

 private:
  static constexpr std::size_t LINE_ENTRIES = 64 / sizeof(LeafEntry);

  LeafEntry at(std::size_t i) const { return h_[i]; }
  void put(std::size_t i, const LeafEntry& entry) { h_[i] = entry; }
  // Points h_ at the storage's first place whose position 1 starts a line.
  void rebase();
  void grow();

  LeafHeapStorage& storage_;
  LeafEntry* h_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Whether a's position in the leaf heap order is before b's.
inline bool leaf_before(const LeafEntry& a, const LeafEntry& b) { return a < b; }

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

}  // namespace qv::engine
