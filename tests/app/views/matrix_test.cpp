/*
 * Checks the community matrix from its arithmetic up to the drawn window. The first tests feed
 * small hand-made graphs and pointer positions to the free functions for weights, cells, order,
 * hits, clicks, names and geometry, and compare with numbers worked out by hand. A seeded random
 * graph is then checked cell by cell against a numpy script run as a separate process. The last
 * tests draw the whole window on an application state through a GUI harness: they open a
 * community, drain the jobs that build its matrix, draw frames, and read back painted texts,
 * vertices and texture counts.
 */
#include "app/views/matrix.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/jobs/community_jobs.hpp"
#include "app/jobs/derived_jobs.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/layers.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"
#include "peer_script.hpp"
#include "render/palette.hpp"
#include "store/dataset.hpp"

namespace orbel::app::views {
namespace {

// Out and in totals are stored as given, with no check against the internal count. The graphs
// below that model real edges count internal edges in both totals, so a caller has to add them.
render::MetaNode node(std::uint32_t label, std::uint64_t internal, std::uint64_t out, std::uint64_t in) {
  render::MetaNode n;
  n.label = label;
  n.internal_edges = internal;
  n.out_edges = out;
  n.in_edges = in;
  return n;
}

// The ends a and b are positions in the graph's node list, not community labels: small_graph links
// 0 and 1, whose labels are 5 and 9.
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
  // The totals agree with the link below: node 0 has 10 internal edges plus 4 leaving and 3
  // arriving, so 14 out and 13 in; node 1 has 6 + 3 = 9 out and 6 + 4 = 10 in. The edge count is
  // 10 + 6 + 4 + 3 = 23. Labels differ from positions, so mixing up the two shows in the click
  // test.
  g.nodes = {node(5, 10, 14, 13), node(9, 6, 9, 10), node(2, 0, 0, 0)};
  g.edges = {link(0, 1, 4, 3)};
  g.edge_count = 23;
  return g;
}

// Takes the palette colour apart from the low byte up and packs it again with IM_COL32, so
// expectations follow whatever channel order ImGui was built with.
ImU32 ramp(float x) {
  std::uint32_t const c = render::diverging_color(x);
  return IM_COL32(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff, c >> 24);
}

// The member matrix is drawn as blocks of texels, not one texel a cell
// smoothed across the square: each cell is k x k of its colour, with a clear
// line after it once cells are large enough to show one.
TEST(MemberImage, CellsBecomeSquareBlocks) {
  // A 2 x 2 RGBA image, row by row: coloured cells on the diagonal with red values 1 and 9, fully
  // clear cells off it. The red byte alone tells the cells apart.
  std::vector<std::uint8_t> const image{1, 2, 3, 255, 0, 0, 0, 0,  //
                                        0, 0, 0, 0,   9, 8, 7, 255};
  struct Case {
    std::size_t target, k;
    bool lines;
  };
  // The block side k grows with the target size: 8 texels for 2 cells give 4, and 16 give 8. The
  // huge target shows the cap, where k stops at 64 and the image at 128 x 128.
  for (Case c : {Case{2, 1, false}, Case{8, 4, false}, Case{16, 8, true}, Case{100000, 64, true}}) {
    SCOPED_TRACE(c.target);
    CrispImage const crisp = crisp_member_image(image, 2, c.target);
    ASSERT_EQ(crisp.side, 2 * c.k);
    ASSERT_EQ(crisp.rgba.size(), std::size_t{crisp.side} * crisp.side * 4);
    auto texel = [&](std::size_t x, std::size_t y) { return crisp.rgba[(y * crisp.side + x) * 4]; };
    // The last coloured texel of a cell. With lines on, texel k - 1 is the clear one, so for k = 8
    // this is 6; without lines, k = 4 gives 3.
    std::size_t const inner = c.lines ? c.k - 2 : c.k - 1;
    EXPECT_EQ(texel(0, 0), 1);
    EXPECT_EQ(texel(inner, inner), 1);
    EXPECT_EQ(texel(c.k + inner, c.k + inner), 9);
    EXPECT_EQ(texel(c.k, 0), 0);
    if (c.lines) {
      EXPECT_EQ(texel(c.k - 1, 0), 0) << "the line after a cell";
    }
  }
  // Three cells a side would need 3 x 3 x 4 = 36 bytes and the image has 16, so the result is
  // empty instead of a read past the end.
  EXPECT_EQ(crisp_member_image(image, 3).side, 0u) << "an image too short for its size";
}

TEST(CommunityWeights, DiagonalIsInternalAndLinksFillBothDirections) {
  auto const g = small_graph();
  auto const w = community_weights(g, 3);
  // Row-major, from the row's community to the column's: 0 to 1 is 4 at index 1, and 1 to 0 is 3
  // at index 3.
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
  // Expected is the row's out total times the column's in total over all edges: 14 x 10 / 23,
  // about 6.09. The observed 4 edges are then about 0.66 of that.
  EXPECT_DOUBLE_EQ(ab.expected, 14.0 * 10.0 / 23.0);
  EXPECT_DOUBLE_EQ(ab.ratio, 4 / (140.0 / 23.0));
  // The ramp takes log2 of the ratio divided by 8, so ratios from 2^-8 to 2^8 fill the range -1 to
  // 1. Here that is about -0.08, just below the middle.
  EXPECT_EQ(ab.colour, ramp(static_cast<float>(std::log2(ab.ratio) * 0.125)));
  // These three cells have neither observed nor expected edges, since community 2 has no edges at
  // all. No ratio or logarithm makes sense there, so they take a fixed colour in place of a ramp
  // colour.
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
  // With no edges in total the divisor becomes 1 and not 0: 3 out x 4 in / 1 = 12.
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
  // 2^40 x 2^40 / 2^40 is 2^40 again, which a double holds exactly. A product taken in 64-bit
  // integers would have wrapped before the division.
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
    // Only the internal count changes from case to case. Out and in stay at 1, so expected is 1
    // and the ratio equals the observed count: 16 gives log2 = 4 and 4 / 8 = 0.5, while 4096 gives
    // 12 / 8 = 1.5, held at 1.
    g.nodes = {node(1, c.observed, 1, 1)};
    g.edge_count = 1;
    auto const w = community_weights(g, 1);
    EXPECT_EQ(matrix_cell(g, w, 1, 0, 0).colour, ramp(c.ramp_at)) << c.what;
  }
  // 2^-8: observed 1 against expected 256.
  render::MetaGraph g;
  // 16 out x 16 in / 1 = 256 expected against 1 observed, so log2 is -8 and the ramp is at its low
  // end.
  g.nodes = {node(1, 1, 16, 16)};
  g.edge_count = 1;
  auto const w = community_weights(g, 1);
  EXPECT_EQ(matrix_cell(g, w, 1, 0, 0).colour, ramp(-1.0f));
  // Guards the check above: if both ends had the same colour, a lost sign would go unnoticed.
  EXPECT_NE(ramp(-1.0f), ramp(1.0f));
}

