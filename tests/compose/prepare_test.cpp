// Scene preparation: the checks and their order, the stages, the per-node
// columns, the scope and its notes, the lanes, memory admission and
// determinism.

#include "compose/prepare.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "core/pool.hpp"
#include "render/columns.hpp"
#include "render/palette.hpp"
#include "render/property_bundle.hpp"
#include "scene_fixture.hpp"
#include "store/layout/slots.hpp"

namespace orbel::compose {
namespace {

using testing::GraphSpec;
using testing::mark_of_nodes;
using testing::prepare_ok;
using testing::SceneBundle;

GraphSpec path4() { return GraphSpec{4, {{0, 1}, {1, 2}, {2, 3}}}; }

// Passes no ready scene and no stage callback, and hands back the Result itself so that a test can
// look at the error.
Result<PreparedSceneHandle> prepare(SceneBundle const& b, Composition const& c) {
  return prepare_scene(b.dataset, c, nullptr, {});
}

// ---- checks -----------------------------------------------------------------

TEST(PrepareChecks, RefusesWithTheExactMessagesInOrder) {
  SceneBundle b(path4());
  // The composition made by the fixture does not record this analysis. It becomes an input only in
  // the cases that refer to rank/score, and is then reported as not recorded.
  render::testing::store_result(*b.dataset, "rank", "test", "score", analysis::ColumnEntity::Node,
                                analysis::column_kind::Numeric{}, std::vector<double>{1, 2, 3, 4});
  const std::string stale = "inputs changed since the composition was saved: ";
  struct Case {
    const char* what;
    // A plain function pointer is enough because the edits capture nothing; each one changes a
    // fresh composition, so cases cannot affect one another.
    void (*edit)(Composition&);
    std::string message;
    ComposeError::Kind kind = ComposeError::Kind::Dependency;
  };
  // The dataset id is checked before the fingerprints: with both wrong, only the id is reported.
  // In the list of changed inputs the recorded ones come first by name, here analysis:gone and
  // layout:main, and then those in use but not recorded, here analysis:rank, although it sorts
  // before layout:main.
  const Case cases[] = {
      {"another dataset id, inputs fine", [](Composition& c) { c.dataset_id += "0"; },
       "the composition belongs to another version of this dataset"},
      {"another dataset id, inputs changed too",
       [](Composition& c) {
         c.dataset_id = "x";
         c.fingerprints.clear();
       },
       "the composition belongs to another version of this dataset"},
      {"one recomputed input", [](Composition& c) { c.fingerprints["layout:main"] = "0000000000000000"; },
       stale + "layout:main (recomputed since)"},
      {"several, in the comparison's order",
       [](Composition& c) {
         c.fingerprints["layout:main"] = "0000000000000000";
         c.fingerprints["analysis:gone"] = "1111111111111111";
         c.scope.filters = {{{render::Field::Kind::Analysis, "rank/score"}, render::PredicateOp::Gt, "1"}};
       },
       stale + "analysis:gone (missing), layout:main (recomputed since), analysis:rank (not recorded)"},
      {"an empty stored map",
       [](Composition& c) {
         c.fingerprints.clear();
         c.style.size.source = render::MappingSource::analysis("rank/score");
       },
       stale + "analysis:rank (not recorded), layout:main (not recorded)"},
      // Its fingerprint gone with it, a layout that is not stored is named
      // as the composition names it, in the slots' reader's words.
      {"a layout not stored", [](Composition& c) { c.layout = "gone"; },
       "validation error: no `gone` layout in this dataset", ComposeError::Kind::Orbel},
  };
  for (auto const& c : cases) {
    Composition comp = b.composition();
    c.edit(comp);
    // Collects what the callback reports. It has to stay empty, which shows that a refusal costs
    // no layout read.
    std::vector<std::string> stages;
    auto r = prepare_scene(b.dataset, comp, nullptr, [&](std::string_view s) { stages.emplace_back(s); });
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().is(c.kind)) << c.what;
    EXPECT_EQ(r.error().display(), c.message) << c.what;
    EXPECT_TRUE(stages.empty()) << c.what << ": decided before the layout is read";
  }
  // A slot whose positions cannot be read is damage, told by the file.
  std::filesystem::path const positions = store::layout_dir(store::bundle_ref(*b.dataset)) / "main" / "positions.f32";
  // Cutting to zero and then growing leaves 256 zero bytes, since resize_file fills the new part
  // with zeros. A single resize would keep the old leading bytes. This comes after the table
  // because the cases there share the same bundle and need its layout intact.
  std::filesystem::resize_file(positions, 0);
  std::filesystem::resize_file(positions, 256);
  auto const damaged = prepare(b, b.composition());
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().is(ComposeError::Kind::Orbel));
  EXPECT_NE(damaged.error().display().find(positions.string()), std::string::npos) << damaged.error().display();
}

