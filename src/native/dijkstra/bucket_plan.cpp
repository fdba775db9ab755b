// Buckets have half the smallest weight as width, so a relaxation always lands
// at least two buckets above its tail's. Bucket numbers stay below 2^45
// (n < 2^31 vertices, at most 2^13 buckets per weight), far inside the range
// where rounding key * inverse_width can move a key by a whole bucket.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>

#include "dijkstra/search.hpp"

namespace qv::dijkstra_detail {
namespace {

constexpr std::size_t MIN_RING = 64;
constexpr std::size_t MAX_RING = std::size_t{1} << 13;
// Buckets pay off once they hold a couple of entries each on average; below that
// the heap's cache-resident top is cheaper.
constexpr std::size_t TO_RING_PER_SLOT = 2;
constexpr std::size_t TO_HEAP_DIVISOR = 16;

}  // namespace

std::optional<BucketPlan> plan_buckets(WeightRange weights) {
  // A width of at least 2^-1021 keeps its inverse finite and exact enough.
  if (!(weights.min >= 0x1p-1020) || !(weights.min < std::numeric_limits<double>::infinity())) {
    return std::nullopt;
  }
  const double inverse = 1.0 / (weights.min / 2);
  const double span = weights.max * inverse;  // widest jump, in buckets
  if (!(span + 4 <= static_cast<double>(MAX_RING))) return std::nullopt;
  const std::size_t ring = std::max(std::bit_ceil(static_cast<std::size_t>(span) + 4), MIN_RING);
  return BucketPlan{inverse, ring, TO_RING_PER_SLOT * ring, ring / TO_HEAP_DIVISOR};
}

}  // namespace qv::dijkstra_detail
