/*
 * Checks the compose command at two levels. The first tests call its helpers directly with small
 * tables of inputs and expected text: output target, canvas size, camera fit, progress printers
 * and summaries. The later ones run whole commands against a bundle built in a scratch directory,
 * then look at exit status, the two output streams, the files left behind and the composition
 * saved in the bundle. A saved composition outlives the run that made it, so within one test the
 * order of runs and the choice of names matter: a second run under the same name starts from what
 * the first one stored.
 */
#include "cli/compose_command.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/headless_fixture.hpp"
#include "cli/run_fixture.hpp"
#include "compose/composition_io.hpp"
#include "compose/store.hpp"
#include "gpu/context.hpp"
#include "peer_script.hpp"
#include "spawn_program.hpp"
#include "store/layout/slots.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::Ran;
using testing::ScratchDir;

// Returns an empty string when a context could be made, else the reason. The static keeps the
// result of the first attempt, so the whole test process creates one context at most.
std::string gpu_missing() {
  static auto const ctx = gpu::create_headless_gpu_context();
  return ctx ? std::string() : "no headless GPU context: " + ctx.error().display();
}

// Binary mode writes the bytes as given, which the invalid UTF-8 case relies on. The temporary
// stream is destroyed at the end of the statement, so the file is flushed and closed before the
// next line runs a command on it.
void put(fs::path const& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::string error_text(CommandError const& e) { return e.text(); }

TEST(ComposeOutput, TargetFromOutAndFormat) {
  struct Case {
    char const* out;
    std::optional<std::string> format;
    // Empty stands for a still picture. In refused cases it is not compared.
    std::optional<viewmodel::VideoFormat> film;
    char const* error;  // empty: accepted
  };
  using F = viewmodel::VideoFormat;
  char const* const kOutHelp = "--out must end in .png (still), .mp4 or .mov (film), or use --format frames";
  // Extensions match in either case (pic.PNG, film.MOV), but format names do not: `H264` is
  // unknown. A name that is nothing but `.png` counts as having no extension. Without a format,
  // .m4v gives H.264 and .mov gives ProRes, while an explicit hevc overrides that choice for .mov.
  // Frames go to a folder, so shots.mp4 is accepted as a folder name, yet .png is still refused
  // because it asks for a still.
  for (Case const& c : {Case{"pic.PNG", {}, {}, ""}, Case{"dir/.png", {}, {}, kOutHelp}, Case{"pic", {}, {}, kOutHelp},
                        Case{"film.m4v", {}, F::H264, ""}, Case{"film.MOV", {}, F::ProRes, ""},
                        Case{"film.mov", "hevc", F::Hevc, ""}, Case{"shots", "frames", F::Frames, ""},
                        Case{"shots.mp4", "frames", F::Frames, ""},
                        Case{"shots.png", "frames", {}, "--format frames writes a film, not a .png"},
                        Case{"a.mp4", "prores", {}, "--format prores writes .mov"},
                        Case{"a", "h264", {}, "--format h264 writes .mp4"},
                        Case{"a.mp4", "H264", {}, "unknown format `H264` (h264, hevc, prores, frames)"}}) {
    Compose args;
    args.out = c.out;
    args.format = c.format;
    auto target = check_compose_output(args);
    if (*c.error) {
      // Must be an ASSERT: the next line reads the error, which a successful result does not hold.
      ASSERT_FALSE(target) << c.out;
      EXPECT_EQ(error_text(target.error()), c.error) << c.out;
    } else {
      ASSERT_TRUE(target) << c.out << ": " << error_text(target.error());
      EXPECT_EQ(target->film, c.film) << c.out;
    }
  }
}

TEST(ComposeCanvas, SplitAtTheFirstLowerCaseX) {
  struct Case {
    char const* text;
    std::array<float, 2> size;
    char const* error;
  };
  char const* const kHelp = "--canvas takes WxH, e.g. 2550x1820";
  // Two kinds of refusal appear here. If a side is no number at all, the number parser's own
  // message comes through: `x1820` has an empty left side, `12xabc` a bad right one. If there is
  // no lower-case x, or a side parses but is not a finite size above 0, the help text is given. So
  // `0x10` is not read as hexadecimal: it splits into 0 and 10, and the width 0 is refused.
  for (Case c : {Case{"2550x1820", {2550, 1820}, ""}, Case{"2550.5x1820", {2550.5f, 1820}, ""},
                 Case{"2550X1820", {}, kHelp}, Case{"bad", {}, kHelp}, Case{"x1820", {}, "cannot parse float from empty string"},
                 Case{"12xabc", {}, "invalid float literal"}, Case{"0x10", {}, kHelp}, Case{"infx10", {}, kHelp},
                 Case{"-5x10", {}, kHelp}}) {
    auto canvas = parse_canvas(c.text);
    if (*c.error) {
      ASSERT_FALSE(canvas) << c.text;
      EXPECT_EQ(error_text(canvas.error()), c.error) << c.text;
    } else {
      ASSERT_TRUE(canvas) << c.text;
      EXPECT_EQ(*canvas, c.size);
    }
  }
}

TEST(ComposeCamera, FitsEveryFinitePosition) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // A flat layout: the y extent counts as 0.001, so the width decides.
  std::vector<std::array<float, 2>> const flat{{0, 5}, {10, 5}, {nan, 5}, {4, nan}};
  // The width allows 100 / 10 = 10 and the height 100 / 0.001 = 100000. The smaller wins, and a
  // margin factor of 0.92 makes it 9.2. The NaN entries must not reach the bounds: x stays 0 to
  // 10, so the centre is 5.
  auto fit = fit_layout_camera(flat, {100, 100});
  EXPECT_DOUBLE_EQ(fit.zoom, 0.92 * 10);
  EXPECT_DOUBLE_EQ(fit.center[0], 5);
  EXPECT_DOUBLE_EQ(fit.center[1], 5);
  // Here the height decides: the box is 4 by 2, so 400 / 4 = 100 loses to 100 / 2 = 50.
  std::vector<std::array<float, 2>> const box{{-2, -1}, {2, 1}};
  EXPECT_DOUBLE_EQ(fit_layout_camera(box, {400, 100}).zoom, 0.92 * 50);
}

