#pragma once
// The engine's bounded recursion, one definition for both queue types.

#include <cstdint>
#include <span>

#include "engine/key.hpp"
#include "common/alloc.hpp"
#include "engine/state.hpp"

namespace qv::engine {

// Settles, in bands of increasing keys, nodes reachable from the distinct
// nodes of `frontier` with keys below `bound`; writes the nodes it completes
// into `settled` (replacing its contents), less those whose out-edges a band
// found all leading to complete nodes (they would relax nothing more), and
// returns the bound below which the call is complete. A call at or below the
// configured hybrid level, or with at most hybrid_size frontier nodes, is a
// bounded Dijkstra run; otherwise level 0 is the base case. Queue is BlockQueue or SimpleQueue; with
// BlockQueue, a level of block size 1 uses UnitQueue, which gives the same
// results.
template <class Queue>
Key recursion(EngineState& state, std::uint64_t level, const Key& bound, std::span<const std::uint32_t> frontier,
              Vec<std::uint32_t>& settled);

// The run's top-level call: recursion() under the infinite bound, without
// listing the settled nodes; afterwards the state serves only for reading
// the records and the log.
template <class Queue>
Key top_recursion(EngineState& state, std::uint64_t level, std::span<const std::uint32_t> frontier);

}  // namespace qv::engine
