// The community and meta-node layers as drawn into the GUI harness's draw
// list: when each layer shows, the shapes of connections and arrows, labels,
// the textures made from region images, and the jobs asked for on the way.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/bitset.hpp"
#include "app/jobs/community_jobs.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/state/app_state.hpp"
#include "app/state/layers.hpp"
#include "app/state/meta_nodes.hpp"
#include "app/state/node_sets.hpp"
#include "app/support/category_workspace.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/random.hpp"
#include "layout/test_bundle.hpp"

namespace orbel::app {
namespace {

// Canvas in points, smaller than the harness window. With the camera at the origin, world (0, 0)
// lands on its middle (300, 200), and world x maps to 300 + x * zoom, which is where the screen
// coordinates expected below come from.
ImVec2 const kCanvas(600, 400);

// Textures made by the layers, with the ones still held.
struct TextureLog {
  // Names in order of creation. Entries stay after a texture is freed, so growth here means new
  // textures were made.
  std::vector<std::string> made;
  // Shared because the textures can outlive this log: the log is a local of a test, while the
  // workspace holding the textures belongs to the fixture and is destroyed later.
  std::shared_ptr<int> live = std::make_shared<int>(0);
  std::uintptr_t next_id = 100;
};

// The maker keeps a reference to `log`, so the log must live as long as frames are drawn with it.
GuiTextureMaker fake_maker(TextureLog& log) {
  return [&log](std::span<std::uint8_t const> rgba, std::uint32_t w, std::uint32_t h,
                std::string_view name) -> std::optional<GuiTexture> {
    // Four bytes per pixel: a 2 x 1 image must bring exactly 8 bytes.
    EXPECT_EQ(rgba.size(), std::size_t{w} * h * 4) << name;
    log.made.emplace_back(name);
    ++*log.live;
    std::shared_ptr<int> live = log.live;
    // A shared_ptr built from null with a deleter still runs the deleter when its last owner goes.
    // Copies of the texture share this one owner count, so each texture lowers `live` once,
    // however often it was copied.
    auto storage = std::shared_ptr<void>(nullptr, [live](void*) { --*live; });
    return GuiTexture{log.next_id++, w, h, storage};
  };
}

// What one frame drew: the vertices, the painted texts and the textures of
// the draw commands.
struct Drawn {
  std::vector<test::Vertex> vertices;
  std::vector<std::string> texts;
  std::vector<std::uintptr_t> textures;

  bool has_text(std::string const& t) const { return std::ranges::find(texts, t) != texts.end(); }
  std::size_t texts_containing(std::string const& part) const {
    return std::ranges::count_if(texts, [&](auto const& t) { return t.find(part) != std::string::npos; });
  }
  // `eps` is the tolerance per axis in points, not a distance.
  bool has_vertex(ImVec2 p, float eps = 1e-3f) const {
    return std::ranges::any_of(vertices, [&](auto const& v) {
      return std::abs(v.pos.x - p.x) <= eps && std::abs(v.pos.y - p.y) <= eps;
    });
  }
  // A vertex at `p` of a white shape (connections and their arrows).
  bool has_white_vertex(ImVec2 p) const {
    return std::ranges::any_of(vertices, [&](auto const& v) {
      // The mask drops the alpha byte, so white shapes match at whatever opacity they are drawn.
      return (v.col & 0x00ffffffu) == 0x00ffffffu && std::abs(v.pos.x - p.x) <= 1e-3f &&
             std::abs(v.pos.y - p.y) <= 1e-3f;
    });
  }
  bool has_texture(std::uintptr_t id) const { return std::ranges::find(textures, id) != textures.end(); }
};

// Fixture for the layer tests: a test installs a workspace, sets style and camera, calls draw()
// and checks the returned shapes along with the jobs and caches left in the state. Results of jobs
// reach the workspace only when a test drains them, so the frames before that show what is drawn
// while waiting.
class Layers : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    state_ = std::make_unique<AppState>(no_resources());
    state_->canvas_size = {kCanvas.x, kCanvas.y};
    // At one pixel per point the canvas size in pixels equals kCanvas, so the expected positions
    // need no scaling.
    state_->pixels_per_point = 1;
  }

  // A workspace over `positions` with one edge per pair, coloured by the
  // category codes (none: a continuous colouring).
  Workspace& install(std::vector<render::Point> positions, std::vector<std::pair<std::uint32_t, std::uint32_t>> edges,
                     std::optional<std::vector<std::uint32_t>> codes) {
    auto ws = test::category_workspace(bundle(static_cast<std::uint32_t>(positions.size()), edges), positions,
                                       std::move(codes));
    EXPECT_TRUE(ws);
    // Replaces any workspace held before. The returned reference points into the state, so it
    // follows later changes made by frames and by drained jobs.
    state_->workspace = std::move(*ws);
    return *state_->workspace;
  }

