#pragma once
// Circular array of buckets indexed by an ever-growing bucket number modulo
// a power of two, with one bit per slot telling whether it holds entries and
// one bit per word of those telling whether any of them is set, so finding
// the next non-empty slot costs a few word scans even when most are empty.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/internal_error.hpp"
#include "dijkstra/dijkstra.hpp"

namespace qv::dijkstra_detail {

class BucketRing {
 public:
  using Bucket = ScratchVec<DijkstraBucketEntry>;

  // `size` is a power of two >= 64; the workspace's buckets keep their memory.
  BucketRing(DijkstraWorkspace& ws, std::size_t size) : ws_(ws), mask_(size - 1) {
    if (ws_.buckets.size() < size) ws_.buckets.resize(size);
    ws_.occupied.assign(size / 64, 0);
    ws_.occupied_words.assign((size / 64 + 63) / 64, 0);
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
    ws_.occupied_words[slot / 4096] |= std::uint64_t{1} << (slot / 64 % 64);
  }

  // The first bucket number >= `from` whose slot holds entries; every entry's
  // number must lie in [from, from + size). InternalError if all are empty.
  std::uint64_t next(std::uint64_t from) const {
    const std::size_t slot = from & mask_;
    std::size_t word = slot / 64;
    std::uint64_t bits = ws_.occupied[word] & (~std::uint64_t{0} << (slot % 64));
    if (bits == 0) {
      const std::size_t words = ws_.occupied.size();
      const std::size_t after = (word + 1) & (words - 1);
      std::size_t group = after / 64;
      std::uint64_t groups = ws_.occupied_words[group] & (~std::uint64_t{0} << (after % 64));
      for (std::size_t seen = 0; groups == 0; ++seen) {
        if (seen == ws_.occupied_words.size()) throw InternalError("bucket ring searched while empty");
        group = (group + 1) % ws_.occupied_words.size();
        groups = ws_.occupied_words[group];
      }
      word = group * 64 + static_cast<std::size_t>(std::countr_zero(groups));
      bits = ws_.occupied[word];
    }
    const std::size_t found = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    return from + ((found - slot) & mask_);
  }

  Bucket& at(std::uint64_t number) { return ws_.buckets[number & mask_]; }

  // Calls f(entry) for every entry, in no particular order, and empties the ring.
  template <class F>
  void drain(F&& f) {
    for (std::size_t word = 0; word < ws_.occupied.size(); ++word) {
      for (std::uint64_t bits = ws_.occupied[word]; bits != 0; bits &= bits - 1) {
        Bucket& bucket = ws_.buckets[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
        for (const DijkstraBucketEntry& entry : bucket) f(entry);
        bucket.clear();
      }
      ws_.occupied[word] = 0;
    }
    for (std::uint64_t& group : ws_.occupied_words) group = 0;
  }

  void release(std::uint64_t number) {
    const std::size_t slot = number & mask_;
    ws_.buckets[slot].clear();
    std::uint64_t& word = ws_.occupied[slot / 64];
    word &= ~(std::uint64_t{1} << (slot % 64));
    if (word == 0) ws_.occupied_words[slot / 4096] &= ~(std::uint64_t{1} << (slot / 64 % 64));
  }

 private:
  DijkstraWorkspace& ws_;
  std::size_t mask_;
};

}  // namespace qv::dijkstra_detail
