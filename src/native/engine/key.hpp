#pragma once
// The ordering key of nodes and bounds: (dist, hops, node), lexicographic,
// with dist in the IEEE-754 total order (-0.0 before +0.0, positive NaN
// after +inf). The order is mapped onto signed integers: flipping the
// magnitude bits of negative patterns makes two's-complement comparison of
// the bit patterns agree with the total order.

#include <bit>
#include <compare>
#include <cstdint>
#include <limits>

namespace qv {

// Hop count of a node that no path has reached yet; a reached node has fewer.
inline constexpr std::int32_t HOPS_UNREACHED = std::numeric_limits<std::int32_t>::max();

// Signed integer whose order is the IEEE-754 total order of `x`.
constexpr std::int64_t total_order_bits(double x) noexcept {
  const std::int64_t b = std::bit_cast<std::int64_t>(x);
  return b ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(b >> 63) >> 1);
}

// total_order_bits for a path length: a non-negative double, +inf or -0.0.
// Its bit pattern is already in that order: of all such values only -0.0
// has the sign bit set, and both put it first.
constexpr std::int64_t path_length_bits(double x) noexcept { return std::bit_cast<std::int64_t>(x); }

// The double whose total_order_bits are `bits`: the flip is its own
// inverse, so every bit pattern comes back.
constexpr double from_total_order_bits(std::int64_t bits) noexcept {
  return std::bit_cast<double>(bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1));
}

struct Key {
  double dist;
  std::int32_t hops;
  std::uint32_t node;
};
static_assert(sizeof(Key) == 16);

// Lexicographic order on (dist in total order, hops signed, node unsigned).
constexpr std::strong_ordering operator<=>(const Key& a, const Key& b) noexcept {
  if (auto c = total_order_bits(a.dist) <=> total_order_bits(b.dist); c != 0) return c;
  if (auto c = a.hops <=> b.hops; c != 0) return c;
  return a.node <=> b.node;
}

// (hops, node) as one unsigned integer in their lexicographic order.
constexpr std::uint64_t hops_node_bits(const Key& k) noexcept {
  const std::uint32_t hops = static_cast<std::uint32_t>(k.hops) ^ 0x80000000u;
  return (std::uint64_t{hops} << 32) | k.node;
}

// The same order as <=>, with (hops, node) compared at once.
constexpr bool operator<(const Key& a, const Key& b) noexcept {
  const std::int64_t da = total_order_bits(a.dist);
  const std::int64_t db = total_order_bits(b.dist);
  if (da != db) return da < db;
  return hops_node_bits(a) < hops_node_bits(b);
}

// a < b for keys whose dists are path lengths and whose hops are not
// negative, as are those of the engine's records and bounds: the fields
// compare as they are.
constexpr bool path_key_less(const Key& a, const Key& b) noexcept {
  const std::int64_t da = path_length_bits(a.dist);
  const std::int64_t db = path_length_bits(b.dist);
  if (da != db) return da < db;
  const auto hops_node = [](const Key& k) {
    return (std::uint64_t{static_cast<std::uint32_t>(k.hops)} << 32) | k.node;
  };
  return hops_node(a) < hops_node(b);
}

// Equal only when all three fields are, dist bit for bit.
constexpr bool operator==(const Key& a, const Key& b) noexcept {
  return std::bit_cast<std::uint64_t>(a.dist) == std::bit_cast<std::uint64_t>(b.dist) && a.hops == b.hops &&
         a.node == b.node;
}

// The bound of the top-level call, above every node's key.
constexpr Key infinite_key() noexcept {
  return Key{std::numeric_limits<double>::infinity(), HOPS_UNREACHED, std::numeric_limits<std::uint32_t>::max()};
}

}  // namespace qv
