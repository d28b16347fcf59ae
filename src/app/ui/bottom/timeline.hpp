#pragma once
// The bottom panel's timeline: the window and baseline controls, the time
// labels above the bars, and the histogram of active edges with its brush.
// The window and the baseline belong to the view's edited edge selection;
// any change only raises `changed`, and the panel then starts the filter job.
#include <optional>
#include <string_view>

#include "app/kit/facade.hpp"
#include "render/filter.hpp"
#include "render/view.hpp"

namespace orbel::app::ui {

// Colours of the comparison: only in the baseline, in both, only in the window.
ImU32 only_baseline_colour();
ImU32 both_colour();
ImU32 only_window_colour();

// A 10 x 10 square of `colour` (corner radius 2), then `text` in small grey.
void legend_chip(ImU32 colour, std::string_view text);

// The window with "All times" and "Use as baseline", or the hint to drag;
// then the baseline with its legend and "Stop comparing".
void timeline_compare_row(std::optional<render::TimeWindow>& window, std::optional<render::TimeWindow>& baseline,
                          bool& changed);

// The start time on the left and `timeline_end_label` on the right.
void timeline_time_row(render::EdgeActivityHistogram const& timeline);
// On the current line, flush right: "{} edges without a time (never in a
// window)  ·" when some edges have none, then the end time of the last bin.
void timeline_end_label(render::EdgeActivityHistogram const& timeline);

// The bars over the whole available width (at least 48 high) with the window
// and baseline shaded; a drag across them selects a window snapped outwards
// to whole bins. Returns the histogram's response.
Response timeline_brush(render::EdgeActivityHistogram const& timeline, std::optional<render::TimeWindow>& window,
                        std::optional<render::TimeWindow> const& baseline, bool& changed);

// [round(t0 + lo S), round(t0 + hi S)) for fractions of the span S.
render::TimeWindow timeline_window_of(render::EdgeActivityHistogram const& timeline, double lo, double hi);

}  // namespace orbel::app::ui
