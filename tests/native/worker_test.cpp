/*
 * Checks that an EngineWorker reused for several runs carries nothing over from one to the next.
 * Random graphs are paired with the configurations from setups; for each pair one worker runs from
 * three sources, and run_engine repeats every run from scratch with the same source and seed. Both
 * outcomes are reduced to Paths and must be equal.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/bmssp.hpp"
#include "engine/run.hpp"
#include "engine/worker.hpp"
#include "test_graphs.hpp"
#include "variants/registry.hpp"

namespace qv {
namespace {

using testing::valid;

// Distances are held as bit patterns, so equality is exact: 0.0 and -0.0 differ, and a NaN equals
// itself. The log is compared in order, so settling the same nodes in another order fails.
struct Paths {
  std::vector<std::uint64_t> dist_bits;
  std::vector<std::int32_t> pred;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> log;  // (node, dhat bits)

  bool operator==(const Paths&) const = default;
};

Paths paths_of(std::span<const double> dist, std::span<const std::int32_t> pred, const Vec<SettleEntry>& log) {
  Paths p;
  for (const double d : dist) p.dist_bits.push_back(std::bit_cast<std::uint64_t>(d));
  p.pred.assign(pred.begin(), pred.end());
  for (const SettleEntry& s : log) p.log.emplace_back(s.node, std::bit_cast<std::uint64_t>(s.dhat));
  return p;
}

struct Configured {
  std::string name;
  VariantQueue queue;
  EngineConfig config;
};

// bmssp with its log, and every registry variant with its own and with
// forced parameters (k = t = 1 gives more levels than the flag byte holds).
std::vector<Configured> setups(const CsrGraph& g) {
  std::vector<Configured> out{{"bmssp", VariantQueue::Block, bmssp_config(true)}};
  for (const std::string_view name : VARIANT_NAMES) {
    const VariantChoice choice = *parse_variant(name);
    for (const auto& [k, t] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {1, 1}, {2, 9}}) {
      EngineConfig config = configure_variant(choice, g.n, g.num_edges(), k, t);
      // Set after configure_variant, whose result is a fresh config, so that the logs take part in
      // the comparison.
      config.settle_log = true;
      out.push_back({std::string(name) + " k=" + std::to_string(k) + " t=" + std::to_string(t), choice.queue, config});
    }
  }
  return out;
}

// A worker's runs, one after another from different sources and seeds, each
// give what a fresh run gives: distances, predecessors and settlement log.
TEST(EngineWorker, EachRunMatchesAFreshRun) {
  std::mt19937_64 rng(77);
  for (int trial = 0; trial < 40; ++trial) {
    // The first 30 trials have 1 to 30 vertices, the last ten up to 300; a single vertex and a
    // graph without edges can both come up.
    const std::uint64_t n = 1 + rng() % (trial < 30 ? 30 : 300);
    const CsrGraph g = testing::random_graph(rng, n, rng() % (3 * n + 1));
    for (const Configured& s : setups(g)) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " n=" + std::to_string(n) + " " + s.name);
      // Built outside the run loop on purpose: a worker made per run would have no earlier state
      // to leak.
      EngineWorker worker(s.queue, valid(g), nullptr, s.config);
      for (int run = 0; run < 3; ++run) {
        const std::uint64_t source = rng() % n;
        const std::uint64_t seed = rng();
        auto fresh = run_engine(s.queue, valid(g), source, seed, s.config);
        ASSERT_TRUE(std::holds_alternative<EngineResult>(fresh));
        const EngineResult& expected = std::get<EngineResult>(fresh);

        // The run comes first, since write_paths and take_settle_log read out its results.
        worker.run(source, seed);
        std::vector<double> dist(n);
        std::vector<std::int32_t> pred(n);
        worker.write_paths(dist, pred);
        ASSERT_EQ(paths_of(dist, pred, worker.take_settle_log()),
                  paths_of(expected.dist.span(), expected.pred.span(), expected.settle_log))
            << "run " << run << " from " << source;
      }
    }
  }
}

}  // namespace
}  // namespace qv
