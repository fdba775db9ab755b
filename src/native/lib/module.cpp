// Module creation: single-phase initialisation, functions registered one by
// one in table order, each name appended to __all__.

#include "common/thread_ready.hpp"
#include "lib/entries.hpp"
#include "lib/errors.hpp"
#include "lib/handle.hpp"
#include "lib/results.hpp"

namespace qv::py {
namespace {

// With both flags CPython passes a function three arguments (module, positional tuple, keyword
// dict or null), which is the signature of Entry and of guarded. Dropping METH_KEYWORDS here would
// make the interpreter call through the wrong signature.
constexpr int FLAGS = METH_VARARGS | METH_KEYWORDS;

using Entry = PyObject* (*)(PyObject*, PyObject*, PyObject*);

// `entry` with every native exception it lets out (an allocation failure
// with the interpreter lock held) raised as a Python one.
template <Entry entry>
PyObject* guarded(PyObject* module, PyObject* args, PyObject* kwargs) noexcept {
  // Comes before the try block, so the calling thread has been prepared by the time anything in
  // the entry can throw.
  ready_for_exceptions();
  try {
    return entry(module, args, kwargs);
  } catch (...) {
    // A C++ exception must not unwind into the interpreter's C frames, and noexcept would end the
    // process first. The null return tells CPython that an exception is set.
    raise_native_exception(std::current_exception());
    return nullptr;
  }
}

// A PyMethodDef has no field for user data, so the entry is a template argument and each one gets
// its own plain C function.
template <Entry entry>
PyCFunction as_function() {
  // The step through void (*)() is the usual way to keep compilers from warning about a cast
  // between unlike function types. CPython casts back to the three-argument form according to
  // FLAGS before it calls.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&guarded<entry>));
}

// CPython keeps a pointer to each definition rather than a copy, so the table must have static
// storage. In each docstring, the text before "--" and the blank line becomes __text_signature__
// and the rest __doc__, so the first line must start with the function's own name and be kept in
// step with its parameters. There is no null terminator because create_module walks the array with
// a range-for.
PyMethodDef function_table[] = {
    {"dijkstra", as_function<dijkstra_entry>(), FLAGS,
     "dijkstra(indptr, indices, weights, source)\n--\n\n"
     "Compute single-source shortest paths with Dijkstra's algorithm."},
    {"bmssp", as_function<bmssp_entry>(), FLAGS,
     "bmssp(indptr, indices, weights, source, seed=0)\n--\n\n"
     "Compute single-source shortest paths with the BMSSP algorithm\n"
     "(Duan\u2013Mao\u2013Mao\u2013Shu\u2013Yin) on the constant-degree transform."},
    {"bmssp_instrumented", as_function<bmssp_instrumented_entry>(), FLAGS,
     "bmssp_instrumented(indptr, indices, weights, source, seed=0)\n--\n\n"
     "Like [`bmssp_py`], but also returns the settlement-order log\n"
     "(transformed-graph vertex ids and their dhat at settlement)."},
    {"bmssp_variant", as_function<bmssp_variant_entry>(), FLAGS,
     "bmssp_variant(indptr, indices, weights, source, variant, seed=0, k=0, t=0)\n--\n\n"
     "Run a research variant of BMSSP (`src/variants/`); `variant` is the\n"
     "name after the \"bmssp-\" prefix (e.g. \"notransform\"). `k`/`t` > 0\n"
     "force the parameters (0 = the variant's default)."},
    {"dijkstra_multisource", as_function<dijkstra_multisource_entry>(), FLAGS,
     "dijkstra_multisource(indptr, indices, weights, sources)\n--\n\n"
     "Multi-source Dijkstra, parallel over sources (oneTBB). Returns flat\n"
     "`(distances: float64[k*n], predecessors: int32[k*n])`; row `i` is the\n"
     "single-source result for `sources[i]` (bit-identical to `dijkstra`).\n"
     "The Python wrapper reshapes to `(k, n)`."},
    {"bmssp_multisource", as_function<bmssp_multisource_entry>(), FLAGS,
     "bmssp_multisource(indptr, indices, weights, sources, seed=0)\n--\n\n"
     "Multi-source BMSSP, parallel over sources (oneTBB). Same contract as\n"
     "[`dijkstra_multisource_py`]; every row uses the same pivot `seed` its\n"
     "single-source `bmssp` call would."},
    {"dijkstra_search", as_function<dijkstra_search_entry>(), FLAGS,
     "dijkstra_search(indptr, indices, weights, sources, limit=None, targets=None, min_only=False)\n--\n\n"
     "Dijkstra that stops early: vertices farther than `limit` stay inf, and\n"
     "the search ends once every vertex of `targets` is settled; only settled\n"
     "vertices get distances (exactly those of `dijkstra`). Returns flat rows\n"
     "`(distances, predecessors)` of k*n elements, one search per source;\n"
     "with `min_only`, one search from all sources at once returning\n"
     "`(distances, predecessors, sources)` of n elements, `sources[v]` the\n"
     "source nearest to v (-1 where none)."},
};

// The method and slot pointers are null: functions are added by register_function, and having no
// slots goes with single-phase initialisation. With a size of 0 rather than -1, CPython calls the
// init function again for a repeated import instead of restoring a saved dictionary, so the check
// on module_cell gets to see it.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_quorvandelix",
    "The native extension module `quorvandelix._quorvandelix`.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

#ifdef QV_FAULT_INJECTION
// Outside __all__: the test build's hook (common/fault_injection.hpp).
PyMethodDef arm_fault_def = {"_arm_fault", as_function<arm_fault_entry>(), FLAGS,
                             "_arm_fault(message)\n--\n\nThe next multi-source row raises InternalError(message)."};
#endif

// Set once the first initialisation succeeded.
PyObject* module_cell = nullptr;

// For the first table entry __all__ does not exist yet: the lookup fails, an empty list is stored,
// and it becomes ["dijkstra"]. Later entries find that list and append to it. False means a Python
// exception is set.
bool register_function(PyObject* module, PyObject* module_name, PyMethodDef* def) {
  Ref function = Ref::steal(PyCMethod_New(def, module, module_name, nullptr));
  if (!function) return false;
  Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return false;
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only a missing attribute is expected here. It has to be cleared before more API calls are
    // made, while another error goes to the importer unchanged.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
  }
  if (PyList_Append(all.get(), name.get()) < 0) return false;
  return PyObject_SetAttr(module, name.get(), function.get()) == 0;
}

// Returns a new reference, or null with an exception set; nothing is stored in module_cell here,
// so a failure part way leaves no half-built module behind.
PyObject* create_module() {
  Ref module = Ref::steal(PyModule_Create2(&module_def, 3));
  if (!module) return nullptr;
  Ref module_name = Ref::steal(PyModule_GetNameObject(module.get()));
  if (!module_name) return nullptr;
  for (PyMethodDef& def : function_table) {
    if (!register_function(module.get(), module_name.get(), &def)) return nullptr;
  }
  // make_holder needs the holder type for each result array, so it is created before a caller can
  // reach any entry.
  if (!add_internal_error_type(module.get()) || !init_result_holder_type()) return nullptr;
#ifdef QV_FAULT_INJECTION
  Ref arm = Ref::steal(PyCMethod_New(&arm_fault_def, module.get(), module_name.get(), nullptr));
  if (!arm || PyObject_SetAttrString(module.get(), "_arm_fault", arm.get()) < 0) return nullptr;
#endif
  return module.release();
}

}  // namespace
}  // namespace qv::py

PyMODINIT_FUNC PyInit__quorvandelix() {  // NOLINT(bugprone-reserved-identifier): the name CPython looks up
  using qv::py::module_cell;
  if (module_cell != nullptr) {
    PyErr_SetString(PyExc_ImportError,
                    "quorvandelix._quorvandelix may only be initialized once per interpreter process "
                    "(it uses single-phase initialisation, like modules compiled for CPython 3.8 or older)");
    return nullptr;
  }
  PyObject* module = qv::py::create_module();
  if (module == nullptr) return nullptr;
  // Assigned only after success, so an import that failed can be tried again.
  module_cell = module;
  // One reference stays with module_cell for the life of the process and the other goes to the
  // importer.
  Py_INCREF(module);
  return module;
}
