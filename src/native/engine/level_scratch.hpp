#pragma once
// Storage that the recursion keeps per level between calls: one call per
// level is live at a time, so each call at a level reuses the queue and the
// band buffers of the previous one.

#include <cstdint>
#include <deque>
#include <optional>
#include <type_traits>

#include "common/alloc.hpp"
#include "engine/key.hpp"
#include "engine/pivots_result.hpp"
#include "queue/block_queue.hpp"
#include "queue/queue_entry.hpp"
#include "queue/simple_queue.hpp"
#include "queue/unit_queue.hpp"

namespace qv {

struct LevelScratch {
  std::optional<BlockQueue> block_queue;
  std::optional<SimpleQueue> simple_queue;
  std::optional<UnitQueue> unit_queue;
  Vec<std::uint32_t> pulled;        // the band's pulled nodes
  Vec<std::uint32_t> fresh;         // their incomplete subset
  Vec<std::uint32_t> band_settled;  // what the band's sub-call settled
  Vec<QueueEntry> batch;            // the pivots as inserted, then each band's BatchPrepend entries
  Vec<QueueEntry> inserts;          // the band's Inserts
  engine::PivotsResult pivots;      // the call's FindPivots result

  // The level's queue of type Queue, emptied for a call with block size
  // `block_size` and bound `bound`, over nodes below `node_count`.
  template <class Queue>
  Queue& queue(std::uint64_t block_size, const Key& bound, std::uint64_t node_count) {
    std::optional<Queue>& slot = slot_of<Queue>();
    if constexpr (std::is_same_v<Queue, BlockQueue>) {
      if (slot) {
        slot->reset(block_size, bound, node_count);
      } else {
        slot.emplace(block_size, bound, node_count);
      }
    } else if (slot) {
      slot->reset(block_size, bound);
    } else {
      slot.emplace(block_size, bound);
    }
    return *slot;
  }

 private:
  template <class Queue>
  std::optional<Queue>& slot_of() {
    if constexpr (std::is_same_v<Queue, BlockQueue>) {
      return block_queue;
    } else if constexpr (std::is_same_v<Queue, UnitQueue>) {
      return unit_queue;
    } else {
      return simple_queue;
    }
  }
};

// Scratch per level, element l for level l; a deque, so that growing it
// keeps the elements that outer calls are using in place.
using LevelScratchStack = std::deque<LevelScratch, Allocator<LevelScratch>>;

}  // namespace qv
