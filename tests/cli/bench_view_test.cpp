// The camera-path benchmark: its stops, hub and percentiles as pure
// functions, the path flown on the headless GPU (llvmpipe in CI) over small
// laid-out bundles, and bench-view end to end with its refusals. Times are
// recorded, never judged.

#include "cli/bench/bench_view.hpp"
#include "cli/bench/camera_path.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/random.hpp"
#include "gpu/gpu_report.hpp"
#include "gpu/gpu_support.hpp"
#include "headless_fixture.hpp"
#include "render/style.hpp"
#include "run_fixture.hpp"
#include "spawn_program.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using bench::CameraStop;
// NaN and infinity are fed in on purpose: as a hub coordinate, as a timing that must become null,
// and as values the percentile has to order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reads in binary so that checks on the last byte see the file exactly as written. A file that
// cannot be opened gives an empty string, so callers have to check the contents.
std::string slurp(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- the path as pure functions ---------------------------------------------

TEST(CameraPathStops, ZoomThenPanOverTheBounds) {
  struct Case {
    char const* name;
    render::Rect bounds;
    std::array<float, 2> hub;
    std::uint32_t width, height;
    // In canvas pixels per layout unit: 0.92 of the zoom at which the tighter axis would just fill
    // the canvas. For the wide bounds that is 0.92 · 2 = 1.84, which leaves a margin of 8 percent.
    double fit;                      // stop 0's zoom
    std::array<double, 2> centre;    // stop 0
    // Where the zoom ends. This is the hub if its position is finite, otherwise the centre again,
    // so one NaN coordinate discards the whole hub position and not just that axis.
    std::array<double, 2> target;    // stop 47
  } const cases[] = {
      // Height binds: min(200 / 100, 100 / 20) = 2.
      {"wide bounds", {0, 0, 100, 20}, {10, 15}, 200, 100, 0.92 * 2, {50, 10}, {10, 15}},
      // Width binds: min(2560 / 40, 1440 / 10) = 64.
      {"canvas size", {-20, -5, 20, 5}, {-20, 5}, 2560, 1440, 0.92 * 64, {0, 0}, {-20, 5}},
      // Every node at one point: extents floored at 0.001.
      {"one point", {3, 3, 3, 3}, {3, 3}, 200, 100, 0.92 * 100 / 0.001, {3, 3}, {3, 3}},
      // A hub without a position: the path zooms on the centre.
      {"hub without a position", {0, 0, 10, 10}, {kNaNf, 1}, 100, 100, 0.92 * 10, {5, 5}, {5, 5}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto stops = bench::camera_path_stops(c.bounds, c.hub, c.width, c.height);
    ASSERT_TRUE(stops) << stops.error().text();
    // Fatal, because the checks below index up to stop 63.
    ASSERT_EQ(stops->size(), 64u);
    for (CameraStop const& s : *stops)
      EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.zoom) && s.zoom > 0);
    // The tolerance scales with the value, since the zooms range from 1.84 at stop 0 for the wide
    // bounds to 184,000,000 at stop 47 for the single point. No fixed tolerance would suit both
    // ends.
    EXPECT_NEAR((*stops)[0].zoom, c.fit, c.fit * 1e-6);
    EXPECT_NEAR((*stops)[0].x, c.centre[0], 1e-9);
    EXPECT_NEAR((*stops)[0].y, c.centre[1], 1e-9);
    CameraStop const deepest = (*stops)[47];
    // The zoom grows by a factor of 2000 over stops 0 to 47, so the wide bounds go from 1.84 to
    // 3680.
    EXPECT_NEAR(deepest.zoom, 2000 * c.fit, 2000 * c.fit * 1e-6);
    EXPECT_NEAR(deepest.x, c.target[0], 1e-6);
    EXPECT_NEAR(deepest.y, c.target[1], 1e-6);
    // The pan starts with an offset of zero, so stop 48 repeats stop 47 exactly. The first actual
    // move is at stop 49.
    EXPECT_EQ((*stops)[48], deepest);
    // Zooming in all the way, then panning right at the deepest zoom.
    for (std::size_t i = 1; i < 48; ++i) EXPECT_GT((*stops)[i].zoom, (*stops)[i - 1].zoom) << i;
    for (std::size_t i = 48; i < 64; ++i) {
      // Compared exactly: the pan has to carry zoom and y over unchanged, not compute them again
      // with rounding.
      EXPECT_EQ((*stops)[i].zoom, deepest.zoom) << i;
      EXPECT_EQ((*stops)[i].y, deepest.y) << i;
    }
    // 40 · (1 + 2 + … + 15) canvas pixels to the right of stop 47.
    EXPECT_NEAR(((*stops)[63].x - deepest.x) * deepest.zoom, 4800.0, 1e-6);
    // The total alone would also fit fifteen equal steps of 320 pixels. This pins the growth: stop
    // 49 lies 40 pixels from the start and stop 50 lies 40 + 80 = 120, a difference of 80.
    EXPECT_NEAR(((*stops)[50].x - (*stops)[49].x) * deepest.zoom, 80.0, 1e-6);
  }
}

