/*
 * Checks the welcome sheet on three levels: the plain functions for sizes, texts and lists, the
 * state changes behind a click on a sample or a recent bundle, and the sheet as painted in a GUI
 * harness. The home folder behind TestHome::get() is shared by the tests, so those that depend on
 * preferences or the configuration folder reset it before they build an AppState. Samples reach
 * the state in two ways: some tests set its flags directly, while the SampleInstall fixture lays
 * out a small install tree and lets the state find the bundles. The drawing tests run several
 * frames, because the sheet is placed by a height that is known only after it was drawn once.
 */
#include "app/state/welcome.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/state/sample_stills.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/gui_harness.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

TEST(WelcomeSheet, WidthFollowsTheCanvasWithinBounds) {
  struct Case {
    float canvas;
    float width;
  };
  // The width is the canvas less 48, held between 320 and 664. So 500 gives 452, while 368 and 712
  // are the exact points where the lower and upper bounds take over: 368 − 48 = 320 and 712 − 48 =
  // 664.
  for (Case const c : {Case{300, 320}, Case{368, 320}, Case{500, 452}, Case{712, 664}, Case{800, 664},
                       Case{2000, 664}})
    EXPECT_FLOAT_EQ(welcome_sheet_width(c.canvas), c.width) << c.canvas;
}

TEST(WelcomeSheet, TopUsesTheRememberedHeight) {
  struct Case {
    float top;
    float centre;
    std::optional<float> height;
    float expected;
  };
  // A measured height of zero still counts as a measurement: the last case gives 500 − 0 / 2 =
  // 500, where a missing one would give 500 − 300 = 200. In the fourth case 300 − 500 = −200 lies
  // above the canvas, so the limit 100 + 24 = 124 wins.
  Case const cases[] = {
      {0, 500, std::nullopt, 200},   // centre − 300 without a measurement
      {0, 200, std::nullopt, 24},    // never above top + 24
      {0, 500, 400.0f, 300},         // centre − h / 2
      {100, 300, 1000.0f, 124},      // a sheet taller than the canvas starts at the top
      {40, 500, 0.0f, 500},
  };
  for (Case const& c : cases)
    EXPECT_FLOAT_EQ(welcome_sheet_top(c.top, c.centre, c.height), c.expected) << c.top << " " << c.centre;
}

TEST(WelcomeSheet, CardColumnsAndSizes) {
  struct Case {
    std::size_t samples;
    std::size_t columns;
  };
  // The column count follows the number of samples but does not drop below three, so one or two
  // cards keep the size they have in a full row.
  for (Case const c : {Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{4, 4}}) EXPECT_EQ(sample_columns(c.samples), c.columns);
  // One sample still takes a third of the row.
  EXPECT_FLOAT_EQ(sample_card_width(600, sample_columns(1)), 192.0f);
  // The gap between cards is 12: four columns leave (600 − 3 · 12) / 4 = 141, and three leave (600
  // − 2 · 12) / 3 = 192.
  EXPECT_FLOAT_EQ(sample_card_width(600, sample_columns(4)), 141.0f);
  // round(w · 9 / 16) + 12 + 22 + d + 10 + 14 + 12
  EXPECT_FLOAT_EQ(sample_card_height(192, 30), 108 + 70 + 30);
  // The fixed parts of the height add up to 70, and the second argument is the height of the
  // description, here zero. The picture's share is rounded to whole pixels before the sum.
  EXPECT_FLOAT_EQ(sample_card_height(141, 0), 79 + 70);  // 79.3 rounds down
  EXPECT_FLOAT_EQ(sample_card_height(150, 0), 84 + 70);  // 84.375
}

TEST(WelcomeSheet, OfferedSamplesFollowTheFlags) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  EXPECT_TRUE(offered_samples(state).empty()) << "a build without samples offers none";
  // The flags are set by hand here, so the list is shown to depend on them alone and not on
  // bundles on disk.
  state.sample_night_sky = true;
  auto one = offered_samples(state);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].title, "Night Sky");
  EXPECT_TRUE(one[0].render_mode);
  // The flags are raised with Night Sky first, yet the list below has Social Media first: the
  // order is fixed and does not follow the order in which samples became available.
  state.sample_social_media = state.sample_channel_network = true;
  std::vector<std::string_view> titles;
  // The views are read after the returned list is gone, so a title has to refer to text that the
  // list does not own.
  for (auto const& s : offered_samples(state)) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string_view>{"Social Media", "Night Sky", "Channel Network"}));
}

