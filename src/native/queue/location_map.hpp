#pragma once
// Where each node of a block queue sits, node -> (block id, slot index),
// packed into 32 bits (the block id above the slot bits) while the block
// ids fit beside the largest slot index: the map's buckets are then two
// words rather than three. A queue that makes more blocks moves to unpacked
// locations for the rest of its use.
//
// Given the number of nodes, a large map moves to an array indexed by node
// that holds each location in 24 bits, while the block ids fit there: once
// its table would grow to a third of that array's size. A lookup is then
// one load, without hashing or probing; the queues that grow so large hold
// a good share of all nodes, so the array costs a few bytes a node more
// than the table at most. Emptied, the map frees the array and starts again
// as a table.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "common/alloc.hpp"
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
    Location get() const {
      switch (kind_) {
        case Kind::Packed:
          return unpack(*static_cast<const std::uint32_t*>(cell_), slot_bits_);
        case Kind::Dense:
          return unpack(load_dense(cell_), slot_bits_);
        case Kind::Wide:
          break;
      }
      return *static_cast<const Location*>(cell_);
    }

    // Replaces the location; its slot must lie below the map's slot limit.
    void set(const Location& location) const {
      if (kind_ == Kind::Wide) {
        *static_cast<Location*>(cell_) = location;
        return;
      }
      check_internal((location.slot >> slot_bits_) == 0, "BlockQueue: slot beyond its limit");
      const std::uint32_t packed = (location.block << slot_bits_) | location.slot;
      if (kind_ == Kind::Packed) {
        *static_cast<std::uint32_t*>(cell_) = packed;
      } else {
        store_dense(cell_, packed);
      }
    }

   private:
    friend class LocationMap;
    enum class Kind : std::uint8_t { Packed, Dense, Wide };
    Ref(void* cell, Kind kind, unsigned slot_bits) : cell_(cell), kind_(kind), slot_bits_(slot_bits) {}
    void* cell_;
    Kind kind_;
    unsigned slot_bits_;
  };

  // Empties the map for slot indices below `slot_limit` (at least 1) and
  // nodes below `node_count`, or of any id for 0 (never an array).
  void reset(std::uint64_t slot_limit, std::uint64_t node_count = 0) {
    clear();
    slot_bits_ = static_cast<unsigned>(std::bit_width(slot_limit));
    wide_mode_ = slot_bits_ >= 32;
    node_count_ = node_count;
  }

  // Empties the map.
  void clear() {
    packed_.clear();
    wide_.clear();
    if (!dense_.empty()) {
      dense_ = Vec<std::uint8_t>();
      dense_size_ = 0;
    }
  }

  // Number of nodes.
  std::size_t size() const {
    if (wide_mode_) return wide_.size();
    return dense_.empty() ? packed_.size() : dense_size_;
  }

  // Starts loading what a lookup of `node` reads first (always inlined, as
  // NodeTable::prefetch).
  [[gnu::always_inline]] void prefetch(std::uint32_t node) const {
    if (wide_mode_) {
      wide_.prefetch(node);
    } else if (!dense_.empty()) {
      if (node < node_count_) __builtin_prefetch(&dense_[DENSE_BYTES * std::size_t{node}]);
    } else {
      packed_.prefetch(node);
    }
  }

  // The node's location, added unset if absent; whether it was added.
  std::pair<Ref, bool> try_emplace(std::uint32_t node) {
    if (wide_mode_) {
      const auto [value, added] = wide_.try_emplace(node);
      return {Ref(value, Ref::Kind::Wide, slot_bits_), added};
    }
    if (dense_.empty() && dense_allowed() && packed_.grows_past(node_count_)) go_dense();
    if (!dense_.empty()) {
      void* const cell = dense_cell(node);
      const bool added = load_dense(cell) == ABSENT;
      if (added) {
        store_dense(cell, 0);
        ++dense_size_;
      }
      return {Ref(cell, Ref::Kind::Dense, slot_bits_), added};
    }
    const auto [value, added] = packed_.try_emplace(node);
    return {Ref(value, Ref::Kind::Packed, slot_bits_), added};
  }

  // The node's location, if present.
  std::optional<Ref> find(std::uint32_t node) {
    if (wide_mode_) {
      Location* const value = wide_.find(node);
      if (value == nullptr) return std::nullopt;
      return Ref(value, Ref::Kind::Wide, slot_bits_);
    }
    if (!dense_.empty()) {
      void* const cell = dense_cell(node);
      if (load_dense(cell) == ABSENT) return std::nullopt;
      return Ref(cell, Ref::Kind::Dense, slot_bits_);
    }
    std::uint32_t* const value = packed_.find(node);
    if (value == nullptr) return std::nullopt;
    return Ref(value, Ref::Kind::Packed, slot_bits_);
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
    if (!dense_.empty()) {
      void* const cell = dense_cell(node);
      packed = load_dense(cell);
      if (packed == ABSENT) return std::nullopt;
      store_dense(cell, ABSENT);
      --dense_size_;
      return unpack(packed, slot_bits_);
    }
    if (!packed_.take(node, packed)) return std::nullopt;
    return unpack(packed, slot_bits_);
  }

  // Makes room for block ids below `block_count`, moving to the table when
  // the array's locations cannot hold them, and to unpacked locations when
  // the packed ones cannot.
  void fit_blocks(std::size_t block_count) {
    block_count_ = block_count;
    if (wide_mode_) return;
    if (!dense_.empty() && block_count > (std::size_t{1} << (DENSE_BITS - slot_bits_))) leave_dense();
    if (block_count <= (std::size_t{1} << (32 - slot_bits_))) return;
    packed_.for_each([this](std::uint32_t node, std::uint32_t packed) {
      *wide_.try_emplace(node).first = unpack(packed, slot_bits_);
    });
    packed_ = NodeTable<std::uint32_t>();
    wide_mode_ = true;
  }

 private:
  // A location in the array: three bytes, read and written as the low
  // bytes of an unaligned word (the array has one byte to spare at its
  // end). No location is all ones: its slot lies below the slot limit and
  // so below all ones.
  static constexpr std::size_t DENSE_BYTES = 3;
  static constexpr unsigned DENSE_BITS = 24;
  static constexpr std::uint32_t ABSENT = (std::uint32_t{1} << DENSE_BITS) - 1;

  static std::uint32_t load_dense(const void* cell) {
    std::uint32_t word;
    std::memcpy(&word, cell, sizeof word);
    return word & ABSENT;
  }
  static void store_dense(void* cell, std::uint32_t packed) {
    std::uint32_t word;
    std::memcpy(&word, cell, sizeof word);
    word = (word & ~ABSENT) | packed;
    std::memcpy(cell, &word, sizeof word);
  }

  static Location unpack(std::uint32_t packed, unsigned slot_bits) {
    return Location{packed >> slot_bits, packed & ((std::uint32_t{1} << slot_bits) - 1)};
  }

  // Whether the map may move to the array: it has a node count, and the
  // blocks made so far fit the array's locations.
  bool dense_allowed() const {
    return node_count_ > 0 && slot_bits_ < DENSE_BITS && block_count_ <= (std::size_t{1} << (DENSE_BITS - slot_bits_));
  }

  void* dense_cell(std::uint32_t node) {
    check_internal(node < node_count_, "BlockQueue: node id out of range");
    return &dense_[DENSE_BYTES * std::size_t{node}];
  }

  // Moves the table's locations into the array.
  void go_dense() {
    dense_.assign(DENSE_BYTES * static_cast<std::size_t>(node_count_) + 1, std::uint8_t{0xFF});
    packed_.for_each([this](std::uint32_t node, std::uint32_t packed) { store_dense(dense_cell(node), packed); });
    dense_size_ = packed_.size();
    packed_ = NodeTable<std::uint32_t>();
  }

  // Moves the array's locations back into the table.
  void leave_dense() {
    for (std::uint32_t node = 0; node < node_count_; ++node) {
      const std::uint32_t packed = load_dense(dense_cell(node));
      if (packed != ABSENT) *packed_.try_emplace(node).first = packed;
    }
    dense_ = Vec<std::uint8_t>();
    dense_size_ = 0;
  }

  NodeTable<std::uint32_t> packed_;
  NodeTable<Location> wide_;
  Vec<std::uint8_t> dense_;  // DENSE_BYTES a node, in place of packed_ when not empty
  std::size_t dense_size_ = 0;
  std::size_t block_count_ = 0;   // blocks made so far, as last fitted
  std::uint64_t node_count_ = 0;  // nodes the array would cover; 0: no array
  unsigned slot_bits_ = 1;
  bool wide_mode_ = false;
};

}  // namespace qv
