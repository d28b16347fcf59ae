// Stills and films of a generated layout on the GPU (llvmpipe in CI).
//
//   film_bench [folder]   the bundle and the frames are kept in folder
//
// 1. The frame writer on 1920 × 1080 RGBA frames of a rendered film, at the
//    fastest setting (frames) and at level 6 (stills), beside `gzip -1` and
//    `gzip -6` on the same raw bytes (the zlib floor) and beside ffmpeg's PNG
//    encoder at compression level 1 on the same frames: MB/s of raw pixels
//    and the bytes written. Aim: the writer at 1.5× ffmpeg's speed (ratio at
//    most 0.67) at a size within 10%.
// 2. Film throughput in frames per second at 1080p draft and standard, beside
//    the same frames rendered into a discarding sink: the writer thread is
//    not the bottleneck when the two agree.
// 3. A resumed run over a folder of finished frames (aim: under 1 s).
// 4. Peak memory of stills at 1920 × 1080 and 7680 × 4320: run each alone
//    (--benchmark_filter=still/1920 and still/7680) and compare peak_rss_mb;
//    it should grow with width × tile height, not with the picture.
//
//   ORBEL_BENCH_RENDER_NODES / _EDGES  the layout (100000 / 1000000)
//   ORBEL_BENCH_FILM_FRAMES            frames per film and writer run (24)
//   ORBEL_BENCH_FILM_RESUME_FRAMES     frames of the resumed folder (300)
//   ORBEL_BENCH_FILM_PEERS=0           skips gzip and ffmpeg

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "compose/frame_renderer.hpp"
#include "compose/offline_frame.hpp"
#include "compose/prepare.hpp"
#include "compose/still_job.hpp"
#include "compose/video_job.hpp"
#include "compose_bundle.hpp"
#include "core/png_writer.hpp"
#include "gpu/context.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "store/manifest.hpp"
#include "thread_counts.hpp"

// Measures PNG writing, film rendering, resuming and still rendering over one GPU renderer and one
// prepared scene, held in a single Setup object that the benchmark functions reach through
// setup(). main fills that object in dependency order, renders the raw input frames and times the
// outside programs, and only then registers the rows and hands control to the benchmark library.
// The registered functions copy the shared composition, change its output settings and pass the
// copy to the render jobs, so they must not run before main has filled the shared state. An error
// inside a row skips that row and leaves the others to run.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orbel;
using Clock = std::chrono::steady_clock;

// Size of the writer's input frames and of the film rows. One RGBA frame is 1920 × 1080 × 4 =
// 8,294,400 bytes; ffmpeg is told the same size, because the raw file carries no header to read it
// from.
constexpr std::uint32_t kW = 1920, kH = 1080;

using bench::peak_rss_mb;
using bench::setting;