// An infinite width makes the fit min(100 / ∞, 100 / 1) = 0, and a zero zoom has no usable view.
// The path comes back as an error instead of as stops that hold infinities.
TEST(CameraPathStops, BoundsWithoutAFiniteCameraAreRefused) {
  auto stops = bench::camera_path_stops({0, 0, std::numeric_limits<float>::infinity(), 1}, {0, 0}, 100, 100);
  ASSERT_FALSE(stops);
  EXPECT_EQ(stops.error().text(), "zoom must be a positive number, not 0");
}

// The hub is read from the offsets of the incoming rows alone: node i has offsets[i + 1] −
// offsets[i] entries, so n nodes need n + 1 offsets. In {0, 2, 2, 4, 5} the counts are 2, 0, 2, 1,
// and node 2 wins the tie with node 0. An empty list gives node 0.
TEST(CameraPathHub, MostIncomingEntriesHighestIdAmongEquals) {
  struct Case {
    char const* name;
    std::vector<std::uint64_t> offsets;
    std::uint32_t hub;
  } const cases[] = {
      {"no incoming adjacency", {}, 0},
      {"one node", {0, 7}, 0},
      {"clear winner", {0, 1, 5, 6}, 1},
      {"tie goes to the higher id", {0, 2, 2, 4, 5}, 2},
      {"all equal", {0, 1, 2, 3}, 2},
      {"no edges", {0, 0, 0}, 1},
  };
  for (auto const& c : cases) EXPECT_EQ(bench::camera_path_hub(c.offsets), c.hub) << c.name;
}

// The value is taken at index round((n − 1) · q) of the sorted list, with no interpolation between
// neighbours, so each result is one of the values passed in. An empty list has none to give and
// yields 0.
TEST(CameraPathPercentile, NearestIndexUnderTotalOrder) {
  std::vector<double> sixty_four;
  for (int i = 64; i >= 1; --i) sixty_four.push_back(i);  // descending: the function sorts
  // 63 · 0.50 = 31.5 rounds to index 32, which holds 33 because the sorted values start at 1.
  // Likewise 63 · 0.95 = 59.85 gives index 60 and 61, and 63 · 0.99 = 62.37 gives index 62 and 63.
  EXPECT_EQ(bench::path_percentile(sixty_four, 0.50), 33.0);
  EXPECT_EQ(bench::path_percentile(sixty_four, 0.95), 61.0);
  EXPECT_EQ(bench::path_percentile(sixty_four, 0.99), 63.0);
  EXPECT_EQ(bench::path_percentile({}, 0.5), 0.0);

  struct Case {
    char const* name;
    std::vector<double> values;
    double q, expected;
  } const cases[] = {
      {"one value", {7}, 0.99, 7},
      // (4 − 1) · 0.5 = 1.5 rounds away from zero to index 2.
      {"half rounds up", {4, 1, 3, 2}, 0.5, 3},
      // NaN sorts above +∞, −∞ below everything.
      {"NaN last", {kNaN, 2, -kInf, 1}, 0.5, 2},
      {"negative infinity first", {kNaN, 2, -kInf, 1}, 0.0, -kInf},
  };
  // Plain equality is enough because no row expects NaN, which would compare unequal even to
  // itself.
  for (auto const& c : cases) EXPECT_EQ(bench::path_percentile(c.values, c.q), c.expected) << c.name;
}

