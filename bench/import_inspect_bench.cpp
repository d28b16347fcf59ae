// The import window's previews, which run inside one frame: source inspection
// of the largest inputs the window scans (a GraphML and a GML file just under
// the 64 MiB preview limit, and the 4 MiB head of a 2 GB edge list, kept
// sparse on disk), each timed with its peak memory in a child process of its
// own. networkx reads the same GraphML and GML files in the same run
// (/usr/bin/python3, installed for benchmarks by scripts/install-peers.sh);
// the ratio is networkx's time over ours. Files go to
// ORBEL_BENCH_INSPECT_DIR (default /tmp/orbel-import-inspect-bench).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "import/source_inspection.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kLimit = 67'108'864;
constexpr std::uint64_t kTarget = kLimit - (1u << 20);  // just under the limit
constexpr std::uint64_t kEdgeListBytes = 2'000'000'000;

// Writes nodes, then edges over them, until the file holds about `target`
// bytes; returns the node and edge counts.
template <class NodeFn, class EdgeFn>
std::pair<std::uint64_t, std::uint64_t> write_graph(fs::path const& path, std::string_view head,
                                                    std::string_view between, std::string_view tail,
                                                    std::uint64_t target, NodeFn node, EdgeFn edge) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 rng(7);
  std::string buf;
  std::uint64_t bytes = head.size() + between.size() + tail.size();
  out << head;
  std::uint64_t const nodes = 200'000;
  for (std::uint64_t i = 0; i < nodes; ++i) {
    buf.clear();
    node(buf, i);
    out << buf;
    bytes += buf.size();
  }
  out << between;
  std::uint64_t edges = 0;
  while (true) {
    // Distinct pairs (networkx refuses a repeated edge in a GML graph that
    // does not say it is a multigraph): u's successors u + 1, u + 2, ...
    std::uint64_t const u = edges % nodes;
    std::uint64_t const v = (u + 1 + edges / nodes) % nodes;
    buf.clear();
    edge(buf, u, v, static_cast<double>(rng() % 10000) / 100.0);
    if (bytes + buf.size() > target) break;
    out << buf;
    bytes += buf.size();
    ++edges;
  }
  out << tail;
  return {nodes, edges};
}

void generate(fs::path const& dir) {
  fs::create_directories(dir);
  if (!fs::exists(dir / "g.graphml"))
    write_graph(
        dir / "g.graphml",
        "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
        "<key id=\"d0\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
        "<key id=\"d1\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n<graph edgedefault=\"directed\">\n",
        "", "</graph>\n</graphml>\n", kTarget,
        [](std::string& b, std::uint64_t i) {
          fmt::format_to(std::back_inserter(b), "<node id=\"n{0}\"><data key=\"d0\">node {0}</data></node>\n", i);
        },
        [](std::string& b, std::uint64_t u, std::uint64_t v, double w) {
          fmt::format_to(std::back_inserter(b), "<edge source=\"n{}\" target=\"n{}\"><data key=\"d1\">{}</data></edge>\n",
                         u, v, w);
        });
  if (!fs::exists(dir / "g.gml"))
    write_graph(
        dir / "g.gml", "graph [\n  directed 1\n", "", "]\n", kTarget,
        [](std::string& b, std::uint64_t i) {
          fmt::format_to(std::back_inserter(b), "  node [\n    id {0}\n    label \"node {0}\"\n  ]\n", i);
        },
        [](std::string& b, std::uint64_t u, std::uint64_t v, double w) {
          fmt::format_to(std::back_inserter(b), "  edge [\n    source {}\n    target {}\n    weight {}\n  ]\n", u, v, w);
        });
  fs::path const edges = dir / "edges.tsv";
  if (!fs::exists(edges)) {
    // 8 MiB of real lines; the rest of the 2 GB is a hole the inspection never reads.
    std::ofstream out(edges, std::ios::binary);
    std::mt19937_64 rng(11);
    std::string buf = "source\ttarget\tweight\n";
    while (buf.size() < (8u << 20))
      fmt::format_to(std::back_inserter(buf), "{}\t{}\t{}\n", rng() % 50'000'000, rng() % 50'000'000, rng() % 100);
    out << buf;
    out.close();
    fs::resize_file(edges, kEdgeListBytes);
  }
}

