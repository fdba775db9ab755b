#include "queue/block_queue.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "queue/select.hpp"
#include "common/internal_error.hpp"

namespace qv {

namespace {

// How many entries ahead a pass over many nodes prefetches their locations.
constexpr std::size_t LOOKAHEAD = 24;

// The largest slot limit for which a split's halves get storage for every
// slot they can reach (64 KiB a block).
constexpr std::uint64_t RESERVED_SLOT_LIMIT = 4096;

}  // namespace

// Representation: blocks live in a pool indexed by block id, so a node's
// Location (block id, slot index) stays valid while blocks are created;
// deletion only marks a slot dead and decrements the block's live count,
// until an insert block full of dead slots is compacted (see make_room). A
// block that leaves both sequences (emptied, or replaced by its split
// halves) holds no entry a location points at: its id goes to a free list
// and the next new block reuses it with its slot storage (dropped first
// when more than twice what the block needs), as does a reset queue. A queued
// node's key is read from its slot, where entries and bounds are kept as
// OrderedKeys (a removed entry with all-ones node bits), so that the queue
// compares keys as two unsigned words. The prepend sequence is stored
// reversed so that prepending and dropping its front are push_back /
// pop_back. The insert sequence keeps block ids and their inclusive upper
// bounds in parallel arrays; the last bound is always B.

BlockQueue::BlockQueue(std::uint64_t block_size, const Key& bound, std::uint64_t node_count) {
  reset(block_size, bound, node_count);
}

void BlockQueue::reset(std::uint64_t block_size, const Key& bound, std::uint64_t node_count) {
  check_internal(block_size >= 1, "BlockQueue: block size must be at least 1");
  block_size_ = block_size;
  bound_ = OrderedKey::of(bound);
  free_ids_.clear();
  for (std::size_t id = blocks_.size(); id-- > 0;) release(static_cast<std::uint32_t>(id));
  prepend_rev_.clear();
  locations_.reset(slot_limit(), node_count);
  locations_.fit_blocks(blocks_.size());
  insert_ids_.assign(1, new_block());
  insert_bounds_.assign(1, bound_);
}

std::uint32_t BlockQueue::new_block() {
  std::uint32_t id;
  if (free_ids_.empty()) {
    check_internal(blocks_.size() < QueueEntry::DEAD, "BlockQueue: too many blocks");
    id = static_cast<std::uint32_t>(blocks_.size());
    blocks_.emplace_back();
    locations_.fit_blocks(blocks_.size());
  } else {
    id = free_ids_.back();
    free_ids_.pop_back();
  }
  blocks_[id].slots.clear();
  blocks_[id].live = 0;
  return id;
}

void BlockQueue::kill(const Location& location, std::uint32_t node) {
  check_internal(location.block < blocks_.size(), "BlockQueue: stale location");
  Block& block = blocks_[location.block];
  check_internal(location.slot < block.slots.size(), "BlockQueue: stale location");
  OrderedKey& slot = block.slots[location.slot];
  check_internal(slot.node() == node && block.live > 0, "BlockQueue: stale location");
  slot.low |= QueueEntry::DEAD;
  --block.live;
}

std::uint32_t BlockQueue::push_block(std::span<const OrderedKey> entries, std::size_t room) {
  const std::uint32_t id = new_block();
  Block& block = blocks_[id];
  const std::size_t wanted = std::max(entries.size(), room);
  if (block.slots.capacity() > 2 * wanted) block.slots = Vec<OrderedKey>();
  block.slots.reserve(wanted);
  for (const OrderedKey& entry : entries) block.slots.push_back(entry);
  block.live = entries.size();
  return id;
}

void BlockQueue::gather_present(const Block& block, Vec<OrderedKey>& out) const {
  for (const OrderedKey& slot : block.slots) {
    if (live(slot)) out.push_back(slot);
  }
}

OrderedKey BlockQueue::smallest_present(const Block& block) {
  bool found = false;
  OrderedKey best{};
  for (const OrderedKey& slot : block.slots) {
    if (!live(slot)) continue;
    if (!found || slot < best) best = slot;
    found = true;
  }
  return best;
}

void BlockQueue::insert(std::uint32_t node, const Key& key, std::uint64_t& rng) {
  insert(node, OrderedKey::of(key), rng);
}

void BlockQueue::insert(std::uint32_t node, const OrderedKey& key, std::uint64_t& rng) {
  check_internal(!(bound_ < key), "BlockQueue: key above the queue bound");
  const auto [queued, inserted] = locations_.try_emplace(node);
  if (!inserted) {
    const Location location = queued.get();
    if (!(key < blocks_[location.block].slots[location.slot])) return;
    kill(location, node);
  }
  const std::size_t position = static_cast<std::size_t>(
      std::lower_bound(insert_bounds_.begin(), insert_bounds_.end(), key,
                       [](const OrderedKey& a, const OrderedKey& b) { return a.wide() < b.wide(); }) -
      insert_bounds_.begin());
  const std::uint32_t id = insert_ids_[position];
  Block& block = blocks_[id];
  if (block.slots.size() == block.slots.capacity() || block.slots.size() >= slot_limit()) make_room(id);
  check_internal(block.slots.size() < QueueEntry::DEAD, "BlockQueue: block too large");
  queued.set(Location{id, static_cast<std::uint32_t>(block.slots.size())});
  block.slots.emplace_back(key.high, (key.low & ~std::uint64_t{QueueEntry::DEAD}) | node);
  ++block.live;
  if (block.live > block_size_) split_insert_block(position, rng);
}

void BlockQueue::insert_all(std::span<const QueueEntry> entries, std::uint64_t& rng) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + LOOKAHEAD < entries.size()) locations_.prefetch(entries[i + LOOKAHEAD].node);
    insert(entries[i].node, OrderedKey::of(entries[i].key()), rng);
  }
}

