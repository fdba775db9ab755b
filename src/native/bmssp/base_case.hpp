#pragma once
// The level-0 leaf of the bounded recursion.

#include <cstdint>
#include <span>

#include "bmssp/key.hpp"
#include "bmssp/state.hpp"
#include "common/alloc.hpp"

namespace qv {

// Bounded Dijkstra from the single node of `frontier` that stops after
// finding k + 1 nodes; writes the nodes it completes into `settled` and
// returns the bound below which they are complete (`bound` itself if at
// most k nodes were found). Throws InternalError unless |frontier| == 1.
Key base_case(BmsspState& state, const Key& bound, std::span<const std::uint32_t> frontier,
              Vec<std::uint32_t>& settled);

}  // namespace qv