  // One frame drawing the community layers, then the meta-nodes, over the
  // whole canvas.
  Drawn draw() {
    Drawn out;
    // Exact vertex positions: shapes without the anti-aliasing fringe.
    ImGuiStyle& style = ImGui::GetStyle();
    style.AntiAliasedFill = style.AntiAliasedLines = false;
    gui_.frame([&] {
      test::in_window(
          [&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            // ImGui may extend the last open draw command instead of starting a new one. The scan
            // for textures therefore begins one command before the old end, clamped to 0 for an
            // empty list, and can also report a texture that was already there. Tests ask for
            // particular ids and not for the whole list.
            int const before = list->CmdBuffer.Size;
            out.vertices = test::added_vertices([&] {
              draw_community_layers(*state_, list, ImRect(ImVec2(0, 0), kCanvas), 1.0f);
              draw_meta_nodes(*state_, list, ImRect(ImVec2(0, 0), kCanvas), 1.0f);
            });
            for (int i = std::max(before - 1, 0); i < list->CmdBuffer.Size; ++i)
              out.textures.push_back(reinterpret_cast<std::uintptr_t>(list->CmdBuffer[i].TextureId));
            // Copied now, because the next frame paints its own list of texts.
            for (auto const& t : painted_kit_texts()) out.texts.push_back(t.text);
          },
          kCanvas);
    });
    return out;
  }

  // Labels in the order of the job list; tests read the last one as the job started most recently.
  std::vector<std::string> job_labels() const {
    std::vector<std::string> out;
    for (auto const& job : state_->job_list.jobs()) out.push_back(core::progress_snapshot(job.progress).label);
    return out;
  }

  // Declared before the state so that it is destroyed after it: textures and cached drawing data
  // go while the GUI context still exists.
  test::GuiHarness gui_{ImVec2(800, 600)};
  std::unique_ptr<AppState> state_;
};

// The extent of 20 x 10 decides the fit zoom: 600 / 20 = 30 is tighter than 400 / 10 = 40, and
// 0.92 of it gives 27.6. The communities centre on (-9, 0) and (9, 0).
std::vector<render::Point> two_clusters() {
  // Three nodes per community, x in [-10, 10] and y in [-5, 5].
  return {{-10, -5}, {-8, 0}, {-9, 5}, {10, -5}, {8, 0}, {9, 5}};
}

TEST_F(Layers, ContinuousColouringDrawsNothing) {
  Workspace& ws = install(two_clusters(), {{0, 3}}, std::nullopt);
  // Every community layer is switched on, so the missing category codes are the one reason left
  // for an empty frame. No job may start either, as its result could not be shown.
  ws.style.contours = ws.style.meta_graph = ws.style.composite = ws.style.bundle = true;
  ws.show_communities = true;
  Drawn const d = draw();
  EXPECT_TRUE(d.vertices.empty());
  EXPECT_TRUE(d.texts.empty());
  EXPECT_TRUE(state_->job_list.jobs().empty());
}

