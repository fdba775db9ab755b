#pragma once
// The CSR graph as received (borrowed views) and the owned, validated copy
// that the BMSSP and variant runs work on.

#include <cstdint>
#include <optional>
#include <span>

#include "common/alloc.hpp"

namespace qv {

// Borrowed read-only views of the caller's indptr / indices / weights.
struct CsrView {
  std::span<const std::int64_t> indptr;
  std::span<const std::int32_t> indices;
  std::span<const double> weights;
};

// Owned copy of a CSR graph whose structure has been checked.
struct CsrGraph {
  Vec<std::int64_t> indptr;   // n + 1 offsets, indptr[0] = 0, non-decreasing, last = m
  Vec<std::uint32_t> indices; // m heads, each < n
  Vec<double> weights;        // m weights (not checked here)
  std::uint64_t n = 0;

  std::uint64_t num_edges() const { return indices.size(); }

  // Copies `view` after checking indptr[0] = 0, non-decreasing offsets
  // bounded by m, and heads in [0, n); nullopt on the first violation.
  // Expects indptr.size() == n + 1 and indptr[n] == m == weights.size().
  static std::optional<CsrGraph> from_arrays(const CsrView& view, std::uint64_t n);
};

}  // namespace qv
