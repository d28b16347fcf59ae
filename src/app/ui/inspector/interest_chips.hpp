#pragma once
// The degree-of-interest chips: "+N" beside each focus member whose
// neighbours the focus hides (the most hidden first); hovering explains the
// chip and a click expands the focus around its node.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/ui/canvas/camera.hpp"

namespace orbel::app {
class AppState;
struct Focus;
}  // namespace orbel::app

namespace orbel::app::ui {

inline constexpr std::size_t kMaxInterestChips = 60;
inline constexpr float kInterestChipTextSize = 10.0f;

// "+12 345" (thin-space digit groups).
std::string interest_chip_text(std::uint64_t hidden);
// "12345 more neighbours of n7: click to show the 20 most interesting".
std::string interest_chip_tooltip(std::uint64_t hidden, std::string_view external_id);

// Positions in the focus's member list of the chips to consider: members
// with hidden neighbours, the most hidden first (focus order on ties), at
// most kMaxInterestChips.
std::vector<std::size_t> interest_chip_candidates(Focus const& focus);

// Paints the chips of a degree-of-interest focus over the canvas `rect`
// (points) and expands the focus around the node of the chip clicked (the
// later one when two are); a failed expansion becomes an error notice.
void interest_chips(AppState& state, CanvasFrame const& frame, ImRect rect, Painter const& painter);

}  // namespace orbel::app::ui
