#pragma once
// What the benchmarks beside python3 peers share: opening their two inputs
// (a bundle and the "u v" edge list it was imported from), timing a piece
// of work, and running one python3 peer script of bench/peers under
// Debian's interpreter to collect the "METRIC key value" lines it prints.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "analysis/graph_view.hpp"
#include "store/dataset.hpp"

namespace orbel::bench {

// bench/peers/`script`. When the compiler cache rewrites paths, __FILE__ is
// relative to the build folder, two levels above the program
// (build/bench/<program>); such a path is resolved from there.
inline std::filesystem::path peer_script_path(std::string_view script) {
  std::filesystem::path source = __FILE__;
  if (source.is_relative()) {
    std::error_code ec;
    source = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / source;
  }
  return source.parent_path() / "peers" / script;
}

// The "METRIC key value" lines of a peer command as numbers, and whether it
// started and exited with status 0. Other lines are echoed with "peer: " when
// `echo_other` is set.
struct MetricRun {
  std::map<std::string, double> metrics;
  bool exit_ok = false;
};

inline MetricRun run_metric_command(std::string const& command, bool echo_other = false) {
  MetricRun run;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return run;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char key[128];
    double value = 0;
    if (std::sscanf(line, "METRIC %127s %lf", key, &value) == 2)
      run.metrics[key] = value;
    else if (echo_other)
      fmt::print("peer: {}", line);
  }
  run.exit_ok = ::pclose(p) == 0;
  return run;
}

// The optional folder given as the first argument of benchmarks that keep
// their inputs between runs (the temporary folder otherwise); it is taken out
// of argv before Google Benchmark reads its own flags.
inline std::filesystem::path take_folder_argument(int& argc, char**& argv) {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  if (argc > 1 && argv[1][0] != '-') {
    dir = argv[1];
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  // A folder named on the command line may not exist yet: peers' input files
  // are written into it before anything else would create it.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// False when the variable is "0": the benchmark skips its peers.
inline bool peers_enabled(char const* variable) {
  char const* env = std::getenv(variable);
  return !(env && std::string_view(env) == "0");
}

// The METRIC lines of bench/peers/`script` run with `args` (each quoted),
// or none when it failed or printed no "algorithm_s". Its standard error is
// dropped: peers' import warnings would drown the table.
inline std::optional<std::map<std::string, std::string>> run_peer_metrics(std::string const& script,
                                                                          std::vector<std::string> const& args) {
  auto const path = peer_script_path(script);
  std::string cmd = "/usr/bin/python3 '" + path.string() + "'";
  for (auto const& a : args) cmd += " '" + a + "'";
  cmd += " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
  if (::pclose(p) != 0) return std::nullopt;
  std::map<std::string, std::string> metrics;
  for (std::size_t pos = 0; (pos = out.find("METRIC ", pos)) != std::string::npos;) {
    auto const eol = std::min(out.find('\n', pos), out.size());
    auto const line = out.substr(pos + 7, eol - pos - 7);
    auto const space = line.find(' ');
    metrics[line.substr(0, space)] = line.substr(space + 1);
    pos = eol;
  }
  if (!metrics.contains("algorithm_s")) return std::nullopt;
  return metrics;
}

// False when ORBEL_BENCH_PEERS is "0": the peers are skipped.
inline bool peers_wanted() { return peers_enabled("ORBEL_BENCH_PEERS"); }

// A peer's seconds for its call alone ("algorithm_s"), for reading its input
// ("load_s", 0 when not printed) and all its METRIC lines.
struct TimedPeer {
  double kernel = 0, load = 0;
  std::map<std::string, std::string> metrics;
};

// Runs bench/peers/`script` with `args` and prints one line: the first
// argument, both times and the other metrics (except "top100"-style lists
// whose key starts with "top"), or that the peer did not run.
inline std::optional<TimedPeer> run_timed_peer(std::string const& script, std::vector<std::string> const& args) {
  auto m = run_peer_metrics(script, args);
  if (!m) {
    fmt::print("  peer {} did not run (python3-igraph, python3-graph-tool: scripts/install-peers.sh)\n", args.front());
    return std::nullopt;
  }
  TimedPeer r{std::stod(m->at("algorithm_s")), m->contains("load_s") ? std::stod(m->at("load_s")) : 0.0, *m};
  fmt::print("  peer {:<24} {:>9.3f} s  (load {:.3f} s)", args.front(), r.kernel, r.load);
  for (auto const& [k, v] : r.metrics)
    if (k != "algorithm_s" && k != "load_s" && !k.starts_with("top")) fmt::print("  {} {}", k, v);
  fmt::print("\n");
  return r;
}

inline double seconds_of(std::function<void()> const& work) {
  auto const start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct PeerBenchInput {
  store::DatasetHandle dataset;
  analysis::GraphView view;  // the full view of the bundle
  std::string edge_list;
};

// From "PROGRAM BUNDLE EDGE_LIST"; none after printing the usage or the error.
inline std::optional<PeerBenchInput> open_peer_bench_input(int argc, char** argv, std::string_view program) {
  if (argc != 3) {
    fmt::print(stderr, "usage: {} BUNDLE EDGE_LIST  (the bundle imported from the \"u v\" list)\n", program);
    return std::nullopt;
  }
  auto ds = store::open_dataset(argv[1]);
  if (!ds) {
    fmt::print(stderr, "{}: {}\n", argv[1], ds.error().display());
    return std::nullopt;
  }
  auto view = analysis::build_full_view(**ds, {});
  if (!view) {
    fmt::print(stderr, "{}\n", view.error().display());
    return std::nullopt;
  }
  fmt::print("{}: {} nodes, {} edges\n", argv[1], view->arrays.node_count, view->arrays.edge_count);
  return PeerBenchInput{std::move(*ds), std::move(*view), argv[2]};
}

}  // namespace orbel::bench
