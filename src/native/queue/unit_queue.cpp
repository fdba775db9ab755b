#include "queue/unit_queue.hpp"

#include <algorithm>
#include <array>

#include "common/internal_error.hpp"
#include "queue/key_sort.hpp"
#include "queue/select.hpp"

namespace qv {

// Representation: with M = 1 every block holds at most one live entry, so
// a block is a single slot. The prepend sequence is a stack of slots,
// reversed so that dropping the front is pop_back, and the insert sequence
// the cells of BoundCells. A cell's entry lies above the bound of the cell
// in front of it and at or below its own, so a queued node of the insert
// sequence is found again by its key; a prepend entry's index is stable
// until the entry leaves. Dead slots keep their place as in BlockQueue: a
// dead cell keeps its bound and takes the next entry that lands in it
// without a split.

UnitQueue::UnitQueue(std::uint64_t block_size, const Key& bound, std::size_t chunk_cells) : cells_(chunk_cells) {
  reset(block_size, bound);
}

void UnitQueue::reset(std::uint64_t block_size, const Key& bound) {
  check_internal(block_size == 1, "UnitQueue: block size must be 1");
  bound_ = bound;
  clear();
}

void UnitQueue::clear() {
  queued_.clear();
  prepend_.clear();
  cells_.reset(bound_);
}

void UnitQueue::kill(std::uint32_t node, const Queued& queued) {
  QueueEntry& slot = queued.at == IN_CELLS ? cells_.slot(cells_.find(queued.key(node))) : prepend_[queued.at];
  check_internal(slot.node == node, "UnitQueue: stale location");
  slot.node = QueueEntry::DEAD;
}

// A split takes the live entry and the new one in that order, as BlockQueue
// gathers them, and draws once to order the pair.
void UnitQueue::insert(std::uint32_t node, const Key& key, std::uint64_t& rng) {
  check_internal(key <= bound_, "UnitQueue: key above the queue bound");
  auto [it, inserted] = queued_.try_emplace(node);
  if (!inserted) {
    if (!(key < it->second.key(node))) return;
    kill(node, it->second);
  }
  const QueueEntry slot = QueueEntry{node, key};
  it->second = Queued{slot.dist, slot.hops, IN_CELLS};
  const BoundCells::Place at = cells_.find(key);
  QueueEntry& cell = cells_.slot(at);
  if (!cell.live()) {
    cell = slot;
    return;
  }
  std::array<QueueEntry, 2> pair{cell, slot};
  select_smallest_pair(pair, rng);
  cell = pair[1];
  cells_.add_before(at, pair[0]);
}

// Into an empty queue, inserts of distinct nodes with keys <= B leave one
// cell per node in key order, each bounded by its own key but the last,
// bounded by B: every insert but the first lands in a live cell, whose
// entry is the cell's bound unless the cell is the last, and splits it
// with one draw. An entry repeated with its key changes nothing. Other
// input (a queue not empty, a node with two keys, a key above B) is
// inserted one entry at a time.
void UnitQueue::insert_all(std::span<const QueueEntry> entries, std::uint64_t& rng) {
  const auto one_by_one = [&] {
    for (const QueueEntry& entry : entries) insert(entry.node, entry.key(), rng);
  };
  if (len() > 0 || entries.empty()) return one_by_one();
  keys_.resize(entries.size());
  std::transform(entries.begin(), entries.end(), keys_.begin(),
                 [](const QueueEntry& entry) { return OrderedKey::of(entry.key()); });
  sort_keys(keys_, key_scratch_);
  sorted_.clear();
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (i > 0 && keys_[i].high == keys_[i - 1].high && keys_[i].low == keys_[i - 1].low) continue;
    const Key key = keys_[i].key();
    sorted_.emplace_back(key.node, key);
  }
  if (bound_ < sorted_.back().key()) return one_by_one();
  queued_.reserve(sorted_.size());
  for (const QueueEntry& entry : sorted_) {
    if (!queued_.try_emplace(entry.node, entry.dist, entry.hops, IN_CELLS).second) {
      clear();
      return one_by_one();
    }
  }
  cells_.assign(sorted_, bound_);
  splitmix64_skip(rng, sorted_.size() - 1);
}

