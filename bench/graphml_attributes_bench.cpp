// GraphML import time per attribute on two shapes written into
// ORBEL_BENCH_GRAPHML_ATTR_DIR (default /tmp/orbel-graphml-attr-bench):
//   wide  - one node element carrying 200,000 XML attributes;
//   many  - 1 M edges over 100 k nodes, every node and edge with 20 <data>
//           values (ORBEL_BENCH_GRAPHML_ATTR_EDGES changes the edge count).
// Each file is imported end to end; the figure is wall time divided by the
// attributes read, beside reading the file (as `cat file > /dev/null`) and
// networkx's read_graphml as a whole process (bench/peers/graph_files_networkx.py;
// ORBEL_BENCH_PEERS=0 skips it), both timed in the same run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "import/graph_file_import.hpp"
#include "peer_metrics.hpp"

// Writes two GraphML files with very different attribute layouts, imports each one and prints a
// table row with the cost per attribute. The writers return the number of attributes they
// produced, and that number is the divisor for the import time. For each file a plain read comes
// first, then the import, then networkx in a separate process, so the three never overlap. A
// failed import prints an error row and skips the peer for that file.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orbel;
using Clock = std::chrono::steady_clock;

// Number of keys declared for nodes and again for edges, and number of data values on each
// element. The total write_many returns relies on both being the same.
constexpr int kPerElement = 20;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Puts all the attributes on a single start tag, with a second node and one edge to complete the
// graph. The names x0, x1 and so on are all different, because XML forbids repeating an attribute
// name within a tag. The result leaves out the few id, source and target attributes.
std::uint64_t write_wide(fs::path const& path, int attributes) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
         "<graph edgedefault=\"directed\">\n<node id=\"a\"";
  std::string buf;
  for (int i = 0; i < attributes; ++i) fmt::format_to(std::back_inserter(buf), " x{}=\"{}\"", i, i);
  out << buf << "/>\n<node id=\"b\"/>\n<edge source=\"a\" target=\"b\"/>\n</graph>\n</graphml>\n";
  return static_cast<std::uint64_t>(attributes);
}

// Writes the file in which each element carries a data value for every key declared for its kind.
// Text goes through one buffer that is flushed as it fills, so memory stays small whatever the
// edge count.
std::uint64_t write_many(fs::path const& path, std::uint64_t edges) {
  const std::uint64_t nodes = std::max<std::uint64_t>(2, edges / 10);
  std::ofstream out(path, std::ios::binary);
  std::string buf = "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";
  // Declares n0 to n19 for nodes and e0 to e19 for edges. Even numbers are strings and odd ones
  // numeric, and the loops below must use the same split, or the values would not match their
  // declared types.
  for (int k = 0; k < kPerElement; ++k) {
    fmt::format_to(std::back_inserter(buf), "<key id=\"n{0}\" for=\"node\" attr.name=\"np{0}\" attr.type=\"{1}\"/>\n", k,
                   k % 2 ? "double" : "string");
    fmt::format_to(std::back_inserter(buf), "<key id=\"e{0}\" for=\"edge\" attr.name=\"ep{0}\" attr.type=\"{1}\"/>\n", k,
                   k % 2 ? "int" : "string");
  }
  buf += "<graph edgedefault=\"directed\">\n";
  // A small linear congruential generator with a fixed start, so each run writes the same file.
  // The shift keeps the upper 31 bits, since the low bits of such a generator repeat after short
  // periods.
  std::uint64_t state = 42;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  for (std::uint64_t i = 0; i < nodes; ++i) {
    fmt::format_to(std::back_inserter(buf), "<node id=\"v{}\">", i);
    for (int k = 0; k < kPerElement; ++k) {
      // Node numbers always carry .5, as in 417.5, so they are true fractions for the double type.
      // Strings come from just 50 different values, t0 to t49, and so repeat often.
      if (k % 2) fmt::format_to(std::back_inserter(buf), "<data key=\"n{}\">{}.5</data>", k, next() % 1000);
      else fmt::format_to(std::back_inserter(buf), "<data key=\"n{}\">t{}</data>", k, next() % 50);
    }
    buf += "</node>\n";
    // Flushes once the buffer passes 1 MiB. The test comes after a complete element, so the buffer
    // exceeds that by at most one element.
    if (buf.size() > (1u << 20)) out << buf, buf.clear();
  }
  for (std::uint64_t e = 0; e < edges; ++e) {
    fmt::format_to(std::back_inserter(buf), "<edge source=\"v{}\" target=\"v{}\">", next() % nodes, next() % nodes);
    for (int k = 0; k < kPerElement; ++k) {
      // Edge numbers are whole, from 0 to 99,999, to suit the int type, and edge strings take 20
      // different values.
      if (k % 2) fmt::format_to(std::back_inserter(buf), "<data key=\"e{}\">{}</data>", k, next() % 100000);
      else fmt::format_to(std::back_inserter(buf), "<data key=\"e{}\">c{}</data>", k, next() % 20);
    }
    buf += "</edge>\n";
    if (buf.size() > (1u << 20)) out << buf, buf.clear();
  }
  out << buf << "</graph>\n</graphml>\n";
  // With 1,000,000 edges and 100,000 nodes this is 1,100,000 × 20 = 22,000,000 attributes.
  return (nodes + edges) * kPerElement;
}

