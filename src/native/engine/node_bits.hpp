#pragma once
// A set of nodes as one bit a node: 64 nodes a word, so that a set over
// millions of nodes stays in cache.

#include <algorithm>
#include <cstdint>

#include "common/alloc.hpp"

namespace qv {

class NodeBits {
 public:
  NodeBits() = default;

  // The empty set over nodes 0 .. num_nodes - 1.
  explicit NodeBits(std::uint64_t num_nodes) : words_((num_nodes + 63) / 64, 0) {}

  // Whether the set has storage (it has none default-constructed, over no
  // nodes, or released).
  bool allocated() const { return !words_.empty(); }

  // Whether x is in the set.
  bool contains(std::uint64_t x) const { return ((words_[x >> 6] >> (x & 63)) & 1) != 0; }

  // Adds x; returns whether it was absent.
  bool insert(std::uint64_t x) {
    std::uint64_t& word = words_[x >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (x & 63);
    if ((word & bit) != 0) return false;
    word |= bit;
    return true;
  }

  // Removes x.
  void erase(std::uint64_t x) { words_[x >> 6] &= ~(std::uint64_t{1} << (x & 63)); }

  // Removes first + i for every bit i of `mask`, members of first's word.
  void erase_group(std::uint64_t first, std::uint64_t mask) { words_[first >> 6] &= ~(mask << (first & 63)); }

  // Whether the set is empty.
  bool empty() const {
    return std::all_of(words_.begin(), words_.end(), [](std::uint64_t word) { return word == 0; });
  }

  // Removes every node.
  void clear() { std::fill(words_.begin(), words_.end(), std::uint64_t{0}); }

  // Frees the storage; the set then serves no node.
  void release() { words_ = {}; }

  // Starts loading x's word; a hint only. Always inlined: GCC finds a
  // function that only prefetches pure, and drops a call to it.
  [[gnu::always_inline]] void prefetch(std::uint64_t x) const { __builtin_prefetch(&words_[x >> 6]); }

  // Starts loading x's word for writing; a hint only.
  [[gnu::always_inline]] void prefetch_for_write(std::uint64_t x) const { __builtin_prefetch(&words_[x >> 6], 1); }

 private:
  Vec<std::uint64_t> words_;
};

}  // namespace qv