TEST(PrepareChecks, LayoutStyleAndSceneErrorsArriveWrapped) {
  // One edge is enough here: the missing slot alone has to cause the failure.
  SceneBundle b(GraphSpec{4, {{0, 1}}, {}, {}, std::nullopt});  // no layout slot
  Composition c = b.composition();
  auto r = prepare(b, c);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ComposeError::Kind::Orbel));
  // The wrapped error must be present before its text is compared. The outer error shows the core
  // error's text unchanged, without a prefix of its own.
  ASSERT_TRUE(r.error().core_error());
  EXPECT_EQ(r.error().display(), r.error().core_error()->display());

  SceneBundle good(path4());
  Composition bad_style = good.composition();
  // The layout of this bundle is readable and its fingerprints match, so the failure can only come
  // from mapping the colour.
  bad_style.style.color.source = render::MappingSource::property("no-such-property");
  auto s = prepare(good, bad_style);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is(ComposeError::Kind::Orbel));

  // A passed scene over another number of positions is refused before use.
  auto wrong = std::make_shared<render::Scene>();
  // The scene is put together by hand, without build_scene, so that nothing before prepare_scene
  // has a chance to object to the count. Two positions for four nodes would leave ids 2 and 3
  // without one.
  wrong->dataset = good.dataset;
  wrong->positions = std::make_shared<const render::Positions>(render::Positions{{0, 0}, {1, 1}});
  auto w = prepare_scene(good.dataset, good.composition(), wrong, {});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().display(), "validation error: the scene holds 2 positions, the dataset has 4 nodes");
}

// Without a scene all five stages are reported; with one, the two that read and index the layout
// drop out and the other three keep their order. Both ways must give the same draw order and
// colours.
TEST(PrepareStages, AreReportedInOrderAndSkipTheLayoutForAPassedScene) {
  SceneBundle b(path4());
  Composition c = b.composition();
  std::vector<std::string> stages;
  auto own = prepare_ok(b, c, &stages);
  EXPECT_EQ(stages, (std::vector<std::string>{"reading layout", "indexing layout", "mapping style", "applying scope",
                                              "assigning lanes"}));

  auto slot = store::load_layout_slot(*b.dataset, "main");
  ASSERT_TRUE(slot);
  // This copy is the one that must turn up again in the result: the check below compares shared
  // pointers, so equal values in another buffer would fail it.
  auto positions = std::make_shared<const render::Positions>(slot->positions);
  auto scene = render::build_scene(b.dataset, positions, 9);
  ASSERT_TRUE(scene);
  auto shared = std::make_shared<const render::Scene>(std::move(*scene));
  // The first run left its five stages in here; without clearing, the second list would be
  // appended to them.
  stages.clear();
  auto passed = prepare_scene(b.dataset, c, shared, [&](std::string_view s) { stages.emplace_back(s); });
  ASSERT_TRUE(passed) << passed.error().display();
  EXPECT_EQ(stages, (std::vector<std::string>{"mapping style", "applying scope", "assigning lanes"}));
  EXPECT_EQ((*passed)->positions, positions) << "the passed scene's positions are shared, not copied";
  EXPECT_EQ((*passed)->draw_order, own->draw_order);
  EXPECT_EQ((*passed)->node_colors, own->node_colors);
}

