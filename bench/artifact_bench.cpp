// Reading a preview artifact as an inline image: the store's info and data
// files read and the 2 MiB of PNG bytes written as standard Base64, beside
// coreutils `base64 -w0` on the same data file in the same run.
//
// The coreutils figure includes starting its process, so the run also times
// `base64 -w0` on an empty file (the start alone) and prints both ratios:
// ours against the whole coreutils run, and against its run less its start.
// Aim: at least as fast as coreutils (ratio <= 1).
//
// ORBEL_ARTIFACT_BENCH_DIR names the folder to work in (default /var/tmp);
// ORBEL_ARTIFACT_BENCH_ROUNDS (default 50) the coreutils runs per figure.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "latency_stats.hpp"
#include "ratio_reporter.hpp"

#include "control/artifact_store.hpp"
#include "control/dispatch_preview.hpp"
#include "control/fingerprint.hpp"
#include "control_api/agent_files.hpp"
#include "core/base64.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ca = orbel::control_api;
namespace control = orbel::control;
namespace json = orbel::json;

constexpr std::string_view kSession = "ses_0123456789abcdef_1";

struct Fixture {
  fs::path folder;
  control::ArtifactStore store;
  std::string artifact_id;
  fs::path data_file;
  fs::path empty_file;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    char const* dir = std::getenv("ORBEL_ARTIFACT_BENCH_DIR");
    out.folder = fs::path(dir ? dir : "/var/tmp") / fmt::format("orbel-artifact-bench-{}", ::getpid());
    fs::remove_all(out.folder);
    fs::create_directories(out.folder);
    fs::permissions(out.folder, fs::perms::owner_all, fs::perm_options::replace);
    out.store.folder = out.folder;
    // Incompressible bytes, the size of the inline limit.
    std::string bytes(control::kMaxInlineImageBytes, '\0');
    std::mt19937_64 rng(7);
    for (auto& b : bytes) b = static_cast<char>(rng());
    ca::StoredArtifact a;
    a.info.artifact_id = "art_" + ca::random_hex(8);
    a.info.kind = "workbench_preview";
    a.info.media_type = "image/png";
    a.info.bytes = bytes.size();
    a.info.width = 1280;
    a.info.height = 960;
    a.info.created = "2026-01-01T00:00:00+00:00";
    a.info.provenance = json::Value(json::Object{});
    a.session_id = std::string(kSession);
    a.created_unix = control::unix_now_seconds().value_or(0);
    if (!control::store_artifact(out.store, a, bytes)) std::abort();
    out.artifact_id = a.info.artifact_id;
    out.data_file = control::artifact_paths(out.store, out.artifact_id)->second;
    out.empty_file = out.folder / "empty";
    std::ofstream(out.empty_file).flush();
    return out;
  }();
  return f;
}

// What orbel_artifact_read does for "image": info, data, Base64.
void BM_ArtifactImageRead(benchmark::State& state) {
  auto& f = fixture();
  std::size_t out = 0;
  for (auto _ : state) {
    auto info = control::read_artifact_info(f.store, f.artifact_id, kSession);
    auto bytes = control::read_artifact_data(f.store, f.artifact_id);
    if (!info || !bytes) {
      state.SkipWithError("artifact unreadable");
      return;
    }
    auto text = orbel::core::encode_base64(*bytes);
    out += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  benchmark::DoNotOptimize(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(control::kMaxInlineImageBytes));
}
BENCHMARK(BM_ArtifactImageRead)->Unit(benchmark::kMillisecond);

// Its two parts, to see where the time goes.
void BM_ArtifactDataRead(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto bytes = control::read_artifact_data(f.store, f.artifact_id);
    benchmark::DoNotOptimize(bytes->data());
  }
}
BENCHMARK(BM_ArtifactDataRead)->Unit(benchmark::kMillisecond);

void BM_ArtifactInfoRead(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto info = control::read_artifact_info(f.store, f.artifact_id, kSession);
    benchmark::DoNotOptimize(info->info.bytes);
  }
}
BENCHMARK(BM_ArtifactInfoRead)->Unit(benchmark::kMillisecond);

void BM_Base64Encode(benchmark::State& state) {
  auto& f = fixture();
  auto bytes = control::read_artifact_data(f.store, f.artifact_id);
  for (auto _ : state) {
    auto text = orbel::core::encode_base64(*bytes);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

// Median seconds of `base64 -w0 FILE > /dev/null`; negative when it cannot run.
double coreutils_seconds(fs::path const& file, std::size_t rounds) {
  std::vector<double> times;
  for (std::size_t i = 0; i < rounds; ++i) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::string path = file.string();
    std::vector<char*> argv{const_cast<char*>("base64"), const_cast<char*>("-w0"), path.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "base64", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = -1;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return -1;
    times.push_back(orbel::bench::micros_since(start) / 1e6);
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::size_t rounds = orbel::bench::env_size("ORBEL_ARTIFACT_BENCH_ROUNDS", 50);
  auto& f = fixture();
  const double whole = coreutils_seconds(f.data_file, rounds);
  const double start = coreutils_seconds(f.empty_file, rounds);
  if (whole > 0 && start > 0) {
    orbel::bench::register_measured("coreutils_base64", whole);
    orbel::bench::register_measured("coreutils_base64_less_start", std::max(whole - start, 1e-9));
  } else {
    fmt::print("coreutils base64 did not run: no peer figures\n");
  }
  orbel::bench::RatioReporter reporter({{"BM_ArtifactImageRead", "coreutils_base64"},
                                        {"BM_ArtifactImageRead", "coreutils_base64_less_start"}},
                                       [] { fmt::print("\nartifact read as image (2 MiB) against coreutils base64:\n"); });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(f.folder, ec);
  return 0;
}
