/*
 * Computes one shortest-path row per source in parallel, each row writing only its own slice of
 * two shared flat outputs. Both row functions check the sources, zero-fill the outputs on the pool
 * and then hand a row body to run_rows_with, which supplies a per-thread workspace or engine.
 * Callers size the outputs beforehand with output_cells.
 */
#include "multi/multisource.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <variant>

#include "common/out_of_memory.hpp"
#include "engine/bmssp.hpp"
#include "engine/worker.hpp"
#include "dijkstra/dijkstra.hpp"
#include "multi/pool.hpp"

namespace qv {

namespace {

// Zero-fills both outputs row by row on the pool.
void zero_fill(std::size_t k, std::uint64_t n, std::span<double> distances, std::span<std::int32_t> predecessors) {
  start_pool();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, k, 1), [&](const tbb::blocked_range<std::size_t>& rows) {
    // A piece covers whole rows: with n = 5, rows [2, 4) fill 10 cells from index 10.
    std::fill_n(distances.data() + rows.begin() * n, rows.size() * n, 0.0);
    std::fill_n(predecessors.data() + rows.begin() * n, rows.size() * n, 0);
  });
}

// Bytes of user address space that Linux hands out without an address hint.
#if defined(__x86_64__)
constexpr std::uint64_t ADDRESS_SPACE = std::uint64_t{1} << 47;
#else
constexpr std::uint64_t ADDRESS_SPACE = std::uint64_t{1} << 48;
#endif

}  // namespace

std::size_t output_cells(std::size_t k, std::uint64_t n) {
  std::size_t cells = 0;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(k, n, &cells) ||
      __builtin_mul_overflow(cells, sizeof(double) + sizeof(std::int32_t), &bytes)) {
    throw OutOfMemory(SIZE_MAX);
  }
  std::uint64_t limit = ADDRESS_SPACE;
  rlimit address_space{};
  // Only the soft limit counts; if it is unlimited or cannot be read, the architecture's constant
  // stands.
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    limit = std::min<std::uint64_t>(limit, address_space.rlim_cur);
  }
  if (bytes > limit) throw OutOfMemory(bytes);
  return cells;
}

MultiOutcome check_sources(std::span<const std::int64_t> sources, std::uint64_t n) {
  for (const std::int64_t s : sources) {
    // The sign is tested before the cast to unsigned. With n = 5, sources 0 to 4 pass, while -1
    // and 5 are reported.
    if (s < 0 || static_cast<std::uint64_t>(s) >= n) return {RowError::SourceOutOfRange, s};
  }
  return {};
}

MultiOutcome dijkstra_rows(const ValidGraph& graph, std::span<const std::int64_t> sources, std::span<double> distances,
                           std::span<std::int32_t> predecessors, const std::atomic<bool>* cancel) {
  const std::uint64_t n = graph.n;
  if (const MultiOutcome bad = check_sources(sources, n); !bad.ok()) return bad;
  zero_fill(sources.size(), n, distances, predecessors);
  return run_rows_with<DijkstraWorkspace>(
      sources.size(), cancel, [&](DijkstraWorkspace& workspace, std::size_t i) -> MultiOutcome {
        dijkstra_into(graph, sources[i], distances.subspan(i * n, n), predecessors.subspan(i * n, n), workspace);
        return {};
      });
}

MultiOutcome bmssp_rows(const ValidGraph& graph, std::span<const std::int64_t> sources, std::uint64_t seed,
                        std::span<double> distances, std::span<std::int32_t> predecessors,
                        const std::atomic<bool>* cancel) {
  const std::uint64_t n = graph.n;
  if (const MultiOutcome bad = check_sources(sources, n); !bad.ok()) return bad;
  // Must come before the engine check, which reads sources[0].
  if (sources.empty()) return {};
  // The checks do not depend on the source: a failure fails every row.
  if (const auto error = check_engine_input(graph, static_cast<std::uint64_t>(sources[0]))) {
    return {*error == BmsspError::SourceOutOfRange ? RowError::SourceOutOfRange : RowError::InvalidWeight, sources[0]};
  }
  // Filled only after the checks, so a rejected call leaves the outputs untouched.
  zero_fill(sources.size(), n, distances, predecessors);
  const EngineConfig config = bmssp_config(false);
  CsrGraph* const no_storage = nullptr;
  // The arguments after the row body go to the EngineWorker constructor, once per thread that gets
  // a row.
  return run_rows_with<EngineWorker>(
      sources.size(), cancel,
      [&](EngineWorker& worker, std::size_t i) -> MultiOutcome {
        // run leaves its result in the worker, and write_paths copies it out before the thread's
        // next row reuses that worker.
        worker.run(static_cast<std::uint64_t>(sources[i]), seed);
        worker.write_paths(distances.subspan(i * n, n), predecessors.subspan(i * n, n));
        return {};
      },
      VariantQueue::Block, graph, no_storage, config);
}

}  // namespace qv
