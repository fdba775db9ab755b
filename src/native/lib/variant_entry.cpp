// bmssp_variant: resolves the variant name and runs the variant engine on
// the owned copy of the graph.

#include <optional>
#include <variant>

#include "lib/arguments.hpp"
#include "lib/checks.hpp"
#include "lib/entries.hpp"
#include "lib/errors.hpp"
#include "lib/results.hpp"
#include "variants/registry.hpp"
#include "engine/run.hpp"

namespace qv::py {
namespace {

// Runs one single-source computation with an engine variant chosen by name and returns its
// distance and predecessor arrays. The arguments are converted and checked, the graph is copied
// and the copy validated, then the engine runs inside a callback. The callback raises nothing
// itself: it leaves its findings in `known` and `outcome`, which are turned into Python exceptions
// afterwards.
constexpr const char* PARAMS[] = {"indptr", "indices", "weights", "source", "variant", "seed", "k", "t"};
constexpr Signature SIGNATURE{"bmssp_variant", PARAMS, 5};

}  // namespace

PyObject* bmssp_variant_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* slots[8];
  if (!bind_arguments(SIGNATURE, args, kwargs, slots)) return nullptr;
  CsrArgs csr;
  std::int64_t source = 0;
  String variant;
  std::uint64_t seed = 0;
  std::uint64_t k = 0;
  std::uint64_t t = 0;
  // The chain stops at the first failure, so the exception names the earliest bad argument.
  // Omitted seed, k and t keep the value 0 set above.
  if (!convert_csr(slots, csr) || !convert_int64(slots[3], "source", source) ||
      !convert_str(slots[4], "variant", variant) || (slots[5] != nullptr && !convert_uint64(slots[5], "seed", seed)) ||
      (slots[6] != nullptr && !convert_uint64(slots[6], "k", k)) ||
      (slots[7] != nullptr && !convert_uint64(slots[7], "t", t))) {
    return nullptr;
  }
  if (!check_layout(csr)) return nullptr;
  const auto n = check_shape_and_source(csr, source);
  if (!n) return nullptr;
  CsrGraph copy = CsrGraph::copy_of(csr_view(csr), *n);
  // The check reads the copy, not the caller's arrays, so a later change to those arrays cannot
  // undo what was verified.
  const GraphCheck check = check_graph(copy.view(), *n);
  if (!check_structure(check)) return nullptr;

  bool known = false;
  // The initial error is the answer when bmssp_graph() yields no graph and the callback returns
  // early.
  std::variant<EngineResult, BmsspError> outcome = BmsspError::InvalidWeight;
  if (!compute_released([&] {
        const std::optional<VariantChoice> choice = parse_variant(variant);
        if (!choice) return;
        known = true;
        const ValidGraph* graph = bmssp_graph(check);
        if (graph == nullptr) return;
        const EngineConfig config = configure_variant(*choice, graph->n, graph->num_edges(), k, t);
        outcome = run_engine(choice->queue, *graph, std::move(copy), static_cast<std::uint64_t>(source), seed, config);
      })) {
    return nullptr;
  }
  // This test has to come before `outcome` is read: an unknown name also leaves the initial
  // InvalidWeight there, which would report the wrong error.
  if (!known) {
    PyErr_SetString(PyExc_ValueError, unknown_variant_message(variant).c_str());
    return nullptr;
  }
  if (const auto* error = std::get_if<BmsspError>(&outcome)) {
    raise_bmssp_error(*error, source, *n);
    return nullptr;
  }
  auto& result = std::get<EngineResult>(outcome);
  Ref dist = to_array(std::move(result.dist));
  Ref pred = to_array(std::move(result.pred));
  return make_tuple({&dist, &pred}).release();
}

}  // namespace qv::py
