// encode_png of one RGBA frame beside Pillow's PNG writer (python3-pil) at
// compress_level 6 on the same pixels, both measured in this run: throughput
// in MB/s of raw pixels and the file sizes, on one thread and on all.
//
//   png_encode_bench [FOLDER] [benchmark flags]
//
// The frame is FOLDER/frame.rgba (raw 8-bit RGBA, PNG_BENCH_SIZE pixels
// square, default 4096) when it exists: bench/png_render_bench.sh writes a
// real render there. Otherwise a stand-in frame is made: a dark background
// with soft discs and lines, as the canvas draws.

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/random.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "core/png_writer.hpp"
#include "thread_counts.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::core::PngColour;

// Times the PNG encoder on one RGBA frame held in globals, which the benchmark function reads
// because it is passed only its state. main fills the size and pixels first, registers the
// one-thread and all-thread rows, runs the Pillow peer on the same frame file, and only then
// starts the benchmarks. Each run leaves its output size in a global, which the reporter's
// callback compares with Pillow's.
std::uint32_t g_size = 4096;
std::vector<std::uint8_t> g_frame;
std::size_t g_our_bytes = 0;

// The fixed seed makes the frame depend on size alone, so runs of equal size encode the same
// pixels. size must be above zero because coordinates are drawn modulo it.
std::vector<std::uint8_t> stand_in_frame(std::uint32_t size) {
  // Widened before multiplying: at size 32768 the product is 2^32, which 32 bits can't hold.
  std::vector<std::uint8_t> px(std::size_t{size} * size * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = 8;
    px[i + 1] = 10;
    px[i + 2] = 14;
    px[i + 3] = 255;
  }
  orbel::core::Xoshiro256 rng(5);
  // Blends c over the pixel with weight a and ignores points outside the frame, so callers needn't
  // clip. Alpha stays 255. Red 8 under 90 at 0.25 becomes 28.5, stored as 28.
  auto put = [&](std::int64_t x, std::int64_t y, std::array<std::uint8_t, 3> c, float a) {
    if (x < 0 || y < 0 || x >= size || y >= size) return;
    std::size_t const i = (static_cast<std::size_t>(y) * size + static_cast<std::size_t>(x)) * 4;
    for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>(px[i + k] * (1 - a) + c[k] * a);
  };
  for (int e = 0; e < 40000; ++e) {
    double const x0 = rng.next() % size, y0 = rng.next() % size;
    // The remainder becomes a double before 100 is subtracted, since unsigned arithmetic would
    // wrap; offsets run from -100 to 99.
    double const x1 = x0 + static_cast<double>(rng.next() % 200) - 100, y1 = y0 + static_cast<double>(rng.next() % 200) - 100;
    // One step more than the longer axis keeps samples under a pixel apart, leaving no gaps, and
    // keeps the divisor nonzero for a zero-length line. Offsets 50 and -20 give n = 51.
    int const n = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
    for (int j = 0; j <= n; ++j)
      put(static_cast<std::int64_t>(x0 + (x1 - x0) * j / n), static_cast<std::int64_t>(y0 + (y1 - y0) * j / n),
          {90, 120, 170}, 0.25f);
  }
  for (int v = 0; v < 200000; ++v) {
    std::int64_t const cx = rng.next() % size, cy = rng.next() % size;
    std::array<std::uint8_t, 3> const c{static_cast<std::uint8_t>(rng.next()), static_cast<std::uint8_t>(rng.next()),
                                        200};
    // Of the 25 pixels, the 13 within radius 2 are opaque and the other 12 are blended at 0.4 as a
    // soft rim.
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) put(cx + dx, cy + dy, c, dx * dx + dy * dy <= 4 ? 1.0f : 0.4f);
  }
  return px;
}

void BM_EncodePng(benchmark::State& state) {
  auto const threads = static_cast<int>(state.range(0));
  // Caps the TBB parallelism of work executed inside it, and is built outside the timed loop.
  tbb::task_arena arena(threads);
  for (auto _ : state) {
    auto png = arena.execute([] { return orbel::core::encode_png_bytes(g_size, g_size, PngColour::Rgba, g_frame); });
    if (!png) {
      state.SkipWithError(png.error().display().c_str());
      return;
    }
    g_our_bytes = png->size();
    benchmark::DoNotOptimize(png->data());
  }
  // Counts raw pixels, not compressed output, so the rate doesn't shift with the compression
  // ratio.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_frame.size()));
  state.counters["file_MB"] = static_cast<double>(g_our_bytes) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path const folder = orbel::bench::take_folder_argument(argc, argv);
  g_size = static_cast<std::uint32_t>(orbel::bench::size_from("PNG_BENCH_SIZE", "4096"));
  fs::path const frame = folder / "frame.rgba";
  std::size_t const bytes = std::size_t{g_size} * g_size * 4;
  if (fs::exists(frame) && fs::file_size(frame) == bytes) {
    g_frame.resize(bytes);
    std::ifstream(frame, std::ios::binary).read(reinterpret_cast<char*>(g_frame.data()), static_cast<std::streamsize>(bytes));
    fmt::print("frame: {} ({} x {})\n", frame.string(), g_size, g_size);
  } else {
    g_frame = stand_in_frame(g_size);
    // Saved because the Pillow script gets its pixels by file path.
    std::ofstream(frame, std::ios::binary).write(reinterpret_cast<char const*>(g_frame.data()),
                                                 static_cast<std::streamsize>(bytes));
    fmt::print("frame: stand-in written to {} ({} x {})\n", frame.string(), g_size, g_size);
  }
  auto const all = static_cast<std::int64_t>(orbel::core::thread_count());
  benchmark::RegisterBenchmark("BM_EncodePng/threads:1", BM_EncodePng)->Arg(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_EncodePng/threads:all", BM_EncodePng)->Arg(all)->Unit(benchmark::kMillisecond);

  // Blocks until the script exits, so it doesn't compete with the timed loops below.
  auto peer = orbel::bench::run_metric_command(
      fmt::format("/usr/bin/python3 '{}' '{}' {} {} '{}'", orbel::bench::peer_script_path("png_pillow.py").string(),
                  frame.string(), g_size, g_size, (folder / "pillow.png").string()),
      true);
  // Stays 0 when the peer fails, which the size ratio below tests before dividing.
  double pillow_bytes = 0;
  if (peer.exit_ok && peer.metrics.contains("save_s")) {
    orbel::bench::register_measured("Pillow_save_level6", peer.metrics["save_s"]);
    pillow_bytes = peer.metrics["bytes"];
  } else {
    fmt::print("Pillow peer did not run (python3-pil, scripts/install-deps.sh)\n");
  }

  benchmark::Initialize(&argc, argv);
  orbel::bench::RatioReporter reporter(
      {{"BM_EncodePng/threads:1", "Pillow_save_level6"}, {"BM_EncodePng/threads:all", "Pillow_save_level6"}},
      [&] {
        double const mb = static_cast<double>(bytes) / 1e6;
        fmt::print("frame {:.1f} MB raw; ours {:.2f} MB file, Pillow {:.2f} MB file (ours / Pillow size {:.3f}; aim "
                   "at most 1.03); time ratios below: aim at most 0.67 on all threads\n",
                   mb, static_cast<double>(g_our_bytes) / 1e6, pillow_bytes / 1e6,
                   pillow_bytes > 0 ? static_cast<double>(g_our_bytes) / pillow_bytes : 0.0);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
