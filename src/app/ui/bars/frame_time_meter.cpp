/*
 * Draws the 95th-percentile label and, to its right, a sparkline of recent frame times. The
 * shorter frame_time_meter works out the figures and passes them to the longer one, which picks
 * the colour, handles hovering and calls paint_sparkline. frame_time_meter_width repeats the
 * drawing's sum of label, 6-point gap and chart, so the two must change together.
 */
#include "app/ui/bars/frame_time_meter.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <vector>

#include "app/lists/panel_lists.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/bars/status_items.hpp"

namespace orbel::app::ui {
namespace {

std::string p95_text(FrameTimeFigures const& f) { return fmt::format("{:.1f} ms", f.p95); }

void paint_sparkline(Painter const& painter, ImRect area, std::deque<float> const& frame_times, ImU32 dot) {
  // The 60 fps budget: 1.5-point dashes every 4 points, the last cut at the edge.
  float const y = std::round(area.GetCenter().y) + 0.5f;
  for (float x = area.Min.x; x < area.Max.x; x += 4.0f)
    painter.line(ImVec2(x, y), ImVec2(std::min(x + 1.5f, area.Max.x), y), 1.0f, IM_COL32(255, 255, 255, 13));

  // Limits the count to what is held; stepping back further than that from end() would leave the
  // deque.
  std::size_t const m = std::min<std::size_t>(frame_times.size(), 90);
  std::vector<float> newest(frame_times.end() - static_cast<std::ptrdiff_t>(m), frame_times.end());
  auto const points = lists::frame_chart_points(newest, {area.Min.x, area.Min.y, area.Max.x, area.Max.y});
  if (points.size() >= 2) {
    std::vector<ImVec2> positions;
    std::vector<ImU32> colours;
    std::vector<std::uint32_t> indices;
    positions.reserve(points.size() * 2);
    // Each point gives two vertices, one on the curve and one straight below it on the bottom
    // edge, so point i owns vertices 2i and 2i + 1.
    for (auto const& p : points) {
      positions.emplace_back(p.x, p.y);
      positions.emplace_back(p.x, area.Max.y);
    }
    colours.assign(positions.size(), IM_COL32(255, 255, 255, 10));
    // Fills between neighbouring points with two triangles: for i = 1 they are 2, 3, 4 and 4, 3,
    // 5. Writing i + 1 on the left avoids an unsigned subtraction.
    for (std::uint32_t i = 0; i + 1 < points.size(); ++i) {
      std::uint32_t const a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
      indices.insert(indices.end(), {a, b, c, c, b, d});
    }
    painter.mesh(positions, colours, indices);
    std::vector<ImVec2> line;
    line.reserve(points.size());
    for (auto const& p : points) line.emplace_back(p.x, p.y);
    painter.polyline(line, 1.0f, theme::kHint);
  }
  // Outside the block above, so a single point, too few for a line, still shows its dot.
  if (!points.empty()) painter.circle_filled(ImVec2(points.back().x, points.back().y), 1.75f, dot);
}

}  // namespace

float frame_time_meter_width(FrameTimeFigures const& figures) {
  return measure_text(p95_text(figures), 11.0f).x + 6.0f + kMeterWidth;
}

float frame_time_meter(float left, float centre_y, std::deque<float> const& frame_times,
                       FrameTimeFigures const& figures) {
  // A p95 of exactly kSlowFrameMs still counts as normal. The colour serves both the label and the
  // sparkline's dot.
  ImU32 const colour = figures.p95 > kSlowFrameMs ? theme::kWarning : theme::kDim;
  Painter const painter = Painter::current();
  std::string const label = p95_text(figures);
  ImVec2 const size = measure_text(label, 11.0f);
  ImRect const label_rect(left, centre_y - size.y / 2, left + size.x, centre_y + size.y / 2);
  painter.text(label_rect.Min, label, 11.0f, colour);
  float const x = label_rect.Max.x + 6.0f;
  ImRect const area(x, centre_y - kMeterHeight / 2, x + kMeterWidth, centre_y + kMeterHeight / 2);
  Response const over_label = interact(label_rect, Sense::Hover, kit_id("frame-time-label"));
  Response const over_area = interact(area, Sense::Hover, kit_id("frame-time-chart"));
  if (over_label.hovered || over_area.hovered) {
    std::string const text = frame_time_text(figures);
    on_hover_text(over_label, text);
    on_hover_text(over_area, text);
  }
  paint_sparkline(painter, area, frame_times, colour);
  return area.Max.x - left;
}

float frame_time_meter(float left, float centre_y, std::deque<float> const& frame_times) {
  auto const figures = frame_time_figures(frame_times);
  return figures ? frame_time_meter(left, centre_y, frame_times, *figures) : 0.0f;
}

}  // namespace orbel::app::ui
