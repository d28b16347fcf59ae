/*
 * Draws a circular lens over the graph canvas and the controls that configure it. The controls
 * write the mode, radius, magnification and chosen category into the application state, and the
 * drawing code reads them back each frame. A frame finds the lens centre, converts the circle to
 * world units, samples the nodes and edges around it, and maps them back to screen positions as
 * coloured marks. The caption is placed last, once the sample counts are known. Clipping, fisheye
 * mapping, strides and caption placement work from their arguments alone, without touching the
 * application state.
 */
#include "app/views/lens.hpp"
#include "app/kit/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "app/kit/facade.hpp"
#include "app/lists/view_orders.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/canvas/camera.hpp"
#include "app/kit/option_pickers.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/kit/slider_row.hpp"
#include "app/kit/text_looks.hpp"
#include "render/columns.hpp"
#include "render/spatial.hpp"

namespace orbel::app::views {
namespace {

constexpr ImU32 kBlack = IM_COL32(0, 0, 0, 255);
constexpr ImU32 kRing = IM_COL32(237, 237, 237, 255);
constexpr ImU32 kCaption = IM_COL32(220, 220, 220, 255);
constexpr ImU32 kFaintDot = IM_COL32(255, 255, 255, 12);  // white at alpha 12, premultiplied (12, 12, 12, 12)
// Doubles as the code left out of the category list and as the drop-down's value while nothing is
// chosen.
constexpr std::uint32_t kNoCategory = 4294967295u;

// The node lists of the spatial index are two floats per node, as the lens's
// point rows are.
static_assert(sizeof(lists::Point2) == sizeof(render::Point) && alignof(lists::Point2) == alignof(render::Point));
// Reinterprets the same memory without a copy, so the span is valid only while `positions` lives
// and keeps its storage.
std::span<lists::Point2 const> as_points(render::Positions const& positions) {
  return {reinterpret_cast<lists::Point2 const*>(positions.data()), positions.size()};
}

// ui::world_to_screen with the same arithmetic, inline for the lens's many marks.
struct ScreenOf {
  // All three are borrowed, so the mapper must not outlive the frame's camera, canvas frame or
  // positions.
  render::Camera const& camera;
  ui::CanvasFrame const& frame;
  render::Positions const& positions;
  // Canvas sizes are physical pixels, hence the division by ppp to reach points; y is subtracted
  // because world y grows upwards. With an 800 x 600 pixel canvas, ppp 2 and zoom 4, a node 10
  // units right of and above the camera centre lands (400 + 40) / 2 = 220 points from the left and
  // (300 - 40) / 2 = 130 from the top. `v` is not range-checked.
  ImVec2 operator()(std::uint32_t v) const {
    double const wx = positions[v][0], wy = positions[v][1];
    double const x = frame.min.x + (frame.canvas_px[0] / 2.0 + camera.zoom * (wx - camera.center[0])) / frame.ppp;
    double const y = frame.min.y + (frame.canvas_px[1] / 2.0 - camera.zoom * (wy - camera.center[1])) / frame.ppp;
    return {static_cast<float>(x), static_cast<float>(y)};
  }
};

// A code past the end of the name table still gets a readable name, such as "#7".
std::string category_name(render::CategoryInfo const& info, std::uint32_t label) {
  if (label < info.labels.size()) return info.labels[label];
  return fmt::format("#{}", label);
}

}  // namespace

// The dim value is read once, so all nodes coloured through this object take the same route even
// if it changes meanwhile.
LensColours::LensColours(render::StyleMapping const& mapping)
    : mapping_(mapping), faded_(mapping.unmarked_dim.load() > 0), null_(rgb(render::kNullColor)) {
  // While faded, rgb_of returns before it reaches the palette, so converting it would be wasted
  // work.
  if (faded_) return;
  palette_.reserve(mapping.palette.size());
  for (render::Rgba const& c : mapping.palette) palette_.push_back(rgb(c));
}

// Alpha stays 0 here because at() ORs the mark's alpha into those bits; a non-zero value would mix
// with it.
ImU32 LensColours::rgb(render::Rgba const& c) {
  return IM_COL32(channel_byte(c[0]), channel_byte(c[1]), channel_byte(c[2]), 0);
}

// The first source that applies wins: the faded display colour, then the node's own mark colour,
// then its palette position, then the null colour.
ImU32 LensColours::rgb_of(std::uint32_t v) const {
  if (faded_) return rgb(render::node_color_at(mapping_, v));
  if (render::MarkSlot const* slot = render::mark_slot_of(mapping_, v); slot && slot->has_color)
    return rgb(slot->color);
  auto const& t_of = mapping_.color_t;
  // The empty-palette test also keeps `palette_.size() - 1` below from wrapping round.
  if (!t_of || v >= t_of->size() || palette_.empty()) return null_;
  float const t = (*t_of)[v];
  // True only for NaN. It has to be caught before the clamp, which would let NaN through to an
  // undefined integer conversion.
  if (t != t) return null_;
  // Rounds half away from zero, as std::round does, over 0..255 (the sum is
  // exact in double).
  auto const entry = static_cast<std::size_t>(static_cast<double>(std::clamp(t, 0.0f, 1.0f) * 255.0f) + 0.5);
  // A position of 0.5 gives 127.5 + 0.5 = entry 128; a palette with fewer than 256 entries uses
  // its last colour for anything beyond its end.
  return palette_[std::min(palette_.size() - 1, entry)];
}

std::vector<CommunityOption> lens_category_options(render::CategoryInfo const& info) {
  std::vector<lists::CodeCount> pairs;
  pairs.reserve(info.count_of_code.size());
  for (auto const& [code, count] : info.count_of_code)
    if (code != kNoCategory) pairs.push_back({code, count});
  // Ordering has to come before the cut below, which keeps only the front of the list.
  lists::order_code_counts(pairs);
  if (pairs.size() > kLensCategoryChoices) pairs.resize(kLensCategoryChoices);
  // Names are looked up after the cut, so label strings are copied only for entries that will be
  // shown.
  std::vector<CommunityOption> options;
  options.reserve(pairs.size());
  for (auto const& p : pairs)
    options.push_back({p.code, p.count,
                       p.code < info.labels.size() ? std::optional<std::string>(info.labels[p.code]) : std::nullopt});
  return options;
}

namespace {

// The lens's many small marks, added under one clip rectangle: a clip push
// per mark (as the kit's painter does) costs as much as the mark itself.
class Marks {
 public:
  // Passing true intersects the rectangle with the clip already in force, so marks cannot escape
  // an enclosing window.
  Marks(ImDrawList* list, ImRect clip) : list_(list) { list_->PushClipRect(clip.Min, clip.Max, true); }
  ~Marks() { list_->PopClipRect(); }
  // A copy would pop the clip rectangle a second time and unbalance the draw list's stack.
  Marks(Marks const&) = delete;
  Marks& operator=(Marks const&) = delete;

