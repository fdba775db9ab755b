#pragma once
// Failure plumbing of the boundary: the internal-failure exception type,
// native exceptions as Python ones, and running a computation with the
// interpreter lock released.

#include <exception>

#include "common/alloc.hpp"
#include "common/internal_error.hpp"
#include "lib/python.hpp"

namespace qv::py {

// Creates the internal-failure exception type (a direct BaseException
// subclass) and adds it to `module` as `InternalError`.
bool add_internal_error_type(PyObject* module);

// Sets the internal-failure exception with `message`.
void raise_internal(const char* message);

// Whether the pending Python exception is MemoryError: a Python API call
// that ran out of memory raises that, not the internal-failure exception.
bool out_of_memory_pending();

// Takes the pending Python exception and returns str() of it.
String current_exception_text();

// Sets the Python exception for a caught native one: MemoryError "out of
// memory: cannot allocate N bytes" for an allocation failure (without the
// size when it is unknown), the internal-failure exception with the message
// of an InternalError, "unexpected native exception" for anything else.
void raise_native_exception(const std::exception_ptr& failure);

// Runs `compute` with the interpreter lock released; an exception thrown
// inside is raised by raise_native_exception once the lock is back, and
// false is returned.
template <class F>
bool compute_released(F&& compute) {
  std::exception_ptr failure;
  PyThreadState* state = PyEval_SaveThread();
  try {
    compute();
  } catch (...) {
    failure = std::current_exception();
  }
  PyEval_RestoreThread(state);
  if (failure) {
    raise_native_exception(failure);
    return false;
  }
  return true;
}

}  // namespace qv::py
