#pragma once
// The forest of tight predecessor links that FindPivots builds over the nodes
// it reached, and the roots whose trees are large enough to be pivots.

#include <cstdint>
#include <limits>
#include <span>

#include "common/alloc.hpp"
#include "common/node_hash.hpp"

namespace qv {

// Child lists are singly linked: a map from a parent to its most recent child
// entry, and parallel vectors of child nodes and next links. Every node has at
// most one parent (its pred), so each tree is counted by a plain stack walk.
class TightForest {
 public:
  // Records the tight link parent -> child; a child is added at most once.
  void add(std::uint32_t parent, std::uint32_t child) {
    auto [it, inserted] = first_child_.try_emplace(parent, NONE);
    next_sibling_.push_back(it->second);
    it->second = static_cast<std::uint32_t>(child_node_.size());
    child_node_.push_back(child);
    has_parent_.insert(child);
  }

  // Appends to `out`, in frontier order, every frontier node without a parent
  // whose tree holds at least `threshold` nodes.
  void append_large_roots(std::span<const std::uint32_t> frontier, std::uint64_t threshold,
                          Vec<std::uint32_t>& out) const {
    Vec<std::uint32_t> stack;
    for (const std::uint32_t u : frontier) {
      if (has_parent_.contains(u)) continue;
      std::uint64_t count = 0;
      stack.assign(1, u);
      while (!stack.empty()) {
        const std::uint32_t x = stack.back();
        stack.pop_back();
        ++count;
        const auto it = first_child_.find(x);
        if (it == first_child_.end()) continue;
        for (std::uint32_t c = it->second; c != NONE; c = next_sibling_[c]) stack.push_back(child_node_[c]);
      }
      if (count >= threshold) out.push_back(u);
    }
  }

 private:
  static constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
  NodeMap<std::uint32_t> first_child_;
  Vec<std::uint32_t> child_node_;
  Vec<std::uint32_t> next_sibling_;
  NodeSet has_parent_;
};

}  // namespace qv
