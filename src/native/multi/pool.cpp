#include "multi/pool.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "common/thread_ready.hpp"

namespace qv {

namespace {

// Makes every thread by one chunk per thread, each held until all have
// started: no thread can take a second chunk before every chunk has a thread
// of its own. Each thread is made ready for exceptions.
void make_threads() {
  const int threads = tbb::this_task_arena::max_concurrency();
  std::atomic<int> arrived{0};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  tbb::parallel_for(
      tbb::blocked_range<int>(0, threads, 1),
      [&](const tbb::blocked_range<int>&) {
        ready_for_exceptions();
        arrived.fetch_add(1, std::memory_order_relaxed);
        while (arrived.load(std::memory_order_relaxed) < threads && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::yield();
        }
      },
      tbb::simple_partitioner{});
}

}  // namespace

// oneTBB ends its idle threads soon after the last arena in use is gone: an
// arena that is never destroyed keeps them, asleep while there is no work.
// A start that fails keeps no arena, so the next call starts afresh (one
// whose initialize threw would have it wait forever). oneTBB reports a
// thread it could not make as std::runtime_error, raised here as running out
// of memory, which is what an address-space limit makes of it.
void start_pool() {
  static std::once_flag started;
  static tbb::task_arena* kept = nullptr;
  std::call_once(started, [] {
    try {
      if (kept == nullptr) {
        auto arena = std::make_unique<tbb::task_arena>();
        arena->initialize();
        kept = arena.release();
      }
      make_threads();
    } catch (const std::runtime_error&) {
      throw std::bad_alloc();
    }
  });
}

}  // namespace qv
