// The block queue and the simple queue against a sorted model: after any
// sequence of inserts, batch prepends (block queue) and pulls, a pull returns
// exactly the min(M, len) smallest keys (the simple queue in increasing
// order) and the smallest key left, or the bound when none is. With M = 1
// the unit queue runs beside the block queue and must match it step by step:
// the same pulled nodes, returned keys, length and random state; its cells
// come in chunks of 2 to 5, so that its few dozen cells cross chunk edges.
// The unit queue takes some runs of inserts at once (insert_all), and some
// one-entry batches together with the pull that follows (prepend_and_pull).

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "queue/block_queue.hpp"
#include "fuzz_input.hpp"
#include "oracle.hpp"
#include "queue/simple_queue.hpp"
#include "queue/unit_queue.hpp"

namespace qv::fuzz {
namespace {

const Key BOUND{1000.0, 0, 0};

// node -> key; keys carry their node, so no two are equal.
using Model = std::map<std::uint32_t, Key>;

Key key_from(FuzzInput& in, std::uint32_t node, double base) {
  return Key{base + in.below(8) * 0.5, static_cast<std::int32_t>(in.below(3)), node};
}

void model_insert(Model& model, std::uint32_t node, const Key& key) {
  const auto found = model.find(node);
  if (found == model.end()) {
    model.emplace(node, key);
  } else if (key < found->second) {
    found->second = key;
  }
}

// The model's min(M, len) smallest entries, removed, in increasing key order,
// and the smallest key left (BOUND if none).
std::vector<std::uint32_t> model_pull(Model& model, std::uint64_t block, Key& left) {
  std::vector<std::pair<Key, std::uint32_t>> sorted;
  for (const auto& [node, key] : model) sorted.emplace_back(key, node);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint32_t> nodes;
  for (std::size_t i = 0; i < sorted.size() && i < block; ++i) {
    nodes.push_back(sorted[i].second);
    model.erase(sorted[i].second);
  }
  left = sorted.size() > block ? sorted[block].first : BOUND;
  return nodes;
}

Key smallest(const Model& model) {
  Key low = BOUND;
  for (const auto& [node, key] : model) low = std::min(low, key);
  return low;
}

}  // namespace
}  // namespace qv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  using namespace qv::fuzz;
  FuzzInput in(data, size);
  const std::uint64_t block = 1 + in.below(6);
  std::uint64_t rng = in.u64();
  BlockQueue blocks(block, BOUND);
  SimpleQueue simple(block, BOUND);
  std::optional<UnitQueue> unit;
  if (block == 1) unit.emplace(block, BOUND, 2 + rng % 4);
  std::uint64_t unit_rng = rng;
  Model block_model, simple_model;
  const auto pull_all = [&](const QueueEntry* unit_prepend) {
    Vec<std::uint32_t> nodes;
    Key left;
    const Key got = blocks.pull(nodes, rng);
    if (unit) {
      Vec<std::uint32_t> unit_nodes;
      const Key unit_got = unit_prepend != nullptr ? unit->prepend_and_pull(*unit_prepend, unit_nodes, unit_rng)
                                                   : unit->pull(unit_nodes, unit_rng);
      require(unit_got == got && unit_nodes == nodes, "the unit queue pulls or returns otherwise than the block queue");
    }
    auto expected = model_pull(block_model, block, left);
    std::vector<std::uint32_t> pulled(nodes.begin(), nodes.end());
    std::sort(pulled.begin(), pulled.end());
    std::sort(expected.begin(), expected.end());
    require(pulled == expected, "the block queue pulls other nodes than the smallest");
    require(got == left, "the block queue returns another key than the smallest left");
    const Key simple_got = simple.pull(nodes);
    const auto simple_expected = model_pull(simple_model, block, left);
    require(std::vector<std::uint32_t>(nodes.begin(), nodes.end()) == simple_expected,
            "the simple queue pulls other nodes or another order");
    require(simple_got == left, "the simple queue returns another key than the smallest left");
  };
  for (int step = 0; step < 64; ++step) {
    const std::uint8_t op = in.byte();
    if (op < 20) {  // a run of inserts into both, at once into the unit queue
      Vec<QueueEntry> run;
      for (std::uint32_t i = in.below(8); i > 0; --i) {
        const std::uint32_t node = in.below(40);
        run.push_back({node, key_from(in, node, 500.0)});
      }
      for (const QueueEntry& entry : run) {
        blocks.insert(entry.node, entry.key(), rng);
        model_insert(block_model, entry.node, entry.key());
        simple.insert(entry.node, entry.key());
        model_insert(simple_model, entry.node, entry.key());
      }
      if (unit) unit->insert_all(run, unit_rng);
    } else if (op < 120) {  // insert into both
      const std::uint32_t node = in.below(40);
      const Key key = key_from(in, node, 500.0);
      blocks.insert(node, key, rng);
      if (unit) unit->insert(node, key, unit_rng);
      model_insert(block_model, node, key);
      simple.insert(node, key);
      model_insert(simple_model, node, key);
    } else if (op < 170) {  // batch prepend below every queued key (block queue)
      const double below = std::min(smallest(block_model).dist, 500.0) - 10.0;
      Vec<QueueEntry> batch;
      for (std::uint32_t i = in.below(6); i > 0; --i) {
        const std::uint32_t node = 100 + in.below(40);
        if (block_model.count(node)) continue;  // a queued node would need a smaller key
        batch.push_back({node, key_from(in, node, below - 5.0)});
      }
      Model batch_model;
      for (const QueueEntry& entry : batch) model_insert(batch_model, entry.node, entry.key());
      const bool and_pull = unit && batch.size() == 1 && op % 2 == 0;
      blocks.batch_prepend(batch, rng);
      if (unit && !and_pull) unit->batch_prepend(batch, unit_rng);
      for (const auto& [node, key] : batch_model) block_model.emplace(node, key);
      if (and_pull) pull_all(&batch[0]);
    } else {  // pull from both
      pull_all(nullptr);
    }
    require(blocks.len() == block_model.size() && simple.len() == simple_model.size(), "a queue's length");
    require(!unit || (unit->len() == blocks.len() && unit_rng == rng), "the unit queue's length or random state");
  }
  return 0;
}