// Follows one workspace through zooming in, out and back, then a pan. The steps depend on each
// other: later checks compare with the texture id, the job count and the key kept from earlier
// ones.
TEST_F(Layers, MetaGraphReplacesRegionsWhenZoomedOutAndRegionsComeBackWithoutAJob) {
  TextureLog log;
  state_->make_gui_texture = fake_maker(log);
  Workspace& ws = install(two_clusters(), {{0, 3}, {1, 4}, {0, 1}}, std::vector<std::uint32_t>{0, 0, 0, 1, 1, 1});
  ws.style.contours = ws.style.meta_graph = true;
  double const fit = fit_zoom(ws, state_->canvas_size);
  // Width is the tighter side, so the fit is 27.6 pixels per unit. The switch between the two
  // layers is measured as a multiple of this value.
  EXPECT_NEAR(fit, 0.92 * 600 / 20, 1e-9);
  ws.camera.zoom = 2 * fit;

  // The first frame asks for both; their results arrive with their keys.
  draw();
  // Both jobs start although only the regions show at this zoom, so the meta-graph is ready when
  // the user zooms out.
  EXPECT_EQ(job_labels(), (std::vector<std::string>{"community meta-graph", "community regions"}));
  ASSERT_TRUE(ws.meta_graph_pending && ws.regions_pending);
  // Copied because the pending key is cleared once the result arrives.
  std::string const regions_key = *ws.regions_pending;
  EXPECT_EQ(*ws.meta_graph_pending, meta_graph_key(ws));
  EXPECT_TRUE(regions_key.starts_with("1|3|")) << regions_key;
  // The key ends with the grid size: 600 / 6 = 100 columns and 400 / 6 = 66 rows, rounded down.
  EXPECT_TRUE(regions_key.ends_with("|100x66")) << regions_key;
  test::drain_until_idle(*state_);
  ASSERT_TRUE(ws.meta_graph_result && ws.regions_result);
  EXPECT_EQ(ws.regions_key, regions_key);
  EXPECT_FALSE(ws.meta_graph_pending || ws.regions_pending);
  EXPECT_EQ(ws.meta_graph_result->nodes.size(), 2u);

  // Zoomed in: regions, with their two textures made once.
  Drawn in = draw();
  // Both images become textures even with composite colour off; that switch only decides whether
  // the second one is drawn.
  EXPECT_EQ(log.made, (std::vector<std::string>{"regions-fill", "regions-mix"}));
  ASSERT_TRUE(ws.region_textures);
  std::uintptr_t const fill = ws.region_textures->fill.id;
  EXPECT_TRUE(in.has_texture(fill));
  EXPECT_FALSE(in.has_texture(ws.region_textures->mix.id)) << "composite colour is off";
  EXPECT_EQ(in.texts_containing("community meta-graph"), 0u);
  std::size_t const jobs = state_->job_list.jobs().size();

  // Zoomed out to 1.5 x fit while the camera moves: the dimmed meta-graph;
  // just above it the held regions. The bundle is undirected: no arrows.
  std::string const caption =
      "community meta-graph: 2 communities, 1 connections (undirected: width by edges between, no arrows); zoom in "
      "for members";
  // A settle time an hour ahead makes the camera count as still moving. New views then start no
  // region job, and the frames below must manage with the results already held.
  state_->settle_not_before = state_->now() + std::chrono::hours(1);
  // The limit itself belongs to the meta-graph: 1.5 x fit shows it, while 1.51 x fit shows the
  // regions.
  ws.camera.zoom = 1.5 * fit;
  Drawn out = draw();
  EXPECT_TRUE(out.has_text(caption));
  for (PaintedText const& t : painted_kit_texts()) {
    if (t.text == caption) {
      EXPECT_LT(t.rect.Max.y, kCanvas.y / 2) << "clear of the cards in the bottom corners";
    }
  }
  EXPECT_FALSE(out.has_texture(fill));
  // The dimming rectangle covers the whole canvas, so its vertices include both opposite corners.
  EXPECT_TRUE(out.has_vertex(ImVec2(0, 0)) && out.has_vertex(kCanvas)) << "the dimmed canvas";
  EXPECT_TRUE(std::ranges::any_of(out.vertices, [](auto const& v) { return v.col == IM_COL32(0, 0, 0, 150); }));
  ws.camera.zoom = 1.51 * fit;
  out = draw();
  EXPECT_FALSE(out.has_text(caption));
  EXPECT_TRUE(out.has_texture(fill));
  ws.camera.zoom = fit;
  out = draw();
  EXPECT_TRUE(out.has_text("alpha · 3") && out.has_text("beta · 3"));

  // Back in at the same camera, settled: the held regions, no job, no new texture.
  ws.camera.zoom = 2 * fit;
  // The camera has settled, so a region job could start now. None does, because centre and zoom
  // give the same key as the held grid.
  state_->settle_not_before = state_->now();
  in = draw();
  EXPECT_TRUE(in.has_texture(fill));
  EXPECT_EQ(state_->job_list.jobs().size(), jobs);
  EXPECT_EQ(log.made.size(), 2u);

  // Another view: a new grid, whose textures replace and free the old pair.
  ws.camera.center = {1, 0};
  draw();
  // Moving the centre changes the key, so this frame asks for a grid for the new view.
  EXPECT_EQ(job_labels().back(), "community regions");
  test::drain_until_idle(*state_);
  draw();
  EXPECT_EQ(log.made.size(), 4u);
  // Four textures made and two alive: the old pair was released when the new one took its place.
  EXPECT_EQ(*log.live, 2);
  EXPECT_NE(ws.region_textures->fill.id, fill);
}

// A meta-graph of two communities, a (100 members, at x = -5) and b (25
// members, x = 5, a code without a name), joined by counts p = a->b, q = b->a.
void hold_meta_graph(Workspace& ws, std::uint64_t p, std::uint64_t q) {
  auto graph = std::make_shared<MetaGraph>();
  graph->nodes.push_back({.members = 100, .centroid = {-5, 0}, .label = 0});
  // A quarter of the members gives half the radius, 14 against 28, so here the area of a disc
  // follows its member count.
  graph->nodes.push_back({.members = 25, .centroid = {5, 0}, .label = 7});
  graph->edges.push_back({.a = 0, .b = 1, .a_to_b = p, .b_to_a = q});
  ws.meta_graph_result = graph;
  // Storing the key the workspace has now makes the graph count as current. Otherwise drawing
  // would ask for a job to replace it.
  ws.meta_graph_key = meta_graph_key(ws);
}

