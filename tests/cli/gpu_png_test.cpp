// The prepared view drawn to PNG on the GPU (Mesa's software renderer in CI)
// and the level-of-detail report. GPU tests skip, with the reason, only when
// no headless context can be created.

#include <gtest/gtest.h>

#include <png.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "cli/headless/gpu_png.hpp"
#include "cli/headless/lod_diagnostics.hpp"
#include "cli/headless_fixture.hpp"
#include "cli/run_fixture.hpp"
#include "gpu/context.hpp"
#include "peer_script.hpp"
#include "spawn_program.hpp"
#include "render/light_background.hpp"
#include "render/visible_packet.hpp"
#include "test_paths.hpp"

namespace orbel::cli::headless {
namespace {

namespace fs = std::filesystem;

// The context is made once per process, on the first call, and the static keeps it alive until the
// process ends. An empty string means a context exists; otherwise the text carries the error and
// becomes the skip reason.
std::string gpu_missing() {
  static auto const ctx = gpu::create_headless_gpu_context();
  return ctx ? std::string() : "no headless GPU context: " + ctx.error().display();
}

// The text is compared whole, so the fields left unset must print their defaults (zero or false)
// in this exact order. The second half checks the view test, the size formula and the ascending
// order of the diameters.
TEST(LodReport, PacketStatsTextAndGroupDiameters) {
  render::PacketStats s;
  s.nodes_in_region = 12;
  s.nodes_drawn = 12;
  s.edge_budget_hit = true;
  s.agg_depth_wanted = 3;
  s.edge_px_length = 0.5;
  EXPECT_EQ(packet_stats_text(s),
            "PacketStats { nodes_in_region: 12, nodes_drawn: 12, groups_drawn: 0, groups_budget: 0, "
            "nodes_represented: 0, edges_drawn: 0, edges_represented: 0, edge_budget_hit: true, agg_edges_omitted: 0, "
            "agg_edges_pending: false, agg_depth_wanted: 3, internal_edges: 0, edge_px_length: 0.5, "
            "edges_omitted_density: 0 }");

  render::VisiblePacket p;
  // Centroids on the view's border count; the one outside does not.
  p.groups = {{0, 0, 1, 5, 0}, {10, 10, 2, 5, 0}, {10.5f, 0, 9, 5, 0}, {5, 5, 0, 5, 0}};
  // At zoom 2 a group whose third value is 1 gives 2 × (1 × √2 × 2 + 2), about 9.66 px, and one
  // with 2 gives about 15.31 px. The group with 0 still gets 4 px, and comes first in the result
  // although it is last in the input.
  auto const d = group_diameters_in_view(p, render::Rect{0, 0, 10, 10}, 2.0f, 4.0f);
  // Comparing the vectors compares floats exactly, with no tolerance, so the expected values are
  // computed in float from a rounded √2 rather than written as decimals.
  float const r2 = 1.4142135f;
  EXPECT_EQ(d, (std::vector<float>{4.0f, 2 * (1 * r2 * 2 + 2), 2 * (2 * r2 * 2 + 2)}));
}

TEST(LodReport, LinesOfAViewDrawnAsGroups) {
  // 400 nodes on a grid under a node budget of 20: the packet draws groups.
  testing::ScratchDir dir;
  testing::DrawFixture f;
  // The grid is 20 × 20 with unit spacing: node 45 stands at (5, 2). Every third node, from node 0
  // on, belongs to party b.
  for (int i = 0; i < 400; ++i) {
    f.party.push_back(i % 3 ? "a" : "b");
    f.positions.push_back({static_cast<float>(i % 20), static_cast<float>(i / 20)});
  }
  fs::path const b = testing::build_draw_bundle(dir.path() / "b", f);
  RenderBudgets budgets;
  budgets.node_budget = 20;
  CanvasSize const canvas{300, 200};
  auto view = load_default_view(b);
  ASSERT_TRUE(view);
  auto prepared = prepare_view(b, std::move(*view), "zoom 2", canvas, budgets, false);
  ASSERT_TRUE(prepared) << prepared.error().text();
  // The rest of the test is about groups; a packet that drew single nodes would leave nothing to
  // measure, so the test stops here.
  ASSERT_FALSE(prepared->packet.groups.empty());
  std::string const text = lod_packet_lines(*prepared, canvas);

  // The request is rebuilt from the prepared view with the same canvas, budgets and mask, so the
  // rectangle used here is the one the packet was built for. The diameters can then be computed
  // apart from the text under test.
  render::PacketRequest const request = packet_request(prepared->view, prepared->camera, canvas, budgets, prepared->mask);
  auto const d = group_diameters_in_view(prepared->packet, render::packet_view_rect(request),
                                         static_cast<float>(prepared->camera.zoom), prepared->view.style.base_node_px);
  // An empty list must end the test here: d.back() would be undefined, and d.size() - 1 below
  // would wrap around to a huge index.
  ASSERT_FALSE(d.empty());
  // At zoom 2 part of the grid lies outside the view, and so do some groups.
  EXPECT_LT(d.size(), prepared->packet.groups.size());
  // The expected text is cut in two around the packet build time, which differs from run to run:
  // this part ends just before the number and the suffix below resumes at " ms;".
  std::string const expected = fmt::format(
      "spatial index: {} cells\npacket: Overview {}\ncamera: center [{:.1f}, {:.1f}] zoom {:.4f}; packet build ",
      prepared->scene.spatial->cells.size(), packet_stats_text(prepared->packet.stats), prepared->camera.center[0],
      prepared->camera.center[1], prepared->camera.zoom);
  EXPECT_TRUE(text.starts_with(expected)) << text << "\n" << expected;
  // The percentiles are entries of the ascending list, with the index rounded down and no
  // interpolation: of 10 diameters, p50 is index 4 (9 / 2) and p90 is index 8 (81 / 10).
  EXPECT_TRUE(text.ends_with(fmt::format(" ms; groups in view {} (diameter px p50 {:.1f}, p90 {:.1f}, max {:.1f})\n",
                                         d.size(), d[(d.size() - 1) / 2], d[(d.size() - 1) * 9 / 10], d.back())))
      << text;
}

// Tests build a bundle, prepare a view of it, and then either draw it in this process with
// pixels() or run the render command and read its file with decode(). Both give four bytes per
// pixel in RGBA order, row by row, so the two can be compared directly.
class GpuPng : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the tests of this fixture may
  // assume that a context can be made.
  void SetUp() override {
    if (auto missing = gpu_missing(); !missing.empty()) GTEST_SKIP() << missing;
  }
  // Five nodes in a row with edges along it; n2 is far from the others.
  fs::path bundle(testing::DrawFixture f = {}) {
    // An empty party list is the sign for the default row. A test that sets party keeps its
    // fixture untouched and must supply the positions, and any edges, itself.
    if (f.party.empty()) {
      f.party = {"a", "b", "a", "c", "b"};
      f.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
      f.positions = {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}};
    }
    // The counter gives each bundle of a test its own folder (b1, b2, …), so a second one does not
    // land on the first.
    return testing::build_draw_bundle(dir_.path() / fmt::format("b{}", ++bundles_), f);
  }
  // The script is in the language of the --script files. The default legend layout reserves no
  // room, which matches a render with --no-legend; Raster fits the picture as the PNG with a
  // legend does.
  PreparedView prepare(fs::path const& root, std::string const& script, CanvasSize canvas, bool light = false,
                       LegendLayout legend = LegendLayout::None) {
    auto view = load_default_view(root);
    EXPECT_TRUE(view);
    auto prepared = prepare_view(root, std::move(*view), script, canvas, RenderBudgets{}, light, legend);
    // gtest reports the exception as this test's failure.
    if (!prepared) throw std::runtime_error(prepared.error().text());
    return std::move(*prepared);
  }
  // Draws the prepared view without going through the command or a PNG file. Each call makes its
  // own context, thread context and renderer, so no GPU state carries over from one picture to the
  // next. A failed draw is recorded and gives an empty vector.
  std::vector<std::uint8_t> pixels(PreparedView const& prepared, CanvasSize canvas, render::Rgb background) {
    auto ctx = gpu::create_headless_gpu_context();
    EXPECT_TRUE(ctx);
    auto tc = gpu::GpuThreadContext::make(*ctx);
    EXPECT_TRUE(tc);
    auto renderer = load_prepared_canvas(*tc, prepared);
    EXPECT_TRUE(renderer) << (renderer ? "" : renderer.error().display());
    auto px = draw_prepared_pixels(**renderer, prepared, canvas, background);
    EXPECT_TRUE(px) << (px ? "" : px.error().display());
    return px ? *px : std::vector<std::uint8_t>{};
  }
  // Reads a PNG through libpng's simplified API and hands back its size through w and h.
  std::vector<std::uint8_t> decode(fs::path const& path, std::uint32_t& w, std::uint32_t& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    // The format must be set between the two read calls: the first fills in the file's own format,
    // and both the buffer size below and the conversion in the second follow the value set here.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows from the top down, so pixel (x, y) starts at
    // byte (y × w + x) × 4.
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr));
    w = image.width;
    h = image.height;
    return out;
  }
  // GoogleTest makes a new fixture object for each test, so the folder and the bundle counter
  // start afresh every time.
  testing::ScratchDir dir_;
  int bundles_ = 0;
};