// ---- columns ----------------------------------------------------------------

TEST(PrepareColumns, ColoursSizesMarksAndFade) {
  SceneBundle b(path4());
  Composition c = b.composition();
  // The baseline with no marks and no mappings: one grey, one size, no edge colour and no fade.
  // The later compositions change one thing after another on the same c.
  auto plain = prepare_ok(b, c);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->layout, "main");
  EXPECT_EQ(plain->node_colors, std::vector<std::uint32_t>(4, render::kUniformGreyPacked));
  EXPECT_EQ(plain->node_sizes, std::vector<float>(4, c.style.base_node_px));
  EXPECT_EQ(plain->edge_color, std::nullopt);
  EXPECT_EQ(plain->unmarked_fade, 1.0f);
  EXPECT_EQ(plain->bounds, (render::Rect{0, 0, 3, 2}));
  EXPECT_EQ(plain->fingerprints, c.fingerprints);
  EXPECT_TRUE(plain->notes.empty());

  // dim_unmarked counts only once a node is marked.
  c.style.dim_unmarked = 1;
  EXPECT_EQ(prepare_ok(b, c)->unmarked_fade, 1.0f);

  // Node 1 gets twice the base size and its own colour. The others keep their size, so what
  // changes about them is the fade alone.
  render::Mark m = mark_of_nodes("m", {1}, 2.0f);
  m.color = render::Rgb{1, 0, 0};
  c.style.marks = {m};
  c.style.edge_color = render::Rgb{0.5f, 0.25f, 1.0f};
  auto marked = prepare_ok(b, c);
  ASSERT_TRUE(marked);
  // Full dimming does not hide unmarked nodes: the fade is 1 - 0.85 * dim, so a dim of 1 leaves
  // 0.15 and a dim of 0.5 leaves 0.575.
  EXPECT_FLOAT_EQ(marked->unmarked_fade, 0.15f);
  // Colours are packed with red in the lowest byte and alpha in the highest, so opaque red has FF
  // at both ends.
  EXPECT_EQ(marked->node_colors[1], 0xFF0000FFu);
  EXPECT_NE(marked->node_colors[0], render::kUniformGreyPacked) << "unmarked nodes fade";
  EXPECT_EQ(marked->node_sizes[1], 2 * c.style.base_node_px);
  EXPECT_EQ(marked->node_sizes[0], c.style.base_node_px);
  // Channels are rounded to the nearest of 255 steps: 0.5 gives 127.5 and so 0x80, 0.25 gives
  // 63.75 and so 0x40, and 1 gives 0xFF. From the top byte down that reads alpha, blue, green,
  // red.
  EXPECT_EQ(marked->edge_color, 0xFFFF4080u);
  ASSERT_TRUE(marked->marks);
  EXPECT_EQ(*marked->marks, (std::vector<std::uint8_t>{0, 1, 0, 0}));
  EXPECT_TRUE(marked->marked(1));
  EXPECT_FALSE(marked->marked(0));
  // An id past the last node answers false and must not read beyond the four marks.
  EXPECT_FALSE(marked->marked(99));
  EXPECT_EQ(marked->draw_order, (std::vector<std::uint32_t>{0, 2, 3, 1})) << "the marked node on top";

  c.style.dim_unmarked = 0.5f;
  EXPECT_FLOAT_EQ(prepare_ok(b, c)->unmarked_fade, 1.0f - 0.85f * 0.5f);
}

