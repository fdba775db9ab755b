#pragma once
// Binding of positional and keyword arguments to a parameter table, and the
// conversions of each argument kind. Every function returns false with a
// Python exception set on failure.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/alloc.hpp"
#include "common/buffer.hpp"
#include "lib/handle.hpp"
#include "lib/numpy.hpp"

namespace qv::py {

// A function's parameters (all positional-or-keyword); the first `required`
// have no default.
struct Signature {
  const char* name;
  std::span<const char* const> params;
  std::size_t required;
};

// Places positional then keyword arguments into `slots` (borrowed, nullptr
// when not passed), with CPython's wording for every TypeError.
bool bind_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, std::span<PyObject*> slots);

// A one-dimensional NumPy array of element type T, held for the call.
template <class T>
struct ArrayArg {
  Ref array;
  const T* data = nullptr;
  std::size_t size = 0;
  bool contiguous = false;
  bool aligned = false;  // every element at a multiple of alignof(T)
  std::span<const T> span() const { return {data, size}; }
};

// A copy of the array's elements, taken while the interpreter lock keeps the
// caller from writing them; what the computation reads once the lock is gone.
template <class T>
Buffer<T> copy_elements(const ArrayArg<T>& array) {
  Buffer<T> copy(array.size);
  std::copy_n(array.data, array.size, copy.data());
  return copy;
}

// The three CSR arrays of a call, converted in the order indptr, indices, weights.
struct CsrArgs {
  ArrayArg<std::int64_t> indptr;
  ArrayArg<std::int32_t> indices;
  ArrayArg<double> weights;
};

// Converts slots[0..2] (indptr, indices, weights).
bool convert_csr(PyObject* const* slots, CsrArgs& out);

bool convert_array(PyObject* object, const char* param, ArrayArg<std::int64_t>& out);
bool convert_array(PyObject* object, const char* param, ArrayArg<std::int32_t>& out);
bool convert_array(PyObject* object, const char* param, ArrayArg<double>& out);
bool convert_int64(PyObject* object, const char* param, std::int64_t& out);
bool convert_uint64(PyObject* object, const char* param, std::uint64_t& out);
// A real number as a double: a float, or anything with __float__ or __index__.
bool convert_double(PyObject* object, const char* param, double& out);
// Only True and False.
bool convert_bool(PyObject* object, const char* param, bool& out);
// Accepts a str (or subclass) and yields its UTF-8 text.
bool convert_str(PyObject* object, const char* param, String& out);

}  // namespace qv::py
