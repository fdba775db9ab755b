// dijkstra_search: Dijkstra with a distance limit, targets to stop at, and
// one search from the nearest of several sources (min_only).

#include <atomic>
#include <limits>
#include <new>
#include <optional>

#include "dijkstra/stopping_search.hpp"
#include "lib/arguments.hpp"
#include "lib/checks.hpp"
#include "lib/entries.hpp"
#include "lib/errors.hpp"
#include "lib/interruptible.hpp"
#include "lib/results.hpp"
#include "multi/multisource.hpp"
#include "multi/search_rows.hpp"

namespace qv::py {
namespace {

// Binds, converts and checks the Python arguments of a limited Dijkstra search, runs it and
// returns flat result arrays. convert_all() and check_all() raise argument errors before any
// output is allocated. The computation runs in a callback that only records a graph fault, which
// is turned into an exception after the callback has ended. With min_only there is one search from
// all sources and a third array of origins; otherwise there is one row per source.
constexpr const char* PARAMS[] = {"indptr", "indices", "weights", "sources", "limit", "targets", "min_only"};
// Parameters past the first four are optional: convert_all() accepts null slots for them.
constexpr Signature SIGNATURE{"dijkstra_search", PARAMS, 4};

constexpr double NO_LIMIT = std::numeric_limits<double>::infinity();

struct SearchArgs {
  CsrArgs csr;
  ArrayArg<std::int64_t> sources;
  double limit = NO_LIMIT;
  std::optional<ArrayArg<std::int64_t>> targets;
  bool min_only = false;
};

bool given(PyObject* slot) { return slot != nullptr && slot != Py_None; }

// Converts the parameters in order; false with the error set.
bool convert_all(PyObject* const* slots, SearchArgs& in) {
  if (!convert_csr(slots, in.csr) || !convert_array(slots[3], "sources", in.sources)) return false;
  if (given(slots[4]) && !convert_double(slots[4], "limit", in.limit)) return false;
  if (given(slots[5]) && !convert_array(slots[5], "targets", in.targets.emplace())) return false;
  // Unlike limit and targets, an explicit None is not skipped here but handed to convert_bool().
  return slots[6] == nullptr || convert_bool(slots[6], "min_only", in.min_only);
}

// Layout, shape, sources, limit, then targets; yields n.
std::optional<std::uint64_t> check_all(const SearchArgs& in) {
  // Layout comes first because the later checks read the arrays' elements through spans.
  if (!check_layout(in.csr) || !check_layout(in.sources.contiguous, in.sources.aligned) ||
      (in.targets && !check_layout(in.targets->contiguous, in.targets->aligned))) {
    return std::nullopt;
  }
  const auto n = check_shape_and_source(in.csr, std::nullopt);
  if (!n) return std::nullopt;
  if (const MultiOutcome bad = check_sources(in.sources.span(), *n); !bad.ok()) {
    raise_source_out_of_range(bad.source, *n);
    return std::nullopt;
  }
  // Written as a negation so that NaN is rejected too: every comparison with NaN is false, so
  // `limit < 0.0` would let it pass.
  if (!(in.limit >= 0.0)) {
    PyErr_SetString(PyExc_ValueError, "limit must be >= 0");
    return std::nullopt;
  }
  if (in.targets) {
    if (in.targets->size == 0) {
      PyErr_SetString(PyExc_ValueError, "targets must hold at least one vertex");
      return std::nullopt;
    }
    for (const std::int64_t t : in.targets->span()) {
      // The sign is tested before the cast, since -1 would become a huge unsigned value. With n =
      // 5, targets 0 to 4 pass and 5 raises IndexError.
      if (t < 0 || static_cast<std::uint64_t>(t) >= *n) {
        PyErr_Format(PyExc_IndexError, "target %lld is out of range for graph with %llu vertices",
                     static_cast<long long>(t), static_cast<unsigned long long>(*n));
        return std::nullopt;
      }
    }
  }
  return n;
}

}  // namespace

PyObject* dijkstra_search_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* slots[7];
  if (!bind_arguments(SIGNATURE, args, kwargs, slots)) return nullptr;
  SearchArgs in;
  if (!convert_all(slots, in)) return nullptr;
  const auto n = check_all(in);
  if (!n) return nullptr;

  const std::size_t rows = in.min_only ? 1 : in.sources.size;
  // output_cells() throws when the outputs cannot fit, before either is allocated. Three sources
  // on a graph with n = 4 give 12 cells, or 4 cells with min_only.
  const std::size_t cells = output_cells(rows, *n);
  Buffer<double> distances(cells);
  Buffer<std::int32_t> predecessors(cells);
  Buffer<std::int32_t> origins(in.min_only ? *n : 0);
  // The search works on its own copy of the sources, so it does not depend on the caller's array
  // after the range check.
  const Buffer<std::int64_t> sources = copy_elements(in.sources);
  std::optional<TargetSet> targets;
  if (in.targets) targets = TargetSet::of(in.targets->span(), *n);
  GraphFault fault = GraphFault::None;
  if (!compute_interruptible([&](const std::atomic<bool>& cancel) {
        // With no sources and min_only off, `fault` stays None and the result is two empty arrays,
        // even for a graph that check_graph() would refuse.
        if (rows == 0) return;  // no search reads the graph
        const GraphCheck check = check_graph(csr_view(in.csr), *n);
        fault = check.fault;
        if (!check.graph) return;
        // The rule holds a plain pointer into `targets`, which outlives the callback. Null stands
        // for no targets given.
        const StopRule stop{in.limit, targets ? &*targets : nullptr};
        if (in.min_only) {
          DijkstraWorkspace workspace;
          const SearchOutputs out{distances.span(), predecessors.span(), origins.span()};
          stopping_search_into(*check.graph, sources.span(), stop, out, workspace);
        } else {
          stopping_search_rows(*check.graph, sources.span(), stop, distances.span(), predecessors.span(), &cancel);
        }
      })) {
    return nullptr;
  }
  if (raise_dijkstra_failure(fault)) return nullptr;
  Ref dist_array = to_array(std::move(distances));
  Ref pred_array = to_array(std::move(predecessors));
  // to_array() failures are not tested one by one: make_tuple() returns an empty Ref if an item is
  // empty, and release() then yields the null that signals the pending exception.
  if (!in.min_only) return make_tuple({&dist_array, &pred_array}).release();
  Ref origin_array = to_array(std::move(origins));
  return make_tuple({&dist_array, &pred_array, &origin_array}).release();
}

}  // namespace qv::py
