#include "common/csr_graph.hpp"

namespace qv {

std::optional<CsrGraph> CsrGraph::from_arrays(const CsrView& view, std::uint64_t n) {
  const auto& ip = view.indptr;
  const std::int64_t m = static_cast<std::int64_t>(view.indices.size());
  if (ip[0] != 0) return std::nullopt;
  for (std::uint64_t j = 1; j <= n; ++j) {
    if (ip[j] < ip[j - 1] || ip[j] > m) return std::nullopt;
  }
  const std::int64_t nn = static_cast<std::int64_t>(n);
  for (std::int32_t head : view.indices) {
    if (head < 0 || head >= nn) return std::nullopt;
  }
  CsrGraph g;
  g.n = n;
  g.indptr.assign(ip.begin(), ip.end());
  g.indices.assign(view.indices.begin(), view.indices.end());
  g.weights.assign(view.weights.begin(), view.weights.end());
  return g;
}

}  // namespace qv