TEST_F(GpuPng, LegendChangesOnlyThePanelAndTheFileDecodes) {
  fs::path const b = bundle();
  CanvasSize const canvas{320, 200};
  fs::path const with = dir_.path() / "with.png", without = dir_.path() / "without.png";
  for (auto [path, legend] : {std::pair{with, true}, std::pair{without, false}}) {
    std::vector<std::string> words{"render", b.string(), "--out", path.string(), "--width", "320", "--height", "200",
                                   "--color", "party"};
    if (!legend) words.push_back("--no-legend");
    auto ran = testing::run(words);
    ASSERT_EQ(ran.status, 0) << ran.err;
  }
  std::uint32_t w = 0, h = 0;
  auto const a = decode(with, w, h);
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 200u);
  auto const plain = decode(without, w, h);
  // Without a legend the file holds the frame exactly as drawn; with one,
  // the frame drawn for the fit that leaves the legend's corner free, and
  // the panel painted over it.
  EXPECT_EQ(plain, pixels(prepare(b, "color party", canvas), canvas, {0, 0, 0}));
  auto const frame = pixels(prepare(b, "color party", canvas, false, LegendLayout::Raster), canvas, {0, 0, 0});
  EXPECT_NE(frame, plain) << "the legend's fit should move the picture";
  std::size_t differing = 0;
  // With this factor the bounds below come out at x from 10 to 215 (0.6 × 320 + 41 × 0.6 = 216.6,
  // cut to 216, exclusive) and y from 10 down. There is no lower edge to the check.
  float const v = 0.6f;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t const i = (std::size_t{y} * w + x) * 4;
      if (std::equal(&a[i], &a[i] + 4, &frame[i])) continue;
      ++differing;
      EXPECT_GE(x, static_cast<std::uint32_t>(16.8f * v));
      EXPECT_GE(y, static_cast<std::uint32_t>(16.8f * v));
      EXPECT_LT(x, static_cast<std::uint32_t>(0.6f * 320 + 41 * v));
    }
  // Without this count the bounds above would also hold for a picture on which no panel was
  // painted.
  EXPECT_GT(differing, 100u);

  // Where Python has PIL, a second decoder reads the same file and must report the same mode, size
  // and bytes. Two hex digits per byte, zeros included, keep the strings aligned.
  if (auto missing = test::python_module_missing("PIL"); missing.empty()) {
    auto peer = test::run_peer(test::kPython, "cli", "png_pixels.py", with.string());
    ASSERT_TRUE(peer);
    std::string hex;
    for (auto byte : a) hex += fmt::format("{:02x}", byte);
    EXPECT_EQ(*peer, "RGBA 320 200\n" + hex + "\n");
  }
  // The shell returns 0 only if pngcheck is on the path; elsewhere this check is left out without
  // a skip. The single quotes keep a path with spaces in one piece.
  if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("pngcheck -q '" + with.string() + "' >/dev/null").c_str()), 0);
  }
}

