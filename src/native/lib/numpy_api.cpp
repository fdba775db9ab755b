/*
 * Fetches NumPy's C API table from the capsule in its multiarray module and stores it in the
 * pointer that the array macros read. The define must precede the include, since it makes this the
 * source that defines that pointer.
 */
#define QV_DEFINE_NUMPY_API
#include "lib/numpy.hpp"

#include <cstdlib>
#include "common/alloc.hpp"

#include "lib/errors.hpp"
#include "lib/handle.hpp"

namespace qv::py {
namespace {

// The multiarray module that carries the capsule: numpy.core for 1.x,
// numpy._core for 2.x, chosen by the major version.
const char* multiarray_module_name() {
  Ref numpy = Ref::steal(PyImport_ImportModule("numpy"));
  if (!numpy) return nullptr;
  Ref version = Ref::steal(PyObject_GetAttrString(numpy.get(), "__version__"));
  if (!version) return nullptr;
  Ref bytes = Ref::steal(PyUnicode_AsUTF8String(version.get()));
  if (!bytes) return nullptr;
  const char* text = PyBytes_AsString(bytes.get());
  if (!text) return nullptr;
  // atoi stops at the first dot: "1.26.4" gives 1 and "2.1.0" gives 2.
  return std::atoi(text) >= 2 ? "numpy._core.multiarray" : "numpy.core.multiarray";
}

void** read_capsule() {
  const char* name = multiarray_module_name();
  if (!name) return nullptr;
  Ref module = Ref::steal(PyImport_ImportModule(name));
  if (!module) return nullptr;
  Ref capsule = Ref::steal(PyObject_GetAttrString(module.get(), "_ARRAY_API"));
  if (!capsule) return nullptr;
  if (!PyCapsule_CheckExact(capsule.get())) {
    PyErr_SetString(PyExc_TypeError, "_ARRAY_API is not a capsule");
    return nullptr;
  }
  return static_cast<void**>(PyCapsule_GetPointer(capsule.get(), nullptr));
}

}  // namespace

bool load_numpy_api() {
  if (QV_PyArray_API != nullptr) return true;
  void** table = read_capsule();
  if (table == nullptr) {
    // A pending out-of-memory error is passed on as it is, not wrapped in the internal one.
    if (out_of_memory_pending()) return false;
    String message = "Failed to access NumPy array API capsule";
    message += ": " + current_exception_text();
    raise_internal(message.c_str());
    return false;
  }
  // Set before the next line, whose call itself goes through the table. A failed load leaves it
  // null, so the next call tries again.
  QV_PyArray_API = table;
  PyArray_RUNTIME_VERSION = static_cast<int>(PyArray_GetNDArrayCFeatureVersion());
  return true;
}

}  // namespace qv::py