  // GetColorU32 applies the global style alpha, so marks fade together with the rest of the
  // interface.
  void dot(ImVec2 centre, float radius, ImU32 colour) const {
    list_->AddCircleFilled(centre, radius, ImGui::GetColorU32(colour));
  }
  // Shapes sit exactly where given (AddLine would move them by half a pixel).
  void path(ImVec2 const* points, int count, ImU32 colour) const {
    list_->AddPolyline(points, count, ImGui::GetColorU32(colour), ImDrawFlags_None, 1.0f);
  }
  // The pushed clip is only a rectangle, so lines are cut to the round lens geometrically before
  // they are added.
  void chord(ImVec2 a, ImVec2 b, ImVec2 centre, float r, ImU32 colour) const {
    auto const part = clip_to_circle(a, b, centre, r);
    if (!part) return;
    // A segment whose ends coincide on screen has no direction to stroke, so it is shown as a dot
    // one point across.
    if (part->first.x == part->second.x && part->first.y == part->second.y) {
      dot(part->first, 0.5f, colour);
      return;
    }
    ImVec2 const points[2] = {part->first, part->second};
    path(points, 2, colour);
  }

 private:
  ImDrawList* list_;
};

}  // namespace

// A pin wins wherever the pointer is. Pinned at (0.5, 0.25) on an 800 x 600 canvas starting at
// (100, 0), the centre is (500, 150), and it moves along when the canvas is resized.
std::optional<ImVec2> lens_screen_centre(std::optional<std::array<float, 2>> pinned, ImRect canvas, ImVec2 pointer) {
  if (pinned)
    return ImVec2(canvas.Min.x + (*pinned)[0] * canvas.GetWidth(), canvas.Min.y + (*pinned)[1] * canvas.GetHeight());
  if (pointer.x >= canvas.Min.x && pointer.x <= canvas.Max.x && pointer.y >= canvas.Min.y && pointer.y <= canvas.Max.y)
    return pointer;
  return std::nullopt;
}

// Points become pixels through ppp and then world units through zoom: a radius of 100 points at
// ppp 2 and zoom 4 covers 50 units. Zoom must not be zero.
LensWorld lens_world(render::Camera const& camera, ImRect canvas, float ppp, ImVec2 centre, float radius) {
  ui::CanvasFrame const frame{canvas.Min, {canvas.GetWidth() * ppp, canvas.GetHeight() * ppp}, ppp};
  auto const world = ui::screen_to_world(camera, frame, centre);
  return {world[0], world[1], static_cast<double>(radius) * ppp / camera.zoom};
}

// Solves |a + t(b - a) - centre| = radius for t and keeps the overlap with 0..1. For (-2, 0) to
// (2, 0) and a unit circle at the origin, qa = 16, qb = -16, qc = 3 and the root is 8, so t runs
// from 0.25 to 0.75 and the part is (-1, 0) to (1, 0).
std::optional<std::pair<ImVec2, ImVec2>> clip_to_circle(ImVec2 a, ImVec2 b, ImVec2 centre, float radius) {
  double const dx = static_cast<double>(b.x) - a.x;
  double const dy = static_cast<double>(b.y) - a.y;
  double const fx = static_cast<double>(a.x) - centre.x;
  double const fy = static_cast<double>(a.y) - centre.y;
  double const r2 = static_cast<double>(radius) * radius;
  double const qa = dx * dx + dy * dy;
  // Handled apart because the divisions by qa below would blow up for a segment of almost no
  // length.
  if (qa < 1e-9) {
    if (fx * fx + fy * fy <= r2) return std::pair{a, a};
    return std::nullopt;
  }
  double const qb = 2.0 * (fx * dx + fy * dy);
  double const qc = fx * fx + fy * fy - r2;
  double const disc = qb * qb - 4.0 * qa * qc;
  if (disc < 0) return std::nullopt;
  double const root = std::sqrt(disc);
  double const t0 = std::max((-qb - root) / (2.0 * qa), 0.0);
  double const t1 = std::min((-qb + root) / (2.0 * qa), 1.0);
  // Rejects segments that end before the circle or start after it, and also a line that merely
  // touches it, where both roots are equal.
  if (t0 >= t1) return std::nullopt;
  auto at = [&](double t) { return ImVec2(static_cast<float>(a.x + t * dx), static_cast<float>(a.y + t * dy)); };
  return std::pair{at(t0), at(t1)};
}

// Adding limit - 1 rounds the integer division up: 100,000 nodes with a limit of 40,000 give
// 139,999 / 40,000 = 3. A count of zero would give 0, which the lower bound turns into 1. `limit`
// must not be zero.
std::uint64_t lens_stride(std::uint64_t count, std::uint64_t limit) {
  return std::max<std::uint64_t>((count + limit - 1) / limit, 1);
}

namespace {

// fisheye_node with the per-lens constants worked out once for a frame's nodes.
class FisheyeMap {
 public:
  explicit FisheyeMap(lists::LensView const& lens)
      : lens_(lens), inverse_(1.0 / lens.radius), m_(lens.strength), peak_(1.5 * std::sqrt(m_ + 1.0)) {}

