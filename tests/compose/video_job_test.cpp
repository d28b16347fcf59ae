/*
 * Runs whole films through render_video_job with a fake renderer and checks what ends up on disk.
 * A film leaves numbered PNG frames and manifest.json in its folder and a report beside it. The
 * manifest holds a key made from the composition and render settings; when it matches, a later run
 * reuses the frames already there. State therefore passes between runs through the folder alone,
 * and tests of resuming call run() more than once on the same one. The times recorded by the fake
 * renderer show which frames were rendered rather than reused.
 */
#include "compose/video_job.hpp"

#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "compose/compose_fixture.hpp"
#include "compose/fake_frame_renderer.hpp"
#include "compose/png_decode.hpp"
#include "compose/still_job.hpp"

namespace orbel::compose {
namespace {

namespace fs = std::filesystem;
using testing::FakeFrameRenderer;
using testing::ScratchDir;
using testing::slurp;

// Expected pixels come from fake_picture, which takes a size and a time, so the scene's contents
// play no part in them.
PreparedScene small_scene() {
  PreparedScene s;
  s.edges.assign(10, 0);
  s.draw_order.assign(4, 0);
  return s;
}

// Frames is the format used throughout because the MP4 formats are turned down with a message, as
// RefusalsCreateNothing checks.
viewmodel::Composition film(double duration, double fps) {
  viewmodel::Composition c;
  c.schema = 1;
  c.name = "clip";
  c.output.width = 12;
  c.output.height = 8;
  c.output.quality = viewmodel::Quality::Draft;
  c.output.format = viewmodel::VideoFormat::Frames;
  c.output.fps = fps;
  c.animation.duration = duration;
  return c;
}

// Settings are worked out anew from c.output, so a test that alters the output gets settings to
// match without further steps.
Result<VideoReport> run(FakeFrameRenderer& r, viewmodel::Composition const& c, fs::path const& folder,
                        FrameHooks hooks = {}) {
  return render_video_job(r, small_scene(), c, render_settings_for(c.output), folder, hooks);
}

// directory_iterator gives names in no set order; a set makes two listings comparable.
std::set<std::string> names_in(fs::path const& folder) {
  std::set<std::string> out;
  for (auto const& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

TEST(ManifestKey, HashAndText) {
  // Pinned by value because the key is kept on disk between runs: with a different hash, folders
  // written earlier would no longer match and their frames would be rendered again.
  EXPECT_EQ(fmt::format("{:016x}", fnv1a64("")), "cbf29ce484222325");
  EXPECT_EQ(fmt::format("{:016x}", fnv1a64("a")), "af63dc4c8601ec8c");
  auto const c = film(2.5, 24);
  auto text = manifest_key_text(c, render_settings_for(c.output));
  ASSERT_TRUE(text);
  // The name is blanked before the text is made, which is why a rename can still resume. The
  // format is not taken over as it stands either: this film asks for Frames, yet the text says
  // h264.
  EXPECT_TRUE(text->starts_with("1.4.0|{\"schema\":1,\"name\":\"\","));
  EXPECT_TRUE(text->ends_with("}|[12, 8]|1|Some(1500000)|16|1048576|60")) << *text;
  EXPECT_NE(text->find("\"format\":\"h264\""), std::string::npos);
  auto key = manifest_key(c, render_settings_for(c.output));
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, fmt::format("{:016x}", fnv1a64(*text)));

  // What does not reach the pixels leaves the key alone; the look changes it.
  auto renamed = c;
  renamed.name = "other";
  renamed.output.keep_frames = true;
  renamed.time = 4;
  EXPECT_EQ(manifest_key(renamed, render_settings_for(c.output)), key);
  auto brighter = c;
  brighter.look.exposure = 1;
  EXPECT_NE(manifest_key(brighter, render_settings_for(c.output)), key);
  // Quality reaches the key through the settings as well: against the Draft text above, the 1
  // becomes 2, Some(1500000) becomes None and 16 becomes 32.
  auto standard = c;
  standard.output.quality = viewmodel::Quality::Standard;
  EXPECT_TRUE(manifest_key_text(standard, render_settings_for(standard.output))->ends_with("|2|None|32|1048576|60"));
}

TEST(VideoJob, FrameCountNamesAndTimes) {
  struct Case {
    double duration, fps;
    std::uint64_t frames;
  };
  // The count is duration times fps, rounded up: 2.5 * 24 = 60, 0.01 * 30 = 0.3 gives 1, and 0.5 *
  // 5 = 2.5 gives 3. Even a very short film thus has one frame.
  for (Case c : {Case{2.5, 24, 60}, Case{0.01, 30, 1}, Case{0.5, 5, 3}}) {
    ScratchDir dir;
    fs::path const folder = dir / "shots";
    FakeFrameRenderer r;
    std::vector<FrameProgress> progress;
    auto report = run(r, film(c.duration, c.fps), folder, {.progress = [&](FrameProgress const& p) {
                        progress.push_back(p);
                      }});
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->frames, c.frames);
    ASSERT_EQ(r.times.size(), c.frames);
    for (std::uint64_t i = 0; i < c.frames; ++i) {
      // Times come from the frame's index, not from adding up steps, so no rounding error builds
      // up over a long film.
      EXPECT_DOUBLE_EQ(r.times[i], static_cast<double>(i) / c.fps);
      EXPECT_TRUE(fs::is_regular_file(folder / fmt::format("frame-{:06}.png", i))) << i;
    }
    EXPECT_EQ(names_in(folder).size(), c.frames + 1) << "frames and manifest.json, nothing partial";
    EXPECT_TRUE(fs::exists(folder / "manifest.json"));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(progress.back().finishing);
    // The closing call carries the frame count itself, one past the last index, so a listener must
    // not use it as an index.
    EXPECT_EQ(progress.back().frame, c.frames);
    EXPECT_FLOAT_EQ(progress.back().fraction, 1.0f);
  }
  // Six digits is a minimum width; a longer number is written whole rather than cut.
  EXPECT_EQ(frame_file_name(1234567), "frame-1234567.png");
}

TEST(VideoJob, FramesDecodeToTheRenderedPictures) {
  ScratchDir dir;
  FakeFrameRenderer r;
  // Neither 12 nor 8 is a multiple of the tile size, which leaves 2 columns and 2 rows over, so
  // smaller tiles at the right and bottom edges are covered too.
  r.tile_width = 5;
  r.tile_height = 3;
  auto const c = film(0.5, 4);  // frames at 0, 0.25
  ASSERT_TRUE(run(r, c, dir / "shots"));
  for (int i = 0; i < 2; ++i) {
    auto px = testing::decode_png_file(dir / "shots" / frame_file_name(i));
    ASSERT_TRUE(px) << i;
    EXPECT_TRUE(px->rgba == testing::fake_picture(12, 8, i * 0.25)) << i;
  }
}

TEST(VideoJob, ResumesAfterACancellation) {
  ScratchDir dir;
  fs::path const folder = dir / "shots";
  auto const c = film(1, 24);
  FakeFrameRenderer first;
  // The hook reads the renderer's own counter, so the stop falls after ten whole frames out of 24.
  auto cancelled = run(first, c, folder, {.is_cancelled = [&] { return first.finished == 10; }});
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(ComposeError::Kind::Cancelled));
  EXPECT_FALSE(fs::exists(dir / "shots.render.json")) << "no report for a cancelled film";
  // Frames count only under a matching manifest, so this also shows that the manifest is written
  // before the film is complete.
  EXPECT_EQ(resumable_frame_count(c, render_settings_for(c.output), folder), 10u);

