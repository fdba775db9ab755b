#include "lib/errors.hpp"

#include "lib/handle.hpp"

namespace qv::py {
namespace {

PyObject* internal_error_type = nullptr;

}  // namespace

bool add_internal_error_type(PyObject* module) {
  if (internal_error_type == nullptr) {
    internal_error_type = PyErr_NewExceptionWithDoc(
        "quorvandelix._quorvandelix.InternalError",
        "A broken internal invariant of the native module (never caused by input).",
        PyExc_BaseException, nullptr);
    if (internal_error_type == nullptr) return false;
  }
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
  PyErr_Clear();
  return text;
}

}  // namespace qv::py
