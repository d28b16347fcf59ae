/*
 * Turns a computed axis into ticks and paints them, together with the axis titles, value badges
 * and the line of counts under a chart. axis_ticks picks round values, formats them with
 * format_chart_number and stores each position as a 0..1 fraction, which the two axis painters
 * scale to their plot rectangle. Both painters rely on ticks arriving in increasing position,
 * since they compare each label only with the last one drawn. No state survives a call. The define
 * has to precede the first ImGui include, because the badge code adds ImVec2 values with the
 * operators it enables.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/charts/axes.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/kit/numbers.hpp"
#include "app/lists/view_lists.hpp"
#include "app/kit/text_looks.hpp"

namespace orbel::app::charts {
namespace {

constexpr float kLabelSize = 11.0f;
// Grid lines are white at 9/255 opacity, fainter than the tick marks and axis lines at 22/255.
constexpr ImU32 kGrid = IM_COL32(255, 255, 255, 9);
constexpr ImU32 kTickMark = IM_COL32(255, 255, 255, 22);
constexpr ImU32 kTitle = theme::kDim;
constexpr ImU32 kBadgeFill = IM_COL32(0x1c, 0x1c, 0x1f, 255);

// Scaled text: the scientific exponent without "+" or leading zeros.
std::string scientific(double x) {
  std::string s = fmt::format("{:.1e}", x);
  auto const e = s.find('e');
  if (e == std::string::npos) return s;
  std::string exponent = s.substr(e + 1);
  bool const negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
  // Strips leading zeros but keeps the last digit: "04" becomes "4", and "00" becomes "0" because
  // the search finds nothing and the size bound takes over.
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return s.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

double label_value(ChartAxis const& a, float pos) { return axis_value(a, pos); }

bool near_whole(double v) {
  return std::fabs(v - std::round(v)) <= 1e-6 * std::max(std::fabs(v), 1.0);
}

// The tiny lower bound on the divisor keeps equal bounds from dividing by zero; a value equal to
// lo then lands at 0.
float fraction(double v, double lo, double hi) {
  return static_cast<float>((v - lo) / std::max(hi - lo, 1e-300));
}

}  // namespace

std::string trim_decimal_zeros(std::string s) {
  // Without this exit the loops below would eat significant zeros, turning "100" into "1".
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string format_chart_number(double x) {
  if (x == 0.0) return "0";
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  double const m = std::fabs(x);
  // Scaling divides x, not its magnitude, so the sign survives: -1500 gives "-1.50", then "-1.5k".
  if (m >= 1e9) return trim_decimal_zeros(fmt::format("{:.2f}", x / 1e9)) + "B";
  if (m >= 1e6) return trim_decimal_zeros(fmt::format("{:.2f}", x / 1e6)) + "M";
  if (m >= 1000) return trim_decimal_zeros(fmt::format("{:.2f}", x / 1000)) + "k";
  if (m < 0.001) return scientific(x);
  if (x == std::trunc(x)) return fmt::format("{:.0f}", x);
  // Keeps about three significant digits: 12.34 has a floored log10 of 1, so one decimal and
  // "12.3"; 0.01234 has -2, so four decimals and "0.0123".
  int const p = std::clamp(2 - static_cast<int>(std::floor(std::log10(m))), 0, 6);
  return trim_decimal_zeros(fmt::format("{:.{}f}", x, p));
}

std::optional<double> nice_tick_step(double span, double target) {
  double const raw = span / std::max(target, 1.0);
  // Splits the raw step into a power of ten and a factor, then rounds the factor up to 1, 2, 5 or
  // 10. A span of 100 with target 8 gives 12.5, that is 10 times 1.25, so the step is 20.
  double const p = std::pow(10.0, std::floor(std::log10(raw)));
  double const m = raw / p;
  double const step = p * (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10);
  // A span of 0 gives a power of 0 and a step of 0, and a negative span gives NaN; both end here
  // with no step.
  if (!std::isfinite(step) || !(step > 0)) return std::nullopt;
  return step;
}

double axis_value(ChartAxis const& a, double f) {
  // On a log axis the interpolation runs over exponents: bounds 0 and 4 at fraction 0.5 give 10^2,
  // so 100.
  double const v = a.lo + std::clamp(f, 0.0, 1.0) * (a.hi - a.lo);
  return a.log ? std::pow(10.0, v) : v;
}

std::vector<AxisTick> axis_ticks(ChartAxis const& a, float length) {
  // Aims at one labelled tick per 64 points, kept between 2 and 8: a length of 320 asks for 5.
  double const target = std::clamp(static_cast<double>(length) / 64.0, 2.0, 8.0);
  std::vector<AxisTick> ticks;
  double const span = a.hi - a.lo;
  if (!a.log) {
    if (auto step = nice_tick_step(span, target))
      for (double v : lists::linear_tick_values(a.lo, a.hi, *step))
        ticks.push_back({format_chart_number(v), fraction(v, a.lo, a.hi), true});
  } else if (span < 1) {
    // Less than a decade may hold no power of ten at all, so steps are chosen in data units and
    // only the positions are taken back to log10.
    double const low = std::pow(10.0, a.lo), high = std::pow(10.0, a.hi);
    if (auto step = nice_tick_step(high - low, target))
      for (double v : lists::linear_tick_values(low, high, *step))
        if (v > 0) ticks.push_back({format_chart_number(v), fraction(std::log10(v), a.lo, a.hi), true});
  } else if (std::isfinite(span)) {
    // Thins the decade labels, not the decade ticks: 12 decades with target 5 give ceil(2.4) = 3,
    // so every third exponent is labelled. The finite check above matters because casting an
    // infinity to an integer is undefined.
    auto const every = static_cast<long long>(std::max(1.0, std::ceil(span / target)));
    // Starting at the whole decade below lo lets a partly visible first decade still contribute
    // its minor ticks.
    auto const first = static_cast<long long>(std::floor(a.lo)), last = static_cast<long long>(std::ceil(a.hi));
    for (long long i = first; i <= last; ++i) {
      auto const d = static_cast<double>(i);
      // The slack keeps a decade that rounding has put just outside a bound.
      if (a.lo - 1e-9 <= d && d <= a.hi + 1e-9) {
        // C++ remainders take the dividend's sign, so the extra addition brings negative exponents
        // into 0..every-1: with every = 3, exponent -1 gives 2.
        long long const r = ((i % every) + every) % every;
        ticks.push_back({r == 0 ? std::optional(format_chart_number(std::pow(10.0, d))) : std::nullopt,
                         fraction(d, a.lo, a.hi), true});
      }
      // Minor ticks at 2 to 9 times the decade appear only up to four decades, and the 2 and 5
      // among them get labels only up to 2.5.
      if (span > 4) continue;
      for (int k = 2; k <= 9; ++k) {
        double const at = d + std::log10(static_cast<double>(k));
        if (!(at > a.lo && at < a.hi)) continue;
        bool const named = span <= 2.5 && (k == 2 || k == 5);
        ticks.push_back({named ? std::optional(format_chart_number(k * std::pow(10.0, d))) : std::nullopt,
                         fraction(at, a.lo, a.hi), false});
      }
    }
  }
  // Fractional steps make no sense on a whole-number axis. Values are recomputed from the stored
  // float positions, which is why near_whole allows some rounding.
  if (a.integer)
    std::erase_if(ticks, [&](AxisTick const& t) { return !near_whole(label_value(a, t.pos)); });
  return ticks;
}

void draw_x_axis(Painter const& painter, ImRect plot, std::vector<AxisTick> const& ticks) {
  float const w = plot.GetWidth();
  std::optional<float> last_right;
  for (auto const& t : ticks) {
    float const x = plot.Min.x + t.pos * w;
    float const length = t.major ? 4.0f : 2.0f;
    if (t.major) painter.line(ImVec2(x, plot.Min.y), ImVec2(x, plot.Max.y), 1.0f, kGrid);
    painter.line(ImVec2(x, plot.Max.y), ImVec2(x, plot.Max.y + length), 1.0f, kTickMark);
    if (!t.label) continue;
    ImVec2 const size = measure_text(*t.label, kLabelSize);
    // A label may overhang the plot by 4 on either side. The inner max keeps the upper limit from
    // falling below the lower one, which std::clamp does not allow, so a label too wide for the
    // plot starts at the left limit.
    float const left = std::clamp(x - size.x / 2, plot.Min.x - 4, std::max(plot.Min.x - 4, plot.Max.x + 4 - size.x));
    // Drops a label that would start within 8 of the previous one: after a right edge of 100, one
    // starting at 107 is skipped. Its mark and grid line are already drawn, and last_right stays
    // put.
    if (last_right && !(left > *last_right + 8)) continue;
    painter.text(ImVec2(left, plot.Max.y + 6), *t.label, kLabelSize, theme::kHint);
    last_right = left + size.x;
  }
  painter.line(ImVec2(plot.Min.x, plot.Max.y), ImVec2(plot.Max.x, plot.Max.y), 1.0f, kTickMark);
}

void draw_y_axis(Painter const& painter, ImRect plot, std::vector<AxisTick> const& ticks) {
  float const h = plot.GetHeight();
  std::optional<float> last_top;
  for (auto const& t : ticks) {
    // Screen y grows downwards, so position 0 sits at the plot's bottom edge and increasing ticks
    // climb.
    float const y = plot.Max.y - t.pos * h;
    float const length = t.major ? 4.0f : 2.0f;
    if (t.major) painter.line(ImVec2(plot.Min.x, y), ImVec2(plot.Max.x, y), 1.0f, kGrid);
    painter.line(ImVec2(plot.Min.x - length, y), ImVec2(plot.Min.x, y), 1.0f, kTickMark);
    if (!t.label) continue;
    ImVec2 const size = measure_text(*t.label, kLabelSize);
    // Keeps the label's centre between the plot's top and bottom edges, so half its height may
    // stick out.
    float const top = std::clamp(y - size.y / 2, plot.Min.y - size.y / 2, std::max(plot.Min.y, plot.Max.y) - size.y / 2);
    // Labels run upwards here, so the new label's bottom must lie more than 2 above the previous
    // label's top.
    if (last_top && !(top + size.y < *last_top - 2)) continue;
    painter.text(ImVec2(plot.Min.x - 7 - size.x, top), *t.label, kLabelSize, theme::kHint);
    last_top = top;
  }
  painter.line(ImVec2(plot.Min.x, plot.Min.y), ImVec2(plot.Min.x, plot.Max.y), 1.0f, kTickMark);
}

void draw_axis_titles(Painter const& painter, ImRect plot, std::string_view x_title, std::string_view y_title) {
  std::string const y = fmt::format("\u2191 {}", y_title);
  ImVec2 const ys = measure_text(y, kLabelSize);
  painter.text(ImVec2(plot.Min.x - 4, plot.Min.y - 8 - ys.y), y, kLabelSize, kTitle);
  std::string const x = fmt::format("{} \u2192", x_title);
  ImVec2 const xs = measure_text(x, kLabelSize);
  // Sits lower than the tick labels, which start 6 below the plot.
  painter.text(ImVec2(plot.Max.x - xs.x, plot.Max.y + 22), x, kLabelSize, kTitle);
}

void draw_value_badge(Painter const& painter, BadgeAlign align, bool centred_vertically, std::string_view text,
                      ImVec2 anchor) {
  // The 10 by 4 of padding is split evenly by the (5, 2) text offset below.
  ImVec2 const box = measure_text(text, kLabelSize) + ImVec2(10, 4);
  float const left = align == BadgeAlign::Left     ? anchor.x
                     : align == BadgeAlign::Centre ? anchor.x - box.x / 2
                                                   : anchor.x - box.x;
  float const top = centred_vertically ? anchor.y - box.y / 2 : anchor.y;
  ImRect const r(ImVec2(left, top), ImVec2(left, top) + box);
  painter.rect_filled(r, 3.0f, kBadgeFill);
  painter.rect_stroke(r, 3.0f, 1.0f, kTickMark, StrokeSide::Inside);
  painter.text(r.Min + ImVec2(5, 2), text, kLabelSize, theme::kText);
}

SummaryLine chart_summary(ChartData const& data) {
  SummaryLine line{format_count(data.total, "node", "nodes"), std::nullopt};
  // A histogram has no y axis, so only x decides the wording there.
  bool const any_log = data.x.log || (data.y && data.y->log);
  // On a log axis the nodes left out are also those whose value is 0 or
  // less (a degree of 0), which have a value: a log scale cannot place them.
  if (data.missing > 0)
    line.text += any_log ? fmt::format("  \u00b7  {} not drawn (no value, or \u2264 0 on a log scale)",
                                       format_grouped_u64(data.missing))
                         : fmt::format("  \u00b7  {} without a value", format_grouped_u64(data.missing));
  if (data.in_set > 0) line.text += fmt::format("  \u00b7  {} in the node set", format_grouped_u64(data.in_set));
  if (data.missing > 0) {
    line.hover = any_log ? "Nodes with no value, or a value \u2264 0 on a log axis, are not drawn."
                         : "Nodes with no value are not drawn.";
  }
  return line;
}

void chart_summary_line(ChartData const& data) {
  SummaryLine const line = chart_summary(data);
  Response const r = ui::small_grey_label(line.text);
  if (line.hover) on_hover_text(r, *line.hover);
}

}  // namespace orbel::app::charts
