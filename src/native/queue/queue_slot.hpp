#pragma once
// A queued entry as the block queues store it: 16 bytes, its key read back
// as (dist, hops, node); a removed entry keeps its place with node DEAD.

#include <cstdint>

#include "engine/key.hpp"
#include "queue/queue_entry.hpp"

namespace qv {

struct QueueSlot {
  double dist;
  std::int32_t hops;
  std::uint32_t node;

  // Node of a removed entry.
  static constexpr std::uint32_t DEAD = 0xFFFFFFFFu;

  // The slot holding `entry`, its node taken from the entry.
  static QueueSlot of(const QueueEntry& entry) { return QueueSlot{entry.dist, entry.hops, entry.node}; }
  // The key this slot stands for.
  Key key() const { return Key{dist, hops, node}; }
  // The slot as a queue entry.
  QueueEntry entry() const { return QueueEntry{node, key()}; }
  // Whether the slot holds an entry.
  bool live() const { return node != DEAD; }
};

}  // namespace qv
