#include "queue/bound_cells.hpp"

#include <algorithm>
#include <cstring>

#include "common/internal_error.hpp"

namespace qv {

BoundCells::BoundCells(std::size_t chunk_cells) : chunk_(chunk_cells) {
  check_internal(chunk_cells >= 2, "BoundCells: a chunk holds at least two cells");
  reset(infinite_key());
}

void BoundCells::free_all() {
  free_.clear();
  for (std::size_t id = counts_.size(); id-- > 0;) free_.push_back(static_cast<std::uint32_t>(id));
  order_.clear();
  tops_.clear();
}

void BoundCells::reset(const Key& bound) {
  free_all();
  const std::uint32_t id = new_chunk();
  bounds_[base(id)] = bound;
  slots_[base(id)] = QueueEntry{QueueEntry::DEAD, Key{}};
  counts_[id] = 1;
  order_.push_back(id);
  tops_.push_back(bound);
  size_ = 1;
}

// The chunks are filled half full, from the last cell backwards, so that
// the cells added next rarely split one.
void BoundCells::assign(std::span<const QueueEntry> entries, const Key& bound) {
  check_internal(!entries.empty(), "BoundCells: a sequence holds at least one cell");
  free_all();
  const std::size_t per_chunk = chunk_ / 2;
  for (std::size_t end = entries.size(); end > 0;) {
    const std::size_t begin = end > per_chunk ? end - per_chunk : 0;
    const std::uint32_t id = new_chunk();
    Key* bounds = bounds_.data() + base(id);
    QueueEntry* slots = slots_.data() + base(id);
    for (std::size_t i = 0; i < end - begin; ++i) {
      slots[i] = entries[end - 1 - i];
      bounds[i] = slots[i].key();
    }
    if (end == entries.size()) bounds[0] = bound;
    counts_[id] = static_cast<std::uint32_t>(end - begin);
    order_.push_back(id);
    tops_.push_back(bounds[0]);
    end = begin;
  }
  size_ = entries.size();
}

std::uint32_t BoundCells::new_chunk() {
  if (!free_.empty()) {
    const std::uint32_t id = free_.back();
    free_.pop_back();
    return id;
  }
  check_internal(counts_.size() < QueueEntry::DEAD, "BoundCells: too many chunks");
  const auto id = static_cast<std::uint32_t>(counts_.size());
  bounds_.resize(base(id) + chunk_);
  slots_.resize(base(id) + chunk_);
  counts_.push_back(0);
  return id;
}

// The chunks whose largest bound is >= key form a prefix of the order; the
// last of them holds the cell, as the last of the prefix of its cells with
// bound >= key.
BoundCells::Place BoundCells::find(const Key& key) const {
  const auto at_or_above = [&](const Key& bound) { return !(bound < key); };
  const std::size_t chunk =
      static_cast<std::size_t>(std::partition_point(tops_.begin(), tops_.end(), at_or_above) - tops_.begin()) - 1;
  const Key* bounds = bounds_.data() + base(order_[chunk]);
  const std::size_t index =
      static_cast<std::size_t>(std::partition_point(bounds, bounds + counts_[order_[chunk]], at_or_above) - bounds) - 1;
  return Place{chunk, index};
}

// The new cell goes right behind `place` in its chunk, never at cell 0, so
// no chunk's largest bound changes. A full chunk first moves its back half
// into a new chunk that follows it in the order.
void BoundCells::add_before(Place place, const QueueEntry& entry) {
  std::uint32_t id = order_[place.chunk];
  std::size_t at = place.index + 1;
  if (counts_[id] == chunk_) {
    const std::size_t half = chunk_ / 2;
    const std::uint32_t back = new_chunk();
    std::memcpy(static_cast<void*>(bounds_.data() + base(back)), bounds_.data() + base(id) + half,
                (chunk_ - half) * sizeof(Key));
    std::memcpy(static_cast<void*>(slots_.data() + base(back)), slots_.data() + base(id) + half,
                (chunk_ - half) * sizeof(QueueEntry));
    counts_[back] = static_cast<std::uint32_t>(chunk_ - half);
    counts_[id] = static_cast<std::uint32_t>(half);
    const auto after = static_cast<std::ptrdiff_t>(place.chunk) + 1;
    order_.insert(order_.begin() + after, back);
    tops_.insert(tops_.begin() + after, bounds_[base(back)]);
    if (at > half) {
      id = back;
      at -= half;
    }
  }
  const std::size_t first = base(id);
  const std::size_t moved = counts_[id] - at;
  std::memmove(static_cast<void*>(bounds_.data() + first + at + 1), bounds_.data() + first + at, moved * sizeof(Key));
  std::memmove(static_cast<void*>(slots_.data() + first + at + 1), slots_.data() + first + at,
               moved * sizeof(QueueEntry));
  bounds_[first + at] = entry.key();
  slots_[first + at] = entry;
  ++counts_[id];
  ++size_;
}

void BoundCells::pop_front() {
  check_internal(size_ >= 2, "BoundCells: the last cell stays");
  const std::uint32_t id = order_.back();
  --size_;
  if (--counts_[id] > 0) return;
  free_.push_back(id);
  order_.pop_back();
  tops_.pop_back();
}

}  // namespace qv
