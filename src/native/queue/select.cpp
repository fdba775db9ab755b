#include "queue/select.hpp"

#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/internal_error.hpp"

namespace qv {

namespace {

// A key as one integer in key order.
unsigned __int128 wide_key(const QueueEntry& entry) { return OrderedKey::of(entry.key()).wide(); }
unsigned __int128 wide_key(const OrderedKey& key) { return key.wide(); }

template <class Entry>
bool before(const Entry& a, const Entry& b) {
  return wide_key(a) < wide_key(b);
}

// One Lomuto pass over e[lo, hi) around `pivot`: each entry below it is
// swapped, in order, with the first entry not below it. Returns lo plus the
// number of entries below the pivot.
template <class Entry>
std::size_t branching_pass(Entry* e, std::size_t lo, std::size_t hi, const Entry& pivot) {
  std::size_t i = lo;
  for (std::size_t j = lo; j < hi; ++j) {
    if (before(e[j], pivot)) {
      std::swap(e[i], e[j]);
      ++i;
    }
  }
  return i;
}

// The same pass without a branch on the comparisons, which mispredict as
// often as not on keys in no particular order (SSE2; elsewhere the
// branching pass). Every step writes both places, each the entry it would
// hold after the swap or the one it holds, chosen by a mask. The entry at i
// rides along in a register; after a swap its successor is loaded from
// i + 1, and otherwise the load reads the pivot's place, which the pass
// never writes, so that no step waits on the stores of the step before.
template <class Entry>
std::size_t masked_pass(Entry* e, std::size_t lo, std::size_t hi, const Entry& pivot) {
  static_assert(sizeof(Entry) == 16 && std::is_trivially_copyable_v<Entry>);
#if defined(__SSE2__)
  const unsigned __int128 bound = wide_key(pivot);
  const auto at = [e](std::size_t index) { return reinterpret_cast<__m128i*>(e + index); };
  const auto pick = [](__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  };
  std::size_t i = lo;
  __m128i first = _mm_loadu_si128(at(lo));
  for (std::size_t j = lo; j < hi; ++j) {
    const __m128i entry = _mm_loadu_si128(at(j));
    const std::uint64_t below = std::uint64_t{0} - static_cast<std::uint64_t>(wide_key(e[j]) < bound);
    const __m128i mask = _mm_set1_epi64x(static_cast<long long>(below));
    _mm_storeu_si128(at(i), pick(mask, entry, first));
    _mm_storeu_si128(at(j), pick(mask, first, entry));
    i += below & 1;
    first = pick(mask, _mm_loadu_si128(at(hi + ((i - hi) & below))), first);
  }
  return i;
#else
  return branching_pass(e, lo, hi, pivot);
#endif
}

enum class Pass { Branching, Masked };

// Lomuto partition around a uniformly drawn pivot moved to the range end;
// the loop narrows [lo, hi] to the side holding the target rank and stops
// when the pivot lands on it or the range shrinks to one entry. A pass over
// two entries leaves them in key order whatever its pivot, and is the last.
template <Pass pass, class Entry>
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
    const std::size_t i = pass == Pass::Masked ? masked_pass(e, lo, hi, pivot) : branching_pass(e, lo, hi, pivot);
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
  select_in<Pass::Masked>(entries.subspan(lo, len), half, rng);
  blocks_in(entries, lo, lo + half, cap, rng, ranges);
  blocks_in(entries, lo + half, hi, cap, rng, ranges);
}

}  // namespace

void select_smallest(std::span<QueueEntry> entries, std::size_t k, std::uint64_t& rng) {
  select_in<Pass::Masked>(entries, k, rng);
}
void select_smallest(std::span<OrderedKey> keys, std::size_t k, std::uint64_t& rng) {
  select_in<Pass::Masked>(keys, k, rng);
}
void select_smallest_in_runs(std::span<OrderedKey> keys, std::size_t k, std::uint64_t& rng) {
  select_in<Pass::Branching>(keys, k, rng);
}

void build_blocks(std::span<QueueEntry> entries, std::size_t lo, std::size_t hi, std::size_t cap, std::uint64_t& rng,
                  Vec<std::pair<std::size_t, std::size_t>>& ranges) {
  blocks_in(entries, lo, hi, cap, rng, ranges);
}
void build_blocks(std::span<OrderedKey> keys, std::size_t lo, std::size_t hi, std::size_t cap, std::uint64_t& rng,
                  Vec<std::pair<std::size_t, std::size_t>>& ranges) {
  blocks_in(keys, lo, hi, cap, rng, ranges);
}

}  // namespace qv
