// Graph-file import throughput: one generated file per format (GraphML, GEXF,
// GML, Pajek) with 1 M edges over 100 k nodes, node labels and edge weights,
// written into ORBEL_BENCH_GRAPH_FILES_DIR (default /tmp/orbel-graph-files-bench;
// ORBEL_BENCH_GRAPH_FILES_EDGES changes the edge count). Each file is imported
// end to end (both passes, build and reopen) and reported as MB/s of the file
// with the ratio to `cat file > /dev/null` timed in the same run, since
// absolute times on shared machines are noisy.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "import/graph_file_import.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Size of the generated graph. nodes must be at least 1 when there are edges, because write_file
// takes endpoints modulo nodes.
struct Shape {
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
};

// Streams one graph file: head, all nodes, between, all edges, tail. The format lives in the node
// and edge callbacks, which append one element to the buffer they are given. The generator starts
// from the same seed for each file, so every format is fed the same sequence of draws.
template <class NodeFn, class EdgeFn>
void write_file(fs::path const& path, std::string_view head, std::string_view between, std::string_view tail,
                Shape shape, NodeFn node, EdgeFn edge) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 rng(42);
  std::string buf;
  out << head;
  for (std::uint64_t i = 0; i < shape.nodes; ++i) {
    // The buffer is cleared and not recreated, so it keeps its capacity and elements after the
    // first rarely allocate.
    buf.clear();
    node(buf, i);
    out << buf;
  }
  out << between;
  for (std::uint64_t e = 0; e < shape.edges; ++e) {
    buf.clear();
    // Both endpoints are below shape.nodes. The weight has at most two decimals and lies between 0
    // and 99.99: a draw ending in 1234 becomes 12.34.
    edge(buf, e, rng() % shape.nodes, rng() % shape.nodes, static_cast<double>(rng() % 10000) / 100.0);
    out << buf;
  }
  out << tail;
}

// Writes the four files afresh on each run, replacing those of an earlier one. All get the same
// shape, and the formats differ in what stands between nodes and edges: GraphML and GML need
// nothing there, GEXF closes one section and opens the next, and Pajek starts its arcs.
void generate(fs::path const& dir, Shape s) {
  fs::create_directories(dir);
  write_file(
      dir / "g.graphml",
      "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
      "<key id=\"d0\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
      "<key id=\"d1\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n<graph edgedefault=\"directed\">\n",
      "", "</graph>\n</graphml>\n", s,
      [](std::string& b, std::uint64_t i) { fmt::format_to(std::back_inserter(b), "<node id=\"n{0}\"><data key=\"d0\">node {0}</data></node>\n", i); },
      [](std::string& b, std::uint64_t e, std::uint64_t u, std::uint64_t v, double w) {
        fmt::format_to(std::back_inserter(b), "<edge id=\"e{}\" source=\"n{}\" target=\"n{}\"><data key=\"d1\">{}</data></edge>\n", e, u, v, w);
      });
  write_file(
      dir / "g.gexf",
      "<?xml version=\"1.0\"?>\n<gexf version=\"1.3\">\n<graph defaultedgetype=\"directed\">\n<nodes>\n",
      "</nodes>\n<edges>\n", "</edges>\n</graph>\n</gexf>\n", s,
      [](std::string& b, std::uint64_t i) { fmt::format_to(std::back_inserter(b), "<node id=\"n{0}\" label=\"node {0}\"/>\n", i); },
      [](std::string& b, std::uint64_t e, std::uint64_t u, std::uint64_t v, double w) {
        fmt::format_to(std::back_inserter(b), "<edge id=\"e{}\" source=\"n{}\" target=\"n{}\" weight=\"{}\"/>\n", e, u, v, w);
      });
  write_file(
      dir / "g.gml", "graph [\n  directed 1\n", "", "]\n", s,
      [](std::string& b, std::uint64_t i) { fmt::format_to(std::back_inserter(b), "  node [\n    id {0}\n    label \"node {0}\"\n  ]\n", i); },
      [](std::string& b, std::uint64_t, std::uint64_t u, std::uint64_t v, double w) {
        fmt::format_to(std::back_inserter(b), "  edge [\n    source {}\n    target {}\n    weight {}\n  ]\n", u, v, w);
      });
  // Pajek states the vertex count up front and numbers vertices from 1, so node 0 is written as 1
  // and both endpoints of an arc are shifted by one to match.
  write_file(
      dir / "g.net", fmt::format("*Vertices {}\n", s.nodes), "*Arcs\n", "", s,
      [](std::string& b, std::uint64_t i) { fmt::format_to(std::back_inserter(b), "{} \"node {}\"\n", i + 1, i); },
      [](std::string& b, std::uint64_t, std::uint64_t u, std::uint64_t v, double w) {
        fmt::format_to(std::back_inserter(b), "{} {} {}\n", u + 1, v + 1, w);
      });
}

