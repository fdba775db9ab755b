#include "common/csr_graph.hpp"

namespace qv {

CsrView CsrGraph::view() const {
  // int32 and uint32 may alias each other; the bits are the caller's.
  const auto* heads = reinterpret_cast<const std::int32_t*>(indices.data());
  return {indptr, {heads, indices.size()}, weights};
}

CsrGraph CsrGraph::copy_of(const CsrView& view, std::uint64_t n) {
  CsrGraph g;
  g.n = n;
  g.indptr.reserve(view.indptr.size());
  g.indices.reserve(view.indices.size());
  g.weights.reserve(view.weights.size());
  advise_huge_pages(g.indptr.data(), view.indptr.size_bytes());
  advise_huge_pages(g.indices.data(), view.indices.size_bytes());
  advise_huge_pages(g.weights.data(), view.weights.size_bytes());
  g.indptr.assign(view.indptr.begin(), view.indptr.end());
  g.indices.assign(view.indices.begin(), view.indices.end());
  g.weights.assign(view.weights.begin(), view.weights.end());
  return g;
}

}  // namespace qv