TEST(ComposeText, ElapsedAndPrinters) {
  struct Case {
    double seconds;
    char const* text;
  };
  // 3725 is 1 × 3600 + 2 × 60 + 5. Rounding to whole seconds has to come before the split into
  // minutes: 59.5 becomes 60 and then 1:00, where the other order would give 0:60. Negative and
  // NaN durations read as zero.
  for (Case c : {Case{0, "0:00"}, Case{75, "1:15"}, Case{3725, "1:02:05"}, Case{59.5, "1:00"}, Case{-3, "0:00"},
                 Case{std::nan(""), "0:00"}})
    EXPECT_EQ(format_elapsed(c.seconds), c.text) << c.seconds;

  std::ostringstream percent_out;
  PercentPrinter percent(percent_out);
  // 0.05 and 0.19 add no output, as they lie in the same ten per cent as the value before them (0
  // at the start). NaN is shown as 0, and it does print because it leaves the twenties.
  for (float f : {0.05f, 0.12f, 0.19f, 0.25f, std::nanf("")}) percent(f);
  EXPECT_EQ(percent_out.str(), "\rrendering  12%\rrendering  25%\rrendering   0%");

  std::ostringstream frame_out;
  FramePrinter frames(frame_out);
  // Frame indexes count from 0 but are shown from 1, so index 0 reads as 1 of 300. With no
  // estimate set, the time left is omitted.
  compose::FrameProgress p{.frame = 0, .frames = 300};
  frames(p);
  frames(p);  // the same frame: nothing
  p.frame = 1;
  p.eta_seconds = 3725;
  frames(p);
  // The finishing flag takes precedence over the frame number, which would otherwise read 301 of
  // 300. Unlike a repeated frame, a repeated finishing report is printed again. The trailing
  // spaces in these lines blank out what a longer line leaves behind after the carriage return.
  p = {.frame = 300, .frames = 300, .fraction = 1, .finishing = true};
  frames(p);
  frames(p);
  EXPECT_EQ(frame_out.str(), "\rframe     1 of 300   \rframe     2 of 300, 1:02:05 left   "
                             "\rfinishing the video…            \rfinishing the video…            ");
}