  // A rename and a keep_frames switch still resume.
  auto renamed = c;
  renamed.name = "clip 2";
  renamed.output.keep_frames = true;
  FakeFrameRenderer second;
  auto report = run(second, renamed, folder);
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->resumed, 10u);
  // 24 - 10 = 14 frames are left, and the first of them is index 10, at 10/24 s.
  EXPECT_EQ(second.times.size(), 14u);
  EXPECT_DOUBLE_EQ(second.times.front(), 10.0 / 24);

  // Everything there: all reused, nothing rendered.
  FakeFrameRenderer third;
  auto again = run(third, c, folder);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->resumed, again->frames);
  EXPECT_EQ(again->render_ms, 0.0);
  EXPECT_FALSE(again->sampled);
  EXPECT_TRUE(third.times.empty());
}

TEST(VideoJob, ANewKeyRendersEverythingAndDropsFramesItWouldTrust) {
  ScratchDir dir;
  fs::path const folder = dir / "shots";
  auto const c = film(0.5, 10);  // 5 frames
  FakeFrameRenderer r;
  ASSERT_TRUE(run(r, c, folder));
  { std::ofstream(folder / "frame-000007.png") << "beyond the count"; }
  // Read before the second run, which replaces the file.
  std::string const old_manifest = slurp(folder / "manifest.json");

  auto changed = c;
  changed.look.exposure = 0.5;
  FakeFrameRenderer observer;
  std::set<std::string> at_first_frame;
  observer.on_tile = [&](RenderedTile const&) {
    // The set is empty only until the first tile arrives, so the listing is taken once, while the
    // new film has barely begun. Later tiles leave it alone.
    if (at_first_frame.empty()) at_first_frame = names_in(folder);
  };
  auto report = run(observer, changed, folder);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->resumed, 0u);
  EXPECT_EQ(observer.times.size(), 5u);
  // A folder that holds only an earlier film is replaced whole once the new
  // one is done: while it renders, the earlier film is there as it was, so
  // that a stop leaves it.
  std::set<std::string> const earlier{"manifest.json",    "frame-000000.png", "frame-000001.png", "frame-000002.png",
                                      "frame-000003.png", "frame-000004.png", "frame-000007.png"};
  EXPECT_EQ(at_first_frame, earlier) << "the earlier film stays whole while the new one renders";
  EXPECT_NE(slurp(folder / "manifest.json"), old_manifest);
  std::set<std::string> const now{"manifest.json", "frame-000000.png", "frame-000001.png", "frame-000002.png",
                                  "frame-000003.png", "frame-000004.png"};
  EXPECT_EQ(names_in(folder), now) << "the earlier film's frame past the new count went with it";
}

