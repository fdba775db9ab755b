#pragma once
// Multi-source runs: one single-source row per source, computed in parallel
// into caller-provided flat row-major outputs (row i at [i*n, i*n + n)).
// After the source check the outputs are zero-filled on the pool, then the
// rows run; their previous contents do not matter.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/valid_graph.hpp"
#include "multi/rows.hpp"

namespace qv {

// The first source outside [0, n) in order, as a SourceOutOfRange outcome;
// success if there is none.
MultiOutcome check_sources(std::span<const std::int64_t> sources, std::uint64_t n);

// k * n, the cells of each output; OutOfMemory with the size of both
// outputs (k * n * 12 bytes, SIZE_MAX if that overflows) when they cannot fit
// in the address space or under the process's address-space limit.
std::size_t output_cells(std::size_t k, std::uint64_t n);

// Dijkstra rows (outputs of len(sources) * graph.n elements). Checks the
// sources first. Rows stop (Cancelled) once `cancel` is set; see run_rows.
MultiOutcome dijkstra_rows(const ValidGraph& graph, std::span<const std::int64_t> sources, std::span<double> distances,
                           std::span<std::int32_t> predecessors, const std::atomic<bool>* cancel = nullptr);

// BMSSP rows over a graph whose arrays nobody else writes, every row with
// pivot seed `seed` (outputs of len(sources) * graph.n elements). Checks the
// sources first, then, before any row, the weights: InvalidWeight for a
// weight of +inf. Each worker thread builds the engine graph once and reuses
// its engine state from row to row.
MultiOutcome bmssp_rows(const ValidGraph& graph, std::span<const std::int64_t> sources, std::uint64_t seed,
                        std::span<double> distances, std::span<std::int32_t> predecessors,
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace qv
