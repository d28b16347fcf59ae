// A script given to the program at start-up (ORBEL_SCRIPT), under the
// private X server: it runs on the opened bundle before the screenshot and
// the state dump, its session recording replays to the same view on a fresh
// copy of the bundle, and its exports never replace an existing file.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/display.hpp"
#include "app/support/png_read.hpp"
#include "app/support/test_home.hpp"
#include "app/support/two_node_workspace.hpp"
#include "app/support/view_bundle.hpp"
#include "core/json/json.hpp"
#include "spawn_program.hpp"
#include "script/formatter.hpp"
#include "store/layout/slots.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

// Runs the program's own binary as a child process. make_bundle() writes its input, run() starts
// it and reads back what it left on disk, and sessions() lists the recordings under a bundle. A
// test that calls run() sets display_ first, since that value becomes the child's DISPLAY.
class ScriptProcess : public testing::ViewBundles {
 protected:
  // Thirty nodes on a ring with chords, rank i, side a or b, shown by the
  // stored layout slot "main" (a circle).
  fs::path make_bundle() {
    std::vector<testing::ViewNode> nodes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    // The ring gives 30 edges and each third node adds a chord, 10 more. Indices wrap at 30, so
    // the chord from node 21 ends at node 2. Odd nodes are on side a, even ones on side b.
    for (std::uint32_t i = 0; i < 30; ++i) {
      nodes.push_back({"node " + std::to_string(i), i % 2 ? "a" : "b", static_cast<double>(i)});
      edges.push_back({i, (i + 1) % 30});
      if (i % 3 == 0) edges.push_back({i, (i + 11) % 30});
    }
    auto ds = bundle(nodes, edges);
    std::vector<std::array<float, 2>> positions;
    for (std::uint32_t i = 0; i < 30; ++i) {
      // Nodes sit 12 degrees apart on a circle of radius 100, so node 0 is at (100, 0) and node 15
      // at about (-100, 0).
      double const a = 2 * 3.141592653589793 * i / 30;
      positions.push_back({static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a))});
    }
    // The slot is saved before its name is made the active one. The checks are EXPECT because an
    // ASSERT returns without a value and does not compile in a function that returns a path.
    auto slot = store::import_layout_positions(*ds, std::move(positions), "main", "test");
    EXPECT_TRUE(slot) << slot.error().display();
    EXPECT_TRUE(store::save_layout_slot(*ds, *slot));
    EXPECT_TRUE(store::set_active_slot(*ds, "main"));
    return ds->root();
  }

  struct Run {
    test::ProgramRun program;
    std::string dump;
    std::string log;
  };
  // The program on `root` with the script, until its screenshot; the state
  // dump and the log of that run.
  std::optional<Run> run(fs::path const& root, std::string const& script, std::string const& name) {
    // The output files take their names from `name`, so two runs in one test keep their
    // screenshots and dumps apart. The log has one fixed name for all runs.
    auto& home = test::TestHome::get();
    fs::path const shot = home.root() / (name + ".png");
    fs::path const dump = home.root() / (name + "-state.txt");
    // The log is deleted first, so the text read back after the run cannot hold lines from an
    // earlier one.
    fs::remove(home.logs_dir() / "orbel.log");
    // The timeout command ends a program that hangs for 180 seconds and then exits with 124, which
    // the callers' check for status 0 turns into a failure.
    auto program = test::run_program({"/usr/bin/timeout", "180", ORBEL_APP_BIN, root.string()},
                                     {{"DISPLAY", display_},
                                      {"ORBEL_SCREENSHOT", shot.string()},
                                      {"ORBEL_STATE_OUT", dump.string()},
                                      {"ORBEL_SCREENSHOT_AFTER", "0.5"},
                                      {"ORBEL_SCREENSHOT_EXIT", "1"},
                                      {"ORBEL_SCRIPT", script}});
    // Empty means there is no run to look at. A program that ran and failed is still returned,
    // with its status, for the caller to check.
    if (!program) return std::nullopt;
    return Run{*program, test::read_text(dump), test::read_text(home.logs_dir() / "orbel.log")};
  }

  // The order of the paths is whatever the directory gives, and a missing directory throws. The
  // caller therefore checks the count before it reads an entry.
  static std::vector<fs::path> sessions(fs::path const& root) {
    std::vector<fs::path> out;
    for (auto const& e : fs::directory_iterator(root / "derived" / "sessions")) out.push_back(e.path());
    return out;
  }

  std::string display_;
};

