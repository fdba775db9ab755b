#pragma once
// Sorting of ordered keys by one counting pass over the leading bits in which
// their high words differ: the keys of one call lie close together, so they
// spread over the buckets, and the buckets, in order, need only a short
// insertion sort each.

#include <span>

#include "common/alloc.hpp"
#include "queue/ordered_key.hpp"

namespace qv {

// Sorts `keys` in increasing order; `scratch` is storage kept for reuse.
void sort_keys(std::span<OrderedKey> keys, Vec<OrderedKey>& scratch);

}  // namespace qv