TEST(ComposeText, Summaries) {
  compose::RenderReport still;
  still.size = {1920, 1080};
  still.supersample = 2;
  // Instances drawn are summed over tiles: they are not what is counted.
  still.nodes_drawn = 15;
  still.edges_drawn = 31;
  still.nodes_in_scope = 10;
  still.edges_in_scope = 20;
  still.tiles = 3;
  // The pair {10, 20} is the size of the whole graph. The scope equals it here, so no scope part
  // is printed. The drawn counts 15 and 31 must not show up in the text.
  EXPECT_EQ(still_summary("pic.png", still, {10, 20}, 1.234),
            "\rwrote pic.png (1920×1080, 2×2 samples, 3 tiles; 10 nodes, 20 edges) in 1.23s\n");
  // The scope of 4 nodes and 3 edges now differs from the totals, which brings in the scope part;
  // sampled = 3 reads as 1 in 3, and a single tile loses its plural.
  still.tiles = 1;
  still.nodes_in_scope = 4;
  still.edges_in_scope = 3;
  still.sampled = 3;
  EXPECT_EQ(still_summary("pic.png", still, {10, 20}, 0),
            "\rwrote pic.png (1920×1080, 2×2 samples, 1 tile; 10 nodes, 20 edges; in scope: 4 nodes, 3 edges, 1 in 3 "
            "sampled) in 0.00s\n");

  compose::VideoReport film;
  film.size = {640, 360};
  film.frames = 300;
  film.fps = 30;
  film.supersample = 1;
  film.resumed = 120;
  // A frames folder in the report is what makes the summary say PNG frames. A film's time is told
  // as a clock, 3725 s as 1:02:05, where a still gives seconds with two decimals.
  film.frames_dir = "shots";
  EXPECT_EQ(film_summary("shots", film, 3725),
            "\rwrote shots (PNG frames, 640×360, 300 frames at 30 fps, 1×1 samples, 120 frames reused) in 1:02:05\n");
  // A whole rate prints without decimals and a fractional one keeps them. With nothing resumed,
  // the part about reused frames disappears.
  film.fps = 29.97;
  film.resumed = 0;
  EXPECT_EQ(film_summary("shots", film, 1),
            "\rwrote shots (PNG frames, 640×360, 300 frames at 29.97 fps, 1×1 samples) in 0:01\n");
  EXPECT_EQ(resume_line(120, 300), "resuming: 120 of 300 frames are already rendered\n");
}

// A laid-out bundle of six nodes and a few edges, for whole runs.
class ComposeRun : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no composition is saved in the bundle
  // when a test starts. The six positions and seven edges are the counts that the summaries below
  // spell out; changing the graph means changing those strings.
  void SetUp() override {
    testing::DrawFixture f;
    f.party = {"a", "b", "a", "b", "a", "c"};
    f.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 3}};
    f.positions = {{0, 0}, {4, 1}, {8, 0}, {8, 5}, {4, 6}, {0, 5}};
    bundle_ = testing::build_draw_bundle(dir_.path() / "b", f);
  }
  // Where the command saves a composition of this name. Tests take the absence of this file as
  // proof that a refused run stored nothing.
  fs::path renders(std::string const& name) const { return bundle_ / "renders" / (name + ".json"); }
  // Uses EXPECT because ASSERT cannot return from a function with a result. A file that fails to
  // read marks the test as failed and yields a default composition, so the caller's comparisons
  // can still run.
  viewmodel::Composition saved(std::string const& name) const {
    auto c = compose::read_composition_file(renders(name));
    EXPECT_TRUE(c) << (c ? "" : c.error().display());
    return c ? *c : viewmodel::Composition{};
  }
  // compose with a small output; `extra` options after it.
  Ran compose(std::string const& name, fs::path const& out, std::vector<std::string> extra = {}) const {
    std::vector<std::string> words{"compose", bundle_.string(), name, "--out", out.string(), "--width", "32",
                                   "--height", "18"};
    // Draft gives the 1×1 samples that the expected summaries name. It is left out when the caller
    // picks a quality, so the option is not passed twice. Width and height are always sent, so
    // tests of what a later run keeps must call testing::run directly.
    if (std::ranges::find(extra, "--quality") == extra.end()) words.insert(words.end(), {"--quality", "draft"});
    words.insert(words.end(), extra.begin(), extra.end());
    return testing::run(words);
  }
  void need_gpu() {
    if (auto missing = gpu_missing(); !missing.empty()) GTEST_SKIP() << missing;
  }
  ScratchDir dir_;
  fs::path bundle_;
};

