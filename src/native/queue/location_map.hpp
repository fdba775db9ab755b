#pragma once
// Where each node of a block queue sits, node -> (block id, slot index),
// packed into 32 bits (the block id above the slot bits) while the block
// ids fit beside the largest slot index: the map's buckets are then two
// words rather than three. A queue that makes more blocks moves to unpacked
// locations for the rest of its use.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "common/internal_error.hpp"
#include "queue/node_table.hpp"

namespace qv {

struct Location {
  std::uint32_t block;
  std::uint32_t slot;
};

class LocationMap {
 public:
  // A node's location in the map, valid until the next node is added.
  class Ref {
   public:
    // The location.
    Location get() const { return packed_ != nullptr ? unpack(*packed_, slot_bits_) : *wide_; }

    // Replaces the location; its slot must lie below the map's slot limit.
    void set(const Location& location) const {
      if (packed_ == nullptr) {
        *wide_ = location;
        return;
      }
      check_internal((location.slot >> slot_bits_) == 0, "BlockQueue: slot beyond its limit");
      *packed_ = (location.block << slot_bits_) | location.slot;
    }

   private:
    friend class LocationMap;
    Ref(std::uint32_t* packed, Location* wide, unsigned slot_bits)
        : packed_(packed), wide_(wide), slot_bits_(slot_bits) {}
    std::uint32_t* packed_;
    Location* wide_;
    unsigned slot_bits_;
  };

  // Empties the map for slot indices below `slot_limit` (at least 1).
  void reset(std::uint64_t slot_limit) {
    clear();
    slot_bits_ = static_cast<unsigned>(std::bit_width(slot_limit));
    wide_mode_ = slot_bits_ >= 32;
  }

  // Empties the map.
  void clear() {
    packed_.clear();
    wide_.clear();
  }

  // Number of nodes.
  std::size_t size() const { return wide_mode_ ? wide_.size() : packed_.size(); }

  // Starts loading what a lookup of `node` reads first (always inlined, as
  // NodeTable::prefetch).
  [[gnu::always_inline]] void prefetch(std::uint32_t node) const {
    if (wide_mode_) {
      wide_.prefetch(node);
    } else {
      packed_.prefetch(node);
    }
  }

  // The node's location, added unset if absent; whether it was added.
  std::pair<Ref, bool> try_emplace(std::uint32_t node) {
    if (wide_mode_) {
      const auto [value, added] = wide_.try_emplace(node);
      return {Ref(nullptr, value, slot_bits_), added};
    }
    const auto [value, added] = packed_.try_emplace(node);
    return {Ref(value, nullptr, slot_bits_), added};
  }

  // The node's location, if present.
  std::optional<Ref> find(std::uint32_t node) {
    if (wide_mode_) {
      Location* const value = wide_.find(node);
      if (value == nullptr) return std::nullopt;
      return Ref(nullptr, value, slot_bits_);
    }
    std::uint32_t* const value = packed_.find(node);
    if (value == nullptr) return std::nullopt;
    return Ref(value, nullptr, slot_bits_);
  }

  // The location of a node that must be present; InternalError if not.
  Ref at(std::uint32_t node) {
    const std::optional<Ref> found = find(node);
    if (!found) throw InternalError("BlockQueue: stale location");
    return *found;
  }

  // Removes the node and returns its location, if present.
  std::optional<Location> take(std::uint32_t node) {
    if (wide_mode_) {
      Location location{};
      if (!wide_.take(node, location)) return std::nullopt;
      return location;
    }
    std::uint32_t packed = 0;
    if (!packed_.take(node, packed)) return std::nullopt;
    return unpack(packed, slot_bits_);
  }

  // Makes room for block ids below `block_count`, moving to unpacked
  // locations when the packed ones cannot hold them.
  void fit_blocks(std::size_t block_count) {
    if (wide_mode_ || block_count <= (std::size_t{1} << (32 - slot_bits_))) return;
    packed_.for_each([this](std::uint32_t node, std::uint32_t packed) {
      *wide_.try_emplace(node).first = unpack(packed, slot_bits_);
    });
    packed_ = NodeTable<std::uint32_t>();
    wide_mode_ = true;
  }

 private:
  static Location unpack(std::uint32_t packed, unsigned slot_bits) {
    return Location{packed >> slot_bits, packed & ((std::uint32_t{1} << slot_bits) - 1)};
  }

  NodeTable<std::uint32_t> packed_;
  NodeTable<Location> wide_;
  unsigned slot_bits_ = 1;
  bool wide_mode_ = false;
};

}  // namespace qv
