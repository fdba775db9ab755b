#include "queue/simple_queue.hpp"

#include <algorithm>

#include "common/internal_error.hpp"

namespace qv {

namespace {

// Heap order for std::*_heap: `a` sinks below `b` when it is larger. A key
// carries its node, so equal keys mean identical entries.
bool heap_after(const QueueEntry& a, const QueueEntry& b) {
  if (a.key == b.key) return b.node < a.node;
  return b.key < a.key;
}

}  // namespace

SimpleQueue::SimpleQueue(std::uint64_t block_size, const Key& bound) { reset(block_size, bound); }

void SimpleQueue::reset(std::uint64_t block_size, const Key& bound) {
  check_internal(block_size >= 1, "SimpleQueue: block size must be at least 1");
  block_size_ = block_size;
  bound_ = bound;
  heap_.clear();
  current_.clear();
}

void SimpleQueue::insert(std::uint32_t node, const Key& key) {
  const auto [it, inserted] = current_.try_emplace(node, key);
  if (!inserted) {
    if (it->second <= key) return;
    it->second = key;
  }
  heap_.push_back(QueueEntry{node, key});
  std::push_heap(heap_.begin(), heap_.end(), heap_after);
}

void SimpleQueue::insert_all(std::span<const QueueEntry> entries) {
  for (const QueueEntry& entry : entries) insert(entry.node, entry.key);
}

bool SimpleQueue::is_current(const QueueEntry& entry) const {
  const auto it = current_.find(entry.node);
  return it != current_.end() && it->second == entry.key;
}

void SimpleQueue::pop_top() {
  std::pop_heap(heap_.begin(), heap_.end(), heap_after);
  heap_.pop_back();
}

Key SimpleQueue::pull(Vec<std::uint32_t>& nodes) {
  nodes.clear();
  nodes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, current_.size())));
  while (nodes.size() < block_size_ && !heap_.empty()) {
    const QueueEntry top = heap_.front();
    pop_top();
    if (!is_current(top)) continue;
    current_.erase(top.node);
    nodes.push_back(top.node);
  }
  while (!heap_.empty()) {
    if (is_current(heap_.front())) return heap_.front().key;
    pop_top();
  }
  return bound_;
}

}  // namespace qv
