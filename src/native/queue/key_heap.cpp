#include "queue/key_heap.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qv {

// The entries start a few places into the storage, so that the four
// children 4i+1..4i+4 of every position share one cache line. The storage
// holds the capacity plus those places: 64 entries on first use, doubled
// whenever full, never shrunk.
void KeyHeap::grow() {
  const std::size_t skip_before = h_ == nullptr ? 0 : static_cast<std::size_t>(h_ - storage_.data());
  const std::size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
  storage_.resize(capacity + LINE_ENTRIES - 1);
  capacity_ = capacity;
  const auto second = reinterpret_cast<std::uintptr_t>(storage_.data() + 1);
  const std::size_t skip = ((64 - second % 64) % 64) / sizeof(OrderedKey);
  h_ = storage_.data() + skip;
  std::memmove(static_cast<void*>(h_), storage_.data() + skip_before, size_ * sizeof(OrderedKey));
}

void KeyHeap::push(const OrderedKey& key) {
  if (size_ == capacity_) grow();
  sift_up(size_++, key);
}

void KeyHeap::sift_up(std::size_t hole, const OrderedKey& entry) {
  while (hole > 0) {
    const std::size_t parent = (hole - 1) / 4;
    if (!(entry < h_[parent])) break;
    h_[hole] = h_[parent];
    hole = parent;
  }
  h_[hole] = entry;
}

// Same result as the textbook sift-down of the last entry: the hole first
// follows the smallest-child path to the bottom, the four lines of the next
// level's grandchildren loading meanwhile, then the last entry climbs back
// while it is below the entry above it.
OrderedKey KeyHeap::pop_entry() {
  const OrderedKey top = h_[0];
  const std::size_t size = --size_;
  if (size == 0) return top;
  const OrderedKey moved = h_[size];
  std::size_t hole = 0;
  for (;;) {
    const std::size_t first = 4 * hole + 1;
    if (first >= size) break;
    const std::size_t end = std::min(first + 4, size);
    const std::size_t grand = 4 * first + 1;
    if (grand + 16 <= size) {
      for (std::size_t line = 0; line < 16; line += LINE_ENTRIES) __builtin_prefetch(h_ + grand + line);
    }
    std::size_t best = first;
    OrderedKey least = h_[first];
    for (std::size_t c = first + 1; c < end; ++c) {
      const OrderedKey candidate = h_[c];
      const bool below = candidate < least;
      best = below ? c : best;
      least = below ? candidate : least;
    }
    h_[hole] = h_[best];
    hole = best;
  }
  sift_up(hole, moved);
  return top;
}

}  // namespace qv
