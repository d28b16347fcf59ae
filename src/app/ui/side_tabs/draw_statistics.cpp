/*
 * Flattens the packet's counters, the style's edge switch and the filter's count into one
 * comparable value that holds no reference to its sources. The workspace overload checks that
 * there is something to read, then hands over to the other.
 */
#include "app/ui/side_tabs/draw_statistics.hpp"

#include "app/state/app_state.hpp"

namespace orbel::app::ui {

DrawStatistics draw_statistics(render::VisiblePacket const& packet, render::Style const& style,
                               render::DisplayMasks const* display_filter) {
  auto const& s = packet.stats;
  DrawStatistics d;
  d.overview_mode = packet.has_groups;
  d.nodes_drawn = s.nodes_drawn;
  d.groups_drawn = s.groups_drawn;
  d.group_members = s.nodes_represented;
  // A plain cast, so the packet's edge kinds must keep the same numbers as EdgeMode.
  d.edge_mode = static_cast<EdgeMode>(packet.edges.kind);
  d.edges_drawn = s.edges_drawn;
  d.long_edges_omitted = s.edges_omitted_density;
  d.edge_budget_hit = s.edge_budget_hit;
  d.edges_aggregated = s.edges_represented;
  d.cell_connections = packet.aggs.size();
  d.aggregation_depth = packet.edges.depth;
  d.refining = s.agg_edges_pending;
  d.refine_depth = s.agg_depth_wanted;
  d.weak_connections_omitted = s.agg_edges_omitted;
  d.edges_on = style.show_edges;
  // Left empty without a filter, which differs from a filter that shows 0 nodes.
  if (display_filter != nullptr) d.filter_shown = display_filter->shown;
  return d;
}

std::optional<DrawStatistics> draw_statistics(Workspace const& ws) {
  if (!ws.dataset || !ws.packet) return std::nullopt;
  return draw_statistics(*ws.packet, ws.style, ws.display_filter.get());
}

}  // namespace orbel::app::ui
