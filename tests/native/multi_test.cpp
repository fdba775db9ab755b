/*
 * Checks how run_rows hands out rows, merges their outcomes and passes exceptions on, then how the
 * multi-source solvers fill one shared pair of dist and pred buffers. The RunRows tests use small
 * lambdas in place of searches and count calls in atomics, because rows may run on several threads
 * at once. Where a run is cut short, the counts are therefore checked against an upper limit, not
 * an exact number. The MultiSourceRows tests run dijkstra_rows and bmssp_rows on a four-vertex
 * graph, so row i owns cells 4i to 4i + 3 of both buffers.
 */
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <thread>
#include <vector>

#include "common/internal_error.hpp"
#include "common/out_of_memory.hpp"
#include "multi/multisource.hpp"
#include "multi/rows.hpp"
#include "test_graphs.hpp"

namespace qv {
namespace {

using testing::make_graph;
using testing::valid;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RunRows, RunsEveryRowExactlyOnce) {
  for (const std::size_t k : {0u, 1u, 2u, 7u, 1000u}) {
    // One counter per row tells a skipped row (0) from a repeated one (2), which a single total
    // could hide. With k = 0 the lambda has no valid index, and the outcome must still be ok.
    std::vector<std::atomic<int>> calls(k);
    const MultiOutcome outcome = run_rows(k, [&](std::size_t i) {
      calls[i].fetch_add(1);
      return MultiOutcome{};
    });
    EXPECT_TRUE(outcome.ok());
    for (std::size_t i = 0; i < k; ++i) EXPECT_EQ(calls[i].load(), 1) << "k=" << k << " row " << i;
  }
}

TEST(RunRows, ReportsTheErrorOfAFailedRow) {
  const MultiOutcome outcome = run_rows(1000, [](std::size_t i) {
    // Ten rows fail (50, 147, up to 923), and which of them is reported depends on scheduling. The
    // row number travels in source, so the check on its remainder accepts any failing row but no
    // other.
    if (i % 97 == 50) return MultiOutcome{RowError::InvalidWeight, static_cast<std::int64_t>(i)};
    return MultiOutcome{};
  });
  EXPECT_EQ(outcome.error, RowError::InvalidWeight);
  EXPECT_EQ(outcome.source % 97, 50);
}

TEST(RunRows, StopsStartingRowsAfterAFailure) {
  // Row 0 fails once another worker is inside a piece; that worker then stops
  // after its current row instead of finishing its piece (pieces here hold
  // dozens of rows; sequentially the rows would take twenty seconds).
  std::atomic<int> others_started{0};
  const MultiOutcome outcome = run_rows(4000, [&](std::size_t i) {
    if (i == 0) {
      // The deadline keeps the test from hanging when there is no second worker: row 0 then gives
      // up after half a second and fails anyway.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (others_started.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      return MultiOutcome{RowError::InvalidWeight, 0};
    }
    others_started.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return MultiOutcome{};
  });
  EXPECT_EQ(outcome.error, RowError::InvalidWeight);
  // Each other worker may have started a row or two before it saw the failure.
  EXPECT_LT(others_started.load(), 2 * tbb::this_task_arena::max_concurrency() + 8);
}

TEST(RunRows, InternalErrorInARowReachesTheCaller) {
  try {
    run_rows(64, [](std::size_t i) {
      if (i == 37) throw InternalError("edge endpoint out of range");
      return MultiOutcome{};
    });
    FAIL() << "no exception";
  } catch (const InternalError& error) {
    EXPECT_STREQ(error.what(), "edge endpoint out of range");
  }
}

TEST(RunRows, OutOfMemoryInAWorkerRowReachesTheCallerWithItsSize) {
  std::atomic<int> started{0};
  try {
    run_rows(256, [&](std::size_t i) {
      started.fetch_add(1);
      // Sixteen rows throw (5, 21, up to 245), all with the same size, so the check holds
      // whichever exception reaches the caller.
      if (i % 16 == 5) throw OutOfMemory(12345);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      return MultiOutcome{};
    });
    FAIL() << "no exception";
  } catch (const OutOfMemory& error) {
    EXPECT_EQ(error.bytes(), 12345u);
  }
  // Fewer than 256 starts means the exception also kept later rows from starting. Run in sequence,
  // only rows 0 to 5 would start.
  EXPECT_LT(started.load(), 256);
}

TEST(RunRows, CancelStopsStartingRowsAndSaysSo) {
  std::atomic<bool> cancel{false};
  std::atomic<int> started{0};
  const MultiOutcome outcome = run_rows(
      1000,
      [&](std::size_t i) {
        started.fetch_add(1);
        // Row 3 itself returns an ok outcome, so Cancelled can come only from the flag, not from a
        // row's result.
        if (i == 3) cancel.store(true);
        return MultiOutcome{};
      },
      &cancel);
  EXPECT_EQ(outcome.error, RowError::Cancelled);
  EXPECT_LT(started.load(), 1000);
  // A flag that is passed but stays false must not change the outcome.
  std::atomic<bool> never{false};
  EXPECT_TRUE(run_rows(10, [](std::size_t) { return MultiOutcome{}; }, &never).ok());
}

TEST(OutputCells, SizesThatCannotFitAreOutOfMemoryBeforeAnyAllocation) {
  EXPECT_EQ(output_cells(3, 5), 15u);
  EXPECT_EQ(output_cells(0, std::uint64_t{1} << 40), 0u);
  // Gives the size carried by the exception, or 0 when output_cells returns normally, so a missing
  // throw fails the comparisons below.
  const auto bytes_of = [](std::size_t k, std::uint64_t n) {
    try {
      output_cells(k, n);
    } catch (const OutOfMemory& error) {
      return error.bytes();
    }
    return std::size_t{0};
  };
  EXPECT_EQ(bytes_of(std::size_t{1} << 40, std::uint64_t{1} << 30), SIZE_MAX);  // k * n overflows
  // Here k * n is 2^63, which still fits in 64 bits; only the factor 12, a double and an int32 per
  // cell, overflows.
  EXPECT_EQ(bytes_of(std::size_t{1} << 33, std::uint64_t{1} << 30), SIZE_MAX);  // k * n * 12 overflows
  // The product 12 * 2^50 fits in size_t, so the exception reports the true size instead of
  // SIZE_MAX.
  EXPECT_EQ(bytes_of(std::size_t{1} << 20, std::uint64_t{1} << 30), std::size_t{12} << 50);  // above 2^47
}

// 0 -> 1 (w01), 1 -> 2 (1.0); vertex 3 isolated.
CsrGraph four_vertices(double w01) { return make_graph(4, {{0, 1, w01}, {1, 2, 1.0}}); }

TEST(MultiSourceRows, FirstBadSourceStopsBeforeAnyRow) {
  const CsrGraph g = four_vertices(1.0);
  // Both -2 and 9 are out of range for four vertices, and the one that comes first in the list
  // must be reported, though valid sources stand before it.
  const std::vector<std::int64_t> sources{0, 3, -2, 9, 1};
  std::vector<double> dist(sources.size() * 4, 0.0);
  std::vector<std::int32_t> pred(sources.size() * 4, 0);

  const MultiOutcome d = dijkstra_rows(valid(g), sources, dist, pred);
  EXPECT_EQ(d.error, RowError::SourceOutOfRange);
  EXPECT_EQ(d.source, -2);
  const MultiOutcome b = bmssp_rows(valid(g), sources, 0, dist, pred);
  EXPECT_EQ(b.error, RowError::SourceOutOfRange);
  EXPECT_EQ(b.source, -2);
  // A finished row for source 0 would leave infinity at vertex 3 and -1 in pred, so buffers still
  // all zero show that the check of the sources comes before the first search.
  EXPECT_TRUE(std::all_of(dist.begin(), dist.end(), [](double x) { return x == 0.0; }));
  EXPECT_TRUE(std::all_of(pred.begin(), pred.end(), [](std::int32_t x) { return x == 0; }));
}

TEST(MultiSourceRows, RowErrorsByAlgorithm) {
  const std::vector<std::int64_t> sources{0, 2, 0};
  std::vector<double> dist(12);
  std::vector<std::int32_t> pred(12);

  // The infinite weight passes check_graph, as valid() would throw otherwise. It is the bmssp row
  // that refuses it, while Dijkstra accepts the same graph.
  const CsrGraph inf = four_vertices(kInf);
  EXPECT_TRUE(dijkstra_rows(valid(inf), sources, dist, pred).ok());
  EXPECT_EQ(bmssp_rows(valid(inf), sources, 0, dist, pred).error, RowError::InvalidWeight);
}

TEST(MultiSourceRows, RowsLandInTheirSlices) {
  const CsrGraph g = four_vertices(2.0);
  const std::vector<std::int64_t> sources{1, 0, 3, 0};
  // Read in groups of four, one per source. Source 1 gives inf, 0, 1, inf; source 0 gives 0, 2, 2
  // + 1 = 3, inf. The repeated source 0 gets a full row of its own, and pred is -1 for the source
  // and for unreached vertices.
  const std::vector<double> expected_dist{kInf, 0, 1, kInf, 0, 2, 3, kInf, kInf, kInf, kInf, 0, 0, 2, 3, kInf};
  const std::vector<std::int32_t> expected_pred{-1, -1, 1, -1, -1, 0, 1, -1, -1, -1, -1, -1, -1, 0, 1, -1};
  for (const bool bmssp : {false, true}) {
    std::vector<double> dist(16);
    std::vector<std::int32_t> pred(16);
    const MultiOutcome outcome =
        bmssp ? bmssp_rows(valid(g), sources, 5, dist, pred) : dijkstra_rows(valid(g), sources, dist, pred);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(dist, expected_dist) << (bmssp ? "bmssp" : "dijkstra");
    EXPECT_EQ(pred, expected_pred) << (bmssp ? "bmssp" : "dijkstra");
  }
}

}  // namespace
}  // namespace qv
