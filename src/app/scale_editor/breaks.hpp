#pragma once
// Editing the class breaks of a classified colour scale: the handles under
// the ramp, one row per class with its bounds, node count and merge button,
// and the footer with the class count or "Add break". Edited breaks are stored
// as custom breaks; only the class-count stepper keeps a computed method.
// UI thread only.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

#include "render/columns.hpp"
#include "render/style.hpp"

namespace orbel::app::scale_editor {

// The editor's copy of the mapped values' summary, taken every frame.
struct ScaleSummary {
  std::array<std::uint64_t, render::kHistogramBins> lin_bins{};
  std::array<std::uint64_t, render::kHistogramBins> log_bins{};
  double min = 0, max = 0, mean = 0;
  double min_positive = 0;  // not finite when no value is above 0
  std::uint64_t non_positive = 0;
};
ScaleSummary summary_of(render::ValueStats const& stats);

// The histogram's value axis: positions 0..1 over [lo, hi], in ln units when
// `log` (values <= 0 then sit at 0).
struct ScaleAxis {
  double lo = 0, hi = 1;
  bool log = false;
  double position(double value) const;   // t(v), clamped to 0..1
  double value_at(double position) const;
};
// Log mode only when asked and some value is above 0.
ScaleAxis scale_axis(ScaleSummary const& summary, bool log);

// A break snapped to two significant digits below the data's span; a whole
// number on whole-number data (whole min and max at least 10 apart).
double round_break(double value, ScaleSummary const& summary);

// Stores `breaks` as custom breaks: count = breaks + 1.
void store_custom_breaks(render::ColorMap& map, std::vector<double> breaks);

// The upper bounds of all but the last class.
std::vector<double> inner_breaks(std::span<render::ClassEntry const> classes);

// A break handle being dragged, kept in the ui memory under "break-drag".
struct BreakDrag {
  std::size_t index = 0;
  float position = 0;  // on the axis, 0..1
};
ImGuiID break_drag_key();

// The handles under the ramp of a histogram area whose top-left corner is
// `origin` and width `width`. A handle stops 0.004 of the width short of its
// neighbours. Returns the inner breaks with the released handle's break
// replaced by its rounded value, when a drag ended this frame.
std::optional<std::vector<double>> break_handles(ImVec2 origin, float width, ScaleAxis const& axis,
                                                 std::span<double const> inner, ScaleSummary const& summary);

// What the class rows did this frame.
struct ClassRows {
  std::vector<double> working;  // the inner breaks with committed bounds
  bool edited = false;
  std::optional<std::size_t> merge;  // break to remove
};
// One row per class: swatch, lower and upper bound, node count and, for
// custom breaks with more than 2 classes, a merge button.
ClassRows class_rows(render::ColorMap const& map, std::span<render::ClassEntry const> classes,
                     ScaleSummary const& summary);
// Applies a merge, else committed bounds, as custom breaks (sorted in the
// total order, equal neighbours dropped); true when the map changed.
bool apply_class_rows(render::ColorMap& map, ClassRows rows);

// The footer: the hint without classes, "Add break" for custom breaks, the
// class-count stepper (2 ... 12) for computed methods. True on a change.
bool class_footer(render::ColorMap& map, std::span<render::ClassEntry const> classes,
                  ScaleSummary const* summary);

}  // namespace orbel::app::scale_editor