// The look is worked out from the prepared view without drawing. The light flag is given twice, to
// prepare() and to prepared_canvas_look(), and the two must agree for the comparison to mean
// anything.
TEST_F(GpuPng, LookFollowsBackgroundDirectionAndDim) {
  fs::path const b = bundle();
  auto const dark = prepare(b, "", {64, 64});
  auto const light = prepare(b, "", {64, 64}, true);
  auto const dark_look = prepared_canvas_look(dark, false);
  auto const light_look = prepared_canvas_look(light, true);
  EXPECT_FLOAT_EQ(dark_look.edge_alpha, dark.view.style.edge_alpha);
  // On a light background edges are made 1.6 times as opaque, capped at 1: an alpha of 0.5 would
  // become 0.8, and 0.7 would become 1 rather than 1.12.
  EXPECT_FLOAT_EQ(light_look.edge_alpha, std::min(1.0f, light.view.style.edge_alpha * 1.6f));
  EXPECT_TRUE(light_look.light_background);
  // The fixture's bundles are undirected: no arrows even with show_arrows.
  EXPECT_TRUE(dark.view.style.show_arrows);
  EXPECT_FALSE(dark_look.arrows);
  EXPECT_EQ(dark_look.unmarked_dim, 0.0f);
  auto const dimmed = prepare(b, "mark-nodes m n1\ndim-unmarked 0.8", {64, 64});
  EXPECT_GT(prepared_canvas_look(dimmed, false).unmarked_dim, 0.0f);
}