TEST(WelcomeSheet, RecentLeavesOutInstalledSamples) {
  fs::path const home = "/home/ada";
  fs::path const config = home / ".config" / "orbel";
  // Eight paths, of which two are installed samples directly in the configuration folder. That
  // leaves six, and the sixth, f.orbel, falls to the limit of five.
  std::vector<fs::path> const recent = {
      home / "graphs" / "a.orbel", config / "SocialMedia.orbel", "/data/b.orbel", home / "c.orbel",
      config / "NightSky.orbel",   home / "x" / "y" / "d.orbel", "/srv/e.orbel",  home / "f.orbel",
  };
  // The samples have to be taken out before the list is cut to five. Cutting first would keep a,
  // SocialMedia, b, c and NightSky, and only three entries would be left to show.
  auto const entries = welcome_recent_entries(recent, config, home);
  std::vector<std::pair<std::string, std::string>> shown;
  for (auto const& e : entries) shown.emplace_back(e.name, e.folder);
  // The home folder is shortened to a tilde, and a bundle directly in it shows as "~/" with the
  // slash. Folders outside the home folder stay as they are.
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"a.orbel", "~/graphs"},
                       {"b.orbel", "/data"},
                       {"c.orbel", "~/"},
                       {"d.orbel", "~/x/y"},
                       {"e.orbel", "/srv"},
                   }));
  // Only the displayed folder is shortened; the entry keeps the full path, which is what a click
  // needs.
  EXPECT_EQ(entries[0].path, recent[0]);

  // A folder that only shares the home folder's name prefix is not inside it.
  std::vector<fs::path> const other = {"/home/adam/g.orbel", config / "sub" / "h.orbel"};
  // Comparing text alone would go wrong here, since "/home/adam" starts with "/home/ada". The
  // comparison has to work on whole path components.
  auto const rest = welcome_recent_entries(other, config, home);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].folder, "/home/adam");
  EXPECT_EQ(rest[1].folder, "~/.config/orbel/sub") << "only the configuration folder itself is left out";
  EXPECT_TRUE(welcome_recent_entries({}, config, home).empty());
}

// A bundle moved or deleted since it was opened is marked in Recent; a click
// on it takes it out of Recent with a word, instead of an error, and a
// bundle still there opens.
TEST(WelcomeSheet, AMissingRecentBundleIsMarkedAndAClickRemovesIt) {
  auto& home = test::TestHome::get();
  home.reset();
  fs::path const dir = home.root() / "recent-missing";
  // Clears what an aborted earlier run may have left, so that the path meant to be missing really
  // is.
  fs::remove_all(dir);
  fs::path const kept = dir / "kept.orbel", gone = dir / "gone.orbel";
  // A bundle is a folder with a manifest in it. Only this one is created; the other path exists in
  // the list of recent bundles alone.
  fs::create_directories(kept);
  std::ofstream(kept / "manifest.json") << "{}";
  AppState state(no_resources());
  state.prefs.recent = {gone, kept};
  // Without a configuration folder nothing is filtered out, and without a home folder the paths
  // are not shortened, so the sublines below can be compared with the full folder.
  auto const entries = welcome_recent_entries(state.prefs.recent, std::nullopt, std::nullopt);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].missing);
  EXPECT_FALSE(entries[1].missing);
  EXPECT_EQ(recent_entry_subline(entries[0]),
            "missing: no longer in " + dir.string() + " \u00b7 click to remove it from Recent");
  EXPECT_EQ(recent_entry_subline(entries[1]), dir.string());

  // The click goes by path, and the entry is found missing on disk at that moment. The effect is
  // checked in three places: the list in memory, the saved preferences read back from disk, and
  // the notice.
  choose_recent_entry(state, gone);
  EXPECT_EQ(state.prefs.recent, std::vector<fs::path>{kept});
  EXPECT_EQ(load_prefs().recent, std::vector<fs::path>{kept}) << "the removal was not saved";
  ASSERT_FALSE(state.notices.empty());
  EXPECT_EQ(state.notices.back().text, "gone.orbel was removed from Recent: it is no longer at " + dir.string());
  // Removing a stale entry is ordinary housekeeping, so the notice is not an error and no refusal
  // to open is recorded.
  EXPECT_FALSE(state.notices.back().is_error);
  EXPECT_FALSE(state.open_refusal);
  fs::remove_all(dir);
}

