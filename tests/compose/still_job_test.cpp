/*
 * Runs still jobs with a fake renderer in a scratch folder and checks the picture, the report
 * beside it and what stays on disk after a failure. Small helpers supply a scene and a
 * composition, and a local render() derives the settings from the composition's output before
 * calling the job. Hooks and the fake's tile callback let the tests look at the folder in the
 * middle of a job or stop it there. The size limit is also checked against the video job, which
 * must refuse with the same words.
 */
#include "compose/still_job.hpp"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "compose/compose_fixture.hpp"
#include "compose/fake_frame_renderer.hpp"
#include "compose/video_job.hpp"
#include "compose/png_decode.hpp"
#include "core/json/json.hpp"
#include "core/leftovers.hpp"

namespace orbel::compose {
namespace {

namespace fs = std::filesystem;
using testing::FakeFrameRenderer;
using testing::ScratchDir;
using testing::slurp;

// The scene's edges and nodes are all zeros; the tests rely on how many there are, which the
// report gives back as edges_in_scope and nodes_in_scope.
PreparedScene scene_with(std::size_t edges, std::size_t nodes = 5) {
  PreparedScene s;
  s.edges.assign(edges, 0);
  s.draw_order.assign(nodes, 0);
  s.notes = {std::string(kDifferenceMapNote)};
  s.fingerprints = {{"layout:main", "abc"}, {"analysis:leiden", "def"}};
  return s;
}

viewmodel::Composition composition(std::uint32_t w, std::uint32_t h, viewmodel::Quality q) {
  viewmodel::Composition c;
  c.schema = 1;
  c.name = "pic";
  c.output.width = w;
  c.output.height = h;
  c.output.quality = q;
  return c;
}

// Takes the job's default memory budget; a test that needs a tighter one calls render_still_job
// itself.
Result<RenderReport> render(FakeFrameRenderer& r, PreparedScene const& scene, viewmodel::Composition const& c,
                            fs::path const& out, double time = 0, RenderHooks hooks = {}) {
  return render_still_job(r, scene, c, render_settings_for(c.output), out, time, hooks);
}

TEST(RenderReportPath, ReplacesTheExtension) {
  struct Case {
    char const* output;
    char const* report;
  };
  // Only the last extension is replaced, so a.b.png keeps its `a.b`. The leading dot of `.hidden`
  // does not begin an extension, as in std::filesystem, so the suffix is appended there. A
  // trailing slash is dropped first, which puts a folder's report beside the folder instead of in
  // it.
  for (Case c : {Case{"/tmp/a/b.png", "/tmp/a/b.render.json"}, Case{"/tmp/a/b", "/tmp/a/b.render.json"},
                 Case{"out", "out.render.json"}, Case{"clip.take", "clip.render.json"},
                 Case{"a.b.png", "a.b.render.json"}, Case{"dir/.hidden", "dir/.hidden.render.json"},
                 Case{"dir/film/", "dir/film.render.json"}, Case{"film/", "film.render.json"}})
    EXPECT_EQ(render_report_path(c.output), fs::path(c.report)) << c.output;
}

TEST(StillJob, SamplingStrideFollowsQualityAndScope) {
  struct Case {
    viewmodel::Quality quality;
    std::size_t edges;
    std::optional<std::uint64_t> sampled;
  };
  ScratchDir dir;
  // For a draft, 3,000,001 edges give 3, which is 3,000,001 / 1,500,000 rounded up, while exactly
  // 1,500,000 edges leave `sampled` empty. Standard quality does not sample even at the larger
  // count.
  for (Case c : {Case{viewmodel::Quality::Draft, 3'000'001, 3}, Case{viewmodel::Quality::Draft, 1'500'000, {}},
                 Case{viewmodel::Quality::Standard, 3'000'001, {}}}) {
    FakeFrameRenderer r;
    auto report = render(r, scene_with(c.edges), composition(8, 8, c.quality), dir / "s.png");
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->sampled, c.sampled) << c.edges;
    EXPECT_EQ(report->edges_in_scope, c.edges);
  }
}

TEST(StillJob, WritesThePictureThenItsReportBesideIt) {
  ScratchDir dir;
  fs::path const out = dir / "b.png";
  FakeFrameRenderer r;
  // Tiles count in output pixels: 40 / 16 and 24 / 10 both round up to 3, which makes the nine
  // tiles expected below. Cutting the supersampled 80 by 48 would give 25.
  r.tile_width = 16;
  r.tile_height = 10;
  int seen = 0;
  // The one entry of the folder while it renders: a temporary of ours.
  auto growing = [&] {
    std::vector<fs::path> entries;
    for (auto const& e : fs::directory_iterator(dir.path())) entries.push_back(e.path());
    return entries.size() == 1 && core::is_own_temporary_name(entries[0].filename().string()) &&
           entries[0].filename().string().starts_with(".b.png.");
  };
  // A tile counts only if the hidden temporary is the folder's sole entry and the final name does
  // not exist yet. Reaching 9 therefore means that this held at every tile, and that the report
  // had not been started either.
  r.on_tile = [&](RenderedTile const&) { seen += growing() && !fs::exists(out); };
  auto c = composition(40, 24, viewmodel::Quality::Standard);
  auto report = render(r, scene_with(12), c, out, 1.5);
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(seen, 9) << "the picture grows under its hidden name";
  auto pixels = testing::decode_png_file(out);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width, 40u) << "the output size, not the supersampled one";
  EXPECT_EQ(pixels->height, 24u);
  EXPECT_TRUE(pixels->rgba == testing::fake_picture(40, 24, 1.5));

