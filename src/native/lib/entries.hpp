/*
 * Declares the functions that module.cpp wraps in `guarded` and registers with Python. They share
 * one signature so that a single function pointer type covers them, and they may let native
 * exceptions out because the wrapper converts those.
 */
#pragma once
// The C entries of the module's functions (METH_VARARGS | METH_KEYWORDS).

#include "lib/python.hpp"

namespace qv::py {

PyObject* dijkstra_entry(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* bmssp_entry(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* bmssp_instrumented_entry(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* bmssp_variant_entry(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* dijkstra_multisource_entry(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* bmssp_multisource_entry(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* dijkstra_search_entry(PyObject* module, PyObject* args, PyObject* kwargs);
#ifdef QV_FAULT_INJECTION
PyObject* arm_fault_entry(PyObject* module, PyObject* args, PyObject* kwargs);
#endif

}  // namespace qv::py
