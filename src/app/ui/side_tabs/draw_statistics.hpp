#pragma once
// What the map draws this frame, in the words of the status strip: read from
// the last visible packet, the style and the display filter.
#include <cstdint>
#include <optional>

#include "render/filter.hpp"
#include "render/packet.hpp"
#include "render/style.hpp"

namespace orbel::app {
struct Workspace;
}

namespace orbel::app::ui {

enum class EdgeMode : std::uint8_t { None = 0, Individual = 1, Aggregated = 2 };

struct DrawStatistics {
  bool overview_mode = false;
  std::uint64_t nodes_drawn = 0, groups_drawn = 0, group_members = 0;
  EdgeMode edge_mode = EdgeMode::None;
  std::uint64_t edges_drawn = 0, long_edges_omitted = 0;
  bool edge_budget_hit = false;
  std::uint64_t edges_aggregated = 0, cell_connections = 0;
  std::uint8_t aggregation_depth = 0;
  bool refining = false;
  std::uint8_t refine_depth = 0;
  std::uint64_t weak_connections_omitted = 0;
  bool edges_on = true;
  std::optional<std::uint64_t> filter_shown;
  bool operator==(DrawStatistics const&) const = default;
};

DrawStatistics draw_statistics(render::VisiblePacket const& packet, render::Style const& style,
                               render::DisplayMasks const* display_filter);
// None without an open dataset or a packet.
std::optional<DrawStatistics> draw_statistics(Workspace const& ws);

}  // namespace orbel::app::ui
