#pragma once
// Circular array of buckets indexed by an ever-growing bucket number modulo
// a power of two, with one bit per slot telling whether it holds entries.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "dijkstra/dijkstra.hpp"

namespace qv::dijkstra_detail {

class BucketRing {
 public:
  using Bucket = ScratchVec<DijkstraBucketEntry>;

  // `size` is a power of two >= 64; the workspace's buckets keep their memory.
  BucketRing(DijkstraWorkspace& ws, std::size_t size) : ws_(ws), mask_(size - 1) {
    if (ws_.buckets.size() < size) ws_.buckets.resize(size);
    ws_.occupied.assign(size / 64, 0);
  }
  ~BucketRing() {
    for (Bucket& bucket : ws_.buckets) bucket.clear();
  }
  BucketRing(const BucketRing&) = delete;
  BucketRing& operator=(const BucketRing&) = delete;

  void push(std::uint64_t number, DijkstraBucketEntry entry) {
    const std::size_t slot = number & mask_;
    ws_.buckets[slot].push_back(entry);
    ws_.occupied[slot / 64] |= std::uint64_t{1} << (slot % 64);
  }

  // The first bucket number >= `from` whose slot holds entries; some slot
  // must, and every entry's number must lie in [from, from + size).
  std::uint64_t next(std::uint64_t from) const {
    const std::size_t slot = from & mask_;
    const std::size_t last_word = ws_.occupied.size() - 1;
    std::size_t word = slot / 64;
    std::uint64_t bits = ws_.occupied[word] & (~std::uint64_t{0} << (slot % 64));
    while (bits == 0) {
      word = (word + 1) & last_word;
      bits = ws_.occupied[word];
    }
    const std::size_t found = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    return from + ((found - slot) & mask_);
  }

  Bucket& at(std::uint64_t number) { return ws_.buckets[number & mask_]; }

  void release(std::uint64_t number) {
    const std::size_t slot = number & mask_;
    ws_.buckets[slot].clear();
    ws_.occupied[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
  }

 private:
  DijkstraWorkspace& ws_;
  std::size_t mask_;
};

}  // namespace qv::dijkstra_detail
