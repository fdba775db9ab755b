#pragma once
// Long computations that Ctrl-C can stop: the work runs on a helper thread
// with the interpreter lock released, while the calling thread wakes every
// few milliseconds to run pending signal handlers. The helpers are kept from
// one call to the next (common/helper_thread.hpp).

#include <atomic>
#include <chrono>
#include <exception>

#include "common/helper_thread.hpp"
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
  auto body = [&] {
    try {
      compute(static_cast<const std::atomic<bool>&>(cancel));
    } catch (...) {
      failure = std::current_exception();
    }
  };

  bool interrupted = false;
  PyThreadState* state = PyEval_SaveThread();
  HelperThread* helper = borrow_helper();
  if (helper == nullptr) {
    body();  // no thread to be had: run here, without polling
  } else {
    helper->start([&body] { body(); });  // one reference: stored without allocating
    while (!helper->wait_for(POLL)) {
      if (interrupted) continue;
      PyEval_RestoreThread(state);
      if (PyErr_CheckSignals() < 0) {
        interrupted = true;
        cancel.store(true, std::memory_order_relaxed);
      }
      state = PyEval_SaveThread();
    }
    return_helper(helper);
  }
  PyEval_RestoreThread(state);
  if (interrupted) return false;
  if (failure) {
    raise_native_exception(failure);
    return false;
  }
  return true;
}

}  // namespace qv::py
