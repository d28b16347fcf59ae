#include "app/scale_editor/editor.hpp"

#include <algorithm>
#include <cmath>

#include "render/classify.hpp"
#include "render/palette.hpp"

namespace orbel::app::scale_editor {

namespace {

ImU32 opaque(render::Rgba c) {
  c[3] = 1.0f;
  return render::pack_color_rgba8(c);  // red in the low byte, as ImU32
}

}  // namespace

ImU32 scale_colour_of_value(bool class_mode, std::span<double const> breaks, render::StyleMapping const& resolution,
                            ScaleSummary const& summary, double value) {
  auto const& classes = resolution.legend.classes;
  if (class_mode && !classes.empty()) {
    auto const above = std::upper_bound(breaks.begin(), breaks.end(), value) - breaks.begin();
    auto const index = std::min<std::size_t>(static_cast<std::size_t>(above), classes.size() - 1);
    return opaque(classes[index].color);
  }
  std::string const& name = resolution.legend.scale;
  render::ScaleKind kind = name == "Log" ? render::ScaleKind::Log
                           : name == "Sqrt" ? render::ScaleKind::Sqrt
                                            : render::ScaleKind::Linear;
  std::span<double const> points;
  if (resolution.legend.quantiles) {
    kind = render::ScaleKind::Quantile;
    points = *resolution.legend.quantiles;
  }
  // The shared position puts values <= 0 at the bottom of a log scale; here
  // they have no position.
  if (kind == render::ScaleKind::Log && !(value > 0)) return kNoPositionColour;
  auto const domain = resolution.legend.domain.value_or(std::pair{summary.min, summary.max});
  auto const t = render::scale_position(kind, domain, points, value);
  if (!t || resolution.palette.empty()) return kNoPositionColour;
  double const last = static_cast<double>(resolution.palette.size() - 1);
  double const index = std::clamp(std::round(static_cast<double>(*t) * 255.0), 0.0, std::min(255.0, last));
  return opaque(resolution.palette[static_cast<std::size_t>(index)]);
}

bool default_log_axis(ScaleSummary const& s) {
  if (!std::isfinite(s.min_positive)) return false;
  return s.max / s.min_positive > 100.0 || (s.max - s.min) * 0.15 > s.mean - s.min;
}

}  // namespace orbel::app::scale_editor
