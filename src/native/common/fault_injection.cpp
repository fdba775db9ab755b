/*
 * Keeps one armed message for the whole process, guarded by a mutex, plus an atomic flag that lets
 * fault_point return without locking when nothing is armed.
 */
#include "common/fault_injection.hpp"

#ifdef QV_FAULT_INJECTION

#include <atomic>
#include <mutex>

#include "common/alloc.hpp"
#include "common/internal_error.hpp"

namespace qv {
namespace {

std::mutex armed_mutex;
String armed_message;
std::atomic<bool> armed{false};

}  // namespace

void arm_fault(std::string_view message) {
  const std::lock_guard<std::mutex> lock(armed_mutex);
  armed_message.assign(message.data(), message.size());
  armed.store(true);
}

void fault_point() {
  if (!armed.load(std::memory_order_relaxed)) return;
  const std::lock_guard<std::mutex> lock(armed_mutex);
  // Several threads may pass the first test; exchange lets just one throw.
  if (!armed.exchange(false)) return;
  throw InternalError(std::string_view(armed_message));
}

}  // namespace qv

#endif
