#pragma once
// The run parameters of the engine: k, t and the level count from the node
// count or forced by the caller, each level's block size and size limit.

#include <cstdint>

#include "engine/config.hpp"

namespace qv {

// Parameters derived from the node count N: L = log2 N (1.0 for N <= 2),
// k = floor(L^(1/3)), t = floor(L^(2/3)), levels = ceil(L / t), each
// saturated to a signed 64-bit value and raised to 1.
struct BmsspParams {
  double log_n;
  std::uint64_t k;
  std::uint64_t t;
  std::uint64_t levels;
};

// The parameters derived for an engine graph with `num_nodes` nodes.
BmsspParams bmssp_params(std::uint64_t num_nodes);

// The parameters a run uses on an engine graph of `num_nodes` nodes: the
// forced (k, t) if given, else those derived from the node count; levels =
// ceil(log2 N / t), at least 1.
struct EngineParams {
  std::uint64_t k;
  std::uint64_t t;
  std::uint64_t levels;
};
EngineParams engine_params(std::uint64_t num_nodes, const EngineConfig& config);

// Block size M of a level's queue: min(N, 2^(t (level - 1))), N once the
// exponent exceeds 62, and at least 1. `level` >= 1.
std::uint64_t bmssp_block_size(std::uint64_t t, std::uint64_t level, std::uint64_t num_nodes);

// Whether a call that has settled `size` nodes is still below its size limit
// k * 2^shift, taken exactly: a limit of 2^64 or more is never reached.
bool below_size_limit(std::uint64_t size, std::uint64_t k, std::uint64_t shift);

}  // namespace qv
