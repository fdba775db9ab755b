#pragma once
// A fault the test build can arm, to show how an internal failure reaches
// the caller. Only a build configured with QV_FAULT_INJECTION has it; in any
// other build fault_point() is empty and nothing can arm it.

#include <string_view>

namespace qv {

#ifdef QV_FAULT_INJECTION
// The next fault_point() on any thread throws InternalError(message), once.
void arm_fault(std::string_view message);
// Throws the armed fault, if any, and disarms it.
void fault_point();
#else
inline void fault_point() {}
#endif

}  // namespace qv
