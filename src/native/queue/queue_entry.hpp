#pragma once
// A queued node together with its key.

#include <cstdint>

#include "engine/key.hpp"

namespace qv {

struct QueueEntry {
  std::uint32_t node;
  Key key;
};

}  // namespace qv
