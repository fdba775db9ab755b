#pragma once
// Readiness of a thread to throw C++ exceptions when memory has run out.

#include <exception>

namespace qv {

// Allocates the calling thread's exception-handling data now. The C++ runtime,
// loaded with this module, makes it at the thread's first throw, and a first
// throw that finds no memory for it ends the process; a thread that may throw
// calls this while memory is still to be had.
inline void ready_for_exceptions() noexcept {
  // Declared pure: a result that is not kept would let the call be dropped.
  [[maybe_unused]] const volatile int in_flight = std::uncaught_exceptions();
}

}  // namespace qv
