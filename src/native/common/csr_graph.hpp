#pragma once
// The CSR graph as received (borrowed views) and an owned copy of its arrays.
// Neither is checked: kernels take a ValidGraph (common/valid_graph.hpp).

#include <cstdint>
#include <span>

#include "common/alloc.hpp"

namespace qv {

// Borrowed read-only views of the caller's indptr / indices / weights.
struct CsrView {
  std::span<const std::int64_t> indptr;
  std::span<const std::int32_t> indices;
  std::span<const double> weights;
};

// Owned copy of CSR arrays, as given (heads stored unsigned, bit for bit).
struct CsrGraph {
  Vec<std::int64_t> indptr;
  Vec<std::uint32_t> indices;
  Vec<double> weights;
  std::uint64_t n = 0;

  std::uint64_t num_edges() const { return indices.size(); }

  // The arrays as a view (heads read back as the signed values they were).
  CsrView view() const;

  // Copies the three arrays of `view`; n is given, not derived.
  static CsrGraph copy_of(const CsrView& view, std::uint64_t n);
};

}  // namespace qv