// The counting function is a plain function and can't capture a counter, so the count sits at
// namespace scope. A test that reads it must first set it back to 0.
int seriations = 0;
std::vector<std::uint64_t> counting_seriation(std::span<const double> w, std::uint64_t k) {
  ++seriations;
  return render::spectral_seriation(w, k);
}
// Gives the right length but repeats 0, so for k above 1 most communities are missing and 0
// appears more than once.
std::vector<std::uint64_t> broken_seriation(std::span<const double>, std::uint64_t k) {
  return std::vector<std::uint64_t>(k, 0);
}

TEST(MatrixOrder, ComputedOncePerKeyNotPerFrame) {
  auto const g = small_graph();
  auto const w3 = community_weights(g, 3);
  auto const w2 = community_weights(g, 2);
  MatrixOrderCache cache;
  seriations = 0;
  // Five calls with the same colouring key and count stand for five frames; the first one computes
  // the order and the rest reuse it.
  for (int frame = 0; frame < 5; ++frame) matrix_order(cache, "leiden@4", w3, 3, &counting_seriation);
  EXPECT_EQ(seriations, 1);
  // The key is the colouring's key, a bar and the number of communities shown. The weights are not
  // in it, so changed weights under the same key keep the old order.
  EXPECT_EQ(cache.key, "leiden@4|3");
  // The weights are k x k, so a new count needs the matching w2.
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
  // Copied into a vector so that the whole order can be compared by value.
  EXPECT_EQ(std::vector<std::uint64_t>(order.begin(), order.end()), (std::vector<std::uint64_t>{0, 1, 2, 3}));
}

