#pragma once
// Result arrays: a Buffer's block becomes a NumPy array's memory without a
// copy; a small holder object, the array's base, frees it with the array.

#include <cstdint>
#include <initializer_list>

#include "common/buffer.hpp"
#include "lib/handle.hpp"

namespace qv::py {

// Creates the holder type once per process; false with an error set.
bool init_result_holder_type();

Ref to_array(Buffer<double>&& buffer);
Ref to_array(Buffer<std::int32_t>&& buffer);
Ref to_array(Buffer<std::int64_t>&& buffer);

// Tuple taking over the given references; empty Ref with an exception set
// if any item is empty (its failure is already set) or the tuple fails.
Ref make_tuple(std::initializer_list<Ref*> items);

}  // namespace qv::py
