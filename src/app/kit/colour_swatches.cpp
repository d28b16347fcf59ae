/*
 * Lays out clickable colour swatches and writes the choice made in their popup back into the
 * caller's colour. Both kinds derive an id, allocate a click area under it and pass the response
 * to swatch_picker; the colour changes only when a pick comes back.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/colour_swatches.hpp"

#include "app/ui/ui_ids.hpp"

namespace orbel::app::ui {

namespace {

ImGuiID swatch_id(std::string_view key, std::string_view second) {
  // Seeded with the top of the window's id stack, so equal keys in different id scopes stay apart.
  return hash_texts(ImGui::GetCurrentWindow()->IDStack.back(), {"color-swatch", key, second});
}

}  // namespace

SwatchResult color_swatch(std::string_view key, Rgb& colour) {
  ImGuiID const id = swatch_id(key, {});
  Response const r = allocate(ImVec2(16.0f, 16.0f), Sense::Click, id);
  SwatchPick const pick = swatch_picker(r, id, colour, std::nullopt);
  if (pick.kind == SwatchPick::Kind::Picked) colour = pick.colour;
  return {r, pick};
}

SwatchResult keyed_color_swatch(std::string_view key, std::string_view second, SwatchColour& colour,
                                std::string_view reset_text, float width, float height) {
  ImGuiID const id = swatch_id(key, second);
  Response const r = allocate(ImVec2(width, height), Sense::Click, id);
  SwatchPick const pick = swatch_picker(r, id, colour, reset_text);
  if (pick.kind == SwatchPick::Kind::Picked) colour = pick.colour;
  if (pick.kind == SwatchPick::Kind::Reset) colour = std::nullopt;
  return {r, pick};
}

}  // namespace orbel::app::ui
