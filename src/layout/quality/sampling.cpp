/*
 * Picks distinct node ids by drawing at random and dropping rejected ids and repeats, so the
 * result is fixed by the seed, the bounds and the filter.
 */
#include "layout/quality/sampling.hpp"

#include <algorithm>

#include "analysis/detail/node_map.hpp"
#include "core/numeric.hpp"
#include "core/random.hpp"

namespace orbel::layout {

std::vector<std::uint32_t> sample_nodes(std::uint64_t seed, std::uint64_t range, std::uint64_t target,
                                        std::function<bool(std::uint32_t)> const& accept, std::uint64_t limit) {
  std::uint64_t const t = std::min(range, target);
  std::vector<std::uint32_t> ids;
  if (t == 0 || limit == 0) return ids;
  core::Xoshiro256 rng(seed);
  // The accepted set grows with the sample, not with the range.
  analysis::detail::NodeMap<char> seen(static_cast<std::size_t>(std::min<std::uint64_t>(t, 1u << 20)));
  for (std::uint64_t draws = 0; draws < limit;) {
    auto const id = static_cast<std::uint32_t>(rng.below(range));
    ++draws;
    if (!accept || accept(id)) {
      // A repeat adds nothing but has used up a draw, so the limit can end the loop with fewer
      // than t ids.
      if (seen.try_emplace(id, 0).second) ids.push_back(id);
      if (ids.size() == t) break;
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::uint64_t sample_attempt_limit(std::uint64_t target, std::uint64_t range) {
  // Target 1000 over a range of 200 allows 200 x 50 = 10,000 draws.
  return core::saturating_mul<std::uint64_t>(std::min(target, range), 50);
}

}  // namespace orbel::layout