TEST_F(Layers, NetDirectionArrowsAndUnnamedCodes) {
  Workspace& ws = install(two_clusters(), {{0, 3}}, std::vector<std::uint32_t>{0, 0, 0, 1, 1, 1});
  ws.style.meta_graph = true;
  ws.camera.zoom = 10;  // below 1.5 x fit (27.6)
  // Centres on screen: a at (250, 200), b at (350, 200); disc radii 28 and 14.
  ImVec2 const tip_at_b(350 - 14, 200), tip_at_a(250 + 28, 200);
  struct Case {
    std::uint64_t p, q;
    bool at_b, at_a;
  };
  // An arrow needs a clear net direction: 10 against 9 is nearly balanced and gets none, 10
  // against 5 points at b, 5 against 10 at a, and 7 against 0 at b.
  for (Case const c : {Case{10, 9, false, false}, Case{10, 5, true, false}, Case{5, 10, false, true},
                       Case{7, 0, true, false}}) {
    hold_meta_graph(ws, c.p, c.q);
    Drawn const d = draw();
    // An arrow's tip touches the rim of the disc on the centre line. A plain connection puts no
    // white vertex there, which is what makes this point a test for the arrow.
    EXPECT_EQ(d.has_white_vertex(tip_at_b), c.at_b) << c.p << "/" << c.q;
    EXPECT_EQ(d.has_white_vertex(tip_at_a), c.at_a) << c.p << "/" << c.q;
    EXPECT_TRUE(d.has_text("#7 · 25")) << "code 7 has no name";
    EXPECT_TRUE(d.has_text("alpha · 100"));
  }
  EXPECT_TRUE(state_->job_list.jobs().empty()) << "the held key is current";

  // Bundled: each direction is its own curve, with its own arrow.
  ws.style.bundle = true;
  // The same near balance that gave no arrow above. Bundled, the directions are not netted, so
  // both arrows must appear.
  hold_meta_graph(ws, 10, 9);
  Drawn const d = draw();
  ASSERT_TRUE(ws.bundle_cache);
  // The cached curves carry the key of the graph they were built from, so a new graph can be told
  // from the cached one.
  EXPECT_EQ(ws.bundle_cache->key, ws.meta_graph_key);
  EXPECT_EQ(ws.bundle_cache->hub_of.size(), 2u);
  // Tips are found by their x at either disc's rim. The condition on y leaves out points on the
  // centre line, where two curves in separate lanes do not end.
  auto const arrow_tips = std::ranges::count_if(d.vertices, [&](auto const& v) {
    bool const at_tip = std::abs(v.pos.x - tip_at_b.x) < 1e-3f || std::abs(v.pos.x - tip_at_a.x) < 1e-3f;
    return (v.col & 0x00ffffffu) == 0x00ffffffu && at_tip &&
           std::abs(v.pos.y - 200) > 0.5f;
  });
  EXPECT_EQ(arrow_tips, 2) << "one tip per direction, each in its own lane off the centre line";
}