TEST_F(ComposeRun, LateOptionFailuresWriteNothing) {
  struct Case {
    std::vector<std::string> extra;
    char const* error;
  };
  fs::path const out = dir_.path() / "pic.png";
  // Every case here must fail before anything is saved. They share the name `pic`, and that makes
  // the order safe to rely on: had one case stored a composition, the later canvas case would no
  // longer be refused, since a canvas is not read for an existing composition.
  for (Case const& c : {Case{{"--preset", "neon"}, "unknown preset `neon` (ink, soft-glow, luminous)"},
                        Case{{"--mode", "Video"}, "unknown mode `Video` (image, video)"},
                        Case{{"--quality", "best"}, "unknown quality `best` (draft, standard, high, ultra)"},
                        Case{{"--format", "gif"}, "unknown format `gif` (h264, hevc, prores, frames)"},
                        Case{{"--time", "soon"}, "`soon` is not a time (e.g. 6s)"},
                        // A negative time is the option's value, told in the command's words.
                        Case{{"--time", "-1s"}, "`-1s` is not a time: a film's times run from 0 (e.g. 6s)"},
                        Case{{"--time", "-1e308"}, "`-1e308` is not a time: a film's times run from 0 (e.g. 6s)"},
                        Case{{"--canvas", "2550X1820"}, "--canvas takes WxH, e.g. 2550x1820"},
                        Case{{"--format", "hevc", "--mode", "video"}, "--format hevc writes a film, not a .png"}}) {
    auto ran = compose("pic", out, c.extra);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, fmt::format("Error: {}\n", c.error));
    EXPECT_FALSE(fs::exists(renders("pic"))) << c.error;
    EXPECT_FALSE(fs::exists(out));
  }
  // The video refusals come before the save too.
  auto mp4 = compose("film", dir_.path() / "film.mp4");
  EXPECT_EQ(mp4.err, "Error: H.264 (MP4) needs the macOS video encoder; choose PNG frames\n");
  auto mov = compose("film", dir_.path() / "film.mov", {"--format", "hevc"});
  EXPECT_EQ(mov.err, "Error: HEVC (MP4) needs the macOS video encoder; choose PNG frames\n");
  // A length of 0 is refused before the frames folder is made, which the last check of this test
  // confirms.
  auto still_frames = compose("film", dir_.path() / "shots", {"--format", "frames", "--duration", "0"});
  EXPECT_EQ(still_frames.err, "Error: a video needs a length and a frame rate\n");
  // All three runs used the name `film`, so one check covers them.
  EXPECT_FALSE(fs::exists(renders("film")));
  EXPECT_FALSE(fs::exists(dir_.path() / "shots"));
}

TEST_F(ComposeRun, FilesThatCannotBeReadNameThemselves) {
  fs::path const bad = dir_.path() / "latin1.txt";
  // In UTF-8 the byte E9 opens a three-byte sequence, and the text ends right after it. Three good
  // bytes come first, hence column 4 in the message.
  put(bad, "caf\xe9");
  auto ran = compose("pic", dir_.path() / "pic.png", {"--script", bad.string()});
  // As render and share tell it: the line and column of the first bad byte.
  EXPECT_EQ(ran.err, fmt::format("Error: script: {}: line 1, column 4: invalid UTF-8\n", bad.string()));
  auto missing = compose("pic", dir_.path() / "pic.png", {"--look", (dir_.path() / "none.json").string()});
  // Compared as a prefix: the file's name and the start of the system's message are fixed, the
  // rest is left open.
  EXPECT_TRUE(missing.err.starts_with(fmt::format("Error: {}\n\nCaused by:\n    No such file", (dir_.path() / "none.json").string())))
      << missing.err;
  fs::path const anim = dir_.path() / "anim.txt";
  put(anim, "at 2s wobble 3");
  auto animation = compose("pic", dir_.path() / "pic.png", {"--animation", anim.string()});
  EXPECT_TRUE(animation.err.starts_with("Error: animation: ")) << animation.err;
  // None of the three unreadable inputs, script, look or animation, may leave a composition
  // behind.
  EXPECT_FALSE(fs::exists(renders("pic")));
}

