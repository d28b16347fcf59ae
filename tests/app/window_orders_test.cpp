// One undirected network as its file lists it and with its two end columns
// swapped and its lines shuffled, each opened in the program as it ships
// (its theme, fonts and a fresh configuration) under the private X server,
// the pointer parked on an empty corner of the map. For every view the
// window offers (the plain map, colour and size by degree, the colours of a
// partition and each overlay `show` turns on over them, the arrangement of
// a node set) a start-up script sets the view and exports the map; the
// exported map, the state dump and the window's screenshot of both files
// must agree. The arrangement's other style (BioFabric) is picked with a
// click, and the window read from the X server then must agree too. Two places of the window show the file's own numbering or the
// clock and are set aside in the screenshot: the rows of the Nodes table
// (storage order; the same nodes) and the column widths they set, and the
// status bar's right half: the last frame's time, and the newest notice,
// which shows for a few seconds of the clock.
//
// Before that, the export is checked to wait for the map to settle: the
// same script under fast frames and under slow frames exports the same
// image, in-process with the program's own services.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/jobs/job_list.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/display.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/png_read.hpp"
#include "app/support/test_home.hpp"
#include "app/support/watched_frame.hpp"
#include "app/support/window_grab.hpp"
#include "app/support/x_window.hpp"
#include "file_orders.hpp"
#include "spawn_program.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sums over edges taken in another order may round a covered pixel apart by
// a level in a channel.
constexpr int kLevels = 1;

// Pixels (as x0, y0, x1, y1 of the window, ends excluded) a screenshot of one
// file may show otherwise than the other's.
struct Region {
  char const* what;
  std::uint32_t x0, y0, x1, y1;
};
// The window is 1632 x 918 on the private screen.
constexpr Region kSetAside[] = {
    {"Nodes table: its rows (storage order) and the columns they size", 326, 722, 1302, 886},
    {"the status bar's right half: the last frame's time, its graph and the newest notice, shown for a time", 816,
     886, 1632, 918},
};

struct Apart {
  std::uint64_t within = 0;  // differ, by at most kLevels
  std::uint64_t beyond = 0;  // differ by more, outside the regions set aside
  std::uint64_t set_aside = 0;
  std::array<std::uint32_t, 4> box{~0u, ~0u, 0, 0};  // of `beyond`
  bool size_differs = false;
};

Apart compare(test::PngImage const& a, test::PngImage const& b, bool set_aside) {
  Apart out;
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) {
    out.size_differs = true;
    return out;
  }
  std::size_t const bpp = a.rgba.size() / (std::size_t{a.width} * a.height);
  for (std::uint32_t y = 0; y < a.height; ++y)
    for (std::uint32_t x = 0; x < a.width; ++x) {
      std::size_t const i = (std::size_t{y} * a.width + x) * bpp;
      int d = 0;
      for (std::size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a.rgba[i + c]} - int{b.rgba[i + c]}));
      if (d == 0) continue;
      bool const aside = set_aside && std::ranges::any_of(kSetAside, [&](Region const& r) {
                           return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                         });
      if (aside) {
        ++out.set_aside;
      } else if (d <= kLevels) {
        ++out.within;
      } else {
        ++out.beyond;
        out.box = {std::min(out.box[0], x), std::min(out.box[1], y), std::max(out.box[2], x), std::max(out.box[3], y)};
      }
    }
  return out;
}

// Both images and the pixels beyond the tolerance (white) kept for a person
// to look at.
void keep_apart(test::PngImage const& a, test::PngImage const& b, std::string const& name) {
  auto frame = [](test::PngImage const& p) {
    test::Frame f{p.width, p.height, {}};
    std::size_t const bpp = p.rgba.size() / (std::size_t{p.width} * p.height);
    for (std::size_t i = 0; i < p.rgba.size(); i += bpp)
      f.rgba.insert(f.rgba.end(), {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], 255});
    return f;
  };
  test::Frame const fa = frame(a), fb = frame(b);
  test::Frame mask{fa.width, fa.height, std::vector<std::uint8_t>(fa.rgba.size(), 0)};
  for (std::size_t i = 0; i < fa.rgba.size() && i < fb.rgba.size(); i += 4) {
    int d = 0;
    for (std::size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int{fa.rgba[i + c]} - int{fb.rgba[i + c]}));
    std::uint8_t const v = d > kLevels ? 255 : 0;
    mask.rgba[i] = mask.rgba[i + 1] = mask.rgba[i + 2] = v;
    mask.rgba[i + 3] = 255;
  }
  (void)test::keep_frame(fa, "WindowOrders", name + "-listed.png");
  (void)test::keep_frame(fb, "WindowOrders", name + "-shuffled.png");
  (void)test::keep_frame(mask, "WindowOrders", name + "-apart.png");
}

