#pragma once
// The one exception type for broken internal invariants; the Python boundary
// turns it into the module's internal-failure exception with this message.

#include <exception>

namespace qv {

class InternalError : public std::exception {
 public:
  // `message` must be a string with static storage duration.
  explicit InternalError(const char* message) noexcept : message_(message) {}
  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;
};

// Throws InternalError(message) unless `condition` holds.
inline void check_internal(bool condition, const char* message) {
  if (!condition) throw InternalError(message);
}

}  // namespace qv