TEST_F(ComposeRun, StillWithReportStagesAndNothingOnStandardOutput) {
  need_gpu();
  fs::path const out = dir_.path() / "x.png";
  auto ran = compose("pic", out, {"--mode", "video"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "");
  // The stage lines must open standard error in this order; progress and the summary follow them.
  EXPECT_TRUE(ran.err.starts_with("reading layout…\nindexing layout…\nmapping style…\napplying scope…\nassigning lanes…\n"))
      << ran.err;
  // The text stops before the elapsed time, which differs from run to run.
  EXPECT_NE(ran.err.find(fmt::format("\rwrote {} (32×18, 1×1 samples, 1 tile; 6 nodes, 7 edges) in ", out.string())),
            std::string::npos)
      << ran.err;
  EXPECT_TRUE(fs::is_regular_file(out));
  // The report lies beside the picture, with .png replaced by .render.json.
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "x.render.json"));
  EXPECT_EQ(saved("pic").mode, viewmodel::Mode::Video) << "the mode does not choose the target";

  // An existing composition is taken as saved: the canvas is not read.
  auto again = compose("pic", out, {"--canvas", "bad"});
  EXPECT_EQ(again.status, 0) << again.err;

  // Drawn in several tiles, the graph is still counted once.
  auto tiled = testing::run({"compose", bundle_.string(), "tiled", "--out", out.string(), "--width", "2400",
                             "--height", "40", "--quality", "ultra"});
  ASSERT_EQ(tiled.status, 0) << tiled.err;
  EXPECT_EQ(tiled.err.find(" 1 tile;"), std::string::npos) << tiled.err;
  EXPECT_NE(tiled.err.find(" tiles; 6 nodes, 7 edges) in "), std::string::npos) << tiled.err;

}

TEST_F(ComposeRun, ABaselineEdgeViewAddsItsNote) {
  need_gpu();
  // Generated edges carry times, which a baseline compares.
  fs::path const timed = dir_.path() / "timed.orbel";
  ASSERT_EQ(testing::run({"generate", "--nodes", "60", "--edges", "150", "--out", timed.string()}).status, 0);
  // The layout has to be stored before compose, whose first stage reads it.
  ASSERT_EQ(testing::run({"layout", timed.string()}).status, 0);
  fs::path const view = dir_.path() / "baseline.json";
  put(view, R"({"edges": {"window": null, "baseline": [0, 10], "types": null}})");
  auto noted = testing::run({"compose", timed.string(), "diff", "--out", (dir_.path() / "d.png").string(),
                             "--from-view", view.string(), "--width", "16", "--height", "9"});
  EXPECT_EQ(noted.status, 0) << noted.err;
  // The search text joins the last stage line to the note, so it also fixes where the note
  // appears. It is a note and not an error: the run still ends with status 0.
  EXPECT_NE(noted.err.find("assigning lanes…\nnote: Difference-map edge colours are not drawn; edges use their "
                           "nodes' colours.\n"),
            std::string::npos)
      << noted.err;
}

