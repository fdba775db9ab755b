#pragma once
// Pivot finding of the bounded recursion.

#include <cstdint>
#include <span>

#include "bmssp/key.hpp"
#include "bmssp/state.hpp"
#include "common/alloc.hpp"

namespace qv {

// P: the pivots, in frontier order (duplicates kept); W: every node reached,
// the distinct frontier nodes first, then the others in joining order.
struct PivotsResult {
  Vec<std::uint32_t> pivots;
  Vec<std::uint32_t> reached;
};

// Runs k relaxation rounds from `frontier` below `bound` and keeps as pivots
// the frontier nodes rooting a tight-edge tree of at least k reached nodes
// (all of the frontier once more than k * |frontier| nodes are reached).
PivotsResult find_pivots(BmsspState& state, const Key& bound, std::span<const std::uint32_t> frontier);

}  // namespace qv