TEST_F(GpuPng, FilterAndMarksDecideWhatIsDrawn) {
  // Nodes far apart so that each owns a patch of the image.
  CanvasSize const canvas{200, 40};
  fs::path const b = bundle();
  // Returns the largest R + G + B, from 0 to 765, in a patch 7 pixels wide and 10 high. Taking the
  // maximum makes the result independent of where exactly in the patch the node's pixels fall.
  auto brightness = [&](std::vector<std::uint8_t> const& px, float wx) {
    // The patch around world x (the camera fits 0 … 40 into the canvas).
    int best = 0;
    // The fit leaves 8% of the width free: 184 px for 40 units is 4.6 px per unit. World x 0, 10,
    // 20 and 40 then fall at pixels 8, 54, 100 and 192, far enough apart that patches never
    // overlap.
    auto const prepared_zoom = 200.0 * 0.92 / 40.0;
    int const cx = static_cast<int>(100 + (wx - 20) * prepared_zoom);
    for (int y = 15; y < 25; ++y)
      for (int x = cx - 3; x <= cx + 3; ++x) {
        std::size_t const i = (std::size_t(y) * 200 + static_cast<std::size_t>(x)) * 4;
        best = std::max(best, px[i] + px[i + 1] + px[i + 2]);
      }
    return best;
  };
  // Edges are hidden throughout because they run along the row of nodes and could light up the
  // patch of a node that was dropped.
  auto const all = pixels(prepare(b, "hide edges", canvas), canvas, {0, 0, 0});
  for (float x : {0.0f, 10.0f, 20.0f, 30.0f, 40.0f}) EXPECT_GT(brightness(all, x), 100) << x;
  // The filter drops party b (n1, n4), marked n1 included; marked n0 stays.
  auto const filtered =
      pixels(prepare(b, "hide edges\nmark-nodes m n0 n1\nfilter party != b", canvas), canvas, {0, 0, 0});
  // n0 is marked and n2 is not, yet both are of party a and both stay: the filter decides, and a
  // mark neither saves nor removes a node.
  EXPECT_GT(brightness(filtered, 0), 100);
  EXPECT_LT(brightness(filtered, 10), 10);
  EXPECT_LT(brightness(filtered, 40), 10);
  EXPECT_GT(brightness(filtered, 20), 100);
  // Dimming the unmarked nodes fades them and leaves the marked one as it was.
  auto const marked = pixels(prepare(b, "hide edges\nmark-nodes m n0", canvas), canvas, {0, 0, 0});
  auto const dimmed = pixels(prepare(b, "hide edges\nmark-nodes m n0\ndim-unmarked 1", canvas), canvas, {0, 0, 0});
  // Both pictures carry the same mark and differ only in the dimming, so the drop at n2 and the
  // near-equal value at n0 come from dim-unmarked alone.
  EXPECT_LT(brightness(dimmed, 20), brightness(marked, 20) - 50);
  EXPECT_NEAR(brightness(dimmed, 0), brightness(marked, 0), 6);
}

