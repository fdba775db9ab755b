/*
 * Reduces a batch to one entry per node. Both paths find the node's index in the list, or the
 * list's current size for a new node, and `keep` then appends or replaces there.
 */
#include "queue/batch_list.hpp"

namespace qv {

// Short batches look their nodes up in the list itself; longer ones through
// the position map.
void BatchList::assign(std::span<const QueueEntry> entries) {
  constexpr std::size_t kScanned = 8;
  list_.clear();
  list_.reserve(entries.size());
  const auto keep = [this](const QueueEntry& entry, std::size_t at) {
    if (at == list_.size()) {
      list_.push_back(entry);
    } else if (entry.key() < list_[at].key()) {
      list_[at] = entry;
    }
  };
  if (entries.size() <= kScanned) {
    for (const QueueEntry& entry : entries) {
      std::size_t at = 0;
      while (at < list_.size() && list_[at].node != entry.node) ++at;
      // Nodes 7, 3, 7 with keys 5, 4, 2 leave node 7 with key 2, then node 3 with key 4.
      keep(entry, at);
    }
    return;
  }
  constexpr std::size_t LOOKAHEAD = 8;
  position_.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + LOOKAHEAD < entries.size()) position_.prefetch(entries[i + LOOKAHEAD].node);
    const auto [at, added] = position_.try_emplace(entries[i].node);
    if (added) *at = static_cast<std::uint32_t>(list_.size());
    keep(entries[i], *at);
  }
}

}  // namespace qv
