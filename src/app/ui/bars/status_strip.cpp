/*
 * Builds the bar under the canvas from two halves that share one row. The left half is first made
 * as plain data from the draw statistics and then painted item by item; the right half is laid out
 * from the right end and reports where it begins. That position is the limit for the left half, so
 * the right half has to be drawn first in every frame. Notices, frame times and jobs are read
 * afresh from the application state on each call.
 */
#include "app/ui/bars/status_strip.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include <chrono>
#include <fmt/format.h>

#include "app/jobs/job_list.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/bars/frame_time_meter.hpp"
#include "app/kit/row_layout.hpp"
#include "store/failure_words.hpp"
#include "app/ui/bars/status_items.hpp"
#include "app/ui/dialogs/pending_dialog.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kGap = 8.0f;
constexpr ImU32 kFilterGrey = IM_COL32(0x9e, 0x9e, 0x9e, 0xff);


StripItem grey(std::string text, std::string hover = {}) {
  return {StripItem::Kind::Text, std::move(text), theme::kHint, std::move(hover)};
}
StripItem orange(std::string text, std::string hover = {}) {
  return {StripItem::Kind::Text, std::move(text), theme::kWarning, std::move(hover)};
}

}  // namespace

// Order matters: the drawing loop stops at the first item that doesn't fit, so the mode chip and
// node count come first and the filter count is the first to go in a narrow window.
std::vector<StripItem> status_strip_items(DrawStatistics const& d) {
  std::vector<StripItem> items;
  if (d.overview_mode) {
    items.push_back({StripItem::Kind::Chip, "Overview", theme::kDim,
                     "Dense areas are drawn as spatial cells over their members' footprint, lighter where more nodes "
                     "overlap (log scale). Zoom in to resolve them."});
    // With every node in view inside a group, "0 nodes +" says nothing.
    std::string const groups = fmt::format("{} of {}", format_count(d.groups_drawn, "group", "groups"),
                                           format_count(d.group_members, "node", "nodes"));
    items.push_back(grey(d.nodes_drawn == 0 ? groups
                                            : fmt::format("{} + {}", format_count(d.nodes_drawn, "node", "nodes"),
                                                          groups)));
  } else {
    items.push_back({StripItem::Kind::Chip, "Detail", theme::kDim, "every node in view is drawn individually"});
    items.push_back(grey(format_count(d.nodes_drawn, "node", "nodes")));
  }
  switch (d.edge_mode) {
    case EdgeMode::Individual:
      items.push_back(grey(fmt::format("\u00b7  {}", format_count(d.edges_drawn, "edge", "edges"))));
      // Omissions are separate orange items, added only when something was left out, so the grey
      // count before them stays the number of edges drawn.
      if (d.long_edges_omitted != 0)
        items.push_back(orange(format_count(d.long_edges_omitted, "long overlapping edge", "long overlapping edges") + " omitted",
                               "fill budget reached; zoom in to see them"));
      if (d.edge_budget_hit) items.push_back(orange("edge budget reached", "some visible edges are omitted"));
      break;
    case EdgeMode::Aggregated:
      items.push_back(grey(
          fmt::format("\u00b7  {} as {}", format_count(d.edges_aggregated, "edge", "edges"),
                      format_count(d.cell_connections, "cell-to-cell connection", "cell-to-cell connections")),
          fmt::format("Edges between the same two spatial cells are drawn as one connection carrying their count "
                      "(depth {}+). Overlapping edges add up on a log scale.",
                      d.aggregation_depth)));
      if (d.refining) items.push_back(grey(fmt::format("refining to depth {}\u2026", d.refine_depth)));
      if (d.weak_connections_omitted != 0)
        items.push_back(orange(format_count(d.weak_connections_omitted, "weakest connection", "weakest connections") + " omitted"));
      break;
    case EdgeMode::None:
      // With no edges drawn, the strip speaks only if edges are switched on and still being
      // computed; edges switched off add no text.
      if (d.edges_on && d.refining) items.push_back(grey("\u00b7  aggregate edges computing\u2026"));
      break;
  }
  // Presence is tested, not the value, so a filter that matches nothing still reads "filter: 0
  // shown".
  if (d.filter_shown)
    items.push_back(
        {StripItem::Kind::Text, fmt::format("\u00b7  filter: {} shown", format_grouped_u64(*d.filter_shown)), kFilterGrey, {}});
  return items;
}

std::optional<Notice> shown_notice(std::vector<Notice> const& notices, AppClock::time_point now) {
  if (notices.empty()) return std::nullopt;
  Notice const& newest = notices.back();
  // Only the last entry is considered, so an older notice doesn't come back once the newest
  // expires. The end is exclusive: at exactly time + kNoticeShownFor the notice is gone.
  if (now >= newest.time + kNoticeShownFor) return std::nullopt;
  return newest;
}

