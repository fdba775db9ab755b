#pragma once
// The plain alternative to the block queue: keys with lazy deletion, in a
// min-heap or, while pulls take a large share of them, an unsorted pool,
// plus a map of each queued node's current key.

#include <cstddef>
#include <cstdint>
#include <span>

#include "queue/key_heap.hpp"
#include "queue/ordered_key.hpp"
#include "queue/queue_entry.hpp"
#include "engine/key.hpp"
#include "common/alloc.hpp"
#include "common/node_hash.hpp"

namespace qv {

class SimpleQueue {
 public:
  // Empty queue that pulls up to `block_size` (M >= 1) nodes at a time, for
  // keys <= `bound` (B).
  SimpleQueue(std::uint64_t block_size, const Key& bound);

  // Empties the queue as if newly constructed with these arguments, keeping
  // its storage for reuse.
  void reset(std::uint64_t block_size, const Key& bound);

  // Adds `node` with `key`, or lowers the key of a queued node; a key not
  // below the queued one changes nothing.
  void insert(std::uint32_t node, const Key& key);

  // insert() of every entry, in order.
  void insert_all(std::span<const QueueEntry> entries);

  // Removes up to M queued nodes with the smallest keys, writes them into
  // `nodes` in increasing key order (replacing its contents) and returns the
  // smallest key left, or B when the queue is left empty.
  Key pull(Vec<std::uint32_t>& nodes);

  // Number of queued nodes.
  std::size_t len() const { return current_.size(); }

 private:
  // A pull selects from the pool while the queue holds at most this many
  // times M keys, and pops the heap above twice as many.
  static constexpr std::uint64_t POOL_RATIO = 16;

  // Whether `key` is its node's current key (else it is stale).
  bool is_current(const Key& key) const;
  // Removes key's node and appends it to `nodes` if `key` is current.
  void take_if_current(const Key& key, Vec<std::uint32_t>& nodes);
  Key pull_heap(Vec<std::uint32_t>& nodes);
  Key pull_pooled(Vec<std::uint32_t>& nodes);
  // Moves the keys into the pool (true) or the heap (false).
  void use_pool(bool pooled);

  // The keys are in the heap or, when a pull takes a large share of them,
  // in an unsorted pool; either may hold stale keys.
  KeyHeap heap_;
  Vec<OrderedKey> pool_;
  bool pooled_ = false;
  NodeMap<Key> current_;
  std::uint64_t block_size_;
  Key bound_;
};

}  // namespace qv