  // Scales the offset from the centre by g = (m + 1) / (m d + 1), with d the distance as a
  // fraction of the radius. For m = 3, a node at d = 0.5 gets g = 4 / 2.5 = 1.6 and moves out to
  // 0.8, while one at d = 1 has g = 1 and stays on the rim, so the picture meets its surroundings
  // there.
  std::optional<FisheyeNode> operator()(lists::Point2 world) const {
    double const ux = (static_cast<double>(world.x) - lens_.cx) * inverse_;
    double const uy = (static_cast<double>(world.y) - lens_.cy) * inverse_;
    // As the edge samples do (lists::lens_edge_points).
    double const d = std::sqrt(ux * ux + uy * uy);
    // The small excess over 1 tolerates rounding on the rim, and the negated comparison also
    // rejects a NaN distance.
    if (!(d <= 1.0000000596)) return std::nullopt;
    double const g = d <= 1e-9 ? m_ + 1.0 : (m_ + 1.0) / (m_ * d + 1.0);
    // Dots shrink outwards: for m = 3 the peak is 3, so a central dot has radius 3 and one at the
    // rim, 3 / 4, is raised to 1.5.
    double const radius = std::clamp(peak_ / (m_ * d + 1.0), 1.5, 6.0);
    return FisheyeNode{ImVec2(lens_.screen_centre.x + static_cast<float>(ux * g * lens_.screen_radius),
                              lens_.screen_centre.y - static_cast<float>(uy * g * lens_.screen_radius)),
                       static_cast<float>(radius)};
  }

