#pragma once
// A hash map from node ids to small values for the block queue's locations:
// open addressing with linear probing over one array of (node, value)
// cells, so that a lookup reads one cache line where a grouped table reads
// its metadata and then its elements, and prefetch() lets a bulk pass start
// loading the cell of a node some entries ahead of its lookup. Removal
// shifts the rest of the probe run back, leaving no tombstones.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/alloc.hpp"
#include "common/internal_error.hpp"

namespace qv {

template <class V>
class NodeTable {
 public:
  // Node id of an empty cell, never a queued node.
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

  // Up to this many cells a table is kept at most half full, beyond it at
  // most three quarters: the queues' tables walk short probe runs, and the
  // largest (the top queue of a graph with millions of nodes) keeps its
  // memory.
  static constexpr std::size_t HALF_FULL_CELLS = std::size_t{1} << 20;

  // Number of nodes.
  std::size_t size() const { return size_; }

  // Empties the table, keeping its cells.
  void clear() {
    if (size_ == 0) return;
    for (Cell& cell : cells_) cell.node = EMPTY;
    size_ = 0;
  }

  // Starts loading the cache line where a lookup of `node` begins. Always
  // inlined: GCC finds a function that only loads and prefetches pure, and
  // drops a call to it, prefetch and all.
  [[gnu::always_inline]] void prefetch(std::uint32_t node) const {
    if (!cells_.empty()) __builtin_prefetch(&cells_[home(node)]);
  }

  // Whether adding a node would grow the table to `bytes` of cells or more.
  bool grows_past(std::uint64_t bytes) const {
    return will_grow() && 2 * std::max<std::size_t>(cells_.size(), 8) * sizeof(Cell) >= bytes;
  }

  // The node's value, or nullptr if absent; valid until the next node is added.
  V* find(std::uint32_t node) {
    if (cells_.empty()) return nullptr;
    for (std::size_t i = home(node);; i = (i + 1) & mask_) {
      Cell& cell = cells_[i];
      if (cell.node == node) return &cell.value;
      if (cell.node == EMPTY) return nullptr;
    }
  }

  // The node's value, added value-initialised if absent; whether it was added.
  std::pair<V*, bool> try_emplace(std::uint32_t node) {
    check_internal(node != EMPTY, "NodeTable: node id out of range");
    if (will_grow()) grow();
    for (std::size_t i = home(node);; i = (i + 1) & mask_) {
      Cell& cell = cells_[i];
      if (cell.node == node) return {&cell.value, false};
      if (cell.node == EMPTY) {
        cell = Cell{node, V{}};
        ++size_;
        return {&cell.value, true};
      }
    }
  }

  // Removes the node and stores its value in `value`; whether it was present.
  bool take(std::uint32_t node, V& value) {
    if (cells_.empty()) return false;
    std::size_t hole = home(node);
    for (;; hole = (hole + 1) & mask_) {
      if (cells_[hole].node == node) break;
      if (cells_[hole].node == EMPTY) return false;
    }
    value = cells_[hole].value;
    for (std::size_t i = (hole + 1) & mask_;; i = (i + 1) & mask_) {
      const Cell cell = cells_[i];
      if (cell.node == EMPTY) break;
      // The cell may fill the hole unless its home lies cyclically in (hole, i].
      if (((i - home(cell.node)) & mask_) >= ((i - hole) & mask_)) {
        cells_[hole] = cell;
        hole = i;
      }
    }
    cells_[hole].node = EMPTY;
    --size_;
    return true;
  }

  // Calls f(node, value&) for every node.
  template <class F>
  void for_each(F&& f) {
    for (Cell& cell : cells_) {
      if (cell.node != EMPTY) f(cell.node, cell.value);
    }
  }

 private:
  struct Cell {
    std::uint32_t node;
    V value;
  };

  // Whether the next added node grows the table.
  bool will_grow() const { return (size_ + 1) * 4 > cells_.size() * (cells_.size() < HALF_FULL_CELLS ? 2 : 3); }

  std::size_t home(std::uint32_t node) const {
    return static_cast<std::size_t>((std::uint64_t{node} * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  // Doubles the cells (at least 16) and places every node anew.
  void grow() {
    const std::size_t capacity = cells_.empty() ? 16 : cells_.size() * 2;
    Vec<Cell> old(capacity, Cell{EMPTY, V{}});
    old.swap(cells_);
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    size_ = 0;
    for (const Cell& cell : old) {
      if (cell.node == EMPTY) continue;
      std::size_t i = home(cell.node);
      while (cells_[i].node != EMPTY) i = (i + 1) & mask_;
      cells_[i] = cell;
      ++size_;
    }
  }

  Vec<Cell> cells_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
};

}  // namespace qv