// Runs a program by its argument vector, stdin and stdout from and to files
// when given; its wall seconds, or a negative number when it failed.
double run_timed(std::vector<std::string> const& args, std::string const& in = {}, std::string const& out = {}) {
  // argv holds pointers into args, so args must stay alive until the spawn call has returned. The
  // cast is needed because posix_spawn takes non-const char pointers, and the closing null marks
  // the end of the list.
  std::vector<char*> argv;
  for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // An empty path leaves that descriptor inherited from this process, so a program without out
  // prints to the benchmark's own stdout.
  if (!in.empty()) posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  if (!out.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The clock starts before the spawn and stops after waitpid, so process start-up counts as part
  // of the peer's time. posix_spawn does not search PATH, so the first argument has to be a full
  // path.
  auto const start = Clock::now();
  pid_t pid = -1;
  int const rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  double const s = std::chrono::duration<double>(Clock::now() - start).count();
  // A program ended by a signal or with a non-zero code gives -1, so callers test for a negative
  // value before they use the time.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// Adds up the .png files directly inside dir, without descending into subfolders. Files left there
// by an earlier run would be counted too, so the caller empties the folder first.
std::uint64_t folder_bytes(fs::path const& dir) {
  std::uint64_t n = 0;
  for (auto const& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".png") n += e.file_size();
  return n;
}

// State shared by main and the benchmark functions. ctx, tc, renderer and frames are each built
// from the one before and are declared in that order; C++ destroys members in reverse, so each
// goes before the one it was built from. Keep the order when adding members.
struct Setup {
  std::optional<gpu::GpuContext> ctx;
  std::optional<gpu::GpuThreadContext> tc;
  std::unique_ptr<compose::OfflineRenderer> renderer;
  std::unique_ptr<compose::GpuFrameRenderer> frames;
  compose::PreparedSceneHandle scene;
  viewmodel::Composition composition;
  std::vector<std::vector<std::uint8_t>> film;  // rendered 1080p frames
  fs::path dir;
  // main overwrites this from ORBEL_BENCH_FILM_FRAMES before a benchmark reads it.
  std::uint64_t film_frames = 24;
};

// The function-local static is built on the first call, and main makes that call before anything
// else. Benchmark functions receive only their state and registered arguments, so this is their
// way to the shared objects.
Setup& setup() {
  static Setup s;
  return s;
}

// Derives a film from the shared composition by copying it, so the camera main has set carries
// over and the shared one stays unchanged. Call it only after main has set the camera.
viewmodel::Composition film_of(viewmodel::Quality q, std::uint32_t w, std::uint32_t h, std::uint64_t frames) {
  viewmodel::Composition c = setup().composition;
  c.output.width = w;
  c.output.height = h;
  c.output.quality = q;
  c.output.format = viewmodel::VideoFormat::Frames;
  c.output.fps = 24;
  // The duration is chosen so that duration × fps gives back the wanted frame count: 24 frames
  // make 1 s, 300 frames make 12.5 s. The 24 here must stay equal to the fps set above.
  c.animation.duration = static_cast<double>(frames) / 24;
  c.animation.script = "at 0s node-glow 0.2\nat 10s node-glow 2";
  return c;
}

// Writes the raw frames main has kept in Setup::film as PNG files, one open, stream and close for
// each frame. No rendering takes place here, so the time is that of encoding and file output.
void BM_FrameWriter(benchmark::State& state, core::PngProfile profile) {
  Setup& s = setup();
  fs::path const out = s.dir / "film-bench-writer";
  fs::create_directories(out);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // Reset on each pass, so file_MB reports the size of one set of frames however many iterations
    // the library chooses.
    bytes = 0;
    for (std::size_t i = 0; i < s.film.size(); ++i) {
      fs::path const path = out / fmt::format("frame-{:06}.png", i);
      // O_TRUNC lets every iteration, and the other profile's row, reuse the same file names
      // without leaving old bytes behind a shorter new file.
      int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      auto stream = core::start_png_stream(fd, kW, kH, core::PngColour::Rgba, profile);
      // The && chain stops at the first step that fails, so finish is not called after a failed
      // write. The descriptor is closed on both paths before the result is tested.
      bool ok = stream && core::png_stream_write(*stream, s.film[i]) && core::png_stream_finish(*stream);
      ::close(fd);
      if (!ok) {
        state.SkipWithError("frame writer failed");
        return;
      }
      bytes += fs::file_size(path);
    }
  }
  // Counts raw pixel bytes and not file bytes, so throughput stays comparable between compression
  // levels: 8 frames are 66,355,200 bytes per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.film.size() * kW * kH * 4));
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

// Runs the same film in two ways. With discard the frames are sampled and rendered one by one and
// their tiles dropped; otherwise render_video_job writes them into a folder. Both use the same
// composition and settings, so the gap between the two rows is the cost of output.
void BM_Film(benchmark::State& state, viewmodel::Quality quality, bool discard) {
  Setup& s = setup();
  auto const c = film_of(quality, kW, kH, s.film_frames);
  compose::RenderSettings const settings = compose::render_settings_for(c.output);
  fs::path const out = s.dir / fmt::format("film-bench-{}", static_cast<int>(quality));
  for (auto _ : state) {
    if (discard) {
      auto timeline = compose::parse_timeline_script(c.animation.script);
      for (std::uint64_t i = 0; i < s.film_frames; ++i) {
        // i / 24.0 is the time of frame i at the fps film_of sets, so frame 12 is sampled at 0.5
        // s.
        auto frame = compose::sample_timeline(*timeline, c, compose::scene_layout_bounds(*s.scene), i / 24.0);
        auto r = s.frames->render_frame(*s.scene, frame, settings, {}, [](compose::RenderedTile const& t) {
          // Keeps the compiler from treating the tile's pixels as unused, though nothing is
          // stored.
          benchmark::DoNotOptimize(t.pixels.data());
          return compose::Status{};
        });
        if (!r) {
          state.SkipWithError(r.error().display().c_str());
          return;
        }
      }
    } else {
      // render_video_job picks up finished frames it finds in the folder, which is what BM_Resume
      // measures. The folder is therefore emptied before each run, or a second run would have
      // little to render. The deletion is kept out of the timing.
      state.PauseTiming();
      fs::remove_all(out);
      state.ResumeTiming();
      auto r = compose::render_video_job(*s.frames, *s.scene, c, settings, out, {});
      if (!r) {
        state.SkipWithError(r.error().display().c_str());
        return;
      }
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(s.film_frames * state.iterations()),
                                             benchmark::Counter::kIsRate);
}

// Times render_video_job on a folder whose frames are already finished. The folder is filled
// first, outside the timed loop, and is kept between runs of the program, so later runs can skip
// that step.
void BM_Resume(benchmark::State& state) {
  Setup& s = setup();
  std::uint64_t const frames = setting("ORBEL_BENCH_FILM_RESUME_FRAMES", 300);
  // A 320 × 180 frame has 1/36 of the pixels of a 1080p one, which keeps filling the folder short.
  auto const c = film_of(viewmodel::Quality::Draft, 320, 180, frames);
  compose::RenderSettings const settings = compose::render_settings_for(c.output);
  fs::path const out = s.dir / "film-bench-resume";
  // Anything other than the full count, such as an empty folder or one made for another frame
  // count, triggers a render before the timing starts.
  if (compose::resumable_frame_count(c, settings, out) != frames) {
    fmt::print("rendering {} frames for the resumed run into {} ...\n", frames, out.string());
    if (auto r = compose::render_video_job(*s.frames, *s.scene, c, settings, out, {}); !r) {
      state.SkipWithError(r.error().display().c_str());
      return;
    }
  }
  std::uint64_t resumed = 0;
  for (auto _ : state) {
    auto r = compose::render_video_job(*s.frames, *s.scene, c, settings, out, {});
    if (!r) {
      state.SkipWithError(r.error().display().c_str());
      return;
    }
    // Reported as a counter so that the row can be checked: it should equal the frame count, and a
    // lower number means the timed run had frames to render.
    resumed = r->resumed;
  }
  state.counters["resumed"] = static_cast<double>(resumed);
}

// Renders one picture of the given size to a PNG and reports three memory figures side by side:
// the bound for one band of rows, the whole picture, and the peak of the process.
void BM_Still(benchmark::State& state, std::uint32_t w, std::uint32_t h) {
  Setup& s = setup();
  auto c = s.composition;
  c.output.width = w;
  c.output.height = h;
  c.output.quality = viewmodel::Quality::Standard;
  compose::RenderSettings const settings = compose::render_settings_for(c.output);
  fs::path const out = s.dir / fmt::format("film-bench-still-{}x{}.png", w, h);
  for (auto _ : state) {
    auto r = compose::render_still_job(*s.frames, *s.scene, c, settings, out, 0, {});
    if (!r) {
      state.SkipWithError(r.error().display().c_str());
      return;
    }
  }
  // Width × band rows × 4 bytes, next to width × height × 4 for the picture. The picture figure is
  // 8.3 MB at 1920 × 1080 and 132.7 MB at 7680 × 4320, sixteen times as much, while the band grows
  // with the width.
  state.counters["band_MB"] =
      static_cast<double>(std::uint64_t{w} * compose::band_rows_bound(settings) * 4) / 1e6;
  state.counters["picture_MB"] = static_cast<double>(std::uint64_t{w} * h * 4) / 1e6;
  // The peak belongs to the whole process and includes what main did earlier, such as the raw
  // frames kept in Setup::film. It cannot fall again, so a larger still run earlier in the same
  // process would hide a smaller one.
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

}  // namespace

int main(int argc, char** argv) {
  Setup& s = setup();
  s.dir = bench::take_folder_argument(argc, argv);
  std::uint64_t const n = setting("ORBEL_BENCH_RENDER_NODES", 100'000);
  std::uint64_t const m = setting("ORBEL_BENCH_RENDER_EDGES", 1'000'000);
  s.film_frames = setting("ORBEL_BENCH_FILM_FRAMES", 24);
  auto dataset = bench::bench_bundle(s.dir, "render-bench", n, m);
  viewmodel::Composition& c = s.composition;
  s.scene = bench::default_prepared_scene(dataset, c);
  auto const& b = s.scene->bounds;
  // The bounds are read as two opposite corners, (b[0], b[1]) and (b[2], b[3]), and the camera
  // goes to their midpoint: corners (-10, 0) and (30, 20) give (10, 10).
  c.camera.center = {(b[0] + b[2]) / 2.0, (b[1] + b[3]) / 2.0};
  // The zoom is computed once, for the output size c has at this point. Copies made later by
  // film_of and BM_Still keep it even though they change width and height.
  c.camera.zoom = compose::fit_zoom(c.output, {{b[0], b[1]}, {b[2], b[3]}});

  auto ctx = gpu::create_headless_gpu_context();
  if (!ctx) bench::die("GPU: " + ctx.error().display());
  // Each object is moved into Setup before the next is made from it, so the next is built from the
  // one that stays and not from a local that has been moved away.
  s.ctx.emplace(std::move(*ctx));
  auto tc = gpu::GpuThreadContext::make(*s.ctx);
  if (!tc) bench::die("GPU: " + tc.error().display());
  s.tc.emplace(std::move(*tc));
  auto renderer = compose::create_offline_renderer(*s.tc, 1'048'576);
  if (!renderer) bench::die("renderer: " + renderer.error().display());
  s.renderer = std::move(*renderer);
  s.frames = std::make_unique<compose::GpuFrameRenderer>(*s.renderer);

  // The writer's input: frames of a draft film, kept raw for the peers.
  std::uint64_t const writer_frames = std::min<std::uint64_t>(s.film_frames, 8);
  // At most 8 frames, because they all stay in memory for the whole run: 8 × 8.3 MB is about 66
  // MB.
  auto const film = film_of(viewmodel::Quality::Draft, kW, kH, writer_frames);
  auto timeline = compose::parse_timeline_script(film.animation.script);
  fs::path const raw_dir = s.dir / "film-bench-raw";
  fs::create_directories(raw_dir);
  fs::path const raw_all = raw_dir / "all.rgba";
  {
    // The enclosing block closes the stream, and so flushes it, before gzip and ffmpeg read the
    // file.
    std::ofstream all(raw_all, std::ios::binary);
    for (std::uint64_t i = 0; i < writer_frames; ++i) {
      auto frame = compose::sample_timeline(*timeline, film, compose::scene_layout_bounds(*s.scene), i * 0.5);
      auto image = compose::render_offline_image(*s.renderer, *s.scene, frame, compose::render_settings_for(film.output), {});
      if (!image) bench::die("render: " + image.error().display());
      // The pixels are written out before the next line moves them into Setup::film; after that
      // move the image no longer holds them.
      all.write(reinterpret_cast<char const*>(image->pixels.data()), static_cast<std::streamsize>(image->pixels.size()));
      s.film.push_back(std::move(image->pixels));
    }
  }
  double const raw_mb = static_cast<double>(writer_frames) * kW * kH * 4 / 1e6;

  benchmark::RegisterBenchmark("writer/frames_level1", BM_FrameWriter, core::PngProfile::Frame)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("writer/still_level6", BM_FrameWriter, core::PngProfile::Still)
      ->Unit(benchmark::kMillisecond);
  // Each pair is a row and the baseline its time is divided by. Rows are named by string, so a
  // renamed benchmark must be renamed here as well.
  std::vector<std::pair<std::string, std::string>> pairs{{"writer/still_level6", "writer/frames_level1"}};
  std::string sizes;
  if (bench::peers_enabled("ORBEL_BENCH_FILM_PEERS")) {
    for (int level : {1, 6}) {
      fs::path const gz = raw_dir / fmt::format("all.{}.gz", level);
      // With -c gzip writes to stdout, which run_timed sends to the .gz file. The raw file comes
      // in on stdin and is left in place for the next level and for ffmpeg.
      double const t = run_timed({"/usr/bin/gzip", fmt::format("-{}", level), "-c"}, raw_all.string(), gz.string());
      if (t < 0) {
        fmt::print("gzip did not run\n");
        continue;
      }
      bench::register_measured(fmt::format("gzip_{}", level), t);
      sizes += fmt::format("  gzip -{} {:.2f} MB", level, static_cast<double>(fs::file_size(gz)) / 1e6);
    }
    fs::path const ff = s.dir / "film-bench-ffmpeg";
    // Emptied so that folder_bytes counts only the frames of this run.
    fs::remove_all(ff);
    fs::create_directories(ff);
    // Raw video has no header, so pixel format and size are given ahead of the input, which is
    // read from stdin. The same bytes went to the frame writer.
    double const t = run_timed({"/usr/bin/ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                fmt::format("{}x{}", kW, kH), "-i", "-", "-c:v", "png", "-compression_level", "1",
                                "-f", "image2", (ff / "%06d.png").string()},
                               raw_all.string());
    if (t < 0) {
      fmt::print("ffmpeg did not run (scripts/install-deps.sh)\n");
    } else {
      bench::register_measured("ffmpeg_png_level1", t);
      pairs.push_back({"writer/frames_level1", "ffmpeg_png_level1"});
      sizes += fmt::format("  ffmpeg {:.2f} MB", static_cast<double>(folder_bytes(ff)) / 1e6);
    }
    pairs.push_back({"writer/frames_level1", "gzip_1"});
    pairs.push_back({"writer/still_level6", "gzip_6"});
  }

  // Registers each quality twice, once writing files and once discarding, and pairs the two.
  // Iterations(1) fixes a single pass, since one pass already covers a whole film.
  for (auto [q, name] : {std::pair{viewmodel::Quality::Draft, "draft"}, std::pair{viewmodel::Quality::Standard, "standard"}}) {
    std::string const film_name = fmt::format("film/{}/1920x1080", name);
    std::string const render_name = fmt::format("render_only/{}/1920x1080", name);
    benchmark::RegisterBenchmark(film_name.c_str(), BM_Film, q, false)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark(render_name.c_str(), BM_Film, q, true)->Unit(benchmark::kMillisecond)->Iterations(1);
    pairs.push_back({film_name, render_name});
  }
  benchmark::RegisterBenchmark("film/resumed", BM_Resume)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("still/1920x1080", BM_Still, 1920u, 1080u)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("still/7680x4320", BM_Still, 7680u, 4320u)->Unit(benchmark::kMillisecond)->Iterations(1);

  // The command line is parsed only here, after the scene, the raw frames and the peer runs. A
  // --benchmark_filter therefore selects rows but does not shorten the preparation.
  benchmark::Initialize(&argc, argv);
  // The closure refers to locals of main, which stay alive until the run below has ended.
  bench::RatioReporter reporter(pairs, [&] {
    fmt::print("writer input {:.1f} MB raw ({} frames of {}x{});{}\n", raw_mb, writer_frames, kW, kH, sizes);
    fmt::print("aims: frames_level1 / ffmpeg at most 0.67 with file_MB within 10% of ffmpeg's; film / render_only "
               "near 1.0 (the writer never the bottleneck); film/resumed under 1000 ms; still peak_rss_mb growing "
               "with band_MB, not picture_MB\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