TEST_F(GpuPng, MarkedNodeIsDrawnOverItsUnmarkedNeighbour) {
  testing::DrawFixture f;
  f.party = {"a", "b", "c"};
  // The third node gives the picture its width of 40 units; without it the nodes would share one
  // point and the zoom assumed below would not hold.
  f.positions = {{0, 0}, {0, 0}, {40, 0}};  // n1 covers n0 in node order
  fs::path const b = bundle(f);
  CanvasSize const canvas{100, 40};
  auto centre = [&](std::vector<std::uint8_t> const& px) {
    auto const zoom = 100.0 * 0.92 / 40.0;
    // At 2.3 px per unit, world x 0 lies 46 px left of the middle, at pixel 4; row 20 is the
    // middle of the 40 rows.
    std::size_t const x = static_cast<std::size_t>(50 - 20 * zoom), i = (std::size_t{20} * 100 + x) * 4;
    return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
  };
  auto const red = centre(pixels(prepare(b, "mark-nodes m n0\nmark m color=#ff0000", canvas), canvas, {0, 0, 0}));
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 60);
  // Marking the covering node instead shows its red just the same, and
  // without a mark the red is nowhere.
  auto const plain = centre(pixels(prepare(b, "", canvas), canvas, {0, 0, 0}));
  // This control shows that the red above comes from the mark and not from a party colour.
  EXPECT_FALSE(plain[0] > 200 && plain[1] < 60);
}

// The categorical palette on a numeric source: neighbouring entries are
// unrelated colours, and in-degree 3 of 0 ... 10 sits at 76.5 entries, on a
// half the two writers would round apart. The PNG's pixel at every node's
// centre is the SVG's fill of that node, and each node keeps its colour
// when the node table is stored in the other order.
TEST_F(GpuPng, CategoricalPaletteOnANumberDrawsTheSvgsColoursInEitherOrder) {
  constexpr std::uint32_t kNodes = 11;
  auto fixture = [&](bool reversed) {
    // Maps a node's number to its row in the node table: reversed, node 0 is stored in row 10 and
    // node 10 in row 0. IDs, positions and edge ends all go through it, so both tables describe
    // the same graph.
    auto at = [&](std::uint32_t i) { return reversed ? kNodes - 1 - i : i; };
    testing::DrawFixture f;
    f.directed = true;
    // The values themselves do not matter, but the list must not be empty, or bundle() would
    // replace the edges and positions with its default row.
    f.party.assign(kNodes, "a");
    f.ids.resize(kNodes);
    f.positions.resize(kNodes);
    for (std::uint32_t i = 0; i < kNodes; ++i) {
      f.ids[at(i)] = fmt::format("n{}", i);
      // Six nodes to a row: nodes 0 to 5 at y 0 and nodes 6 to 10 at y 10, so no two circles share
      // a centre.
      f.positions[at(i)] = {static_cast<float>(i % 6) * 10, static_cast<float>(i / 6) * 10};
      for (std::uint32_t j = 0; j < i; ++j) f.edges.push_back({at(j), at(i)});  // node i: in-degree i
    }
    return f;
  };
  fs::path const script = dir_.path() / "palette.orbel";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before a render reads it.
  std::ofstream(script) << "color in-degree\npalette categorical\nhide edges\n";
  std::map<std::pair<std::string, std::string>, std::string> first_fills;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed node table" : "node table in ID order");
    fs::path const b = bundle(fixture(reversed));
    fs::path const png = dir_.path() / "p.png", svg = dir_.path() / "p.svg";
    for (fs::path const& out : {png, svg}) {
      // The two runs differ only in the extension of --out, which picks the writer; size, script
      // and node radius must match for SVG coordinates to serve as pixel positions in the PNG.
      auto ran = testing::run({"render", b.string(), "--out", out.string(), "--script", script.string(), "--width",
                               "360", "--height", "200", "--node-px", "12", "--no-legend"});
      ASSERT_EQ(ran.status, 0) << ran.err;
    }
    std::uint32_t w = 0, h = 0;
    auto const px = decode(png, w, h);
    ASSERT_EQ(w, 360u);
    std::ifstream in(svg);
    std::string const text(std::istreambuf_iterator<char>(in), {});
    // The named delimiter is needed because the pattern itself contains a closing parenthesis
    // followed by a quote, which would end a plain raw string.
    std::regex const circle(R"re(<circle cx="([0-9.]+)" cy="([0-9.]+)" fill="#([0-9a-f]{6})")re");
    std::map<std::pair<std::string, std::string>, std::string> fills;
    std::set<std::string> colours;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), circle); it != std::sregex_iterator(); ++it) {
      // Cutting off the fraction gives the pixel that contains the centre: 12.7 lies in pixel 12,
      // where rounding would pick its neighbour.
      auto const x = static_cast<std::uint32_t>(std::stod((*it)[1]));
      auto const y = static_cast<std::uint32_t>(std::stod((*it)[2]));
      ASSERT_LT(x, w);
      ASSERT_LT(y, h);
      std::size_t const i = (std::size_t{y} * w + x) * 4;
      EXPECT_EQ(fmt::format("{:02x}{:02x}{:02x}", px[i], px[i + 1], px[i + 2]), (*it)[3].str())
          << "node at " << (*it)[1] << ", " << (*it)[2];
      // Fills are keyed by the centre as written in the SVG, not by row, so that the same node can
      // be found again when the table is reversed.
      fills[{(*it)[1], (*it)[2]}] = (*it)[3];
      colours.insert((*it)[3]);
    }
    // Eleven entries mean that each node was matched once; a changed SVG attribute order would
    // leave the map empty and the loop above without a single check.
    ASSERT_EQ(fills.size(), kNodes);
    EXPECT_GE(colours.size(), 8u) << "the palette should give the degrees apart";
    if (reversed) {
      EXPECT_EQ(fills, first_fills);
    }
    first_fills = fills;
  }
}

