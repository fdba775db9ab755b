#pragma once
// The block-based partial-sort queue D of the bounded recursion: unsorted
// blocks of at most about M entries, ordered only relative to each other.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "queue/batch_list.hpp"
#include "queue/location_map.hpp"
#include "queue/ordered_key.hpp"
#include "queue/queue_entry.hpp"
#include "engine/key.hpp"
#include "common/alloc.hpp"

namespace qv {

// Queued nodes block by block, in sequence order, for inspection in tests
// and diagnostics: prepend blocks front to back, then insert blocks with
// their inclusive upper bounds.
struct QueueLayout {
  Vec<Vec<std::uint32_t>> prepend_blocks;
  Vec<Vec<std::uint32_t>> insert_blocks;
  Vec<Key> insert_bounds;
};

class BlockQueue {
 public:
  // Empty queue with block size `block_size` (M >= 1) for keys <= `bound`
  // (B), of nodes below `node_count` if not 0, which lets a large queue find
  // its nodes' locations by node id rather than by hash.
  BlockQueue(std::uint64_t block_size, const Key& bound, std::uint64_t node_count = 0);

  // Empties the queue as if newly constructed with these arguments, keeping
  // the storage of its blocks, location map and buffers for reuse.
  void reset(std::uint64_t block_size, const Key& bound, std::uint64_t node_count = 0);

  // Adds `node` with `key` (<= B), or lowers the key of a queued node; a key
  // not below the queued one changes nothing.
  void insert(std::uint32_t node, const Key& key, std::uint64_t& rng);

  // insert() of each entry in order, with the locations of entries a few
  // places ahead being loaded meanwhile.
  void insert_all(std::span<const QueueEntry> entries, std::uint64_t& rng);

  // Adds a batch whose keys are all below every queued key; a queued node
  // must come with a strictly smaller key. Within the batch the smallest key
  // per node wins, at the node's first position.
  void batch_prepend(std::span<const QueueEntry> entries, std::uint64_t& rng);

  // Removes up to M entries with the smallest keys, writes their nodes into
  // `nodes` (replacing its contents) and returns the smallest key left, or B
  // when the queue is left empty.
  Key pull(Vec<std::uint32_t>& nodes, std::uint64_t& rng);

  // Number of queued nodes.
  std::size_t len() const { return locations_.size(); }

  // Snapshot of the block structure.
  QueueLayout layout() const;

 private:
  struct Block {
    Vec<OrderedKey> slots;
    std::size_t live = 0;
  };
  static bool live(const OrderedKey& slot) { return slot.node() != QueueEntry::DEAD; }
  // insert() with the key as OrderedKey, queued under `node` whatever its node bits.
  void insert(std::uint32_t node, const OrderedKey& key, std::uint64_t& rng);
  void kill(const Location& location, std::uint32_t node);
  std::uint32_t new_block();
  void make_room(std::uint32_t id);
  std::uint64_t slot_limit() const;
  void release(std::uint32_t id) { free_ids_.push_back(id); }
  // A block of `entries`, with storage for at least `room` slots.
  std::uint32_t push_block(std::span<const OrderedKey> entries, std::size_t room);
  void split_insert_block(std::size_t position, std::uint64_t& rng);
  void gather_present(const Block& block, Vec<OrderedKey>& out) const;
  static OrderedKey smallest_present(const Block& block);

  Vec<Block> blocks_;               // every block ever made, the released ones for reuse
  Vec<std::uint32_t> free_ids_;     // released blocks, out of both sequences
  Vec<std::uint32_t> prepend_rev_;  // prepend sequence, back = front
  Vec<std::uint32_t> insert_ids_;
  Vec<OrderedKey> insert_bounds_;
  LocationMap locations_;
  // The keys that a pull gathers, a split divides or a batch brings: one
  // buffer for the three, as none of them runs inside another.
  Vec<OrderedKey> keys_;
  BatchList batch_;
  Vec<std::pair<std::size_t, std::size_t>> batch_ranges_;
  std::uint64_t block_size_;
  OrderedKey bound_;
};

}  // namespace qv
