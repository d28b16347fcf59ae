/*
 * Chooses which node labels fit on a canvas and paints the chosen ones. place_node_labels filters
 * the candidates by position, ranks them by degree, shortens the list before reading any text,
 * then walks it greedily while a grid of taken boxes refuses overlaps. Its result carries the text
 * size, the positions and the open fonts, and draw_node_labels uses them as they are. Placement
 * therefore runs once for the whole canvas, and drawing can repeat for each tile without measuring
 * again.
 */
#include "render/node_labels.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "core/try.hpp"
#include "render/legend_theme.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"

namespace orbel::render {

namespace {

constexpr double kPixelsPerLabel = 14'000.0;
constexpr std::uint64_t kMinLabels = 8, kMaxLabels = 1000;
constexpr float kTextPx = 12.0f;  // at the legend's scale 1
constexpr float kGapPx = 3.0f;    // between a node's disc and its label
constexpr float kCellPx = 64.0f;  // of the grid that finds overlapping labels

struct Box {
  float x0, y0, x1, y1;
  // The comparisons are strict, so two boxes that only share an edge do not meet.
  bool meets(Box const& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Boxes placed so far, found by the grid cells they cover.
class BoxGrid {
 public:
  bool free(Box const& b) const {
    bool clear = true;
    // Overlapping boxes share a point and so a grid cell, which is why the cells b covers are
    // enough to find a conflict. A pair sharing several cells is tested more than once, with the
    // same answer.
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
    auto cell = [](float v) { return static_cast<std::int64_t>(std::floor(v / kCellPx)); };
    // The row is shifted above 32 bits and the column added, so keys stay distinct while columns
    // fit in 32 bits. A box from x 60 to x 130 covers columns 0 to 2.
    for (std::int64_t cy = cell(b.y0); cy <= cell(b.y1); ++cy)
      for (std::int64_t cx = cell(b.x0); cx <= cell(b.x1); ++cx) f(cy * (std::int64_t{1} << 32) + cx);
  }
  std::vector<Box> boxes_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> cells_;
};

std::optional<std::size_t> label_column(store::Dataset const& dataset, std::string const& field) {
  auto const& fields = dataset.node_props().fields();
  auto const it = std::find_if(fields.begin(), fields.end(), [&](auto const& f) { return f.name == field; });
  if (it == fields.end()) return std::nullopt;
  return static_cast<std::size_t>(it - fields.begin());
}

}  // namespace

core::Result<NodeLabels> place_node_labels(store::Dataset const& dataset, std::optional<std::string> const& field,
                                          std::vector<LabelCandidate> candidates, LabelCanvas const& canvas) {
  NodeLabels labels;
  std::optional<std::size_t> const column = field ? label_column(dataset, *field) : std::nullopt;
  if (!column) {
    labels.note =
        field ? fmt::format("show labels: the nodes have no field `{}`; `label-field NAME` names the field to show",
                            *field)
              : "show labels: the view names no label field; `label-field NAME` names the field to show";
    return labels;
  }
  std::erase_if(candidates, [&](LabelCandidate const& c) {
    // Written as a negated range test so that a NaN coordinate, which fails every comparison, is
    // dropped as well.
    return !(c.x >= 0 && c.x <= canvas.width && c.y >= 0 && c.y <= canvas.height);
  });
  if (candidates.empty()) return labels;
  std::vector<std::uint64_t> degree(dataset.node_count(), 0);
  // Both ends of an edge add one, so a self-loop counts twice for its node.
  for (auto const ends : {dataset.src(), dataset.dst()})
    for (std::uint32_t v : ends)
      if (v < degree.size()) ++degree[v];
  std::vector<std::uint32_t> const rank = store::node_id_ranks(dataset);
  auto rank_of = [&](std::uint32_t v) { return v < rank.size() ? rank[v] : v; };
  std::sort(candidates.begin(), candidates.end(), [&](LabelCandidate const& ca, LabelCandidate const& cb) {
    std::uint32_t const a = ca.node, b = cb.node;
    std::uint64_t const da = a < degree.size() ? degree[a] : 0, db = b < degree.size() ? degree[b] : 0;
    if (da != db) return da > db;
    return rank_of(a) < rank_of(b);
  });
  // The product is taken in double, so large sides cannot overflow 32 bits. A 1200 x 800 canvas
  // gives 960000 / 14000, floored to 68 labels; a 300 x 200 one gives 4, raised to the minimum of
  // 8.
  double const budget = std::floor(static_cast<double>(canvas.width) * canvas.height / kPixelsPerLabel);
  auto const limit = static_cast<std::size_t>(
      std::clamp(budget, static_cast<double>(kMinLabels), static_cast<double>(kMaxLabels)));
  // Every label placed may need reading, and a few times as many tried.
  if (candidates.size() > 4 * limit) candidates.resize(4 * limit);

  std::vector<std::uint64_t> rows;
  rows.reserve(candidates.size());
  for (LabelCandidate const& c : candidates) rows.push_back(c.node);
  ORBEL_TRY(auto texts, store::dataset_property_values(dataset, store::PropertyEntity::Nodes, *column, rows));
  std::unordered_map<std::uint64_t, std::string> text_of;
  // Null and empty texts stay out of the map, so the placing loop passes over their nodes without
  // spending any of the limit.
  for (auto& [row, text] : texts)
    if (text && !text->empty()) text_of.emplace(row, std::move(*text));
  std::vector<std::string> all;
  for (auto const& [row, text] : text_of) all.push_back(text);
  LegendFonts fonts = open_legend_fonts(all);

  labels.size = kTextPx * legend_raster_scale(canvas.width, canvas.height);
  BoxGrid grid;
  // The legend's corner goes in first as an ordinary box, so labels avoid it by the same test that
  // keeps them off each other.
  if (canvas.legend_right > 0 && canvas.legend_bottom > 0) grid.add({0, 0, canvas.legend_right, canvas.legend_bottom});
  for (LabelCandidate const& c : candidates) {
    if (labels.placed.size() >= limit) break;
    auto const it = text_of.find(c.node);
    if (it == text_of.end()) continue;
    float const width = measure_legend_text(fonts, it->second, labels.size);
    float const left = c.x + c.radius + kGapPx;
    // The box is 1.2 text sizes high and centred on the node. At size 12 and y 100 it spans 92.8
    // to 107.2, with the baseline at 104.2.
    Box const box{left, c.y - labels.size * 0.6f, left + width, c.y + labels.size * 0.6f};
    // A label refused here does not count towards the limit, so a less connected node further down
    // the list can still take the place.
    if (box.x0 < 0 || box.y0 < 0 || box.x1 > canvas.width || box.y1 > canvas.height || !grid.free(box)) continue;
    grid.add(box);
    labels.placed.push_back({c.node, it->second, left, c.y + labels.size * 0.35f, width});
  }
  // The fonts move out only after the loop, which measures with them. When nothing was placed they
  // stay unset, and drawing returns at once.
  if (!labels.placed.empty()) labels.fonts = std::move(fonts);
  return labels;
}

void draw_node_labels(RgbaImage& image, NodeLabels const& labels, bool light, std::int64_t origin_x,
                      std::int64_t origin_y) {
  if (!labels.fonts) return;
  Rgb const c = (light ? kLightTheme : kDarkTheme).strong;
  Rgba const colour{c[0], c[1], c[2], 1.0f};
  // Positions are in canvas pixels, so the origin is subtracted: in a tile starting at x 512, a
  // label at x 600 starts at 88.
  for (PlacedLabel const& label : labels.placed)
    draw_legend_text(
        *labels.fonts, label.text, labels.size, label.x - static_cast<float>(origin_x),
        label.baseline - static_cast<float>(origin_y),
        [&](std::int64_t x, std::int64_t y, float coverage) { blend_coverage_pixel(image, x, y, colour, coverage); },
        [&](std::int64_t x, std::int64_t y, std::array<float, 4> const& rgba) {
          // Glyph pixels that bring their own colour keep it instead of the theme's, and their
          // alpha serves as the coverage.
          blend_coverage_pixel(image, x, y, {rgba[0], rgba[1], rgba[2], 1.0f}, rgba[3]);
        });
}

}  // namespace orbel::render
