/*
 * Matches a Python call's arguments to a parameter table, leaving one borrowed pointer per
 * parameter in slots. Positional arguments go in first, so that a keyword naming a filled slot
 * shows up as a duplicate; the check for missing ones runs last, once both sources are in. Each
 * failure sets a Python exception and returns false.
 */
#include "lib/arguments.hpp"

namespace qv::py {
namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'"
String join_names(std::span<const char* const> names) {
  String text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With three names, i = 1 adds a plain comma and i = 2, the last, adds the comma with "and";
    // two names get no comma.
    if (i > 0) text += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    text += '\'';
    text += names[i];
    text += '\'';
  }
  return text;
}

// Returns false in every case, so the caller can return its result directly. With 3 of 5
// parameters required and 6 given, the text reads "takes from 3 to 5 positional arguments but 6
// were given".
bool too_many_positional(const Signature& sig, std::size_t given) {
  const std::size_t count = sig.params.size();
  const char* were = given == 1 ? "was" : "were";
  if (sig.required == count) {
    PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zu %s given", sig.name, count,
                 count == 1 ? "" : "s", given, were);
  } else {
    PyErr_Format(PyExc_TypeError, "%s() takes from %zu to %zu positional arguments but %zu %s given", sig.name,
                 sig.required, count, given, were);
  }
  return false;
}

bool bind_keywords(const Signature& sig, PyObject* kwargs, std::span<PyObject*> slots) {
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", sig.name);
      return false;
    }
    std::size_t index = 0;
    // Running off the end of the table leaves index at params.size(), which marks an unknown
    // keyword.
    while (index < sig.params.size() && PyUnicode_CompareWithASCIIString(key, sig.params[index]) != 0) {
      ++index;
    }
    if (index == sig.params.size()) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.name, key);
      return false;
    }
    if (slots[index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", sig.name, sig.params[index]);
      return false;
    }
    slots[index] = value;
  }
  return true;
}

}  // namespace

bool bind_arguments(const Signature& sig, PyObject* args, PyObject* kwargs, std::span<PyObject*> slots) {
  // A null slot means "not passed" from here on, so stale pointers must go first.
  for (auto& slot : slots) slot = nullptr;
  const Py_ssize_t given = PyTuple_Size(args);
  if (given < 0) return false;
  // Checked before the loop below, which would otherwise write past the parameters' slots.
  if (static_cast<std::size_t>(given) > sig.params.size()) {
    return too_many_positional(sig, static_cast<std::size_t>(given));
  }
  for (Py_ssize_t i = 0; i < given; ++i) slots[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);
  if (kwargs != nullptr && !bind_keywords(sig, kwargs, slots)) return false;

  const char* missing[16];
  std::size_t missing_count = 0;
  // Optional parameters are not looked at: their slots stay null for the caller to handle.
  for (std::size_t i = 0; i < sig.required; ++i) {
    if (slots[i] == nullptr) missing[missing_count++] = sig.params[i];
  }
  if (missing_count > 0) {
    const String names = join_names({missing, missing_count});
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", sig.name, missing_count,
                 missing_count == 1 ? "" : "s", names.c_str());
    return false;
  }
  return true;
}

}  // namespace qv::py
