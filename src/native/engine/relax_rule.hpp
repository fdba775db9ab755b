#pragma once
// The relaxation rule shared by every BMSSP engine: what the candidate path
// that an edge u -> v offers does to v's tentative path.

#include <cstdint>

#include "engine/key.hpp"

namespace qv {

// Updated: the candidate replaces v's record. Refreshed: v keeps its record
// but counts as reached again, so callers queue it as for an update; a
// candidate identical to the record refreshes it, so that its line is not
// written.
enum class Relaxation : std::uint8_t { Rejected, Refreshed, Updated };

// The candidate (dist, hops, u) replaces v's (dist, hops, pred) when it is not
// larger lexicographically, dist in the IEEE total order; both dists are path
// lengths (non-negative, +inf or -0.0), as every engine weight and dhat is,
// so their bit patterns compare as they are. Under rounding a
// lower dhat[u] need not give a lower candidate: when u improves by an ulp
// over a path with more hops, fl(dhat[u] + w) can stay the same while the hop
// count grows, so the candidate loses against the record that u's superseded
// path left in v. That record is still tight (its distance is what u offers
// now), but v would never be queued again after u's new path, and nodes past
// v would be lost. Such a candidate from v's own predecessor refreshes v: the
// record stays, keys still never grow, and v is processed again.
constexpr Relaxation relaxation(double cand_dist, std::int64_t cand_hops, std::uint32_t u, double dist,
                                std::int64_t hops, std::int64_t pred) noexcept {
  const std::int64_t cd = path_length_bits(cand_dist);
  const std::int64_t vd = path_length_bits(dist);
  if (cd != vd) return cd < vd ? Relaxation::Updated : Relaxation::Rejected;
  if (cand_hops < hops) return Relaxation::Updated;
  if (pred == static_cast<std::int64_t>(u)) return Relaxation::Refreshed;
  if (cand_hops > hops) return Relaxation::Rejected;
  return pred > static_cast<std::int64_t>(u) ? Relaxation::Updated : Relaxation::Rejected;
}

}  // namespace qv