TEST_F(ComposeRun, OverridesAndWhatARefreshKeeps) {
  need_gpu();
  fs::path const out = dir_.path() / "p.png";
  fs::path const anim = dir_.path() / "anim.txt";
  put(anim, "at 8s node-glow 2");
  struct Case {
    std::vector<std::string> extra;
    double duration;
  };
  // The three runs share one composition, so their order matters. The script's last command is at
  // 8 s: a given duration of 5 is stretched to 8, while 12 already covers it and stays. The third
  // run passes no script file, and there 5 is stored as given although the kept script reaches 8
  // s.
  for (Case const& c : {Case{{"--duration", "5", "--animation", anim.string()}, 8},
                        Case{{"--duration", "12", "--animation", anim.string()}, 12}, Case{{"--duration", "5"}, 5}}) {
    auto ran = compose("d", out, c.extra);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(saved("d").animation.duration, c.duration) << c.extra[1];
  }
  EXPECT_EQ(saved("d").animation.script, "at 8s node-glow 2") << "a later run without a file keeps the script";

  fs::path const look = dir_.path() / "look.json";
  put(look, R"({"preset": "mine", "exposure": 1.5, "bloom": 0})");
  // The look file is applied over the preset, so its name and values win over ink. The bloom of 0
  // checks that an explicit zero is kept and not taken for an unset value.
  ASSERT_EQ(compose("ink", out, {"--preset", "ink", "--look", look.string()}).status, 0);
  auto const inked = saved("ink").look;
  EXPECT_EQ(inked.preset, "mine");
  EXPECT_EQ(inked.exposure, 1.5f);
  EXPECT_EQ(inked.bloom, 0.0f);

  ASSERT_EQ(compose("lum", out, {"--preset", "luminous", "--fps", "24", "--time", "2s"}).status, 0);
  fs::path const view = dir_.path() / "view.json";
  put(view, R"({"camera": {"center": [1.0, 2.0], "zoom": 3.0}})");
  // Calls the command directly because the helper would send size and quality again and hide
  // whether they were kept. The view holds a camera and nothing else, so look, output settings and
  // time must survive from the run before.
  auto refreshed = testing::run({"compose", bundle_.string(), "lum", "--out", out.string(), "--from-view", view.string()});
  ASSERT_EQ(refreshed.status, 0) << refreshed.err;
  auto const lum = saved("lum");
  EXPECT_EQ(lum.look.preset, "luminous");
  EXPECT_EQ(lum.output.width, 32u);
  EXPECT_EQ(lum.output.fps, 24.0);
  EXPECT_EQ(lum.output.quality, viewmodel::Quality::Draft);
  EXPECT_EQ(lum.time, 2.0);
}

TEST_F(ComposeRun, ChangedInputsAreRefusedUnlessAccepted) {
  need_gpu();
  fs::path const out = dir_.path() / "p.png";
  // The first run stores the composition together with the state of its inputs, which the later
  // runs are compared against.
  ASSERT_EQ(compose("c", out).status, 0);
  {
    // The block ends the life of the dataset handle before the command is run on the same bundle.
    auto ds = store::open_dataset(bundle_);
    ASSERT_TRUE(ds);
    // Differs from the fixture's layout in one coordinate: the first node moves from x = 0 to x =
    // 1. That is enough to count as a changed input.
    auto slot = store::import_layout_positions(**ds, {{1, 0}, {4, 1}, {8, 0}, {8, 5}, {4, 6}, {0, 5}}, "imported", "test");
    ASSERT_TRUE(slot) << slot.error().display();
    ASSERT_TRUE(store::save_layout_slot(**ds, *slot));
  }
  // A refused run keeps the saved composition as it was, its size too.
  auto const width = saved("c").output.width;
  // Asks for 34 instead of 32, so a refused run that saved anyway would show up in the stored
  // width.
  auto refused = testing::run(
      {"compose", bundle_.string(), "c", "--out", out.string(), "--width", std::to_string(width + 2)});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("Error: inputs changed since the composition was saved: layout:"))
      << refused.err;
  EXPECT_NE(refused.err.find(" (recomputed since)"), std::string::npos) << refused.err;
  EXPECT_EQ(saved("c").output.width, width);
  auto accepted = testing::run({"compose", bundle_.string(), "c", "--out", out.string(), "--accept-current"});
  EXPECT_EQ(accepted.status, 0) << accepted.err;
}

