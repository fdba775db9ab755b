/*
 * Turns a node count into the sizes that steer the bounded recursion. bmssp_params derives k, t
 * and the level count from log2 N; engine_params passes them on or recomputes only the levels
 * around a forced pair. The last two functions evaluate block sizes and size limits per level,
 * keeping shifts within 64 bits.
 */
#include "engine/params.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

namespace {

// Saturating float-to-int64 conversion (NaN gives 0), then values below 2
// become 1.
std::uint64_t to_parameter(double x) {
  std::int64_t v;
  // Casting NaN or an out-of-range double to an integer is undefined, so those cases are sorted
  // out before the cast.
  if (std::isnan(x)) {
    v = 0;
  } else if (x >= 9223372036854775808.0) {
    v = std::numeric_limits<std::int64_t>::max();
  } else if (x < -9223372036854775808.0) {
    v = std::numeric_limits<std::int64_t>::min();
  } else {
    v = static_cast<std::int64_t>(x);
  }
  return v < 2 ? 1 : static_cast<std::uint64_t>(v);
}

}  // namespace

BmsspParams bmssp_params(std::uint64_t num_nodes) {
  const double log_n = std::max(std::log2(num_nodes < 3 ? 2.0 : static_cast<double>(num_nodes)), 1.0);
  // For N = 1000000, log_n is about 19.93, giving k = 2, t = 7 and levels = ceil(2.85) = 3.
  const std::uint64_t k = to_parameter(std::floor(std::pow(log_n, 0.3333333333333333)));
  const std::uint64_t t = to_parameter(std::floor(std::pow(log_n, 0.6666666666666666)));
  const std::uint64_t levels = to_parameter(std::ceil(log_n / static_cast<double>(t)));
  return BmsspParams{log_n, k, t, levels};
}

EngineParams engine_params(std::uint64_t num_nodes, const EngineConfig& config) {
  const BmsspParams derived = bmssp_params(num_nodes);
  if (!config.params) return EngineParams{derived.k, derived.t, derived.levels};
  const VariantParams forced = *config.params;
  // log2 N <= 64 and t >= 1, so the quotient needs no saturation.
  const double levels = std::ceil(derived.log_n / static_cast<double>(forced.t));
  return EngineParams{forced.k, forced.t, levels < 2.0 ? 1 : static_cast<std::uint64_t>(levels)};
}

// The exponent t (l - 1) wraps in 64 bits like every other product here.
std::uint64_t bmssp_block_size(std::uint64_t t, std::uint64_t level, std::uint64_t num_nodes) {
  const std::uint64_t exponent = t * (level - 1);
  std::uint64_t m = num_nodes;
  if (exponent <= 62) m = std::min(num_nodes, std::uint64_t{1} << exponent);
  return m == 0 ? 1 : m;
}

bool below_size_limit(std::uint64_t size, std::uint64_t k, std::uint64_t shift) {
  if (shift >= 64) return k != 0;
  // Here k << shift would lose high bits: k = 2 with shift 63 means 2^64, beyond any size.
  if (k > (std::numeric_limits<std::uint64_t>::max() >> shift)) return true;
  return size < (k << shift);
}

}  // namespace qv