void status_strip(ImRect row, std::optional<DrawStatistics> const& statistics, AppState& state) {
  CursorScope const keep;
  bool const open = state.workspace && state.workspace->dataset;
  // The right part first (notices, the file dialog's button, jobs): the
  // counts stop where it begins rather than run under it in a narrow window.
  float const limit = status_strip_right(row, state) - kGap;
  if (open && statistics) {
    float x = row.Min.x;
    float const cy = row.GetCenter().y;
    Painter const painter = Painter::current();
    int index = 0;
    for (auto const& item : status_strip_items(*statistics)) {
      // A chip is its text and 5 points each side, 30 at least.
      float const text_width = measure_text(item.text, 11.0f).x;
      float const width = item.kind == StripItem::Kind::Chip ? std::max(text_width + 10.0f, 30.0f) : text_width;
      // Stops rather than skips, so a shorter later item can't appear without the ones before it.
      // With x at 250, a width of 60 and a limit of 300, the item would end at 310 and the left
      // part ends here.
      if (x + width > limit) break;
      if (item.kind == StripItem::Kind::Chip) {
        ImGui::SetCursorScreenPos(ImVec2(x, cy - 8.0f));
        Response const chip = tag_chip(item.text);
        on_hover_text(chip, item.hover);
        // The next item starts from the rectangle the chip really took, not from the width
        // estimated for the fit test.
        x = chip.rect.Max.x + kGap;
      } else {
        ImVec2 const size = measure_text(item.text, 11.0f);
        ImRect const r(x, cy - size.y / 2, x + size.x, cy + size.y / 2);
        painter.text(r.Min, item.text, 11.0f, item.colour);
        // The index gives each hover area its own id within the strip; it counts chips and items
        // without hover text too, so it equals the item's position in the list.
        if (!item.hover.empty()) on_hover_text(interact(r, Sense::Hover, kit_id("status-item", index)), item.hover);
        x = r.Max.x + kGap;
      }
      ++index;
    }
  }
}

// Each block takes a slot only if it has something to show, so the blocks further left move right
// when one is absent. The order of the blocks is their order on screen from the right end.
float status_strip_right(ImRect row, AppState& state) {
  CursorScope const keep;
  RightToLeft rtl(row, kGap);
  float const cy = row.GetCenter().y;
  if (auto const figures = frame_time_figures(state.frame_times))
    frame_time_meter(rtl.place(frame_time_meter_width(*figures), kMeterHeight).Min.x, cy, state.frame_times, *figures);
  if (auto const notice = shown_notice(state.notices, state.now())) {
    // Every notice reaches the person through the words table, whoever
    // pushed it: an error's display text never reaches the screen raw.
    std::string const text = store::screen_words(notice->text);
    // A long notice keeps the left part of the bar for its counts: it is
    // cut at its end, with the whole text on hover, never at its start.
    ImVec2 const size = measure_text(text, 11.0f);
    // It never runs past the row's left end: a narrow window cuts it shorter.
    float const room = std::min(std::max(120.0f, rtl.next_right() - (row.Min.x + row.GetWidth() * 0.35f)),
                                std::max(0.0f, rtl.next_right() - row.Min.x));
    // In a row from 0 to 1000 with the next slot ending at 900, a notice may take 900 - 350 = 550.
    // Ending at 400 it would get 50, raised to 120; ending at 80 the 120 is cut back to 80. A
    // shorter text takes only its own width.
    ImRect const r = rtl.place(std::min(size.x, room), size.y);
    Painter::current().text_ellipsis(ImVec2(r.Min.x, cy - size.y / 2), r.Max.x, text, 11.0f,
                                     notice->is_error ? theme::kError : theme::kDim);
    if (size.x > r.GetWidth())
      on_hover_text(interact(r, Sense::Hover, kit_id("status-notice")), text);
  }
  // A dialog of another program can end up behind the window (a window
  // manager that ignores its parent): it can always be closed from here.
  if (state.file_dialog.pending() && state.file_dialog.off_loop()) {
    ImVec2 const size = measure_text(kCloseDialogText, 11.0f);
    ImRect const r = rtl.place(size.x, size.y);
    Response const close = interact(r, Sense::Click, kit_id("close-file-dialog"));
    Painter::current().text(ImVec2(r.Min.x, cy - size.y / 2), kCloseDialogText, 11.0f,
                            close.hovered ? theme::kText : theme::kWarning);
    on_hover_text(close, fmt::format("“{}” is open in a window of its own: answer it there, or click to close it",
                                     state.file_dialog.pending_title()));
    // Cancelling comes last, because the hover text above still reads the pending dialog's title.
    if (close.clicked) cancel_file_dialog(state);
  }
  auto const running = collect_running_jobs(state.job_list);
  if (auto const text = running_jobs_text(running)) {
    // Must match what running_jobs_indicator draws: the text at size 11, the spacing that SameLine
    // adds, and a spinner of 11. A text 90 wide with a spacing of 8 reserves 109. A change to
    // either place needs the same change in the other.
    float const w = measure_text(*text, 11.0f).x + ImGui::GetStyle().ItemSpacing.x + 11.0f;
    ImRect const r = rtl.place(w, 11.0f);
    ImGui::SetCursorScreenPos(ImVec2(r.Min.x, cy - ImGui::GetTextLineHeight() * 0.5f));
    running_jobs_indicator(state);
  }
  // The next slot would end one gap left of the last one placed, so adding the gap back gives that
  // slot's left edge. The caller takes its own gap off again.
  return rtl.next_right() + kGap;
}

}  // namespace orbel::app::ui