// Reads the file in 1 MiB pieces inside this process and throws the data away, so no shell or
// child process adds to the time.
double time_cat(fs::path const& file) {
  const auto t = Clock::now();
  std::ifstream in(file, std::ios::binary);
  std::string chunk(1 << 20, '\0');
  // The last piece is usually short, which makes read report failure, so gcount is checked to
  // accept it. A file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB, and a fourth that returns
  // nothing ends the loop.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
  }
  return seconds_since(t);
}

// Wall time of networkx reading `file` in its own process, or a negative
// value when the peer did not run to a clean exit.
double time_networkx(fs::path const& file) {
  // Named strings, because argv below points into them and they have to live until the spawn call
  // has returned.
  const std::string python = "/usr/bin/python3", script = bench::peer_script_path("graph_files_networkx.py").string(),
                    kind = "graphml", path = file.string();
  char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()), const_cast<char*>(kind.c_str()),
                  const_cast<char*>(path.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output and error text are dropped, so they cannot break up the printed table.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The time covers the interpreter's start and its module loading as well as the parse, since the
  // clock runs from before the spawn to the child's exit.
  const auto t = Clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // Only a normal exit with code 0 counts. A crash or an error exit of the script gives -1, which
  // main shows as failed.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_since(t);
}

}  // namespace

int main() {
  const char* env_dir = std::getenv("ORBEL_BENCH_GRAPHML_ATTR_DIR");
  const fs::path dir = env_dir ? fs::path(env_dir) : fs::path("/tmp/orbel-graphml-attr-bench");
  const char* env_edges = std::getenv("ORBEL_BENCH_GRAPHML_ATTR_EDGES");
  const std::uint64_t edges = env_edges ? std::strtoull(env_edges, nullptr, 10) : 1'000'000;
  fs::create_directories(dir);
  struct Shape {
    const char* name;
    fs::path file;
    std::uint64_t attributes;
  };
  // The files are written while this array is being initialised, so both exist before the first
  // timing starts, and each entry stores the count its writer returned.
  const Shape shapes[] = {{"wide", dir / "wide.graphml", write_wide(dir / "wide.graphml", 200'000)},
                          {"many", dir / "many.graphml", write_many(dir / "many.graphml", edges)}};
  const bool peer = bench::peers_wanted();
  fmt::print("{:<6} {:>12} {:>9} {:>10} {:>14} {:>11} {:>12} {:>16}\n", "shape", "attributes", "MB", "seconds",
             "ns/attribute", "import/read", "networkx s", "import/networkx");
  for (auto const& s : shapes) {
    const fs::path dest = dir / (s.file.filename().string() + ".bundle");
    std::error_code ec;
    // Removes a bundle left over from an interrupted run before the import. The second removal,
    // after the clock has been read, cleans up on success and on failure.
    fs::remove_all(dest, ec);
    const double mb = static_cast<double>(fs::file_size(s.file)) / 1e6;
    const double read = time_cat(s.file);
    const auto t = Clock::now();
    auto report = import::import_graph_file(s.file, import::SourceKind::GraphMl, dest, import::ImportOptions{});
    const double secs = seconds_since(t);
    fs::remove_all(dest, ec);
    if (!report) {
      fmt::print("{:<6} ERROR {}\n", s.name, report.error().display());
      continue;
    }
    // Stays at -1 when peers are turned off, so the cells below tell three cases apart: a time,
    // failed for a peer that ran without success, and skipped for one not asked for.
    const double peer_secs = peer ? time_networkx(s.file) : -1;
    const std::string peer_cell = peer_secs > 0 ? fmt::format("{:.3f}", peer_secs) : std::string(peer ? "failed" : "skipped");
    // Import time over networkx time, so below 1 means that the import was faster: 5 s against 50
    // s prints 0.10. Without a peer time the cell is a dash.
    const std::string ratio_cell = peer_secs > 0 ? fmt::format("{:.2f}", secs / peer_secs) : std::string("-");
    // Seconds become nanoseconds per attribute: 2.2 s for 22,000,000 attributes is 100 ns each.
    // The read ratio falls back to 0.0 if the read time came out as zero.
    fmt::print("{:<6} {:>12} {:>9.1f} {:>10.3f} {:>14.1f} {:>11.1f} {:>12} {:>16}\n", s.name, s.attributes, mb, secs,
               secs * 1e9 / static_cast<double>(s.attributes), read > 0 ? secs / read : 0.0, peer_cell, ratio_cell);
  }
  return 0;
}
