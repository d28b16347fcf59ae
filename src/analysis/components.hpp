#pragma once
// Weak and strong components of a view, numbered 0, 1, ... by decreasing
// size (ties: the smaller preliminary label first), so component 0 is the
// largest. The labelling is a pure function of the view: identical for any
// thread count.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/graph_view.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

inline constexpr std::uint32_t kNoComponent = 4294967295u;

struct Components {
  // One per dataset node; kNoComponent for a node outside the view.
  std::vector<std::uint32_t> labels;
  // Node count per component, in label order (non-increasing, each >= 1).
  std::vector<std::uint64_t> sizes;

  std::uint64_t count() const { return sizes.size(); }
};

// Edge direction ignored. Preliminary label: the smallest node index of the
// component (the root of a lock-free union-find that links larger roots under
// smaller ones); on an undirected view of a dataset, the least node-ID rank
// of its members, so that equal sizes are numbered in ID order. Reads
// `cancel` every 1,048,576 edges.
core::Result<Components> weak_components(GraphView const& view, core::CancelFlag const* cancel);

// Mutual reachability along edge direction (iterative Tarjan on one thread;
// preliminary label: the node where the search first entered the component).
// An undirected dataset gives its weak components. Reads `cancel` before
// each search started at a node index divisible by 65,536.
core::Result<Components> strong_components(GraphView const& view, core::CancelFlag const* cancel);

// Numbers preliminary labels (node indices, or kNoComponent) by decreasing
// component size, ties by label. A label that is neither kNoComponent nor
// below the number of labels is a validation error.
core::Result<Components> number_components_by_size(std::vector<std::uint32_t> labels);

}  // namespace orbel::analysis
