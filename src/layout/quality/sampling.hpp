#pragma once
// The seeded node sampler shared by the layout quality metrics. Each metric
// seeds its own generator from the run's seed (xoshiro256** through the
// standard SplitMix64 seeding), so all metrics of one run draw the same
// sequence of indices and differ only in what they accept.

#include <cstdint>
#include <functional>
#include <vector>

namespace orbel::layout {

// Draws uniform indices below `range` (multiply-shift, no rejection) until
// the set of accepted ones holds min(range, target) distinct ids or `limit`
// draws were made, accepted or not. Returns the ids ascending; empty when the
// target or the limit is 0. Ids are node ids, so `range` is at most 2^32.
std::vector<std::uint32_t> sample_nodes(std::uint64_t seed, std::uint64_t range, std::uint64_t target,
                                        std::function<bool(std::uint32_t)> const& accept, std::uint64_t limit);

// The attempt limit of the metrics that accept only some nodes: 50 draws per
// node that can be wanted, min(target, range), saturating. A sample asked far
// larger than the graph costs what the whole graph costs, not what was asked.
std::uint64_t sample_attempt_limit(std::uint64_t target, std::uint64_t range);

}  // namespace orbel::layout