// The argument tells whether the tour was already done; the title and the button have to change
// together.
TEST(WelcomeSheet, TourCardTexts) {
  EXPECT_EQ(tour_card_title(false), "Take the product tour");
  EXPECT_EQ(tour_card_button(false), "Start");
  EXPECT_EQ(tour_card_title(true), "Take the product tour again");
  EXPECT_EQ(tour_card_button(true), "Start again");
}

// An install tree in the test home: the program's path in bin and the shipped bundles in
// share/orbel beside it. The state looks for samples relative to the program path, so the tree
// stands in for a real installation without a program file in it.
struct SampleInstall : ::testing::Test {
  test::TestHome& home = test::TestHome::get();
  fs::path root;
  void SetUp() override {
    home.reset();
    root = home.root() / "install-layout";
    fs::remove_all(root);
    fs::create_directories(root / "bin");
  }
  void TearDown() override { fs::remove_all(root); }
  // Has to run before the AppState is built, because the sample flags are set from what is on disk
  // during construction. The manifest holds just the two counts, with no graph data behind them.
  void ship(std::string_view file) {
    fs::path const bundle = root / "share" / "orbel" / file;
    fs::create_directories(bundle);
    std::ofstream(bundle / "manifest.json") << R"({"node_count": 3, "edge_count": 2})";
  }
  AppStateOptions options() const {
    AppStateOptions o;
    o.program = root / "bin" / "Orbel";
    return o;
  }
};

TEST_F(SampleInstall, ClickInstallsAndOpens) {
  // Each sample gets a fresh home and a fresh share folder. Otherwise the copy installed in the
  // round before would still be there, and more than one sample would be offered.
  for (auto const& sample : sample_table()) {
    SCOPED_TRACE(sample.file);
    home.reset();
    fs::remove_all(root / "share");
    ship(sample.file);
    AppState state(options());
    ASSERT_EQ(offered_samples(state).size(), 1u);
    // Starts from the opposite of what the sample asks for, so the check below fails if opening
    // the sample leaves the flag alone.
    state.render_mode_when_ready = !sample.render_mode;
    // Counted before the click, as the check is about the one job that opening adds.
    std::size_t const jobs = state.job_list.jobs().size();
    open_sample(state, sample, options().program);
    EXPECT_TRUE(fs::exists(home.config_dir() / sample.file / "manifest.json")) << "installed";
    EXPECT_EQ(state.render_mode_when_ready, sample.render_mode);
    EXPECT_EQ(state.job_list.jobs().size(), jobs + 1) << "open dataset started";
    // Lets the started job end before the state goes away and the next round clears the folders it
    // may be reading.
    test::drain_until_idle(state);
  }
}

// Nothing is shipped, so opening fails at the install step: the error notice is the only result,
// and neither the render mode nor the job list is touched.
TEST_F(SampleInstall, MissingBundleIsAnErrorNotice) {
  AppState state(options());
  open_sample(state, sample_table()[0], options().program);
  EXPECT_EQ(test::notice_texts(state), std::vector<std::string>{"E this build has no sample dataset"});
  EXPECT_FALSE(state.render_mode_when_ready);
  EXPECT_TRUE(state.job_list.jobs().empty());
}