// `show labels` paints the label field's texts into the PNG: pixels change
// beside the nodes and nowhere else.
TEST_F(GpuPng, ShownLabelsArePaintedBesideTheNodes) {
  testing::DrawFixture f;
  f.party = {"a", "b", "a", "c", "b"};
  f.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  f.positions = {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}};
  f.label = {"one", "two", "three", "four", "five"};
  fs::path const b = bundle(f);
  fs::path const script = dir_.path() / "labels.orbel";
  fs::path const with = dir_.path() / "with.png", without = dir_.path() / "without.png";
  // Both runs use the same script path, rewritten each time. Apart from the label line the scripts
  // are equal, so differing pixels can only come from the labels.
  for (auto const& [out, extra] : {std::pair{with, std::string("show labels")}, std::pair{without, std::string()}}) {
    std::ofstream(script, std::ios::trunc) << extra << "\nhide edges\n";
    auto ran = testing::run({"render", b.string(), "--out", out.string(), "--script", script.string(), "--width",
                             "400", "--height", "120", "--no-legend"});
    ASSERT_EQ(ran.status, 0) << ran.err;
  }
  std::uint32_t w = 0, h = 0;
  auto const a = decode(with, w, h);
  auto const plain = decode(without, w, h);
  ASSERT_EQ(a.size(), plain.size());
  std::size_t differing = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t const i = (std::size_t{y} * w + x) * 4;
      if (std::equal(&a[i], &a[i] + 4, &plain[i])) continue;
      ++differing;
      // The row of nodes runs across the middle; labels stand on it.
      EXPECT_LT(std::abs(static_cast<int>(y) - static_cast<int>(h / 2)), 14) << x << ", " << y;
    }
  EXPECT_GT(differing, 100u) << "the labels should be painted";
}