TEST(PrepareColumns, BoundsSkipPositionsThatAreNotNumbers) {
  SceneBundle b(path4());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto positions = std::make_shared<const render::Positions>(render::Positions{{-2, 5}, {nan, 100}, {4, nan}, {1, -1}});
  auto scene = render::build_scene(b.dataset, positions, 1);
  ASSERT_TRUE(scene) << scene.error().display();
  auto r = prepare_scene(b.dataset, b.composition(), std::make_shared<const render::Scene>(std::move(*scene)), {});
  ASSERT_TRUE(r) << r.error().display();
  // Each coordinate is judged by itself, not the point as a whole. The y of 100 counts although
  // its x is NaN, and the x of 4 counts although its y is NaN; dropping whole points would give
  // -2, -1, 1, 5.
  EXPECT_EQ((*r)->bounds, (render::Rect{-2, -1, 4, 100}));
}

TEST(PrepareColumns, AnEmptyDatasetGivesEmptyColumnsAndUnitBounds) {
  // With no positions there is no smallest or largest coordinate, so the bounds fall back to the
  // unit square. The columns are empty, and no step may fail for lack of nodes.
  SceneBundle b(GraphSpec{0, {}});
  auto s = prepare_ok(b, b.composition());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->node_colors.empty());
  EXPECT_TRUE(s->node_sizes.empty());
  EXPECT_TRUE(s->draw_order.empty());
  EXPECT_TRUE(s->edges.empty());
  EXPECT_EQ(s->lanes.size(), 0u);
  EXPECT_EQ(s->bounds, (render::Rect{0, 0, 1, 1}));
}

// ---- scope ------------------------------------------------------------------

// Edges 0: 0->1 at 100, 1: 1->2 at 150, 2: 2->3 at 300, 3: 3->0 at 500,
// 4: 0->2 at 350.
GraphSpec timed() { return GraphSpec{4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}}, {}, {100, 150, 300, 500, 350}}; }

TEST(PrepareScope, EdgeViewWindowsAndTheDifferenceMapNote) {
  SceneBundle b(timed());
  // The note depends on the baseline being set, not on whether it changes the edges: it is
  // expected for the baseline alone too, where all five edges stay.
  const std::vector<std::string> note{std::string(kDifferenceMapNote)};
  struct Case {
    const char* what;
    std::optional<render::TimeWindow> window, baseline;
    std::vector<std::uint32_t> edges;
    std::vector<std::string> notes;
  };
  // The start of a window belongs to it: edge 0 at exactly 100 and edge 2 at exactly 300 are kept.
  // In the union only edge 3, at 500, falls outside both windows.
  const Case cases[] = {
      {"nothing set: no masks", std::nullopt, std::nullopt, {0, 1, 2, 3, 4}, {}},
      {"window alone", render::TimeWindow{100, 200}, std::nullopt, {0, 1}, {}},
      {"window and baseline: their union", render::TimeWindow{100, 200}, render::TimeWindow{300, 400}, {0, 1, 2, 4},
       note},
      {"baseline alone restricts nothing", std::nullopt, render::TimeWindow{300, 400}, {0, 1, 2, 3, 4}, note},
  };
  for (auto const& c : cases) {
    Composition comp = b.composition();
    comp.scope.edges.window = c.window;
    comp.scope.edges.baseline = c.baseline;
    auto s = prepare_ok(b, comp);
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(s->edges, c.edges) << c.what;
    EXPECT_EQ(s->notes, c.notes) << c.what;
    // Windows restrict edges only. In the window from 100 to 200 node 3 has no edge left and is
    // still drawn.
    EXPECT_EQ(s->draw_order.size(), 4u) << c.what;
  }
}

TEST(PrepareScope, NodeFiltersDropTheirNodesAndTheirEdges) {
  SceneBundle b(timed());
  Composition c = b.composition();
  // In-degrees: 0:1, 1:1, 2:2, 3:1; keep the nodes with in-degree 1.
  c.scope.filters = {{{render::Field::Kind::InDegree, {}}, render::PredicateOp::Eq, "1"}};
  auto s = prepare_ok(b, c);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->draw_order, (std::vector<std::uint32_t>{0, 1, 3}));
  // Edges 1, 2 and 4 touch node 2. An edge needs both of its ends in scope to stay.
  EXPECT_EQ(s->edges, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(s->node_colors.size(), 4u) << "columns cover every node, in scope or not";
}