// Uses an in-process driver, not the binary. The opened paths are checked with no step of the loop
// in between, so the start path is opened while the driver is being constructed.
TEST(StartupScript, QueuedAfterTheStartPathUnlessItDoesNotParse) {
  struct Case {
    char const* what;
    std::string script;
    std::vector<std::string> queued;
    bool notice;
  };
  // One bad line drops the whole script, the two good lines before it included, and shows one
  // notice. Text that is not UTF-8 also queues nothing but shows no notice. The comment line in
  // the first case leaves no command.
  Case const cases[] = {
      {"a script", "fit\n# a comment\nselect n1", {"fit", "select n1"}, false},
      {"a syntax error on its last line", "fit\nselect n1\nzoom banana\n", {}, true},
      {"not UTF-8", "select \xff\xfe\n", {}, false},
  };
  for (auto const& c : cases) {
    test::TestHome::get().reset();
    std::vector<fs::path> opened;
    // Starts at a value that is not expected, so a hook that was not called fails the check for 0
    // below.
    std::size_t queued_when_opened = 99;
    test::DriverOptions options;
    options.start_path = "data.orbel";
    options.services.open_path = [&](AppState& state, fs::path const& p) {
      opened.push_back(p);
      queued_when_opened = state.script_queue.size();
    };
    options.script = c.script;
    test::AppDriver driver(std::move(options));
    auto& state = driver.state();
    EXPECT_EQ(opened, (std::vector<fs::path>{"data.orbel"})) << c.what;
    EXPECT_EQ(queued_when_opened, 0u) << c.what;
    std::vector<std::string> queued;
    for (auto const& command : state.script_queue) queued.push_back(script::format_script_command(command));
    EXPECT_EQ(queued, c.queued) << c.what;
    ASSERT_EQ(state.notices.size(), c.notice ? 1u : 0u) << c.what;
    if (c.notice) {
      EXPECT_TRUE(state.notices[0].text.starts_with("script: ")) << state.notices[0].text;
    }
  }
}

TEST_F(ScriptProcess, TheLoopTakesAtMostOneCommandPerPass) {
  test::TestHome::get().reset();
  test::AppDriver driver;
  driver.settle();
  auto ws = test::two_node_workspace(plain(2, {{0, 1}}), 300.0f);
  ASSERT_TRUE(ws);
  ws->camera_fitted = true;
  ASSERT_TRUE(driver.draw_workspace(std::move(*ws), {1632, 918}));
  auto& state = driver.state();
  ASSERT_TRUE(queue_script(state, "select n0\nselect n1\nselect n0\nselect n1\n"));
  std::size_t left = state.script_queue.size();
  // The limit of 400 passes turns a queue that has stopped into a failed check instead of an
  // endless loop.
  for (int pass = 0; pass < 400 && left > 0; ++pass) {
    driver.step();
    // With 4 commands left before the pass, 3 or 4 may remain after it; 2 would give 3 >= 4 and
    // fail. Adding on the left avoids an unsigned subtraction that could wrap.
    EXPECT_GE(state.script_queue.size() + 1, left) << pass;
    left = state.script_queue.size();
  }
  EXPECT_EQ(left, 0u);
}

