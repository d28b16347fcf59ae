/*
 * Draws a prepared view as an SVG document and streams it to an output file. The drawing code
 * turns layout coordinates into canvas pixels and writes elements back to front, since SVG paints
 * later elements over earlier ones: background, edges, aggregate connections, group discs, nodes,
 * labels, legend, caption. Anything whose placed coordinates are not finite is left out. Groups,
 * edges and nodes are each put in a fixed order before they are written. The file step opens a
 * durable stream, lets the drawing write into it, and commits only when the drawing succeeded.
 */
#include "cli/headless/svg_render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <tuple>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "cli/headless/drawn_counts.hpp"
#include "cli/headless/legend_svg.hpp"
#include "cli/headless/step_log.hpp"
#include "core/durable_stream.hpp"
#include "render/columns.hpp"
#include "render/drawn_view.hpp"
#include "render/legend_rows.hpp"
#include "render/light_background.hpp"
#include "render/node_labels.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::cli::headless {

namespace {

// Layout coordinates to canvas pixels (layout y grows upwards).
struct Placement {
  double cx, cy, zoom, half_w, half_h;

  // Works in double and narrows last, so subtracting a large centre loses little precision. On an
  // 800 by 600 canvas with centre (10, 10) and zoom 2, the point (15, 15) lands at (410, 290):
  // right of the middle and above it.
  std::array<float, 2> operator()(float x, float y) const {
    return {static_cast<float>((static_cast<double>(x) - cx) * zoom + half_w),
            static_cast<float>(half_h - (static_cast<double>(y) - cy) * zoom)};
  }
};

// Callers test placed values because a finite layout coordinate can still overflow to infinity
// once scaled and narrowed to float.
bool finite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The gradient definitions and the circles' fills both build the name here, so they match; colour
// 0xff00 gives "g0000ff00".
std::string gradient_id(std::uint32_t color) { return fmt::format("g{:08x}", color); }

// Group indices in ascending key order (stable), as many as both lists cover.
std::vector<std::size_t> group_order(render::VisiblePacket const& packet) {
  // The shorter length keeps every index valid in both lists, for the comparison below and for
  // callers reading packet.groups.
  std::size_t const n = std::min(packet.groups.size(), packet.group_cells.size());
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return packet.group_cells[a] < packet.group_cells[b]; });
  return order;
}

// Used by both the gradient pass and the circle pass, so no circle refers to a gradient that was
// never defined.
bool group_drawable(render::GroupInstance const& g, Placement const& place, float radius) {
  auto p = place(g.x, g.y);
  return finite({p[0], p[1], radius});
}

// The spread is scaled by the square root of 2 and the zoom, then half a base node is added so
// that a group of zero spread stays visible at a positive node size. Spread 10, zoom 2 and a 4 px
// node give about 28.3 + 2 = 30.3 px.
float group_radius(render::GroupInstance const& g, float zoom, float base_node_px) {
  return g.spread * 1.4142135f * zoom + base_node_px * 0.5f;
}

}  // namespace