// The stills are the build's own renders, compiled in: each becomes one
// texture named after its sample, made on the first draw and kept; a
// texture the window cannot make leaves the card without a picture, and is
// not asked for again every frame.
TEST(SampleStills, EachCompiledStillBecomesOneNamedTextureMadeOnce) {
  struct Made {
    std::string name;
    std::uint32_t width, height;
  };
  // Both outcomes run through the same checks, since a refusal has to be remembered just as a
  // texture is.
  for (bool const refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "the window makes no texture" : "textures are made");
    AppState state(no_resources());
    std::vector<Made> made;
    // Stands in for the window's texture maker and records each request, so that the number of
    // calls can be checked as well as their results.
    state.make_gui_texture = [&](std::span<std::uint8_t const> rgba, std::uint32_t w, std::uint32_t h,
                                 std::string_view name) -> std::optional<GuiTexture> {
      // Four bytes per pixel: a still of 512 by 288 comes as 589824 bytes.
      EXPECT_EQ(rgba.size(), std::size_t{w} * h * 4);
      made.push_back({std::string(name), w, h});
      if (refuse) return std::nullopt;
      // The request was recorded just above, so the handle counts from 1 and differs for each
      // texture. A mixed-up texture would show in the comparison on the second call.
      return GuiTexture{made.size(), w, h, nullptr};
    };
    std::vector<std::string> expected;
    for (auto const& sample : sample_table()) {
      SCOPED_TRACE(sample.file);
      ASSERT_FALSE(sample_still_png(sample.file).empty()) << "the build compiles every sample's still in";
      expected.push_back(fmt::format("sample-{}", sample.file));
      auto const first = sample_still(state, sample);
      EXPECT_EQ(first.has_value(), !refuse);
      // With a refusal both calls give nothing; that the second one did not ask the window again
      // shows in the names compared at the end.
      EXPECT_EQ(sample_still(state, sample), first) << "the same texture on later frames";
    }
    std::vector<std::string> names;
    for (auto const& m : made) {
      names.push_back(m.name);
      EXPECT_EQ(m.width, 512u);
      EXPECT_EQ(m.height, 288u);
    }
    EXPECT_EQ(names, expected) << "one texture per sample, asked for once";
  }
}

// What one drawing of the sheet left on screen. The optional rectangles stay empty when the thing
// was not painted, so a test has to check them before use.
struct SheetRun {
  std::optional<ImRect> window;
  bool tour_title = false;
  std::string tour_text;
  bool title = false;
  bool samples = false;
  bool recent = false;
  std::optional<ImRect> title_rect, drop_hint;
};

// Draws the sheet on a canvas of `canvas` for a few frames, as the canvas
// panel does, and reports where it landed.
SheetRun draw_sheet(AppState& state, ImRect canvas) {
  // Larger than the widest canvas used, which ends at 100 + 2000 = 2100, so the window does not
  // clip the sheet.
  test::GuiHarness gui(ImVec2(2400, 1400));
  auto const body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(2400, 1400));
    ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    show_welcome(state, canvas);
    ImGui::End();
  };
  // One frame to measure the height and further ones to settle; the rectangles read below belong
  // to the last frame.
  for (int i = 0; i < 3; ++i) gui.frame(body);
  SheetRun run;
  ImRect const r = gui.window_rect("welcome");
  // A rectangle without width means that the sheet was not drawn.
  if (r.GetWidth() > 0) run.window = r;
  // The longer title comes first and ends the search, because the shorter one is its beginning.
  for (std::string_view t : {"Take the product tour again", "Take the product tour"})
    if (test::painted(t)) {
      run.tour_title = true;
      run.tour_text = t;
      break;
    }
  run.title = test::painted("Welcome to Orbel").has_value();
  if (auto t = test::painted("Welcome to Orbel")) run.title_rect = t->rect;
  if (auto t = test::painted("or drop a bundle, a graph file or tables on the window")) run.drop_hint = t->rect;
  run.samples = test::painted("Explore sample data").has_value();
  run.recent = test::painted("Recent").has_value();
  return run;
}