// ---- lanes ------------------------------------------------------------------

// Edges 4 (1->6), 7 (6->1) and 9 (1->6) share a pair; 5 (4->5) and 6 (5->4)
// another; 2 and 3 are loops on node 3. Edge 7 has kind "y", 9 kind "z".
GraphSpec parallel() {
  GraphSpec g{10, {{0, 2}, {2, 3}, {3, 3}, {3, 3}, {1, 6}, {4, 5}, {5, 4}, {6, 1}, {7, 8}, {1, 6}, {8, 9}}};
  // One kind for each of the eleven edges, by edge id, which is the position in the list above.
  g.kinds = std::vector<std::string>(11, "x");
  g.kinds[7] = "y";
  g.kinds[9] = "z";
  return g;
}

TEST(PrepareLanes, GroupsOfParallelEdgesInScope) {
  SceneBundle b(parallel());
  using Lanes = std::map<std::uint32_t, LaneInfo>;
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> types;
    Lanes want;
  };
  // The four numbers are the lane within the pair, the edges in the pair, the lane within the
  // direction and the edges in that direction. Edges from the higher id to the lower take the
  // first lanes: edge 7 (6->1) gets lane 0 of 3, then 4 and 9 get 1 and 2. Lanes are counted after
  // the scope is applied, so once 7 and 9 are out, edge 4 is alone and has none.
  const Case cases[] = {
      {"all in scope",
       std::nullopt,
       {{4, {1, 3, 0, 2}}, {7, {0, 3, 0, 1}}, {9, {2, 3, 1, 2}}, {5, {1, 2, 0, 1}}, {6, {0, 2, 0, 1}}}},
      {"edge 9 filtered out",
       std::vector<std::string>{"x", "y"},
       {{4, {1, 2, 0, 1}}, {7, {0, 2, 0, 1}}, {5, {1, 2, 0, 1}}, {6, {0, 2, 0, 1}}}},
      {"edges 7 and 9 out", std::vector<std::string>{"x"}, {{5, {1, 2, 0, 1}}, {6, {0, 2, 0, 1}}}},
  };
  for (auto const& c : cases) {
    Composition comp = b.composition();
    comp.scope.edges.types = c.types;
    auto s = prepare_ok(b, comp);
    ASSERT_TRUE(s) << c.what;
    Lanes got;
    // Asks for every edge id, so a lane on a loop, a single edge or an edge out of scope shows up
    // as an extra entry.
    for (std::uint32_t e = 0; e < 11; ++e)
      if (LaneInfo const* l = s->lane_of(e)) got[e] = *l;
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(s->lanes.size(), c.want.size()) << c.what;
  }
}

