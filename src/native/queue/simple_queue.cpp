/*
 * Hands out queued nodes in batches of smallest keys, the map holding each node's current key and
 * a heap or an unsorted pool holding the keys to search. Lowering a key only adds the new one; the
 * old key stays behind, stale, until a pull meets it and drops it for not matching the map. A pull
 * first picks the store that suits the number of stored keys, then takes its batch and returns the
 * smallest current key left.
 */
#include "queue/simple_queue.hpp"

#include <algorithm>

#include "common/internal_error.hpp"

namespace qv {

SimpleQueue::SimpleQueue(std::uint64_t block_size, const Key& bound) { reset(block_size, bound); }

void SimpleQueue::reset(std::uint64_t block_size, const Key& bound) {
  check_internal(block_size >= 1, "SimpleQueue: block size must be at least 1");
  block_size_ = block_size;
  bound_ = bound;
  pooled_ = true;
  heap_.clear();
  pool_.clear();
  current_.clear();
}

void SimpleQueue::insert(std::uint32_t node, const Key& key) {
  const auto [it, inserted] = current_.try_emplace(node, key);
  if (!inserted) {
    if (it->second <= key) return;
    it->second = key;
  }
  if (pooled_) {
    pool_.push_back(OrderedKey::of(key));
  } else {
    heap_.push(key);
  }
}

void SimpleQueue::insert_all(std::span<const QueueEntry> entries) {
  for (const QueueEntry& entry : entries) insert(entry.node, entry.key());
}

bool SimpleQueue::is_current(const Key& key) const {
  const auto it = current_.find(key.node);
  return it != current_.end() && it->second == key;
}

void SimpleQueue::take_if_current(const Key& key, Vec<std::uint32_t>& nodes) {
  const auto it = current_.find(key.node);
  if (it == current_.end() || !(it->second == key)) return;
  // Erasing the node turns its other stored keys stale, so a pull cannot hand it out twice.
  current_.erase(it);
  nodes.push_back(key.node);
}

Key SimpleQueue::pull(Vec<std::uint32_t>& nodes) {
  nodes.clear();
  nodes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, current_.size())));
  // Stale keys count here too. With block_size_ 4 the pool gives way to the heap from 160 keys and
  // returns at 79 or fewer; between them the store stays as it is, which avoids repeated moves.
  const std::uint64_t size = pooled_ ? pool_.size() : heap_.size();
  if (pooled_ && size / (2 * POOL_RATIO) > block_size_) use_pool(false);
  if (!pooled_ && size / POOL_RATIO <= block_size_) use_pool(true);
  return pooled_ ? pull_pooled(nodes) : pull_heap(nodes);
}

void SimpleQueue::use_pool(bool pooled) {
  pooled_ = pooled;
  if (pooled) {
    const std::span<const OrderedKey> keys = heap_.entries();
    pool_.assign(keys.begin(), keys.end());
    heap_.clear();
  } else {
    for (const OrderedKey& key : pool_) heap_.push(key);
    pool_.clear();
  }
}

Key SimpleQueue::pull_heap(Vec<std::uint32_t>& nodes) {
  while (nodes.size() < block_size_ && !heap_.empty()) take_if_current(heap_.pop(), nodes);
  // Stale keys must leave the top first, or the returned key could belong to no queued node.
  while (!heap_.empty()) {
    const Key top = heap_.top();
    if (is_current(top)) return top;
    heap_.pop();
  }
  return bound_;
}

// The pool gives up its keys in the order the heap would pop them: each
// pass selects the smallest keys that can still be taken, and one more,
// which stays at the back as the smallest left; the taken ones go in
// increasing order. A stale key among them makes another pass.
Key SimpleQueue::pull_pooled(Vec<std::uint32_t>& nodes) {
  bool back_smallest = false;
  const auto greater = [](const OrderedKey& a, const OrderedKey& b) { return b < a; };
  while (nodes.size() < block_size_ && !pool_.empty()) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_size_ - nodes.size(), pool_.size()));
    const std::size_t rest = pool_.size() - wanted;
    const auto first = pool_.begin() + static_cast<std::ptrdiff_t>(rest);
    // With 10 keys and 3 wanted, rest is 7: index 6 gets the fourth smallest and 7 to 9 the three
    // smallest. With rest 0, first - 1 would lie before the pool.
    if (rest > 0) std::nth_element(pool_.begin(), first - 1, pool_.end(), greater);
    std::sort(first, pool_.end());
    for (auto it = first; it != pool_.end(); ++it) take_if_current(it->key(), nodes);
    pool_.resize(rest);
    back_smallest = true;
  }
  while (!pool_.empty()) {
    if (!back_smallest) std::iter_swap(std::min_element(pool_.begin(), pool_.end()), pool_.end() - 1);
    const Key smallest = pool_.back().key();
    if (is_current(smallest)) return smallest;
    pool_.pop_back();
    back_smallest = false;
  }
  return bound_;
}

}  // namespace qv