// These texts end up in the report's "edges" field, and the run test matches them against a
// pattern, so a change of wording has to be made in both places. The depth shows up for the
// aggregated kind alone.
TEST(CameraPathRecords, EdgeRepresentationTexts) {
  using K = render::EdgeRepresentation::Kind;
  EXPECT_EQ(bench::edge_representation_text({K::None, 0}), "Hidden");
  EXPECT_EQ(bench::edge_representation_text({K::Original, 0}), "Detail");
  EXPECT_EQ(bench::edge_representation_text({K::Aggregated, 7}), "Aggregate { depth: 7 }");
}

TEST(CameraPathRecords, ResultValueHasSortedKeysPercentilesAndNulls) {
  bench::CameraPathResult r;
  r.seconds = 1.5;
  r.width = 32;
  r.height = 16;
  // Three steps make the indexes easy to follow: 2 · 0.5 = 1 for p50, while 1.9 and 1.98 both
  // round to 2. So p95 and p99 are the largest value of each series.
  for (int i = 0; i < 3; ++i) {
    bench::CameraViewRecord v;
    v.zoom = i + 1;
    v.mode = "Detail";
    v.edges = "Hidden";
    v.packet_ms = i;
    v.draw_ms = 10 + i;
    // NaN sorts last and JSON has no number for it. The frame times 20, 21, NaN therefore give p50
    // 21.0 but null for p95 and p99, and null in the step itself.
    v.frame_incl_readback_ms = i == 2 ? kNaN : 20 + i;
    r.steps.push_back(v);
  }
  json::Value const value = bench::camera_path_to_value(r);
  auto text = json::write_compact(value);
  ASSERT_TRUE(text);
  // Compared as text, not as parsed values, so that the key order and the number forms (11.0, not
  // 11) are pinned too. The cut at "steps" leaves the step records to the next check.
  EXPECT_EQ(text->substr(0, text->find("\"steps\"")),
            "{\"canvas\":[32,16],\"draw_ms_gpu_complete\":{\"p50\":11.0,\"p95\":12.0,\"p99\":12.0},"
            "\"frame_ms_offscreen_incl_readback\":{\"p50\":21.0,\"p95\":null,\"p99\":null},\"note\":\"" +
                std::string(bench::kCameraPathNote) +
                "\",\"packet_build_ms\":{\"p50\":1.0,\"p95\":2.0,\"p99\":2.0},\"seconds\":1.5,");
  // The third step, with the closing brackets of the list and the object, which shows that "steps"
  // is the last key and that this record ends it.
  EXPECT_NE(text->find("{\"agg_connections\":0,\"agg_omitted\":0,\"aggregate_build_s\":0.0,\"draw_ms\":12.0,"
                       "\"edges\":\"Hidden\",\"edges_drawn\":0,\"frame_incl_readback_ms\":null,\"groups\":0,"
                       "\"mode\":\"Detail\",\"nodes_drawn\":0,\"packet_ms\":2.0,\"zoom\":3.0}]}"),
            std::string::npos)
      << *text;
}

// ---- flown on the GPU -------------------------------------------------------