  EXPECT_EQ(report->size, (std::array<std::uint32_t, 2>{40, 24}));
  EXPECT_EQ(report->supersample, 2u);
  EXPECT_EQ(report->tiles, 9u);
  EXPECT_EQ(report->time, 1.5);
  EXPECT_EQ(report->output, out);
  EXPECT_EQ(report->nodes_in_scope, 5u);
  EXPECT_EQ(report->renderer.accumulation, "f32");

  std::string const text = slurp(dir / "b.render.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}') << "no final line break";
  // The file must equal a fresh serialisation of the returned report, so the caller and the disk
  // hold the same values.
  EXPECT_EQ(text, render_report_json(*report).value());
  std::size_t at = 0;
  for (char const* key : {"output", "composition", "time", "size", "supersample", "sampled", "edges_drawn",
                          "nodes_drawn", "edges_in_scope", "nodes_in_scope", "tiles", "render_ms", "fingerprints",
                          "notes", "renderer", "created"}) {
    // Each search starts where the previous key was found, so a key out of order is missed and
    // fails. The line break and the two spaces tie the match to the top level; keys of the nested
    // composition, such as its own `name`, sit deeper.
    std::size_t const found = text.find(fmt::format("\n  \"{}\": ", key), at);
    ASSERT_NE(found, std::string::npos) << key << " missing or out of order";
    at = found;
  }
  EXPECT_NE(text.find("\"sampled\": null"), std::string::npos);
  EXPECT_NE(text.find("\"name\": \"pic\""), std::string::npos) << "the composition nested whole";
}

TEST(StillJob, ReportDetails) {
  ScratchDir dir;
  FakeFrameRenderer r;
  r.f16 = true;
  // The output has no extension, so the report's suffix is appended to `out`. The time is NaN,
  // which JSON cannot express, and it is written as null.
  auto report = render(r, scene_with(3), composition(4, 4, viewmodel::Quality::Draft), dir / "out",
                       std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(report) << report.error().display();
  std::string const text = slurp(dir / "out.render.json");
  EXPECT_NE(text.find("\"time\": null"), std::string::npos);
  EXPECT_NE(text.find("\"accumulation\": \"f16\""), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "out"));
}

TEST(StillJob, FailuresLeaveNoPartialFileAndKeepAnEarlierPicture) {
  ScratchDir dir;
  fs::path const out = dir / "b.png";
  auto const c = composition(20, 20, viewmodel::Quality::Draft);
  FakeFrameRenderer r;
  ASSERT_TRUE(render(r, scene_with(3), c, out));
  // Kept as bytes, so that the comparisons after the cancelled job notice any rewrite of the
  // picture or the report.
  std::string const picture = slurp(out), report = slurp(dir / "b.render.json");

  RenderHooks cancel;
  int calls = 0;
  // The first two polls answer no and the third cancels, so the job is stopped after it has passed
  // some of its checks and not at the very first.
  cancel.is_cancelled = [&] { return ++calls > 2; };
  auto cancelled = render(r, scene_with(3), c, out, 0, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(ComposeError::Kind::Cancelled));
  EXPECT_FALSE(fs::exists(dir / ".b.png.partial"));
  EXPECT_EQ(slurp(out), picture);
  EXPECT_EQ(slurp(dir / "b.render.json"), report);

  auto bad_script = c;
  bad_script.animation.script = "at 0s nonsense 3";
  // Writes to a name of its own, x.png, so that the last check of this test can show that a
  // refused script created no picture.
  auto refused = render(r, scene_with(3), bad_script, dir / "x.png");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("animation: ")) << refused.error().display();