TEST(MatrixHits, CellsLabelsAndOutside) {
  std::vector<std::uint64_t> const order = {2, 0, 1};  // display position -> community
  // With 10-pixel cells and three communities the matrix covers x from 110 to 140 and y from 0 to
  // 30. Row labels lie to the left of the origin.
  ImVec2 const origin(110, 0);
  struct Case {
    const char* what;
    ImVec2 pointer;
    // Hits hold community positions, not display positions. Pointer (135, 15) is display row 1,
    // column 2, which the order turns into communities 0 and 1. A label hit repeats its row as the
    // column. The lower edge is outside: y = 30 gives no hit.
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
    // Where no hit is wanted, as the check above has settled, there is nothing to dereference.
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
    // ImGui reports the second press of a double click as a click too, so the double-click cases
    // set both flags, and the double click has to win on labels and on the diagonal.
    bool clicked, double_clicked, primary;
    Kind kind;
    // Expected results are community labels, row first: hit (1, 0) gives 9 then 5.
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
  // Code 0 has an empty label, and code 7 lies past the end; both fall back to the number. The
  // third label has 20 letters of two bytes each in UTF-8, so a cut to 18 counted in bytes would
  // keep just 9 of them.
  cats.labels = {"", "alpha", "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöü"};
  // The alpha of 40 is there to be replaced: the colour comes back opaque. Code 2 is given no
  // colour and gets the grey fallback.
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
  // Chosen to show the rounding: 3.04 prints with one decimal as 3.0, and 3.947 with two as 3.95.
  cell.expected = 3.04;
  cell.ratio = 3.947;
  EXPECT_EQ(matrix_tooltip("a", "#4", cell),
            "a \u2192 #4: 12 edges, 3.0 expected (degree-corrected), ratio 3.95\n"
            "click: node set = both (\u2318 add); double-click the diagonal: look inside");
  // Braces in names are text, not format fields.
  EXPECT_NE(matrix_tooltip("{}", "{:x}", cell).find("{} \u2192 {:x}"), std::string::npos);
}

TEST(MatrixGeometryAndMembers, SidesCellsAndMemberHits) {
  // The cell is the side over the count, 400 / 40 = 10. The calls below show the limits: a window
  // too small still gets a side of 120, and roomy cells get a label size of 11.
  MatrixGeometry const g = matrix_geometry(ImVec2(510, 452), 40);
  EXPECT_FLOAT_EQ(g.side, 400);
  EXPECT_FLOAT_EQ(g.cell, 10);
  EXPECT_FLOAT_EQ(g.label_size, 8);
  EXPECT_FLOAT_EQ(matrix_geometry(ImVec2(50, 20), 4).side, 120);
  EXPECT_FLOAT_EQ(matrix_geometry(ImVec2(900, 900), 4).label_size, 11);

  EXPECT_EQ(member_hit(ImVec2(10, 10), ImVec2(0, 0), 300, 3), (std::pair<std::size_t, std::size_t>{0, 0}));
  // Three members on a 300-pixel square make cells of 100. The pair is row then column, so y = 150
  // gives 1 and x = 250 gives 2.
  EXPECT_EQ(member_hit(ImVec2(250, 150), ImVec2(0, 0), 300, 3), (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_EQ(member_hit(ImVec2(300, 10), ImVec2(0, 0), 300, 3), std::nullopt);
  EXPECT_EQ(member_hit(ImVec2(-1, 10), ImVec2(0, 0), 300, 3), std::nullopt);
  // No members means no cell size to divide by, so there is no hit.
  EXPECT_EQ(member_hit(ImVec2(10, 10), ImVec2(0, 0), 300, 0), std::nullopt);
}

// ---- outside check --------------------------------------------------------------

class CommunityMatrixPeer : public testing::ViewBundles {};

TEST_F(CommunityMatrixPeer, CellsMatchNumpyOnAPlantedPartition) {
  if (auto const missing = test::python_module_missing("numpy"); !missing.empty()) GTEST_SKIP() << missing;
  // Four planted blocks of unequal size, dense inside and sparse between,
  // drawn with a fixed linear congruential stream.
  std::vector<std::uint32_t> const sizes = {20, 16, 13, 11};
  std::vector<std::uint32_t> labels;
  // Blocks get labels 1, 0, 3, 2 in turn, so label order and block order differ and a mix-up of
  // the two shows.
  for (std::uint32_t b = 0; b < sizes.size(); ++b) labels.insert(labels.end(), sizes[b], (b * 3 + 1) % 4);
  auto const n = static_cast<std::uint32_t>(labels.size());
  std::uint64_t seed = 0x9e3779b97f4a7c15ull;
  auto uniform = [&seed] {
    // Unsigned arithmetic wraps modulo 2^64 by definition, so the same stream, and the same graph,
    // comes out on each platform.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53, so the
    // result lies in [0, 1).
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  // Directed edges over ordered pairs. The test u != v comes first, so a self pair draws no
  // number; reordering the condition would change the whole graph.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t u = 0; u < n; ++u)
    for (std::uint32_t v = 0; v < n; ++v)
      if (u != v && uniform() < (labels[u] == labels[v] ? 0.3 : 0.03)) edges.emplace_back(u, v);
  store::DatasetHandle const ds = plain(n, edges);
  // Nodes all sit at one point because the test compares edge counts and not places.
  std::vector<render::Point> const positions(n, render::Point{0, 0});
  render::MetaGraph const g = render::build_meta_graph(*ds, positions, labels, 1, 80);
  std::size_t const k = g.nodes.size();
  ASSERT_EQ(k, 4u);
  std::vector<double> const w = community_weights(g, k);

  // Input for the script: a line with the label of each node, a line with the community labels in
  // the order of the graph's nodes, then one line an edge. The order line makes the script's rows
  // and columns match ours.
  std::string input = "labels";
  for (auto l : labels) input += fmt::format(" {}", l);
  input += "\norder";
  for (auto const& node : g.nodes) input += fmt::format(" {}", node.label);
  input += "\n";
  for (auto [u, v] : edges) input += fmt::format("edge {} {}\n", u, v);
  auto const out = test::run_peer(test::kPython, "app", "community_matrix_numpy.py", input);
  ASSERT_TRUE(out) << "the numpy peer failed";
  std::istringstream lines(*out);
  for (std::size_t r = 0; r < k; ++r)
    for (std::size_t c = 0; c < k; ++c) {
      double observed = 0, expected = 0, ratio = 0;
      // A short answer stops the test here, so the zeros set above are not compared as if they
      // were results.
      ASSERT_TRUE(lines >> observed >> expected >> ratio) << "the peer's answer ended early";
      MatrixCell const cell = matrix_cell(g, w, k, r, c);
      EXPECT_DOUBLE_EQ(cell.observed, observed) << r << "," << c;
      // Counts must match exactly, but expected and ratio get a relative tolerance because the two
      // programs may round their divisions differently.
      EXPECT_NEAR(cell.expected, expected, 1e-9 * expected) << r << "," << c;
      EXPECT_NEAR(cell.ratio, ratio, 1e-9 * ratio) << r << "," << c;
    }
  // The planted blocks show: every diagonal cell is above 1, every other below.
  for (std::size_t r = 0; r < k; ++r)
    for (std::size_t c = 0; c < k; ++c)
      EXPECT_EQ(matrix_cell(g, w, k, r, c).ratio > 1.0, r == c) << r << "," << c;
}

// ---- the window on a state ------------------------------------------------

// Textures made through the state's maker, and how many are still held.
struct TextureCount {
  std::vector<std::string> made;
  // Shared with each texture's deleter, so a texture let go late still has a valid counter to
  // decrease.
  std::shared_ptr<int> live = std::make_shared<int>(0);
  std::uintptr_t next_id = 500;
};

// The returned maker keeps a reference to the count, which must therefore outlive the state that
// holds the maker.
GuiTextureMaker counting_maker(TextureCount& count) {
  return [&count](std::span<std::uint8_t const> rgba, std::uint32_t w, std::uint32_t h,
                  std::string_view name) -> std::optional<GuiTexture> {
    EXPECT_EQ(rgba.size(), std::size_t{w} * h * 4) << name;
    EXPECT_EQ(w, h) << name;
    count.made.emplace_back(name);
    ++*count.live;
    std::shared_ptr<int> live = count.live;
    // The pointer is null, yet a shared_ptr made with a deleter runs it when the last owner goes.
    // That is how the live count falls without a real texture.
    return GuiTexture{count.next_id++, w, h, std::shared_ptr<void>(nullptr, [live](void*) { --*live; })};
  };
}

// A workspace with five nodes in two communities, drawn without a GPU: textures come from the
// counting maker, and a frame's output is read from ImGui's draw data.
class CommunitiesWindowState : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    state_ = std::make_unique<AppState>(no_resources());
    state_->make_gui_texture = counting_maker(textures_);
    // Community 0 ("alpha") is n0, n1, n2 in a chain; community 1 is n3, n4.
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    // Edges 0 to 1 and 1 to 2 are inside community 0, 3 to 4 is inside community 1, and 2 to 3
    // crosses. The headers tested below therefore say 2 internal edges and 1 internal edge.
    ws.dataset = plain(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    auto info = std::make_shared<render::CategoryInfo>();
    info->codes = {0, 0, 0, 1, 1};
    // Code 1 has no label, so the window names that community "#1".
    info->labels = {"alpha"};
    info->count_of_code = {{0, 3}, {1, 2}};
    auto mapping = std::make_shared<render::StyleMapping>();
    mapping->category_info = std::move(info);
    mapping->categorical = true;
    ws.style_columns = std::move(mapping);
    state_->workspace = std::move(ws);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the state goes before the base fixture is torn down.
    state_.reset();
    ViewBundles::TearDown();
  }

  // One frame of the window; the painted texts, tooltips included.
  std::string frame() {
    std::string logged;
    gui_.frame([&] {
      test::in_window([&] { logged = test::logged_while([&] { draw_communities_window(*state_); }); },
                      ImVec2(700, 560));
    });
    // The painted, logged and kit texts are joined, so a test can search for a string without
    // knowing which way it was drawn.
    std::string texts = gui_.painted_texts() + logged;
    for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
    return texts;
  }

  // Where the last frame drew the member texture.
  std::optional<ImRect> texture_rect() const {
    // Finds the draw command bound to the member texture in the last frame's draw data and returns
    // the box around its vertices. Empty when there is no texture or no command uses it.
    if (!state_->member_texture) return std::nullopt;
    auto const id = reinterpret_cast<ImTextureID>(state_->member_texture->id);
    ImDrawData const* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
      ImDrawList const* list = data->CmdLists[l];
      for (ImDrawCmd const& cmd : list->CmdBuffer) {
        if (cmd.TextureId != id) continue;
        std::optional<ImRect> box;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
          // An index counts from the command's own vertex offset, so both offsets are needed to
          // reach the right vertex in the shared buffers.
          ImVec2 const p = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])].pos;
          // The box starts at the first vertex; starting from a default one would stretch it to
          // the screen's origin.
          if (!box) box = ImRect(p, p);
          box->Add(p);
        }
        return box;
      }
    }
    return std::nullopt;
  }

  void open_community(std::uint32_t label) {
    // This just files the request and switches the view. The matrix comes from a job, so a test
    // must drain the jobs before it can expect a texture.
    request_community_matrix(*state_, label);
    EXPECT_EQ(state_->workspace->communities_view, kCommunitiesMatrixView);
  }

  // Declared before the state, so destroyed after it: the state's texture maker refers to this
  // count.
  TextureCount textures_;
  test::GuiHarness gui_{ImVec2(800, 700)};
  std::unique_ptr<AppState> state_;
};