// `n` nodes jittered on a square grid with `m` edges between near
// neighbours, node 1 the target of the first 20 (the hub).
testing::DrawFixture random_fixture(std::uint32_t n, std::uint32_t m) {
  // With edges asked for, n must be at least 2: the ids are taken modulo n, and the first 20 edges
  // point at node 1.
  testing::DrawFixture f;
  // A fixed seed gives the same graph on each run, so the expectations about hub and edge counts
  // do not vary. Adding or reordering a draw changes everything generated after it.
  core::Xoshiro256 rng(7);
  auto const side = static_cast<std::uint32_t>(std::ceil(std::sqrt(n)));
  for (std::uint32_t i = 0; i < n; ++i) {
    f.party.push_back(i % 3 ? "a" : "b");
    // Elements of a braced list are evaluated left to right, so the x jitter is always drawn
    // before the y jitter.
    f.positions.push_back({static_cast<float>(i % side) + static_cast<float>(rng.unit()) * 0.5f,
                           static_cast<float>(i / side) + static_cast<float>(rng.unit()) * 0.5f});
  }
  for (std::uint32_t e = 0; e < m; ++e) {
    auto const s = static_cast<std::uint32_t>(rng.next() % n);
    // The target is 1 to 3 ids after the source, wrapping at n: with 400 nodes, source 399 and a
    // draw of 0 give target 0. Ids run along the grid rows, so most edges are short and a deep
    // view holds few of them. The first 20 edges skip this draw.
    auto const d = e < 20 ? 1u : static_cast<std::uint32_t>((s + 1 + rng.next() % 3) % n);
    f.edges.emplace_back(s, d);
  }
  return f;
}

// Filled in the order declared. The mapping comes last, so a caller that finds it set knows the
// dataset and the scene are there as well.
struct Flown {
  store::DatasetHandle dataset;
  std::optional<render::Scene> scene;
  std::optional<render::StyleMapping> mapping;
};

// Each failure is recorded with EXPECT and an early return, because ASSERT works only in functions
// that return void. Callers have to check the mapping before they use the rest.
Flown open_scene(fs::path const& root) {
  Flown f;
  auto ds = store::open_dataset(root);
  EXPECT_TRUE(ds) << ds.error().display();
  if (!ds) return f;
  f.dataset = *ds;
  auto slot = store::load_layout_slot(*f.dataset, "imported");
  EXPECT_TRUE(slot) << slot.error().display();
  if (!slot) return f;
  // The positions are moved out of the slot, which is not used again, into shared immutable
  // storage that is handed to the scene.
  auto positions = std::make_shared<render::Positions const>(std::move(slot->positions));
  auto scene = render::build_scene(f.dataset, positions, 1);
  EXPECT_TRUE(scene) << scene.error().display();
  if (!scene) return f;
  f.scene.emplace(std::move(*scene));
  auto mapping = render::map_style(*f.scene, 1, render::default_style());
  EXPECT_TRUE(mapping) << mapping.error().display();
  if (mapping) f.mapping.emplace(std::move(*mapping));
  return f;
}

