#include "app/views/matrix.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/kit/facade.hpp"
#include "render/palette.hpp"

namespace orbel::app::views {
namespace {

render::MetaNode node(std::uint32_t label, std::uint64_t internal, std::uint64_t out, std::uint64_t in) {
  render::MetaNode n;
  n.label = label;
  n.internal_edges = internal;
  n.out_edges = out;
  n.in_edges = in;
  return n;
}

render::MetaEdge link(std::uint64_t a, std::uint64_t b, std::uint64_t ab, std::uint64_t ba) {
  render::MetaEdge e;
  e.a = a;
  e.b = b;
  e.a_to_b = ab;
  e.b_to_a = ba;
  return e;
}

// Three communities: 0 and 1 linked both ways, 2 linked to nobody and without
// internal edges.
render::MetaGraph small_graph() {
  render::MetaGraph g;
  g.nodes = {node(5, 10, 14, 13), node(9, 6, 9, 10), node(2, 0, 0, 0)};
  g.edges = {link(0, 1, 4, 3)};
  g.edge_count = 23;
  return g;
}

ImU32 ramp(float x) {
  std::uint32_t const c = render::diverging_color(x);
  return IM_COL32(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff, c >> 24);
}

TEST(CommunityWeights, DiagonalIsInternalAndLinksFillBothDirections) {
  auto const g = small_graph();
  auto const w = community_weights(g, 3);
  std::vector<double> const want = {10, 4, 0, 3, 6, 0, 0, 0, 0};
  EXPECT_EQ(w, want);
  // Asking for more than exist shows them all; a link beyond n is dropped.
  EXPECT_EQ(community_weights(g, 30).size(), 9u);
  EXPECT_EQ(community_weights(g, 1), std::vector<double>{10});
}

TEST(MatrixCells, ObservedExpectedRatioAndFaintEmptyCells) {
  auto const g = small_graph();
  auto const w = community_weights(g, 3);
  MatrixCell const ab = matrix_cell(g, w, 3, 0, 1);
  EXPECT_DOUBLE_EQ(ab.observed, 4);
  EXPECT_DOUBLE_EQ(ab.expected, 14.0 * 10.0 / 23.0);
  EXPECT_DOUBLE_EQ(ab.ratio, 4 / (140.0 / 23.0));
  EXPECT_EQ(ab.colour, ramp(static_cast<float>(std::log2(ab.ratio) * 0.125)));
  ImU32 const faint = straight_from_premultiplied(10, 10, 10, 10);
  for (auto [r, c] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{2, 2}})
    EXPECT_EQ(matrix_cell(g, w, 3, r, c).colour, faint) << r << "," << c;
}

TEST(MatrixCells, ZeroTotalDividesByOne) {
  render::MetaGraph g;
  g.nodes = {node(1, 2, 3, 4)};
  g.edge_count = 0;
  auto const w = community_weights(g, 1);
  MatrixCell const cell = matrix_cell(g, w, 1, 0, 0);
  EXPECT_DOUBLE_EQ(cell.expected, 12);
  EXPECT_DOUBLE_EQ(cell.ratio, 2.0 / 12.0);
}

TEST(MatrixCells, HugeCountsDoNotOverflowTheExpectation) {
  render::MetaGraph g;
  std::uint64_t const big = std::uint64_t{1} << 40;  // big x big overflows 64 bits
  g.nodes = {node(1, big, big, big)};
  g.edge_count = big;
  auto const w = community_weights(g, 1);
  MatrixCell const cell = matrix_cell(g, w, 1, 0, 0);
  EXPECT_DOUBLE_EQ(cell.expected, static_cast<double>(big));
  EXPECT_DOUBLE_EQ(cell.ratio, 1.0);
}

TEST(MatrixCells, RatioMapsOntoTheDivergingRamp) {
  struct Case {
    const char* what;
    std::uint64_t observed;  // with expected 1 (out 1, in 1, total 1)
    float ramp_at;
  } const cases[] = {
      {"ratio 1 is the middle", 1, 0.0f},
      {"ratio 2^8 is the orange end", 256, 1.0f},
      {"ratio beyond 2^8 clamps", 4096, 1.0f},
      {"ratio 2^4 is halfway to orange", 16, 0.5f},
  };
  for (auto const& c : cases) {
    render::MetaGraph g;
    g.nodes = {node(1, c.observed, 1, 1)};
    g.edge_count = 1;
    auto const w = community_weights(g, 1);
    EXPECT_EQ(matrix_cell(g, w, 1, 0, 0).colour, ramp(c.ramp_at)) << c.what;
  }
  // 2^-8: observed 1 against expected 256.
  render::MetaGraph g;
  g.nodes = {node(1, 1, 16, 16)};
  g.edge_count = 1;
  auto const w = community_weights(g, 1);
  EXPECT_EQ(matrix_cell(g, w, 1, 0, 0).colour, ramp(-1.0f));
  EXPECT_NE(ramp(-1.0f), ramp(1.0f));
}

int seriations = 0;
std::vector<std::uint64_t> counting_seriation(std::span<const double> w, std::uint64_t k) {
  ++seriations;
  return render::spectral_seriation(w, k);
}
std::vector<std::uint64_t> broken_seriation(std::span<const double>, std::uint64_t k) {
  return std::vector<std::uint64_t>(k, 0);
}

TEST(MatrixOrder, ComputedOncePerKeyNotPerFrame) {
  auto const g = small_graph();
  auto const w3 = community_weights(g, 3);
  auto const w2 = community_weights(g, 2);
  MatrixOrderCache cache;
  seriations = 0;
  for (int frame = 0; frame < 5; ++frame) matrix_order(cache, "leiden@4", w3, 3, &counting_seriation);
  EXPECT_EQ(seriations, 1);
  EXPECT_EQ(cache.key, "leiden@4|3");
  matrix_order(cache, "leiden@4", w2, 2, &counting_seriation);  // a new count
  EXPECT_EQ(seriations, 2);
  matrix_order(cache, "leiden@5", w2, 2, &counting_seriation);  // a new colouring
  EXPECT_EQ(seriations, 3);
  matrix_order(cache, "leiden@5", w2, 2, &counting_seriation);
  EXPECT_EQ(seriations, 3);
}

TEST(MatrixOrder, AnOrderThatIsNoPermutationFallsBackToIdentity) {
  MatrixOrderCache cache;
  std::vector<double> const w(16, 1.0);
  auto const order = matrix_order(cache, "k", w, 4, &broken_seriation);
  EXPECT_EQ(std::vector<std::uint64_t>(order.begin(), order.end()), (std::vector<std::uint64_t>{0, 1, 2, 3}));
}

TEST(MatrixHits, CellsLabelsAndOutside) {
  std::vector<std::uint64_t> const order = {2, 0, 1};  // display position -> community
  ImVec2 const origin(110, 0);
  struct Case {
    const char* what;
    ImVec2 pointer;
    std::optional<MatrixHit> want;
  } const cases[] = {
      {"top-left cell", {111, 1}, MatrixHit{2, 2, false}},
      {"row 1, column 2", {110 + 25, 15}, MatrixHit{0, 1, false}},
      {"row label", {40, 25}, MatrixHit{1, 1, true}},
      {"right of the matrix", {150, 5}, std::nullopt},
      {"below the matrix", {115, 30}, std::nullopt},
      {"above the labels", {40, -1}, std::nullopt},
  };
  for (auto const& c : cases) {
    auto const hit = matrix_hit(c.pointer, origin, 10, order);
    ASSERT_EQ(hit.has_value(), c.want.has_value()) << c.what;
    if (!hit) continue;
    EXPECT_EQ(hit->row, c.want->row) << c.what;
    EXPECT_EQ(hit->column, c.want->column) << c.what;
    EXPECT_EQ(hit->on_labels, c.want->on_labels) << c.what;
  }
}

TEST(MatrixClicks, LabelsDiagonalOffDiagonalAndModifiers) {
  auto const g = small_graph();
  using Kind = MatrixClick::Kind;
  struct Case {
    const char* what;
    MatrixHit hit;
    bool clicked, double_clicked, primary;
    Kind kind;
    std::vector<std::uint32_t> labels;
  } const cases[] = {
      {"label click selects that community alone", {1, 1, true}, true, false, true, Kind::Select, {9}},
      {"label double click opens it", {1, 1, true}, true, true, true, Kind::OpenInside, {9}},
      {"diagonal double click opens it", {0, 0, false}, true, true, true, Kind::OpenInside, {5}},
      {"off-diagonal double click selects both", {0, 1, false}, true, true, true, Kind::Select, {5, 9}},
      {"off-diagonal click selects both", {1, 0, false}, true, false, true, Kind::Select, {9, 5}},
      {"no click does nothing", {0, 1, false}, false, false, true, Kind::None, {}},
      {"a secondary click does nothing", {0, 1, false}, true, false, false, Kind::None, {}},
  };
  for (auto const& c : cases) {
    MatrixClick const click = matrix_click(g, c.hit, c.clicked, c.double_clicked, c.primary);
    EXPECT_EQ(click.kind, c.kind) << c.what;
    EXPECT_EQ(click.labels, c.labels) << c.what;
  }
}

TEST(MatrixText, NamesCutsColoursAndTooltip) {
  render::CategoryInfo cats;
  cats.labels = {"", "alpha", "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöü"};
  cats.color_of_code[1] = IM_COL32(10, 20, 30, 40);
  EXPECT_EQ(community_name(&cats, 1), "alpha");
  EXPECT_EQ(community_name(&cats, 0), "#0");
  EXPECT_EQ(community_name(&cats, 7), "#7");
  EXPECT_EQ(community_name(nullptr, 3), "#3");
  EXPECT_EQ(cut_code_points(cats.labels[2], 18), "ÄÖÜäöüßÄÖÜäöüßÄÖÜä");
  EXPECT_EQ(cut_code_points("short", 18), "short");
  EXPECT_EQ(community_colour(&cats, 1), IM_COL32(10, 20, 30, 255));
  EXPECT_EQ(community_colour(&cats, 2), IM_COL32(92, 94, 105, 255));

  MatrixCell cell;
  cell.observed = 12;
  cell.expected = 3.04;
  cell.ratio = 3.947;
  EXPECT_EQ(matrix_tooltip("a", "#4", cell),
            "a \u2192 #4: 12 edges, 3.0 expected (degree-corrected), ratio 3.95\n"
            "click: node set = both (\u2318 add); double-click the diagonal: look inside");
  // Braces in names are text, not format fields.
  EXPECT_NE(matrix_tooltip("{}", "{:x}", cell).find("{} \u2192 {:x}"), std::string::npos);
}

TEST(MatrixGeometryAndMembers, SidesCellsAndMemberHits) {
  MatrixGeometry const g = matrix_geometry(ImVec2(510, 452), 40);
  EXPECT_FLOAT_EQ(g.side, 400);
  EXPECT_FLOAT_EQ(g.cell, 10);
  EXPECT_FLOAT_EQ(g.label_size, 8);
  EXPECT_FLOAT_EQ(matrix_geometry(ImVec2(50, 20), 4).side, 120);
  EXPECT_FLOAT_EQ(matrix_geometry(ImVec2(900, 900), 4).label_size, 11);

  EXPECT_EQ(member_hit(ImVec2(10, 10), ImVec2(0, 0), 300, 3), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(member_hit(ImVec2(250, 150), ImVec2(0, 0), 300, 3), (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_EQ(member_hit(ImVec2(300, 10), ImVec2(0, 0), 300, 3), std::nullopt);
  EXPECT_EQ(member_hit(ImVec2(-1, 10), ImVec2(0, 0), 300, 3), std::nullopt);
  EXPECT_EQ(member_hit(ImVec2(10, 10), ImVec2(0, 0), 300, 0), std::nullopt);
}

}  // namespace
}  // namespace orbel::app::views
