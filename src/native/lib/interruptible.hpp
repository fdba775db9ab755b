#pragma once
// Long computations that Ctrl-C can stop: the work runs on a helper thread
// with the interpreter lock released, while the calling thread wakes every
// few milliseconds to run pending signal handlers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "lib/errors.hpp"

namespace qv::py {

// Runs `compute(cancel)` (cancel: const std::atomic<bool>&) with the
// interpreter lock released. Every 20 ms the calling thread takes the lock
// and calls PyErr_CheckSignals (which does nothing off the main thread); when
// a handler raises (KeyboardInterrupt), `cancel` is set and the computation,
// which polls it, ends early. Returns false with the handler's exception set,
// or with raise_native_exception's when the computation threw; true otherwise.
template <class F>
bool compute_interruptible(F&& compute) {
  constexpr auto POLL = std::chrono::milliseconds(20);
  std::atomic<bool> cancel{false};
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  auto body = [&] {
    try {
      compute(static_cast<const std::atomic<bool>&>(cancel));
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_one();
  };

  bool interrupted = false;
  PyThreadState* state = PyEval_SaveThread();
  std::thread helper;
  try {
    helper = std::thread(body);
  } catch (const std::exception&) {  // no thread to be had: run here, without polling
    body();
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, POLL, [&] { return done; })) {
      if (interrupted) continue;
      lock.unlock();
      PyEval_RestoreThread(state);
      if (PyErr_CheckSignals() < 0) {
        interrupted = true;
        cancel.store(true, std::memory_order_relaxed);
      }
      state = PyEval_SaveThread();
      lock.lock();
    }
  }
  if (helper.joinable()) helper.join();
  PyEval_RestoreThread(state);
  if (interrupted) return false;
  if (failure) {
    raise_native_exception(failure);
    return false;
  }
  return true;
}

}  // namespace qv::py