// An insert block holds at most M live entries before an append, so past
// M + 1 + M/8 slots it holds at least M/8 dead ones: it is compacted in
// place (its present entries keep their order, and their locations follow
// them) rather than grown. Below that it grows by a quarter up to the
// limit, so that a block's storage stays close to its slots; a split's
// halves start with storage for the whole limit when it is small, so that
// the inserts that follow a split copy nothing.
void BlockQueue::make_room(std::uint32_t id) {
  Block& block = blocks_[id];
  const std::size_t size = block.slots.size();
  const std::uint64_t limit = slot_limit();
  if (size >= limit && block.live < size) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const OrderedKey slot = block.slots[i];
      if (!live(slot)) continue;
      if (kept != i) {
        block.slots[kept] = slot;
        locations_.at(slot.node()).set(Location{id, static_cast<std::uint32_t>(kept)});
      }
      ++kept;
    }
    block.slots.resize(kept);
    return;
  }
  block.slots.reserve(std::max(std::min<std::uint64_t>(std::max(size + size / 4, size + 8), limit), size + 1));
}

// M + 1 + M/8, saturated far above any slot count that fits a location.
std::uint64_t BlockQueue::slot_limit() const {
  constexpr std::uint64_t far = std::uint64_t{1} << 40;
  return block_size_ < far ? block_size_ + 1 + block_size_ / 8 : far;
}

// Replaces the overflowing insert block at `position` by its lower half
// (the floor(c/2) smallest, bounded by their largest key) and its upper half
// (keeping the old bound).
void BlockQueue::split_insert_block(std::size_t position, std::uint64_t& rng) {
  keys_.clear();
  gather_present(blocks_[insert_ids_[position]], keys_);
  const std::size_t half = keys_.size() / 2;
  select_smallest(keys_, half, rng);
  const std::span<const OrderedKey> left(keys_.data(), half);
  const std::span<const OrderedKey> right(keys_.data() + half, keys_.size() - half);
  const OrderedKey new_bound = left.back();
  release(insert_ids_[position]);
  const std::uint64_t limit = slot_limit();
  const std::size_t room = limit <= RESERVED_SLOT_LIMIT ? static_cast<std::size_t>(limit) : 0;
  const std::uint32_t left_id = push_block(left, room);
  const std::uint32_t right_id = push_block(right, room);
  const OrderedKey old_bound = insert_bounds_[position];
  insert_ids_[position] = left_id;
  insert_bounds_[position] = new_bound;
  insert_ids_.insert(insert_ids_.begin() + static_cast<std::ptrdiff_t>(position) + 1, right_id);
  insert_bounds_.insert(insert_bounds_.begin() + static_cast<std::ptrdiff_t>(position) + 1, old_bound);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (i + LOOKAHEAD < keys_.size()) locations_.prefetch(keys_[i + LOOKAHEAD].node());
    const Location location = i < half ? Location{left_id, static_cast<std::uint32_t>(i)}
                                       : Location{right_id, static_cast<std::uint32_t>(i - half)};
    locations_.at(keys_[i].node()).set(location);
  }
}

// A node queued before the batch loses its old slot as its new location is
// written, in the same lookup.
void BlockQueue::batch_prepend(std::span<const QueueEntry> entries, std::uint64_t& rng) {
  if (entries.empty()) return;
  batch_.assign(entries);
  Vec<OrderedKey>& list = keys_;
  list.clear();
  list.reserve(batch_.entries().size());
  for (const QueueEntry& entry : batch_.entries()) {
    const OrderedKey key = OrderedKey::of(entry.key());
    list.emplace_back(key.high, key.low);
  }

  Vec<std::pair<std::size_t, std::size_t>>& ranges = batch_ranges_;
  ranges.clear();
  if (list.size() <= block_size_) {
    ranges.emplace_back(0, list.size());
  } else {
    const std::size_t cap = static_cast<std::size_t>(block_size_ - block_size_ / 2);
    build_blocks(list, 0, list.size(), cap, rng, ranges);
  }
  for (std::size_t r = ranges.size(); r-- > 0;) {
    const auto [lo, hi] = ranges[r];
    const std::span<const OrderedKey> part(list.data() + lo, hi - lo);
    const std::uint32_t id = push_block(part, 0);
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (i + LOOKAHEAD < part.size()) locations_.prefetch(part[i + LOOKAHEAD].node());
      const OrderedKey& entry = part[i];
      const auto [queued, added] = locations_.try_emplace(entry.node());
      if (!added) {
        const Location old = queued.get();
        check_internal(entry < blocks_[old.block].slots[old.slot], kDuplicateMessage);
        kill(old, entry.node());
      }
      queued.set(Location{id, static_cast<std::uint32_t>(i)});
    }
    prepend_rev_.push_back(id);
  }
}

