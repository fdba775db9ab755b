#pragma once
// What FindPivots hands the recursion call that ran it.

#include <cstdint>

#include "common/alloc.hpp"

namespace qv::engine {

// P: the pivots, in frontier order (duplicates kept); W: every node reached,
// the distinct frontier nodes first, then the others in joining order;
// passes_run: the number of the last relaxation pass that completed;
// covered: whether the passes stopped on reaching more than k * |S| nodes
// from a frontier without complete nodes. All of the frontier is then
// pivots, the bands complete every node of W that the call completes, and
// W ends where the count passed k * |S|.
struct PivotsResult {
  Vec<std::uint32_t> pivots;
  Vec<std::uint32_t> reached;
  std::uint64_t passes_run = 1;
  bool covered = false;
  Vec<std::uint32_t> current;  // the passes' frontiers: storage kept for reuse
  Vec<std::uint32_t> next;
};

}  // namespace qv::engine
