#include "lib/errors.hpp"

#include "lib/handle.hpp"

namespace qv::py {
namespace {

// Null until the module is created; raise_internal falls back to SystemError until then.
PyObject* internal_error_type = nullptr;

}  // namespace

bool add_internal_error_type(PyObject* module) {
  if (internal_error_type == nullptr) {
    internal_error_type = PyErr_NewExceptionWithDoc(
        "quorvandelix._quorvandelix.InternalError",
        "A broken internal invariant of the native module (never caused by input).", PyExc_BaseException, nullptr);
    if (internal_error_type == nullptr) return false;
  }
  // PyModule_AddObject takes over a reference only on success. This extra one is for the module,
  // and the failure branch gives it back, so the static pointer keeps its own.
  Py_INCREF(internal_error_type);
  if (PyModule_AddObject(module, "InternalError", internal_error_type) < 0) {
    Py_DECREF(internal_error_type);
    return false;
  }
  return true;
}

void raise_internal(const char* message) {
  PyErr_SetString(internal_error_type != nullptr ? internal_error_type : PyExc_SystemError, message);
}

bool out_of_memory_pending() { return PyErr_Occurred() != nullptr && PyErr_ExceptionMatches(PyExc_MemoryError); }

String current_exception_text() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref t = Ref::steal(type), v = Ref::steal(value), tb = Ref::steal(traceback);
  String text = "unknown error";
  if (v) {
    Ref str = Ref::steal(PyObject_Str(v.get()));
    Ref bytes = str ? Ref::steal(PyUnicode_AsUTF8String(str.get())) : Ref();
    if (bytes) text = PyBytes_AsString(bytes.get());
  }
  // str() or the encoding may have raised in turn; clearing leaves nothing pending, and the text
  // stays "unknown error".
  PyErr_Clear();
  return text;
}

}  // namespace qv::py

namespace qv::py {

void raise_native_exception(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OutOfMemory& error) {
    // SIZE_MAX is worded as a lower bound, not as an exact size.
    if (error.bytes() == SIZE_MAX) {
      PyErr_Format(PyExc_MemoryError, "out of memory: cannot allocate more than %zu bytes", error.bytes());
    } else {
      PyErr_Format(PyExc_MemoryError, "out of memory: cannot allocate %zu bytes", error.bytes());
    }
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError, "out of memory");
  } catch (const InternalError& error) {
    raise_internal(error.what());
  } catch (...) {
    raise_internal("unexpected native exception");
  }
}

}  // namespace qv::py
