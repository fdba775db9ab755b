#pragma once
// Rows of the stopping search: one single-seed search per source, computed
// in parallel into flat row-major outputs (row i at [i*n, i*n + n)).

#include <atomic>
#include <cstdint>
#include <span>

#include "common/valid_graph.hpp"
#include "dijkstra/stopping_search.hpp"
#include "multi/rows.hpp"

namespace qv {

// Row i is stopping_search_into from sources[i] alone under `stop` (outputs
// of len(sources) * graph.n elements). Checks the sources first. Rows stop
// (Cancelled) once `cancel` is set; see run_rows.
MultiOutcome stopping_search_rows(const ValidGraph& graph, std::span<const std::int64_t> sources, const StopRule& stop,
                                  std::span<double> distances, std::span<std::int32_t> predecessors,
                                  const std::atomic<bool>* cancel = nullptr);

}  // namespace qv
