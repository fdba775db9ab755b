#pragma once
// The insert sequence of the block-size-1 queue: cells, each an inclusive
// upper bound and one slot, in strictly increasing bound order. The cells
// are kept in chunks of a fixed number of cells, so that adding a cell moves
// the cells of one chunk only, and finding a cell is a search over the
// chunks' bounds and then over one chunk.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/alloc.hpp"
#include "engine/key.hpp"
#include "queue/queue_entry.hpp"

namespace qv {

class BoundCells {
 public:
  // Cells per chunk unless told otherwise.
  static constexpr std::size_t CHUNK_CELLS = 64;

  // A cell's place; valid until the next add_before or pop_front.
  struct Place {
    std::size_t chunk;  // position of its chunk in the chunk order
    std::size_t index;  // within the chunk
  };

  // One cell (bound +inf key, dead slot) in chunks of `chunk_cells` (>= 2).
  explicit BoundCells(std::size_t chunk_cells = CHUNK_CELLS);

  // Makes the sequence a single cell: `bound` and a dead slot. Keeps the
  // storage for reuse.
  void reset(const Key& bound);

  // Makes the sequence one cell per entry of `entries` (strictly increasing
  // keys, at least one, the last <= `bound`), in order: each cell's bound is
  // its entry's key, the last cell's `bound`. Keeps the storage for reuse.
  void assign(std::span<const QueueEntry> entries, const Key& bound);

  // The place of the first cell whose bound is >= `key`, which must not be
  // above the last bound.
  Place find(const Key& key) const;

  // The slot of the cell at `place`.
  QueueEntry& slot(Place place) { return slots_[cell(place)]; }

  // Adds the cell (entry's key, entry) right before the cell at `place`;
  // the key must lie above the bound of the cell before that one and below
  // its own.
  void add_before(Place place, const QueueEntry& entry);

  // The slot of the first cell.
  QueueEntry& front() { return slots_[base(order_.back()) + counts_[order_.back()] - 1]; }
  const QueueEntry& front() const { return slots_[base(order_.back()) + counts_[order_.back()] - 1]; }

  // Drops the first cell; there must be at least two.
  void pop_front();

  // Number of cells, at least one.
  std::size_t size() const { return size_; }

 private:
  // Representation: a pool of chunks by id, each `chunk_` bound and slot
  // places at id * chunk_. Both the chunk order and the cells within a
  // chunk run from the last cell to the first, so that dropping the first
  // cell shrinks the back of both; tops_ holds each chunk's largest bound
  // (its cell 0), parallel to order_.
  std::size_t base(std::uint32_t id) const { return static_cast<std::size_t>(id) * chunk_; }
  std::size_t cell(Place place) const { return base(order_[place.chunk]) + place.index; }
  std::uint32_t new_chunk();
  void free_all();

  ScratchVec<Key> bounds_;
  ScratchVec<QueueEntry> slots_;
  Vec<std::uint32_t> counts_;  // cells held by each chunk id
  Vec<std::uint32_t> free_;    // chunk ids out of the order
  Vec<std::uint32_t> order_;   // chunk ids, back = first
  Vec<Key> tops_;
  std::size_t chunk_;
  std::size_t size_ = 0;
};

}  // namespace qv
