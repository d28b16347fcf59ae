#pragma once
// The inspector's bodies for a selected edge ("Endpoints", "Properties") and
// for a selected overview group, a cell of the scene's quadtree ("Group",
// "Highest-degree members"). Clicks on rows store an operation in the
// inspector's deferred slot; "Zoom into group" sets the camera directly.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/lists/edges_between.hpp"
#include "app/ui/deferred_op.hpp"
#include "render/edge_aggregate.hpp"
#include "render/filter.hpp"
#include "render/scene.hpp"
#include "render/spatial.hpp"
#include "render/view.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app {
struct Workspace;
}

namespace orbel::app::ui {

// Every edge joining the selected edge's two nodes either way, in the order
// `lists::edges_between` gives: each by its ID where the file gave IDs, else
// by its values, after its direction where both directions are listed; the
// selected one in the text colour, a click on another selects it.
void parallel_edges_section(bool enabled, store::Dataset const& dataset, std::uint32_t edge,
                            lists::EdgesBetween const& between, DeferredOp& op);
// One edge of that list as text.
std::string parallel_edge_text(store::Dataset const& dataset, std::uint32_t edge);

// Kept by the inspector between frames so that a large group costs one pass
// when first selected, not one per frame: the two link sums of (aggregate,
// group) and the group's members shown by (index, filter generation, group).
// Identities are weak: the memo never keeps a dropped aggregate or index alive.
struct GroupEdgeMemo {
  std::weak_ptr<render::EdgeAggregate const> aggregate;
  std::uint32_t group = render::kNoCell;
  std::uint64_t to_others = 0, from_others = 0;
  std::weak_ptr<render::SpatialIndex const> shown_index;  // group ids are the index's cells
  std::optional<std::uint64_t> shown_generation;
  std::uint32_t shown_group = render::kNoCell;
  std::uint64_t shown = 0;
  std::uint64_t passes = 0;  // link or member passes done
};

// The link sums of `group` (to other groups, from other groups).
std::pair<std::uint64_t, std::uint64_t> group_link_sums(render::EdgeAggregate const& aggregate, std::uint32_t group);

// The members [start, end) of the cell, at most the first 200 000, highest
// degree first; equal degrees (total order of the floats) keep their order.
std::vector<std::uint32_t> highest_degree_members(render::SpatialIndex const& index, std::uint32_t group,
                                                  std::span<float const> degrees);

// Centres the camera on the cell and zooms so that its side fills nine tenths
// of the canvas's shorter side (`canvas_size` in the camera's pixels); a NaN
// side of the minimum yields the other, and a zoom that is not finite and
// positive leaves the camera as it is.
void zoom_camera_to_cell(render::Camera& camera, std::array<float, 2> canvas_size, render::Cell const& cell);

// `workspace` gives the labels; a click stores select_node for that end.
void edge_endpoints_section(bool enabled, std::uint32_t source, std::uint32_t target,
                            std::optional<Workspace> const& workspace, DeferredOp& op);

void edge_properties_section(bool enabled, store::Dataset const& dataset, std::uint32_t edge);

// `shares`: the dominant category's share per cell, when the colour mapping
// rolls categories up; `filter`: the display filter, when one is active.
void group_summary_section(bool enabled, render::Scene const& scene, std::uint32_t group,
                           std::optional<std::span<float const>> shares, render::DisplayMasks const* filter,
                           GroupEdgeMemo& memo);

// The first 12 of `members` (a click stores select_node_and_zoom), then
// "Zoom into group", which sets `camera` at once.
void group_members_section(bool enabled, std::span<std::uint32_t const> members,
                           std::optional<Workspace> const& workspace, DeferredOp& op,
                           std::array<float, 2> canvas_size, render::Cell const& cell, render::Camera& camera);

}  // namespace orbel::app::ui
