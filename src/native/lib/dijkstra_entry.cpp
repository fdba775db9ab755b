/*
 * Runs single-source Dijkstra on the caller's arrays and returns distances and predecessors as a
 * tuple. Conversion, layout and shape checks come first under the interpreter lock; the graph scan
 * and the search then share one section without it.
 */
#include "dijkstra/dijkstra.hpp"
#include "lib/arguments.hpp"
#include "lib/checks.hpp"
#include "lib/entries.hpp"
#include "lib/errors.hpp"
#include "lib/results.hpp"

namespace qv::py {
namespace {

constexpr const char* PARAMS[] = {"indptr", "indices", "weights", "source"};
constexpr Signature SIGNATURE{"dijkstra", PARAMS, 4};

}  // namespace

PyObject* dijkstra_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* slots[4];
  if (!bind_arguments(SIGNATURE, args, kwargs, slots)) return nullptr;
  CsrArgs csr;
  std::int64_t source = 0;
  if (!convert_csr(slots, csr) || !convert_int64(slots[3], "source", source)) {
    return nullptr;
  }
  if (!check_layout(csr)) return nullptr;
  const auto n = check_shape_and_source(csr, source);
  if (!n) return nullptr;

  // Allocated before the lock is released; an allocation failure here leaves the entry as a native
  // exception and is raised by `guarded` in module.cpp.
  Buffer<double> distances(*n);
  Buffer<std::int32_t> predecessors(*n);
  DijkstraWorkspace workspace;
  GraphFault fault = GraphFault::None;
  if (!compute_released([&] {
        const GraphCheck check = check_graph(csr_view(csr), *n);
        // Python errors cannot be set without the lock, so the fault is carried out and raised
        // afterwards.
        fault = check.fault;
        if (check.graph) dijkstra_into(*check.graph, source, distances.span(), predecessors.span(), workspace);
      })) {
    return nullptr;
  }
  if (raise_dijkstra_failure(fault)) return nullptr;
  Ref dist_array = to_array(std::move(distances));
  Ref pred_array = to_array(std::move(predecessors));
  return make_tuple({&dist_array, &pred_array}).release();
}

}  // namespace qv::py
