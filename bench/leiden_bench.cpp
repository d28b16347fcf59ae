// Leiden (modularity, γ = 1) on "u v" edge lists beside its peers, in one
// run: ours on 1, 2, 4 and 8 threads, then python3-igraph's community_leiden
// and python3-leidenalg's find_partition on the same file (each in its own
// process, bench/peers/leiden_peers.py). Loops are dropped and parallel
// edges merged, their count the weight, on both sides. Prints wall time,
// peak RSS and modularity, and ours as ratios to the faster peer.
//
//   leiden_bench FILE...
//
// Inputs: bench/gen_sbm_graph.py (stochastic block model) and
// bench/gen_pareto_graph.py (heavy-tailed). ORBEL_BENCH_LEIDEN_THREADS
// overrides the thread counts ("1,2,4,8"); ORBEL_BENCH_LEIDEN_PEERS=0 skips
// the peers.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/leiden.hpp"
#include "analysis/partition_quality.hpp"
#include "core/pool.hpp"
#include "thread_counts.hpp"

namespace {

using orbel::analysis::CommunityGraph;

// Takes KiB, the unit of ru_maxrss on Linux: 1,048,576 KiB is 1 GiB.
double gib(double kib) { return kib / (1024.0 * 1024.0); }

// The weighted symmetric projection of an edge list: sorted (low, high)
// pairs, runs merged into one entry each way with their count as weight.
std::optional<CommunityGraph> read_projection(std::string const& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<std::uint64_t> pairs;
  std::uint64_t n = 0;
  std::vector<char> buf(1 << 22);
  // Holds the unfinished line at the end of a chunk until the next read completes it.
  std::string carry;
  while (std::size_t got = std::fread(buf.data(), 1, buf.size(), f)) {
    carry.append(buf.data(), got);
    std::size_t start = 0;
    for (std::size_t nl; (nl = carry.find('\n', start)) != std::string::npos; start = nl + 1) {
      char const* p = carry.data() + start;
      char const* end = carry.data() + nl;
      std::uint32_t a = 0, b = 0;
      auto r1 = std::from_chars(p, end, a);
      // Lines that don't start with a number, such as headers, are skipped.
      if (r1.ec != std::errc()) continue;
      p = r1.ptr;
      while (p < end && (*p == ' ' || *p == '\t')) ++p;
      if (std::from_chars(p, end, b).ec != std::errc()) continue;
      // The node count is the highest ID plus one, so unused IDs become nodes without edges. A
      // loop counts here too: "5 5" gives at least 6 nodes but no pair. The 64-bit one keeps the
      // largest 32-bit ID from wrapping to 0.
      n = std::max<std::uint64_t>(n, std::max(a, b) + std::uint64_t{1});
      // The smaller end sits in the high 32 bits, so "7 3" and "3 7" give the same key and sorting
      // puts repeats side by side.
      if (a != b) pairs.push_back((std::uint64_t{std::min(a, b)} << 32) | std::max(a, b));
    }
    carry.erase(0, start);
  }
  std::fclose(f);
  orbel::core::parallel_sort(pairs.begin(), pairs.end());
  std::vector<std::uint64_t> degree(n + 1, 0);
  std::vector<std::pair<std::uint64_t, float>> merged;
  for (std::size_t i = 0; i < pairs.size();) {
    std::size_t j = i;
    while (j < pairs.size() && pairs[j] == pairs[i]) ++j;
    // The run length is the weight: a pair seen three times becomes one entry of weight 3, and
    // each end gains one neighbour, not three.
    merged.emplace_back(pairs[i], static_cast<float>(j - i));
    ++degree[pairs[i] >> 32];
    ++degree[pairs[i] & 0xFFFF'FFFFu];
    i = j;
  }
  // Swapping with an empty vector frees the memory, which clear() would keep, before the graph
  // arrays are allocated.
  std::vector<std::uint64_t>().swap(pairs);
  CommunityGraph g;
  g.offsets.assign(n + 1, 0);
  for (std::uint64_t v = 0; v < n; ++v) g.offsets[v + 1] = g.offsets[v] + degree[v];
  g.neighbours.resize(g.offsets[n]);
  g.weights.resize(g.offsets[n]);
  // Next free slot of every row, starting at the row's offset.
  std::vector<std::uint64_t> cursor(g.offsets.begin(), g.offsets.end() - 1);
  // Pairs ascend by low end, then high end: every row comes out ascending.
  for (auto [key, w] : merged) {
    auto const lo = static_cast<std::uint32_t>(key >> 32), hi = static_cast<std::uint32_t>(key & 0xFFFF'FFFFu);
    g.neighbours[cursor[hi]] = lo;
    g.weights[cursor[hi]++] = w;
  }
  // The cursors now stand behind each row's lower neighbours, so the higher ones follow. Edges
  // 0-2, 1-2 and 2-3 give row 2 the neighbours 0, 1 and then 3.
  for (auto [key, w] : merged) {
    auto const lo = static_cast<std::uint32_t>(key >> 32), hi = static_cast<std::uint32_t>(key & 0xFFFF'FFFFu);
    g.neighbours[cursor[lo]] = hi;
    g.weights[cursor[lo]++] = w;
  }
  // Loops were dropped while reading, so their weights are zero; every node counts as one.
  g.loops.assign(n, 0.0);
  g.node_weights.assign(n, 1.0);
  return g;
}

struct Measured {
  double seconds = 0;
  double modularity = 0;
  std::uint64_t communities = 0;
  double peak_gib = 0;
};

// Runs the script as a child process with its standard output on a pipe, then picks the metrics
// out of the text. Empty when the pipe can't be made or the child doesn't exit with 0.
std::optional<Measured> run_peer(std::string const& which, std::string const& file) {
  // Beside this source file (the build passes absolute source paths).
  auto const script = std::filesystem::path(__FILE__).parent_path() / "peers" / "leiden_peers.py";
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::execl("/usr/bin/python3", "python3", script.c_str(), which.c_str(), file.c_str(), nullptr);
    // Reached only when execl fails. _Exit skips the exit handlers and the flushing of buffers
    // copied from the parent; the parent sees status 127 and reports the peer as not run.
    std::_Exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // Read to the end before waiting: a child blocked on a full pipe would never exit.
  for (ssize_t k; (k = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(k));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::map<std::string, std::string> metrics;
  std::size_t pos = 0;
  while ((pos = out.find("METRIC ", pos)) != std::string::npos) {
    auto const eol = out.find('\n', pos);
    // Skips the 7 characters of the marker: "METRIC modularity 0.41" stores "0.41" under
    // "modularity". Other output of the script is ignored.
    auto const line = out.substr(pos + 7, eol - pos - 7);
    auto const space = line.find(' ');
    metrics[line.substr(0, space)] = line.substr(space + 1);
    pos = eol;
  }
  Measured m;
  // The script's own timing, so starting the interpreter isn't taken from a clock here.
  m.seconds = std::stod(metrics["algorithm_s"]);
  m.modularity = std::stod(metrics["modularity"]);
  m.communities = std::stoull(metrics["communities"]);
  m.peak_gib = gib(static_cast<double>(usage.ru_maxrss));
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: leiden_bench FILE...  (\"u v\" edge lists)\n");
    return 2;
  }
  char const* peers_env = std::getenv("ORBEL_BENCH_LEIDEN_PEERS");
  // Only the exact value "0" turns the peers off.
  bool const peers = !(peers_env && std::string(peers_env) == "0");
  for (int i = 1; i < argc; ++i) {
    std::string const file = argv[i];
    auto graph = read_projection(file);
    if (!graph) {
      fmt::print(stderr, "{}: cannot read\n", file);
      return 1;
    }
    std::size_t const n = graph->offsets.size() - 1;
    // Every edge is stored in both directions, hence the half.
    fmt::print("{}: {} nodes, {} projected edges\n", file, n, graph->neighbours.size() / 2);
    std::map<std::size_t, Measured> ours;
    for (std::size_t t : orbel::bench::thread_counts("ORBEL_BENCH_LEIDEN_THREADS", "1,2,4,8")) {
      // A new pool for each thread count, made before the clock starts; the modularity is computed
      // after it stops.
      orbel::core::PrivatePool pool(t);
      auto const start = std::chrono::steady_clock::now();
      auto outcome = pool.run([&] { return orbel::analysis::run_leiden(*graph, {}, std::nullopt, {}, nullptr, {}); });
      double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!outcome) {
        fmt::print(stderr, "leiden failed: {}\n", outcome.error().display());
        return 1;
      }
      // ru_maxrss is the high-water mark of the whole process: it includes reading the graph and
      // earlier runs, and can't fall from one row to the next.
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      auto const q = orbel::analysis::partition_quality(*graph, outcome->labels, 1.0);
      ours[t] = {seconds, q.modularity, outcome->sizes.size(), gib(static_cast<double>(usage.ru_maxrss))};
      fmt::print("  ours      {:>2} threads {:>9.3f} s  modularity {:.5f}  {:>8} communities  peak {:.2f} GiB\n", t,
                 seconds, q.modularity, outcome->sizes.size(), ours[t].peak_gib);
    }
    if (!peers) continue;
    std::optional<std::pair<std::string, Measured>> fastest;
    for (std::string which : {"igraph", "leidenalg"}) {
      auto m = run_peer(which, file);
      // A peer that fails is reported and left out of the comparison; the benchmark goes on.
      if (!m) {
        fmt::print("  {:<9} did not run (python3-igraph and python3-leidenalg: scripts/install-peers.sh)\n", which);
        continue;
      }
      fmt::print("  {:<9}           {:>9.3f} s  modularity {:.5f}  {:>8} communities  peak {:.2f} GiB\n", which,
                 m->seconds, m->modularity, m->communities, m->peak_gib);
      // Fastest by time alone; its modularity and memory then serve as the baseline too, even if
      // the other peer did better there.
      if (!fastest || m->seconds < fastest->second.seconds) fastest = {which, *m};
    }
    if (!fastest) continue;
    // Below 1 x means less time or memory than the peer, and a positive difference a higher
    // modularity: 2 s against 5 s prints 0.40 x.
    for (auto const& [t, m] : ours) {
      fmt::print("  ours {:>2} threads / {:<9} time {:>6.2f} x   modularity {:+.5f}   peak RSS {:>5.2f} x\n", t,
                 fastest->first, m.seconds / fastest->second.seconds, m.modularity - fastest->second.modularity,
                 m.peak_gib / fastest->second.peak_gib);
    }
  }
  return 0;
}
