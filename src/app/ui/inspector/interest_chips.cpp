/*
 * Draws count chips over the canvas for a degree-of-interest focus and turns a click on one into
 * an expansion of that focus. interest_chips takes positions in the focus's paired node and badge
 * lists from interest_chip_candidates, projects each node through the camera, then measures,
 * places and paints its chip in the same pass. No layout is kept between calls: it is worked out
 * again from the workspace.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/inspector/interest_chips.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/kit/numbers.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/state/app_state.hpp"
#include "app/state/focus.hpp"
#include "render/scene.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {

std::string interest_chip_text(std::uint64_t hidden) { return "+" + format_grouped_u64(hidden); }

std::string interest_chip_tooltip(std::uint64_t hidden, std::string_view external_id) {
  return fmt::format("{} more neighbours of {}: click to show the 20 most interesting", hidden, external_id);
}

std::vector<std::size_t> interest_chip_candidates(Focus const& focus) {
  // A position indexes both lists, so only the length they share is ranked: with 10 nodes and 8
  // badges, positions 8 and 9 are not returned.
  std::size_t const members = std::min(focus.nodes.size(), focus.badges.size());
  auto const order = lists::badge_order(std::span(focus.badges).first(members));
  std::vector<std::size_t> out(order.begin(), order.begin() + std::min(order.size(), kMaxInterestChips));
  return out;
}

void interest_chips(AppState& state, CanvasFrame const& frame, ImRect rect, Painter const& painter) {
  if (!state.workspace || !state.workspace->dataset || !state.workspace->scene || !state.workspace->focus) return;
  Workspace const& ws = *state.workspace;
  Focus const& focus = *ws.focus;
  if (focus.query.kind != FocusQuery::Kind::Doi || focus.badges.empty() || !ws.scene->positions) return;
  auto const& positions = *ws.scene->positions;

  std::vector<ImRect> placed;
  std::optional<std::uint32_t> chosen;
  for (std::size_t at : interest_chip_candidates(focus)) {
    std::uint32_t const node = focus.nodes[at].first;
    if (node >= positions.size()) continue;
    auto const [x, y] = positions[node];
    ImVec2 const p = world_to_screen(ws.camera, frame, {x, y}) + ImVec2(7, -7);
    if (!rect.Contains(p)) continue;
    std::uint64_t const hidden = focus.badges[at];
    std::string const text = interest_chip_text(hidden);
    ImVec2 const extent = measure_text(text, kInterestChipTextSize, FontFamily::Medium);
    ImRect const chip(p - ImVec2(5, 2), p + extent + ImVec2(5, 2));
    // Chips are placed greedily in candidate order, so of two that overlap the earlier one, with
    // at least as many hidden neighbours, stays. A dropped chip is neither painted nor clickable.
    if (std::any_of(placed.begin(), placed.end(), [&](ImRect const& r) { return r.Overlaps(chip); })) continue;
    placed.push_back(chip);

    Response const response = interact(chip, Sense::Click, kit_id("doi", node));
    float const radius = std::min(std::round(chip.GetHeight() / 2.0f), 255.0f);
    painter.rect_filled(chip, radius, response.hovered ? IM_COL32_WHITE : kit_hex(0xededed));
    painter.text(p, text, kInterestChipTextSize, IM_COL32_BLACK, FontFamily::Medium);
    if (response.hovered)
      on_hover_text(response, interest_chip_tooltip(hidden, store::node_id_text(*ws.dataset, node)));
    if (response.clicked) chosen = node;
  }
  // The expansion waits for the end of the loop because it takes the state as mutable, while the
  // loop reads the focus and the positions by reference.
  if (!chosen) return;
  if (auto expanded = expand_doi_focus(state, *chosen); !expanded) push_notice(state, expanded.error(), true);
}

}  // namespace orbel::app::ui
