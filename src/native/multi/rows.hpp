#pragma once
// The parallel row driver: one parallel for-each over the row indices on
// oneTBB's default pool, stopping early on the first failing row.

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/partitioner.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qv {

enum class RowError : std::uint8_t { None, SourceOutOfRange, BadWeight, MalformedCsr, InvalidWeight };

// Success, or one error; `source` is the offending source of SourceOutOfRange.
struct MultiOutcome {
  RowError error = RowError::None;
  std::int64_t source = 0;

  bool ok() const { return error == RowError::None; }
};

// Runs `row(i)` (returning a MultiOutcome) for every i in [0, k), each row on
// one worker from start to end. Once a row fails no further row is started;
// the result is success or the error of a failed row, the leftmost of those
// that the joins see. Exceptions thrown by a row propagate to the caller.
template <class Row>
MultiOutcome run_rows(std::size_t k, const Row& row) {
  std::atomic<bool> stop{false};
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, k, 1), MultiOutcome{},
      [&](const tbb::blocked_range<std::size_t>& piece, MultiOutcome earlier) {
        // `earlier` is this body's outcome for the pieces to the left of `piece`.
        if (!earlier.ok() || stop.load(std::memory_order_relaxed)) return earlier;
        for (std::size_t i = piece.begin(); i != piece.end(); ++i) {
          const MultiOutcome outcome = row(i);
          if (!outcome.ok()) {
            stop.store(true, std::memory_order_relaxed);
            return outcome;
          }
          if (stop.load(std::memory_order_relaxed)) break;
        }
        return earlier;
      },
      [](const MultiOutcome& left, const MultiOutcome& right) { return left.ok() ? right : left; },
      tbb::auto_partitioner{});
}

}  // namespace qv
