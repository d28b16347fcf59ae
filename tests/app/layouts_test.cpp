// Layout actions over small bundles: competing layout jobs, the two-entry
// cache, the fit, fingerprint notes, stored-slot writes under the writer
// lock, and slot activation.
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/jobs/layout_jobs.hpp"
#include "app/state/layouts.hpp"
#include "app/state/open.hpp"
#include "app/state/saved_views.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"
#include "store/layout/params_json.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app {
namespace {

store::LayoutParams graph_ne(std::string slot, std::uint64_t seed = 1) {
  auto p = store::layout_params_for_algorithm(store::AlgorithmId::GraphNe);
  p.slot_name = std::move(slot);
  p.seed = seed;
  return p;
}

class Layouts : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }
  std::unique_ptr<AppState> state_with(store::DatasetHandle ds) {
    auto state = std::make_unique<AppState>(no_resources());
    state->canvas_size = {800, 600};
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(ds);
    state->workspace = std::move(ws);
    return state;
  }
  store::DatasetHandle ring(std::uint32_t n) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t i = 0; i < n; ++i) edges.push_back({i, (i + 1) % n});
    return bundle(n, edges);
  }
  static std::size_t jobs_labelled(AppState const& s, std::string_view label) {
    std::size_t n = 0;
    for (auto const& j : s.job_list.jobs()) n += core::progress_snapshot(j.progress).label == label;
    return n;
  }
  static std::string read_text(std::filesystem::path const& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(Layouts, TwoStartsInARowApplyOnlyTheSecond) {
  auto state = state_with(ring(12));
  start_layout_job(*state, graph_ne("a"));
  start_layout_job(*state, graph_ne("b"));
  EXPECT_EQ(jobs_labelled(*state, "layout: Graph neighbour embedding"), 2u);
  test::drain_until_idle(*state);
  auto const& ws = *state->workspace;
  EXPECT_EQ(ws.layout_generation, 2u);
  EXPECT_EQ(ws.layout_slot, "b");
  ASSERT_TRUE(ws.scene);
  EXPECT_EQ(ws.scene->generation, 2u);  // the second request's scene counter
  EXPECT_TRUE(ws.camera_fitted);
  // Whichever finished first, the shown slot is the active one and the
  // older run is still stored.
  EXPECT_EQ(store::read_active_slot(*ws.dataset), "b");
  EXPECT_TRUE(store::layout_slot_exists(*ws.dataset, "a"));
  std::vector<std::string> slots;
  for (auto const& m : store::list_layout_slots(*ws.dataset).readable) slots.push_back(m.slot);
  EXPECT_EQ(slots, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Layouts, NothingWithoutADataset) {
  auto state = std::make_unique<AppState>(no_resources());
  auto const before = state->layout_latest->load();
  start_layout_job(*state, graph_ne("a"));
  show_layout_slot(*state, "a", true);
  EXPECT_TRUE(state->job_list.jobs().empty());
  EXPECT_EQ(state->layout_latest->load(), before);
  EXPECT_TRUE(state->history.session_log.empty());
}

TEST_F(Layouts, CachedSlotsShowWithoutAJobUntilRecomputed) {
  auto state = state_with(ring(10));
  start_layout_job(*state, graph_ne("a"));
  test::drain_until_idle(*state);
  start_layout_job(*state, graph_ne("b", 2));
  test::drain_until_idle(*state);
  auto& ws = *state->workspace;
  ASSERT_EQ(ws.layout_slot, "b");
  ASSERT_EQ(ws.layout_cache.size(), 2u);
  EXPECT_EQ(ws.layout_cache[0].slot, "b");
  auto const scene_a = ws.layout_cache[1].scene;

  // The slot shown just before: straight from the cache, applied at the next drain.
  std::size_t const jobs_before = state->job_list.jobs().size();
  show_layout_slot(*state, "a", true);
  EXPECT_EQ(state->job_list.jobs().size(), jobs_before);
  EXPECT_TRUE(poll_job_results(*state));
  EXPECT_EQ(ws.layout_slot, "a");
  EXPECT_EQ(ws.scene, scene_a);
  EXPECT_EQ(ws.layout_cache[0].slot, "a");

  // "b" recomputed since it was cached (another stamp in the slot list):
  // read from disk again.
  for (auto& m : ws.layout_slots)
    if (m.slot == "b") m.wall_seconds += 1.0;
  show_layout_slot(*state, "b", false);
  EXPECT_EQ(jobs_labelled(*state, "load layout"), 1u);
  EXPECT_EQ(ws.pending_slot, "b");
  test::drain_until_idle(*state);
  EXPECT_EQ(ws.layout_slot, "b");
  EXPECT_FALSE(ws.pending_slot);
  EXPECT_NE(ws.scene, scene_a);

  // A slot that does not exist: the load fails and the shown layout stays.
  show_layout_slot(*state, "nope", true);
  test::drain_until_idle(*state);
  EXPECT_EQ(ws.layout_slot, "b");
  ASSERT_FALSE(state->notices.empty());
  EXPECT_TRUE(state->notices.back().is_error);
  EXPECT_TRUE(state->notices.back().text.starts_with("load layout: ")) << state->notices.back().text;
}

TEST_F(Layouts, FitWithEveryNodeAtOnePoint) {
  auto state = state_with(bundle(3, {{0, 1}}));
  auto positions = std::make_shared<render::Positions const>(render::Positions{{3, -4}, {3, -4}, {3, -4}});
  auto scene = render::build_scene(state->workspace->dataset, positions, 9);
  ASSERT_TRUE(scene);
  LayoutOutcome outcome;
  outcome.scene = std::make_shared<render::Scene const>(std::move(*scene));
  outcome.generation = 0;
  state->workspace->selection = Selection{Selection::Kind::Group, 0};
  apply_layout_ready(*state, outcome, nullptr);
  auto const& ws = *state->workspace;
  EXPECT_EQ(ws.camera.center, (std::array<double, 2>{3.0, -4.0}));
  EXPECT_NEAR(ws.camera.zoom, 0.92 * 600 / 0.001, 1e-3);
  EXPECT_FALSE(ws.selection);  // a group of another scene
  EXPECT_FALSE(ws.layout_slot);  // positions that are no slot
  EXPECT_TRUE(ws.packet_dirty);
  EXPECT_TRUE(ws.positions_changed);

  // A stale generation changes nothing.
  state->workspace->camera = render::Camera{};
  outcome.generation = 5;
  apply_layout_ready(*state, outcome, nullptr);
  EXPECT_EQ(state->workspace->camera, render::Camera{});
}


// The fit made when a layout arrives follows the canvas that the workspace's
// panels leave, and stops following once anything has moved the camera.
TEST_F(Layouts, TheArrivalFitFollowsTheCanvasUntilTheCameraMoves) {
  auto state = state_with(bundle(2, {{0, 1}}));
  auto positions = std::make_shared<render::Positions const>(render::Positions{{-100, -50}, {100, 50}});
  auto scene = render::build_scene(state->workspace->dataset, positions, 9);
  ASSERT_TRUE(scene);
  LayoutOutcome outcome;
  outcome.scene = std::make_shared<render::Scene const>(std::move(*scene));
  outcome.generation = 0;
  state->canvas_size = {1304, 846};  // the window before the panels
  apply_layout_ready(*state, outcome, nullptr);
  auto& ws = *state->workspace;
  EXPECT_FALSE(follow_canvas_with_fit(*state));  // same canvas: nothing to do

  // The history already holds the first view: the new fit is that view.
  Snapshot first;
  first.camera = ws.camera;
  state->history.current = first;
  state->history.undo.push_back(first);
  state->canvas_size = {996, 646};
  EXPECT_TRUE(follow_canvas_with_fit(*state));
  EXPECT_EQ(ws.camera, fitted_camera(*ws.scene, {996, 646}));
  EXPECT_EQ(state->history.current->camera, ws.camera);
  EXPECT_EQ(state->history.undo.back().camera, ws.camera);
  EXPECT_FALSE(follow_canvas_with_fit(*state));

  ws.camera.zoom *= 2;  // a wheel turn, a script's zoom or a saved view
  render::Camera const moved = ws.camera;
  state->canvas_size = {1304, 846};
  EXPECT_FALSE(follow_canvas_with_fit(*state));
  EXPECT_EQ(ws.camera, moved);
  ws.camera = fitted_camera(*ws.scene, {996, 646});  // back where the fit was: still not followed
  EXPECT_FALSE(follow_canvas_with_fit(*state));

  // The next layout's arrival fits and follows again.
  apply_layout_ready(*state, outcome, nullptr);
  state->canvas_size = {800, 600};
  EXPECT_TRUE(follow_canvas_with_fit(*state));
  EXPECT_EQ(ws.camera, fitted_camera(*ws.scene, {800, 600}));
}
// A layout run from the window packs its components for the window's
// canvas: the slot records that canvas, and six rings of 20 are stacked
// taller on a portrait canvas than on a landscape one. A request that names
// its canvas keeps it.
TEST_F(Layouts, ALayoutPacksForTheWindowsCanvas) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t r = 0; r < 6; ++r)
    for (std::uint32_t i = 0; i < 20; ++i) edges.push_back({r * 20 + i, r * 20 + (i + 1) % 20});
  auto state = state_with(bundle(120, edges));
  auto stored_canvas = [&](std::string const& slot) -> std::optional<store::PackCanvas> {
    auto loaded = store::load_layout_slot(*state->workspace->dataset, slot);
    EXPECT_TRUE(loaded) << slot;
    if (!loaded) return std::nullopt;
    auto const* o = loaded->meta.params.as_object();
    auto const* c = o ? o->find("canvas") : nullptr;
    if (!c) return std::nullopt;
    auto read = json::from_value<store::PackCanvas>(*c);
    return read ? std::optional(*read) : std::nullopt;
  };
  auto height_over_width = [&] {
    render::Rect const b = state->workspace->scene->bounds;
    return (b[3] - b[1]) / (b[2] - b[0]);
  };
  struct Case {
    std::string slot;
    std::array<float, 2> canvas_size;
    std::optional<store::PackCanvas> named;
    store::PackCanvas stored;
  } const cases[] = {
      {"portrait", {600.4f, 1400}, std::nullopt, {600, 1400}},
      {"landscape", {1400, 600}, std::nullopt, {1400, 600}},
      {"named", {1400, 600}, store::PackCanvas{500, 500}, {500, 500}},
  };
  std::map<std::string, float> shape;
  for (auto const& c : cases) {
    state->canvas_size = c.canvas_size;
    auto request = graph_ne(c.slot);
    request.canvas = c.named;
    start_layout_job(*state, request);
    test::drain_until_idle(*state);
    ASSERT_TRUE(state->workspace->scene) << c.slot;
    EXPECT_EQ(stored_canvas(c.slot), c.stored) << c.slot;
    shape[c.slot] = height_over_width();
  }
  EXPECT_GT(shape["portrait"], 1.0f);
  EXPECT_LT(shape["landscape"], 1.0f);
}

