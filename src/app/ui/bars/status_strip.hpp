#pragma once
// The contents of the bar under the canvas: on the left what the map draws
// (every node or overview cells, edges one by one or aggregated, the
// filter); on the right the frame-time meter, the newest notice and the
// running jobs. UI thread only.
#include <optional>
#include <string>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/state/clock.hpp"
#include "app/ui/side_tabs/draw_statistics.hpp"

namespace orbel::app {
class AppState;
struct Notice;
}

namespace orbel::app::ui {

// One text of the strip's left part, in order.
struct StripItem {
  enum class Kind : std::uint8_t { Chip, Text };
  Kind kind = Kind::Text;
  std::string text;
  ImU32 colour = 0;
  std::string hover;  // empty: none
  bool operator==(StripItem const&) const = default;
};
std::vector<StripItem> status_strip_items(DrawStatistics const& d);

// The newest notice while it is less than 12 whole seconds old (a notice
// dated after `now` counts as new).
std::optional<Notice> shown_notice(std::vector<Notice> const& notices, AppClock::time_point now);

// The right part at the row's right end, then the left part (only with an
// open dataset and draw statistics) as far as it fits before the right part.
void status_strip(ImRect row, std::optional<DrawStatistics> const& statistics, AppState& state);
// Right to left from the row's right end: meter, notice, the file dialog's
// button, running jobs. Returns where the leftmost of them begins.
float status_strip_right(ImRect row, AppState& state);

}  // namespace orbel::app::ui
