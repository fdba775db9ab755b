#pragma once
// The priority queue of the engine's leaf calls: a KeyHeap with one slot in
// front of it. On the constant-degree form a settled node's zero-weight
// cycle edge offers the next port a key that is usually below every queued
// one, and the next pop takes it back; the slot keeps that key out of the
// heap, so a walk around a block costs no heap operation.

#include <cstddef>
#include <optional>

#include "engine/key.hpp"
#include "queue/key_heap.hpp"
#include "queue/ordered_key.hpp"

namespace qv {

// Min-queue in key order with the pop sequence of KeyHeap (the sorted
// sequence of the pushed keys), for keys whose dists are path lengths, as
// the leaf calls push; the slot holds a key no larger than any of the
// heap's. Its storage is kept when the queue is emptied.
class LeafHeap {
 public:
  bool empty() const { return !has_front_ && heap_.empty(); }
  std::size_t size() const { return heap_.size() + (has_front_ ? 1 : 0); }

  void push(const Key& key) {
    const OrderedKey entry = OrderedKey::of_path(key);
    if (has_front_) {
      if (entry < front_) {
        heap_.push(front_);
        set_front(entry);
      } else {
        heap_.push(entry);
      }
    } else if (heap_.empty() || entry < heap_.entries().front()) {
      set_front(entry);
      has_front_ = true;
    } else {
      heap_.push(entry);
    }
  }

  // Removes and returns the smallest key; the queue must not be empty.
  Key pop() {
    if (has_front_) {
      has_front_ = false;
      return front_.path_key();
    }
    return heap_.pop_entry().path_key();
  }

  // The key that the next pop returns once the slot is empty (the heap's
  // smallest), or nothing when the heap is empty; a look ahead for
  // prefetching.
  std::optional<Key> next_in_heap() const {
    return heap_.empty() ? std::nullopt : std::optional<Key>(heap_.top_entry().path_key());
  }

  // Empties the queue, keeping its storage.
  void clear() {
    has_front_ = false;
    heap_.clear();
  }

 private:
  // Word by word, as pop reads it: a copy of the whole key goes through
  // one wide load of the narrower stores that built it, which the
  // processor cannot forward.
  void set_front(const OrderedKey& entry) {
    front_.high = entry.high;
    front_.low = entry.low;
  }

  KeyHeap heap_;
  OrderedKey front_{};
  bool has_front_ = false;
};

}  // namespace qv