// Uses a grid made by hand instead of a job's result, so the outlines, labels and image rectangle
// are known exactly.
TEST_F(Layers, RegionLabelsAndOutlines) {
  TextureLog log;
  state_->make_gui_texture = fake_maker(log);
  Workspace& ws = install(two_clusters(), {{0, 3}}, std::vector<std::uint32_t>{0, 0, 0, 1, 1, 1});
  ws.style.contours = ws.style.composite = true;
  ws.camera.zoom = 20;
  // The key "held" does not match this view. While the camera counts as moving the grid is drawn
  // all the same, and no job replaces it.
  state_->settle_not_before = state_->now() + std::chrono::hours(1);
  auto grid = std::make_shared<RegionGrid>();
  grid->grid.cols = 2;
  grid->grid.rows = 1;
  grid->grid.view = {-10, -5, 10, 5};
  // Two cells of four bytes each, the size the texture maker checks for.
  grid->fill.assign(8, 0);
  grid->blend.assign(8, 0);
  // Code 7 has neither name nor members in the dataset and code 1 is beta with three nodes. The
  // grid holds no counts, so the numbers in the labels come from the categories.
  for (std::uint32_t code : {7u, 1u})
    grid->regions.push_back({.outline = {{0, 0, 1, 0}}, .anchor = {0, 0}, .label = code});
  ws.regions_result = grid;
  ws.regions_key = "held";
  ws.meta_graph_key = meta_graph_key(ws);
  Drawn const d = draw();
  EXPECT_TRUE(d.has_text("#7 · 0"));
  EXPECT_TRUE(d.has_text("beta · 3"));
  ASSERT_TRUE(ws.region_textures);
  EXPECT_TRUE(d.has_texture(ws.region_textures->fill.id) && d.has_texture(ws.region_textures->mix.id));
  // The images span the grid's rectangle: (-10, 5) to (10, -5) on screen.
  EXPECT_TRUE(d.has_vertex(ImVec2(100, 100)) && d.has_vertex(ImVec2(500, 300)));
  // Outlines in the category colour at alpha 230 (the uncoloured grey for 7).
  EXPECT_TRUE(std::ranges::any_of(d.vertices, [](auto const& v) { return v.col == IM_COL32(0, 255, 0, 230); }));
  // The grey of a code without a colour, with the outline's own alpha in place of the grey's.
  EXPECT_TRUE(std::ranges::any_of(d.vertices, [](auto const& v) { return v.col == IM_COL32(92, 94, 105, 230); }));

  // A GPU that refuses the images is asked once per grid, not every frame.
  int asked = 0;
  state_->make_gui_texture = [&](auto, auto, auto, auto) -> std::optional<GuiTexture> {
    ++asked;
    return std::nullopt;
  };
  // The grid object is unchanged; the new key alone makes the layer build its textures again.
  ws.regions_key = "another";
  // Labels do not depend on the images and still appear when no texture could be made.
  EXPECT_TRUE(draw().has_text("beta · 3"));
  draw();
  // One request for each of the two images in the first frame, and none in the second, so the
  // refusal is remembered.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(*log.live, 0) << "the earlier pair was freed";
}

TEST_F(Layers, SeventyMetaNodesConnectTheFirst64AndDrawEveryDisc) {
  Workspace& ws = install(two_clusters(), {{0, 3}}, std::nullopt);
  for (int i = 0; i < 70; ++i) {
    MetaNode node;
    node.name = "m" + std::to_string(i);
    // Ten columns and seven rows, with x from -5 to 4 and y from -3 to 3.
    node.centre = {static_cast<float>(i % 10) - 5, static_cast<float>(i / 10) - 3};
    ws.layers.push_back(node);
  }
  auto matrix = [](std::uint32_t k) {
    auto counts = std::make_shared<GroupEdgeCounts>();
    counts->groups = k;
    // All ones, the diagonal included, so each pair of different groups has edges both ways and
    // gets a connection.
    counts->counts.assign(std::size_t{k} * k, 1);
    return counts;
  };
  ws.meta_edges = matrix(64);
  Drawn d = draw();
  // One label per unordered pair, 2016 in all: both directions share a connection, and the
  // diagonal draws nothing.
  EXPECT_EQ(d.texts_containing(" → · ← "), 64u * 63 / 2);
  EXPECT_EQ(d.texts_containing(" · 0"), 70u);
  EXPECT_TRUE(d.has_text("m69 · 0"));
  // A matrix of another size is ignored.
  ws.meta_edges = matrix(70);
  d = draw();
  EXPECT_EQ(d.texts_containing(" → · ← "), 0u);
  EXPECT_EQ(d.texts_containing(" · 0"), 70u);
}

