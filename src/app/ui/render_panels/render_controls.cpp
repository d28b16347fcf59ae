/*
 * Draws the small control rows of the render tab in immediate mode: each call lays out its
 * widgets, writes an edit straight through the caller's reference and keeps nothing for the next
 * frame. The numeric rows share clamped_drag, which runs the toolkit's drag, limits the result and
 * tells whether the value really moved. The source rows report clicks through the caller's flags
 * and leave the work to the caller. The math operators macro has to be defined before imgui.h is
 * first included, or it has no effect.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/render_panels/render_controls.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <type_traits>

#include "app/kit/widgets.hpp"
#include "app/kit/option_pickers.hpp"
#include "app/kit/slider_row.hpp"
#include "app/kit/text_looks.hpp"
#include "compose/look.hpp"
#include "compose/sampling.hpp"

namespace orbel::app::ui {
namespace {

// The 84 x 24 label cell of a labelled row; the row goes on after it.
void row_label(std::string_view text, ImGuiID id) {
  // The id belongs to the widget that follows, so callers compute it with GetID from that widget's
  // own string at the same level of the id stack.
  detail::slider_row_label(text, id);
  ImGui::SameLine();
}

// Picks the toolkit's type tag for the three value types the rows use. DragScalar takes untyped
// pointers, so a tag that disagreed with T would make it read and write the value with the wrong
// size or format.
template <class T>
constexpr ImGuiDataType data_type() {
  if constexpr (std::is_same_v<T, double>) return ImGuiDataType_Double;
  if constexpr (std::is_same_v<T, std::uint32_t>) return ImGuiDataType_U32;
  if constexpr (std::is_same_v<T, std::uint64_t>) return ImGuiDataType_U64;
}

// A drag value as wide as `width`, clamped to [min, max] whether dragged or
// typed. The toolkit clamps neither a drag nor a typed number when the two
// ends are equal (a moment in an animation of no length), so the result is
// clamped here as well.
template <class T>
bool clamped_drag(char const* id, T& value, float speed, T min, T max, char const* format, float width) {
  // Remembered so the result reports a real change: at a maximum of 120, a typed 500 is clamped
  // back to 120, equals the value before and counts as no edit.
  T const before = value;
  ImGui::SetNextItemWidth(width);
  bool const changed = ImGui::DragScalar(id, data_type<T>(), &value, speed, &min, &max, format,
                                         ImGuiSliderFlags_AlwaysClamp);
  // Without an edit the clamp below is skipped, so drawing a row does not by itself make this
  // function pull an out-of-range stored value into range.
  if (!changed) return false;
  // std::clamp needs min not above max; callers with a computed end, such as still_moment_row,
  // have to ensure that.
  value = std::clamp(value, min, max);
  return value != before;
}

}  // namespace

bool look_preset_buttons(viewmodel::Look& look) {
  // Styles are decided before any click, so a click does not restyle the
  // buttons after it within the same frame.
  std::array<bool, compose::kLookPresets.size()> shows{};
  for (std::size_t i = 0; i < compose::kLookPresets.size(); ++i)
    shows[i] = compose::look_shows_preset(look, compose::kLookPresets[i]);

  constexpr float kGap = 4.0f;
  float const line_width = ImGui::GetContentRegionAvail().x;
  float line_used = 0.0f;
  bool applied = false;
  for (std::size_t i = 0; i < compose::kLookPresets.size(); ++i) {
    compose::LookPreset const preset = compose::kLookPresets[i];
    KitButton const button{.text = std::string(compose::look_preset_label(preset)),
                           .compact = true,
                           .style = shows[i] ? ButtonStyle::Primary : ButtonStyle::Secondary};
    float const width = kit_button_width(button);
    if (i > 0 && line_used + kGap + width <= line_width) {
      ImGui::SameLine(0.0f, kGap);
      line_used += kGap + width;
    } else {
      line_used = width;
    }
    if (kit_button(button).clicked) {
      compose::apply_look_preset(preset, look);
      applied = true;
    }
  }
  return applied;
}

bool background_colour_row(viewmodel::Look& look, compose::Timeline const& timeline) {
  row_label("Background", ImGui::GetID("##look-background"));
  // The result is held until the end because the "animated" note still has to be placed on the
  // same line after the button.
  bool const changed = ImGui::ColorEdit3("##look-background", look.background.data(),
                                         ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                             ImGuiColorEditFlags_NoAlpha);
  if (compose::has_track(timeline, compose::kBackgroundTrack)) {
    ImGui::SameLine();
    small_grey_label("animated");
  }
  return changed;
}

bool effects_seed_row(std::uint64_t& seed) {
  row_label("Seed", ImGui::GetID("##effects-seed"));
  // The limit fits in 32 bits although the seed is stored in 64; "%llu" has to match the 64-bit
  // tag chosen by data_type.
  return clamped_drag<std::uint64_t>("##effects-seed", seed, 1.0f, 0, kEffectsSeedMax, "%llu",
                                     ImGui::GetContentRegionAvail().x);
}

void source_preparing_row() {
  kit_spinner(12.0f);
  ImGui::SameLine();
  small_grey_label("Preparing the scene\u2026");
}

void source_copied_row(bool& undo_requested) {
  small_grey_label("Copied the workbench view.");
  ImGui::SameLine();
  // The flag is set on a click and otherwise left as it was, so the caller has to start it at
  // false and clear it.
  if (kit_button({.text = "Undo", .compact = true, .style = ButtonStyle::Quiet}).clicked) undo_requested = true;
}

void source_replace_prompt(bool& replace_confirmed, bool& prompt_visible) {
  if (kit_button({.text = "Replace", .compact = true, .style = ButtonStyle::Secondary}).clicked)
    replace_confirmed = true;
  ImGui::SameLine();
  if (kit_button({.text = "Keep", .compact = true, .style = ButtonStyle::Quiet}).clicked) prompt_visible = false;
}

bool output_size_row(viewmodel::Output& output) {
  float const gap = ImGui::GetStyle().ItemSpacing.x;
  float const times = measure_text("\u00d7", 11.0f).x;
  // Two equal fields share what the sign and the two gaps leave: with 220 available, a sign 6 wide
  // and gaps of 8, each gets (220 - 6 - 16) / 2 = 99. The floor of 1 matters because ImGui reads a
  // zero or negative item width as a layout instruction, not a size.
  float const field = std::max((ImGui::GetContentRegionAvail().x - times - 2.0f * gap) * 0.5f, 1.0f);
  bool changed = clamped_drag<std::uint32_t>("##output-width", output.width, 1.0f, kOutputSideMin, kOutputSideMax,
                                             "%u px", field);
  ImGui::SameLine();
  small_grey_label("\u00d7");
  ImGui::SameLine();
  // Uses |= on a call that is always made; a short-circuiting || would leave out the height field
  // in the frame where the width changes.
  changed |= clamped_drag<std::uint32_t>("##output-height", output.height, 1.0f, kOutputSideMin, kOutputSideMax,
                                         "%u px", field);
  return changed;
}

bool output_format_row(viewmodel::Output& output) {
  row_label("Format", ImGui::GetID("##render-format"));
  // The drop-down works on a plain byte, so the enum is copied out and written back only when the
  // choice changed.
  auto format = static_cast<std::uint8_t>(output.format);
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  if (!video_format_combo("##render-format", format).changed) return false;
  output.format = static_cast<viewmodel::VideoFormat>(format);
  return true;
}

bool still_moment_row(double& time, double duration) {
  row_label("Moment", ImGui::GetID("##still-moment"));
  // A NaN, infinite, zero or negative duration gives the range 0 to 0, which keeps the clamp's
  // bounds ordered; a duration of 12.5 gives 0 to 12.5.
  double const end = duration > 0.0 && std::isfinite(duration) ? duration : 0.0;
  return clamped_drag<double>("##still-moment", time, 0.05f, 0.0, end, "%.2f s", ImGui::GetContentRegionAvail().x);
}

bool frame_rate_row(double& fps) {
  row_label("Frame rate", ImGui::GetID("##frame-rate"));
  // "%g" drops trailing zeros, so 30 reads "30 fps" while 29.97 keeps its decimals.
  return clamped_drag<double>("##frame-rate", fps, 1.0f, kFrameRateMin, kFrameRateMax, "%g fps",
                              ImGui::GetContentRegionAvail().x);
}

}  // namespace orbel::app::ui
