#pragma once
// Multi-source runs: one single-source row per source, computed in parallel
// into caller-provided flat row-major outputs (row i at [i*n, i*n + n)).
// After the source check the outputs are zero-filled on the pool, then the
// rows run; their previous contents do not matter.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/csr_graph.hpp"
#include "multi/rows.hpp"

namespace qv {

// The first source outside [0, n) in order, as a SourceOutOfRange outcome;
// success if there is none.
MultiOutcome check_sources(std::span<const std::int64_t> sources, std::uint64_t n);

// k * n, the cells of each output; OutOfMemory with the size of both
// outputs (k * n * 12 bytes, SIZE_MAX if that overflows) when they cannot fit
// in the address space or under the process's address-space limit.
std::size_t output_cells(std::size_t k, std::uint64_t n);

// Dijkstra rows over the borrowed graph (n = len(indptr) - 1, outputs of
// len(sources) * n elements). Checks the sources first; a row reports
// BadWeight or MalformedCsr from the routine's own validation. Rows stop
// (Cancelled) once `cancel` is set; see run_rows.
MultiOutcome dijkstra_rows(const CsrView& graph, std::span<const std::int64_t> sources,
                           std::span<double> distances, std::span<std::int32_t> predecessors,
                           const std::atomic<bool>* cancel = nullptr);

// BMSSP rows over the validated graph, every row with pivot seed `seed`
// (outputs of len(sources) * graph.n elements). Checks the sources first; a
// row reports InvalidWeight for a weight that is not finite and >= 0.
MultiOutcome bmssp_rows(const CsrGraph& graph, std::span<const std::int64_t> sources, std::uint64_t seed,
                        std::span<double> distances, std::span<std::int32_t> predecessors,
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace qv
