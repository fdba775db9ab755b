#pragma once
// Pivot finding of the bounded recursion.

#include <cstdint>
#include <span>

#include "engine/key.hpp"
#include "common/alloc.hpp"
#include "engine/state.hpp"

namespace qv::engine {

// P: the pivots, in frontier order (duplicates kept); W: every node reached,
// the distinct frontier nodes first, then the others in joining order;
// passes_run: the number of the last relaxation pass that completed.
struct PivotsResult {
  Vec<std::uint32_t> pivots;
  Vec<std::uint32_t> reached;
  std::uint64_t passes_run = 1;
};

// Up to k relaxation passes from `frontier` below `bound`, stopping after a
// pass that reaches nothing new below the bound or, with lazy pivots, after
// a pass i (2 <= i < k) that did not shrink the frontier. Pivots are the
// frontier nodes rooting a tight-edge tree of at least passes_run (or k, as
// configured) reached nodes; all of the frontier once more than k * |frontier| nodes are reached.
PivotsResult find_pivots(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier);

}  // namespace qv::engine
