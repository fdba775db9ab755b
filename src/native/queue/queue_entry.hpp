#pragma once
// A queued node together with its key, in 16 bytes: the key's node is the
// entry's node.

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
};
static_assert(sizeof(QueueEntry) == 16);

}  // namespace qv
