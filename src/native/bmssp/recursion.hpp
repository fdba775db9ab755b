#pragma once
// The bounded multi-source recursion BMSSP(l, B, S).

#include <cstdint>
#include <span>

#include "bmssp/key.hpp"
#include "bmssp/state.hpp"
#include "common/alloc.hpp"

namespace qv {

// Block size M of a level's queue: min(N, 2^(t (level - 1))), N once the
// exponent exceeds 62, and at least 1. `level` >= 1.
std::uint64_t bmssp_block_size(std::uint64_t t, std::uint64_t level, std::uint64_t num_nodes);

// Whether a call that has settled `size` nodes is still below its size limit
// k * 2^shift, evaluated in unsigned 128-bit arithmetic; shift < 100.
bool below_size_limit(std::uint64_t size, std::uint64_t k, std::uint64_t shift);

// Settles, in bands of increasing keys, nodes reachable from the distinct
// nodes of `frontier` with keys below `bound`; writes the settled nodes into
// `settled` (replacing its contents) and returns the bound B' <= `bound`
// below which the call is complete. Level 0 is the base case.
Key bmssp_recursion(BmsspState& state, std::uint64_t level, const Key& bound,
                    std::span<const std::uint32_t> frontier, Vec<std::uint32_t>& settled);

}  // namespace qv
