// Table-set import end to end: a node table of 1 M nodes and an edge table of
// 10 M edges (CSV, text IDs, one float column on each), imported with the
// in-memory hash join and with the external sort-merge join. The tables are
// generated into ORBEL_BENCH_TABLE_SET_DIR (default /tmp/orbel-table-set-bench)
// on first use. Each run is a child process of its own so that its peak
// resident memory is its own. Printed per run: seconds, MB/s of both tables,
// peak memory beside the memory the pipeline reserved for the join, and the
// ratio of the import to `cat` of the two tables timed in the same run, since
// absolute times on shared machines are noisy.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "import/pipeline.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kNodes = 1'000'000;
constexpr std::uint64_t kEdges = 10'000'000;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void write_inputs(fs::path const& dir) {
  fs::create_directories(dir);
  std::mt19937_64 rng(42);
  {
    std::ofstream n(dir / "nodes.csv");
    n << "id,score\n";
    for (std::uint64_t i = 0; i < kNodes; ++i) n << "n" << i << ',' << (rng() % 10000) / 100.0 << '\n';
  }
  {
    std::ofstream e(dir / "edges.csv");
    e << "src,dst,w\n";
    for (std::uint64_t i = 0; i < kEdges; ++i)
      e << 'n' << rng() % kNodes << ",n" << rng() % kNodes << ',' << (rng() % 1000) / 10.0 << '\n';
  }
  std::ofstream m(dir / "graph.json");
  m << R"({"format": "property-graph-table-set", "format_version": 1, "directed": true,
  "nodes": {"path": "nodes.csv", "format": "csv", "id": {"field": "id", "type": "utf8"},
            "properties": {"score": {"type": "float64"}}},
  "edges": {"path": "edges.csv", "format": "csv", "source": "src", "target": "dst",
            "properties": {"w": {"type": "float64"}}, "roles": {"weight": {"field": "w", "kind": "strength"}}}})";
}

// One import in this process: "RESULT <seconds> <peak KiB> <edges> <reserved bytes>".
int run_child(fs::path const& manifest, std::string const& join) {
  auto dest = fs::temp_directory_path() / fmt::format("orbel-table-set-bench-{}", ::getpid());
  std::error_code ec;
  fs::remove_all(dest, ec);
  import::ImportOptions options;
  options.join = join == "external" ? import::JoinStrategy::External : import::JoinStrategy::Hash;
  const auto start = Clock::now();
  auto report = import::run_import_pipeline(import::TableSetManifest{manifest}, dest, options);
  const double total = seconds_since(start);
  fs::remove_all(dest, ec);
  if (!report) {
    fmt::print("ERROR {}\n", report.error().display());
    return 1;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  fmt::print("RESULT {:.3f} {} {} {}\n", total, ru.ru_maxrss, report->edges, options.budget.peak());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return run_child(argv[2], argv[3]);
  const char* env = std::getenv("ORBEL_BENCH_TABLE_SET_DIR");
  fs::path dir = env && *env ? fs::path(env) : fs::path("/tmp/orbel-table-set-bench");
  if (!fs::exists(dir / "graph.json")) {
    fmt::print("writing {} nodes and {} edges into {}\n", kNodes, kEdges, dir.string());
    write_inputs(dir);
  }
  const double mb = static_cast<double>(fs::file_size(dir / "nodes.csv") + fs::file_size(dir / "edges.csv")) / 1e6;
  const auto t = Clock::now();
  if (std::system(fmt::format("cat '{}' '{}' > /dev/null", (dir / "nodes.csv").string(),
                              (dir / "edges.csv").string()).c_str()) != 0)
    return 1;
  const double base = seconds_since(t);
  fmt::print("tables: {:.1f} MB, cat {:.2f} s\n", mb, base);
  for (std::string join : {"hash", "external"}) {
    auto cmd = fmt::format("/proc/{}/exe --child '{}' {}", ::getpid(), (dir / "graph.json").string(), join);
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) continue;
    char line[512];
    double total = 0;
    long rss = 0;
    unsigned long long edges = 0, reserved = 0;
    while (std::fgets(line, sizeof line, pipe)) {
      std::string l(line);
      if (l.starts_with("RESULT ")) std::sscanf(l.c_str(), "RESULT %lf %ld %llu %llu", &total, &rss, &edges, &reserved);
      else fmt::print("  {}", l);
    }
    ::pclose(pipe);
    if (total <= 0) continue;
    fmt::print("  {:>8}: {:7.2f} s  {:7.1f} MB/s  {:6.2f} M edges/s  peak {:7.1f} MiB  reserved {:7.1f} MiB  x{:.1f} of cat\n",
               join, total, mb / total, static_cast<double>(edges) / total / 1e6, static_cast<double>(rss) / 1024,
               static_cast<double>(reserved) / (1 << 20), base > 0 ? total / base : 0.0);
  }
  return 0;
}
