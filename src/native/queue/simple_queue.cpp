#include "queue/simple_queue.hpp"

#include <algorithm>

#include "common/internal_error.hpp"

namespace qv {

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
  heap_.push(key);
}

void SimpleQueue::insert_all(std::span<const QueueEntry> entries) {
  for (const QueueEntry& entry : entries) insert(entry.node, entry.key());
}

bool SimpleQueue::is_current(const Key& key) const {
  const auto it = current_.find(key.node);
  return it != current_.end() && it->second == key;
}

Key SimpleQueue::pull(Vec<std::uint32_t>& nodes) {
  nodes.clear();
  nodes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, current_.size())));
  while (nodes.size() < block_size_ && !heap_.empty()) {
    const Key top = heap_.pop();
    if (!is_current(top)) continue;
    current_.erase(top.node);
    nodes.push_back(top.node);
  }
  while (!heap_.empty()) {
    if (is_current(heap_.top())) return heap_.top();
    heap_.pop();
  }
  return bound_;
}

}  // namespace qv
