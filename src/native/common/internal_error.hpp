#pragma once
// The one exception type for broken internal invariants; the Python boundary
// turns it into the module's internal-failure exception with this message.

#include <exception>
#include <memory>
#include <string_view>

#include "common/alloc.hpp"

namespace qv {

class InternalError : public std::exception {
 public:
  // `message` must be a string with static storage duration.
  explicit InternalError(const char* message) noexcept : message_(message) {}
  // A message composed at the failure site; the exception owns a copy, shared
  // between copies of the exception object.
  explicit InternalError(std::string_view message)
      : owned_(std::allocate_shared<String>(Allocator<String>(), message)) {
    message_ = owned_->c_str();
  }
  // Valid while this exception object (or a copy of it) lives.
  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;
  std::shared_ptr<const String> owned_;
};

// Throws InternalError(message) unless `condition` holds.
inline void check_internal(bool condition, const char* message) {
  if (!condition) throw InternalError(message);
}

}  // namespace qv
