#pragma once
// A group for every node of a dataset, named by a group source text:
// "analysis:R" (a stored result column), "prop:P" (a node property), or a
// bare name (the property of that name if there is one, else the stored
// result). Used by the roles and mixing analyses, the community-first layout
// and the command-line tool.

#include <cstdint>
#include <span>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

inline constexpr std::uint32_t kNoGroup = 4294967295u;

struct NodeGroups {
  // One per dataset node; kNoGroup for none. Every other id is below the
  // number of labels, so consumers may index per-group arrays with it.
  std::vector<std::uint32_t> group;
  std::vector<std::string> labels;  // label of group g at position g
};

// NaN gives kNoGroup; other values are clamped to 0 ... 4294967295 and
// truncated toward zero.
std::vector<std::uint32_t> group_ids_from_f64(std::span<const double> values);

// The column of the node property named `name` (exact text), if any.
std::optional<std::size_t> find_node_field(store::Dataset const& dataset, std::string_view name);

// Validation errors: "no node property `{}`", "`{}` is not categorical;
// group by a categorical property or a partition", "`{}` is not a node
// partition or category", "`{}` has no integer codes"; the stored-result and
// property readers' errors pass unchanged. Ids at or beyond the label count
// (stored codes past their category names, mask values other than 0 and 1)
// become kNoGroup; a partition's group count is bounded by the node count.
core::Result<NodeGroups> resolve_node_groups(store::Dataset const& dataset, std::string_view spec);

}  // namespace orbel::analysis