TEST_F(ComposeRun, FilmFramesResumeAndPassOutsideChecks) {
  need_gpu();
  fs::path const shots = dir_.path() / "shots";
  // 0.5 s at 8 frames per second makes 4 frames, numbered 0 to 3 on disk and 1 to 4 in the
  // progress lines.
  std::vector<std::string> const film{"--format", "frames", "--mode", "video", "--duration", "0.5", "--fps", "8"};
  auto ran = compose("clip", shots, film);
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "");
  EXPECT_NE(ran.err.find("\rframe     1 of 4   "), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("\rfinishing the video…            \rwrote "), std::string::npos) << ran.err;
  // Ends at `0:0` so that any time below ten seconds matches.
  EXPECT_NE(ran.err.find("(PNG frames, 32×18, 4 frames at 8 fps, 1×1 samples) in 0:0"), std::string::npos) << ran.err;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::is_regular_file(shots / fmt::format("frame-{:06}.png", i)));
  // The report is placed next to the folder, not inside it.
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "shots.render.json"));

  // Removing one frame leaves three to reuse. The run is repeated with the same options, and both
  // the opening line and the summary must tell of the three.
  fs::remove(shots / "frame-000003.png");
  auto resumed = compose("clip", shots, film);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("resuming: 3 of 4 frames are already rendered\n"), std::string::npos) << resumed.err;
  EXPECT_NE(resumed.err.find(", 3 frames reused) in "), std::string::npos) << resumed.err;
}

TEST_F(ComposeRun, PngcheckAcceptsStillsAndFrames) {
  need_gpu();
  if (!fs::exists("/usr/bin/pngcheck")) GTEST_SKIP() << "pngcheck is missing (scripts/install-deps.sh)";
  ASSERT_EQ(compose("s", dir_.path() / "s.png").status, 0);
  // 0.1 s at 10 frames per second is a single frame, so frame-000000.png is the one file to check.
  ASSERT_EQ(compose("f", dir_.path() / "f", {"--format", "frames", "--duration", "0.1", "--fps", "10"}).status, 0);
  for (fs::path const& p : {dir_.path() / "s.png", dir_.path() / "f" / "frame-000000.png"}) {
    // With -v pngcheck lists the chunks it meets, which lets the test look for the colour space
    // chunk as well as the verdict.
    auto ran = test::run_program({"/usr/bin/pngcheck", "-v", p.string()});
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->status, 0) << ran->out;
    EXPECT_NE(ran->out.find("chunk sRGB"), std::string::npos) << ran->out;
    EXPECT_NE(ran->out.find("No errors detected"), std::string::npos) << ran->out;
  }
}

TEST_F(ComposeRun, FfmpegDecodesAFramesFolder) {
  need_gpu();
  if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is missing (scripts/install-deps.sh)";
  ASSERT_EQ(compose("f", dir_.path() / "f", {"--format", "frames", "--duration", "0.5", "--fps", "10"}).status, 0);
  // The pattern %06d matches the six-digit names, which start at 0. The null output decodes the
  // frames and discards the result, and at log level `error` a successful run prints nothing, so
  // an empty standard error is part of the check.
  auto ran = test::run_program({"/usr/bin/ffmpeg", "-v", "error", "-i", (dir_.path() / "f" / "frame-%06d.png").string(),
                                "-f", "null", "-"});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status, 0) << ran->err;
  EXPECT_EQ(ran->err, "");
}

TEST_F(ComposeRun, PythonJsonSeesTheReportKeysInOrder) {
  need_gpu();
  if (auto missing = test::python_module_missing("json"); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_EQ(compose("s", dir_.path() / "s.png").status, 0);
  ASSERT_EQ(compose("f", dir_.path() / "f", {"--format", "frames", "--duration", "0.1", "--fps", "10"}).status, 0);
  // The hook hands over each object as a list of pairs in file order, so order and repeated keys
  // stay visible where a plain dict would merge repeats. One line is printed for each file, in the
  // order of the arguments.
  std::string const script =
      "import json, sys\n"
      "for p in sys.argv[1:]:\n"
      "    print(','.join(k for k, _ in json.load(open(p), object_pairs_hook=lambda pairs: pairs)))\n";
  // The still's report, then the manifest inside the frames folder, then the film's report beside
  // it. The whole output is compared, so adding, dropping or moving a top-level key means updating
  // the text below.
  auto ran = test::run_program({test::kPython, "-c", script, (dir_.path() / "s.render.json").string(),
                                (dir_.path() / "f" / "manifest.json").string(), (dir_.path() / "f.render.json").string()});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status, 0) << ran->err;
  EXPECT_EQ(ran->out,
            "output,output_xxh3_64,composition,time,size,supersample,sampled,edges_drawn,nodes_drawn,edges_in_scope,nodes_in_scope,"
            "tiles,render_ms,fingerprints,notes,renderer,created\n"
            "kind,schema,key,frames,fps,size,supersample,pattern,orbel_version,composition\n"
            "output,format,composition,frames,fps,duration,size,supersample,resumed,frames_dir,sampled,"
            "edges_in_scope,nodes_in_scope,render_ms,total_ms,fingerprints,notes,renderer,created\n");
}

