// ImVec2 arithmetic for this file.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/icons.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "app/lists/view_lists.hpp"

namespace orbel::app {

namespace {

using lists::Point2;

// Draws shapes given in grid units.
struct IconPen {
  Painter const& painter;
  lists::IconGrid grid;
  ImU32 colour;
  // In screen units already, so the helpers pass it on unscaled, unlike radii and coordinates.
  float stroke;

  // With the origin at (100, 50) and a unit of 0.5, grid point (12, 12) lands at (106, 56).
  ImVec2 at(float x, float y) const { return {grid.origin.x + x * grid.unit, grid.origin.y + y * grid.unit}; }
  void line(float x0, float y0, float x1, float y1) const { painter.line(at(x0, y0), at(x1, y1), stroke, colour); }
  void chain(std::initializer_list<Point2> pts, bool closed) const {
    std::vector<ImVec2> v;
    v.reserve(pts.size());
    for (Point2 p : pts) v.push_back(at(p.x, p.y));
    painter.polyline(v, stroke, colour, closed);
  }
  void circle(float cx, float cy, float r) const { painter.circle_stroke(at(cx, cy), r * grid.unit, stroke, colour); }
  void dot(float cx, float cy, float r) const { painter.circle_filled(at(cx, cy), r * grid.unit, colour); }
  void box(float x0, float y0, float x1, float y1, float r) const {
    // The corner radius is rounded to a whole number after scaling: 2 grid units at a unit of 0.6
    // give 1.2, hence 1, and at a unit of 0.2 they give 0, a square corner.
    float const radius = std::clamp(std::round(r * grid.unit), 0.0f, 255.0f);
    painter.rect_stroke(ImRect(at(x0, y0), at(x1, y1)), radius, stroke, colour, StrokeSide::Centre);
  }
  void arc(std::vector<ImVec2>& out, float cx, float cy, float rx, float ry, float a0, float a1, std::uint32_t n,
           bool skip_first = false) const {
    // The grid is handed over here, so the points come back in screen units and must not go
    // through at() again. They are appended to out, which lets one outline be built from several
    // arcs and curves.
    auto const pts = lists::icon_arc_points(grid, {cx, cy}, {rx, ry}, a0, a1, n);
    for (std::size_t i = skip_first ? 1 : 0; i < pts.size(); ++i) out.emplace_back(pts[i].x, pts[i].y);
  }
  void cubic(std::vector<ImVec2>& out, Point2 p0, Point2 p1, Point2 p2, Point2 p3) const {
    for (Point2 p : lists::icon_curve_points(grid, p0, p1, p2, p3)) out.emplace_back(p.x, p.y);
  }
  // Expects points already in screen units, as arc and cubic produce them; chain is the
  // counterpart for grid points.
  void path(std::vector<ImVec2> const& pts, bool closed) const { painter.polyline(pts, stroke, colour, closed); }
};

void draw_eye(IconPen const& pen) {
  // Each lid is an arc of a 22 x 19 ellipse whose centre lies 6.5 units
  // beyond the eye's middle line; the lids cross that line, and so meet, at
  // 43.2 degrees either side of the eye's axis. Arcs run further (216 to 324
  // degrees) overshoot the crossing and the outline doubles back through
  // two sharp turns there, whose joins stick out as spikes at icon size.
  float const meet = std::asin(6.5f / 9.5f) * 57.29578f;
  std::vector<ImVec2> upper, lower;
  // Angles are in degrees and grow clockwise on screen, since y points down. The upper lid runs
  // left to right from about (4, 12) to (20, 12), and the lower one returns right to left, so the
  // two join into a single loop.
  pen.arc(upper, 12, 18.5f, 11, 9.5f, 180 + meet, 360 - meet, 11);
  pen.arc(lower, 12, 5.5f, 11, 9.5f, meet, 180 - meet, 11);
  // The lower lid starts where the upper one ends and ends where it began.
  std::vector<ImVec2> lid(upper);
  // Both end points of the lower lid are already in the upper one. Leaving them out avoids
  // repeated points, and the closed path supplies the last segment back to the start. The lower
  // arc must hold at least two points for this range to be valid.
  lid.insert(lid.end(), lower.begin() + 1, lower.end() - 1);
  pen.path(lid, true);
  pen.circle(12, 12, 2.6f);
}

}  // namespace

void paint_icon(Painter const& painter, ImRect rect, IconKind kind, ImU32 colour) {
  // A NaN height means the icon takes its width as height, measured down from Min.y: x from 10 to
  // 26 with Min.y 20 gives height 16, centre 28 and a plot from 20 to 36. The test is on the
  // difference, so a NaN in either y value triggers it.
  float const height = std::isnan(rect.Max.y - rect.Min.y) ? rect.Max.x - rect.Min.x : rect.Max.y - rect.Min.y;
  float const cy = std::isnan(rect.Max.y - rect.Min.y) ? rect.Min.y + height * 0.5f : (rect.Min.y + rect.Max.y) * 0.5f;
  lists::PlotRect const plot{rect.Min.x, cy - height * 0.5f, rect.Max.x, cy + height * 0.5f};
  lists::IconGrid const grid = lists::icon_grid(plot);
  // Strokes scale with the icon but never drop below 0.9, so small icons stay legible: a unit of 1
  // gives 1.6, a unit of 0.5 would give 0.8 and gets 0.9.
  IconPen const pen{painter, grid, colour, std::max(1.6f * grid.unit, 0.9f)};
  switch (kind) {
    case IconKind::Graph:
      pen.circle(5, 6, 2.2f), pen.circle(19, 6, 2.2f), pen.circle(12, 18, 2.2f);
      // The lines stop at the rims of the circles (5 + 2.2 = 7.2), which keeps the rings empty
      // inside.
      pen.line(7.2f, 6, 16.8f, 6), pen.line(6.2f, 7.9f, 10.8f, 16.1f), pen.line(17.8f, 7.9f, 13.2f, 16.1f);
      break;
    case IconKind::Palette: {
      std::vector<ImVec2> p;
      // The outline is one loop whose pieces must stay in this order. It goes from the top (12, 3)
      // round the left side to (12, 21), through the notch to (17, 16.8), round the lower right
      // corner to (21, 12.8), and the last curve returns to (12, 3).
      pen.arc(p, 12, 12, 9, 9, -90, -270, 18);
      pen.cubic(p, {12, 21}, {13.2f, 21}, {13.7f, 20}, {13.2f, 19.1f});
      pen.cubic(p, {13.2f, 19.1f}, {12.6f, 18}, {13.2f, 16.8f}, {14.4f, 16.8f});
      p.push_back(pen.at(17, 16.8f));
      pen.arc(p, 17, 12.8f, 4, 4, 90, 0, 9);
      pen.cubic(p, {21, 12.8f}, {21, 7.4f}, {17, 3}, {12, 3});
      pen.path(p, true);
      pen.dot(7.5f, 11, 1.15f), pen.dot(10.5f, 7, 1.15f), pen.dot(15.5f, 7.5f, 1.15f);
      break;
    }
    case IconKind::Filter: pen.chain({{3, 4}, {21, 4}, {14, 12}, {14, 20}, {10, 18}, {10, 12}}, true); break;
    case IconKind::BarChart:
      pen.line(5, 20, 5, 12), pen.line(10, 20, 10, 5), pen.line(15, 20, 15, 9), pen.line(20, 20, 20, 15);
      break;
    case IconKind::Table:
      pen.box(3.5f, 4.5f, 20.5f, 19.5f, 1.5f);
      pen.line(3.5f, 9.5f, 20.5f, 9.5f), pen.line(3.5f, 14.5f, 20.5f, 14.5f), pen.line(9.5f, 9.5f, 9.5f, 19.5f);
      break;
    // The handle starts about 7.8 units from the centre, where the outer edge of a 1.6 wide stroke
    // on the radius 7 ring lies.
    case IconKind::Search: pen.circle(11, 11, 7), pen.line(16.5f, 16.5f, 21, 21); break;
    case IconKind::Pointer: pen.chain({{5, 3}, {19, 11}, {13, 13}, {11, 19}}, true); break;
    case IconKind::Lasso: {
      std::vector<ImVec2> p;
      // Three quarters of an ellipse, from the left over the top and right to the bottom at (12,
      // 17), where the tail line begins.
      pen.arc(p, 12, 11, 8, 6, 180, 450, 27);
      pen.path(p, false);
      pen.line(12, 17, 10, 21);
      break;
    }
    case IconKind::Refresh: {
      std::vector<ImVec2> p;
      // Starts at (21, 12), sweeps through the bottom, left and top, and stops near (18, 5.3). The
      // gap at the upper right leaves room for the arrow corner drawn next.
      pen.arc(p, 12, 12, 9, 9, 0, 311.8f, 32);
      pen.path(p, false);
      pen.chain({{21, 3}, {21, 9}, {15, 9}}, false);
      break;
    }
    case IconKind::Fit:
      pen.chain({{8, 3}, {3, 3}, {3, 8}}, false), pen.chain({{16, 3}, {21, 3}, {21, 8}}, false);
      pen.chain({{8, 21}, {3, 21}, {3, 16}}, false), pen.chain({{16, 21}, {21, 21}, {21, 16}}, false);
      break;
    case IconKind::Info: pen.circle(12, 12, 9), pen.line(12, 11, 12, 16), pen.dot(12, 8, 1); break;
    case IconKind::Share:
      pen.circle(18, 5, 3), pen.circle(6, 12, 3), pen.circle(18, 19, 3);
      // Each end lies 3 units from its circle's centre, thus on the rim: from (6, 12) to (8.6,
      // 13.5) is 2.6 across and 1.5 down.
      pen.line(8.6f, 13.5f, 15.4f, 17.5f), pen.line(15.4f, 6.5f, 8.6f, 10.5f);
      break;
    case IconKind::Plus: pen.line(12, 5, 12, 19), pen.line(5, 12, 19, 12); break;
    case IconKind::Minus: pen.line(5, 12, 19, 12); break;
    case IconKind::Close: pen.line(6, 6, 18, 18), pen.line(18, 6, 6, 18); break;
    case IconKind::ChevronDown: pen.chain({{6, 9}, {12, 15}, {18, 9}}, false); break;
    case IconKind::ChevronRight: pen.chain({{9, 6}, {15, 12}, {9, 18}}, false); break;
    case IconKind::ChevronLeft: pen.chain({{15, 6}, {9, 12}, {15, 18}}, false); break;
    case IconKind::ChevronUp: pen.chain({{6, 15}, {12, 9}, {18, 15}}, false); break;
    case IconKind::Check: pen.chain({{5, 12}, {10, 17}, {19, 7}}, false); break;
    case IconKind::Play: {
      // A filled shape that bypasses the stroke helpers, so its corners are converted by hand.
      // They run clockwise on screen, the winding ImGui expects for filled shapes.
      ImVec2 const tri[3] = {pen.at(6, 4), pen.at(20, 12), pen.at(6, 20)};
      painter.convex_filled(tri, colour);
      break;
    }
    case IconKind::Text: pen.line(6, 5, 18, 5), pen.line(12, 5, 12, 19), pen.line(9, 19, 15, 19); break;
    case IconKind::Folder: pen.chain({{3, 19}, {3, 5}, {9, 5}, {11, 7.5f}, {21, 7.5f}, {21, 19}}, true); break;
    case IconKind::Download:
      pen.line(12, 3, 12, 15);
      pen.chain({{7, 10}, {12, 15}, {17, 10}}, false);
      pen.chain({{4, 15}, {4, 20}, {20, 20}, {20, 15}}, false);
      break;
    case IconKind::Target: pen.circle(12, 12, 8.5f), pen.circle(12, 12, 3.5f); break;
    case IconKind::Sort:
      pen.line(8, 20, 8, 4), pen.chain({{4, 8}, {8, 4}, {12, 8}}, false);
      pen.line(16, 4, 16, 20), pen.chain({{12, 16}, {16, 20}, {20, 16}}, false);
      break;
    case IconKind::PanelLeft: pen.box(3, 4.5f, 21, 19.5f, 2), pen.line(9, 4.5f, 9, 19.5f); break;
    case IconKind::PanelBottom: pen.box(3, 4.5f, 21, 19.5f, 2), pen.line(3, 14, 21, 14); break;
    case IconKind::PanelRight: pen.box(3, 4.5f, 21, 19.5f, 2), pen.line(15, 4.5f, 15, 19.5f); break;
    case IconKind::Eye: draw_eye(pen); break;
    case IconKind::EyeOff: draw_eye(pen), pen.line(4, 20, 20, 4); break;
  }
}

Response icon_widget(IconKind kind, ImU32 colour, float size) {
  // The rectangle comes from the layout cursor, so allocation has to precede painting. The hover
  // sense lets a caller pass the response to on_hover_text.
  Response const r = allocate(ImVec2(size, size), Sense::Hover, "##icon");
  paint_icon(Painter::current(), r.rect, kind, colour);
  return r;
}

}  // namespace orbel::app
