#include "multi/pool.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace qv {

// oneTBB ends its idle threads soon after the last arena in use is gone: an
// arena that is never destroyed keeps them, asleep while there is no work.
// Every thread is made by one chunk per thread, each held until all have
// started: no thread can take a second chunk before every chunk has a
// thread of its own.
void start_pool() {
  static std::once_flag started;
  std::call_once(started, [] {
    static tbb::task_arena* const kept = new tbb::task_arena();
    kept->initialize();
    const int threads = tbb::this_task_arena::max_concurrency();
    std::atomic<int> arrived{0};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    tbb::parallel_for(
        tbb::blocked_range<int>(0, threads, 1),
        [&](const tbb::blocked_range<int>&) {
          arrived.fetch_add(1, std::memory_order_relaxed);
          while (arrived.load(std::memory_order_relaxed) < threads && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
          }
        },
        tbb::simple_partitioner{});
  });
}

}  // namespace qv