TEST(CameraPathRun, EveryViewRecordedWithTheRepresentationItFollows) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  store::testing::ScratchDir dir;
  fs::path const root = testing::build_draw_bundle(dir.path() / "b", random_fixture(400, 3000));
  Flown f = open_scene(root);
  ASSERT_TRUE(f.mapping);
  // An edge budget this small sends the zoomed-out views to aggregated edges;
  // the deep ones hold few enough edges to draw them one by one.
  headless::RenderBudgets budgets;
  // The fixture has 3000 edges, fifteen times this budget, so a view of the whole graph cannot
  // draw them singly.
  budgets.edge_budget = 200;
  // Compared as a difference, since the sink may already count errors from earlier use of the
  // context.
  std::uint64_t const errors_before = tc.sink().error_count();
  auto run = bench::run_camera_path(tc, *f.dataset, *f.scene, *f.mapping, 96, 54, budgets);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(tc.sink().error_count(), errors_before) << tc.sink().last_error();

  ASSERT_EQ(run->steps.size(), 64u);
  EXPECT_EQ(run->width, 96u);
  EXPECT_EQ(run->height, 54u);
  EXPECT_TRUE(std::isfinite(run->seconds) && run->seconds > 0);
  // The expected stops below are aimed at node 1, so this first confirms that the fixture made it
  // the hub. Without it a changed fixture would show up as puzzling stop mismatches.
  ASSERT_EQ(bench::camera_path_hub(f.dataset->in_rows().off), 1u);
  auto stops = bench::camera_path_stops(f.scene->bounds, f.scene->positions->at(1), 96, 54);
  ASSERT_TRUE(stops);
  std::regex const edges_text(R"(Hidden|Detail|Aggregate \{ depth: [0-9]+ \})");
  std::size_t aggregated = 0, detailed = 0, built = 0;
  // Each view asks for the representation the previous one ended with, and the first, having no
  // predecessor, starts from "Hidden". The loop carries that chain along and compares it with what
  // each record says was requested.
  std::string previous = "Hidden";
  for (std::size_t i = 0; i < run->steps.size(); ++i) {
    SCOPED_TRACE(i);
    auto const& v = run->steps[i];
    // Exact equality holds because both sides come from the same function with the same bounds,
    // hub and canvas size.
    EXPECT_EQ(v.zoom, (*stops)[i].zoom);
    EXPECT_EQ(bench::edge_representation_text(v.requested_edges), previous);
    previous = v.edges;
    EXPECT_TRUE(std::regex_match(v.edges, edges_text)) << v.edges;
    EXPECT_TRUE(v.mode == "Overview" || v.mode == "Detail") << v.mode;
    for (double t : {v.packet_ms, v.frame_incl_readback_ms, v.draw_ms, v.aggregate_build_s})
      EXPECT_TRUE(std::isfinite(t) && t >= 0) << t;
    EXPECT_GT(v.frame_incl_readback_ms, 0);
    EXPECT_GT(v.draw_ms, 0);
    // Single edges and aggregated connections exclude each other: an aggregated view counts no
    // drawn edges, and any other view counts no connections.
    if (v.edges.starts_with("Aggregate")) {
      ++aggregated;
      EXPECT_EQ(v.edges_drawn, 0u);
    } else {
      EXPECT_EQ(v.agg_connections, 0u);
    }
    if (v.edges == "Detail") ++detailed;
    // A build time above zero marks a view that had to build its aggregate.
    if (v.aggregate_build_s > 0) ++built;
  }
  EXPECT_GT(aggregated, 0u) << "the fixture should need aggregated edges";
  EXPECT_GT(detailed, 0u);
  // The scene caches each aggregate, so not every aggregated view builds one.
  EXPECT_GT(built, 0u);
  // The same as built ≤ aggregated: no more views may build than show aggregated edges.
  EXPECT_LT(built, aggregated + 1);
}

TEST(CameraPathRun, DatasetWithoutNodesIsRefusedBeforeDrawing) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  store::testing::ScratchDir dir;
  fs::path const root = testing::build_draw_bundle(dir.path() / "b", testing::DrawFixture{});
  auto ds = store::open_dataset(root);
  ASSERT_TRUE(ds);
  // Put together by hand with empty positions and a default mapping, because the refusal has to
  // come before either is put to use.
  render::Scene scene;
  scene.dataset = *ds;
  scene.positions = std::make_shared<render::Positions const>();
  auto run = bench::run_camera_path(tc, **ds, scene, render::StyleMapping{}, 64, 32);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().text(), "dataset has no nodes");
}

// ---- bench-view --------------------------------------------------------------

class BenchViewRuns : public ::testing::Test {
 protected:
  // Always the same folder, so a test that needs a second bundle has to remove the first.
  fs::path bundle(testing::DrawFixture const& f) { return testing::build_draw_bundle(dir_.path() / "b", f); }
  store::testing::ScratchDir dir_;
};

