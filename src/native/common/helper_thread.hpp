#pragma once
// Threads that run one task at a time for a caller that waits meanwhile, kept
// once their task is done for the calls that follow.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace qv {

// A kept thread, lent to one caller at a time by borrow_helper().
class HelperThread {
 public:
  // Starts `task` on the thread; the caller then waits with wait_for().
  void start(std::function<void()> task);

  // Waits up to `timeout` for the task to end; whether it has.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  friend HelperThread* borrow_helper();
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  bool busy_ = false;
};

// A parked helper, or a new one when none is parked; nullptr when no thread
// can be made (under a thread or memory limit). A call that found a helper
// parked makes no thread, so a later call under such a limit needs none.
HelperThread* borrow_helper();

// Parks a helper whose task has ended, for the next borrow_helper().
void return_helper(HelperThread* helper);

}  // namespace qv
