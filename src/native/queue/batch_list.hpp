#pragma once
// The batch list of a BatchPrepend: the entries deduplicated by node, with
// the buffers kept for the next batch.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/alloc.hpp"
#include "queue/node_table.hpp"
#include "queue/queue_entry.hpp"

namespace qv {

// The failure of a batch that brings back a queued node without a strictly
// smaller key.
inline constexpr const char* kDuplicateMessage =
    "BatchPrepend: duplicate key with non-smaller value violates the precondition";

class BatchList {
 public:
  // Replaces the list by `entries` with one entry per node: the node's
  // smallest key, at its first position.
  void assign(std::span<const QueueEntry> entries);

  // The deduplicated entries, in list order.
  Vec<QueueEntry>& entries() { return list_; }

 private:
  Vec<QueueEntry> list_;
  NodeTable<std::uint32_t> position_;
};

}  // namespace qv
