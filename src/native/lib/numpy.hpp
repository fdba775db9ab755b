#pragma once
// NumPy's C API through a table that load_numpy_api() fills at the first
// array conversion (NumPy 1.x and 2.x alike).

#include "lib/python.hpp"

#define PY_ARRAY_UNIQUE_SYMBOL QV_PyArray_API
#ifndef QV_DEFINE_NUMPY_API
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace qv::py {

// Loads the API table once per process; on failure sets the internal-failure
// exception ("Failed to access NumPy array API capsule...") and returns false.
bool load_numpy_api();

}  // namespace qv::py