TEST(LaneMapTable, FindsWhatWasInsertedThroughGrowth) {
  LaneMap empty;
  EXPECT_EQ(empty.find(0), nullptr);
  EXPECT_EQ(empty.find(0xFFFF'FFFEu), nullptr);
  empty.prefetch(12345);  // always has a line to load

  // Sized for 4, filled with 5,000 ids that share low and high bits, so it
  // grows several times.
  LaneMap map(4);
  std::map<std::uint32_t, LaneInfo> want;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    // The largest product, 4999 * 1024, stays far below 0x4000'0000, so adding that bit to odd i
    // never makes two ids equal. The low ten bits are zero in all of them, which is hard on a
    // table that hashes by low bits alone.
    const std::uint32_t e = i * 1024 + (i % 2 ? 0x4000'0000u : 0);
    // The first number repeats i, so a lane returned for the wrong edge is noticed; 4999 fits its
    // 16 bits.
    const LaneInfo lane{static_cast<std::uint16_t>(i), 2, 0, 1};
    map.insert(e, lane);
    want.emplace(e, lane);
  }
  // 2048 is the id for i = 2. The second insert must change neither the lane nor the size, both of
  // which are checked below.
  map.insert(2048, LaneInfo{9, 9, 9, 9});  // an edge keeps its first lane
  EXPECT_EQ(map.size(), want.size());
  for (auto const& [e, lane] : want) {
    LaneInfo const* got = map.find(e);
    ASSERT_NE(got, nullptr) << e;
    EXPECT_EQ(*got, lane) << e;
  }
  // Near misses: 1024 is the id for i = 1 without its high bit, 0x4000'0000 is the id for i = 0
  // with one, and 2049 lies next to a stored id.
  for (std::uint32_t e : {1u, 1024u, 2049u, 0x4000'0000u, 0xFFFF'FFFEu}) EXPECT_EQ(map.find(e), nullptr) << e;
}

// The lanes as the rules state them, from a plain map of pairs.
std::map<std::uint32_t, LaneInfo> reference_lanes(store::Dataset const& ds, std::vector<std::uint32_t> const& edges) {
  // The key has the smaller id first, so both directions of a pair meet under one key. Edges are
  // listed in the order given, which therefore also decides the lane order.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> backward, forward;
  for (std::uint32_t e : edges) {
    const std::uint32_t s = ds.src()[e], t = ds.dst()[e];
    if (s == t) continue;
    (s < t ? forward : backward)[{std::min(s, t), std::max(s, t)}].push_back(e);
  }
  std::map<std::uint32_t, LaneInfo> out;
  // Lane numbers are 16 bits wide; larger counts stop at 65535 instead of wrapping round to small
  // ones.
  auto sat = [](std::size_t v) { return static_cast<std::uint16_t>(std::min<std::size_t>(v, 0xFFFF)); };
  // A pair may have edges in one direction only, so the pairs are gathered from both maps. Looking
  // one up below then adds an empty list for the other direction.
  std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (auto const& [p, _] : backward) pairs.insert(p);
  for (auto const& [p, _] : forward) pairs.insert(p);
  for (auto const& p : pairs) {
    auto const& bw = backward[p];
    auto const& fw = forward[p];
    const std::size_t n = bw.size() + fw.size();
    // A lone edge has nothing to be kept apart from and gets no lane.
    if (n < 2) continue;
    // With edge 7 backward and 4 and 9 forward, 7 takes lane 0 and the forward lanes start at 1,
    // the number of backward edges.
    for (std::size_t i = 0; i < bw.size(); ++i) out[bw[i]] = {sat(i), sat(n), sat(i), sat(bw.size())};
    for (std::size_t i = 0; i < fw.size(); ++i) out[fw[i]] = {sat(bw.size() + i), sat(n), sat(i), sat(fw.size())};
  }
  return out;
}

// ---- memory and determinism -------------------------------------------------

TEST(PrepareMemory, AScopeBeyondTheBudgetFailsWithTheBudgetsError) {
  SceneBundle b(path4());
  // 64 bytes cannot hold the scene's columns even for four nodes, so the reservation is refused
  // and arrives wrapped like other core errors.
  auto r = prepare_scene(b.dataset, b.composition(), nullptr, {}, core::MemoryBudget(64));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ComposeError::Kind::Orbel));
  ASSERT_TRUE(r.error().core_error());
  EXPECT_TRUE(r.error().core_error()->is(core::CoreError::Kind::AdmissionRefused));
  EXPECT_NE(r.error().display().find("prepared scene needs"), std::string::npos) << r.error().display();

  core::MemoryBudget roomy(1 << 20);
  {
    // The inner block ends the life of the only handle. The reservation has to go with it, so that
    // the count is back at zero after the block.
    auto ok = prepare_scene(b.dataset, b.composition(), nullptr, {}, roomy);
    ASSERT_TRUE(ok);
    EXPECT_GT(roomy.reserved(), 0u) << "the scene holds its share while it lives";
  }
  EXPECT_EQ(roomy.reserved(), 0u);
}

