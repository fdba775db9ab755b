/*
 * Converts Python arguments to native values with strict types: arrays must already have the right
 * element type and one dimension, and nothing is cast or copied. Each converter returns false with
 * an exception set on failure, and type errors are routed through prefix_type_error so that the
 * message names the parameter. Array layout is only recorded here; check_layout rejects it later,
 * once all the arguments have been converted.
 */
#include "lib/arguments.hpp"
#include "lib/errors.hpp"

namespace qv::py {
namespace {

// Re-raises a pending TypeError as "argument '<param>': <message>", keeping
// the original's cause; other exceptions pass unchanged.
void prefix_type_error(const char* param) {
  // An exception must be pending on entry. An OverflowError, for example, leaves here without the
  // parameter name.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref t = Ref::steal(type), v = Ref::steal(value), tb = Ref::steal(traceback);
  Ref cause = v ? Ref::steal(PyException_GetCause(v.get())) : Ref();
  Ref text = v ? Ref::steal(PyObject_Str(v.get())) : Ref();
  // PyErr_Fetch has cleared the error indicator, so if a step from here on fails, its own
  // exception replaces the original.
  if (!text) return;
  Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", param, text.get()));
  if (!message) return;
  Ref error = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
  if (!error) return;
  // PyException_SetCause takes over the reference, hence release() and not get().
  if (cause) PyException_SetCause(error.get(), cause.release());
  PyErr_SetObject(PyExc_TypeError, error.get());
}

// The qualified name of the type of `object`.
Ref type_qualname(PyObject* object) {
  return Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
}

// Always returns false so that converters can return the call directly. A list passed as indptr
// gives "argument 'indptr': 'list' object cannot be converted to 'ndarray[int64, 1-D]'".
bool cannot_convert(PyObject* object, const char* param, const char* target) {
  Ref name = type_qualname(object);
  if (name) {
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name.get(), target);
  }
  prefix_type_error(param);
  return false;
}

// Ties an element type to its NumPy type number and to the name shown in errors. The primary
// template has no definition, so an unsupported element type fails to compile.
template <class T>
struct ArrayKind;
template <>
struct ArrayKind<std::int64_t> {
  static constexpr int typenum = NPY_INT64;
  static constexpr const char* name = "ndarray[int64, 1-D]";
};
template <>
struct ArrayKind<std::int32_t> {
  static constexpr int typenum = NPY_INT32;
  static constexpr const char* name = "ndarray[int32, 1-D]";
};
template <>
struct ArrayKind<double> {
  static constexpr int typenum = NPY_FLOAT64;
  static constexpr const char* name = "ndarray[float64, 1-D]";
};

template <class T>
bool convert_array_of(PyObject* object, const char* param, ArrayArg<T>& out) {
  // PyArray_Type and the other PyArray names go through NumPy's function table, so it must be
  // loaded before the first of them is used.
  if (!load_numpy_api()) return false;
  using Kind = ArrayKind<T>;
  if (!PyObject_TypeCheck(object, &PyArray_Type)) return cannot_convert(object, param, Kind::name);
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  if (PyArray_NDIM(array) != 1) return cannot_convert(object, param, Kind::name);
  PyArray_Descr* wanted = PyArray_DescrFromType(Kind::typenum);
  if (wanted == nullptr) return false;
  // Compares by equivalence, not by type number, so two C integer types of the same width both
  // pass as int64, while a byte-swapped array is refused.
  const bool same = PyArray_EquivTypes(PyArray_DESCR(array), wanted);
  Py_DECREF(wanted);
  if (!same) return cannot_convert(object, param, Kind::name);
  // `data` points into the array's own memory, so this reference has to live as long as the
  // pointer is used.
  out.array = Ref::borrow(object);
  out.data = static_cast<const T*>(PyArray_DATA(array));
  out.size = static_cast<std::size_t>(PyArray_DIM(array, 0));
  out.contiguous = (PyArray_FLAGS(array) & (NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_F_CONTIGUOUS)) != 0;
  out.aligned = (PyArray_FLAGS(array) & NPY_ARRAY_ALIGNED) != 0;
  return true;
}

// An int is taken as it is; anything else must offer __index__.
Ref as_index(PyObject* object, const char* param) {
  // bool is a subclass of int, so True passes here and converts to 1.
  if (PyLong_Check(object)) return Ref::borrow(object);
  Ref index = Ref::steal(PyNumber_Index(object));
  if (!index) prefix_type_error(param);
  return index;
}

}  // namespace

bool convert_array(PyObject* object, const char* param, ArrayArg<std::int64_t>& out) {
  return convert_array_of(object, param, out);
}
bool convert_array(PyObject* object, const char* param, ArrayArg<std::int32_t>& out) {
  return convert_array_of(object, param, out);
}
bool convert_array(PyObject* object, const char* param, ArrayArg<double>& out) {
  return convert_array_of(object, param, out);
}

// Stops at the first failure, so with several bad arrays the error names the earliest parameter.
bool convert_csr(PyObject* const* slots, CsrArgs& out) {
  return convert_array(slots[0], "indptr", out.indptr) && convert_array(slots[1], "indices", out.indices) &&
         convert_array(slots[2], "weights", out.weights);
}

bool convert_int64(PyObject* object, const char* param, std::int64_t& out) {
  Ref index = as_index(object, param);
  if (!index) return false;
  const long long value = PyLong_AsLongLong(index.get());
  // -1 is both a valid value and the error mark; only a pending exception tells them apart. An int
  // outside 64 bits raises OverflowError, which keeps its plain message.
  if (value == -1 && PyErr_Occurred()) {
    prefix_type_error(param);
    return false;
  }
  out = value;
  return true;
}

bool convert_uint64(PyObject* object, const char* param, std::uint64_t& out) {
  Ref index = as_index(object, param);
  if (!index) return false;
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // The error mark equals the largest 64-bit value, which is itself a legal argument, so the
  // pending exception decides. A negative int ends here with OverflowError.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    prefix_type_error(param);
    return false;
  }
  out = value;
  return true;
}

bool convert_double(PyObject* object, const char* param, double& out) {
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) {
    prefix_type_error(param);
    return false;
  }
  out = value;
  return true;
}

bool convert_bool(PyObject* object, const char* param, bool& out) {
  // Compares identity with the two singletons, so 0, 1 and NumPy booleans are refused.
  if (object != Py_True && object != Py_False) return cannot_convert(object, param, "bool");
  out = object == Py_True;
  return true;
}

bool convert_str(PyObject* object, const char* param, String& out) {
  if (!PyUnicode_Check(object)) return cannot_convert(object, param, "str");
  Ref bytes = Ref::steal(PyUnicode_AsUTF8String(object));
  // Text with a lone surrogate cannot be encoded; that UnicodeEncodeError goes out without the
  // parameter name.
  if (!bytes) return false;
  char* data;
  Py_ssize_t size;
  // Asking for the size as well lets text with embedded NUL characters through at full length.
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) return false;
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}

}  // namespace qv::py