TEST_F(Layouts, FingerprintNoteIsWrittenOncePerValue) {
  auto ds = ring(8);
  auto state = state_with(ds);
  start_session(state->history, *ds);
  ASSERT_TRUE(state->history.session_file);
  auto const path = state->history.session_file->path();
  start_layout_job(*state, graph_ne("a"));
  test::drain_until_idle(*state);
  auto const hash = slot_positions_hash(ds->root(), "a");
  ASSERT_TRUE(hash);
  std::string const value = fmt::format("{:016x}", *hash);
  EXPECT_EQ(layout_fingerprint(ds->root(), "a"),
            (std::map<std::string, std::string>{{"layout:a", value}}));
  EXPECT_TRUE(layout_fingerprint(ds->root(), "../a").empty());
  EXPECT_TRUE(layout_fingerprint(ds->root(), std::nullopt).empty());

  // Showing the same slot again (from the cache) records nothing new.
  show_layout_slot(*state, "a", true);
  test::drain_until_idle(*state);
  auto const text = read_text(path);
  std::string const note = fmt::format("layout `a` (");
  std::size_t count = 0;
  for (auto at = text.find(note); at != std::string::npos; at = text.find(note, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << text;
  EXPECT_NE(text.find("· fingerprint " + value), std::string::npos) << text;
  EXPECT_NE(text.find("compute graph-ne \"params={"), std::string::npos) << text;
}

TEST_F(Layouts, StoredSlotsUnderTheWriterLock) {
  auto ds = ring(6);
  auto run = [&](std::string slot, std::uint64_t seed) {
    layout::LayoutHooks hooks;
    auto r = layout::run_layout(*ds, graph_ne(std::move(slot), seed), hooks);
    EXPECT_TRUE(r) << r.error().display();
    return std::move(*r);
  };
  auto latest = std::make_shared<std::atomic<std::uint64_t>>(2);
  auto const newer = run("s", 1);
  auto const older = run("s", 2);
  auto const other = run("t", 3);
  ASSERT_TRUE(save_layout_result(*ds, newer, latest, 2, std::nullopt, nullptr));
  auto const newer_hash = slot_positions_hash(ds->root(), "s");

  struct Case {
    std::string name;
    store::LayoutResult const* result;
    std::uint64_t ticket;
    std::optional<std::uint64_t> hash_at_start;
    LayoutSave expected;
    std::string active_after;
  };
  Case const cases[] = {
      // Began before the newer run wrote "s": must not overwrite it.
      {"older run of a rewritten slot", &older, 1, std::nullopt, LayoutSave::Skipped, "s"},
      // Superseded, its own slot untouched since it began: kept, not active.
      {"older run of another slot", &other, 1, std::nullopt, LayoutSave::Kept, "s"},
      {"current run", &other, 2, std::nullopt, LayoutSave::Activated, "t"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = save_layout_result(*ds, *c.result, latest, c.ticket, c.hash_at_start, nullptr);
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(*saved, c.expected);
    EXPECT_EQ(store::read_active_slot(*ds), c.active_after);
  }
  EXPECT_EQ(slot_positions_hash(ds->root(), "s"), newer_hash);
  EXPECT_TRUE(store::layout_slot_exists(*ds, "t"));
}

TEST_F(Layouts, WriterLockBusyOrBorrowed) {
  auto ds = ring(6);
  auto state = state_with(ds);
  {
    // Another writer holds the bundle: the positions cannot be stored, but
    // the run is shown (no loading state left waiting for it) and says so;
    // the activation fails.
    auto other = store::acquire_writer_lock(ds->root(), "someone else");
    ASSERT_TRUE(other);
    std::size_t const recorded = state->history.session_log.size();
    start_layout_job(*state, graph_ne("a"));
    test::drain_until_idle(*state);
    ASSERT_TRUE(state->workspace->scene) << "the computed positions stay on screen";
    EXPECT_EQ(state->workspace->scene->positions->size(), 6u);
    EXPECT_EQ(state->workspace->layout_slot, "a");
    EXPECT_FALSE(store::layout_slot_exists(*ds, "a"));
    ASSERT_FALSE(state->notices.empty());
    EXPECT_TRUE(state->notices.back().text.starts_with(
        "layout: Graph neighbour embedding: the positions are shown but could not be stored: "))
        << state->notices.back().text;
    EXPECT_EQ(state->history.session_log.size(), recorded) << "a layout that was not stored is not in the session";
    activate_layout_slot(*state, "a");
    EXPECT_TRUE(state->notices.back().text.starts_with("activate layout: ")) << state->notices.back().text;
  }
  // The window holds the lock: the job and the activation borrow it and
  // leave it held.
  auto held = store::acquire_writer_lock(ds->root(), "Orbel window");
  ASSERT_TRUE(held);
  state->held_writer_lock = std::make_shared<store::WriterLock const>(std::move(*held));
  state->notices.clear();
  start_layout_job(*state, graph_ne("a"));
  start_layout_job(*state, graph_ne("b"));
  test::drain_until_idle(*state);
  EXPECT_TRUE(state->notices.empty()) << state->notices.front().text;
  EXPECT_EQ(state->workspace->layout_slot, "b");
  activate_layout_slot(*state, "a");
  EXPECT_TRUE(state->notices.empty()) << state->notices.front().text;
  EXPECT_EQ(store::read_active_slot(*ds), "a");
  test::drain_until_idle(*state);
  EXPECT_EQ(state->workspace->layout_slot, "a");
  EXPECT_FALSE(store::acquire_writer_lock(ds->root(), "probe"));  // still held
  // A write of another job borrows it too, and a second writer of this
  // window waits for its turn instead of failing.
  auto take = bundle_writer_lock_fn(ds->root(), state->held_writer_lock);
  auto first = take();
  ASSERT_TRUE(first) << first.error().display();
  std::thread([&] { EXPECT_FALSE(bundle_writer_lock(ds->root(), state->held_writer_lock, false)); }).join();
  std::atomic<bool> second_done{false};
  std::thread second([&] {
    auto again = take();
    EXPECT_TRUE(again);
    second_done = true;
  });
  first->reset();
  second.join();
  EXPECT_TRUE(second_done);
}

TEST_F(Layouts, LoadLayoutProgressReachesTheEnd) {
  auto ds = ring(6);
  layout::LayoutHooks hooks;
  auto r = layout::run_layout(*ds, graph_ne("a"), hooks);
  ASSERT_TRUE(r);
  ASSERT_TRUE(store::save_layout_slot(*ds, *r));
  auto handle = core::new_job_handle("load layout");
  LoadLayoutRequest request{3, "a", ds, 4, 5};
  auto msgs = test::run_body_now("load layout",
                                 [&](JobContext const& c) { return load_layout_body(c, request); }, handle);
  ASSERT_EQ(msgs.size(), 2u);
  auto const* ready = std::get_if<msg::LayoutReady>(&msgs[0].payload);
  ASSERT_TRUE(ready && ready->outcome);
  EXPECT_EQ(ready->epoch, 3u);
  EXPECT_EQ(ready->outcome->generation, 5u);
  EXPECT_EQ(ready->outcome->scene->generation, 4u);
  ASSERT_TRUE(ready->outcome->meta);
  EXPECT_EQ(ready->outcome->meta->slot, "a");
  auto const snap = core::progress_snapshot(handle.progress);
  EXPECT_EQ(snap.stage, "build spatial index");
  EXPECT_EQ(snap.total, 1000u);
  EXPECT_EQ(snap.done, 1000u);
}


// Stored positions that cannot be read end the wait with words: the canvas
// shows why in place of the loading bar, the open waiting for the map ends,
// and asking for a layout again puts the words away.
TEST_F(Layouts, AnUnreadableSlotEndsTheWaitWithTheDamagedBundlesWords) {
  auto ds = ring(6);
  layout::LayoutHooks hooks;
  auto r = layout::run_layout(*ds, graph_ne("a"), hooks);
  ASSERT_TRUE(r);
  ASSERT_TRUE(store::save_layout_slot(*ds, *r));
  std::optional<std::filesystem::path> positions;
  for (auto const& entry : std::filesystem::recursive_directory_iterator(ds->root()))
    if (entry.path().filename() == "positions.f32") positions = entry.path();
  ASSERT_TRUE(positions);
  std::filesystem::resize_file(*positions, std::filesystem::file_size(*positions) - 8);

  auto state = state_with(ds);
  Workspace& ws = *state->workspace;
  auto latch = std::make_shared<MapDrawnLatch>();
  state->map_awaited = AppState::MapAwaited{ws.epoch, latch};
  show_layout_slot(*state, "a", true);
  test::drain_until_idle(*state);
  EXPECT_FALSE(ws.scene);
  ASSERT_TRUE(ws.map_failure);
  std::string const root = core::path_text(ds->root());
  EXPECT_TRUE(ws.map_failure->starts_with(root + " is damaged: ")) << *ws.map_failure;
  EXPECT_NE(ws.map_failure->find("`orbel-graph verify " + root + "` names every check it fails"), std::string::npos)
      << *ws.map_failure;
  note_map_frame(*state, false);
  EXPECT_TRUE(latch->released());
  start_layout_job(*state, graph_ne("b"));
  EXPECT_FALSE(ws.map_failure);
  test::drain_until_idle(*state);
  EXPECT_TRUE(ws.scene);
  EXPECT_FALSE(ws.map_failure);
}

// A fit keeps the map out of the canvas controls' corner: beside it or above
// it, whichever shows the box larger, and as before where the box does not
// reach the corner.
TEST(FitClearOfCorner, BesideOrAboveTheCornerWhicheverIsLarger) {
  struct Case {
    char const* name;
    render::Rect box;
    std::array<float, 2> canvas, corner;
    double zoom;  // expected
  };
  Case const cases[] = {
      {"no corner: the plain fit", {0, 0, 100, 100}, {1000, 800}, {0, 0}, 0.92 * 8},
      {"a square box in a wide canvas leaves the corner free", {0, 0, 100, 100}, {1000, 800}, {60, 200}, 0.92 * 8},
      {"a box shaped like the canvas moves beside a tall corner", {0, 0, 125, 100}, {1000, 800}, {60, 200},
       0.92 * 940 / 125.0},
      {"and above a wide one", {0, 0, 125, 100}, {1000, 800}, {300, 50}, 0.92 * 750 / 100.0},
      {"a corner as large as the canvas leaves the plain fit", {0, 0, 125, 100}, {1000, 800}, {1000, 800}, 0.92 * 8},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    render::Camera const cam = fit_clear_of_corner(c.box, c.canvas, c.corner);
    EXPECT_NEAR(cam.zoom, c.zoom, 1e-9 * c.zoom);
    // The box on the screen (pixels from the canvas's top left; y down).
    auto sx = [&](double x) { return c.canvas[0] / 2.0 + cam.zoom * (x - cam.center[0]); };
    auto sy = [&](double y) { return c.canvas[1] / 2.0 - cam.zoom * (y - cam.center[1]); };
    double const left = sx(c.box[0]), right = sx(c.box[2]), top = sy(c.box[3]), bottom = sy(c.box[1]);
    EXPECT_GE(left, 0.0);
    EXPECT_GE(top, 0.0);
    EXPECT_LE(right, c.canvas[0]);
    EXPECT_LE(bottom, c.canvas[1]);
    bool const in_corner = right > c.canvas[0] - c.corner[0] + 1e-6 && bottom > c.canvas[1] - c.corner[1] + 1e-6;
    if (c.corner[0] < c.canvas[0]) {
      EXPECT_FALSE(in_corner) << right << ", " << bottom;
    }
  }
}

}  // namespace
}  // namespace orbel::app
