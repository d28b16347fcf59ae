/*
 * Chooses which nodes get a text label and where it stands, then paints the chosen labels into an
 * image. Candidates are ranked before any text is read, and only the best few are looked up in the
 * dataset. Placement is greedy: each label is tested against the boxes already in a grid, which
 * starts with the legend's corner, and is kept or dropped for good. The fonts that measured the
 * texts travel with the result, so painting uses the same glyph widths.
 */
#include "cli/headless/node_labels.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "cli/headless/legend_svg.hpp"
#include "render/drawn_view.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"

namespace orbel::cli::headless {

namespace {

// A 1600 × 1200 canvas gives 137 labels. Small canvases are raised to 8, so 300 × 300 gets 8
// instead of 6, and from 14 million pixels on the count stays at 1000.
constexpr double kPixelsPerLabel = 14'000.0;
constexpr std::uint64_t kMinLabels = 8, kMaxLabels = 1000;
constexpr float kTextPx = 12.0f;  // at the legend's scale 1
constexpr float kGapPx = 3.0f;    // between a node's disc and its label
constexpr float kCellPx = 64.0f;  // of the grid that finds overlapping labels

struct Box {
  float x0, y0, x1, y1;
  // The comparisons are strict, so boxes that merely share an edge do not overlap.
  bool meets(Box const& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Boxes placed so far, found by the grid cells they cover.
class BoxGrid {
 public:
  bool free(Box const& b) const {
    bool clear = true;
    // A box spanning several cells is listed in each of them and may be tested more than once,
    // which does not change the answer.
    visit(b, [&](std::int64_t key) {
      if (auto it = cells_.find(key); it != cells_.end())
        for (std::size_t i : it->second) clear = clear && !boxes_[i].meets(b);
    });
    return clear;
  }
  void add(Box const& b) {
    boxes_.push_back(b);
    visit(b, [&](std::int64_t key) { cells_[key].push_back(boxes_.size() - 1); });
  }

 private:
  template <class F>
  void visit(Box const& b, F const& f) const {
    // Rounding down rather than towards zero keeps cells left of or above the origin apart from
    // cell 0. Both end cells are included: a box from x 60 to 130 covers columns 0, 1 and 2. The
    // row goes into the key's upper half, so row and column pairs do not collide for canvas-sized
    // coordinates.
    auto cell = [](float v) { return static_cast<std::int64_t>(std::floor(v / kCellPx)); };
    for (std::int64_t cy = cell(b.y0); cy <= cell(b.y1); ++cy)
      for (std::int64_t cx = cell(b.x0); cx <= cell(b.x1); ++cx) f(cy * (std::int64_t{1} << 32) + cx);
  }
  std::vector<Box> boxes_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> cells_;
};

// The position in the field list serves as the column number when the values are read.
std::optional<std::size_t> label_column(store::Dataset const& dataset, std::string const& field) {
  auto const& fields = dataset.node_props().fields();
  auto const it = std::find_if(fields.begin(), fields.end(), [&](auto const& f) { return f.name == field; });
  if (it == fields.end()) return std::nullopt;
  return static_cast<std::size_t>(it - fields.begin());
}

}  // namespace

std::expected<NodeLabels, CommandError> place_node_labels(PreparedView& prepared, CanvasSize canvas,
                                                          CoveredCorner legend) {
  NodeLabels labels;
  render::Style const& style = prepared.view.style;
  if (!style.show_labels) return labels;
  store::Dataset const& dataset = *prepared.scene.dataset;
  std::optional<std::string> const& field = style.label_field;
  std::optional<std::size_t> const column = field ? label_column(dataset, *field) : std::nullopt;
  // A missing field is not an error: the picture is still drawn, without labels, and the note
  // tells the user why.
  if (!column) {
    prepared.view.notes.push_back(
        field ? fmt::format("show labels: the nodes have no field `{}`; `label-field NAME` names the field to show",
                            *field)
              : "show labels: the view names no label field; `label-field NAME` names the field to show");
    return labels;
  }

  // The nodes drawn one by one whose centre lies on the canvas.
  auto const& positions = *prepared.scene.positions;
  double const half_w = canvas.width / 2.0, half_h = canvas.height / 2.0, zoom = prepared.camera.zoom;
  auto to_canvas = [&](std::uint32_t v) {
    // Layout y grows upwards and canvas y downwards, hence the subtraction. With centre (10, 5),
    // zoom 2 and an 800 × 600 canvas, a node at (20, 15) lands on (420, 280).
    return std::array<double, 2>{(positions[v][0] - prepared.camera.center[0]) * zoom + half_w,
                                 half_h - (positions[v][1] - prepared.camera.center[1]) * zoom};
  };
  std::vector<std::uint32_t> candidates;
  for (std::uint32_t v : prepared.packet.node_ids) {
    if (v >= positions.size()) continue;
    auto const [x, y] = to_canvas(v);
    if (x >= 0 && x <= canvas.width && y >= 0 && y <= canvas.height) candidates.push_back(v);
  }
  if (candidates.empty()) return labels;
  // Degrees count all of the dataset's edges, whatever the view filters out, so filtering edges
  // does not reorder the labels. A self-loop counts twice.
  std::vector<std::uint64_t> degree(dataset.node_count(), 0);
  for (auto const ends : {dataset.src(), dataset.dst()})
    for (std::uint32_t v : ends)
      if (v < degree.size()) ++degree[v];
  std::vector<std::uint32_t> const rank = store::node_id_ranks(dataset);
  auto rank_of = [&](std::uint32_t v) { return v < rank.size() ? rank[v] : v; };
  std::sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
    std::uint64_t const da = a < degree.size() ? degree[a] : 0, db = b < degree.size() ? degree[b] : 0;
    if (da != db) return da > db;
    return rank_of(a) < rank_of(b);
  });
  // The candidates must be sorted by now, since the cut below keeps the front of the list: with a
  // limit of 137, the best 548.
  double const budget = std::floor(static_cast<double>(canvas.width) * canvas.height / kPixelsPerLabel);
  auto const limit = static_cast<std::size_t>(
      std::clamp(budget, static_cast<double>(kMinLabels), static_cast<double>(kMaxLabels)));
  // Every label placed may need reading, and a few times as many tried.
  if (candidates.size() > 4 * limit) candidates.resize(4 * limit);