Key BlockQueue::pull(Vec<std::uint32_t>& nodes, std::uint64_t& rng) {
  nodes.clear();
  keys_.clear();
  const std::size_t limit = static_cast<std::size_t>(block_size_);

  std::size_t prepend_visited = 0;
  for (std::size_t r = prepend_rev_.size(); r-- > 0;) {
    ++prepend_visited;
    const Block& block = blocks_[prepend_rev_[r]];
    if (block.live == 0) continue;
    gather_present(block, keys_);
    if (keys_.size() >= limit) break;
  }
  const std::size_t from_prepend = keys_.size();
  std::size_t insert_visited = 0;
  for (const std::uint32_t id : insert_ids_) {
    ++insert_visited;
    const Block& block = blocks_[id];
    if (block.live == 0) continue;
    gather_present(block, keys_);
    if (keys_.size() - from_prepend >= limit) break;
  }
  const std::size_t total = keys_.size();

  if (prepend_visited == prepend_rev_.size() && insert_visited == insert_ids_.size() && total <= limit) {
    // Every queued node was gathered: the whole map goes at once.
    check_internal(locations_.size() == total, "BlockQueue: stale location");
    nodes.reserve(total);
    for (const OrderedKey& entry : keys_) nodes.push_back(entry.node());
    locations_.clear();
    for (const std::uint32_t id : prepend_rev_) release(id);
    for (const std::uint32_t id : insert_ids_) release(id);
    prepend_rev_.clear();
    insert_ids_.assign(1, new_block());
    insert_bounds_.assign(1, bound_);
    return bound_.key();
  }

  if (total > limit) select_smallest_in_runs(keys_, limit, rng);
  const std::size_t taken = std::min(total, limit);
  nodes.reserve(taken);
  for (std::size_t i = 0; i < taken; ++i) {
    if (i + LOOKAHEAD < taken) locations_.prefetch(keys_[i + LOOKAHEAD].node());
    const std::uint32_t node = keys_[i].node();
    const std::optional<Location> location = locations_.take(node);
    if (!location) throw InternalError("BlockQueue: stale location");
    kill(*location, node);
    nodes.push_back(node);
  }

  while (!prepend_rev_.empty() && blocks_[prepend_rev_.back()].live == 0) {
    release(prepend_rev_.back());
    prepend_rev_.pop_back();
  }
  std::size_t dead = 0;
  while (insert_ids_.size() - dead >= 2 && blocks_[insert_ids_[dead]].live == 0) release(insert_ids_[dead++]);
  if (dead > 0) {
    insert_ids_.erase(insert_ids_.begin(), insert_ids_.begin() + static_cast<std::ptrdiff_t>(dead));
    insert_bounds_.erase(insert_bounds_.begin(), insert_bounds_.begin() + static_cast<std::ptrdiff_t>(dead));
  }

  const OrderedKey* separating = nullptr;
  OrderedKey prepend_min{};
  OrderedKey insert_min{};
  for (std::size_t r = prepend_rev_.size(); r-- > 0;) {
    const Block& block = blocks_[prepend_rev_[r]];
    if (block.live == 0) continue;
    prepend_min = smallest_present(block);
    separating = &prepend_min;
    break;
  }
  for (const std::uint32_t id : insert_ids_) {
    const Block& block = blocks_[id];
    if (block.live == 0) continue;
    insert_min = smallest_present(block);
    if (separating == nullptr || insert_min < *separating) separating = &insert_min;
    break;
  }
  return (separating != nullptr ? *separating : bound_).key();
}

QueueLayout BlockQueue::layout() const {
  QueueLayout out;
  auto nodes_of = [this](std::uint64_t id) {
    Vec<std::uint32_t> nodes;
    for (const OrderedKey& slot : blocks_[id].slots) {
      if (live(slot)) nodes.push_back(slot.node());
    }
    return nodes;
  };
  for (std::size_t r = prepend_rev_.size(); r-- > 0;) out.prepend_blocks.push_back(nodes_of(prepend_rev_[r]));
  for (const std::uint64_t id : insert_ids_) out.insert_blocks.push_back(nodes_of(id));
  for (const OrderedKey& bound : insert_bounds_) out.insert_bounds.push_back(bound.key());
  return out;
}

}  // namespace qv