TEST(VideoJob, ManifestsThatDoNotMatchAreNotResumed) {
  // Text that is not JSON, an object without a key, an array and a key that is not a string must
  // all count as no match rather than as an error.
  for (std::string manifest : {"not json", R"({"kind":"orbel-frames"})", R"(["key"])", R"({"key":7})"}) {
    ScratchDir dir;
    fs::path const folder = dir / "shots";
    auto const c = film(0.2, 10);  // 2 frames
    fs::create_directories(folder);
    { std::ofstream(folder / "manifest.json") << manifest; }
    { std::ofstream(folder / "frame-000000.png") << "stale"; }
    // The stale file has the right name and is a regular file, so nothing but the manifest keeps
    // it from being reused.
    EXPECT_EQ(resumable_frame_count(c, render_settings_for(c.output), folder), 0u) << manifest;
    FakeFrameRenderer r;
    auto report = run(r, c, folder);
    ASSERT_TRUE(report) << manifest;
    EXPECT_EQ(report->resumed, 0u);
    EXPECT_EQ(r.times.size(), 2u);
    // The run has put a proper manifest in place of the bad one, so the next run could resume.
    EXPECT_TRUE(manifest_key_matches(folder, *manifest_key(c, render_settings_for(c.output))));
  }
  ScratchDir empty;
  EXPECT_EQ(resumable_frame_count(film(1, 1), render_settings_for(film(1, 1).output), empty.path()), 0u);
}

TEST(VideoJob, RegularFilesAreReusedAndFoldersRenderedOver) {
  ScratchDir dir;
  fs::path const folder = dir / "shots";
  auto const c = film(0.5, 10);  // 5 frames
  FakeFrameRenderer r;
  ASSERT_TRUE(run(r, c, folder));
  fs::remove(folder / "frame-000002.png");
  { std::ofstream(folder / "frame-000002.png"); }  // empty, still reused
  fs::remove(folder / "frame-000003.png");
  fs::create_directory(folder / "frame-000003.png");
  // Of the 5 names, the empty file counts and the directory does not: reuse asks for a regular
  // file and does not look at its contents.
  EXPECT_EQ(resumable_frame_count(c, render_settings_for(c.output), folder), 4u);
  FakeFrameRenderer again;
  auto report = run(again, c, folder);
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().is(ComposeError::Kind::Io));
  EXPECT_EQ(report.error().text(), (folder / "frame-000003.png").string());
  // Frames 0, 1, 2 and 4 are reused. Frame 3 is rendered, but cannot take the place of a
  // directory, and the job ends with that path in the error.
  EXPECT_EQ(again.times.size(), 1u);
  EXPECT_EQ(fs::file_size(folder / "frame-000002.png"), 0u);
}

