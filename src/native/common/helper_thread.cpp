#include "common/helper_thread.hpp"

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "common/alloc.hpp"
#include "common/thread_ready.hpp"

namespace qv {

namespace {

// The parked helpers. Never destroyed, as the helpers themselves, which wait
// for work until the process ends. A forked child has none of the parent's
// threads, so it starts with an empty list.
struct Parked {
  std::mutex mutex;
  Vec<HelperThread*> helpers;  // with room for every helper made
  std::size_t made = 0;
};

Parked* parked = nullptr;
std::once_flag parked_once;

Parked& parked_list() {
  std::call_once(parked_once, [] {
    parked = new Parked();
    pthread_atfork([] { parked->mutex.lock(); }, [] { parked->mutex.unlock(); }, [] { parked = new Parked(); });
  });
  return *parked;
}

}  // namespace

void HelperThread::start(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  task_ = std::move(task);
  busy_ = true;
  changed_.notify_all();
}

bool HelperThread::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return !busy_; });
}

void HelperThread::serve() {
  ready_for_exceptions();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // wait_for, as wait's symbol needs the libstdc++ of GCC 12, newer than
    // that of the oldest glibc the wheel supports.
    while (!changed_.wait_for(lock, std::chrono::hours(1), [&] { return busy_; })) {
    }
    std::function<void()> task = std::move(task_);
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

HelperThread* borrow_helper() {
  Parked& list = parked_list();
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    if (!list.helpers.empty()) {
      HelperThread* helper = list.helpers.back();
      list.helpers.pop_back();
      return helper;
    }
  }
  try {
    {
      std::lock_guard<std::mutex> lock(list.mutex);
      list.helpers.reserve(list.made + 1);  // so that returning it allocates nothing
      ++list.made;
    }
    auto helper = std::make_unique<HelperThread>();
    std::thread(&HelperThread::serve, helper.get()).detach();
    return helper.release();
  } catch (const std::exception&) {  // std::bad_alloc, or std::system_error with no thread to be had
    return nullptr;
  }
}

void return_helper(HelperThread* helper) {
  Parked& list = parked_list();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.helpers.push_back(helper);
}

}  // namespace qv