TEST_F(ComposeRun, WithoutAGpuTheCompositionIsStillSaved) {
  fs::path const no_drivers = dir_.path() / "no-drivers";
  fs::create_directories(no_drivers);
  fs::path const out = dir_.path() / "p.png";
  // Runs the real program as a child process, so the changed environment does not touch this one.
  // LIBGL_DRIVERS_PATH is where Mesa looks for its drivers; pointed at an empty folder, it finds
  // none there.
  auto ran = test::run_program({ORBEL_GRAPH_BIN, "compose", bundle_.string(), "nogpu", "--out", out.string(),
                                "--width", "16", "--height", "9"},
                               {{"LIBGL_DRIVERS_PATH", no_drivers.string()}});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status, 1);
  EXPECT_EQ(ran->out, "");
  // The failure may come when asking for an adapter or one step later when asking for a device, so
  // either message is accepted.
  bool const named = ran->err.find("Error: unsupported: no GPU adapter: ") != std::string::npos ||
                     ran->err.find("Error: unsupported: request_device failed: ") != std::string::npos;
  EXPECT_TRUE(named) << ran->err;
  // Saving comes before the GPU is needed, so the composition exists although no picture was
  // written.
  EXPECT_TRUE(fs::exists(renders("nogpu")));
  EXPECT_FALSE(fs::exists(out));
}

// A saved composition is told what a script's commands are told: values
// drawn otherwise than written, named by their field.
TEST_F(ComposeRun, ASavedCompositionIsToldWhatAScriptIsTold) {
  fs::path const no_drivers = dir_.path() / "no-drivers";
  fs::create_directories(no_drivers);
  std::vector<std::string> const words{ORBEL_GRAPH_BIN, "compose", bundle_.string(), "odd", "--out",
                                       (dir_.path() / "odd.png").string(), "--width", "16", "--height", "9"};
  std::map<std::string, std::string> const env{{"LIBGL_DRIVERS_PATH", no_drivers.string()}};
  // This run is here to create the saved file. Its exit status is not checked, as the composition
  // is stored even when drawing fails.
  ASSERT_TRUE(test::run_program(words, env));
  ASSERT_TRUE(fs::exists(renders("odd")));
  auto odd = saved("odd");
  // Four fields set outside their useful range: an opacity above 1, a negative node size, and a
  // size range whose first end, 10, is above its second, 1.
  odd.style.edge_alpha = 2.0f;
  odd.style.base_node_px = -3.0f;
  odd.style.size.min_px = 10.0f;
  odd.style.size.max_px = 1.0f;
  auto text = compose::composition_to_json(odd);
  ASSERT_TRUE(text);
  put(renders("odd"), *text);
  // The same command again, now loading the edited file. The notes must come out even with no
  // driver to draw with, and they are searched for one by one, so their order is left open.
  auto const ran = test::run_program(words, env);
  ASSERT_TRUE(ran);
  for (std::string_view line :
       {"note: composition `odd`: `style.edge_alpha` 2: edge opacity runs from 0 to 1, so it is drawn at 1\n",
        "note: composition `odd`: `style.base_node_px` -3: a node size below 0 draws no nodes\n",
        "note: composition `odd`: `style.size` 10 to 1: the first size is above the second, so larger values are "
        "drawn smaller\n"})
    EXPECT_NE(ran->err.find(line), std::string::npos) << line << "\n" << ran->err;
}

}  // namespace
}  // namespace orbel::cli