// The expected seam is at x = 4096: the first tile covers columns 0 to 4095 and the second the
// remaining 904.
TEST_F(GpuPng, WideImageComesOutWholeInTiles) {
  fs::path const b = bundle();
  fs::path const out = dir_.path() / "wide.png";
  auto ran = testing::run({"render", b.string(), "--out", out.string(), "--width", "5000", "--height", "10",
                           "--background", "#204060", "--no-legend"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::uint32_t w = 0, h = 0;
  auto const px = decode(out, w, h);
  ASSERT_EQ(w, 5000u);
  ASSERT_EQ(h, 10u);
  // Every pixel is drawn: the clear colour or a mark, opaque everywhere,
  // and the background reaches both ends of both tiles.
  for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << i / 4;
  // The first and last column of each tile, sampled on the bottom row because the nodes and edges
  // run along the middle.
  for (std::uint32_t x : {0u, 4095u, 4096u, 4999u}) {
    std::size_t const i = (std::size_t{9} * 5000 + x) * 4;
    EXPECT_EQ((std::array<int, 3>{px[i], px[i + 1], px[i + 2]}), (std::array<int, 3>{0x20, 0x40, 0x60})) << x;
  }
}

// 40000 × 40000 is 1.6 billion pixels, above 2^30 (about 1.07 billion). The older file must
// survive, so the output may not be opened for writing before the image is accepted.
TEST_F(GpuPng, RefusedImagesWriteNothing) {
  fs::path const b = bundle();
  fs::path const out = dir_.path() / "huge.png";
  { std::ofstream(out) << "old"; }
  // 2^30 pixels or more: the offscreen image (or the memory budget) refuses.
  auto ran = testing::run({"render", b.string(), "--out", out.string(), "--width", "40000", "--height", "40000"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("Error: "), std::string::npos) << ran.err;
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

// A plain test without the fixture, so it also runs on machines where the GPU tests skip. The
// driver path is set for a child process, which leaves this process and its cached context alone.
TEST(GpuPngWithoutDriver, ContextErrorEndsTheCommandAndNothingIsWritten) {
  testing::ScratchDir dir;
  testing::DrawFixture f;
  f.party = {"a", "b"};
  f.positions = {{0, 0}, {1, 1}};
  fs::path const b = testing::build_draw_bundle(dir.path() / "b", f);
  fs::path const no_drivers = dir.path() / "no-drivers";
  fs::create_directories(no_drivers);
  fs::path const out = dir.path() / "map.png";
  auto ran = test::run_program({ORBEL_GRAPH_BIN, "render", b.string(), "--out", out.string()},
                               {{"LIBGL_DRIVERS_PATH", no_drivers.string()}});
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(ran->status, 1);
  // The failure may surface when looking for an adapter or when requesting the device, so either
  // message will do.
  bool const named = ran->err.find("Error: unsupported: no GPU adapter: ") != std::string::npos ||
                     ran->err.find("Error: unsupported: request_device failed: ") != std::string::npos;
  EXPECT_TRUE(named) << ran->err;
  // This must be checked before the snapshot below, which writes to the same path.
  EXPECT_FALSE(fs::exists(out));
  // The CPU snapshot needs no GPU at all.
  auto snap = test::run_program({ORBEL_GRAPH_BIN, "snapshot", b.string(), "--out", out.string(), "--size", "64"},
                                {{"LIBGL_DRIVERS_PATH", no_drivers.string()}});
  ASSERT_TRUE(snap.has_value());
  EXPECT_EQ(snap->status, 0) << snap->err;
  EXPECT_TRUE(fs::exists(out));
}

// The report goes to standard error and comes with an SVG as well. Five nodes are within the
// budget of 100, so the packet is a Detail one without groups.
TEST_F(GpuPng, BudgetOptionPrintsTheReport) {
  fs::path const b = bundle();
  auto ran = testing::run({"render", b.string(), "--out", (dir_.path() / "r.svg").string(), "--node-budget", "100",
                           "--width", "400", "--height", "100", "--no-legend"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(ran.err.starts_with("spatial index: ")) << ran.err;
  EXPECT_NE(ran.err.find("\npacket: Detail PacketStats { nodes_in_region: 5, nodes_drawn: 5, groups_drawn: 0,"),
            std::string::npos)
      << ran.err;
  // The centre is the middle of the default row, which runs from x 0 to 40 at y 0.
  EXPECT_NE(ran.err.find("\ncamera: center [20.0, 0.0] zoom "), std::string::npos) << ran.err;
  // With no groups in view there is no list to take percentiles from, and the line prints zeros.
  EXPECT_NE(ran.err.find("groups in view 0 (diameter px p50 0.0, p90 0.0, max 0.0)\n"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("\nmarks: 5 nodes + 0 groups (0 over budget), 4 edges + 0 connections; draw "),
            std::string::npos)
      << ran.err;
}

}  // namespace
}  // namespace orbel::cli::headless