TEST(VideoJob, RefusalsCreateNothing) {
  struct Case {
    viewmodel::VideoFormat format;
    double duration, fps;
    char const* message;
  };
  // NaN has a case of its own because it passes a check such as `fps <= 0`: comparisons with it
  // are false.
  for (Case c : {Case{viewmodel::VideoFormat::Hevc, 1, 30, "HEVC (MP4) needs the macOS video encoder; choose PNG frames"},
                 Case{viewmodel::VideoFormat::H264, 1, 30, "H.264 (MP4) needs the macOS video encoder; choose PNG frames"},
                 Case{viewmodel::VideoFormat::Frames, 0, 30, "a video needs a length and a frame rate"},
                 Case{viewmodel::VideoFormat::Frames, 1, NAN, "a video needs a length and a frame rate"}}) {
    ScratchDir dir;
    auto f = film(c.duration, c.fps);
    f.output.format = c.format;
    FakeFrameRenderer r;
    auto refused = run(r, f, dir / "shots");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), c.message);
    // Refusal has to come before the folder is made, so that a rejected request leaves no trace.
    EXPECT_FALSE(fs::exists(dir / "shots"));
  }
  ScratchDir dir;
  auto big = film(1, 30);
  // One picture of this size at 4 bytes a pixel is 64,000,000 bytes, still under the budget of 64
  // << 20 = 67,108,864. The job is refused because it counts more than that single buffer.
  big.output.width = big.output.height = 4000;
  FakeFrameRenderer r;
  auto over = render_video_job(r, small_scene(), big, render_settings_for(big.output), dir / "shots", {},
                               core::MemoryBudget(64 << 20));
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().display().find("render frames"), std::string::npos) << over.error().display();
  EXPECT_FALSE(fs::exists(dir / "shots"));
}

TEST(VideoJob, ReportBesideTheFolder) {
  ScratchDir dir;
  FakeFrameRenderer r;
  auto const c = film(0.2, 10);
  // The report's name replaces the folder's extension, so "clip" and "clip.take" both lead to
  // clip.render.json and the second run overwrites the first one's report.
  for (char const* name : {"clip", "clip.take"}) {
    auto report = run(r, c, dir / name);
    ASSERT_TRUE(report) << name;
  }
  std::string const text = slurp(dir / "clip.render.json");
  EXPECT_EQ(text.back(), '}');
  std::size_t at = 0;
  for (char const* key : {"output", "format", "composition", "frames", "fps", "duration", "size", "supersample",
                          "resumed", "frames_dir", "sampled", "edges_in_scope", "nodes_in_scope", "render_ms",
                          "total_ms", "fingerprints", "notes", "renderer", "created"}) {
    // Searching on from the previous hit makes the order of the keys part of the check, and the
    // newline and two spaces in the pattern hold each key to a line of its own at the top level.
    std::size_t const found = text.find(fmt::format("\n  \"{}\": ", key), at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_NE(text.find("\"output\": \"" + (dir / "clip.take").string() + "\""), std::string::npos)
      << "clip.take's report replaced clip's";
  EXPECT_NE(text.find("\"format\": \"frames\""), std::string::npos);
  EXPECT_NE(text.find("\"sampled\": null"), std::string::npos);
  EXPECT_NE(text.find("\"fingerprints\": {}"), std::string::npos);
  EXPECT_NE(text.find("\"notes\": []"), std::string::npos);
}

TEST(VideoJob, AFolderAtAPartialNameFailsNamingIt) {
  ScratchDir dir;
  fs::path const folder = dir / "shots";
  auto const c = film(1, 10);
  // A frame is written under its .partial name first, so a directory with that name stops the film
  // at frame 5.
  fs::create_directories(folder / "frame-000005.png.partial");
  FakeFrameRenderer r;
  auto report = run(r, c, folder);
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().is(ComposeError::Kind::Io));
  EXPECT_EQ(report.error().text(), (folder / "frame-000005.png.partial").string());
  // Frames finished before the failure stay in the folder.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(fs::is_regular_file(folder / frame_file_name(i))) << i;
}

}  // namespace
}  // namespace orbel::compose
