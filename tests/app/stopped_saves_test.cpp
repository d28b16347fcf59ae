// A stop signal that comes while the desktop saves lands before the save
// (the earlier file stays) or after it (the new file is whole), never inside
// it. The program runs a script that saves a view over an earlier one and
// exports the positions, with the commit test hook sending each stop signal
// at each step of its commits; the first stop asks the window to quit, so
// every run ends on its own.
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "app/support/display.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "spawn_program.hpp"
#include "store/layout/slots.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(fs::path const& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

std::optional<std::string> bytes_of(fs::path const& file) {
  if (!fs::is_regular_file(file)) return std::nullopt;
  return test::read_text(file);
}

class StoppedSaves : public testing::ViewBundles {
 protected:
  struct Run {
    int status = -1;
    bool stopped = false;  // the hook sent its signal
    std::string log;
  };
  // The program on `root` with `script`; `stop` is the hook's "STEP SIGNAL".
  std::optional<Run> run(fs::path const& root, std::string const& script, std::string const& stop) {
    auto& home = test::TestHome::get();
    fs::remove(home.logs_dir() / "orbel.log");
    std::map<std::string, std::string> env{{"DISPLAY", display_},
                                           {"ORBEL_SCREENSHOT", (home.root() / "shot.png").string()},
                                           {"ORBEL_SCREENSHOT_AFTER", "0.3"},
                                           {"ORBEL_SCREENSHOT_EXIT", "1"},
                                           {"ORBEL_SCRIPT", script}};
    if (!stop.empty()) env["ORBEL_TEST_STOP_AT_STEP"] = stop;
    auto program = test::run_program({"/usr/bin/timeout", "180", ORBEL_APP_BIN, root.string()}, env);
    if (!program) return std::nullopt;
    Run out{program->status, false, test::read_text(home.logs_dir() / "orbel.log")};
    out.stopped = out.log.find("sent by the test hook") != std::string::npos;
    return out;
  }

  fs::path make_bundle() {
    std::vector<testing::ViewNode> nodes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t i = 0; i < 12; ++i) {
      nodes.push_back({"node " + std::to_string(i), i % 2 ? "a" : "b", static_cast<double>(i)});
      edges.push_back({i, (i + 1) % 12});
    }
    auto ds = bundle(nodes, edges, false);
    std::vector<std::array<float, 2>> ring;
    for (std::uint32_t i = 0; i < 12; ++i) {
      double const a = 2 * 3.141592653589793 * i / 12;
      ring.push_back({static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a))});
    }
    auto slot = store::import_layout_positions(*ds, std::move(ring), "main", "test");
    EXPECT_TRUE(slot && store::save_layout_slot(*ds, *slot) && store::set_active_slot(*ds, "main"));
    return ds->root();
  }

  std::string display_;
};

TEST_F(StoppedSaves, AStopAtAnyStepOfTheDesktopsSavesLandsBeforeOrAfterIt) {
  auto& home = test::TestHome::get();
  home.reset();
  display_ = test::private_display();
  ASSERT_FALSE(display_.empty());
  fs::path const base = make_bundle();
  fs::path const exports = home.root() / "exports";
  fs::path const positions = exports / "positions.csv";
  std::string const script = "node-px 9\nsaveview tour\nexport-positions \"" + positions.string() + "\"\n";

  // The earlier view, saved by a run of its own.
  auto earlier_run = run(base, "node-px 5\nsaveview tour\n", "");
  ASSERT_TRUE(earlier_run);
  ASSERT_EQ(earlier_run->status, 0) << earlier_run->log;
  auto const earlier = bytes_of(base / "views" / "tour.json");
  ASSERT_TRUE(earlier);

  fs::path const work = home.root() / "work.orbel";
  auto fresh = [&] {
    fs::remove_all(work);
    fs::copy(base, work, fs::copy_options::recursive);
    fs::remove_all(exports);
    fs::create_directories(exports);
  };
  // What an uninterrupted run leaves.
  fresh();
  auto whole = run(work, script, "");
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->status, 0) << whole->log;
  auto const saved = bytes_of(work / "views" / "tour.json");
  ASSERT_TRUE(saved);
  ASSERT_NE(*saved, *earlier) << "the save changed nothing";
  // The export writes the positions and a file of what they are beside them.
  std::map<std::string, std::string> exported;
  for (auto const& name : names_in(exports)) exported[name] = *bytes_of(exports / name);
  ASSERT_TRUE(exported.contains("positions.csv"));

  std::map<std::string, int> runs, before, after, other;
  for (int const sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (long step = 1;; ++step) {
      ASSERT_LT(step, 200) << "the steps never end";
      fresh();
      auto ran = run(work, script, fmt::format("{} {}", step, sig));
      ASSERT_TRUE(ran);
      if (!ran->stopped) break;  // past the last step
      std::string const where = fmt::format("step {}, signal {}", step, sig);
      EXPECT_EQ(ran->status, 0) << where << ": the first stop quits through the window\n" << ran->log;
      // Each file is the earlier one (none, for the export) or the whole new
      // one, with no temporary left beside it.
      EXPECT_EQ(names_in(work / "views"), std::set<std::string>{"tour.json"}) << where;
      for (auto const& name : names_in(exports))
        EXPECT_TRUE(exported.contains(name)) << where << ": " << name << " left in the export's folder";
      std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>,
                             std::optional<std::string>>>
          files{{"saved view", bytes_of(work / "views" / "tour.json"), earlier, saved}};
      for (auto const& [name, bytes] : exported) files.emplace_back(name, bytes_of(exports / name), std::nullopt, bytes);
      for (auto const& [what, now, was, is] : files) {
        ++runs[what];
        if (now == was) ++before[what];
        else if (now == is) ++after[what];
        else {
          ++other[what];
          ADD_FAILURE() << where << ": " << what << " is neither the earlier file nor the new one";
        }
      }
    }
  }
  for (auto const& [what, count] : runs)
    std::cout << fmt::format("{}: {} runs, {} before, {} after, {} other\n", what, count, before[what], after[what],
                             other[what]);
  EXPECT_GT(runs["saved view"], 0) << "no step of the desktop's saves was reached";
  EXPECT_GT(after["saved view"], 0) << "no stop came after the view's save";
  EXPECT_GT(before["positions.csv"], 0) << "no stop came before the export";
  EXPECT_GT(after["positions.csv"], 0) << "no stop came after the export";
}

}  // namespace
}  // namespace orbel::app
