/*
 * Runs an independent stopping search for each source, with run_rows() spreading the rows over the
 * pool. The outputs are not filled here beforehand.
 */
#include "multi/search_rows.hpp"

#include "multi/multisource.hpp"

namespace qv {

MultiOutcome stopping_search_rows(const ValidGraph& graph, std::span<const std::int64_t> sources, const StopRule& stop,
                                  std::span<double> distances, std::span<std::int32_t> predecessors,
                                  const std::atomic<bool>* cancel) {
  const std::uint64_t n = graph.n;
  if (const MultiOutcome bad = check_sources(sources, n); !bad.ok()) return bad;
  return run_rows(
      sources.size(),
      [&](std::size_t i) -> MultiOutcome {
        DijkstraWorkspace workspace;
        // The origins span stays empty, as a row has just one source, passed below as a span of
        // length 1.
        const SearchOutputs out{distances.subspan(i * n, n), predecessors.subspan(i * n, n), {}};
        stopping_search_into(graph, sources.subspan(i, 1), stop, out, workspace);
        return {};
      },
      cancel);
}

}  // namespace qv
