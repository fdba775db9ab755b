#include "engine/run.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "queue/block_queue.hpp"
#include "engine/transform.hpp"
#include "common/internal_error.hpp"
#include "engine/params.hpp"
#include "engine/recursion.hpp"
#include "queue/simple_queue.hpp"
#include "engine/state.hpp"

namespace qv {

namespace {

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

template <class Queue>
void run_recursion(EngineState& state, std::uint32_t source, std::uint64_t levels) {
  const std::uint32_t start[1] = {source};
  engine::top_recursion<Queue>(state, levels, start);
}

// With the transform, a vertex reads its distance at its first node, and its
// predecessor is found by walking pred links back through its own block to
// the first node outside it: the tail port of the entering edge, whose
// owner is looked up only then.
std::variant<EngineResult, BmsspError> run_on(VariantQueue queue, const ValidGraph& graph, CsrGraph* owned,
                                              std::uint64_t source, std::uint64_t seed, const EngineConfig& config) {
  const std::uint64_t n = graph.n;
  if (source >= n) return BmsspError::SourceOutOfRange;
  for (const double w : graph.weights) {
    if (!(w >= 0.0) || w == std::numeric_limits<double>::infinity()) return BmsspError::InvalidWeight;
  }
  check_structure(graph);

  ConstantDegreeGraph transformed;
  if (config.transform) {
    transformed = constant_degree_transform(graph, source);
    if (owned != nullptr) *owned = CsrGraph{};  // `graph` is not read again
  }
  const std::uint64_t num_nodes = config.transform ? transformed.num_nodes : n;
  const EngineParams params = engine_params(num_nodes, config);
  const VariantParams kt{params.k, params.t};
  // n is checked against MAX_ENGINE_NODES by the state.
  const std::uint32_t engine_source = config.transform ? transformed.source_node : static_cast<std::uint32_t>(source);

  // Only the records and the log outlive the run; the rest of the state is
  // freed before the results are allocated.
  Vec<NodeRecord> records;
  Vec<SettleEntry> settle_log;
  {
    // int64 offsets read through their unsigned counterpart (non-negative
    // after the structure check).
    EngineState state = config.transform
                            ? EngineState(transformed, config, kt, seed)
                            : EngineState(EngineGraph{reinterpret_cast<const std::uint64_t*>(graph.indptr.data()),
                                                      graph.indices.data(), graph.weights.data(), n},
                                          config, kt, engine_source, seed);
    if (queue == VariantQueue::Block) {
      run_recursion<BlockQueue>(state, engine_source, params.levels);
    } else {
      run_recursion<SimpleQueue>(state, engine_source, params.levels);
    }
    records = std::move(state.records);
    settle_log = std::move(state.settle_log);
  }

  EngineResult result{Buffer<double>(n), Buffer<std::int32_t>(n), std::move(settle_log)};
  if (!config.transform) {
    for (std::uint64_t v = 0; v < n; ++v) {
      result.dist[v] = records[v].dhat;
      result.pred[v] = std::isfinite(records[v].dhat) ? records[v].pred : -1;
    }
    return result;
  }
  for (std::uint64_t v = 0; v < n; ++v) {
    const std::uint32_t begin = transformed.first_node[v];
    const std::uint64_t end = v + 1 < n ? transformed.first_node[v + 1] : num_nodes;
    const double d = records[begin].dhat;
    result.dist[v] = d;
    result.pred[v] = -1;
    if (v == source || !std::isfinite(d)) continue;
    std::int32_t x = static_cast<std::int32_t>(begin);
    while ((x = records[static_cast<std::uint32_t>(x)].pred) >= 0) {
      const auto node = static_cast<std::uint32_t>(x);
      if (node < begin || node >= end) {
        result.pred[v] = static_cast<std::int32_t>(transformed.vertex_of(node));
        break;
      }
    }
  }
  return result;
}

}  // namespace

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