TEST_F(ScriptProcess, AScriptRunsBeforeTheDumpAndItsSessionReplaysToTheSameView) {
  auto& home = test::TestHome::get();
  home.reset();
  display_ = test::private_display();
  ASSERT_FALSE(display_.empty());
  fs::path const root = make_bundle();
  fs::path const fresh = dir_ / "fresh.orbel";
  // Copied before the first run, so the copy has neither the view nor the session that run writes.
  // What is found there later comes from the replay.
  fs::copy(root, fresh, fs::copy_options::recursive);
  fs::path const positions = home.root() / "positions.csv";
  fs::path const kept = home.root() / "kept.csv";
  fs::remove(positions);
  {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the program starts.
    std::ofstream(kept) << "keep me\n";
  }

  // The commands change style, filter, sets and focus in turn, so the replay has to restore their
  // combined effect. Ranks 20 to 29 match the first set, which three named nodes then replace. The
  // last export names a file that already exists and must be refused.
  std::string const script = "node-px 9\n"
                             "palette magma\n"
                             "filter rank >= 3\n"
                             "set replace where rank >= 20\n"
                             "meta-node top\n"
                             "set replace nodes n1 n2 n3\n"
                             "focus out 1 n2\n"
                             "select n4\n"
                             "saveview tour\n"
                             "export-positions \"" + positions.string() + "\"\n"
                             "export-positions \"" + kept.string() + "\"\n";
  auto first = run(root, script, "first");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->program.status, 0) << first->program.err << first->log;

  // Every command ran, the last one's refusal included, before the dump.
  EXPECT_NE(first->dump.find("base_node_px: 9"), std::string::npos) << first->dump;
  EXPECT_NE(first->dump.find("\"top\""), std::string::npos) << first->dump;
  EXPECT_NE(first->dump.find("Neighborhood"), std::string::npos) << first->dump;
  EXPECT_NE(first->log.find("INFO  orbel_app::state: script: node-px 9"), std::string::npos) << first->log;
  EXPECT_NE(first->log.find("script: select n4"), std::string::npos) << first->log;
  EXPECT_TRUE(fs::is_regular_file(root / "views" / "tour.json"));
  EXPECT_TRUE(fs::is_regular_file(positions));
  EXPECT_EQ(test::read_text(kept), "keep me\n");
  // The refusal shows up in the log, while the exit status checked above is still 0.
  EXPECT_NE(first->log.find("export: `" + kept.string() + "` exists; a script does not replace files"),
            std::string::npos)
      << first->log;

  auto const recorded = sessions(root);
  ASSERT_EQ(recorded.size(), 1u);
  std::string const session = test::read_text(recorded[0]);
  // The script's own line ended right after `top`. The space searched for here shows that the
  // recorded line goes on after the name.
  EXPECT_NE(session.find("\nmeta-node top "), std::string::npos) << session;

  // The recording is handed over as it stands, as the script of the second run, so it has to parse
  // by the same rules as a typed one.
  auto replay = run(fresh, session, "replay");
  ASSERT_TRUE(replay);
  ASSERT_EQ(replay->program.status, 0) << replay->program.err << replay->log;
  // Two missing dumps would compare equal, so the replay's dump must have content before the
  // comparison means something.
  EXPECT_FALSE(replay->dump.empty());
  EXPECT_EQ(replay->dump, first->dump);
  EXPECT_TRUE(fs::is_regular_file(fresh / "views" / "tour.json"));
}

TEST_F(ScriptProcess, ExportImageWritesTheDoubledPngAndItsSidecar) {
  auto& home = test::TestHome::get();
  home.reset();
  display_ = test::private_display();
  ASSERT_FALSE(display_.empty());
  fs::path const root = make_bundle();
  fs::path const image = home.root() / "view.png";
  fs::path const sidecar = home.root() / "view.json";
  fs::remove(image);
  fs::remove(sidecar);

  // The run is named "image", so the window's screenshot goes to image.png, apart from the
  // exported view.png. Both are needed below to compare sizes.
  auto shot = run(root, "export-image \"" + image.string() + "\"\nwait 3\n", "image");
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->program.status, 0) << shot->program.err << shot->log;
  EXPECT_EQ(shot->log.find("image export:"), std::string::npos) << shot->log;

  auto png = test::read_png(image);
  ASSERT_TRUE(png) << image;
  EXPECT_EQ(png->bit_depth, 8);
  EXPECT_EQ(png->colour_type, 6);  // RGBA
  // The sidecar names the image's size and the layout shown.
  std::string const text = test::read_text(sidecar);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  auto const doc = json::parse_buffered(text);
  ASSERT_TRUE(doc.has_value());
  json::Object const* top = doc->as_object();
  ASSERT_NE(top, nullptr);
  ASSERT_NE(top->find("size"), nullptr);
  EXPECT_EQ(json::write_compact(*top->find("size")).value(), fmt::format("[{},{}]", png->width, png->height));
  // The export is twice the canvas: the window less the side panels (316 and
  // 320 points wide), the bars (44 and 28) and the bottom panel (200).
  auto window = test::read_png(home.root() / "image.png");
  ASSERT_TRUE(window);
  // For example, a window of 1632 by 918 leaves a canvas of 996 by 646, so the export would be
  // 1992 by 1292. A change to a panel's or bar's size has to be repeated in these numbers.
  EXPECT_EQ(png->width, 2 * (window->width - 316 - 320));
  EXPECT_EQ(png->height, 2 * (window->height - 44 - 28 - 200));
  ASSERT_NE(top->find("layout"), nullptr);
  EXPECT_NE(json::write_compact(*top->find("layout")).value(), "null");
}

}  // namespace
}  // namespace orbel::app
