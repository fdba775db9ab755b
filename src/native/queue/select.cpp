#include "queue/select.hpp"

#include <utility>

#include "common/internal_error.hpp"

namespace qv {

namespace {

bool before(const QueueEntry& a, const QueueEntry& b) { return a.key() < b.key(); }
// The partition branches on the comparison anyway.
bool before(const OrderedKey& a, const OrderedKey& b) { return a.wide() < b.wide(); }

// Lomuto partition around a uniformly drawn pivot moved to the range end;
// the loop narrows [lo, hi] to the side holding the target rank and stops
// when the pivot lands on it or the range shrinks to one entry. A pass over
// two entries leaves them in key order whatever its pivot, and is the last.
template <class Entry>
void select_in(std::span<Entry> entries, std::size_t k, std::uint64_t& rng) {
  const std::size_t len = entries.size();
  check_internal(k >= 1 && k <= len, "select: rank out of range");
  if (len == 1) return;
  std::size_t lo = 0;
  std::size_t hi = len - 1;
  const std::size_t target = k - 1;
  std::uint64_t s = rng;
  Entry* e = entries.data();
  for (;;) {
    const std::uint64_t z = splitmix64_next(s);
    if (hi - lo == 1) {
      if (before(e[hi], e[lo])) std::swap(e[lo], e[hi]);
      break;
    }
    const std::size_t p = lo + static_cast<std::size_t>(z % static_cast<std::uint64_t>(hi - lo + 1));
    std::swap(e[p], e[hi]);
    const Entry pivot = e[hi];
    std::size_t i = lo;
    for (std::size_t j = lo; j < hi; ++j) {
      if (before(e[j], pivot)) {
        std::swap(e[i], e[j]);
        ++i;
      }
    }
    std::swap(e[i], e[hi]);
    if (i == target) break;
    if (i > target) {
      hi = i - 1;
    } else {
      lo = i + 1;
    }
    if (lo >= hi) break;
  }
  rng = s;
}

template <class Entry>
void blocks_in(std::span<Entry> entries, std::size_t lo, std::size_t hi, std::size_t cap, std::uint64_t& rng,
               Vec<std::pair<std::size_t, std::size_t>>& ranges) {
  const std::size_t len = hi - lo;
  if (len == 0) return;
  if (len <= cap) {
    ranges.emplace_back(lo, hi);
    return;
  }
  const std::size_t half = len / 2;
  select_in(entries.subspan(lo, len), half, rng);
  blocks_in(entries, lo, lo + half, cap, rng, ranges);
  blocks_in(entries, lo + half, hi, cap, rng, ranges);
}

}  // namespace

void select_smallest(std::span<QueueEntry> entries, std::size_t k, std::uint64_t& rng) { select_in(entries, k, rng); }
void select_smallest(std::span<OrderedKey> keys, std::size_t k, std::uint64_t& rng) { select_in(keys, k, rng); }

void build_blocks(std::span<QueueEntry> entries, std::size_t lo, std::size_t hi, std::size_t cap, std::uint64_t& rng,
                  Vec<std::pair<std::size_t, std::size_t>>& ranges) {
  blocks_in(entries, lo, hi, cap, rng, ranges);
}
void build_blocks(std::span<OrderedKey> keys, std::size_t lo, std::size_t hi, std::size_t cap, std::uint64_t& rng,
                  Vec<std::pair<std::size_t, std::size_t>>& ranges) {
  blocks_in(keys, lo, hi, cap, rng, ranges);
}

}  // namespace qv
