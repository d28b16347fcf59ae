/*
 * Draws the histogram of active edges and edits the time window and the baseline from it.
 * `timeline_brush` turns a drag into two fractions of the histogram's width, snaps them to bins
 * and converts them to times with `timeline_window_of`; `timeline_compare_row` shows that window,
 * copies it to the baseline or clears either. Changes go straight into the caller's optionals and
 * raise `changed`, which is not lowered here, so the caller has to reset it. Between frames the
 * start of a drag lives in `kit_memory` under the brush's ID.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/bottom/timeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/ui/display_text.hpp"
#include "app/kit/text_looks.hpp"
#include "core/numeric.hpp"
#include "render/palette.hpp"

namespace orbel::app::ui {
namespace {

// Stands for "no drag under way". Every fraction from 0 to 1 is a possible start, so the mark lies
// outside them; test it with std::isnan, as NaN compares unequal even to itself.
constexpr float kNoDrag = std::numeric_limits<float>::quiet_NaN();

ImU32 with_alpha(ImU32 colour, std::uint8_t alpha) { return (colour & ~IM_COL32_A_MASK) | (ImU32(alpha) << IM_COL32_A_SHIFT); }

// Multiplied as doubles, so that many wide bins cannot overflow an integer.
double span_of(render::EdgeActivityHistogram const& h) {
  return static_cast<double>(h.counts.size()) * static_cast<double>(h.width);
}

std::string range_text(render::TimeWindow const& w) {
  return fmt::format("{} \u2013 {}", format_time_for_display(w.first), format_time_for_display(w.second));
}

// The end of the last bin, not its start: origin 100 with 10 bins of width 5 gives 150.
std::int64_t end_time(render::EdgeActivityHistogram const& h) {
  return core::saturating_round<std::int64_t>(static_cast<double>(h.origin) + span_of(h));
}

}  // namespace

// The two ends and the middle of one diverging scale. Shades and bars below call the same
// functions as the legend chips, so a changed colour changes in both places.
ImU32 only_baseline_colour() { return render::diverging_color(-1.0f); }
ImU32 both_colour() { return render::diverging_color(0.0f); }
ImU32 only_window_colour() { return render::diverging_color(1.0f); }

// The item's label is the same for every chip, so a caller drawing several must give each its own
// ID scope, as `timeline_compare_row` does.
void legend_chip(ImU32 colour, std::string_view text) {
  Response const chip = allocate(ImVec2(10.0f, 10.0f), Sense::Hover, "##legend-chip");
  Painter::current().rect_filled(chip.rect, 2.0f, colour);
  ImGui::SameLine();
  small_grey_label(text);
}

void timeline_compare_row(std::optional<render::TimeWindow>& window, std::optional<render::TimeWindow>& baseline,
                          bool& changed) {
  ImGui::PushID("timeline-compare");
  if (window) {
    label({range_text(*window), 12.0f, FontFamily::Proportional, theme::kText});
    ImGui::SameLine();
    // Only remembered here: the window is still needed for the baseline button and is reset after
    // it.
    bool const clear = kit_button({"All times", true, false, ButtonStyle::Quiet, std::nullopt}).clicked;
    // Offered only while there is no baseline; to replace one, the comparison has to be stopped
    // first.
    if (!baseline) {
      ImGui::SameLine();
      Response const keep = kit_button({"Use as baseline", true, false, ButtonStyle::Secondary, std::nullopt});
      on_hover_text(keep,
                    "Keep this window as the baseline, then select another: edges are coloured by whether they are "
                    "active in the baseline, the new window, or both.");
      if (keep.clicked && window) {
        // A copy. The window stays selected, so both cover the same range until another one is
        // dragged.
        baseline = window;
        changed = true;
      }
    }
    if (clear) {
      window.reset();
      changed = true;
    }
  } else {
    small_grey_label("all times: drag across the bars to select a window");
  }
  // Checked after the button above, so a baseline chosen in this frame already shows its legend.
  if (baseline) {
    ImGui::SameLine(0.0f, 8.0f);
    small_grey_label(fmt::format("baseline {}", range_text(*baseline)));
    ImGui::PushID("chips");
    // The numbered scopes keep the three equally labelled chips apart.
    ImGui::PushID(0);
    ImGui::SameLine();
    legend_chip(only_baseline_colour(), "only baseline");
    ImGui::PopID();
    ImGui::PushID(1);
    ImGui::SameLine();
    legend_chip(both_colour(), "both");
    ImGui::PopID();
    ImGui::PushID(2);
    ImGui::SameLine();
    legend_chip(only_window_colour(), "only window");
    ImGui::PopID();
    ImGui::PopID();
    ImGui::SameLine();
    if (kit_button({"Stop comparing", true, false, ButtonStyle::Quiet, std::nullopt}).clicked) {
      baseline.reset();
      changed = true;
    }
  }
  ImGui::PopID();
}

void timeline_end_label(render::EdgeActivityHistogram const& timeline) {
  std::string const end = format_time_for_display(end_time(timeline));
  std::string const untimed =
      timeline.null_starts > 0
          ? fmt::format("{} edges without a time (never in a window)  \u00b7", format_grouped_u64(timeline.null_starts))
          : std::string();
  float const spacing = ImGui::GetStyle().ItemSpacing.x;
  // Measured at 11, which has to be the size `small_grey_label` draws with, or the text misses the
  // right edge.
  float width = measure_text(end, 11.0f).x;
  if (!untimed.empty()) width += measure_text(untimed, 11.0f).x + spacing;
  // Puts the cursor behind the last item first, because the position read below is the leftmost
  // place this text may start.
  ImGui::SameLine();
  float const right = ImGui::GetWindowContentRegionMax().x;
  // With the right edge at 300 and a width of 120 the text starts at 180. If the line is already
  // filled up to 200 it starts there and runs over the edge instead of covering what stands before
  // it.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
  if (!untimed.empty()) {
    small_grey_label(untimed);
    ImGui::SameLine();
  }
  small_grey_label(end);
}

void timeline_time_row(render::EdgeActivityHistogram const& timeline) {
  small_grey_label(format_time_for_display(timeline.origin));
  timeline_end_label(timeline);
}

// Origin 1000 and 10 bins of width 60 span 600, so the fractions 0.2 and 0.5 give 1120 and 1300.
// The fractions are not clamped here; the brush passes them already within 0 to 1.
render::TimeWindow timeline_window_of(render::EdgeActivityHistogram const& timeline, double lo, double hi) {
  double const t0 = static_cast<double>(timeline.origin);
  double const span = span_of(timeline);
  return {core::saturating_round<std::int64_t>(t0 + lo * span), core::saturating_round<std::int64_t>(t0 + hi * span)};
}

// Paints from back to front: background, shaded ranges, bars, then the outline of a running drag.
// The window changes only when the drag ends, so `changed` is not raised for each pointer
// movement.
Response timeline_brush(render::EdgeActivityHistogram const& timeline, std::optional<render::TimeWindow>& window,
                        std::optional<render::TimeWindow> const& baseline, bool& changed) {
  ImVec2 const avail = ImGui::GetContentRegionAvail();
  // Taken explicitly because it also is the key under which the drag's start is stored.
  ImGuiID const id = ImGui::GetID("timeline_brush");
  Response const r = allocate(ImVec2(avail.x, std::max(avail.y, 48.0f)), Sense::Drag, id);
  Painter const painter = Painter::current();
  ImRect const rect = r.rect;
  float const width = rect.GetWidth();
  painter.rect_filled(rect, 3.0f, kit_hex(0xffffff09, true));

  std::size_t const n = timeline.counts.size();
  // Starts at 1, so that a histogram without any active edge does not divide by zero in the bar
  // scale.
  std::uint64_t max = 1;
  for (auto const c : timeline.counts) max = std::max(max, c);
  double const t0 = static_cast<double>(timeline.origin);
  double const span = span_of(timeline);
  // Clamped, so a window reaching beyond the histogram is shaded only up to its edge; without a
  // span every time maps to 0.
  auto fraction = [&](std::int64_t t) {
    double const f = span > 0.0 ? (static_cast<double>(t) - t0) / span : 0.0;
    return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
  };
  auto x_of = [&](double f) { return rect.Min.x + static_cast<float>(f) * width; };
  auto shade = [&](render::TimeWindow const& w, ImU32 colour) {
    painter.rect_filled(ImRect(x_of(fraction(w.first)), rect.Min.y, x_of(fraction(w.second)), rect.Max.y), 0.0f,
                        colour);
  };
  ImU32 window_shade = kit_hex(0xffffff14, true);
  if (baseline) {
    shade(*baseline, with_alpha(only_baseline_colour(), 50));
    // While comparing, the window takes its legend colour. Both shades are translucent, so where
    // they overlap the baseline still shows through.
    window_shade = with_alpha(only_window_colour(), 50);
  }
  if (window) shade(*window, window_shade);

  if (n > 0) {
    float const pitch = width / static_cast<float>(n);
    // Leaves a gap of half a pixel: a pitch of 4 gives bars 3.5 wide. With more bins than pixels
    // the bars keep a width of 0.5 and overlap rather than vanish.
    float const bar = std::max(pitch - 0.5f, 0.5f);
    // Ranges are half-open. With bins of width 10 from 0, the window 10 to 20 overlaps bin 1 only;
    // bins 0 and 2 merely touch it.
    auto overlaps = [&](std::size_t i, render::TimeWindow const& w) {
      double const from = t0 + static_cast<double>(i) * static_cast<double>(timeline.width);
      double const to = from + static_cast<double>(timeline.width);
      return from < static_cast<double>(w.second) && to > static_cast<double>(w.first);
    };
    // The bars go straight into the draw list, reserved in batches (each
    // below the 16-bit index limit): a plain quad per bar, as the toolkit
    // draws a filled rectangle without corners. The painter's clip is the
    // list's current one.
    ImU32 const outside = ImGui::GetColorU32(window ? kit_hex(0x464646) : kit_hex(0x787878));
    ImU32 const in_window = ImGui::GetColorU32(baseline ? only_window_colour() : theme::kText);
    ImU32 const in_baseline = ImGui::GetColorU32(only_baseline_colour());
    // The tallest bar ends 6 below the top edge; the minimum height of 48 keeps the scale
    // positive.
    double const scale = (rect.GetHeight() - 6.0f) / static_cast<double>(max);
    ImDrawList* list = painter.list();
    // At 4 vertices a bar, a batch needs at most 32768, half of what 16-bit indices reach.
    constexpr std::size_t kBatch = 8192;
    for (std::size_t first = 0; first < n; first += kBatch) {
      std::size_t const last = std::min(n, first + kBatch);
      int bars = 0;
      for (std::size_t i = first; i < last; ++i) bars += timeline.counts[i] != 0;
      if (bars == 0) continue;
      // Has to equal the quads written below, so both loops skip the same empty bins.
      list->PrimReserve(6 * bars, 4 * bars);
      for (std::size_t i = first; i < last; ++i) {
        std::uint64_t const c = timeline.counts[i];
        if (c == 0) continue;
        ImU32 colour = outside;
        // The window is tested first, so a bin lying in both ranges gets the window's colour.
        if (window && overlaps(i, *window)) {
          colour = in_window;
        } else if (baseline && overlaps(i, *baseline)) {
          colour = in_baseline;
        }
        float const h = static_cast<float>(static_cast<double>(c) * scale);
        float const x = rect.Min.x + static_cast<float>(i) * pitch;
        list->PrimRect(ImVec2(x, rect.Max.y - h), ImVec2(x + bar, rect.Max.y), colour);
      }
    }
  }

  ImGuiIO const& io = ImGui::GetIO();
  bool const pointer = ImGui::IsMousePosValid(&io.MousePos);
  auto pointer_fraction = [&] {
    float const f = width > 0.0f ? (io.MousePos.x - rect.Min.x) / width : 0.0f;
    return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
  };
  ImGuiStorage& memory = kit_memory();
  if (r.drag_started && pointer) memory.SetFloat(id, pointer_fraction());
  // A brush that has never been dragged has no entry yet and reads as no drag.
  float const start = memory.GetFloat(id, kNoDrag);
  if (!std::isnan(start) && pointer) {
    float const c = pointer_fraction();
    double const bins = static_cast<double>(n);
    // Ordered by size, so a drag to the left selects the same window as one to the right.
    double lo = std::min(start, c), hi = std::max(start, c);
    if (n > 0) {
      // With 10 bins a drag from 0.23 to 0.47 becomes 0.2 to 0.5. The outline below uses the
      // snapped ends, so it shows what a release will select.
      lo = std::floor(lo * bins) / bins;
      hi = std::ceil(hi * bins) / bins;
    }
    painter.rect_stroke(ImRect(x_of(lo), rect.Min.y, x_of(hi), rect.Max.y), 0.0f, 1.0f, theme::kText,
                        StrokeSide::Inside);
    if (r.drag_stopped) {
      memory.SetFloat(id, kNoDrag);
      // A drag within one bin selects that bin. Only when both ends fall on the same bin edge is
      // the range empty, and the old window then stays.
      if (lo < hi && n > 0) {
        window = timeline_window_of(timeline, lo, hi);
        changed = true;
      }
    }
  } else if (r.drag_stopped) {
    // Released without a valid pointer: the start is dropped, or the next frame would carry on a
    // drag that has ended.
    memory.SetFloat(id, kNoDrag);
  }

  if (r.hovered && pointer && n > 0) {
    // At the right edge the fraction is 1, which with 10 bins would index bin 10; the minimum
    // takes it back to bin 9.
    auto const bin = std::min(static_cast<std::size_t>(pointer_fraction() * static_cast<float>(n)), n - 1);
    auto const from = core::saturating_round<std::int64_t>(t0 + static_cast<double>(bin) * static_cast<double>(timeline.width));
    auto const to = core::saturating_round<std::int64_t>(t0 + static_cast<double>(bin + 1) * static_cast<double>(timeline.width));
    on_hover_text(r, fmt::format("{} \u2013 {}: {} edges active", format_time_for_display(from),
                                 format_time_for_display(to), format_grouped_u64(timeline.counts[bin])));
  }
  return r;
}

}  // namespace orbel::app::ui
