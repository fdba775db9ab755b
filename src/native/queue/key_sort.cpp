#include "queue/key_sort.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace qv {

namespace {

constexpr int BUCKET_BITS = 9;
constexpr std::size_t BUCKETS = std::size_t{1} << BUCKET_BITS;
// Longest bucket left to the insertion sort.
constexpr std::uint32_t SHORT_BUCKET = 16;

void insertion_sort(OrderedKey* keys, std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    const OrderedKey key = keys[i];
    std::size_t j = i;
    for (; j > 0 && key < keys[j - 1]; --j) keys[j] = keys[j - 1];
    keys[j] = key;
  }
}

}  // namespace

// The bucket of a key is the BUCKET_BITS bits of its high word's offset from
// the smallest one that start at the offsets' highest set bit, so the buckets
// follow the key order. With every bucket short, one insertion sort over
// all the keys moves each only within its bucket.
void sort_keys(std::span<OrderedKey> keys, Vec<OrderedKey>& scratch) {
  const std::size_t count = keys.size();
  if (count < 2) return;
  std::uint64_t low = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t high = 0;
  for (const OrderedKey& key : keys) {
    low = std::min(low, key.high);
    high = std::max(high, key.high);
  }
  const auto width = static_cast<int>(std::bit_width(high - low));
  const int shift = width > BUCKET_BITS ? width - BUCKET_BITS : 0;
  const auto bucket = [&](const OrderedKey& key) { return static_cast<std::size_t>((key.high - low) >> shift); };

  std::array<std::uint32_t, BUCKETS + 1> start{};
  std::uint32_t longest = 0;
  for (const OrderedKey& key : keys) longest = std::max(longest, ++start[bucket(key) + 1]);
  for (std::size_t b = 0; b < BUCKETS; ++b) start[b + 1] += start[b];
  std::array<std::uint32_t, BUCKETS> next;
  std::copy(start.begin(), start.end() - 1, next.begin());
  scratch.resize(count);
  for (const OrderedKey& key : keys) scratch[next[bucket(key)]++] = key;

  if (longest <= SHORT_BUCKET) {
    insertion_sort(scratch.data(), count);
  } else {
    for (std::size_t b = 0; b < BUCKETS; ++b) {
      OrderedKey* first = scratch.data() + start[b];
      const std::size_t length = start[b + 1] - start[b];
      if (length <= SHORT_BUCKET) {
        insertion_sort(first, length);
      } else {
        std::sort(first, first + length);
      }
    }
  }
  std::copy(scratch.begin(), scratch.end(), keys.begin());
}

}  // namespace qv
