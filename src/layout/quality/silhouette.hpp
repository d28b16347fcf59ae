#pragma once
// The mean silhouette of a node grouping in a layout, over a sample of
// grouped nodes: for each sampled node, a is its mean drawn distance to the
// other sampled members of its group, b the smallest mean distance to another
// group's sampled members, and its value (b - a) / max(a, b). Quadratic in the
// sample, hence a fixed sample size. Values are gathered in sample order.

#include <cstdint>
#include <span>

#include "layout/kernels.hpp"

namespace orbel::layout {

// The value of sample[i], every sampled node having a group: 0 when no other
// group is in the sample or when a = b = 0. Groups are one per node;
// analysis::kNoGroup marks none.
double silhouette_of_node(std::span<Point const> positions, std::span<std::uint32_t const> sample,
                          std::span<std::uint32_t const> groups, std::size_t i);

// Over up to c sampled grouped nodes (50 c draws at most); nodes whose group
// has a single sampled member add no value. 0 when no value is added.
double mean_silhouette(std::span<Point const> positions, std::span<std::uint32_t const> groups, std::uint64_t c,
                       std::uint64_t seed);

}  // namespace orbel::layout