  std::vector<std::uint64_t> const rows(candidates.begin(), candidates.end());
  auto texts = store::dataset_property_values(dataset, store::PropertyEntity::Nodes, *column, rows);
  if (!texts) return std::unexpected(error_from_typed(std::move(texts).error()));
  std::unordered_map<std::uint64_t, std::string> text_of;
  // Nodes with a null or empty text get no entry and are passed over later without using up the
  // limit.
  for (auto& [row, text] : *texts)
    if (text && !text->empty()) text_of.emplace(row, std::move(*text));
  std::vector<std::string> all;
  for (auto const& [row, text] : text_of) all.push_back(text);
  // The fonts are opened for just the texts that could be placed, so fallback faces cover their
  // characters.
  LegendFonts fonts = open_legend_fonts(all);

  labels.size = kTextPx * legend_raster_scale(canvas.width, canvas.height);
  BoxGrid grid;
  // Added first, the legend's corner blocks labels exactly as an earlier label would.
  if (!legend.empty()) grid.add({0, 0, legend.right, legend.bottom});
  for (std::uint32_t v : candidates) {
    if (labels.placed.size() >= limit) break;
    auto const it = text_of.find(v);
    if (it == text_of.end()) continue;
    auto const [x, y] = to_canvas(v);
    float const radius = render::drawn_node(prepared.columns, style, v).diameter_px / 2;
    float const width = measure_legend_text(fonts, it->second, labels.size);
    float const left = static_cast<float>(x) + radius + kGapPx;
    // The box is 1.2 text sizes high and centred on the node. At size 12, a node at (100, 50) with
    // diameter 10 has its text start at x 108, a box from y 42.8 to 57.2 and the baseline at 54.2.
    Box const box{left, static_cast<float>(y) - labels.size * 0.6f, left + width,
                  static_cast<float>(y) + labels.size * 0.6f};
    // The canvas test comes before the grid test, so the grid is only searched for boxes inside
    // the canvas. A rejected label does not end the loop; a lower-ranked one may still fit.
    if (box.x0 < 0 || box.y0 < 0 || box.x1 > canvas.width || box.y1 > canvas.height || !grid.free(box)) continue;
    grid.add(box);
    labels.placed.push_back({v, it->second, left, static_cast<float>(y) + labels.size * 0.35f, width});
  }
  if (!labels.placed.empty()) labels.fonts = std::move(fonts);
  return labels;
}

void draw_node_labels_raster(RgbaImage& image, NodeLabels const& labels, bool light) {
  // Absent fonts mean that nothing was placed.
  if (!labels.fonts) return;
  render::Rgb const c = (light ? kLightTheme : kDarkTheme).strong;
  render::Rgba const colour{c[0], c[1], c[2], 1.0f};
  for (PlacedLabel const& label : labels.placed)
    draw_legend_text(
        *labels.fonts, label.text, labels.size, label.x, label.baseline,
        [&](std::int64_t x, std::int64_t y, float coverage) { blend_coverage_pixel(image, x, y, colour, coverage); },
        [&](std::int64_t x, std::int64_t y, std::array<float, 4> const& rgba) {
          blend_coverage_pixel(image, x, y, {rgba[0], rgba[1], rgba[2], 1.0f}, rgba[3]);
        });
}

}  // namespace orbel::cli::headless
