#pragma once
// A key as two unsigned words whose lexicographic order is the key order,
// compared without a branch: the heap's and the selection's element.

#include <bit>
#include <cstdint>

#include "engine/key.hpp"

namespace qv {

// dist's total-order bits with the sign bit flipped, then hops and node as
// hops_node_bits. The mapping is one to one, so key() gives back every bit.
struct OrderedKey {
  std::uint64_t high;
  std::uint64_t low;

  static constexpr std::uint64_t SIGN = std::uint64_t{1} << 63;

  OrderedKey() = default;
  constexpr OrderedKey(std::uint64_t high_, std::uint64_t low_) : high(high_), low(low_) {}

  // The words of `key`.
  static OrderedKey of(const Key& key) {
    return OrderedKey{static_cast<std::uint64_t>(total_order_bits(key.dist)) ^ SIGN, hops_node_bits(key)};
  }
  // The key back, bit for bit.
  Key key() const { return with_dist(from_total_order_bits(static_cast<std::int64_t>(high ^ SIGN))); }
  // The words of a key whose dist is a path length (see path_length_bits):
  // in the order of(key) gives such keys, and the same words but for a
  // -0.0 dist. Only path_key() reads them back.
  static OrderedKey of_path(const Key& key) {
    return OrderedKey{static_cast<std::uint64_t>(path_length_bits(key.dist)) ^ SIGN, hops_node_bits(key)};
  }
  // The key of_path(key) was made from, bit for bit.
  Key path_key() const { return with_dist(std::bit_cast<double>(high ^ SIGN)); }
  // The key's node.
  std::uint32_t node() const { return static_cast<std::uint32_t>(low); }
  // The key as one integer in the same order. Where a comparison feeds a
  // branch, comparing these takes a compare and a subtract with borrow.
  unsigned __int128 wide() const { return (static_cast<unsigned __int128>(high) << 64) | low; }
  // Whether this key is below `other`, without a branch.
  bool operator<(const OrderedKey& other) const {
    return (high < other.high) | ((high == other.high) & (low < other.low));
  }

 private:
  // The key of these words with `dist`, hops and node read back from low.
  Key with_dist(double dist) const {
    return Key{dist, static_cast<std::int32_t>(static_cast<std::uint32_t>(low >> 32) ^ 0x80000000u),
               static_cast<std::uint32_t>(low)};
  }
};
static_assert(sizeof(OrderedKey) == 16);

}  // namespace qv