TEST_F(CommunitiesWindowState, MatrixWaitsForTheMetaGraphThenShowsTooltipsOnCellsOnly) {
  Workspace& ws = *state_->workspace;
  EXPECT_NE(frame().find("contracting communities\u2026"), std::string::npos);
  // A graph kept for another colouring is not shown either.
  ws.meta_graph_key = "another";
  ws.meta_graph_result = std::make_shared<MetaGraph>(small_graph());
  EXPECT_NE(frame().find("contracting communities\u2026"), std::string::npos);

  render::MetaGraph g;
  g.nodes = {node(0, 3, 4, 4), node(1, 1, 2, 2)};
  g.edges = {link(0, 1, 1, 1)};
  g.edge_count = 6;
  // The window shows a kept graph if its key equals the one computed from the present workspace,
  // so the key is set along with the result.
  ws.meta_graph_key = meta_graph_key(ws);
  ws.meta_graph_result = std::make_shared<MetaGraph>(g);
  std::string texts = frame();
  EXPECT_EQ(texts.find("contracting"), std::string::npos);
  EXPECT_NE(texts.find("the 2 largest of 2 communities"), std::string::npos) << texts;
  EXPECT_EQ(state_->matrix_order.key, *ws.meta_graph_key + "|2");

  auto has_colour = [](ImU32 colour) {
    return std::ranges::any_of(test::frame_vertices(), [&](auto const& v) { return v.col == colour; });
  };
  ImU32 const before = matrix_cell(g, community_weights(g, 2), 2, 0, 0).colour;
  EXPECT_TRUE(has_colour(before));
  // A new graph under the same key (a recount) is coloured from its own cells.
  render::MetaGraph recount = g;
  // Node totals stay the same, so expected remains 4 x 4 / 6, about 2.67, while observed falls
  // from 3 to 1. The ratio drops from 1.125 to 0.375 and the colour crosses the middle of the
  // ramp.
  recount.nodes[0].internal_edges = 1;
  ImU32 const after = matrix_cell(recount, community_weights(recount, 2), 2, 0, 0).colour;
  // With equal colours the two vertex checks below would contradict each other.
  ASSERT_NE(after, before);
  ws.meta_graph_result = std::make_shared<MetaGraph>(recount);
  frame();
  EXPECT_TRUE(has_colour(after));
  EXPECT_FALSE(has_colour(before));

  // Starts with zero width, so the assertion after the loop fails if the label was not painted.
  ImRect label;
  for (auto const& t : painted_kit_texts())
    if (t.text == "alpha") label = t.rect;
  ASSERT_GT(label.GetWidth(), 0) << "the row label of community 0";
  // Over the label: no tooltip.
  gui_.move(label.GetCenter());
  // One frame lets the hover state catch up with the moved pointer; the text is read from the
  // next.
  frame();
  texts = frame();
  EXPECT_EQ(texts.find("expected (degree-corrected)"), std::string::npos) << texts;
  // Just right of it, the row's first cell: its tooltip.
  gui_.move(ImVec2(label.Max.x + 6, label.GetCenter().y));
  frame();
  texts = frame();
  EXPECT_NE(texts.find("alpha \u2192 "), std::string::npos) << texts;
  EXPECT_NE(texts.find("expected (degree-corrected)"), std::string::npos) << texts;
}

