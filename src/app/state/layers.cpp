/*
 * Draws the community layers over the canvas and starts the background jobs that compute them.
 * Each draw first refreshes the jobs: a key built from the inputs is compared with the key of the
 * stored result, and a job starts when they differ and none is pending. The apply functions store
 * a finished result with its key and clear the pending mark. Drawing uses the stored result even
 * while a newer one is being computed. The meta-graph is shown when zoomed out and the regions
 * otherwise; textures and bundling hubs are cached under the key of the result they came from.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/state/layers.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/jobs/community_jobs.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "core/log.hpp"
#include "gpu/texture.hpp"
#include "render/community.hpp"
#include "render/source.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

// The meta-graph shows while the zoom is at most this factor of the fit zoom.
constexpr double kMetaGraphZoomFactor = 1.5;
// These limits bound the work of one frame. Each takes the leading entries of its list, so the
// order of the list decides what is shown.
constexpr std::size_t kMaxConnections = 1500;
constexpr std::size_t kMaxCommunityLabels = 60;
constexpr std::size_t kMaxRegionLabels = 16;
constexpr std::uint64_t kHubPasses = 20;

// The pointer is borrowed from the style columns and lasts as long as they hold this category
// info.
render::CategoryInfo const* classes_of(Workspace const& ws) {
  return ws.style_columns ? ws.style_columns->category_info.get() : nullptr;
}

// A code beyond the label list still gets a readable name: code 7 becomes "#7".
std::string category_name(render::CategoryInfo const& classes, std::uint32_t code) {
  return code < classes.labels.size() ? classes.labels[code] : fmt::format("#{}", code);
}

std::uint64_t category_count(render::CategoryInfo const& classes, std::uint32_t code) {
  auto it = classes.count_of_code.find(code);
  return it == classes.count_of_code.end() ? 0 : it->second;
}

// The category's colour (or the uncoloured grey) at alpha `a`.
ImU32 category_colour(render::CategoryInfo const& classes, std::uint32_t code, std::uint8_t a) {
  // Red is in the lowest byte: 0xff8000 unpacks to red 0, green 128, blue 255.
  auto it = classes.color_of_code.find(code);
  std::uint32_t const packed = it == classes.color_of_code.end() ? kUncolouredCategory : it->second;
  return premultiplied_at(packed & 0xffu, (packed >> 8) & 0xffu, (packed >> 16) & 0xffu, a);
}

// ImGui's own operators take the scalar on the right; this one allows it on the left.
ImVec2 operator*(float s, ImVec2 v) { return ImVec2(s * v.x, s * v.y); }

ImVec2 unit(ImVec2 v) {
  float const len = std::sqrt(v.x * v.x + v.y * v.y);
  // Two points in the same place have no direction. The zero vector returned then avoids a
  // division by zero, and arrow_head recognises it.
  return len > 0 ? ImVec2(v.x / len, v.y / len) : ImVec2(0, 0);
}

// A quarter turn: (1, 0) becomes (0, 1). Reversing the direction reverses the normal, which is
// what puts opposite strokes on opposite sides.
ImVec2 normal_of(ImVec2 u) { return ImVec2(-u.y, u.x); }

// A text of `size` points centred on `centre` over a rounded box reaching
// `pad` points beyond it.
void boxed_text(Painter const& painter, ImVec2 centre, std::string const& text, float size, float pad, float radius,
                ImU32 box, ImU32 ink) {
  ImVec2 const extent = measure_text(text, size);
  ImVec2 const pos(centre.x - extent.x / 2, centre.y - extent.y / 2);
  painter.rect_filled(ImRect(pos - ImVec2(pad, pad), pos + extent + ImVec2(pad, pad)), radius, box);
  painter.text(pos, text, size, ink);
}

// The arrow head: tip `r` before `end` along `u`, base `back` behind the
// tip, `half` to each side.
void arrow_head(Painter const& painter, ImVec2 end, ImVec2 u, float r, float back, float half, ImU32 colour) {
  if (u.x == 0 && u.y == 0) return;
  // With `end` (100, 0), `u` (1, 0), `r` 10, `back` 16 and `half` 10, the tip is at x = 90 and the
  // base corners are at (74, 10) and (74, -10).
  ImVec2 const tip = end - r * u;
  ImVec2 const n = normal_of(u);
  ImVec2 const base = tip - back * u;
  ImVec2 const points[3] = {tip, base + half * n, base - half * n};
  painter.convex_filled(points, colour);
}

// A pixel ratio that is zero or negative becomes 1, because world_to_screen divides by it. The
// workspace has to exist.
CanvasFrame frame_of(AppState const& state, ImRect canvas, float ppp) {
  return CanvasFrame{canvas, state.canvas_size, ppp > 0 ? ppp : 1.0f, state.workspace->camera};
}

void draw_regions(AppState& state, Painter const& painter, CanvasFrame const& frame, render::Style const& style,
                  render::CategoryInfo const& classes) {
  Workspace& ws = *state.workspace;
  RegionGrid const& grid = *ws.regions_result;
  std::uint64_t const cols = grid.grid.cols, rows = grid.grid.rows;
  if (state.make_gui_texture && (!ws.region_textures || ws.region_textures->key != ws.regions_key)) {
    // The old pair is freed as it is replaced. A refused or malformed image
    // leaves an empty texture (id 0) for this key, so it is not asked again.
    ws.region_textures = RegionTextures{ws.regions_key.value_or(""), {}, {}};
    std::size_t const bytes = cols * rows * 4;
    // Each cell takes four bytes, so a 100 by 50 grid needs exactly 20000 in both images before
    // either is uploaded.
    if (cols > 0 && rows > 0 && grid.fill.size() == bytes && grid.blend.size() == bytes) {
      auto const w = static_cast<std::uint32_t>(cols), h = static_cast<std::uint32_t>(rows);
      auto& made = *ws.region_textures;
      if (auto fill = state.make_gui_texture(grid.fill, w, h, "regions-fill")) made.fill = std::move(*fill);
      if (auto mix = state.make_gui_texture(grid.blend, w, h, "regions-mix")) made.mix = std::move(*mix);
    }
  }
  auto const& view = grid.grid.view;
  // Pairs the smallest x with the largest y, because world y grows upwards and screen y downwards.
  // This gives the top left corner, and `b` the bottom right.
  ImVec2 const a = world_to_screen(frame, {view[0], view[3]});
  ImVec2 const b = world_to_screen(frame, {view[2], view[1]});
  ImVec2 const lo(std::min(a.x, b.x), std::min(a.y, b.y)), hi(std::max(a.x, b.x), std::max(a.y, b.y));
  ImDrawList* list = painter.list();
  auto image = [&](GuiTexture const& t) {
    // A refused texture leaves out its image but not the outlines and labels below.
    if (t.id == 0) return;
    list->AddImage(reinterpret_cast<ImTextureID>(t.id), lo, hi, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  };
  // Drawing order is stacking order: mix image, fill image, outlines, then labels on top. With
  // contours off, the mix image is all that appears.
  if (style.composite && ws.region_textures) image(ws.region_textures->mix);
  if (!style.contours) return;
  if (ws.region_textures) image(ws.region_textures->fill);
  for (auto const& region : grid.regions) {
    ImU32 const colour = category_colour(classes, region.label, 230);
    for (auto const& s : region.outline)
      painter.line(world_to_screen(frame, {s[0], s[1]}), world_to_screen(frame, {s[2], s[3]}), 1.5f, colour);
  }
  std::size_t const labelled = std::min(grid.regions.size(), kMaxRegionLabels);
  for (std::size_t i = 0; i < labelled; ++i) {
    auto const& region = grid.regions[i];
    // The number is the count of the whole category, not of this region, so two regions of one
    // category show the same figure.
    std::string const text =
        fmt::format("{} · {}", category_name(classes, region.label), category_count(classes, region.label));
    boxed_text(painter, world_to_screen(frame, region.anchor), text, 12, 3, 4, premultiplied_at(0, 0, 0, 170),
               kit_rgba(255, 255, 255));
  }
}

void draw_meta_graph(AppState& state, Painter const& painter, CanvasFrame const& frame, render::Style const& style,
                     render::CategoryInfo const& classes) {
  Workspace& ws = *state.workspace;
  MetaGraph const& graph = *ws.meta_graph_result;
  // The hubs are computed within the draw call, so they are kept until the meta-graph key changes.
  // With bundling off they are not computed at all.
  if (style.bundle && (!ws.bundle_cache || ws.bundle_cache->key != ws.meta_graph_key.value_or(""))) {
    auto hubs = render::find_super_communities(graph, kHubPasses);
    auto centres = render::super_community_centroids(graph, hubs);
    ws.bundle_cache = BundleCache{ws.meta_graph_key.value_or(""), std::move(hubs), std::move(centres)};
  }
  painter.rect_filled(frame.rect, 0, premultiplied_at(0, 0, 0, 150));

  auto const& nodes = graph.nodes;
  // The first node is taken as the largest, so the scaling relies on nodes sorted by falling
  // member count. The lower bound of 1 avoids dividing by zero.
  double const largest = nodes.empty() ? 1.0 : std::max<double>(1.0, static_cast<double>(nodes.front().members));
  auto disc_radius = [&](std::uint64_t node) {
    double const size = node < nodes.size() ? static_cast<double>(nodes[node].members) : 0.0;
    // The square root makes the disc's area follow the member count. A quarter of the largest
    // community gets radius 14 instead of 28, and tiny ones stay visible at 3.
    return static_cast<float>(std::max(28.0 * std::sqrt(size / largest), 3.0));
  };
  auto centre = [&](std::uint64_t node) { return world_to_screen(frame, nodes[node].centroid); };
  // The first edge sets the top of the scale, which relies on edges sorted by falling total.
  double const top =
      graph.edges.empty() ? 1.0 : static_cast<double>(std::max<std::uint64_t>(1, graph.edges.front().total()));
  // Maps a count to 0 to 1 on a logarithmic scale, so a few heavy connections do not flatten the
  // rest. With a top of 99, a count of 9 gives log 10 / log 100 = 0.5.
  auto rho = [&](double x) { return static_cast<float>(std::log1p(x) / std::max(std::log1p(top), 1e-6)); };
  auto white = [](float grey) {
    // The value is used as the alpha of white. Clamping comes first because converting an
    // out-of-range float to a byte is undefined.
    return premultiplied_at(255, 255, 255, static_cast<std::uint8_t>(std::clamp(grey, 0.0f, 255.0f)));
  };

  // The hub list is indexed by node below, so it has to cover every node. If the sizes differ,
  // straight lines are drawn.
  bool const bundled = style.bundle && ws.bundle_cache && ws.bundle_cache->hub_of.size() == nodes.size();
  for (MetaStroke const& stroke : meta_graph_strokes(graph, bundled, kMaxConnections)) {
    float const r = rho(static_cast<double>(stroke.count));
    ImU32 const colour = white(150 * r + 40);
    ImVec2 const s = centre(stroke.from), t = centre(stroke.to);
    if (bundled) {
      auto const& cache = *ws.bundle_cache;
      auto hub_at = [&](std::uint64_t node) {
        std::uint64_t const h = cache.hub_of[node];
        // A hub index outside the list falls back to the node's own centre, which leaves that end
        // of the curve without pull.
        return h < cache.hubs.size() ? world_to_screen(frame, cache.hubs[h]) : centre(node);
      };
      // Width runs from 0.5 to 3.5 as `r` goes from 0 to 1. Shifting each stroke by half its width
      // plus 1 leaves a gap of 2 between the two directions where they meet the nodes.
      float const w = 3 * r + 0.5f;
      // Directed, each direction keeps to its own side of the line.
      ImVec2 const lane = graph.directed ? (w / 2 + 1) * normal_of(unit(t - s)) : ImVec2(0, 0);
      // Nodes that share a hub bend gently towards it. Between different hubs the control points
      // go 80% of the way, so strokes between the same two groups run together.
      float const pull = cache.hub_of[stroke.from] == cache.hub_of[stroke.to] ? 0.4f : 0.8f;
      ImVec2 const c1 = s + pull * (hub_at(stroke.from) - s), c2 = t + pull * (hub_at(stroke.to) - t);
      if (w > 0) painter.list()->AddBezierCubic(s + lane, c1 + lane, c2 + lane, t + lane, colour, w);
      if (!stroke.arrow) continue;
      // A cubic curve arrives at its end along the line from the second control point, so the head
      // follows the curve and not the straight line. If that control point lies on the end itself,
      // the straight direction is used.
      ImVec2 u = unit(t - c2);
      if (u.x == 0 && u.y == 0) u = unit(t - s);
      float const head = 3 * r + 3;
      arrow_head(painter, t + lane, u, disc_radius(stroke.to), 1.6f * head, head, colour);
      continue;
    }
    painter.line(s, t, 4 * r + 0.5f, colour);
    if (!stroke.arrow) continue;
    float const head = 4 * r + 4;
    // The disc radius sets the tip back to the edge of the target disc, which is drawn later and
    // would otherwise cover the head.
    arrow_head(painter, t, unit(t - s), disc_radius(stroke.to), 1.6f * head, head, colour);
  }

  ImRect near = frame.rect;
  // The margin exceeds the largest disc radius of 28, so a disc whose centre is just outside the
  // canvas still shows its visible part.
  near.Expand(30);
  // Runs backwards so that the leading, larger communities are painted last and lie on top.
  // Testing before the decrement lets the unsigned index stop at 0.
  for (std::size_t i = nodes.size(); i-- > 0;) {
    ImVec2 const c = centre(i);
    if (!near.Contains(c)) continue;
    float const r = disc_radius(i);
    painter.circle_filled(c, r, category_colour(classes, nodes[i].label, 235));
    painter.circle_stroke(c, r, 1, premultiplied_at(0, 0, 0, 200));
  }

  // Labels are placed greedily: earlier communities claim their space first, and a later label
  // that overlaps a placed one is left out.
  std::vector<ImRect> placed;
  std::size_t const labelled = std::min(nodes.size(), kMaxCommunityLabels);
  for (std::size_t i = 0; i < labelled; ++i) {
    std::string const text = fmt::format("{} · {}", category_name(classes, nodes[i].label), nodes[i].members);
    ImVec2 const extent = measure_text(text, 12);
    ImVec2 const c = centre(i);
    ImVec2 const pos(c.x - extent.x / 2, c.y + disc_radius(i) + 2);
    ImRect const box(pos - ImVec2(2, 2), pos + extent + ImVec2(2, 2));
    // A label that would be cut by the canvas edge is left out and reserves no space.
    if (!frame.rect.Contains(box)) continue;
    if (std::ranges::any_of(placed, [&](ImRect const& other) { return other.Overlaps(box); })) continue;
    placed.push_back(box);
    painter.rect_filled(box, 3, premultiplied_at(0, 0, 0, 160));
    painter.text(pos, text, 12, kit_rgba(255, 255, 255));
  }

  std::string const caption = meta_graph_caption(graph);
  // Along the canvas's top edge: its bottom corners hold the legend and the
  // canvas controls, which would cover the caption.
  painter.text(ImVec2(frame.rect.Min.x + 8, frame.rect.Min.y + 8), caption, 11, kit_rgba(200, 200, 200));
}

}  // namespace

std::vector<MetaStroke> meta_graph_strokes(render::MetaGraph const& graph, bool bundled, std::size_t limit) {
  std::vector<MetaStroke> strokes;
  // The limit counts edges, not strokes. A directed, bundled graph can give two strokes per edge,
  // so the result may hold up to twice the limit.
  std::size_t const shown = std::min(graph.edges.size(), limit);
  for (std::size_t i = 0; i < shown; ++i) {
    auto const& e = graph.edges[i];
    // Edges naming a node outside the list are dropped here, which lets the drawing code index
    // nodes by stroke without a check.
    if (e.a >= graph.nodes.size() || e.b >= graph.nodes.size()) continue;
    if (!graph.directed) {
      strokes.push_back({e.a, e.b, e.total(), false});
    } else if (bundled) {
      // Bundled, each direction is a stroke with its own count, and a direction without edges gets
      // none.
      if (e.a_to_b != 0) strokes.push_back({e.a, e.b, e.a_to_b, true});
      if (e.b_to_a != 0) strokes.push_back({e.b, e.a, e.b_to_a, true});
    } else {
      std::uint64_t const p = e.a_to_b, q = e.b_to_a;
      // Unbundled, one stroke points the way of the larger count; a tie goes from `a` to `b`.
      bool const forward = p >= q;
      double const total = static_cast<double>(p) + static_cast<double>(q);
      // The smaller count is taken from the larger because the unsigned difference would otherwise
      // wrap around.
      double const diff = p > q ? static_cast<double>(p - q) : static_cast<double>(q - p);
      // The arrow needs a net share above a quarter. Counts 5 and 3 give 2 / 8 = 0.25 and no
      // arrow; 6 and 3 give 3 / 9 and an arrow. Testing the total first avoids 0 / 0.
      strokes.push_back({forward ? e.a : e.b, forward ? e.b : e.a, e.total(), total > 0 && diff / total > 0.25});
    }
  }
  return strokes;
}

std::string meta_graph_caption(render::MetaGraph const& graph) {
  // The counts are those of the whole graph, even when fewer connections are drawn because of the
  // limit.
  return fmt::format("community meta-graph: {} communities, {} connections ({}); zoom in for members",
                     graph.nodes.size(), graph.edges.size(),
                     graph.directed ? "arrows: net direction" : "undirected: width by edges between, no arrows");
}

ImU32 premultiplied_at(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  // Multiplies a channel by the alpha and rounds: 200 at alpha 128 becomes 100.
  auto scale = [a](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(c * (a / 255.0))); };
  return straight_from_premultiplied(scale(r), scale(g), scale(b), a);
}

ImVec2 world_to_screen(CanvasFrame const& frame, render::Point p) {
  double const z = frame.camera.zoom;
  double const d = frame.pixels_per_point;
  // The position is computed in pixels from the canvas centre and then divided into points. On an
  // 800 by 600 pixel canvas with 2 pixels per point, zoom 2, camera (0, 0) and origin (0, 0),
  // world (100, 50) lands at (300, 100). The y term is subtracted because world y grows upwards.
  double const x = (frame.size_px[0] / 2.0 + (p[0] - frame.camera.center[0]) * z) / d + frame.rect.Min.x;
  double const y = (frame.size_px[1] / 2.0 - (p[1] - frame.camera.center[1]) * z) / d + frame.rect.Min.y;
  return ImVec2(static_cast<float>(x), static_cast<float>(y));
}

double fit_zoom(Workspace const& ws, std::array<float, 2> canvas_px) {
  // Returning the current zoom without a scene keeps the meta-graph test in draw_community_layers
  // true for any positive zoom.
  if (!ws.scene) return ws.camera.zoom;
  auto const& b = ws.scene->bounds;
  double const wx = std::max<double>(b[2] - b[0], 0.001), wy = std::max<double>(b[3] - b[1], 0.001);
  return 0.92 * std::min(canvas_px[0] / wx, canvas_px[1] / wy);
}

std::array<std::uint64_t, 2> region_grid_size(std::array<float, 2> canvas_px, float pixels_per_point) {
  float const d = pixels_per_point > 0 ? pixels_per_point : 1.0f;
  auto cells = [&](float px) {
    // One cell covers 6 points: 1200 pixels at 2 pixels per point are 600 points and give 100
    // cells.
    double const n = std::floor(static_cast<double>(px) / d / 6.0);
    // A value that is not finite becomes 8 before the clamp, so the conversion to an integer is
    // defined. The grid stays between 8 and 400 cells a side.
    return static_cast<std::uint64_t>(std::clamp(std::isfinite(n) ? n : 8.0, 8.0, 400.0));
  };
  return {cells(canvas_px[0]), cells(canvas_px[1])};
}

// Names the scene generation and the colour source. Changing either makes the stored meta-graph
// outdated; moving the camera does not.
std::string meta_graph_key(Workspace const& ws) {
  return fmt::format("{}|{}", ws.scene ? ws.scene->generation : 0, render::mapping_source_spec(ws.style.color.source));
}

void refresh_community_layer_jobs(AppState& state) {
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace& ws = *state.workspace;
  auto const* classes = classes_of(ws);
  if (!ws.scene || !classes) return;
  // The two show flags ask for the meta-graph as well, so it may be computed while its own layer
  // is off.
  bool const wants_graph = ws.style.meta_graph || ws.show_communities || ws.show_arrangement;
  bool const wants_regions = ws.style.contours || ws.style.composite;
  // One meta-graph job is pending at a time. A key that changes meanwhile is picked up by the
  // first refresh after the result has been applied.
  if (wants_graph && !ws.meta_graph_pending) {
    std::string key = meta_graph_key(ws);
    if (key != ws.meta_graph_key) {
      // The pending key is copied before the job takes `key` by move.
      ws.meta_graph_pending = key;
      start_job(state.job_list, "community meta-graph",
                community_meta_graph_job_body(ws.epoch, std::move(key), ws.dataset, ws.scene,
                                              ws.style_columns->category_info));
    }
  }
  // The region key contains the view, so without the wait for the view to settle a pan or zoom
  // would keep starting jobs.
  if (!wants_regions || ws.regions_pending || state.now() < state.settle_not_before) return;
  auto const [cols, rows] = region_grid_size(state.canvas_size, state.pixels_per_point);
  double const z = ws.camera.zoom;
  auto const [cx, cy] = ws.camera.center;
  // Half the canvas in world units: 800 pixels at zoom 2 reach 200 to each side of the camera
  // centre.
  double const hw = state.canvas_size[0] / (2 * z), hh = state.canvas_size[1] / (2 * z);
  render::Rect const view{static_cast<float>(cx - hw), static_cast<float>(cy - hh), static_cast<float>(cx + hw),
                          static_cast<float>(cy + hh)};
  // Covers all that shapes the grid: scene generation, style revision, visible rectangle and cell
  // counts. Six decimals let differences too small to print share one key.
  std::string key = fmt::format("{}|{}|{:.6f},{:.6f},{:.6f},{:.6f}|{}x{}", ws.scene->generation,
                                ws.style_columns->revision, view[0], view[1], view[2], view[3], cols, rows);
  if (key == ws.regions_key) return;
  ws.regions_pending = key;
  start_job(state.job_list, "community regions",
            community_regions_job_body(ws.epoch, std::move(key), ws.scene, ws.style_columns->category_info, view, cols,
                                       rows));
}

void draw_community_layers(AppState& state, ImDrawList* list, ImRect canvas, float pixels_per_point) {
  // Runs before the layer checks below because the show flags can need the meta-graph even when no
  // layer is drawn.
  refresh_community_layer_jobs(state);
  if (!state.workspace || !state.workspace->dataset || !list) return;
  Workspace& ws = *state.workspace;
  render::Style const style = ws.style;
  if (!style.contours && !style.meta_graph && !style.composite) return;
  auto const* classes = classes_of(ws);
  if (!classes) return;
  CanvasFrame const frame = frame_of(state, canvas, pixels_per_point);
  // With a fit zoom of 4 the meta-graph shows up to zoom 6. Until its first result arrives, the
  // regions are drawn instead if they are on.
  bool const meta_mode = style.meta_graph && ws.meta_graph_result &&
                         ws.camera.zoom <= kMetaGraphZoomFactor * fit_zoom(ws, state.canvas_size);
  // The new clip rectangle is intersected with the one in force, and the painter is given the
  // result. The pop at the end has to match this push.
  list->PushClipRect(canvas.Min, canvas.Max, true);
  Painter const painter(list, ImRect(list->GetClipRectMin(), list->GetClipRectMax()));
  if (meta_mode) draw_meta_graph(state, painter, frame, style, *classes);
  else if (ws.regions_result && (style.contours || style.composite))
    draw_regions(state, painter, frame, style, *classes);
  list->PopClipRect();
}

GuiTextureMaker gl_texture_maker(gpu::GpuThreadContext const& tc) {
  // The context is captured by reference, so it has to outlive the returned function.
  return [&tc](std::span<std::uint8_t const> rgba, std::uint32_t width, std::uint32_t height,
               std::string_view name) -> std::optional<GuiTexture> {
    auto texture = gpu::texture_from_rgba8(tc, width, height, rgba, name);
    if (!texture) {
      core::log_warn(kStateTarget, "{}", texture.error().display());
      return std::nullopt;
    }
    // The shared pointer becomes the texture's `storage`, so the id stays valid as long as a
    // holder keeps a copy of it.
    auto held = std::make_shared<gpu::Texture>(std::move(*texture));
    return GuiTexture{held->name(), width, height, held};
  };
}

void apply_meta_graph_ready(AppState& state, msg::MetaGraphReady& ready) {
  Workspace& ws = *state.workspace;
  // Clearing the pending mark lets the next refresh start a job again if the inputs changed while
  // this one ran. An open workspace is required.
  ws.meta_graph_pending.reset();
  ws.meta_graph_key = std::move(ready.key);
  ws.meta_graph_result = std::move(ready.graph);
}

void apply_region_grid_ready(AppState& state, msg::RegionGridReady& ready) {
  Workspace& ws = *state.workspace;
  ws.regions_pending.reset();
  // The new key also tells draw_regions that its textures belong to the previous grid, and the
  // next draw that shows regions rebuilds them.
  ws.regions_key = std::move(ready.key);
  ws.regions_result = std::move(ready.grid);
}

}  // namespace orbel::app
