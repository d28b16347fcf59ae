/*
 * Lays out one analysis result from top to bottom: node columns, statistics, the plots of a "dist"
 * result, the summary and the footer. Plots are made in two stages: dist_plots joins the "fits"
 * rows with their "ccdf_" tables into plain records, then draw_dist_plot paints each record
 * through the axes taken from its own points. Tables pass through a cache that the caller owns,
 * keyed by result name and checked against the stored wall time. The text, table and axis helpers
 * do no drawing, so they can be called without an ImGui frame.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/result_view.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

#include <fmt/format.h>

#include "app/kit/numbers.hpp"
#include "app/lists/view_lists.hpp"
#include "app/ui/display_text.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/ui/side_tabs/result_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "app/ui/ui_ids.hpp"
#include "app/views/matrix.hpp"
#include "core/json/json.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kPlotHeight = 132.0f;
constexpr float kFrameRadius = 3.0f;
constexpr ImU32 kPointColour = IM_COL32(0xbe, 0xbe, 0xbe, 0xff);
constexpr ImU32 kTailColour = IM_COL32(0xf0, 0x9a, 0x40, 0xff);
constexpr std::size_t kSummaryCodePoints = 300;

// The pointer leads into the caller's span and is valid only as long as those tables are. With
// duplicate names the first one wins.
analysis::Table const* find_table(std::span<analysis::Table const> tables, std::string_view name) {
  auto const it = std::ranges::find(tables, name, &analysis::Table::name);
  return it == tables.end() ? nullptr : &*it;
}

std::optional<std::size_t> column_index(analysis::Table const& table, std::string_view name) {
  auto const it = std::ranges::find(table.columns, name);
  if (it == table.columns.end()) return std::nullopt;
  return static_cast<std::size_t>(it - table.columns.begin());
}

// A row may be shorter than its table's column list. The null returned then is accepted by
// number_of and text_of, which turn it into no value or an empty string.
json::Value const* cell(std::vector<json::Value> const& row, std::size_t column) {
  return column < row.size() ? &row[column] : nullptr;
}

// Tries the three numeric forms in turn, since each accessor answers only for its own form.
// Integers beyond 2^53 are rounded by the conversion to double.
std::optional<double> number_of(json::Value const* v) {
  if (v == nullptr) return std::nullopt;
  if (auto const* u = v->as_unsigned()) return static_cast<double>(*u);
  if (auto const* i = v->as_signed()) return static_cast<double>(*i);
  if (auto const* f = v->as_float()) return *f;
  return std::nullopt;
}

std::string text_of(json::Value const* v) {
  auto const* s = v != nullptr ? v->as_string() : nullptr;
  return s != nullptr ? *s : std::string();
}

// Premultiplied channels equal to their alpha mean white, here at 9/255 or about 3.5 % opacity.
ImU32 frame_fill() { return straight_from_premultiplied(9, 9, 9, 9); }

// Fractions are not clamped, so a value outside the axes maps outside `area`; draw_dist_plot
// relies on its clip rectangle for that.
ImVec2 plot_point(ImRect const& area, CcdfAxes const& axes, double x, double p) {
  return ImVec2(area.Min.x + static_cast<float>(axes.fx(x)) * area.GetWidth(),
                area.Min.y + static_cast<float>(axes.fy(p)) * area.GetHeight());
}

void draw_dist_plot(DistPlot const& plot) {
  muted_label(plot.title);
  float const width = ImGui::GetContentRegionAvail().x;
  // Space is reserved before the visibility test, so the content below keeps its place when the
  // plot is scrolled out of view.
  Response const frame = allocate(ImVec2(width, kPlotHeight), Sense::Hover, item_id("ccdf-plot", plot.title));
  Painter const painter = Painter::current();
  if (painter.visible(frame.rect)) {
    painter.rect_filled(frame.rect, kFrameRadius, frame_fill());
    // The bottom margin is 16 instead of 8 to leave room for the caption; a height of 132 leaves
    // 108 for the points.
    ImRect const area(frame.rect.Min + ImVec2(8.0f, 8.0f), frame.rect.Max - ImVec2(8.0f, 16.0f));
    CcdfAxes const axes = ccdf_axes(plot.points);
    // Points and tail stay inside the frame whatever the fit says; the clip
    // is set once for all of them.
    ImGui::PushClipRect(frame.rect.Min, frame.rect.Max, true);
    Painter const inside = Painter::current();
    for (auto const& [x, p] : plot.points) inside.circle_filled(plot_point(area, axes, x, p), 1.5f, kPointColour);
    // A series without a drawable tail still shows its points. Passing the axes' own ly0 keeps the
    // line's end from falling below the plot area.
    if (auto const tail = tail_line(plot.points, plot.xmin, plot.alpha, axes.ly0)) {
      inside.line(plot_point(area, axes, tail->from.first, tail->from.second),
                  plot_point(area, axes, tail->to.first, tail->to.second), 1.5f, kTailColour);
    }
    ImGui::PopClipRect();
    std::string const caption = ccdf_caption(axes);
    float const h = measure_text(caption, 10.0f).y;
    painter.text(ImVec2(area.Min.x, frame.rect.Max.y - 5.0f - h), caption, 10.0f, theme::kHint);
  }
  if (!plot.verdict.empty()) label(medium_text(plot.verdict, 12.0f));
}

// The footer inside a filled frame with margins of 8: laid out on the upper
// channel first, the fill painted below it once its height is known. The
// splitter is its own, so the view may sit inside another split.
void framed_footer(analysis::Meta const& meta) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImVec2 const start = ImGui::GetCursorScreenPos();
  float const width = ImGui::GetContentRegionAvail().x;
  ImDrawListSplitter splitter;
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  ImGui::SetCursorScreenPos(start + ImVec2(8.0f, 8.0f));
  ImGui::BeginGroup();
  // The wrap position is window-local, hence GetCursorPosX and not the screen position. The 16
  // covers both side margins, and the floor of 1 keeps the position right of the cursor in a very
  // narrow panel.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width - 16.0f, 1.0f));
  result_footer(meta);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // Must be read directly after EndGroup, while the last item is still the whole group; the 8 is
  // the bottom margin.
  float const bottom = ImGui::GetItemRectMax().y + 8.0f;
  splitter.SetCurrentChannel(list, 0);
  Painter::current().rect_filled(ImRect(start, ImVec2(start.x + width, bottom)), kFrameRadius, frame_fill());
  splitter.Merge(list);
  // The cursor goes back to the corner so that one Dummy can claim the whole frame, margins
  // included. Without it the next item would start inside the bottom margin.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, bottom - start.y));
}

}  // namespace

// std::map keeps its nodes in place, so the returned reference survives inserts of other names. It
// still refers to this entry after a reload, but the tables behind it are replaced.
std::vector<analysis::Table> const& cached_result_tables(ResultViews& views, analysis::Meta const& meta,
                                                         TableLoader const& load) {
  auto it = views.find(meta.name);
  // Compared as stored, so a wall time that is not a number still matches
  // itself and the tables are not read again every frame.
  if (it != views.end() && std::bit_cast<std::uint64_t>(it->second.wall_seconds) ==
                               std::bit_cast<std::uint64_t>(meta.wall_seconds))
    return it->second.tables;
  ResultTables entry{meta.wall_seconds, {}};
  // `it` is held across this call and used afterwards, so the loader must not erase entries from
  // `views`.
  if (auto loaded = load(meta.name)) entry.tables = std::move(*loaded);
  if (it == views.end()) it = views.emplace(meta.name, std::move(entry)).first;
  else it->second = std::move(entry);
  return it->second.tables;
}

std::string display_name(std::string_view name) {
  std::string out(name);
  std::ranges::replace(out, '_', ' ');
  return out;
}

std::string stat_value_text(analysis::Stat const& stat) {
  if (!stat.null) return format_compact_number(stat.value);
  return fmt::format("{} (null {} ± {}, z {:.1f}, {} replicas)", format_compact_number(stat.value),
                     format_compact_number(stat.null->mean), format_compact_number(stat.null->sd), stat.null->z,
                     stat.null->replicas);
}

// Objects are refused because result_view gives them one row per key. A string summary keeps its
// JSON quotes, as the value is written out as JSON.
std::optional<std::string> summary_text(json::Value const& summary) {
  if (summary.is_null() || summary.as_object() != nullptr) return std::nullopt;
  auto const text = json::write_compact(summary);
  if (!text) return std::nullopt;
  return views::cut_code_points(*text, kSummaryCodePoints);
}

std::vector<DistPlot> dist_plots(std::span<analysis::Table const> tables) {
  std::vector<DistPlot> plots;
  analysis::Table const* fits = find_table(tables, "fits");
  if (fits == nullptr) return plots;
  auto const series = column_index(*fits, "series");
  auto const xmin = column_index(*fits, "xmin");
  auto const alpha = column_index(*fits, "alpha");
  auto const verdict = column_index(*fits, "verdict");
  // Columns are found by name, so their order in the table is free.
  if (!series || !xmin || !alpha || !verdict) return plots;
  for (auto const& row : fits->rows) {
    std::string const name = text_of(cell(row, *series));
    // The raw series name builds the table name and only the title is prettified: "in_degree"
    // reads "ccdf_in_degree" and is shown as "in degree".
    analysis::Table const* ccdf = find_table(tables, fmt::format("ccdf_{}", name));
    if (ccdf == nullptr) continue;
    auto points = lists::tail_fit_points(ccdf->rows);
    if (!lists::tail_fit_drawn(points)) continue;
    // A missing or non-numeric fit value does not drop the plot: the fallbacks equal the defaults
    // of DistPlot and give a tail falling as 1/x from x = 1.
    plots.push_back({display_name(name), std::move(points), number_of(cell(row, *xmin)).value_or(1.0),
                     number_of(cell(row, *alpha)).value_or(2.0), text_of(cell(row, *verdict))});
  }
  return plots;
}

// Needs a positive x. With lx0 = 0 and lx1 = 3, x = 10 lies at 1/3 of the width.
double CcdfAxes::fx(double x) const { return (std::log10(x) - lx0) / (lx1 - lx0); }
// Both logarithms are negative or zero, so P = 1 gives 0, the top, and smaller P moves down. With
// ly0 = -4, P = 0.01 gives -2 / -4 = 0.5.
double CcdfAxes::fy(double p) const { return std::log10(p) / ly0; }

// Takes the x range from the first and last point, so the points must be in ascending x. The
// defaults returned for no points already have non-zero spans.
CcdfAxes ccdf_axes(std::span<std::pair<double, double> const> points) {
  CcdfAxes axes;
  if (points.empty()) return axes;
  axes.lx0 = std::log10(points.front().first);
  // When all x are equal the span would be zero and fx would divide by it; the 1e-9 prevents that.
  axes.lx1 = std::max(std::log10(points.back().first), axes.lx0 + 1e-9);
  double low = 0.0;
  for (auto const& point : points) low = std::min(low, std::log10(point.second));
  // If every P is 1 the minimum stays 0; the tiny negative bound keeps fy from dividing by zero.
  axes.ly0 = std::min(low, -1e-9);
  return axes;
}

std::optional<TailLine> tail_line(std::span<std::pair<double, double> const> points, double xmin, double alpha,
                                  double ly0) {
  // Written as a negated comparison so that a NaN xmin is rejected too; `xmin <= 0.0` would let it
  // through.
  if (points.empty() || !(xmin > 0.0) || !std::isfinite(xmin)) return std::nullopt;
  auto const first = std::ranges::find_if(points, [&](auto const& point) { return point.first >= xmin; });
  if (first == points.end()) return std::nullopt;
  double const p0 = first->second;
  double const xe = points.back().first;
  // A power law is straight on log–log axes, so two end points are enough. With p0 = 0.5, xmin =
  // 10, xe = 1000 and alpha = 2.5 the product is 0.5 · 100^-1.5 = 0.0005; an ly0 of -3 lifts it to
  // 0.001.
  double const pe = std::max(p0 * std::pow(xe / xmin, 1.0 - alpha), std::pow(10.0, ly0));
  // Catches overflow to infinity, and also a NaN product, which std::max hands on because it
  // returns its first argument when the comparison is false.
  if (!std::isfinite(pe)) return std::nullopt;
  return TailLine{{xmin, p0}, {xe, pe}};
}

// The axes hold logarithms, so the x ends are raised back to plain values, while ly0 serves
// directly as the exponent: -3.6 is rounded to 1e-4.
std::string ccdf_caption(CcdfAxes const& axes) {
  return fmt::format("x {} … {} · P(X ≥ x) to 1e{:.0f} · log–log", format_compact_number(std::pow(10.0, axes.lx0)),
                     format_compact_number(std::pow(10.0, axes.lx1)), axes.ly0);
}

void result_view(analysis::Meta const& meta, ResultViews& views, TableLoader const& load,
                 std::optional<std::string>& colour_request) {
  for (std::size_t i = 0; i < meta.columns.size(); ++i) {
    // Skipped columns still count in `i`, so the index handed to the row is the position in
    // meta.columns, not among the rows shown.
    if (meta.columns[i].entity != analysis::ColumnEntity::Node) continue;
    result_column_row(colour_request, i, meta, meta.columns[i]);
  }
  for (auto const& [name, stat] : meta.stats) key_value_row(display_name(name), stat_value_text(stat));
  if (meta.analysis == "dist") {
    // Other analyses never reach the loader from here. The cache saves the loading only: the plot
    // records are built again on each call.
    for (DistPlot const& plot : dist_plots(cached_result_tables(views, meta, load))) draw_dist_plot(plot);
  }
  if (auto const* object = meta.summary.as_object()) {
    for (auto const& [key, value] : *object) key_value_row(display_name(key), format_json_cell(value));
  } else if (auto const text = summary_text(meta.summary)) {
    small_grey_label(*text);
  }
  framed_footer(meta);
}

}  // namespace orbel::app::ui
