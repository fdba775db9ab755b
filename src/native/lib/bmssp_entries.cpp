// bmssp and bmssp_instrumented: one body, the second also returns the
// settlement log.

#include "engine/bmssp.hpp"
#include "lib/arguments.hpp"
#include "lib/checks.hpp"
#include "lib/entries.hpp"
#include "lib/errors.hpp"
#include "lib/results.hpp"

namespace qv::py {
namespace {

// The order here is the slot order that run_entry reads: slots 0 to 2 are the arrays, 3 is the
// source and 4 the seed. Both signatures below share it.
constexpr const char* PARAMS[] = {"indptr", "indices", "weights", "source", "seed"};

// Converts and checks under the interpreter lock, computes without it, then builds the result
// tuple under it again. A null return means a Python exception is already set.
PyObject* run_entry(const Signature& signature, bool instrumented, PyObject* args, PyObject* kwargs) {
  PyObject* slots[5];
  if (!bind_arguments(signature, args, kwargs, slots)) return nullptr;
  CsrArgs csr;
  std::int64_t source = 0;
  std::uint64_t seed = 0;
  // An omitted seed leaves slot 4 null, so it must be tested before conversion; the seed then
  // stays 0.
  if (!convert_csr(slots, csr) || !convert_int64(slots[3], "source", source) ||
      (slots[4] != nullptr && !convert_uint64(slots[4], "seed", seed))) {
    return nullptr;
  }
  if (!check_layout(csr)) return nullptr;
  const auto n = check_shape_and_source(csr, source);
  if (!n) return nullptr;
  CsrGraph copy = CsrGraph::copy_of(csr_view(csr), *n);
  const GraphCheck check = check_graph(copy.view(), *n);
  if (!check_structure(check)) return nullptr;

  // Starts as InvalidWeight because the lambda leaves it untouched when bmssp_graph yields null,
  // for example for a +inf weight. The error is then raised below, once the lock is held again.
  std::variant<EngineResult, BmsspError> outcome = BmsspError::InvalidWeight;
  const auto run = [&] {
    if (const ValidGraph* graph = bmssp_graph(check)) {
      outcome = run_bmssp(*graph, std::move(copy), static_cast<std::uint64_t>(source), seed, instrumented);
    }
  };
  if (!compute_released(run)) {
    return nullptr;
  }
  if (const auto* error = std::get_if<BmsspError>(&outcome)) {
    raise_bmssp_error(*error, source, *n);
    return nullptr;
  }
  auto& result = std::get<EngineResult>(outcome);
  Ref dist = to_array(std::move(result.dist));
  Ref pred = to_array(std::move(result.pred));
  if (!instrumented) return make_tuple({&dist, &pred}).release();

  // Splits the log into two parallel arrays: element i of both describes the same settlement, in
  // log order.
  const std::size_t length = result.settle_log.size();
  Buffer<std::int64_t> ids(length);
  Buffer<double> dhat(length);
  for (std::size_t i = 0; i < length; ++i) {
    ids[i] = static_cast<std::int64_t>(result.settle_log[i].node);
    dhat[i] = result.settle_log[i].dhat;
  }
  Ref ids_array = to_array(std::move(ids));
  Ref dhat_array = to_array(std::move(dhat));
  return make_tuple({&dist, &pred, &ids_array, &dhat_array}).release();
}

}  // namespace

PyObject* bmssp_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"bmssp", PARAMS, 4};
  return run_entry(signature, false, args, kwargs);
}

PyObject* bmssp_instrumented_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"bmssp_instrumented", PARAMS, 4};
  return run_entry(signature, true, args, kwargs);
}

}  // namespace qv::py