std::string describe(Apart const& a) {
  if (a.size_differs) return "sizes differ";
  std::string s = fmt::format("{} beyond {} level(s), {} within", a.beyond, kLevels, a.within);
  if (a.beyond > 0) s += fmt::format(" (beyond in x {}…{}, y {}…{})", a.box[0], a.box[2], a.box[1], a.box[3]);
  return s + fmt::format(", {} set aside", a.set_aside);
}

fs::path scratch_dir(std::string const& tag) {
  fs::path const dir = fs::temp_directory_path() / fmt::format("orbel-{}-{}", tag, ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The two files of the network imported as undirected bundles with Leiden
// communities stored, both showing one layout by node ID (multilevel's
// layout of the listed file, made in a copy of its own).
struct TwoBundles {
  std::array<fs::path, 2> bundle;
  std::string error;
};

TwoBundles import_both(test::OrderedNetwork const& net, fs::path const& dir) {
  TwoBundles out;
  std::array<std::string, 2> const texts{net.text, test::swapped_and_shuffled(net.text)};
  auto run = [&](std::vector<std::string> args) {
    auto done = test::run_program(args);
    if (!done || done->status != 0)
      out.error += fmt::format("`{}` failed: {}\n", args[1], done ? done->err : "did not start");
  };
  for (std::size_t side = 0; side < 2; ++side) {
    // One name for both: the window shows it.
    fs::path const folder = dir / fmt::format("{}-side-{}", net.name, side);
    fs::create_directories(folder);
    fs::path const file = folder / (net.name + ".csv");
    std::ofstream(file, std::ios::binary) << texts[side];
    out.bundle[side] = folder / (net.name + ".orbel");
    std::vector<std::string> args{ORBEL_GRAPH_BIN, "import", file.string(), "--out", out.bundle[side].string(),
                                  "--undirected"};
    args.insert(args.end(), net.import_flags.begin(), net.import_flags.end());
    run(args);
    run({ORBEL_GRAPH_BIN, "analyze", out.bundle[side].string(), "--only", "leiden"});
  }
  fs::path const laid = dir / (net.name + "-laid.orbel");
  fs::copy(out.bundle[0], laid, fs::copy_options::recursive);
  run({ORBEL_GRAPH_BIN, "layout", laid.string(), "--algorithm", "multilevel", "--slot", "laid"});
  if (!out.error.empty()) return out;
  auto source = store::open_dataset(laid);
  if (!source) return {{}, source.error().display()};
  auto positions = store::load_layout_slot(**source, "laid");
  if (!positions) return {{}, positions.error().display()};
  std::map<std::string, std::array<float, 2>> by_id;
  for (std::uint32_t v = 0; v < (*source)->node_count(); ++v)
    by_id[store::node_id_text(**source, v)] = positions->positions[v];
  for (auto const& bundle : out.bundle) {
    auto ds = store::open_dataset(bundle);
    if (!ds) return {{}, ds.error().display()};
    std::vector<std::array<float, 2>> mine((*ds)->node_count());
    for (std::uint32_t v = 0; v < mine.size(); ++v) mine[v] = by_id.at(store::node_id_text(**ds, v));
    auto slot = store::import_layout_positions(**ds, std::move(mine), "by-id", "test");
    if (!slot) return {{}, slot.error().display()};
    if (auto saved = store::save_layout_slot(**ds, *slot); !saved) return {{}, saved.error().display()};
    if (auto active = store::set_active_slot(**ds, "by-id"); !active) return {{}, active.error().display()};
  }
  return out;
}

// The same start-up script in the program's own services, in-process, once
// with frames of 2 ms of the person's time and once with frames of half a
// second: the packet that fades in when the bundle opens has faded in
// within the first slow frame and is still fading over many fast ones. Each
// export waits for the settled map, and the script's next line waits for the
// export, so both runs write the same two images: the map with its edges,
// then without.
TEST(SettledExport, OneScriptExportsTheSameImagesUnderFastAndUnderSlowFrames) {
  fs::path const dir = scratch_dir("settled-export");
  TwoBundles const two = import_both(test::ordered_network(1), dir);
  ASSERT_EQ(two.error, "");
  std::vector<std::array<test::PngImage, 2>> runs;
  for (auto per_frame : {2ms, 500ms}) {
    SCOPED_TRACE(fmt::format("{} ms a frame", per_frame.count()));
    test::TestHome::get().reset();
    auto seen = std::make_shared<test::WatchedFrame>();
    std::array<fs::path, 2> const png{dir / fmt::format("edges-{}.png", per_frame.count()),
                                      dir / fmt::format("bare-{}.png", per_frame.count())};
    test::DriverOptions options;
    options.program = fs::path(ORBEL_APP_BIN);
    options.services = test::watched_program_services(seen);
    options.start_path = two.bundle[0].string();
    options.script = fmt::format("show labels\nexport-image \"{}\"\nhide edges\nexport-image \"{}\"\n",
                                 png[0].string(), png[1].string());
    test::AppDriver driver(std::move(options));
    seen->after = [&driver, per_frame] { driver.clock().advance(per_frame); };
    ASSERT_TRUE(driver.redraw_until([&] {
      return driver.state().script_queue.empty() && !driver.state().export_image_path && fs::exists(png[1]);
    }));
    std::array<test::PngImage, 2> images;
    for (std::size_t i = 0; i < 2; ++i) {
      auto image = test::read_png(png[i]);
      ASSERT_TRUE(image) << png[i];
      images[i] = std::move(*image);
    }
    runs.push_back(std::move(images));
  }
  ASSERT_EQ(runs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "with edges" : "edges hidden");
    Apart const apart = compare(runs[0][i], runs[1][i], false);
    EXPECT_EQ(apart.within + apart.beyond, 0u) << describe(apart);
    if (apart.within + apart.beyond > 0) keep_apart(runs[0][i], runs[1][i], fmt::format("fast-and-slow-frames-{}", i));
  }
  Apart const edges = compare(runs[1][0], runs[1][1], false);
  EXPECT_GT(edges.beyond, 1000u) << "hiding the edges changes the map: " << describe(edges);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// What one run of the program showed.
struct Seen {
  std::optional<test::PngImage> map, shot;
  std::string dump, log;
  int status = -1;
};

class WindowOrders : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = test::private_display();
    ASSERT_FALSE(display_.empty());
    dir_ = scratch_dir("window-orders");
    // The window sits at (144, 81) of the 1920 x 1080 screen: the pointer
    // rests at (336, 59) of the window, the map's empty top-left corner.
    pointer_ = test::park_pointer(480, 140);
  }
  void TearDown() override {
    pointer_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A fresh configuration and a fresh copy of `bundle` (a run records its
  // session in the bundle), at one path for every run: the window may show
  // it, and the path of the export.
  fs::path fresh_copy(fs::path const& bundle) {
    test::TestHome::get().reset();
    fs::path const folder = dir_ / "run";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path const copy = folder / bundle.filename();
    fs::copy(bundle, copy, fs::copy_options::recursive);
    return copy;
  }

  // The program on a fresh copy of `bundle` with the view's lines and an
  // export of the map, until its screenshot.
  Seen run(fs::path const& bundle, std::string const& view) {
    auto& home = test::TestHome::get();
    fs::path const copy = fresh_copy(bundle);
    fs::path const folder = copy.parent_path();
    fs::path const map = folder / "map.png", shot = folder / "shot.png", dump = folder / "state.txt";
    std::string const script = view + "export-image \"" + map.string() + "\"\n";
    Seen seen;
    auto program =
        test::run_screenshot({"/usr/bin/timeout", "180", ORBEL_APP_BIN, copy.string()}, display_, shot, dump, script);
    if (program) seen.status = program->status;
    seen.map = test::read_png(map);
    seen.shot = test::read_png(shot);
    seen.dump = test::read_text(dump);
    seen.log = test::read_text(home.logs_dir() / "orbel.log");
    return seen;
  }

  // The arrangement of a node set in its other style, picked as a person
  // picks it (a click on "BioFabric" at the head of the Arrangement window),
  // and the window then as a person sees it, read from the X server.
  std::optional<test::PngImage> biofabric(fs::path const& bundle, std::string const& name) {
    auto& home = test::TestHome::get();
    fs::path const copy = fresh_copy(bundle);
    ::setenv("ORBEL_SCRIPT", "set replace where degree >= 6\nshow arrangement\n", 1);
    test::ChildProgram program({ORBEL_APP_BIN, copy.string()});
    ::unsetenv("ORBEL_SCRIPT");
    auto const window = program.started() ? test::find_window("^Orbel$", 60) : std::nullopt;
    if (!window) return std::nullopt;
    std::string const id = std::to_string(*window);
    auto const until = std::chrono::steady_clock::now() + 60s;
    while (test::read_text(home.logs_dir() / "orbel.log").find("script: show arrangement") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(50ms);
    if (!test::wait_window_still(id)) return std::nullopt;
    auto const before = test::grab_window(id);
    // The style picker's "BioFabric", the button held a fifth of a second;
    // the pointer goes back to its corner when the click's helper ends.
    if (!before || !test::xdotool({"mousemove", "--window", id, "117", "96", "sleep", "0.2", "mousedown", "1", "sleep",
                                   "0.2", "mouseup", "1", "sleep", "0.2"}))
      return std::nullopt;
    if (!test::wait_window_changed(id, *before)) return std::nullopt;
    // The redraw and the button's hover light settle before the grab: a
    // loaded machine may show the frame the click's press was drawn in.
    if (!test::wait_window_still(id)) return std::nullopt;
    auto const after = test::grab_window(id);
    if (!after) return std::nullopt;
    test::PngImage out{after->width, after->height, 8, 6, after->rgba};
    // The hive gave way to the rows and columns, not only to the button's
    // hover light.
    Apart const redrawn = compare(test::PngImage{before->width, before->height, 8, 6, before->rgba}, out, false);
    EXPECT_GT(redrawn.beyond, 20'000u) << "the click did not change the arrangement's style: " << describe(redrawn);
    (void)test::keep_frame(*after, "WindowOrders", name + ".png");
    return out;
  }

  std::string display_;
  fs::path dir_;
  std::unique_ptr<test::ChildProgram> pointer_;
};

// The views of the walk: the lines a script sets each with.
struct View {
  std::string name, lines;
};
std::vector<View> views_of_the_window() {
  std::string const parts = "color analysis:leiden/community\n";
  std::vector<View> views{{"plain", ""},
                          {"colour and size by degree", "color degree\nsize degree\n"},
                          {"partition colours", parts},
                          {"arrangement of a node set", "set replace where degree >= 6\nshow arrangement\n"}};
  for (char const* overlay : {"arrows", "labels", "taper", "crossing-dim", "charts", "contours", "meta-graph",
                              "composite", "communities", "bundling", "arrangement", "alluvial"})
    views.push_back({fmt::format("show {}", overlay), parts + fmt::format("show {}\n", overlay)});
  return views;
}

TEST_F(WindowOrders, EveryViewIsTheSameInBothFileOrders) {
  auto const views = views_of_the_window();
  for (int which : {1, 0}) {
    test::OrderedNetwork const net = test::ordered_network(which);
    SCOPED_TRACE(net.name);
    TwoBundles const two = import_both(net, dir_);
    ASSERT_EQ(two.error, "");

    // Two runs of one file first (Les Misérables): what the window exports
    // does not depend on how long its frames took.
    for (std::size_t v : which == 1 ? std::vector<std::size_t>{0, 5} : std::vector<std::size_t>{}) {
      Seen const one = run(two.bundle[0], views[v].lines);
      Seen const two_runs = run(two.bundle[0], views[v].lines);
      ASSERT_TRUE(one.map && two_runs.map) << one.log << two_runs.log;
      Apart const apart = compare(*one.map, *two_runs.map, false);
      EXPECT_EQ(apart.beyond + apart.within, 0u) << views[v].name << ", two runs of one file: " << describe(apart);
    }

    std::map<std::string, std::array<int, 3>> table;  // output → equal, within, other
    for (std::size_t v = 0; v < views.size(); ++v) {
      auto const& view = views[v];
      SCOPED_TRACE(view.name);
      std::array<Seen, 2> seen;
      Apart map, shot;
      // A pair that differs is run again, twice at most: what follows the
      // file's order differs every time, while a window caught mid-way (a
      // scrollbar a slow machine has not yet settled) does not.
      for (int attempt = 0; attempt < 3; ++attempt) {
        for (std::size_t side = 0; side < 2; ++side)
          seen[side] = run(two.bundle[side], view.lines);
        for (auto const& s : seen) {
          ASSERT_EQ(s.status, 0) << s.log;
          ASSERT_TRUE(s.map && s.shot && !s.dump.empty()) << s.log;
          EXPECT_EQ(s.log.find("ERROR"), std::string::npos) << s.log;
        }
        map = compare(*seen[0].map, *seen[1].map, false);
        shot = compare(*seen[0].shot, *seen[1].shot, true);
        bool const alike = !map.size_differs && map.beyond == 0 && !shot.size_differs && shot.beyond == 0 &&
                           seen[0].dump == seen[1].dump;
        if (alike) break;
        if (attempt < 2) std::cout << fmt::format("  {} {}: run again ({})\n", net.name, view.name, describe(shot));
      }
      auto count = [&](std::string const& output, Apart const& a) {
        auto& row = table[output];
        ++row[a.size_differs || a.beyond > 0 ? 2 : a.within > 0 ? 1 : 0];
      };
      count("exported map", map);
      count("screenshot", shot);
      table["state dump"][seen[0].dump == seen[1].dump ? 0 : 2] += 1;
      std::string const kept = fmt::format("{}-{}", net.name, v);
      if (map.beyond > 0) keep_apart(*seen[0].map, *seen[1].map, kept + "-map");
      if (shot.beyond > 0) keep_apart(*seen[0].shot, *seen[1].shot, kept + "-shot");
      EXPECT_FALSE(map.size_differs || map.beyond > 0) << "exported map: " << describe(map);
      EXPECT_FALSE(shot.size_differs || shot.beyond > 0) << "screenshot: " << describe(shot);
      EXPECT_EQ(seen[0].dump, seen[1].dump);
    }
    {
      SCOPED_TRACE("arrangement of a node set as BioFabric");
      std::array<std::optional<test::PngImage>, 2> seen;
      Apart shot;
      // As with the views: a pair that differs is run again, twice at most.
      for (int attempt = 0; attempt < 3; ++attempt) {
        for (std::size_t side = 0; side < 2; ++side)
          seen[side] = biofabric(two.bundle[side], fmt::format("{}-biofabric-{}", net.name, side));
        ASSERT_TRUE(seen[0] && seen[1]) << "the window did not show the arrangement, or did not answer the click";
        shot = compare(*seen[0], *seen[1], true);
        if (!shot.size_differs && shot.beyond == 0) break;
        if (attempt < 2) std::cout << fmt::format("  {} biofabric: run again ({})\n", net.name, describe(shot));
      }
      table["window grab"][shot.size_differs || shot.beyond > 0 ? 2 : shot.within > 0 ? 1 : 0] += 1;
      if (shot.beyond > 0) keep_apart(*seen[0], *seen[1], net.name + "-biofabric");
      EXPECT_FALSE(shot.size_differs || shot.beyond > 0) << "window grab: " << describe(shot);
    }
    std::cout << fmt::format("{}: {} views; output: equal / within {} level / other\n", net.name, views.size() + 1,
                             kLevels);
    for (auto const& [output, row] : table)
      std::cout << fmt::format("  {:<14} {} / {} / {}\n", output, row[0], row[1], row[2]);
  }
}

}  // namespace
}  // namespace orbel::app