// Time for a shell to run cat over the file, start-up of both included, or -1 when the command
// fails. It serves as the floor for reading the file at all.
double time_cat(fs::path const& file) {
  const auto t = Clock::now();
  const std::string cmd = fmt::format("cat '{}' > /dev/null", file.string());
  if (std::system(cmd.c_str()) != 0) return -1;
  return seconds_since(t);
}

}  // namespace

// Generates all the files first, then handles the formats one after another: size, cat time,
// import time, one printed row. A format that fails to import prints an error row, and the loop
// goes on to the next.
int main() {
  const char* env_dir = std::getenv("ORBEL_BENCH_GRAPH_FILES_DIR");
  const fs::path dir = env_dir ? fs::path(env_dir) : fs::path("/tmp/orbel-graph-files-bench");
  const char* env_edges = std::getenv("ORBEL_BENCH_GRAPH_FILES_EDGES");
  Shape shape;
  shape.edges = env_edges ? std::strtoull(env_edges, nullptr, 10) : 1'000'000;
  // Ten edges per node, so 1,000,000 edges give 100,000 nodes. The lower bound of 1 keeps the
  // modulo in write_file defined when fewer than ten edges are asked for.
  shape.nodes = std::max<std::uint64_t>(1, shape.edges / 10);
  generate(dir, shape);

  struct Format {
    const char* file;
    import::SourceKind kind;
  };
  const Format formats[] = {{"g.graphml", import::SourceKind::GraphMl},
                            {"g.gexf", import::SourceKind::Gexf},
                            {"g.gml", import::SourceKind::Gml},
                            {"g.net", import::SourceKind::Pajek}};
  fmt::print("{:<8} {:>10} {:>10} {:>10} {:>12}\n", "format", "MB", "seconds", "MB/s", "import/cat");
  for (auto const& f : formats) {
    const fs::path file = dir / f.file;
    const fs::path dest = dir / (std::string(f.file) + ".bundle");
    std::error_code ec;
    // Clears a bundle left by an interrupted run, so that each import starts without one. The
    // error_code overload reports a failure in ec and does not throw.
    fs::remove_all(dest, ec);
    const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
    const double cat = time_cat(file);
    const auto t = Clock::now();
    auto report = import::import_graph_file(file, f.kind, dest, import::ImportOptions{});
    // Taken before the bundle is deleted, so the clean-up below is not part of the import time.
    // That clean-up also comes before the error check and so runs after a failed import as well.
    const double secs = seconds_since(t);
    fs::remove_all(dest, ec);
    if (!report) {
      fmt::print("{:<8} ERROR {}\n", import::source_kind_name(f.kind), report.error().display());
      continue;
    }
    // A ratio of 50 means that the import took fifty times as long as cat. When cat failed there
    // is nothing to divide by, and 0.0 is printed.
    fmt::print("{:<8} {:>10.1f} {:>10.3f} {:>10.1f} {:>12.1f}\n", import::source_kind_name(f.kind), mb, secs,
               mb / secs, cat > 0 ? secs / cat : 0.0);
  }
  return 0;
}
