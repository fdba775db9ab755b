#pragma once
// A queued node together with its key, in 16 bytes: the key's node is the
// entry's node. The block queues store entries as they are, a removed one
// marked in place.

#include <cstdint>

#include "engine/key.hpp"

namespace qv {

struct QueueEntry {
  double dist;
  std::int32_t hops;
  std::uint32_t node;

  QueueEntry() = default;
  // `node` with `key` (key.node is `node`).
  constexpr QueueEntry(std::uint32_t node_, const Key& key_) : dist(key_.dist), hops(key_.hops), node(node_) {}
  // The entry's key (dist, hops, node).
  constexpr Key key() const { return Key{dist, hops, node}; }

  // Node of a removed entry that keeps its place in a block queue.
  static constexpr std::uint32_t DEAD = 0xFFFFFFFFu;
  // Whether the entry is not a removed one.
  constexpr bool live() const { return node != DEAD; }
};
static_assert(sizeof(QueueEntry) == 16);

}  // namespace qv
