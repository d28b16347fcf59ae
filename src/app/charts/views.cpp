/*
 * Draws the histogram and the scatterplot and turns a drag over either into a step on the node
 * set. A view reserves its area, paints axes and marks from the held ChartData, and keeps the
 * start of a drag between frames in a record under the plot's id. Positions pass through fractions
 * of the plot from 0 to 1: pointer fractions snap outward to bin or cell edges and then become
 * axis values. histogram_view returns the brushed range for its caller to apply, while
 * scatterplot_view starts its own job and applies its own brush.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/charts/views.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/charts/chart_job.hpp"
#include "app/charts/charts_state.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/lists/view_lists.hpp"
#include "app/state/app_state.hpp"
#include "app/state/node_sets.hpp"
#include "app/ui/side_tabs/chart_rows.hpp"
#include "app/ui/side_tabs/field_keys.hpp"
#include "app/kit/text_looks.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::charts {
namespace {

constexpr float kLabelSize = 11.0f;
constexpr float kTitleBand = 22.0f;  // above the plot: the Y title
constexpr float kAxisBand = 40.0f;   // below the plot: tick labels and the X title
constexpr ImU32 kBrushFill = IM_COL32(255, 255, 255, 16);
constexpr ImU32 kBrushEdge = IM_COL32(255, 255, 255, 150);
constexpr ImU32 kCrosshair = IM_COL32(255, 255, 255, 45);

// An empty span gives 0, which for the set counts means that there is no set to show.
std::uint64_t largest(std::span<std::uint64_t const> v) {
  std::uint64_t m = 0;
  for (auto x : v) m = std::max(m, x);
  return m;
}

// The gutter left of a plot for the labelled ticks.
// The width a chart is drawn at: the content width with room kept for the
// window's scrollbar whether it shows or not (in a window that can show
// one). A chart's height follows its width; had the scrollbar's coming taken
// that room, the content would get shorter, the scrollbar go and the charts
// grow back, and which of the two states a window settled in would depend
// on its first frames.
float chart_width() {
  float width = ImGui::GetContentRegionAvail().x;
  if (ImGuiWindow const* window = ImGui::GetCurrentWindowRead();
      window && !window->ScrollbarY && !(window->Flags & ImGuiWindowFlags_NoScrollbar))
    width -= ImGui::GetStyle().ScrollbarSize;
  return std::max(width, 1.0f);
}

// The width is the widest label, taken as at least 14, plus 10. A label 30 wide gives 40, one 9
// wide gives 24. Starting at -1 tells "no labels at all" from a label of width 0.
float gutter(std::vector<AxisTick> const& ticks) {
  float widest = -1.0f;
  for (auto const& t : ticks)
    if (t.label) widest = std::max(widest, measure_text(*t.label, kLabelSize).x);
  return widest < 0.0f ? 24.0f : std::max(widest, 14.0f) + 10.0f;
}

std::string axis_title(ChartAxis const& a, std::span<std::string const> results) {
  std::string const label = viewmodel::field_label(viewmodel::field_key(a.key), results);
  return a.log ? label + " (log)" : label;
}

// Not-a-number (a plot without width) counts as 0, before any index is made from it.
float clamp01(float f) { return f > 0.0f ? std::min(f, 1.0f) : 0.0f; }

// The parent's id seeds the hash, so the same name gives a separate record under each plot.
ImGuiID child_id(ImGuiID parent, std::string_view name) {
  return ImHashStr(name.data(), name.size(), parent);
}

// ImGui reports a missing mouse as an invalid position; that becomes nullopt, so no fraction or
// index is made from it.
std::optional<ImVec2> pointer() {
  ImVec2 const p = ImGui::GetIO().MousePos;
  if (!ImGui::IsMousePosValid(&p)) return std::nullopt;
  return p;
}

void draw_brush(Painter const& painter, ImRect band) {
  painter.rect_filled(band, 0.0f, kBrushFill);
  painter.rect_stroke(band, 0.0f, 1.0f, kBrushEdge, StrokeSide::Inside);
}

// The limits come before the cast because converting a float outside the target's range is
// undefined. Not-a-number fails the comparison and gives 0.
std::uint8_t byte_of(float v) { return v > 0.0f ? static_cast<std::uint8_t>(std::min(v, 255.0f)) : 0; }

}  // namespace

// The first key in this order wins: Ctrl with Shift adds, Alt with Shift subtracts. Without a key
// the brush replaces the set.
script::SetOp brush_mode(bool ctrl, bool alt, bool shift) {
  if (ctrl) return script::SetOp::Add;
  if (alt) return script::SetOp::Sub;
  if (shift) return script::SetOp::Intersect;
  return script::SetOp::Replace;
}

script::SetOp current_brush_mode() {
  ImGuiIO const& io = ImGui::GetIO();
  return brush_mode(io.KeyCtrl, io.KeyAlt, io.KeyShift);
}

// All ranges become terms of one source, so a brush over two axes is a single step on the node set
// and not two. A step that fails is reported as a notice.
void apply_brush(AppState& state, std::span<std::pair<std::string, BrushRange> const> ranges, script::SetOp mode) {
  script::RangeSource source;
  for (auto const& [key, range] : ranges) source.terms.push_back({chart_field_key(key), range.lo, range.hi});
  auto applied = apply_node_set_step(state, mode, std::move(source));
  if (!applied) push_notice(state, fmt::format("brush: {}", applied.error()), true);
}

// The axes must be those the job was started with, or the lookup would use another key and miss
// the recorded failure.
void chart_placeholder(AppState const& state, std::span<AxisSpec const> axes) {
  if (auto const* failed = failed_chart(state.charts, current_chart_key(state, axes))) {
    ui::styled_label(failed->message, kLabelSize, theme::kError, FontFamily::Proportional, 0.0f);
    return;
  }
  ui::binning_row();
}

// Ticks sit at the square root of their share of the peak, the scale of the histogram's bars: with
// a peak of 100, the value 25 lies at half height. A top of 0 counts as 1, which keeps the
// division defined.
std::vector<AxisTick> count_ticks(std::uint64_t top) {
  std::vector<AxisTick> ticks;
  double const peak = static_cast<double>(std::max<std::uint64_t>(top, 1));
  std::optional<double> before;
  for (double t : lists::sqrt_axis_values(peak)) {
    // A value equal to the one before it would draw the same label twice in one place.
    if (before && *before == t) continue;
    before = t;
    ticks.push_back({format_chart_number(t), static_cast<float>(std::sqrt(t / peak)), true});
  }
  return ticks;
}

// A width of 400 with a gutter of 40 gives 360 x 0.42 = 151.2. The limits take over below about
// 262 and above about 524 of remaining width.
float histogram_plot_height(float width, float g) { return std::clamp((width - g) * 0.42f, 110.0f, 220.0f); }
float scatter_plot_height(float width, float g) { return std::clamp((width - g) * 0.78f, 180.0f, 520.0f); }

// There is one fraction per edge, so one more than there are bins. Bars, hover and brush share
// this list and so agree on where a bin ends.
std::vector<float> edge_fractions(ChartData const& data) {
  std::vector<float> ef;
  ef.reserve(data.edges.size());
  for (double e : data.edges) ef.push_back(lists::axis_fraction(e, data.x.lo, data.x.hi));
  return ef;
}

std::size_t hovered_bin(std::span<float const> ef, float f) {
  // Without two edges there is no bin, and ef.size() - 2 could wrap around.
  if (ef.size() < 2) return 0;
  auto const k = static_cast<std::size_t>(std::upper_bound(ef.begin(), ef.end(), f) - ef.begin());
  return std::min(k == 0 ? 0 : k - 1, ef.size() - 2);
}

// Widens a range to whole bins and needs a <= b: a goes to the last edge at or below it, b to the
// first at or above. With edges 0, 0.25, 0.5 and 1, the range 0.3 to 0.4 gives edges 1 and 2. Two
// equal positions exactly on an edge give the same index twice, an empty range.
std::pair<std::size_t, std::size_t> snap_to_edges(std::span<float const> ef, float a, float b) {
  if (ef.empty()) return {0, 0};
  auto const after_a = static_cast<std::size_t>(std::upper_bound(ef.begin(), ef.end(), a) - ef.begin());
  std::size_t const j = after_a == 0 ? 0 : after_a - 1;
  auto const k = static_cast<std::size_t>(std::lower_bound(ef.begin(), ef.end(), b) - ef.begin());
  return {j, std::min(k, ef.size() - 1)};
}

std::string histogram_hover_text(ChartData const& data, std::size_t m) {
  if (m + 1 >= data.edges.size() || m >= data.counts.size()) return {};
  // Edges are in the axis's scale, so on a logarithmic axis an edge of 2 reads as 100.
  auto unit = [&](double e) { return data.x.log ? std::pow(10.0, e) : e; };
  double const p = unit(data.edges[m]), q = unit(data.edges[m + 1]);
  std::string range;
  // On a whole-number axis a narrow bin is named by one number: edges 2.5 and 3.5 read as 3. A
  // wider one shows the whole numbers it spans, so 2.5 to 5.5 reads as 3 – 5.
  if (data.x.integer && q - p < 1.5) range = format_chart_number(std::ceil(p));
  else if (data.x.integer) range = fmt::format("{} \u2013 {}", format_chart_number(std::ceil(p)), format_chart_number(std::floor(q)));
  else range = fmt::format("{} \u2013 {}", format_chart_number(p), format_chart_number(q));
  std::string set_part;
  if (largest(data.set_counts) > 0 && m < data.set_counts.size())
    set_part = fmt::format(", {} in the set", format_grouped_u64(data.set_counts[m]));
  return fmt::format("{}: {}{}", range, format_count(data.counts[m], "node", "nodes"), set_part);
}

// Cells are stored row by row, so column 3 of row 2 is cell 2 x kGridSide + 3. Positions past the
// end count as the last column or row, and an empty cell gives no text.
std::string scatter_cell_text(ChartData const& data, std::size_t column, std::size_t row) {
  std::size_t const cell = std::min(row, kGridSide - 1) * kGridSide + std::min(column, kGridSide - 1);
  if (cell >= data.counts.size() || data.counts[cell] == 0) return {};
  std::string set_part;
  if (largest(data.set_counts) > 0 && cell < data.set_counts.size())
    set_part = fmt::format(", {} in the set", format_grouped_u64(data.set_counts[cell]));
  return fmt::format("{} in this cell{}", format_count(data.counts[cell], "node", "nodes"), set_part);
}

// On a whole-number axis a mark may be larger than its cell and cover part of its neighbours; the
// distance between cell centres stays the same.
ImVec2 scatter_cell_size(ChartData const& data, float w, float s) {
  float const dx = w / static_cast<float>(kGridSide), dy = s / static_cast<float>(kGridSide);
  bool const whole_y = data.y && data.y->integer;
  return ImVec2(data.x.integer ? std::max(dx, 4.5f) : dx, whole_y ? std::max(dy, 4.5f) : dy);
}

std::optional<BrushRange> histogram_view(ChartData const& data, std::span<std::string const> stored_results) {
  // The loops below read ef[i + 1] for each bin and rely on there being exactly one more edge than
  // counts.
  if (data.edges.size() < 2 || data.counts.size() + 1 != data.edges.size()) return std::nullopt;
  std::size_t const bins = data.counts.size();
  // The top is at least 1 because bar heights are divided by it, while s_top may stay 0 to say
  // that there is no set.
  std::uint64_t const top = std::max<std::uint64_t>(largest(data.counts), 1);
  std::uint64_t const s_top = largest(data.set_counts);
  auto const y_ticks = count_ticks(top);
  float const g = gutter(y_ticks);
  float const width = chart_width();
  float const h = histogram_plot_height(width, g);
  Response const area = allocate(ImVec2(width, kTitleBand + h + kAxisBand), Sense::None, "##hist-area");
  ImRect const plot(area.rect.Min + ImVec2(g, kTitleBand),
                    ImVec2(area.rect.Max.x - 4.0f, area.rect.Min.y + kTitleBand + h));
  float const w = plot.GetWidth();
  ImGuiID const plot_id = ImGui::GetID("hist-plot");
  Response const r = interact(plot, Sense::Drag, plot_id);
  Painter const painter = Painter::current();

  draw_y_axis(painter, plot, y_ticks);
  auto const ef = edge_fractions(data);
  auto const at = pointer();
  std::optional<std::size_t> hovered;
  if (r.hovered && at) hovered = hovered_bin(ef, (at->x - plot.Min.x) / w);

  // Bars are fainter when the set's line is drawn over them.
  ImU32 const idle = s_top > 0 ? IM_COL32(255, 255, 255, 60) : IM_COL32(255, 255, 255, 110);
  for (std::size_t i = 0; i < bins; ++i) {
    if (data.counts[i] == 0) continue;
    float const xl = plot.Min.x + ef[i] * w, xr = plot.Min.x + ef[i + 1] * w;
    // A bin with a quarter of the top count reaches half the height, in step with count_ticks.
    float const y = plot.Max.y - std::sqrt(static_cast<float>(data.counts[i]) / static_cast<float>(top)) * h;
    // Half a pixel is cut from each side to part the bars, but a very narrow bin still keeps half
    // a pixel of width.
    painter.rect_filled(ImRect(ImVec2(xl + 0.5f, y), ImVec2(std::max(xl + 1.0f, xr - 0.5f), plot.Max.y)), 0.0f,
                        hovered == i ? IM_COL32(255, 255, 255, 190) : idle);
  }
  if (s_top > 0) {
    std::vector<ImVec2> line;
    line.reserve(bins);
    for (std::size_t i = 0; i < bins; ++i) {
      float const s = i < data.set_counts.size() ? static_cast<float>(data.set_counts[i]) : 0.0f;
      // The line is scaled to the set's own largest bin, so a small set still shows its shape, but
      // its height cannot be read off the node ticks.
      line.emplace_back(plot.Min.x + w * (ef[i] + ef[i + 1]) / 2,
                        plot.Max.y - std::sqrt(s / static_cast<float>(std::max<std::uint64_t>(s_top, 1))) * h);
    }
    painter.polyline(line, 1.5f, theme::kText);
  }
  draw_x_axis(painter, plot, axis_ticks(data.x, w));
  draw_axis_titles(painter, plot, axis_title(data.x, stored_results), "nodes (\u221a scale)");

  std::optional<BrushRange> brushed;
  // The start is kept as a fraction and not in pixels, so it holds its place on the axis if the
  // plot is resized during a drag.
  auto& start = kit_record<std::optional<float>>(child_id(plot_id, "brush"));
  if (r.drag_started && at) start = clamp01((at->x - plot.Min.x) / w);
  if (start && at) {
    float const now = clamp01((at->x - plot.Min.x) / w);
    // Ordering the two ends makes a drag to the left work like one to the right, as snap_to_edges
    // needs.
    auto const [j, k] = snap_to_edges(ef, std::min(*start, now), std::max(*start, now));
    draw_brush(painter, ImRect(ImVec2(plot.Min.x + ef[j] * w, plot.Min.y), ImVec2(plot.Min.x + ef[k] * w, plot.Max.y)));
    if (r.drag_stopped && ef[k] > ef[j]) brushed = BrushRange{axis_value(data.x, ef[j]), axis_value(data.x, ef[k])};
  }
  // This comes after the brush is read, which still needs the start on the frame of release. The
  // second case clears a start whose drag ended without a reported stop, so that it cannot go on
  // as a brush.
  if (r.drag_stopped || (start && !r.held && !r.drag_started)) start.reset();
  if (hovered) on_hover_text(r, histogram_hover_text(data, *hovered));
  return brushed;
}

void scatterplot_view(AppState& state) {
  auto& charts = state.charts;
  std::array<AxisSpec, 2> const axes{AxisSpec{charts.scatter_x, charts.x_log}, AxisSpec{charts.scatter_y, charts.y_log}};
  start_chart_job(state, axes, ChartKind::Scatterplot);
  // The copied pointer keeps the references to the data and its Y axis valid to the end, even if
  // applying the brush leads to the slot being replaced.
  auto const data_ptr = charts.chart_data[static_cast<std::size_t>(ChartKind::Scatterplot)];
  // The grid loop indexes the counts without further checks, so their number must match the grid
  // first.
  if (!data_ptr || !data_ptr->y || data_ptr->counts.size() != kGridSide * kGridSide) {
    chart_placeholder(state, axes);
    return;
  }
  ChartData const& data = *data_ptr;
  ChartAxis const& ya = *data.y;

  float const width = chart_width();
  // Gutter and height depend on each other: labels set the gutter, the gutter sets the height, and
  // the height sets the ticks. A guessed height gives a first gutter and from it the final height;
  // the larger of the two gutters then leaves room for the final labels.
  float const g1 = gutter(axis_ticks(ya, std::clamp(0.75f * width, 180.0f, 520.0f)));
  float const s = scatter_plot_height(width, g1);
  auto const y_ticks = axis_ticks(ya, s);
  float const g = std::max(g1, gutter(y_ticks));
  Response const area = allocate(ImVec2(width, s + kTitleBand + kAxisBand), Sense::None, "##sc-area");
  ImRect const plot(area.rect.Min + ImVec2(g, kTitleBand),
                    ImVec2(area.rect.Max.x - 4.0f, area.rect.Min.y + kTitleBand + s));
  float const w = plot.GetWidth();
  Painter const painter = Painter::current();

  // The button lies in the title band above the plot, so it does not compete with the plot for a
  // drag.
  ImRect const swap_rect(ImVec2(area.rect.Max.x - 22.0f, area.rect.Min.y), ImVec2(area.rect.Max.x - 2.0f, area.rect.Min.y + 18.0f));
  Response const swap = interact(swap_rect, Sense::Click, ImGui::GetID("sc-swap"));
  paint_icon(painter, ImRect(swap_rect.Min + ImVec2(3, 2), swap_rect.Max - ImVec2(3, 2)), IconKind::Sort,
             swap.hovered ? theme::kText : theme::kHint);
  on_hover_text(swap, "Swap the axes");

  ImGuiID const plot_id = ImGui::GetID("sc-plot");
  Response const r = interact(plot, Sense::Drag, plot_id);
  draw_y_axis(painter, plot, y_ticks);
  draw_x_axis(painter, plot, axis_ticks(data.x, w));
  std::span<std::string const> results;
  if (state.workspace) results = state.workspace->stored_results;
  draw_axis_titles(painter, plot, axis_title(data.x, results), axis_title(ya, results));

  // Density grid, bottom row first.
  float const dx = w / static_cast<float>(kGridSide), dy = s / static_cast<float>(kGridSide);
  ImVec2 const cell = scatter_cell_size(data, w, s);
  // Shades follow the logarithm of the counts, so sparse cells still show beside a very full one.
  // A set_big of 0 means no cell has nodes of the set and selects the wider grey range below.
  float const big = std::max(std::log1p(static_cast<float>(largest(data.counts))), 1e-6f);
  float const set_big = std::log1p(static_cast<float>(largest(data.set_counts)));
  for (std::size_t row = 0; row < kGridSide; ++row) {
    for (std::size_t col = 0; col < kGridSide; ++col) {
      std::size_t const i = row * kGridSide + col;
      if (data.counts[i] == 0) continue;
      // Row 0 is at the bottom while screen y grows downwards, hence the subtraction.
      ImVec2 const c(plot.Min.x + (static_cast<float>(col) + 0.5f) * dx,
                     plot.Max.y - (static_cast<float>(row) + 0.5f) * dy);
      std::uint64_t const in_set = i < data.set_counts.size() ? data.set_counts[i] : 0;
      ImU32 colour;
      if (set_big > 0 && in_set > 0) {
        // Opacity starts above 0.35, so even a cell with a single node of the set stands out, and
        // rises to about 1 for the fullest.
        colour = IM_COL32(0xed, 0xed, 0xed, byte_of((std::log1p(static_cast<float>(in_set)) * 0.65f / set_big + 0.35f) * 255.0f));
      } else {
        float const f = std::log1p(static_cast<float>(data.counts[i])) / big;
        // Beside a set the other cells stay dim, from 40 to 100. Without one they run from 55 to
        // 205, and the power lifts the middle: f = 0.5 gives about 0.574 x 150 + 55 = 141.
        std::uint8_t const q = byte_of(set_big > 0 ? f * 60.0f + 40.0f : std::pow(f, 0.8f) * 150.0f + 55.0f);
        colour = IM_COL32(q, q, q, 255);
      }
      painter.rect_filled(ImRect(c - cell * 0.5f, c + cell * 0.5f), 0.0f, colour);
    }
  }

  // Brush.
  std::optional<std::array<BrushRange, 2>> brushed;
  auto const at = pointer();
  // The y fraction is turned round so that 0 is the bottom, as in the grid's rows.
  auto fractions = [&](ImVec2 p) { return ImVec2(clamp01((p.x - plot.Min.x) / w), clamp01((plot.Max.y - p.y) / s)); };
  auto& start = kit_record<std::optional<ImVec2>>(child_id(plot_id, "brush"));
  if (r.drag_started && at) start = fractions(*at);
  if (start && at) {
    ImVec2 const now = fractions(*at);
    auto snap = [](float a, float b) {
      // Rounding outwards takes in each cell the drag touches: 0.30 to 0.31 becomes 38/128 to
      // 40/128.
      return std::pair(std::floor(a * 128.0f) / 128.0f, std::ceil(b * 128.0f) / 128.0f);
    };
    auto const [ax, bx] = snap(std::min(start->x, now.x), std::max(start->x, now.x));
    auto const [ay, by] = snap(std::min(start->y, now.y), std::max(start->y, now.y));
    draw_brush(painter, ImRect(ImVec2(plot.Min.x + ax * w, plot.Max.y - by * s), ImVec2(plot.Min.x + bx * w, plot.Max.y - ay * s)));
    // A drag without extent on one of the axes selects nothing.
    if (r.drag_stopped && ax < bx && ay < by)
      brushed = std::array{BrushRange{axis_value(data.x, ax), axis_value(data.x, bx)},
                           BrushRange{axis_value(ya, ay), axis_value(ya, by)}};
  }
  if (r.drag_stopped || (start && !r.held && !r.drag_started)) start.reset();

  // Readout.
  if (r.hovered && at) {
    ImVec2 const f = fractions(*at);
    painter.line(ImVec2(at->x, plot.Min.y), ImVec2(at->x, plot.Max.y), 1.0f, kCrosshair);
    painter.line(ImVec2(plot.Min.x, at->y), ImVec2(plot.Max.x, at->y), 1.0f, kCrosshair);
    // The badges show the value exactly under the pointer, not the snapped edge a brush would use.
    draw_value_badge(painter, BadgeAlign::Centre, false, format_chart_number(axis_value(data.x, f.x)),
                     ImVec2(at->x, plot.Max.y + 3));
    draw_value_badge(painter, BadgeAlign::Right, true, format_chart_number(axis_value(ya, f.y)),
                     ImVec2(plot.Min.x - 3, at->y));
    // A pointer on the far edge has the fraction 1, which the minimum keeps in the last column or
    // row.
    auto const col = std::min<std::size_t>(kGridSide - 1, static_cast<std::size_t>(f.x * 128.0f));
    auto const row = std::min<std::size_t>(kGridSide - 1, static_cast<std::size_t>(f.y * 128.0f));
    on_hover_text(r, scatter_cell_text(data, col, row));
  }

  // End of frame: swap, then the brush.
  if (swap.clicked) {
    // Swapping last lets the whole frame use one order of axes. Field and scale move together, and
    // the next frame's request asks for the new order.
    std::swap(charts.scatter_x, charts.scatter_y);
    std::swap(charts.x_log, charts.y_log);
  }
  if (brushed) {
    // The keys come from the drawn data because the pickers may already name other axes, for one
    // after the swap just above.
    std::pair<std::string, BrushRange> const ranges[] = {{data.x.key, (*brushed)[0]}, {ya.key, (*brushed)[1]}};
    apply_brush(state, ranges, current_brush_mode());
  }
  chart_summary_line(data);
}

}  // namespace orbel::app::charts