  fs::path const missing = dir / "no-such-folder" / "b.png";
  auto io = render(r, scene_with(3), c, missing);
  ASSERT_FALSE(io);
  EXPECT_TRUE(io.error().is(ComposeError::Kind::Io));
  // The error names the path the caller asked for, not the temporary that could not be created.
  EXPECT_EQ(io.error().text(), missing.string());

  // A name that cannot be taken (a folder holding files sits there): refused
  // in words before the picture or its report moves, and the temporaries go
  // with the failure.
  fs::create_directories(dir / "taken.png" / "inside");
  auto blocked = render(r, scene_with(3), c, dir / "taken.png");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().display().find((dir / "taken.png").string() + " is a folder, not a file"),
            std::string::npos)
      << blocked.error().display();
  EXPECT_FALSE(fs::exists(dir / "taken.render.json"));
  // The earlier failures used the same folder, so this scan also catches temporaries they might
  // have left behind.
  for (auto const& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".orbel-"), std::string::npos) << entry.path();

  auto big = composition(4000, 4000, viewmodel::Quality::Draft);
  // The budget is 1 MiB, against 64,000,000 bytes for 4000 by 4000 pixels at four bytes each. The
  // refusal must name the render band and leave no file.
  auto over = render_still_job(r, scene_with(3), big, render_settings_for(big.output), dir / "big.png", 0, {},
                               core::MemoryBudget(1 << 20));
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().display().find("render band"), std::string::npos) << over.error().display();
  EXPECT_FALSE(fs::exists(dir / ".big.png.partial"));
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

// Stills and films take the cap of every image this system renders, 2^30
// pixels (the canvas render's), refused before anything is reserved or
// created; 65,535 × 65,535 once passed here while the render refused it.
TEST(StillJob, OutputsOf2To30PixelsOrMoreAreRefusedFirst) {
  ScratchDir dir;
  FakeFrameRenderer r;
  struct Size {
    std::uint32_t w, h;
  };
  // 32,768 × 32,768 is exactly 2^30, the first count refused, and 2^30 × 1 reaches it with a
  // single row. The last size has 8,589,934,590 pixels, more than 32 bits can hold, so the product
  // needs a wider type.
  for (Size const size : {Size{65'535, 65'535}, Size{32'768, 32'768}, Size{1u << 30, 1}, Size{4'294'967'295u, 2}}) {
    SCOPED_TRACE(fmt::format("{}x{}", size.w, size.h));
    auto const c = composition(size.w, size.h, viewmodel::Quality::Draft);
    auto still = render(r, scene_with(3), c, dir / "big.png");
    ASSERT_FALSE(still);
    EXPECT_EQ(still.error().display(),
              fmt::format("image of {}×{} pixels is too large (at most 1073741823 pixels)", size.w, size.h));
    EXPECT_FALSE(fs::exists(dir / ".big.png.partial"));
    auto film = c;
    // Frames go to a folder, so a film refused too late would show up as a `frames` folder.
    film.output.format = viewmodel::VideoFormat::Frames;
    auto frames = render_video_job(r, scene_with(3), film, render_settings_for(film.output), dir / "frames", {});
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().display(), still.error().display());
    EXPECT_FALSE(fs::exists(dir / "frames"));
  }
  // The largest size tried that passes: 32,768 × 32,767 is 1,073,709,056, below the limit of
  // 1,073,741,823. The check is an upper bound only, so 0 by 0 passes it too.
  EXPECT_TRUE(check_output_size(32'768, 32'767));
  EXPECT_TRUE(check_output_size(0, 0));
}

// The temporary's name cannot be foreseen, and a link planted at the name
// an earlier version used is neither followed nor taken away.
TEST(StillJob, APlantedLinkAtATemporaryNameIsNotFollowed) {
  ScratchDir dir;
  fs::path const victim = dir / "victim.txt";
  { std::ofstream(victim) << "precious"; }
  // The job runs in this process, so getpid() here gives the same number that the job would see.
  fs::path const planted = dir / fmt::format(".b.png.partial-{}", ::getpid());
  fs::create_symlink(victim, planted);
  FakeFrameRenderer r;
  ASSERT_TRUE(render(r, scene_with(3), composition(8, 8, viewmodel::Quality::Draft), dir / "b.png"));
  EXPECT_EQ(slurp(victim), "precious");
  // is_symlink looks at the link itself, not at its target, so this fails if the link was removed
  // or replaced by a file.
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_FALSE(fs::is_symlink(dir / "b.png"));
}

}  // namespace
}  // namespace orbel::compose
