/*
 * Draws the tour card's pieces and maps between steps and chapters by summing the step counts in
 * `kTourChapters`. The current step comes in by value, and clicks go out through flags and an
 * optional that are set but never cleared here, so the caller resets them. The bar and the header
 * both derive their chapter positions from the same table, so a change to it moves both.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/tour_pieces.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/kit/row_layout.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kBarWidth = 128.0f;
constexpr float kBarHeight = 24.0f;
// With four chapters, 116 + 3 · 4 = 128 fills the bar exactly; another number of chapters needs a
// new share.
constexpr float kSegmentsWidth = 116.0f;  // the steps' share; the three gaps take the rest
constexpr float kSegmentGap = 4.0f;
constexpr float kSegmentHeight = 3.0f;
constexpr float kSegmentReach = 8.0f;  // clickable above and below the thin segment

}  // namespace

// `first` becomes the end of chapter `i` before the comparison. With 7, 3, 4 and 3 steps the ends
// are 7, 10, 14 and 17, so step 9 falls in chapter 1 and step 10 opens chapter 2.
std::size_t tour_chapter_of(std::size_t step) {
  std::size_t first = 0;
  for (std::size_t i = 0; i < kTourChapters.size(); ++i) {
    first += kTourChapters[i].steps;
    if (step < first) return i;
  }
  return kTourChapters.size() - 1;
}

// Sums the chapters before the given one: chapter 2 starts at 7 + 3 = 10.
std::size_t tour_chapter_first_step(std::size_t chapter) {
  std::size_t first = 0;
  for (std::size_t i = 0; i < std::min(chapter, kTourChapters.size()); ++i) first += kTourChapters[i].steps;
  return first;
}

void tour_chapter_bar(std::size_t current_step, std::optional<std::size_t>& jump_request) {
  // No sense of its own, so the segments inside it take the pointer.
  Response const bar = allocate(ImVec2(kBarWidth, kBarHeight), Sense::None, "##tour-chapter-bar");
  Painter const painter = Painter::current();
  // Centres the thin segment in the bar: 12 − 1.5 puts its top 10.5 below the bar's.
  float const t = bar.rect.GetCenter().y - kSegmentHeight * 0.5f;
  float x = bar.rect.Min.x;
  for (std::size_t i = 0; i < kTourChapters.size(); ++i) {
    TourChapter const& chapter = kTourChapters[i];
    float const n = static_cast<float>(chapter.steps);
    float const width = n * kSegmentsWidth / static_cast<float>(kTourStepCount);
    // The pointer area is 8 + 3 + 8 = 19 high, still inside the 24 of the bar. The index in the ID
    // keeps the segments apart.
    Response const r = interact(ImRect(x, t - kSegmentReach, x + width, t + kSegmentHeight + kSegmentReach),
                                Sense::Click, kit_id("tour-chapter", i));
    on_hover_text(r, chapter.title);

    ImRect const segment(x, t, x + width, t + kSegmentHeight);
    painter.rect_filled(segment, 1.0f, r.hovered ? kit_hex(0xffffff3c, true) : kit_hex(0xffffff1f, true));
    std::size_t const first = tour_chapter_first_step(i);
    // The current step counts as done, hence the + 1. At step 8 the first chapter is full with 7,
    // the second shows 8 − 7 + 1 = 2 of 3, and the third 0. Comparing first keeps the unsigned
    // subtraction from wrapping.
    std::size_t const done =
        current_step < first ? 0 : std::min(current_step - first + 1, chapter.steps);
    if (done > 0) {
      float const filled = static_cast<float>(done) / n * width;
      painter.rect_filled(ImRect(x, t, x + filled, t + kSegmentHeight), 1.0f, theme::kText);
    }
    if (r.clicked && first != current_step) jump_request = first;
    x += width + kSegmentGap;
  }
}

// The response is returned so that `draw_at` can place the button in the header.
Response tour_end_button(bool& end_requested) {
  Response const r = icon_button(IconKind::Close, false, "End the tour");
  if (r.clicked) end_requested = true;
  return r;
}

void tour_step_header(std::size_t current_step, bool& end_requested) {
  float const width = ImGui::GetContentRegionAvail().x;
  Response const row = allocate(ImVec2(width, 22.0f), Sense::None, "##tour-step-header");
  // Steps count from 0 but are shown from 1; the clamp makes anything past the end read "17 of
  // 17".
  std::size_t const step = std::min(current_step, kTourStepCount - 1);
  std::string const text = fmt::format("{}  \u00b7  {} of {}", kTourChapters[tour_chapter_of(step)].title, step + 1,
                                       kTourStepCount);
  float const h = measure_text(text, 11.0f).y;
  Painter::current().text(ImVec2(row.rect.Min.x, row.rect.GetCenter().y - h * 0.5f), text, 11.0f, theme::kHint);
  // The button gets a square slot at the right, as wide as the row is high.
  draw_at(ImVec2(row.rect.Max.x - 22.0f, row.rect.Min.y), [&] { return tour_end_button(end_requested); });
}

void tour_welcome_actions(bool& open_bundle, bool& import_data) {
  KitButton const open{.text = "Open bundle\u2026", .compact = true, .style = ButtonStyle::Secondary,
                       .icon = IconKind::Folder};
  KitButton const import{.text = "Import data\u2026", .compact = true, .style = ButtonStyle::Secondary,
                         .icon = IconKind::Download};
  // Each flag is tested on its own and only ever raised, so an earlier request is kept.
  if (kit_button(open).clicked) open_bundle = true;
  ImGui::SameLine(0.0f, 6.0f);
  if (kit_button(import).clicked) import_data = true;
}

}  // namespace orbel::app::ui