 private:
  lists::LensView lens_;
  // The order matters: members are initialised as declared, and `peak_` is computed from `m_`.
  double inverse_, m_, peak_;
};

}  // namespace

// Works out the constants for a single node; a loop over many nodes should keep one FisheyeMap, as
// draw_lens does.
std::optional<FisheyeNode> fisheye_node(lists::Point2 world, lists::LensView const& lens) {
  return FisheyeMap(lens)(world);
}

// Queries the index with the square around the lens, then filters the result. Each stride comes
// from the count in the square before filtering, so a strict mask can leave far fewer marks than
// the limit allows. Without a spatial index or positions the sample is empty with both strides 1.
LensSample sample_lens(render::Scene const& scene, render::DisplayMasks const* masks, LensWorld const& lens,
                       bool with_edges) {
  LensSample sample;
  if (!scene.spatial || !scene.positions) return sample;
  render::SpatialIndex const& index = *scene.spatial;
  render::Positions const& positions = *scene.positions;
  render::Rect const square{static_cast<float>(lens.x - lens.radius), static_cast<float>(lens.y - lens.radius),
                            static_cast<float>(lens.x + lens.radius), static_cast<float>(lens.y + lens.radius)};
  analysis::BitSet const* node_mask = masks ? masks->node_mask.get() : nullptr;
  sample.node_stride = lens_stride(render::count_visible_nodes(index, square, positions), kLensNodeLimit);
  render::collect_visible_nodes(index, square, positions, sample.node_stride, sample.nodes);
  lists::keep_lens_nodes(sample.nodes, as_points(positions), lens.x, lens.y, lens.radius, node_mask);
  if (!with_edges || !scene.dataset) return sample;
  auto const src = scene.dataset->src();
  auto const dst = scene.dataset->dst();
  sample.edge_stride = lens_stride(render::count_visible_edges(index, square), kLensEdgeLimit);
  // The collector fills 32-bit ids, while the sample and its filter use 64-bit ones, hence the
  // intermediate list.
  std::vector<std::uint32_t> edges;
  render::collect_sampled_edges(index, square, positions, src, dst, sample.edge_stride, edges);
  sample.edges.assign(edges.begin(), edges.end());
  // No circle is passed here, so an edge that crosses only a corner of the square can remain;
  // Marks::chord drops it when drawing.
  lists::keep_lens_edges(sample.edges, src, dst, node_mask, masks ? masks->edge_selection.get() : nullptr,
                         masks ? masks->baseline.get() : nullptr);
  return sample;
}

// Tries the preferred row centred, then the other row centred, then places beside cards in both
// rows, and takes the first that meets no card.
ImVec2 lens_caption_at(ImVec2 centre, float radius, ImVec2 size, ImRect canvas, std::span<ImRect const> keep_clear) {
  // The inner max keeps the clamp's bounds in order when the caption is wider than the canvas; it
  // then starts at the left edge.
  auto inside_x = [&](float x) { return std::clamp(x, canvas.Min.x, std::max(canvas.Min.x, canvas.Max.x - size.x)); };
  auto inside_y = [&](float y) { return std::clamp(y, canvas.Min.y, std::max(canvas.Min.y, canvas.Max.y - size.y)); };
  auto clear = [&](ImVec2 at) {
    ImRect const r(at, ImVec2(at.x + size.x, at.y + size.y));
    return std::none_of(keep_clear.begin(), keep_clear.end(), [&](ImRect const& card) { return card.Overlaps(r); });
  };
  // With a canvas bottom of 600, a centre at 550, radius 100 and a caption 12 high, `below` is 654
  // and would overflow, so `above`, 550 - 100 - 4 - 12 = 434, is tried first.
  float const below = centre.y + radius + 4.0f, above = centre.y - radius - 4.0f - size.y;
  // Near the canvas's lower edge (the bottom panel's top) the caption goes
  // above the lens; in any case it stays inside the canvas.
  std::array<float, 2> const rows = below + size.y > canvas.Max.y ? std::array{above, below} : std::array{below, above};
  float const centred = inside_x(centre.x - size.x / 2);
  // Centred under (or over) the lens where no card is; else beside the card
  // it would meet (the legend card at the lower left, the canvas controls at
  // the right), on the nearer side that stays in the canvas.
  for (float const row : rows)
    if (ImVec2 const at(centred, inside_y(row)); clear(at)) return at;
  // Each card offers two starts, 4 points past its right edge and 4 points short of its left one;
  // sorting them puts the least shift from the centred place first.
  std::vector<float> xs;
  for (ImRect const& card : keep_clear) {
    xs.push_back(card.Max.x + 4.0f);
    xs.push_back(card.Min.x - 4.0f - size.x);
  }
  std::sort(xs.begin(), xs.end(), [&](float a, float b) { return std::abs(a - centred) < std::abs(b - centred); });
  for (float const row : rows)
    for (float const x : xs)
      if (ImVec2 const beside(x, inside_y(row));
          x >= canvas.Min.x && x + size.x <= canvas.Max.x && clear(beside))
        return beside;
  // Nowhere is clear, so the caption overlaps a card on the preferred row rather than leaving the
  // canvas.
  return ImVec2(centred, inside_y(rows[0]));
}

CaptionSpan lens_caption_span(ImVec2 at, ImVec2 size, ImRect canvas, std::span<ImRect const> keep_clear) {
  // Strict comparisons: a card that only touches the caption's top or bottom edge does not share
  // its row.
  auto const same_row = [&](ImRect const& card) { return card.Min.y < at.y + size.y && card.Max.y > at.y; };
  CaptionSpan span{at.x, canvas.Max.x};
  // Cards side by side may push the start on more than once.
  for (bool moved = true; moved;) {
    moved = false;
    for (ImRect const& card : keep_clear)
      if (same_row(card) && card.Min.x <= span.start && card.Max.x > span.start) {
        // From a start of 10, cards at 0..50 and 52..90 move it to 54 and then to 94. The loop
        // ends because a passed card lies wholly left of the new start and cannot match again.
        span.start = card.Max.x + 4.0f;
        moved = true;
      }
  }
  for (ImRect const& card : keep_clear)
    if (same_row(card) && card.Min.x > span.start) span.end = std::min(span.end, card.Min.x - 4.0f);
  // A start pushed past the canvas edge would make the width negative; it becomes zero instead.
  span.end = std::max(span.end, span.start);
  return span;
}

std::string raw_edges_caption(LensSample const& s) {
  std::string note;
  // Thinning of either kind shows both strides, so "1 in 1" can appear for the kind that was not
  // thinned.
  if (s.node_stride > 1 || s.edge_stride > 1)
    note = fmt::format(" (1 in {} nodes, 1 in {} edges)", format_grouped_u64(s.node_stride),
                       format_grouped_u64(s.edge_stride));
  return fmt::format("original edges: {}, {}{}", format_count(s.nodes.size(), "node", "nodes"),
                     format_count(s.edges.size(), "edge", "edges"), note);
}

std::string fisheye_caption(float magnify, LensSample const& s) {
  std::string const note = s.node_stride > 1 ? fmt::format(" (1 in {})", format_grouped_u64(s.node_stride)) : std::string();
  // The factor shown is the fisheye's scale at its very centre, m + 1: a setting of 3 reads as ×4.
  return fmt::format("fisheye \u00d7{}: {}{}", magnify + 1.0f, format_count(s.nodes.size(), "node", "nodes"), note);
}

void draw_lens_settings(AppState& state) {
  ui::segmented_control(state.lens_kind,
                        {ui::SegmentOption<std::uint8_t>{"Off", kLensOff, {}},
                         ui::SegmentOption<std::uint8_t>{"Raw edges", kLensRawEdges,
                                                         "every edge under the lens, unaggregated"},
                         ui::SegmentOption<std::uint8_t>{"Category", kLensCategory,
                                                         "only one category or community under the lens"},
                         ui::SegmentOption<std::uint8_t>{"Fisheye", kLensFisheye, "magnify the middle of the lens"}});
  if (state.lens_kind == kLensOff) {
    ui::small_grey_label_wrapped("A lens follows the pointer over the canvas and shows a different view inside it.");
    return;
  }
  ui::slider_row("Radius", state.lens_radius, 40.0f, 400.0f, ui::kRowPoints);
  if (state.lens_kind == kLensFisheye) ui::slider_row("Magnify", state.lens_factor, 1.0f, 10.0f, ui::kRowTimesOneDecimal);
  // What follows concerns the category mode alone and needs a loaded dataset.
  if (state.lens_kind != kLensCategory || !state.workspace || !state.workspace->dataset) return;
  auto const& columns = state.workspace->style_columns;
  if (!columns || !columns->categorical || !columns->category_info) {
    ui::small_grey_label_wrapped("Colour by a partition or categorical column first.");
    return;
  }
  auto const options = lens_category_options(*columns->category_info);
  std::uint32_t chosen = state.lens_count.value_or(kNoCategory);
  // Closed, the list names the chosen category alone, whether or not it is
  // among the listed forty.
  std::string const closed = state.lens_count ? category_name(*columns->category_info, *state.lens_count)
                                              : std::string("Choose a category\u2026");
  // Stored only on a real change; otherwise the placeholder value would be saved as if it were a
  // choice.
  if (community_combo("##lens_cat", chosen, options, closed).changed) state.lens_count = chosen;
}

// Paints in layers: a black disc that hides the graph beneath, edges, nodes, the ring, then the
// caption. Nothing is drawn while the lens is off, data is missing, or an unpinned lens has the
// pointer outside the canvas.
void draw_lens(AppState& state, ImRect canvas, float ppp, std::span<ImRect const> keep_clear) {
  std::uint8_t const mode = state.lens_kind;
  if (mode == kLensOff || !state.workspace || !state.workspace->dataset) return;
  Workspace const& ws = *state.workspace;
  if (!ws.scene || !ws.scene->spatial || !ws.scene->positions || !ws.style_columns) return;
  auto const centre = lens_screen_centre(state.lens_at, canvas, ImGui::GetIO().MousePos);
  if (!centre) return;
  float const r = state.lens_radius;
  float const m = state.lens_factor;
  LensWorld const world = lens_world(ws.camera, canvas, ppp, *centre, r);
  render::StyleMapping const& colours = *ws.style_columns;
  render::CategoryInfo const* categories = colours.categorical ? colours.category_info.get() : nullptr;
  bool const chosen = categories && state.lens_count.has_value();
  std::uint32_t const category = state.lens_count.value_or(kNoCategory);
  // Category mode draws no edges until a category is chosen, so their sampling is skipped.
  bool const with_edges = mode != kLensCategory || chosen;
  LensSample const sample = sample_lens(*ws.scene, ws.display_filter.get(), world, with_edges);

  render::Positions const& positions = *ws.scene->positions;
  auto const src = ws.dataset->src();
  auto const dst = ws.dataset->dst();
  // Must describe the same canvas as the frame inside lens_world, or marks would shift against the
  // circle they were sampled for.
  ui::CanvasFrame const frame{canvas.Min, {canvas.GetWidth() * ppp, canvas.GetHeight() * ppp}, ppp};
  ScreenOf const screen{ws.camera, frame, positions};
  LensColours const colour(colours);
  Painter const painter(ImGui::GetWindowDrawList(), canvas);
  painter.circle_filled(*centre, r, kBlack);
  // Held in an optional so that its clip rectangle can be popped before the end of the function.
  std::optional<Marks> marks(std::in_place, ImGui::GetWindowDrawList(), canvas);

  std::string caption;
  if (mode == kLensRawEdges) {
    for (std::uint64_t e : sample.edges)
      marks->chord(screen(src[e]), screen(dst[e]), *centre, r, colour.at(src[e], 114));
    for (std::uint32_t v : sample.nodes) marks->dot(screen(v), 2.5f, colour.at(v, 255));
    caption = raw_edges_caption(sample);
  } else if (mode == kLensCategory) {
    if (chosen) {
      auto const& codes = categories->codes;
      // Nodes beyond the end of the code table count as outside the category. An edge is drawn
      // only when both of its ends are inside.
      auto in_category = [&](std::uint32_t v) { return v < codes.size() && codes[v] == category; };
      for (std::uint64_t e : sample.edges)
        if (in_category(src[e]) && in_category(dst[e]))
          marks->chord(screen(src[e]), screen(dst[e]), *centre, r, colour.at(src[e], 127));
      std::uint64_t drawn = 0;
      for (std::uint32_t v : sample.nodes) {
        if (in_category(v)) {
          marks->dot(screen(v), 3.0f, colour.at(v, 255));
          ++drawn;
        } else {
          marks->dot(screen(v), 1.2f, kFaintDot);
        }
      }
      caption = fmt::format("{}: {} of {} here", category_name(*categories, category), format_grouped_u64(drawn),
                            format_count(sample.nodes.size(), "node", "nodes"));
    } else {
      for (std::uint32_t v : sample.nodes) marks->dot(screen(v), 1.2f, kFaintDot);
      caption = "choose a category (Lens section)";
    }
  } else {
    // Pairs the world circle with its screen circle, so edge curves and node positions go through
    // the same mapping.
    lists::LensView const view{world.x, world.y, world.radius, {centre->x, centre->y}, r, m};
    std::array<lists::Point2, lists::kLensEdgeSamples> points;
    std::array<ImVec2, lists::kLensEdgeSamples> path;
    for (std::uint64_t e : sample.edges) {
      std::size_t const n = lists::lens_edge_points({positions[src[e]][0], positions[src[e]][1]},
                                                    {positions[dst[e]][0], positions[dst[e]][1]}, view, points);
      // A polyline needs at least two points, so an edge with fewer inside the lens is skipped.
      if (n < 2) continue;
      for (std::size_t i = 0; i < n; ++i) path[i] = ImVec2(points[i].x, points[i].y);
      marks->path(path.data(), static_cast<int>(n), colour.at(src[e], 102));
    }
    FisheyeMap const fisheye(view);
    for (std::uint32_t v : sample.nodes) {
      if (auto node = fisheye({positions[v][0], positions[v][1]}))
        marks->dot(node->at, node->radius, colour.at(v, 255));
    }
    caption = fisheye_caption(m, sample);
  }
  // Pops the marks' clip rectangle before the painter goes on to the ring and caption, keeping
  // pushes and pops nested.
  marks.reset();
  painter.circle_stroke(*centre, r, 1.5f, kRing);
  ImVec2 const size = measure_text(caption, 11.0f);
  ImVec2 const at = lens_caption_at(*centre, r, size, canvas, keep_clear);
  CaptionSpan const span = lens_caption_span(at, size, canvas, keep_clear);
  // A caption that fits is drawn whole; a longer one is shortened, provided the space is wider
  // than the ellipsis itself. In a narrower gap nothing is written.
  if (span.end - span.start >= size.x || span.end - span.start > measure_text("\u2026", 11.0f).x)
    painter.text_ellipsis(ImVec2(span.start, at.y), span.end, caption, 11.0f, kCaption);
}

}  // namespace orbel::app::views
