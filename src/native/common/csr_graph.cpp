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
  g.indptr.assign(view.indptr.begin(), view.indptr.end());
  g.indices.resize(view.indices.size());
  for (std::size_t e = 0; e < view.indices.size(); ++e) g.indices[e] = static_cast<std::uint32_t>(view.indices[e]);
  g.weights.assign(view.weights.begin(), view.weights.end());
  return g;
}

}  // namespace qv
