// Edge-list import end to end: an integer list of 10 M and of 100 M edges and
// a text-ID list of 10 M edges, plain and gzip, written by
// bench/gen_edge_list.py into ORBEL_BENCH_EDGE_LIST_DIR (default
// /tmp/orbel-edge-list-bench). Each file is imported at 1, 2 and all threads,
// each run in a child process of its own so that its peak resident memory is
// its own. Printed per run: MB/s of the file, edges/s, peak memory and the
// seconds of every progress stage (sampled from the job's progress cell), with
// the ratio of the whole import to `cat file > /dev/null` (`zcat` for gzip)
// timed in the same run, since absolute times on shared machines are noisy.

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/progress.hpp"
#include "import/edge_list_reader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One import in this process: prints "RESULT <seconds> <peak KiB> <edges>"
// and one "STAGE <seconds> <name>" line per progress stage.
int run_child(fs::path const& file, std::size_t threads) {
  auto dest = fs::temp_directory_path() / fmt::format("orbel-edge-list-bench-{}", ::getpid());
  std::error_code ec;
  fs::remove_all(dest, ec);
  import::ImportOptions options;
  options.progress = core::new_progress_cell("bench");
  std::vector<std::pair<std::string, Clock::time_point>> stages;
  std::atomic<bool> done{false};
  const auto start = Clock::now();
  std::thread sampler([&] {
    while (!done.load()) {
      auto stage = core::progress_snapshot(*options.progress).stage;
      if (stages.empty() || stages.back().first != stage) stages.emplace_back(stage, Clock::now());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  core::PrivatePool pool(threads);
  auto report = pool.run([&] { return import::read_edge_list(file, dest, options, {}); });
  const double total = seconds_since(start);
  done = true;
  sampler.join();
  fs::remove_all(dest, ec);
  if (!report) {
    fmt::print("ERROR {}\n", report.error().display());
    return 1;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  fmt::print("RESULT {:.3f} {} {}\n", total, ru.ru_maxrss, report->edges);
  const auto end = Clock::now();
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (stages[i].first.empty()) continue;
    auto until = i + 1 < stages.size() ? stages[i + 1].second : end;
    fmt::print("STAGE {:.3f} {}\n", std::chrono::duration<double>(until - stages[i].second).count(), stages[i].first);
  }
  return 0;
}

double time_command(std::string const& cmd) {
  const auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return seconds_since(t);
}

void bench_file(fs::path const& file) {
  const bool gz = import::is_gzip_file(file);
  const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
  const double base =
      time_command(fmt::format("{} '{}' > /dev/null", gz ? "zcat" : "cat", file.string()));
  fmt::print("\n{} ({:.1f} MB{}): {} {:.2f} s\n", file.filename().string(), mb, gz ? ", gzip" : "",
             gz ? "zcat" : "cat", base);
  const std::size_t all = std::thread::hardware_concurrency();
  std::vector<std::size_t> counts = {1, 2};
  if (all > 2) counts.push_back(all);
  for (std::size_t threads : counts) {
    auto cmd = fmt::format("/proc/{}/exe --child '{}' {}", ::getpid(), file.string(), threads);
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) continue;
    char line[512];
    double total = 0;
    long rss = 0;
    unsigned long long edges = 0;
    std::string stages;
    while (std::fgets(line, sizeof line, pipe)) {
      std::string l(line);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      if (l.starts_with("RESULT ")) {
        std::sscanf(l.c_str(), "RESULT %lf %ld %llu", &total, &rss, &edges);
      } else if (l.starts_with("STAGE ")) {
        stages += fmt::format("  {}", l.substr(6));
      } else {
        fmt::print("  {}\n", l);
      }
    }
    ::pclose(pipe);
    if (total <= 0) continue;
    fmt::print("  {:>3} threads: {:7.2f} s  {:7.1f} MB/s  {:6.2f} M edges/s  peak {:7.1f} MiB  x{:.1f} of {}\n",
               threads, total, mb / total, static_cast<double>(edges) / total / 1e6, static_cast<double>(rss) / 1024,
               base > 0 ? total / base : 0.0, gz ? "zcat" : "cat");
    fmt::print("      stages (s):{}\n", stages);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return run_child(argv[2], std::stoul(argv[3]));
  const char* env = std::getenv("ORBEL_BENCH_EDGE_LIST_DIR");
  fs::path dir = env && *env ? fs::path(env) : fs::path("/tmp/orbel-edge-list-bench");
  bool any = false;
  for (auto name : {"ints-10M.txt", "ints-10M.txt.gz", "text-10M.txt", "text-10M.txt.gz", "ints-100M.txt",
                    "ints-100M.txt.gz"}) {
    if (!fs::exists(dir / name)) continue;
    any = true;
    bench_file(dir / name);
  }
  if (!any) fmt::print("no inputs in {}; write them with bench/gen_edge_list.py {}\n", dir.string(), dir.string());
  return 0;
}