TEST(PrepareDeterminism, OneThreadAndManyGiveTheSameScene) {
  // Enough nodes and edges to be cut into many pieces, with many parallel
  // pairs in both directions, loops, marks and mapped sizes.
  const std::uint32_t n = 140'000;
  GraphSpec g{n, {}};
  // A fixed seed, with plain remainders instead of a library distribution, gives the same graph on
  // each run and platform.
  std::mt19937_64 rng(5);
  for (std::uint32_t i = 0; i < 2 * n; ++i) {
    const auto s = static_cast<std::uint32_t>(rng() % n);
    const std::uint32_t r = static_cast<std::uint32_t>(rng() % 8);
    // Targets lie at most three nodes on, so 280,000 edges repeat many pairs. A remainder of 0
    // makes a loop; 7 makes a reversed edge two nodes apart, which shares its pairs with the
    // forward edges of 1 and 4.
    const std::uint32_t t = r == 0 ? s : (s + r % 3 + 1) % n;
    g.edges.push_back(r == 7 ? std::pair{t, s} : std::pair{s, t});
  }
  SceneBundle b(g);
  Composition c = b.composition();
  c.style.size.source = render::MappingSource::in_degree();
  c.style.color.source = render::MappingSource::out_degree();
  c.style.marks = {mark_of_nodes("m", {3, 17, 99, 1000, 70'000}, 1.5f)};
  c.style.dim_unmarked = 0.5f;
  // Some nodes have no outgoing edge and drop out, so the scope differs from the whole graph and
  // the filtering is compared as well.
  c.scope.filters = {{{render::Field::Kind::OutDegree, {}}, render::PredicateOp::Ge, "1"}};

  // Same bundle and same composition, so the number of threads is the only difference between the
  // two runs.
  auto one = core::PrivatePool(1).run([&] { return prepare_ok(b, c); });
  auto many = core::PrivatePool(8).run([&] { return prepare_ok(b, c); });
  ASSERT_TRUE(one && many);
  EXPECT_EQ(one->node_colors, many->node_colors);
  EXPECT_EQ(one->node_sizes, many->node_sizes);
  EXPECT_EQ(one->draw_order, many->draw_order);
  EXPECT_EQ(one->edges, many->edges);
  EXPECT_EQ(one->bounds, many->bounds);
  EXPECT_EQ(one->unmarked_fade, many->unmarked_fade);
  ASSERT_EQ(one->lanes.size(), many->lanes.size());

  // The lanes against the rules, and the draw order against its key.
  const auto want = reference_lanes(*b.dataset, one->edges);
  EXPECT_EQ(one->lanes.size(), want.size());
  EXPECT_GT(want.size(), 1000u) << "the fixture should hold many parallel edges";
  std::size_t mismatches = 0;
  for (std::uint32_t e : one->edges) {
    LaneInfo const* a = one->lane_of(e);
    LaneInfo const* m = many->lane_of(e);
    auto it = want.find(e);
    // All three must agree on whether the edge has a lane, and then on its numbers. The presence
    // checks come first, so no null pointer or end iterator is dereferenced.
    const bool ok = (a != nullptr) == (it != want.end()) && (m != nullptr) == (a != nullptr) &&
                    (!a || (*a == it->second && *m == *a));
    // Names the first four edges that differ and merely counts the rest, so one systematic error
    // does not flood the log.
    if (!ok && ++mismatches < 5) ADD_FAILURE() << "edge " << e;
  }
  EXPECT_EQ(mismatches, 0u);
  // Unmarked nodes come before marked ones, then smaller before larger, then by id. As ids are
  // unique no two keys are equal, and exactly one order passes.
  auto key = [&](std::uint32_t v) {
    return std::tuple(one->marked(v), total_order_key(one->node_sizes[v]), v);
  };
  EXPECT_TRUE(std::is_sorted(one->draw_order.begin(), one->draw_order.end(),
                             [&](std::uint32_t x, std::uint32_t y) { return key(x) < key(y); }));
}

}  // namespace
}  // namespace orbel::compose