TEST_F(Layers, MemberlessMetaNodeSitsAtTheOriginWithTheMinimumRadius) {
  Workspace& ws = install(two_clusters(), {{0, 3}}, std::nullopt);
  // The set covers the dataset's six nodes but contains none of them.
  auto none = std::make_shared<analysis::BitSet const>(analysis::bitset_with_len(6));
  MetaNode const node = build_meta_node("empty", {}, none, ws.scene->positions.get());
  EXPECT_EQ(node.centre, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(node.radius, 0.0f);
  EXPECT_EQ(node.count, 0u);
  ws.layers.push_back(node);
  ws.camera.zoom = 3;
  Drawn const d = draw();
  EXPECT_TRUE(d.has_text("empty · 0"));
  // The colour of the disc's filling, used to pick its vertices out from those of the outline and
  // the text.
  ImU32 const fill = premultiplied_at(0x3e, 0xe8, 0xfb, 46);
  float far = 0;
  for (auto const& v : d.vertices)
    if (v.col == fill) far = std::max(far, std::hypot(v.pos.x - 300, v.pos.y - 200));
  // The farthest fill vertex from the canvas middle is the drawn radius. A world radius of 0 gives
  // 0 pixels at any zoom, so the 10 is the minimum size.
  EXPECT_NEAR(far, 10.0f, 1e-3f);
}

TEST(MetaNodeRecord, CentreAndSpreadOfTheMembersWithPositions) {
  // Node 3 has a NaN coordinate and member 9 lies past the end of the positions. Both still count
  // as members but must not disturb the centre: (0 + 4) / 2 = 2, with each placed member 2 away.
  render::Positions const positions = {{0, 0}, {1, 1}, {4, 0}, {NAN, 0}};
  auto members = analysis::bitset_with_len(10);
  for (std::uint64_t v : {0, 2, 3, 9}) analysis::bitset_insert(members, v);
  auto shared = std::make_shared<analysis::BitSet const>(members);
  MetaNode const node = build_meta_node("a", {}, shared, &positions);
  EXPECT_EQ(node.count, 4u);
  // Only members 0 and 2 have finite positions.
  EXPECT_EQ(node.centre, (std::array<float, 2>{2, 0}));
  EXPECT_FLOAT_EQ(node.radius, 2.0f);
  // Without positions the node keeps its count and falls back to the origin with radius 0.
  MetaNode const unplaced = build_meta_node("b", {}, shared, nullptr);
  EXPECT_EQ(unplaced.centre, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(unplaced.radius, 0.0f);
  EXPECT_EQ(unplaced.count, 4u);
}

TEST_F(Layers, NodeSetLayersAndTheirEdgeCounts) {
  // Each missing precondition has its own message: first no dataset, then, once a workspace is
  // installed, an empty node set.
  EXPECT_EQ(add_node_set_layer(*state_, "x"), std::unexpected(std::string("no dataset is open")));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::vector<render::Point> positions;
  // A chain of 70 nodes with the 69 edges i to i + 1, so the counts between single-node layers are
  // easy to predict.
  for (std::uint32_t i = 0; i < 70; ++i) {
    positions.push_back({static_cast<float>(i), 0});
    if (i + 1 < 70) edges.push_back({i, i + 1});
  }
  Workspace& ws = install(positions, edges, std::nullopt);
  EXPECT_EQ(add_node_set_layer(*state_, "x"), std::unexpected(std::string("the node set is empty: build one first")));

  // One layer: the counts are dropped and no job starts.
  ASSERT_TRUE(apply_node_set_step(*state_, NodeSetStep::Op::Replace, script::NodesSource{{"0"}}));
  ASSERT_TRUE(apply_node_set_step(*state_, NodeSetStep::Op::Add, script::NodesSource{{"2"}}));
  ASSERT_TRUE(add_node_set_layer(*state_, "first"));
  ASSERT_EQ(ws.layers.size(), 1u);
  EXPECT_EQ(ws.layers[0].count, 2u);
  EXPECT_EQ(ws.layers[0].steps.size(), 2u);
  // Nodes 0 and 2 lie at x = 0 and x = 2, giving centre 1 and radius 1.
  EXPECT_EQ(ws.layers[0].centre, (std::array<float, 2>{1, 0}));
  EXPECT_FLOAT_EQ(ws.layers[0].radius, 1.0f);
  // The generation advances even though a single layer needs no count.
  EXPECT_EQ(ws.meta_edges_generation, 1u);
  EXPECT_TRUE(state_->job_list.jobs().empty());

  // Seventy layers of one node each: the job counts the first 64.
  ws.layers.clear();
  for (std::uint32_t i = 0; i < 70; ++i) {
    ASSERT_TRUE(apply_node_set_step(*state_, NodeSetStep::Op::Replace, script::NodesSource{{std::to_string(i)}}));
    // Pushed directly, so no job starts per layer and the one started below is the only one.
    // Positions are left out because counting edges needs just the members.
    ws.layers.push_back(build_meta_node(std::to_string(i), ws.node_set_steps, ws.node_set, nullptr));
  }
  start_meta_edges_job(*state_);
  EXPECT_EQ(job_labels(), std::vector<std::string>{"meta-node edges"});
  test::drain_until_idle(*state_);
  ASSERT_TRUE(ws.meta_edges);
  EXPECT_EQ(ws.meta_edges->groups, 64u);
  std::uint64_t total = 0;
  for (auto c : ws.meta_edges->counts) total += c;
  EXPECT_GE(total, 63u) << "every edge i -> i + 1 between the first 64";
  // Holds whether the job counts an edge one way or both: the 63 edges give a total of 63 or 126,
  // and the pair of layers 0 and 1 then holds 1 or 2.
  EXPECT_EQ(ws.meta_edges->counts[0 * 64 + 1] + ws.meta_edges->counts[1 * 64 + 0], total / 63);
}

TEST(LayerGrid, SizesFromTheCanvas) {
  struct Case {
    std::array<float, 2> px;
    float ppp;
    std::array<std::uint64_t, 2> want;
  };
  // The cases fit one cell per six points, rounded down and kept within 8 to 400 on each side. For
  // 100 x 60 pixels at scale 2: 50 / 6 gives 8, and 30 / 6 = 5 is raised to 8.
  for (Case const c : {Case{{100, 60}, 2, {8, 8}}, Case{{5000, 900}, 1, {400, 150}}, Case{{600, 400}, 1, {100, 66}},
                       Case{{1e6f, 1e6f}, 1, {400, 400}}, Case{{0, 0}, 1, {8, 8}}}) {
    EXPECT_EQ(region_grid_size(c.px, c.ppp), c.want) << c.px[0] << "x" << c.px[1] << " @" << c.ppp;
  }
}

TEST(LayerColours, PremultipliedGivenColoursAndTheUncolouredGrey) {
  // The channels pass through as given and are not scaled by the alpha: white at 170 keeps 255 in
  // each.
  EXPECT_EQ(premultiplied_at(255, 255, 255, 170), IM_COL32(255, 255, 255, 170));
  EXPECT_EQ(premultiplied_at(0, 0, 0, 150), IM_COL32(0, 0, 0, 150));
  render::CategoryInfo classes;
  // Packed with red in the lowest byte, so 0x11 is red, 0x22 green and 0x33 blue.
  classes.color_of_code[1] = 0xff332211u;
  auto const grey = community_colour(&classes, 2);
  EXPECT_EQ(grey, (render::Rgba{92 / 255.0f, 94 / 255.0f, 105 / 255.0f, 153 / 255.0f}));
  // Missing category information and a code without a colour give the same grey.
  EXPECT_EQ(community_colour(nullptr, 1), grey);
  EXPECT_EQ(community_colour(&classes, 1), (render::Rgba{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 1.0f}));
}

TEST(CommunityJobs, ContractionThresholdAndKeysSentBack) {
  // The values fit one member per 200,000 nodes, rounded down, with a floor of 2: 599,999 still
  // gives 2 and 600,000 gives 3.
  for (auto [n, s] : {std::pair<std::uint64_t, std::uint64_t>{0, 2}, {599'999, 2}, {600'000, 3}, {1'000'000, 5}})
    EXPECT_EQ(meta_graph_min_members(n), s) << n;

  // Without a scene or a dataset both jobs still answer, under their key.
  auto sent = test::run_body_now("community regions",
                                 community_regions_job_body(4, "k1", nullptr, nullptr, {0, 0, 1, 1}, 8, 8));
  ASSERT_GE(sent.size(), 1u);
  auto const* grid = std::get_if<msg::RegionGridReady>(&sent[0].payload);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->key, "k1");
  EXPECT_EQ(grid->epoch, 4u);
  // Reassigning `sent` destroys the message that `grid` points into, so the checks on the grid
  // have to come first.
  sent = test::run_body_now("community meta-graph", community_meta_graph_job_body(4, "k2", nullptr, nullptr, nullptr));
  auto const* graph = std::get_if<msg::MetaGraphReady>(&sent[0].payload);
  // With no input the answer still carries a graph object, so a receiver need not handle a null
  // one.
  ASSERT_TRUE(graph && graph->graph);
  EXPECT_EQ(graph->key, "k2");
}

// Every path of the count (pair codes for up to 8 groups on many edges,
// per-node masks otherwise) against the definition, on one thread and many.
TEST(MetaNodeEdgeCounts, EveryCountingPathMatchesTheDefinition) {
  core::Xoshiro256 rng(3);
  std::uint32_t const n = 5000;
  // Just over 2^20 edges, to reach the path for many edges. The extra 77 keep the edges from
  // dividing evenly into power-of-two blocks.
  std::size_t const m = (std::size_t{1} << 20) + 77;
  std::vector<std::uint32_t> src(m), dst(m);
  for (std::size_t e = 0; e < m; ++e) {
    // A few endpoints lie beyond every group's nodes.
    src[e] = static_cast<std::uint32_t>(rng.next() % (n + 10));
    dst[e] = static_cast<std::uint32_t>(rng.next() % (n + 10));
  }
  std::vector<analysis::BitSet> sets;
  for (std::size_t j = 0; j < 20; ++j) {
    // Group 3 is shorter than the others.
    auto set = analysis::bitset_with_len(j == 3 ? n / 2 : n);
    for (std::uint32_t v = 0; v < set.len; ++v)
      if (rng.next() % 4 == 0) analysis::bitset_insert(set, v);
    sets.push_back(std::move(set));
  }
  // The length is tested first, so the set is not asked about a node beyond its end.
  auto in = [&](std::size_t j, std::uint32_t v) { return v < sets[j].len && analysis::bitset_contains(sets[j], v); };
  struct Case {
    std::size_t groups, edges;
  };
  // Eight or two groups on all edges use pair codes; eight on few edges, or nine and twenty
  // groups, use the per-node masks. Nine is the first size over the limit.
  for (Case const c : {Case{8, m}, Case{8, 1000}, Case{2, m}, Case{9, m}, Case{20, 5000}}) {
    std::vector<std::uint64_t> want(c.groups * c.groups, 0);
    for (std::size_t e = 0; e < c.edges; ++e)
      for (std::size_t j = 0; j < c.groups; ++j)
        for (std::size_t k = 0; k < c.groups; ++k)
          if (j != k && in(j, src[e]) && in(k, dst[e])) ++want[j * c.groups + k];
    std::vector<analysis::BitSet const*> ptrs;
    for (std::size_t j = 0; j < c.groups; ++j) ptrs.push_back(&sets[j]);
    auto const s = std::span(src).first(c.edges), d = std::span(dst).first(c.edges);
    // Counts are integers, so the result must be identical however the edges are split among
    // threads.
    auto const one = core::PrivatePool(1).run([&] { return count_group_edges(s, d, ptrs); });
    auto const many = core::PrivatePool(8).run([&] { return count_group_edges(s, d, ptrs); });
    EXPECT_EQ(one.counts, want) << c.groups << " groups, " << c.edges << " edges";
    EXPECT_EQ(many.counts, want) << c.groups << " groups, " << c.edges << " edges";
  }
}

// Reuses the fixture's state and install() under a separate test name.
class NodeSetRanksTest : public Layers {};

TEST_F(NodeSetRanksTest, PrefixSumsOnOneThreadAndOnMany) {
  core::Xoshiro256 rng(7);
  std::uint32_t const n = 300'000;
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  // A Fisher-Yates shuffle, so that neighbours in the order are unrelated nodes; the fixed seed
  // keeps the order repeatable.
  for (std::uint32_t i = n - 1; i > 0; --i) std::swap(order[i], order[rng.next() % (i + 1)]);
  order.push_back(n + 5);  // beyond the set: never a member
  auto set = analysis::bitset_with_len(n);
  for (std::uint32_t v = 0; v < n; ++v)
    if (rng.next() % 3 == 0) analysis::bitset_insert(set, v);
  // Entry i is the number of members among the first i nodes, hence one entry more than nodes.
  // Membership yes, no, yes gives 0, 1, 1, 2, and the members in slots a up to b are entry b minus
  // entry a.
  std::vector<std::uint32_t> want{0};
  for (auto v : order) want.push_back(want.back() + (v < n && analysis::bitset_contains(set, v)));
  EXPECT_EQ(core::PrivatePool(1).run([&] { return running_member_counts(order, set); }), want);
  EXPECT_EQ(core::PrivatePool(8).run([&] { return running_member_counts(order, set); }), want);
  // An empty order still yields the leading zero.
  EXPECT_EQ(running_member_counts({}, set), std::vector<std::uint32_t>{0});
}

TEST_F(NodeSetRanksTest, CachedForTheSceneAndTheNodeSet) {
  // No workspace exists yet, which gives no table rather than an error.
  EXPECT_FALSE(node_set_ranks(*state_));
  Workspace& ws = install(two_clusters(), {{0, 3}}, std::nullopt);
  EXPECT_FALSE(node_set_ranks(*state_)) << "no node set";
  ASSERT_TRUE(apply_node_set_step(*state_, NodeSetStep::Op::Replace, script::NodesSource{{"1", "4"}}));
  auto table = node_set_ranks(*state_);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 7u);
  EXPECT_EQ(table->back(), 2u);
  // The table follows the scene's spatial order, not node ids: a step of one between neighbouring
  // entries marks the slot of node 1 or 4.
  auto const& order = ws.scene->spatial->order;
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ((*table)[i + 1] - (*table)[i], order[i] == 1 || order[i] == 4 ? 1u : 0u) << i;
  // Compares the pointers, so an equal table built again would not pass.
  EXPECT_EQ(node_set_ranks(*state_), table) << "kept for the same scene and set";
  ASSERT_TRUE(apply_node_set_step(*state_, NodeSetStep::Op::Add, script::NodesSource{{"0"}}));
  auto const next = node_set_ranks(*state_);
  ASSERT_TRUE(next);
  // The added node changed the set, so the cached table no longer applies and the new one ends at
  // 3.
  EXPECT_EQ(next->back(), 3u);
  clear_node_set(*state_);
  EXPECT_FALSE(node_set_ranks(*state_));
}

}  // namespace
}  // namespace orbel::app
