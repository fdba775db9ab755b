// _arm_fault(message), in test builds only: the next row of a multi-source
// run throws InternalError(message) on its worker thread.

#ifdef QV_FAULT_INJECTION

#include <string_view>

#include "common/fault_injection.hpp"
#include "lib/arguments.hpp"
#include "lib/entries.hpp"

namespace qv::py {
namespace {

constexpr const char* PARAMS[] = {"message"};
constexpr Signature SIGNATURE{"_arm_fault", PARAMS, 1};

}  // namespace

PyObject* arm_fault_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* slots[1];
  String message;
  if (!bind_arguments(SIGNATURE, args, kwargs, slots) || !convert_str(slots[0], "message", message)) return nullptr;
  arm_fault(std::string_view(message));
  Py_RETURN_NONE;
}

}  // namespace qv::py

#endif
