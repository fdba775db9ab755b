#pragma once
// The parallel row driver: one parallel for-each over the row indices on
// oneTBB's default pool, stopping early on the first failing row, on an
// exception, or when the caller asks it to; optionally with one worker
// object per thread that its rows share.

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

#include "common/alloc.hpp"
#include "common/fault_injection.hpp"
#include "common/internal_error.hpp"
#include "multi/pool.hpp"

namespace qv {

enum class RowError : std::uint8_t { None, SourceOutOfRange, InvalidWeight, Cancelled };

// Success, or one error; `source` is the offending source of SourceOutOfRange.
struct MultiOutcome {
  RowError error = RowError::None;
  std::int64_t source = 0;

  bool ok() const { return error == RowError::None; }
};

// Runs `row(i)` (returning a MultiOutcome) for every i in [0, k), each row on
// one worker from start to end. Once a row fails or throws, or `cancel` (if
// given) is set, no further row is started. The result is Cancelled if a row
// was skipped for `cancel`, otherwise success or the error of a failed row,
// the leftmost of those that the joins see. The first exception thrown by a
// row is rethrown here, on the calling thread, after every started row ended.
template <class Row>
MultiOutcome run_rows(std::size_t k, const Row& row, const std::atomic<bool>* cancel = nullptr) {
  start_pool();
  std::atomic<bool> stop{false};
  std::atomic<bool> cancelled{false};
  std::atomic_flag threw = ATOMIC_FLAG_INIT;
  std::exception_ptr failure;
  const MultiOutcome outcome = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, k, 1), MultiOutcome{},
      [&](const tbb::blocked_range<std::size_t>& piece, MultiOutcome earlier) {
        // `earlier` is this body's outcome for the pieces to the left of `piece`.
        for (std::size_t i = piece.begin(); i != piece.end(); ++i) {
          if (!earlier.ok() || stop.load(std::memory_order_relaxed)) break;
          if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            cancelled.store(true, std::memory_order_relaxed);
            stop.store(true, std::memory_order_relaxed);
            break;
          }
          try {
            fault_point();
            earlier = row(i);
          } catch (...) {
            if (!threw.test_and_set()) failure = std::current_exception();
            stop.store(true, std::memory_order_relaxed);
            break;
          }
          if (!earlier.ok()) stop.store(true, std::memory_order_relaxed);
        }
        return earlier;
      },
      [](const MultiOutcome& left, const MultiOutcome& right) { return left.ok() ? right : left; },
      tbb::auto_partitioner{});
  if (failure) std::rethrow_exception(failure);
  if (outcome.ok() && cancelled.load()) return {RowError::Cancelled, 0};
  return outcome;
}

// As run_rows, calling `row(worker, i)` with the worker of the calling
// thread: Worker(args...), made in place before the thread's first row, kept
// for its next rows and destroyed before run_rows_with returns. Rows start
// no parallel work of their own, so a thread is in at most one row at a
// time.
//
// The workers sit in one slot per thread of the arena, indexed by the
// thread's slot in it and allocated before any row runs: a per-thread
// container that grows as threads arrive (enumerable_thread_specific) was
// left holding an unbuilt element when its growth failed for memory, and
// destroying it freed garbage.
template <class Worker, class Row, class... Args>
MultiOutcome run_rows_with(std::size_t k, const std::atomic<bool>* cancel, const Row& row, const Args&... args) {
  Vec<std::optional<Worker>> workers(static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
  return run_rows(
      k,
      [&](std::size_t i) {
        const int slot = tbb::this_task_arena::current_thread_index();
        check_internal(slot >= 0 && static_cast<std::size_t>(slot) < workers.size(),
                       "run_rows_with: thread outside the arena's slots");
        std::optional<Worker>& worker = workers[static_cast<std::size_t>(slot)];
        if (!worker) worker.emplace(args...);
        return row(*worker, i);
      },
      cancel);
}

}  // namespace qv