// Batches of more than one entry are cut by build_blocks with cap 1, which
// leaves them in increasing key order and draws as BlockQueue does.
void UnitQueue::batch_prepend(std::span<const QueueEntry> entries, std::uint64_t& rng) {
  if (entries.empty()) return;
  if (entries.size() == 1) return prepend_one(entries[0]);
  batch_.assign(entries);
  Vec<QueueEntry>& list = batch_.entries();
  for (const QueueEntry& entry : list) {
    const auto it = queued_.find(entry.node);
    if (it == queued_.end()) continue;
    check_internal(entry.key() < it->second.key(entry.node), kDuplicateMessage);
    kill(entry.node, it->second);
    queued_.erase(it);
  }
  if (list.size() > 1) {
    ranges_.clear();
    build_blocks(list, 0, list.size(), 1, rng, ranges_);
  }
  for (std::size_t i = list.size(); i-- > 0;) {
    const QueueEntry slot = list[i];
    queued_.try_emplace(slot.node, slot.dist, slot.hops, static_cast<std::uint32_t>(prepend_.size()));
    prepend_.push_back(slot);
  }
}

void UnitQueue::prepend_one(const QueueEntry& entry) {
  const auto [it, added] = queued_.try_emplace(entry.node);
  if (!added) {
    check_internal(entry.key() < it->second.key(entry.node), kDuplicateMessage);
    kill(entry.node, it->second);
  }
  it->second = Queued{entry.dist, entry.hops, static_cast<std::uint32_t>(prepend_.size())};
  prepend_.push_back(entry);
}

// Looks at the first live prepend entry and the first live insert entry,
// as BlockQueue gathers them for M = 1: when neither has a block behind it
// and at most one exists, the queue drains without a draw; with both, one
// draw orders the pair. Dead cells in front of the first live one leave the
// insert sequence after the pull in any case (all but its last cell), so
// they leave first.
Key UnitQueue::pull(Vec<std::uint32_t>& nodes, std::uint64_t& rng) {
  nodes.clear();
  std::size_t p = prepend_.size();
  while (p > 0 && !prepend_[p - 1].live()) --p;
  drop_dead_cells();
  const bool in_cells = cells_.front().live();
  const std::size_t total = (p > 0 ? 1 : 0) + (in_cells ? 1 : 0);

  if (p <= 1 && cells_.size() == 1 && total <= 1) {
    check_internal(queued_.size() == total, "UnitQueue: stale location");
    if (p == 1) nodes.push_back(prepend_[0].node);
    if (in_cells) nodes.push_back(cells_.front().node);
    clear();
    return bound_;
  }

  QueueEntry* taken = p > 0 ? &prepend_[p - 1] : &cells_.front();
  if (total == 2) {
    std::array<QueueEntry, 2> pair{prepend_[p - 1], cells_.front()};
    select_smallest_pair(pair, rng);
    if (pair[0].node != taken->node) taken = &cells_.front();
  }
  const std::uint32_t node = taken->node;
  check_internal(queued_.erase(node) == 1, "UnitQueue: stale location");
  taken->node = QueueEntry::DEAD;
  nodes.push_back(node);

  while (!prepend_.empty() && !prepend_.back().live()) prepend_.pop_back();
  drop_dead_cells();
  return smallest_left();
}

Key UnitQueue::smallest_left() const {
  const QueueEntry& first_cell = cells_.front();
  if (prepend_.empty()) return first_cell.live() ? first_cell.key() : bound_;
  const Key first_prepended = prepend_.back().key();
  if (!first_cell.live()) return first_prepended;
  const Key first_inserted = first_cell.key();
  return first_inserted < first_prepended ? first_inserted : first_prepended;
}

// A node not queued, and below the first insert entry, is what the pull
// takes: the first live prepend entry is the new one. The pull drains
// without a draw when nothing else, not even a dead slot, is in the prepend
// sequence and the insert sequence is one dead cell; otherwise it draws
// once if the first cell is live. The entry never enters the map or the
// prepend sequence.
Key UnitQueue::prepend_and_pull(const QueueEntry& entry, Vec<std::uint32_t>& nodes, std::uint64_t& rng) {
  drop_dead_cells();
  const bool in_cells = cells_.front().live();
  if ((in_cells && cells_.front().key() < entry.key()) || queued_.contains(entry.node)) {
    batch_prepend(std::span<const QueueEntry>(&entry, 1), rng);
    return pull(nodes, rng);
  }
  nodes.clear();
  nodes.push_back(entry.node);
  if (prepend_.empty() && cells_.size() == 1 && !in_cells) {
    check_internal(queued_.empty(), "UnitQueue: stale location");
    clear();
    return bound_;
  }
  if (in_cells) splitmix64_next(rng);
  while (!prepend_.empty() && !prepend_.back().live()) prepend_.pop_back();
  return smallest_left();
}

void UnitQueue::drop_dead_cells() {
  while (cells_.size() >= 2 && !cells_.front().live()) cells_.pop_front();
}

}  // namespace qv
