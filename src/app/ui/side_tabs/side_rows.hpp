#pragma once
// The rows the side panel's sections repeat per listed item: an analysis, a
// background job, the edge types caption and the overview's stat tiles. Each
// draws only; the section's controls for a row follow on the same line.
#include <cfloat>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/kit/facade.hpp"

namespace orbel::analysis {
class Analysis;
}

namespace orbel::app::ui {

// Starts a horizontal row at least `height` points high: the items that
// follow on the same line share it.
void begin_min_row(float height);

struct AnalysisRowInput {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  bool running = false;
  bool has_result = false;
  std::optional<std::string> unmet;  // why the open dataset cannot run it
};
AnalysisRowInput analysis_row_input(analysis::Analysis const& analysis, bool running, bool has_result,
                                    std::optional<std::string> unmet);

// Status mark (spinner while running, else a check for a stored result, else
// blank), then the title with its hover text. Returns the title's response.
Response analysis_row(AnalysisRowInput const& row);

// Progress states as the job's progress cell keeps them: below 4 still
// going (queued, running, cancelling).
inline constexpr std::uint8_t kJobFinished = 4;
inline constexpr std::uint8_t kJobFailed = 5;
inline constexpr std::uint8_t kJobCancelled = 6;

// `text` at `size` points, cut after its last whole character that leaves
// room for "…" when it is wider than `width`.
std::string fit_with_ellipsis(std::string_view text, float width, float size);

// Status mark and the label with its first character upper-cased, ending in
// "…" where the row's `width` cuts it.
Response job_row(std::string_view label, std::uint8_t state, float width = FLT_MAX);

// "by {}" in small grey.
Response edge_type_header(std::string_view by);

// One 46-point tile per (label, value) pair, `width` wide and `spacing`
// apart on one line.
void stat_tile_row(std::span<std::pair<std::string, std::string> const> tiles, float width, float spacing);

}  // namespace orbel::app::ui