// The element calls return nothing that is checked here; the result of the whole drawing is the
// status from svg.finish().
core::Status write_svg(PreparedView const& prepared, CanvasSize canvas, render::Rgb background, bool legend,
                       SvgWriter::Sink sink) {
  SvgWriter svg(std::move(sink));
  auto const& packet = prepared.packet;
  auto const& style = prepared.view.style;
  auto const& mapping = prepared.columns;
  auto const& positions = *prepared.scene.positions;
  auto const& dataset = *prepared.scene.dataset;
  Placement const place{prepared.camera.center[0], prepared.camera.center[1], prepared.camera.zoom,
                        static_cast<double>(static_cast<float>(canvas.width)) * 0.5,
                        static_cast<double>(static_cast<float>(canvas.height)) * 0.5};
  float const zoom_f = static_cast<float>(prepared.camera.zoom);

  std::array<SvgAttr, 4> root{{{"xmlns", "http://www.w3.org/2000/svg"},
                               {"viewBox", fmt::format("0 0 {} {}", canvas.width, canvas.height)},
                               {"width", fmt::format("{}", canvas.width)},
                               {"height", fmt::format("{}", canvas.height)}}};
  svg.root(root);
  std::array<SvgAttr, 3> rect{{{"width", "100%"}, {"height", "100%"}, {"fill", svg_color(background)}}};
  svg.empty("rect", rect);

  // Gradients of the groups that are drawn, one per colour, in key order.
  std::vector<std::size_t> const groups = group_order(packet);
  // The set only answers whether a colour was met before, while the vector keeps first-met order,
  // so the output does not depend on hash iteration.
  std::vector<std::uint32_t> gradients;
  {
    std::unordered_set<std::uint32_t> seen;
    for (std::size_t i : groups) {
      auto const& g = packet.groups[i];
      if (!group_drawable(g, place, group_radius(g, zoom_f, style.base_node_px))) continue;
      if (seen.insert(g.color).second) gradients.push_back(g.color);
    }
  }
  if (gradients.empty()) {
    svg.empty("defs", {});
  } else {
    svg.open("defs", {});
    for (std::uint32_t color : gradients) {
      std::array<SvgAttr, 1> id{{{"id", gradient_id(color)}}};
      svg.open("radialGradient", id);
      std::string const c = svg_color_packed(color);
      std::array<SvgAttr, 3> first{{{"offset", "0%"}, {"stop-color", c}, {"stop-opacity", "0.9"}}};
      svg.empty("stop", first);
      std::array<SvgAttr, 3> last{{{"offset", "100%"}, {"stop-color", c}, {"stop-opacity", "0"}}};
      svg.empty("stop", last);
      svg.close("radialGradient");
    }
    svg.close("defs");
  }

  // Clamps to 0.02 to 1. fmax returns its other argument for a NaN, so a NaN alpha becomes 0.02
  // rather than reaching the file.
  float const alpha = std::fmin(1.0f, std::fmax(0.02f, style.edge_alpha));
  std::string const edge_width = svg_number(style.edge_px);
  // Undirected, an edge runs from the end shown first and the edges and
  // nodes are written in node-ID order, so the file's column and line order
  // change nothing in the drawing.
  render::ViewDrawing const drawing(prepared.scene.dataset, style.edge_norm);
  {
    for (std::uint32_t e : drawing.edge_order(packet.edge_ids)) {
      std::uint32_t u = 0, v = 0;
      // The size checks come before positions is indexed with either end.
      if (!drawing.edge_ends(e, u, v) || u >= positions.size() || v >= positions.size()) continue;
      auto const a = place(positions[u][0], positions[u][1]);
      auto const b = place(positions[v][0], positions[v][1]);
      if (!finite({a[0], a[1], b[0], b[1]})) continue;
      // The ink factor is given the edge's length in canvas pixels, after zoom, not its layout
      // length.
      float const ink = drawing.ink(u, v, std::hypot(double{b[0]} - a[0], double{b[1]} - a[1]));
      // A line has a single stroke colour, that of u, so the order of ends returned by edge_ends
      // decides which node colours the edge.
      std::array<SvgAttr, 7> line{{{"x1", svg_number(a[0])},
                                   {"y1", svg_number(a[1])},
                                   {"x2", svg_number(b[0])},
                                   {"y2", svg_number(b[1])},
                                   {"stroke", svg_color(render::drawn_node(mapping, style, u).color)},
                                   {"stroke-opacity", svg_number(alpha * ink)},
                                   {"stroke-width", edge_width}}};
      svg.empty("line", line);
    }
  }

  {
    std::vector<render::AggregateConnection> aggs;
    aggs.reserve(packet.aggs.size());
    // Non-finite ends are dropped before sorting because a NaN would break the strict weak
    // ordering that stable_sort requires.
    for (auto const& c : packet.aggs)
      if (finite({c.ax, c.ay, c.bx, c.by})) aggs.push_back(c);
    std::stable_sort(aggs.begin(), aggs.end(), [](auto const& l, auto const& r) {
      return std::tie(l.ax, l.ay, l.bx, l.by) < std::tie(r.ax, r.ay, r.bx, r.by);
    });
    for (auto const& c : aggs) {
      auto const a = place(c.ax, c.ay);
      auto const b = place(c.bx, c.by);
      // Opacity grows with the logarithm of the count and stops at 0.9. At alpha 0.2, a count of 1
      // gives about 0.34, while a count of 100 would give 1.12 and is capped.
      float const opacity = std::fmin(0.9f, (1.0f + std::log1p(c.count)) * alpha);
      // The factor runs from 1 to 4 and multiplies the edge width after clamping. A count of 1
      // gives 1 and 100 gives about 2.6; counts below 1 are treated as 1, which keeps the
      // logarithm from going negative.
      float const width =
          std::fmin(4.0f, std::fmax(1.0f, 1.0f + 0.35f * std::log(std::fmax(c.count, 1.0f)))) * style.edge_px;
      // The earlier filter looked at layout coordinates; this one catches values that overflow
      // during placement.
      if (!finite({a[0], a[1], b[0], b[1], opacity, width})) continue;
      std::array<SvgAttr, 7> line{{{"x1", svg_number(a[0])},
                                   {"y1", svg_number(a[1])},
                                   {"x2", svg_number(b[0])},
                                   {"y2", svg_number(b[1])},
                                   {"stroke", svg_color_packed(c.color_a)},
                                   {"stroke-opacity", svg_number(opacity)},
                                   {"stroke-width", svg_number(width)}}};
      svg.empty("line", line);
    }
  }

  for (std::size_t i : groups) {
    auto const& g = packet.groups[i];
    float const radius = group_radius(g, zoom_f, style.base_node_px);
    // Must stay the same test as in the gradient pass, with the same radius.
    if (!group_drawable(g, place, radius)) continue;
    auto const p = place(g.x, g.y);
    std::array<SvgAttr, 4> circle{{{"cx", svg_number(p[0])},
                                   {"cy", svg_number(p[1])},
                                   {"r", svg_number(radius)},
                                   {"fill", fmt::format("url(#{})", gradient_id(g.color))}}};
    svg.empty("circle", circle);
  }

  {
    for (std::uint32_t v : drawing.node_order(packet.node_ids)) {
      if (v >= positions.size()) continue;
      auto const p = place(positions[v][0], positions[v][1]);
      render::DrawnNode const node = render::drawn_node(mapping, style, v);
      // SVG circles take a radius, whereas the drawn node carries a diameter.
      float const r = node.diameter_px * 0.5f;
      if (!finite({p[0], p[1], r})) continue;
      std::array<SvgAttr, 4> circle{{{"cx", svg_number(p[0])},
                                     {"cy", svg_number(p[1])},
                                     {"r", svg_number(r)},
                                     {"fill", svg_color(node.color)}}};
      svg.empty("circle", circle);
    }
  }

  // Decided once from the background so that labels, legend and caption agree on light or dark
  // colours.
  bool const light = render::is_light_background(background);
  if (prepared.labels) {
    render::Rgb const text_colour = (light ? render::kLightTheme : render::kDarkTheme).strong;
    for (render::PlacedLabel const& label : prepared.labels->placed)
      legend_text_element(svg, label.text, label.x, label.baseline, prepared.labels->size, text_colour);
  }
  if (legend) {
    // The number of categories listed depends on the canvas size.
    auto const rows = render::build_legend_rows(mapping.legend, mapping.palette,
                                                render::legend_category_limit(canvas.width, canvas.height));
    draw_legend_svg(svg, rows, light, static_cast<float>(canvas.width));
  }

  std::uint32_t const caption_color = light ? 0x5c5c66u : 0xa8a8b3u;
  // The baseline sits 12 px above the bottom edge, so a 600 px high canvas puts it at y = 588.
  std::array<SvgAttr, 5> caption{{{"x", svg_number(16.0f)},
                                  {"y", svg_number(static_cast<float>(canvas.height) - 12.0f)},
                                  {"font-size", "10"},
                                  {"font-family", std::string(kSvgFontFamily)},
                                  {"fill", fmt::format("#{:06x}", caption_color)}}};
  svg.text("text", caption,
           fmt::format("{} · {}", dataset.manifest().name,
                       graph_counts_text(graph_counts(dataset), packet_drawn_counts(packet, prepared.scene))));
  return svg.finish();
}

