#pragma once
// Hash containers keyed by 32-bit node ids, allocating through allocate_bytes.
// boost::hash on integers is the identity; the flat containers add their own
// post-mixing for such hashes, so lookups stay fast on clustered ids. They
// serve membership and lookup only and are never iterated for a result.

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include "common/alloc.hpp"

#include <cstdint>
#include <functional>
#include <utility>

namespace qv {

using NodeSet = boost::unordered_flat_set<std::uint32_t, boost::hash<std::uint32_t>, std::equal_to<std::uint32_t>,
                                          Allocator<std::uint32_t>>;

template <class V>
using NodeMap = boost::unordered_flat_map<std::uint32_t, V, boost::hash<std::uint32_t>, std::equal_to<std::uint32_t>,
                                          Allocator<std::pair<const std::uint32_t, V>>>;

}  // namespace qv