TEST_F(CommunitiesWindowState, BuildingHeaderHoverAndClick) {
  open_community(0);
  EXPECT_NE(frame().find("building the matrix\u2026"), std::string::npos);
  test::drain_until_idle(*state_);
  Workspace& ws = *state_->workspace;
  ASSERT_TRUE(ws.community_matrix);
  // Maps a matrix row or column to a node index, which is how the tooltip and the selection below
  // are predicted whatever order the members are in.
  std::vector<std::uint32_t> const members = ws.community_matrix->members;
  ASSERT_EQ(members.size(), 3u);

  std::string texts = frame();
  EXPECT_EQ(texts.find("building the matrix"), std::string::npos);
  EXPECT_NE(texts.find("alpha \u00b7 3 members \u00b7 2 internal edges"), std::string::npos) << texts;
  EXPECT_EQ(textures_.made, std::vector<std::string>{"nodetrix"});
  auto const rect = texture_rect();
  ASSERT_TRUE(rect) << "the member texture is drawn";
  float const cell = rect->GetWidth() / 3.0f;

  // Row 2, column 0: the tooltip names both members by their IDs.
  ImVec2 const at(rect->Min.x + 0.5f * cell, rect->Min.y + 2.5f * cell);
  gui_.move(at);
  frame();
  texts = frame();
  std::string const want = fmt::format("row n{} \u2192 column n{}", members[2], members[0]);
  EXPECT_NE(texts.find(want), std::string::npos) << texts;

  // A click selects the row's member.
  gui_.press();
  // ImGui has to see the button down in one frame and up in a later one, so press and release each
  // get their own frame.
  frame();
  gui_.release();
  frame();
  ASSERT_TRUE(ws.selection);
  EXPECT_EQ(ws.selection->kind, Selection::Kind::Node);
  EXPECT_EQ(ws.selection->index, members[2]);
}

TEST_F(CommunitiesWindowState, TheTextureIsRebuiltOnlyForAnotherCommunity) {
  open_community(0);
  test::drain_until_idle(*state_);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(textures_.made.size(), 1u) << "made once, not per frame";

  open_community(0);  // the same community again: its texture is reused
  test::drain_until_idle(*state_);
  frame();
  EXPECT_EQ(textures_.made.size(), 1u);

  open_community(1);
  test::drain_until_idle(*state_);
  frame();
  EXPECT_EQ(textures_.made.size(), 2u);
  // Two were made and one is held: replacing the texture dropped the last owner of the first,
  // which ran its deleter.
  EXPECT_EQ(*textures_.live, 1) << "the old texture was freed";
  EXPECT_NE(frame().find("#1 \u00b7 2 members \u00b7 1 internal edge"), std::string::npos);
}

}  // namespace
}  // namespace orbel::app::views
