#pragma once
// The block queue for block size M = 1: the same results as BlockQueue(1, B)
// (pulled nodes, returned keys, length, draws from the random state and
// failures) for the same operations, without block bookkeeping.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/alloc.hpp"
#include "common/node_hash.hpp"
#include "engine/key.hpp"
#include "queue/batch_list.hpp"
#include "queue/bound_cells.hpp"
#include "queue/ordered_key.hpp"
#include "queue/queue_entry.hpp"

namespace qv {

class UnitQueue {
 public:
  // Empty queue for keys <= `bound` (B); `block_size` must be 1. The insert
  // sequence's cells come in chunks of `chunk_cells` (>= 2), which changes
  // no result.
  UnitQueue(std::uint64_t block_size, const Key& bound, std::size_t chunk_cells = BoundCells::CHUNK_CELLS);

  // Empties the queue as if newly constructed with these arguments, keeping
  // its storage for reuse.
  void reset(std::uint64_t block_size, const Key& bound);

  // Adds `node` with `key` (<= B, key.node == node), or lowers the key of a
  // queued node; a key not below the queued one changes nothing.
  void insert(std::uint32_t node, const Key& key, std::uint64_t& rng);

  // Inserts the entries one after another, as `insert` would.
  void insert_all(std::span<const QueueEntry> entries, std::uint64_t& rng);

  // Adds a batch whose keys are all below every queued key; a queued node
  // must come with a strictly smaller key. Within the batch the smallest key
  // per node wins.
  void batch_prepend(std::span<const QueueEntry> entries, std::uint64_t& rng);

  // Removes the entry with the smallest key, writes its node into `nodes`
  // (replacing its contents) and returns the smallest key left, or B when
  // the queue is left empty.
  Key pull(Vec<std::uint32_t>& nodes, std::uint64_t& rng);

  // batch_prepend of the one entry, then pull: the entry's node is the one
  // pulled unless the batch breaks its precondition.
  Key prepend_and_pull(const QueueEntry& entry, Vec<std::uint32_t>& nodes, std::uint64_t& rng);

  // Number of queued nodes.
  std::size_t len() const { return queued_.size(); }

 private:
  // A queued node's key and its index in prepend_, or IN_CELLS.
  struct Queued {
    Queued() = default;
    Queued(double dist_, std::int32_t hops_, std::uint32_t at_) : dist(dist_), hops(hops_), at(at_) {}
    double dist;
    std::int32_t hops;
    std::uint32_t at;
    Key key(std::uint32_t node) const { return Key{dist, hops, node}; }
  };
  static constexpr std::uint32_t IN_CELLS = 0xFFFFFFFFu;

  void kill(std::uint32_t node, const Queued& queued);
  // Adds a one-entry batch.
  void prepend_one(const QueueEntry& entry);
  void clear();
  // Drops dead cells from the front of the insert sequence, keeping its last.
  void drop_dead_cells();
  // The smallest queued key, or B when nothing is queued; the dead entries
  // in front of both sequences must have left.
  Key smallest_left() const;

  Vec<QueueEntry> prepend_;  // prepend sequence of one-entry blocks, back = front
  BoundCells cells_;        // insert sequence: one block per cell
  NodeMap<Queued> queued_;
  BatchList batch_;
  Vec<std::pair<std::size_t, std::size_t>> ranges_;
  Vec<OrderedKey> keys_;  // insert_all's keys, sorted
  Vec<OrderedKey> key_scratch_;
  Vec<QueueEntry> sorted_;  // insert_all's entries in key order, once each
  Key bound_;
};

}  // namespace qv
