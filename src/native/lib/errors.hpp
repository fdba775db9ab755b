#pragma once
// Failure plumbing of the boundary: the internal-failure exception type and
// running a computation with the interpreter lock released.

#include <new>

#include "common/alloc.hpp"
#include "common/internal_error.hpp"
#include "lib/python.hpp"

namespace qv::py {

// Creates the internal-failure exception type (a direct BaseException
// subclass) and adds it to `module` as `InternalError`.
bool add_internal_error_type(PyObject* module);

// Sets the internal-failure exception with `message`.
void raise_internal(const char* message);

// Takes the pending Python exception and returns str() of it.
String current_exception_text();

// Runs `compute` with the interpreter lock released. An InternalError thrown
// inside becomes the internal-failure exception once the lock is back;
// returns false then.
template <class F>
bool compute_released(F&& compute) {
  // The message is copied out of the handler: a composed one lives only as
  // long as the exception object.
  bool failed = false;
  String failure;
  PyThreadState* state = PyEval_SaveThread();
  try {
    compute();
  } catch (const InternalError& error) {
    failed = true;
    failure = error.what();
  } catch (const std::bad_alloc&) {
    throw;  // out of memory ends the process
  } catch (...) {
    failed = true;
    failure = "unexpected native exception";
  }
  PyEval_RestoreThread(state);
  if (failed) {
    raise_internal(failure.c_str());
    return false;
  }
  return true;
}

}  // namespace qv::py
