#pragma once
// Seeded randomised selection, the only ordering primitive of the block
// queue. Its pivots come from a caller-owned SplitMix64 state, so the entry
// order it leaves behind is a pure function of its input and that state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/alloc.hpp"

#include "queue/ordered_key.hpp"
#include "queue/queue_entry.hpp"

namespace qv {

// Advances the SplitMix64 `state` as `steps` calls of splitmix64_next do.
constexpr void splitmix64_skip(std::uint64_t& state, std::uint64_t steps) noexcept {
  state += steps * 0x9E3779B97F4A7C15ULL;
}

// Advances the SplitMix64 `state` by one step and returns its output.
constexpr std::uint64_t splitmix64_next(std::uint64_t& state) noexcept {
  splitmix64_skip(state, 1);
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Quickselect by key, 1 <= k <= entries.size(): afterwards entries[0, k)
// hold the k smallest (entries[k - 1] the k-th smallest) and every later
// entry is larger. One draw from `rng` per partition pass; none for a
// single entry.
void select_smallest(std::span<QueueEntry> entries, std::size_t k, std::uint64_t& rng);
// The same over keys alone, in the same order and with the same draws.
void select_smallest(std::span<OrderedKey> keys, std::size_t k, std::uint64_t& rng);
// The same for keys that come in runs of blocks, each block's keys below the
// next block's, as a pull gathers them: most comparisons with a pivot then
// repeat the outcome of the one before, and a pass that branches on them
// runs faster there than the branch-free pass that serves keys in no order.
void select_smallest_in_runs(std::span<OrderedKey> keys, std::size_t k, std::uint64_t& rng);

// select_smallest(pair, 1, rng), inline: a pass over two entries leaves
// them in key order whatever its pivot, so it is one draw and one
// comparison.
inline void select_smallest_pair(std::array<QueueEntry, 2>& pair, std::uint64_t& rng) noexcept {
  splitmix64_next(rng);
  if (pair[1].key() < pair[0].key()) std::swap(pair[0], pair[1]);
}

// Cuts entries[lo, hi) into blocks of at most `cap` entries by repeated
// median splits (select_smallest of the lower half), appending the block
// ranges in increasing key order.
void build_blocks(std::span<QueueEntry> entries, std::size_t lo, std::size_t hi, std::size_t cap, std::uint64_t& rng,
                  Vec<std::pair<std::size_t, std::size_t>>& ranges);
// The same over keys alone.
void build_blocks(std::span<OrderedKey> keys, std::size_t lo, std::size_t hi, std::size_t cap, std::uint64_t& rng,
                  Vec<std::pair<std::size_t, std::size_t>>& ranges);

}  // namespace qv