// Nothing is committed unless the complete drawing was written; each failure returns before the
// next stage starts.
std::expected<void, CommandError> render_headless(PreparedView const& prepared, CanvasSize canvas,
                                                  std::filesystem::path const& out, render::Rgb background,
                                                  bool legend) {
  auto fail = [&](core::CoreError error) -> std::expected<void, CommandError> {
    // A system error gains the output path as context. It is read through a pointer into error, so
    // error is moved only on the other branch.
    if (auto const& sys = error.system_error())
      return std::unexpected(with_context(*sys, fmt::format("--out {}: {}", out.string(), sys->text())));
    return std::unexpected(error_from_typed(std::move(error)));
  };
  StepLog steps;
  auto stream = core::DurableStream::open_output(out);
  if (!stream) return fail(std::move(stream).error());
  // The sink borrows the local stream by reference, which holds because write_svg keeps the sink
  // in its own writer and that is gone when it returns.
  auto written = write_svg(prepared, canvas, background, legend,
                           [&](std::string_view bytes) { return stream->write(bytes); });
  if (!written) return fail(std::move(written).error());
  if (auto committed = stream->commit(); !committed) return fail(std::move(committed).error());
  // Comes after the commit, so the recorded time covers drawing, writing and committing; a failed
  // render records no step.
  steps.done("writing");
  return {};
}

}  // namespace orbel::cli::headless
