#pragma once
// The community profile: one group of a partition or categorical node column
// described by its size, density, separation, the groups its edges reach, its
// over-represented property values, stability, active time span and members
// by degree, with plain summary sentences. The computation is a pure function
// of the dataset (run by the "community profile" job); the panel only draws
// the finished record.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lists/panel_lists.hpp"
#include "app/lists/view_orders.hpp"
#include "core/job.hpp"
#include "render/spatial.hpp"
#include "render/view.hpp"
#include "store/dataset.hpp"

namespace orbel::app {

class AppState;

// Shared and read-only once built.
struct CommunityProfile {
  std::string key;    // the group column key ("analysis:…" or "prop:…")
  std::string title;  // the group's name by the naming rule
  std::uint32_t label = 0;
  std::uint64_t member_count = 0;
  std::uint64_t internal_edges = 0;  // member to member, each counted once from its source
  // Undirected: edges_out holds every edge with one end outside, edges_in is
  // 0, out_to lists the groups they join and in_from is empty.
  bool directed = true;
  std::uint64_t edges_out = 0;
  std::uint64_t edges_in = 0;
  double internal_density = 0;
  double graph_density = 0;
  double conductance = 0;
  std::vector<lists::ProfileRow> out_to;   // at most 8 (group name, count)
  std::vector<lists::ProfileRow> in_from;  // at most 8
  std::vector<lists::ProfileEntry> overrepresented;  // (column, value, here, overall)
  std::optional<std::pair<double, double>> stability;           // (group mean, overall mean)
  std::optional<std::pair<std::int64_t, std::int64_t>> active;  // microseconds
  std::vector<std::uint32_t> members;  // at most 1,000, most edges first
  std::vector<std::string> summary;
  std::optional<std::array<float, 4>> bounds;  // min x, min y, max x, max y
  bool operator==(CommunityProfile const&) const = default;
};

namespace views {

inline constexpr std::uint32_t kNoGroup = 4294967295u;
inline constexpr std::size_t kProfileGroupRows = 8;
inline constexpr std::size_t kProfileMemberLimit = 1000;
inline constexpr std::size_t kProfileMembersPerPage = 20;
inline constexpr std::size_t kProfileProperties = 32;

// How the request names the group: by a node whose label is the group (the
// inspector's row), or by the label itself (the script command).
inline constexpr std::uint32_t kProfileByLabel = 0;
inline constexpr std::uint32_t kProfileByNode = 1;

struct GroupColumn {
  std::string key;
  std::vector<std::uint32_t> labels;  // one per node, kNoGroup for none
  std::vector<std::string> names;     // by label
};

// "(none)" for kNoGroup; the label's name when it has one and the key is not
// an "analysis:" key; else "#" and the label.
std::string group_name(GroupColumn const& column, std::uint32_t label);

// The key resolved as a colour source into one label per node; a numeric
// source fails with "`{key}` is not a partition or categorical node column".
std::expected<GroupColumn, std::string> resolve_group_column(store::Dataset const& dataset, std::string_view key);

// The profile of the group named by `mode` and `value` (a node or a label).
// Members and their edges are folded in parallel on the shared pool in fixed
// pieces merged in piece order: identical output for any thread count. A set
// `cancel` flag, looked at between the passes and the pieces of the fold,
// stops the work with the text kProfileCancelled.
std::expected<CommunityProfile, std::string> compute_community_profile(
    store::Dataset const& dataset, std::string_view key, std::uint32_t mode, std::uint32_t value,
    std::optional<std::span<render::Point const>> positions, core::CancelFlag const* cancel = nullptr);
inline constexpr std::string_view kProfileCancelled = "cancelled";

// The plain sentences of a profile whose counts are filled, for a graph of
// `node_count` nodes.
std::vector<std::string> profile_summary(CommunityProfile const& profile, std::uint64_t node_count);

// Pages of the member list (20 per page) and a page clamped to them.
std::uint64_t profile_page_count(std::size_t listed);
std::uint64_t clamp_profile_page(std::uint64_t page, std::size_t listed);

// The camera showing the box with 5% padding on every side (at least 1e-6)
// on a canvas of `canvas_px` physical pixels, at 0.92 of the fitting zoom.
render::Camera zoom_to_bounds(std::array<float, 4> const& bounds, std::array<float, 2> canvas_px);

// "Make members the node set": replaces the node set by the nodes whose
// field (the key as a chart field: "kind" for "prop:kind") equals the group:
// the label, or for a categorical property the category's name, which is
// what its condition compares.
std::expected<void, std::string> make_profile_node_set(AppState& state, CommunityProfile const& profile);

// The "Community profile" window's body, once per frame.
void draw_community_profile(AppState& state);

}  // namespace views
}  // namespace orbel::app
