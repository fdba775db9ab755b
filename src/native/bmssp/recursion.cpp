#include "bmssp/recursion.hpp"

#include <algorithm>

#include "block_queue/block_queue.hpp"
#include "bmssp/base_case.hpp"
#include "bmssp/pivots.hpp"
#include "common/internal_error.hpp"
#include "common/node_hash.hpp"

namespace qv {

// The exponent t (l - 1) wraps in 64 bits like every other product here.
std::uint64_t bmssp_block_size(std::uint64_t t, std::uint64_t level, std::uint64_t num_nodes) {
  const std::uint64_t exponent = t * (level - 1);
  std::uint64_t m = num_nodes;
  if (exponent <= 62) m = std::min(num_nodes, std::uint64_t{1} << exponent);
  return m == 0 ? 1 : m;
}

// k * 2^shift as a (high, low) pair of 64-bit words, truncated to 128 bits.
bool below_size_limit(std::uint64_t size, std::uint64_t k, std::uint64_t shift) {
  if (shift >= 64) return (k << (shift - 64)) != 0;
  const std::uint64_t high = shift == 0 ? 0 : k >> (64 - shift);
  const std::uint64_t low = k << shift;
  return high != 0 || size < low;
}

// Each call owns its queue and its per-band lists; the band buffers
// (pulled nodes, their incomplete subset, the sub-call's settled list and
// the batch K) are reused from one band to the next. The size limit
// k * 2^(l t) is evaluated in 128-bit arithmetic and dropped once l t
// reaches 100.
Key bmssp_recursion(BmsspState& state, std::uint64_t level, const Key& bound,
                    std::span<const std::uint32_t> frontier, Vec<std::uint32_t>& settled) {
  if (level == 0) return base_case(state, bound, frontier, settled);
  settled.clear();
  const ConstantDegreeGraph& g = state.graph;

  const PivotsResult found = find_pivots(state, bound, frontier);
  BlockQueue queue(bmssp_block_size(state.t, level, g.num_nodes), bound);
  for (const std::uint32_t x : found.pivots) queue.insert(x, state.key(x), state.rng_state);
  Key last_bound = bound;
  if (!found.pivots.empty()) {
    last_bound = state.key(found.pivots[0]);
    for (const std::uint32_t x : found.pivots) last_bound = std::min(last_bound, state.key(x));
  }

  const std::uint64_t level_t = level * state.t;
  const bool limited = level_t < 100;

  NodeSet in_settled;
  Vec<std::uint32_t> pulled;
  Vec<std::uint32_t> fresh;
  Vec<std::uint32_t> band_settled;
  Vec<QueueEntry> batch;
  while ((!limited || below_size_limit(settled.size(), state.k, level_t)) && queue.len() > 0) {
    const Key band_bound = queue.pull(pulled, state.rng_state);
    check_internal(!pulled.empty(), "Pull returned an empty set while D was non-empty");
    fresh.clear();
    for (const std::uint32_t x : pulled) {
      if (!state.complete[x]) fresh.push_back(x);
    }
    Key band_done = band_bound;
    band_settled.clear();
    if (!fresh.empty()) band_done = bmssp_recursion(state, level - 1, band_bound, fresh, band_settled);

    for (const std::uint32_t u : band_settled) {
      if (in_settled.insert(u).second) settled.push_back(u);
    }
    batch.clear();
    for (const std::uint32_t u : band_settled) {
      for (std::uint64_t e = g.indptr[u]; e < g.indptr[u + 1]; ++e) {
        if (!state.relax(u, e)) continue;
        const std::uint32_t v = g.indices[e];
        const Key kv = state.key(v);
        if (band_bound <= kv && kv < bound) {
          queue.insert(v, kv, state.rng_state);
        } else if (band_done <= kv && kv < band_bound) {
          batch.push_back(QueueEntry{v, kv});
        }
      }
    }
    for (const std::uint32_t x : fresh) {
      const Key kx = state.key(x);
      if (band_done <= kx && kx < band_bound) batch.push_back(QueueEntry{x, kx});
    }
    if (!batch.empty()) queue.batch_prepend(batch, state.rng_state);
    last_bound = band_done;
  }

  const Key result = last_bound < bound ? last_bound : bound;
  check_internal(result <= bound, "assertion failed: bp <= b");
  for (const std::uint32_t x : found.reached) {
    if (state.key(x) < result && in_settled.insert(x).second) {
      settled.push_back(x);
      state.mark_complete(x);
    }
  }
  return result;
}

}  // namespace qv
