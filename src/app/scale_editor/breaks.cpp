#include "app/scale_editor/breaks.hpp"

#include <algorithm>
#include <cmath>

namespace orbel::app::scale_editor {

ScaleSummary summary_of(render::ValueStats const& stats) {
  ScaleSummary s;
  s.lin_bins = stats.hist;
  s.log_bins = stats.hist_log;
  s.min = stats.min;
  s.max = stats.max;
  s.mean = stats.mean;
  s.min_positive = stats.pos_min;
  s.non_positive = stats.non_positive;
  return s;
}

double ScaleAxis::position(double value) const {
  double v = value;
  if (log) v = value > 0 ? std::log(value) : lo;
  double const t = (v - lo) / (hi - lo);
  if (std::isnan(t)) return 0.0;
  return std::clamp(t, 0.0, 1.0);
}

double ScaleAxis::value_at(double p) const {
  double const v = lo + p * (hi - lo);
  return log ? std::exp(v) : v;
}

ScaleAxis scale_axis(ScaleSummary const& summary, bool log) {
  if (log && std::isfinite(summary.min_positive) && summary.min_positive > 0) {
    double const lo = std::log(summary.min_positive);
    return {lo, std::max(std::log(summary.max), lo + 1e-9), true};
  }
  return {summary.min, std::max(summary.max, summary.min + 1e-12), false};
}

double round_break(double value, ScaleSummary const& summary) {
  double const span = std::max(std::fabs(summary.max - summary.min), 1e-12);
  double const step = std::pow(10.0, std::floor(std::log10(span)) - 2.0);
  double const r = std::round(value / step) * step;
  bool const whole = summary.min == std::trunc(summary.min) && summary.max == std::trunc(summary.max) &&
                     summary.max - summary.min >= 10.0;
  return whole ? std::round(r) : r;
}

void store_custom_breaks(render::ColorMap& map, std::vector<double> breaks) {
  render::Classes c;
  c.method = render::ClassMethod::Custom;
  c.count = static_cast<std::uint32_t>(breaks.size() + 1);
  c.breaks = std::move(breaks);
  map.classes = std::move(c);
}

std::vector<double> inner_breaks(std::span<render::ClassEntry const> classes) {
  std::vector<double> out;
  for (std::size_t i = 0; i + 1 < classes.size(); ++i) out.push_back(classes[i].hi);
  return out;
}

}  // namespace orbel::app::scale_editor