TEST_F(BenchViewRuns, WritesTheReportAndTheSummaryLine) {
  // A missing headless context fails the test here instead of skipping it.
  ASSERT_NE(gpu::testing::headless(), nullptr);
  fs::path const root = bundle(random_fixture(300, 900));
  fs::path const out = dir_.path() / "view.json";
  auto r = testing::run({"bench-view", root.string(), "--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;

  std::string const text = slurp(out);
  EXPECT_FALSE(text.ends_with("\n"));
  auto doc = json::parse(text);
  ASSERT_TRUE(doc) << doc.error().display();
  // Keys come back in the order written: byte order.
  std::vector<std::string> keys;
  for (auto const& [key, value] : *doc->as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"camera_path", "dataset", "gpu", "spatial_index_s"}));
  EXPECT_EQ(*doc->find("dataset")->as_string(), root.string());
  EXPECT_TRUE(doc->find("spatial_index_s")->is_number());

  json::Value const& path = *doc->find("camera_path");
  EXPECT_EQ(*path.find("note")->as_string(), bench::kCameraPathNote);
  // The size used when the command line names none. The test of the missing data folder passes a
  // smaller one directly to the function.
  EXPECT_EQ(*path.find("canvas"), json::Value(json::Value::Array{json::Value(2560u), json::Value(1440u)}));
  ASSERT_TRUE(path.find("steps")->as_array());
  EXPECT_EQ(path.find("steps")->as_array()->size(), 64u);
  for (char const* key : {"packet_build_ms", "draw_ms_gpu_complete", "frame_ms_offscreen_incl_readback"}) {
    auto const* p = path.find(key);
    ASSERT_TRUE(p && p->as_object()) << key;
    EXPECT_EQ(p->as_object()->size(), 3u) << key;
  }

  // A context of its own, opened after the run, gives an independent description of the adapter to
  // hold the report against.
  auto fresh = gpu::create_headless_gpu_context();
  ASSERT_TRUE(fresh) << fresh.error().display();
  EXPECT_EQ(*doc->find("gpu"), gpu::gpu_report_to_value(fresh->info()));

  auto compact = [&](char const* key) { return *json::write_compact(*path.find(key)); };
  // Both figures are written again from the parsed report, so the line on stderr has to agree with
  // the file. Equality of the whole text also shows that a first run prints no note about an
  // earlier report.
  EXPECT_EQ(r.err, "[bench] packet " + compact("packet_build_ms") + " frame " +
                       compact("frame_ms_offscreen_incl_readback") + "\n");
  // The check above takes its text from the same JSON writer. This one spells out the shape of the
  // line, with the three percentiles in order.
  EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(\[bench\] packet \{"p50":[^,]+,"p95":[^,]+,"p99":[^,}]+\} )"
                                                 R"(frame \{"p50":[^,]+,"p95":[^,]+,"p99":[^,}]+\}\n)")))
      << r.err;

  // A second run replaces the report, and says so before it starts.
  auto again = testing::run({"bench-view", root.string(), "--out", out.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(again.err.starts_with("note: " + out.string() + " holds an earlier report, which this run's report "
                                    "replaces; name another file with --out to keep it\n"))
      << again.err;
}

TEST_F(BenchViewRuns, RefusalsWriteNothing) {
  ASSERT_NE(gpu::testing::headless(), nullptr);
  // The same graph without positions, so that the bundle has no layout to show.
  auto unlaid = random_fixture(20, 30);
  unlaid.positions.clear();
  struct Case {
    char const* name;
    testing::DrawFixture fixture;
    std::vector<std::string> extra;
    std::string error;
  } const cases[] = {
      {"no active slot", unlaid, {}, "Error: no layout\n"},
      {"no such slot", random_fixture(20, 30), {"--layout", "missing"}, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder name, so the previous bundle has to go before the next is built.
    fs::remove_all(dir_.path() / "b");
    fs::path const root = bundle(c.fixture);
    fs::path const out = dir_.path() / "view.json";
    std::vector<std::string> words{"bench-view", root.string(), "--out", out.string()};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    auto r = testing::run(words);
    EXPECT_EQ(r.status, 1);
    // An empty text means the exact wording is not pinned; the prefix check below still applies.
    if (!c.error.empty()) {
      EXPECT_EQ(r.err, c.error);
    }
    EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
    EXPECT_EQ(r.err.find("[bench]"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(BenchViewRuns, MissingDataFolderGivesTheWriteErrorAndNoLine) {
  ASSERT_NE(gpu::testing::headless(), nullptr);
  fs::path const root = bundle(random_fixture(50, 100));
  // The default --out, relative to a working folder without "data".
  BenchView args{root, "data/bench-view.json", std::nullopt};
  // The working folder belongs to the whole process. It is put back right after the call and
  // before the first ASSERT, which would otherwise return early and leave later tests in the
  // scratch folder.
  fs::path const cwd = fs::current_path();
  fs::current_path(dir_.path());
  std::ostringstream out, err;
  CommandContext context{out, err, std::chrono::steady_clock::now()};
  // Called directly and not through the command line, so that the canvas can be small and the
  // error arrives as a value.
  auto r = bench::run_bench_view(args, context, 64, 36);
  fs::current_path(cwd);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("I/O error at data/bench-view.json: No such file or directory"))
      << r.error().text();
  EXPECT_EQ(err.str(), "");
  // The command does not create the folder it lacks.
  EXPECT_FALSE(fs::exists(dir_.path() / "data"));

  // Checked before anything else: a dataset that is not there is not reached.
  auto early = testing::run({"bench-view", (dir_.path() / "none").string(), "--out",
                             (dir_.path() / "no" / "view.json").string()});
  // The dataset is missing too, so an error that names the output path shows which check ran
  // first.
  EXPECT_EQ(early.status, 1);
  EXPECT_TRUE(early.err.starts_with("Error: I/O error at " + (dir_.path() / "no" / "view.json").string()))
      << early.err;
}

TEST_F(BenchViewRuns, DatasetWithoutNodesIsRefused) {
  ASSERT_NE(gpu::testing::headless(), nullptr);
  fs::path const root = bundle(testing::DrawFixture{});
  {
    auto ds = store::open_dataset(root);
    ASSERT_TRUE(ds);
    // An empty layout is stored and later named with --layout, so the run gets past the layout
    // lookup and is refused for its lack of nodes. The block ends before the command starts, which
    // releases this handle on the dataset first.
    auto slot = store::import_layout_positions(**ds, {}, "imported", "test");
    ASSERT_TRUE(slot) << slot.error().display();
    auto saved = store::save_layout_slot(**ds, *slot);
    ASSERT_TRUE(saved) << saved.error().display();
  }
  fs::path const out = dir_.path() / "view.json";
  auto r = testing::run({"bench-view", root.string(), "--out", out.string(), "--layout", "imported"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: dataset has no nodes\n");
  EXPECT_FALSE(fs::exists(out));
}

// The GPU context is opened first: without a driver its error ends the
// command before the (missing) dataset is looked at.
TEST_F(BenchViewRuns, WithoutAGpuTheContextErrorComesFirst) {
  // An empty folder as Mesa's driver search path leaves it no driver to load. The variable is set
  // for a separate process, since this one may have loaded its drivers already.
  fs::path const no_drivers = dir_.path() / "no-drivers";
  fs::create_directories(no_drivers);
  fs::path const out = dir_.path() / "view.json";
  auto ran = test::run_program(
      {ORBEL_GRAPH_BIN, "bench-view", (dir_.path() / "missing").string(), "--out", out.string()},
      {{"LIBGL_DRIVERS_PATH", no_drivers.string()}});
  ASSERT_TRUE(ran.has_value()) << ORBEL_GRAPH_BIN << " did not start";
  EXPECT_EQ(ran->status, 1);
  // The failure can surface while looking for an adapter or while requesting the device, so either
  // wording is accepted.
  bool const named = ran->err.find("Error: unsupported: no GPU adapter: ") != std::string::npos ||
                     ran->err.find("Error: unsupported: request_device failed: ") != std::string::npos;
  EXPECT_TRUE(named) << ran->err;
  // "missing" is the name of the dataset folder, so its absence from the output shows that no
  // error about the dataset was reported.
  EXPECT_EQ(ran->err.find("missing"), std::string::npos) << ran->err;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace orbel::cli
