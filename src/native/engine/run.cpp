/*
 * Runs the engine once on a CSR graph and returns distances and predecessors, or an error value
 * for bad input. Both run_engine overloads go through run_on, which checks the input, lets a
 * worker run, frees its scratch and then fills the result buffers. A bad source or weight comes
 * back as a BmsspError, while a malformed structure throws InternalError.
 */
#include "engine/run.hpp"

#include <limits>
#include <string>

#include "common/internal_error.hpp"
#include "engine/worker.hpp"

namespace qv {

namespace {

// The text is built only on a mismatch and ends with both values, as in "malformed CSR: weights
// length (3 != 4)".
void check_same(std::uint64_t left, std::uint64_t right, const char* message) {
  if (left == right) return;
  String text = message;
  text += " (";
  text += std::to_string(left);
  text += " != ";
  text += std::to_string(right);
  text += ")";
  throw InternalError(std::string_view(text));
}

// The engine's own guard on the structure that the boundary has checked.
void check_structure(const ValidGraph& graph) {
  const std::uint64_t n = graph.n;
  const std::uint64_t m = graph.indices.size();
  const auto offset = [&](std::uint64_t i) { return static_cast<std::uint64_t>(graph.indptr[i]); };
  // Must come first: the offset reads at 0 and n below rely on indptr holding n + 1 entries.
  check_same(graph.indptr.size(), n + 1, "malformed CSR: indptr length");
  check_same(offset(0), 0, "malformed CSR: indptr[0] != 0");
  check_same(offset(n), m, "malformed CSR: indptr[n] != nnz");
  check_same(graph.weights.size(), m, "malformed CSR: weights length");
  for (std::uint64_t i = 1; i <= n; ++i) {
    check_internal(offset(i) >= offset(i - 1) && offset(i) <= m, "malformed CSR: indptr not monotone");
  }
  for (const std::uint32_t head : graph.indices) {
    check_internal(head < n, "malformed CSR: neighbor id out of range");
  }
}

std::variant<EngineResult, BmsspError> run_on(VariantQueue queue, const ValidGraph& graph, CsrGraph* owned,
                                              std::uint64_t source, std::uint64_t seed, const EngineConfig& config) {
  if (const auto error = check_engine_input(graph, source)) return *error;
  EngineWorker worker(queue, graph, owned, config);
  worker.run(source, seed);
  // Only the records and the log outlive the run; the rest of the state is
  // freed before the results are allocated.
  worker.release_scratch();
  // After the run only graph.n is read from the view, because the arrays behind it may already be
  // freed when owned is set.
  EngineResult result{Buffer<double>(graph.n), Buffer<std::int32_t>(graph.n), worker.take_settle_log()};
  worker.write_paths(result.dist.span(), result.pred.span());
  return result;
}

}  // namespace

std::optional<BmsspError> check_engine_input(const ValidGraph& graph, std::uint64_t source) {
  // With n = 0 every source is rejected here.
  if (source >= graph.n) return BmsspError::SourceOutOfRange;
  for (const double w : graph.weights) {
    // The negated comparison also catches NaN, which a plain w < 0.0 would let through.
    if (!(w >= 0.0) || w == std::numeric_limits<double>::infinity()) return BmsspError::InvalidWeight;
  }
  check_structure(graph);
  return std::nullopt;
}

std::variant<EngineResult, BmsspError> run_engine(VariantQueue queue, const ValidGraph& graph, std::uint64_t source,
                                                  std::uint64_t seed, const EngineConfig& config) {
  return run_on(queue, graph, nullptr, source, seed, config);
}

std::variant<EngineResult, BmsspError> run_engine(VariantQueue queue, const ValidGraph& graph, CsrGraph&& storage,
                                                  std::uint64_t source, std::uint64_t seed,
                                                  const EngineConfig& config) {
  return run_on(queue, graph, &storage, source, seed, config);
}

}  // namespace qv
