#pragma once
// A 4-ary min-heap of keys, the one priority heap of the engine's leaves and
// of the simple queue.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/alloc.hpp"
#include "engine/key.hpp"
#include "queue/ordered_key.hpp"

namespace qv {

// Min-heap in key order; keys equal in every field are interchangeable, so
// the pop sequence is the sorted sequence of the pushed keys. Its storage is
// kept when the heap is emptied.
class KeyHeap {
 public:
  KeyHeap() = default;
  KeyHeap(const KeyHeap&) = delete;
  KeyHeap& operator=(const KeyHeap&) = delete;
  KeyHeap(KeyHeap&&) noexcept = default;
  KeyHeap& operator=(KeyHeap&&) noexcept = default;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // Entries the storage holds without growing.
  std::size_t capacity() const { return capacity_; }
  // The smallest key, and its words as held; the heap must not be empty.
  Key top() const { return h_[0].key(); }
  const OrderedKey& top_entry() const { return h_[0]; }
  void push(const Key& key) { push(OrderedKey::of(key)); }
  void push(const OrderedKey& key);
  // The keys, in the heap's own order.
  std::span<const OrderedKey> entries() const { return {h_, size_}; }
  // Removes and returns the smallest key, or its words as held; the heap
  // must not be empty.
  Key pop() { return pop_entry().key(); }
  OrderedKey pop_entry();
  // Empties the heap, keeping its storage.
  void clear() { size_ = 0; }

 private:
  static constexpr std::size_t LINE_ENTRIES = 64 / sizeof(OrderedKey);

  void grow();
  // Fills the free position `hole` with `entry`, moving it up past larger parents.
  void sift_up(std::size_t hole, const OrderedKey& entry);

  ScratchVec<OrderedKey> storage_;
  OrderedKey* h_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace qv