struct Run {
  double seconds = -1;
  double peak_mb = -1;  // the child's peak resident set
  std::string detail;
};

// Runs `work` in a child process; it writes "<seconds> <detail>" to the pipe.
template <class Work>
Run in_child(Work work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t const pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string const line = work();
    (void)!write(fds[1], line.data(), line.size());
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char chunk[512];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  auto const space = out.find(' ');
  if (space == std::string::npos) return r;
  r.seconds = std::strtod(out.substr(0, space).c_str(), nullptr);
  r.detail = out.substr(space + 1);
  return r;
}

Run inspect(fs::path const& file) {
  return in_child([&] {
    auto const t = Clock::now();
    auto result = import::inspect_import_source(file, import::SniffOptions{}, kLimit);
    double const secs = std::chrono::duration<double>(Clock::now() - t).count();
    std::string detail = "error";
    if (!result) {
      detail = result.error().display();
    } else if (auto const* g = std::get_if<import::GraphFileSummary>(&*result)) {
      detail = fmt::format("{} nodes, {} edges", g->nodes, g->edges);
    } else if (auto const* e = std::get_if<import::EdgeListInspection>(&*result)) {
      detail = fmt::format("~{} edges from {} rows", e->estimated_edges, e->dialect.sampled_rows);
    } else {
      detail = "not scanned";
    }
    return fmt::format("{} {}", secs, detail);
  });
}

// networkx's reader of the same file, timed inside the interpreter (start-up
// and the import of networkx left out).
Run networkx(fs::path const& file, char const* reader) {
  return in_child([&] {
    std::string const code = fmt::format(
        "import sys, time, networkx as nx\n"
        "t = time.perf_counter()\n"
        "g = nx.{}(sys.argv[1])\n"
        "print(time.perf_counter() - t, g.number_of_nodes(), 'nodes,', g.number_of_edges(), 'edges')\n",
        reader);
    int fds[2];
    if (pipe(fds) != 0) return std::string();
    pid_t const pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::string const path = file.string();
      char const* argv[] = {"/usr/bin/python3", "-c", code.c_str(), path.c_str(), nullptr};
      execv(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    close(fds[1]);
    std::string out;
    char chunk[512];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  });
}

}  // namespace

int main() {
  char const* env_dir = std::getenv("ORBEL_BENCH_INSPECT_DIR");
  fs::path const dir = env_dir ? fs::path(env_dir) : fs::path("/tmp/orbel-import-inspect-bench");
  generate(dir);

  struct Input {
    char const* file;
    char const* reader;  // networkx's, none for the edge list
  };
  Input const inputs[] = {{"g.graphml", "read_graphml"}, {"g.gml", "read_gml"}, {"edges.tsv", nullptr}};
  fmt::print("{:<10} {:>9} {:>9} {:>9} {:>11} {:>11} {:>9}  {}\n", "input", "file MB", "seconds", "peak MB",
             "nx seconds", "nx peak MB", "nx/ours", "what was found");
  for (auto const& in : inputs) {
    fs::path const file = dir / in.file;
    double const mb = static_cast<double>(fs::file_size(file)) / 1e6;
    Run const ours = inspect(file);
    std::optional<Run> peer;
    if (in.reader) peer = networkx(file, in.reader);
    std::string const nx_secs = peer && peer->seconds >= 0 ? fmt::format("{:.3f}", peer->seconds) : "-";
    std::string const nx_peak = peer ? fmt::format("{:.0f}", peer->peak_mb) : "-";
    std::string const ratio =
        peer && peer->seconds > 0 && ours.seconds > 0 ? fmt::format("{:.1f}", peer->seconds / ours.seconds) : "-";
    fmt::print("{:<10} {:>9.1f} {:>9.3f} {:>9.0f} {:>11} {:>11} {:>9}  {}{}\n", in.file, mb, ours.seconds,
               ours.peak_mb, nx_secs, nx_peak, ratio, ours.detail,
               peer ? fmt::format(" | networkx: {}", peer->detail) : std::string());
  }
  return 0;
}
