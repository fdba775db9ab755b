// dijkstra_multisource and bmssp_multisource: flat (k * n) results, rows
// computed in parallel with the interpreter lock released. The graph is
// checked once per call, and only when there is a row to read it.

#include <algorithm>

#include "lib/arguments.hpp"
#include "lib/checks.hpp"
#include "lib/entries.hpp"
#include "lib/errors.hpp"
#include "lib/interruptible.hpp"
#include "lib/results.hpp"
#include "multi/multisource.hpp"

namespace qv::py {
namespace {

constexpr const char* DIJKSTRA_PARAMS[] = {"indptr", "indices", "weights", "sources"};
constexpr Signature DIJKSTRA_SIGNATURE{"dijkstra_multisource", DIJKSTRA_PARAMS, 4};
constexpr const char* BMSSP_PARAMS[] = {"indptr", "indices", "weights", "sources", "seed"};
constexpr Signature BMSSP_SIGNATURE{"bmssp_multisource", BMSSP_PARAMS, 4};

// The converted arrays shared by both functions.
struct MultiArgs {
  CsrArgs csr;
  ArrayArg<std::int64_t> sources;
};

// Converts indptr, indices, weights, sources in this order; false with the error set.
bool convert_arrays(std::span<PyObject*> slots, MultiArgs& args) {
  return convert_csr(slots.data(), args.csr) && convert_array(slots[3], "sources", args.sources);
}

// Layout of the four arrays in parameter order.
bool check_arrays_layout(const MultiArgs& args) {
  return check_layout(args.csr) && check_layout(args.sources.contiguous, args.sources.aligned);
}

constexpr const char* WEIGHT_MESSAGE = "negative or NaN edge weight encountered; weights must be >= 0";

// Raises the failure of `outcome` (n is the row length), or returns the
// tuple of the two flat arrays. Cancelled comes only with the exception of
// the interrupting signal handler already set.
PyObject* finish(const MultiOutcome& outcome, std::uint64_t n, Buffer<double>&& distances,
                 Buffer<std::int32_t>&& predecessors) {
  switch (outcome.error) {
    case RowError::None:
      break;
    case RowError::SourceOutOfRange:
      raise_source_out_of_range(outcome.source, n);
      return nullptr;
    case RowError::InvalidWeight:
      PyErr_SetString(PyExc_ValueError, WEIGHT_MESSAGE);
      return nullptr;
    case RowError::Cancelled:
      if (!PyErr_Occurred()) raise_internal("multi-source run cancelled without an interrupt");
      return nullptr;
  }
  Ref dist_array = to_array(std::move(distances));
  Ref pred_array = to_array(std::move(predecessors));
  return make_tuple({&dist_array, &pred_array}).release();
}

}  // namespace

PyObject* dijkstra_multisource_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* slots[4];
  if (!bind_arguments(DIJKSTRA_SIGNATURE, args, kwargs, slots)) return nullptr;
  MultiArgs in;
  if (!convert_arrays(slots, in) || !check_arrays_layout(in)) return nullptr;
  const auto n = check_shape_and_source(in.csr, std::nullopt);
  if (!n) return nullptr;

  const std::size_t cells = output_cells(in.sources.size, *n);
  const Buffer<std::int64_t> sources = copy_elements(in.sources);
  Buffer<double> distances(cells);  // zero-filled by the row driver
  Buffer<std::int32_t> predecessors(cells);
  MultiOutcome outcome;
  GraphFault fault = GraphFault::None;
  if (!compute_interruptible([&](const std::atomic<bool>& cancel) {
        outcome = check_sources(sources.span(), *n);
        if (!outcome.ok() || sources.size() == 0) return;
        const GraphCheck check = check_graph(csr_view(in.csr), *n);
        fault = check.fault;
        if (!check.graph) return;
        outcome = dijkstra_rows(*check.graph, sources.span(), distances.span(), predecessors.span(), &cancel);
      })) {
    return nullptr;
  }
  if (fault == GraphFault::BadWeight) {
    PyErr_SetString(PyExc_ValueError, WEIGHT_MESSAGE);
    return nullptr;
  }
  if (fault == GraphFault::MalformedCsr) {
    PyErr_SetString(PyExc_ValueError, MALFORMED_CSR_MESSAGE);
    return nullptr;
  }
  return finish(outcome, *n, std::move(distances), std::move(predecessors));
}

PyObject* bmssp_multisource_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* slots[5];
  if (!bind_arguments(BMSSP_SIGNATURE, args, kwargs, slots)) return nullptr;
  MultiArgs in;
  std::uint64_t seed = 0;
  if (!convert_arrays(slots, in) || (slots[4] != nullptr && !convert_uint64(slots[4], "seed", seed)) ||
      !check_arrays_layout(in)) {
    return nullptr;
  }
  const auto n = check_shape_and_source(in.csr, std::nullopt);
  if (!n) return nullptr;
  const CsrGraph copy = CsrGraph::copy_of(csr_view(in.csr), *n);
  const GraphCheck check = check_graph(copy.view(), *n);
  if (!check_structure(check)) return nullptr;

  const std::size_t cells = output_cells(in.sources.size, *n);
  const Buffer<std::int64_t> sources = copy_elements(in.sources);
  Buffer<double> distances(cells);  // zero-filled by the row driver
  Buffer<std::int32_t> predecessors(cells);
  MultiOutcome outcome;
  if (!compute_interruptible([&](const std::atomic<bool>& cancel) {
        outcome = check_sources(sources.span(), *n);
        if (!outcome.ok() || sources.size() == 0) return;
        const ValidGraph* graph = bmssp_graph(check);
        if (graph == nullptr) {
          outcome = {RowError::InvalidWeight, 0};
          return;
        }
        outcome = bmssp_rows(*graph, sources.span(), seed, distances.span(), predecessors.span(), &cancel);
      })) {
    return nullptr;
  }
  return finish(outcome, *n, std::move(distances), std::move(predecessors));
}

}  // namespace qv::py