TEST(WelcomeSheet, DrawnCentredOnTheCanvas) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  struct Case {
    float canvas_width;
    float sheet_width;
  };
  // A canvas of 300 is narrower than the smallest sheet. The sheet then sticks out by 10 on both
  // sides, from 90 to 410 around the centre at 250, and still has to be centred.
  for (Case const c : {Case{300, 320}, Case{368, 320}, Case{800, 664}, Case{2000, 664}}) {
    ImRect const canvas(ImVec2(100, 50), ImVec2(100 + c.canvas_width, 1250));
    auto const run = draw_sheet(state, canvas);
    ASSERT_TRUE(run.window) << c.canvas_width;
    EXPECT_NEAR(run.window->GetWidth(), c.sheet_width, 0.5f) << c.canvas_width;
    EXPECT_NEAR(run.window->GetCenter().x, canvas.GetCenter().x, 0.5f) << c.canvas_width;
    // Centred by the height measured in the frame before.
    float const expected_top = std::max(canvas.Min.y + 24.0f, canvas.GetCenter().y - run.window->GetHeight() / 2);
    EXPECT_NEAR(run.window->Min.y, expected_top, 0.5f) << c.canvas_width;
    // The drop hint is centred under the buttons, as the title is.
    ASSERT_TRUE(run.title_rect && run.drop_hint) << c.canvas_width;
    EXPECT_NEAR(run.drop_hint->GetCenter().x, run.title_rect->GetCenter().x, 1.0f) << c.canvas_width;
  }
}

// The sheet is centred by the height it measured in the frame before; the
// first frame measures nothing, so the sheet starts at the default place
// and moves only up to its centred place, never down past it first.
TEST(WelcomeSheet, FindsItsPlaceWithoutJumpingDown) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  // With all three samples the sheet is at its tallest, which moves its centred place away from
  // the default one.
  state.sample_social_media = state.sample_night_sky = state.sample_channel_network = true;
  ImRect const canvas(ImVec2(0, 40), ImVec2(1600, 1340));
  // The canvas centre is at 690, so the default top is 390. A sheet 700 high would belong at 690 −
  // 350 = 340.
  float const default_top = std::max(canvas.Min.y + 24.0f, canvas.GetCenter().y - 300.0f);
  test::GuiHarness gui(ImVec2(1600, 1400));
  std::vector<float> tops;
  for (int i = 0; i < 4; ++i) {
    gui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1600, 1400));
      ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      show_welcome(state, canvas);
      ImGui::End();
    });
    tops.push_back(gui.window_rect("welcome").Min.y);
  }
  float const height = gui.window_rect("welcome").GetHeight();
  // Guards the test itself: an empty or collapsed sheet would make the bounds below meaningless.
  ASSERT_GT(height, 400.0f) << "the header, the tour card and three cards";
  float const centred = std::max(canvas.Min.y + 24.0f, canvas.GetCenter().y - height / 2);
  // Starts at the second frame; the first has no measured height yet. The half pixel allows for
  // rounding of the window position.
  for (std::size_t i = 1; i < tops.size(); ++i) {
    EXPECT_LE(tops[i], default_top + 0.5f) << "frame " << i;
    EXPECT_GE(tops[i], centred - 0.5f) << "frame " << i;
  }
  EXPECT_NEAR(tops.back(), centred, 0.5f);
}

TEST(WelcomeSheet, TourCardNeedsTheSocialMediaSample) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  ImRect const canvas(ImVec2(0, 0), ImVec2(1200, 1300));
  struct Case {
    bool social;
    bool night;
    bool tour_done;
    char const* title;  // none: no tour card
  };
  // The second case tells the two conditions apart: Night Sky alone brings the sample section but
  // no tour card.
  Case const cases[] = {
      {false, false, false, nullptr},
      {false, true, false, nullptr},
      {true, false, false, "Take the product tour"},
      {true, true, true, "Take the product tour again"},
  };
  for (Case const& c : cases) {
    // One state serves all cases, so each of them sets all three values again.
    state.sample_social_media = c.social;
    state.sample_night_sky = c.night;
    state.prefs.tour_done = c.tour_done;
    auto const run = draw_sheet(state, canvas);
    ASSERT_TRUE(run.window);
    EXPECT_TRUE(run.title);
    EXPECT_EQ(run.tour_title, c.title != nullptr) << c.social << c.night;
    if (c.title) {
      EXPECT_EQ(run.tour_text, c.title);
    }
    EXPECT_EQ(run.samples, c.social || c.night);
    // The home was reset, so there are no recent bundles and the section has to be absent.
    EXPECT_FALSE(run.recent);
  }
}

}  // namespace
}  // namespace orbel::app
