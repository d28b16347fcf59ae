/*
 * Draws the Output tab's sections: frame size, quality, and either the video or the still
 * settings, depending on the composition's mode. Edits go directly into the composition, and rows
 * that depend on others are drawn after them, so the frame count and the settings check already
 * reflect an edit made earlier in the same frame.
 */
#include "app/ui/render_panels/render_output_sections.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

#include "app/kit/numbers.hpp"
#include "app/render/animation_panel.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/kit/option_pickers.hpp"
#include "app/ui/render_panels/render_controls.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/kit/text_looks.hpp"
#include "compose/video_job.hpp"

namespace orbel::app::ui {
namespace {

using viewmodel::Quality;

// The chooser has the segmented control's look and geometry: 24 points high,
// at least 40 points a cell, cells 2 apart inside a 2-point margin.
constexpr std::array<SegmentOption<Quality>, 4> kQualityCells{{
    {"Draft", Quality::Draft, "One sample per pixel; edges sampled to a budget"},
    {"2\u00d72", Quality::Standard, "4 samples per pixel"},
    {"3\u00d73", Quality::High, "9 samples per pixel"},
    {"4\u00d74", Quality::Ultra, "16 samples per pixel"},
}};

// Order matters: format and frame rate come first because the frame count, the branch on the
// format and the final check read what those rows may just have changed.
void video_body(viewmodel::Composition& c) {
  viewmodel::Output& out = c.output;
  output_format_row(out);
  frame_rate_row(out.fps);
  key_value_row("Frames", video_frames_text(c));
  if (out.format == viewmodel::VideoFormat::Frames) {
    small_grey_label_wrapped("Numbered PNG frames and a manifest, in a folder you name.");
  } else {
    // Offered for encoded formats alone; with the Frames format the PNGs are the output itself,
    // and the stored choice is left as it is.
    ImGui::Checkbox("Keep the PNG frames", &out.keep_frames);
    small_grey_label_wrapped(
        "Frames are written beside the video until it is complete, so a cancelled or interrupted render resumes "
        "where it stopped.");
  }
  // The render button refuses with the same text.
  if (auto const checked = compose::check_video_settings(c); !checked)
    styled_label(checked.error().text(), 11.0f, theme::kWarning, FontFamily::Proportional,
                 std::max(ImGui::GetContentRegionAvail().x, 1.0f));
}

void image_body(viewmodel::Composition& c, compose::Timeline const& timeline) {
  // With no keyframes there is no moment to choose, so the row is left out and the stored time
  // stays untouched.
  if (timeline.empty()) return;
  // The group turns the label and the drag field into one item, so the hover test below covers
  // both; without it just the last widget would show the tooltip.
  ImGui::BeginGroup();
  still_moment_row(c.time, c.animation.duration);
  ImGui::EndGroup();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "The animation time the still shows.");
}

}  // namespace

std::string video_frames_text(viewmodel::Composition const& composition) {
  // Both parts are taken from the composition on each call and nothing is stored here, so the text
  // follows a change of rate or length at once.
  return fmt::format("{} ({})", format_grouped_u64(compose::frame_total(composition)),
                     render::format_playhead_time(composition.animation.duration));
}

void output_size_body(viewmodel::Output& output) {
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  // The drop-down and the two fields below edit the same pair of numbers. As it is drawn first, a
  // size picked here shows in the fields in the same frame.
  output_size_combo("##render-size", output.width, output.height);
  output_size_row(output);
  small_grey_label_wrapped(
      "Sizes in the look are relative to the frame, so a larger output shows the same picture in more detail.");
}

void output_quality_body(Quality& quality) {
  // The cell picked is written through the reference, so there is no result to pass on.
  segmented_control(quality, std::span<SegmentOption<Quality> const>(kQualityCells));
  small_grey_label_wrapped(
      "Every node and edge in scope is drawn at any quality but Draft. More samples smooth thin curves at the cost "
      "of render time.");
}

void output_frames_body(viewmodel::Composition& composition, compose::Timeline const& timeline) {
  if (composition.mode == viewmodel::Mode::Video) video_body(composition);
  else image_body(composition, timeline);
  // Stands outside the mode branch so stills and videos both show it; a composition with no
  // recorded destination has no such row.
  if (auto const& destination = composition.output.destination)
    key_value_row("Last saved to", destination->string());
}

}  // namespace orbel::app::ui
