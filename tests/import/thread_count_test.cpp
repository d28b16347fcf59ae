// Imports come out byte for byte the same at every thread count, and edge
// lists number their nodes in order of first appearance however the input is
// cut into blocks and pieces for the pool.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/pool.hpp"
#include "import/diagnostics.hpp"
#include "import/line_splitter.hpp"
#include "import/pipeline.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"
#include "test_util.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;

constexpr std::size_t kThreadCounts[] = {1, 2, 8};

std::string file_text(std::filesystem::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every file of a bundle by its path inside it. The manifest's creation time
// is the one part that may differ between two imports of the same input.
std::map<std::string, std::string> bundle_files(std::filesystem::path const& bundle) {
  std::map<std::string, std::string> files;
  for (auto const& entry : std::filesystem::recursive_directory_iterator(bundle)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = file_text(entry.path());
    const std::string name = std::filesystem::relative(entry.path(), bundle).generic_string();
    if (name == "manifest.json") bytes = std::regex_replace(bytes, std::regex(R"("created_unix":\s*\d+)"), "");
    files.emplace(name, std::move(bytes));
  }
  return files;
}

// Skewed endpoints (a few nodes in many edges, many in few), from a fixed
// linear congruential sequence so the fixture is the same on every run.
std::vector<std::pair<std::uint64_t, std::uint64_t>> skewed_pairs(std::size_t edges, std::uint64_t nodes) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  std::uint64_t x = 12345;
  auto next = [&] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x >> 33;
  };
  auto node = [&] {
    const std::uint64_t a = next() % nodes;
    const std::uint64_t b = next() % (a + 1);  // biased towards small IDs
    return (b * 7919) % nodes;
  };
  for (std::size_t e = 0; e < edges; ++e) out.emplace_back(node(), node());
  return out;
}

struct Source {
  std::string name;
  std::filesystem::path input;  // a file, or a table-set manifest
  bool table_set = false;
  JoinStrategy join = JoinStrategy::Hash;
  TableReadSizes table_read;
  std::uint64_t sort_buffer = ImportOptions{}.sort_buffer;
  // For edge lists: the node ID texts in order of first appearance, and the
  // edges as pairs of them.
  std::vector<std::string> first_seen;
  std::vector<std::pair<std::string, std::string>> edges;
};

void note_edge(Source& s, std::map<std::string, bool>& seen, std::string const& a, std::string const& b) {
  for (auto const* id : {&a, &b}) {
    if (seen.emplace(*id, true).second) s.first_seen.push_back(*id);
  }
  s.edges.emplace_back(a, b);
}

// An integer edge list over more than one read block, so that node IDs first
// seen in one block are met again in later blocks and pieces.
Source integer_list(TempDir const& dir) {
  Source s{.name = "integer IDs", .input = dir.path() / "ints.txt"};
  std::map<std::string, bool> seen;
  std::string text = "# skewed graph\n";
  const auto pairs = skewed_pairs(kSplitBlockBytes / 10 + 50000, 200000);
  for (auto const& [a, b] : pairs) {
    const std::string x = std::to_string(a), y = std::to_string(b);
    note_edge(s, seen, x, y);
    text += x + " " + y + "\n";
  }
  EXPECT_GT(text.size(), kSplitBlockBytes);
  dir.write("ints.txt", text);
  return s;
}

// Integer IDs that leave a dense range: the first `dense` edges use IDs below
// 200,000 and the rest spread them over a trillion (some negative), so node
// numbering moves from the array indexed by the ID to the hash table midway,
// in the middle of a block (or of a batch of quoted records). With dense = 0
// the list is sparse from its first lines.
Source sparse_integer_list(TempDir const& dir, std::string name, std::string file, std::size_t edges,
                           std::size_t dense, bool quoted) {
  Source s{.name = std::move(name), .input = dir.path() / file};
  std::map<std::string, bool> seen;
  std::string text = quoted ? "source,target\n" : "";
  const auto pairs = skewed_pairs(edges, 200000);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    auto id = [&](std::uint64_t v) {
      if (i < dense) return std::to_string(v);
      return std::to_string(static_cast<std::int64_t>(v) * 5'000'011 - 400'000'000'000);
    };
    const std::string x = id(pairs[i].first), y = id(pairs[i].second);
    note_edge(s, seen, x, y);
    text += quoted ? fmt::format("\"{}\",\"{}\"\n", x, y) : x + " " + y + "\n";
  }
  dir.write(file, text);
  return s;
}

std::vector<Source> integer_lists(TempDir const& dir) {
  std::vector<Source> out;
  out.push_back(integer_list(dir));
  out.push_back(sparse_integer_list(dir, "sparse integer IDs", "sparse.txt", 120000, 0, false));
  out.push_back(sparse_integer_list(dir, "integer IDs turning sparse after a block", "turning.txt",
                                    kSplitBlockBytes / 11 + 2 * kSplitPieceBytes / 8, kSplitBlockBytes / 11, false));
  out.push_back(sparse_integer_list(dir, "quoted integer IDs turning sparse", "turning.csv", 100000, 80000, true));
  return out;
}

// Text IDs and a weight column, tab-separated with a header; several pieces.
Source text_list(TempDir const& dir, bool gzip) {
  Source s{.name = gzip ? "gzip text IDs" : "text IDs", .input = dir.path() / (gzip ? "text.tsv.gz" : "text.tsv")};
  std::map<std::string, bool> seen;
  std::string text = "from\tto\tweight\n";
  const auto pairs = skewed_pairs(4 * kSplitPieceBytes / 16, 20000);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string x = fmt::format("n{}", pairs[i].first), y = fmt::format("n{}", pairs[i].second);
    note_edge(s, seen, x, y);
    text += fmt::format("{}\t{}\t{}.5\n", x, y, i % 7);
  }
  EXPECT_GT(text.size(), 2 * kSplitPieceBytes);
  dir.write(s.input.filename().string(), gzip ? testing::gzip_member(text) : text);
  return s;
}

// pandas' to_csv of a sorted frame with utf-8-sig: a byte-order mark, the
// index first and the endpoints named after it, read in blocks of 4 KiB.
Source pandas_list(TempDir const& dir) {
  Source s{.name = "pandas frame", .input = dir.path() / "frame.csv", .table_read = {4096, 512}};
  std::map<std::string, bool> seen;
  std::string text = "\xEF\xBB\xBF,weight,source,target\n";
  const auto pairs = skewed_pairs(30000, 8000);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string x = fmt::format("p{}", pairs[i].first), y = fmt::format("p{}", pairs[i].second);
    note_edge(s, seen, x, y);
    text += fmt::format("{},{}.25,{},{}\n", (i * 7919) % pairs.size(), i % 5, x, y);
  }
  dir.write(s.input.filename().string(), text);
  return s;
}

// Comma-separated with quoted IDs (some holding the delimiter): read record by
// record, converted in chunks.
Source quoted_list(TempDir const& dir) {
  Source s{.name = "quoted CSV", .input = dir.path() / "quoted.csv"};
  std::map<std::string, bool> seen;
  std::string text = "source,target,kind\n";
  for (auto const& [a, b] : skewed_pairs(40000, 5000)) {
    const std::string x = fmt::format("user {}", a), y = fmt::format("user, {}", b);
    note_edge(s, seen, x, y);
    text += fmt::format("\"{}\",\"{}\",k{}\n", x, y, (a + b) % 3);
  }
  dir.write("quoted.csv", text);
  return s;
}

Source table_set(TempDir const& dir, JoinStrategy join) {
  Source s{.name = join == JoinStrategy::Hash ? "table set (hash join)" : "table set (external join)",
           .input = dir.path() / "set/graph.json",
           .table_set = true,
           .join = join};
  std::string nodes = "id,score\n";
  for (int v = 0; v < 3000; ++v) nodes += fmt::format("p{},{}\n", (v * 37) % 3000, v % 11);
  std::string edges = "s,t,w\n";
  for (auto const& [a, b] : skewed_pairs(20000, 3000)) edges += fmt::format("p{},p{},{}\n", a, b, (a * b) % 5);
  dir.write("set/nodes.csv", nodes);
  dir.write("set/edges.csv", edges);
  dir.write("set/graph.json",
            R"({"format": "property-graph-table-set", "format_version": 1, "directed": true,
 "nodes": {"path": "nodes.csv", "format": "csv", "id": {"field": "id", "type": "utf8"}},
 "edges": {"path": "edges.csv", "format": "csv", "source": "s", "target": "t"}})");
  return s;
}

// A table set read in small blocks and pieces, so that its records cross
// many of them: quoted names holding the delimiter, line feeds and quotes,
// CRLF line ends, empty lines, records dropped as invalid or for a missing
// endpoint (the external join restarts for those), and values nulled.
Source table_set_in_blocks(TempDir const& dir, JoinStrategy join, TableReadSizes sizes,
                           std::string_view missing_endpoints = "drop-edge") {
  const bool hash = join == JoinStrategy::Hash;
  Source s{.name = fmt::format("table set in blocks of {} ({} join)", sizes.block_bytes, hash ? "hash" : "external"),
           .input = dir.path() / "blocks/graph.json",
           .table_set = true,
           .join = join,
           .table_read = sizes};
  std::string nodes = "id,name,score\r\n";
  for (int v = 0; v < 2500; ++v) {
    nodes += fmt::format("q{},\"name {}, \"\"{}\"\"{}\",{}\r\n", (v * 41) % 2500, v, v % 13, v % 17 == 0 ? "\nmore" : "",
                         v % 29 == 0 ? "n/a" : std::to_string(v % 11));
    if (v % 97 == 0) nodes += "\r\n";
  }
  std::string edges = "s,t,w\n";
  const auto pairs = skewed_pairs(15000, 2600);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    auto const& [a, b] = pairs[i];
    if (i % 1009 == 0) edges += fmt::format("q{}\n", a);  // too few fields
    edges += fmt::format("q{},\"q{}\",{}\n", a, b, i % 401 == 0 ? "heavy" : std::to_string((a * b) % 5));
  }
  dir.write("blocks/nodes.csv", nodes);
  dir.write("blocks/edges.csv", edges);
  dir.write("blocks/graph.json",
            fmt::format(R"({{"format": "property-graph-table-set", "format_version": 1, "directed": false,
 "invalid_record_policy": "drop", "missing_endpoint_policy": "{}",
 "nodes": {{"path": "nodes.csv", "format": "csv", "id": {{"field": "id", "type": "utf8"}},
           "properties": {{"name": {{"type": "utf8"}}, "score": {{"type": "float64"}}}}}},
 "edges": {{"path": "edges.csv", "format": "csv", "source": "s", "target": "t",
           "properties": {{"w": {{"type": "float64"}}}}, "roles": {{"weight": {{"field": "w", "kind": "strength"}}}}}}}})",
                        missing_endpoints));
  return s;
}

// Nodes declared after the edges that use them, and endpoints never declared.
Source graphml(TempDir const& dir) {
  Source s{.name = "GraphML", .input = dir.path() / "g.graphml"};
  std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="w" for="edge" attr.name="weight" attr.type="double"/>
  <key id="n" for="node" attr.name="name" attr.type="string"/>
  <graph edgedefault="directed">
)";
  const auto pairs = skewed_pairs(8000, 2500);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    text += fmt::format(R"(    <edge source="v{}" target="v{}"><data key="w">{}</data></edge>)", pairs[i].first,
                        pairs[i].second, i % 9) +
            "\n";
  }
  for (int v = 0; v < 2000; v += 3) text += fmt::format(R"(    <node id="v{}"><data key="n">N{}</data></node>)", v, v) + "\n";
  text += "  </graph>\n</graphml>\n";
  dir.write("g.graphml", text);
  return s;
}

// Edges before their nodes, an undeclared endpoint, an edge attribute.
Source gexf(TempDir const& dir) {
  Source s{.name = "GEXF", .input = dir.path() / "g.gexf"};
  std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<gexf version="1.3">
 <graph defaultedgetype="directed">
  <attributes class="edge"><attribute id="0" title="kind" type="integer"/></attributes>
  <edges>
)";
  const auto pairs = skewed_pairs(6000, 2000);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    text += fmt::format(R"(   <edge source="g{}" target="g{}" weight="{}.25">)", pairs[i].first, pairs[i].second,
                        i % 5) +
            fmt::format(R"(<attvalues><attvalue for="0" value="{}"/></attvalues></edge>)", i % 3) + "\n";
  }
  text += "  </edges>\n  <nodes>\n";
  for (int v = 0; v < 1500; v += 2) text += fmt::format(R"(   <node id="g{}" label="L{}"/>)", v, v) + "\n";
  text += "  </nodes>\n </graph>\n</gexf>\n";
  dir.write("g.gexf", text);
  return s;
}

// Integer node IDs declared out of order, weighted edges.
Source gml(TempDir const& dir) {
  Source s{.name = "GML", .input = dir.path() / "g.gml"};
  std::string text = "graph [\n  directed 1\n";
  for (int v = 1999; v >= 0; --v) text += fmt::format("  node [ id {} label \"m{}\" ]\n", v, v);
  const auto pairs = skewed_pairs(7000, 2000);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    text += fmt::format("  edge [ source {} target {} weight {}.5 ]\n", pairs[i].first, pairs[i].second, i % 4);
  }
  text += "]\n";
  dir.write("g.gml", text);
  return s;
}

// Vertices with labels, arcs and edges sections.
Source pajek(TempDir const& dir) {
  Source s{.name = "Pajek", .input = dir.path() / "g.net"};
  std::string text = "*Vertices 2000\n";
  for (int v = 1; v <= 2000; ++v) text += fmt::format("{} \"p{}\"\n", v, (v * 13) % 2000);
  const auto pairs = skewed_pairs(7000, 2000);
  text += "*Arcs\n";
  for (std::size_t i = 0; i < pairs.size() / 2; ++i) {
    text += fmt::format("{} {} {}\n", pairs[i].first + 1, pairs[i].second + 1, i % 6);
  }
  text += "*Edges\n";
  for (std::size_t i = pairs.size() / 2; i < pairs.size(); ++i) {
    text += fmt::format("{} {}\n", pairs[i].first + 1, pairs[i].second + 1);
  }
  dir.write("g.net", text);
  return s;
}

Source node_link(TempDir const& dir) {
  Source s{.name = "node-link JSON", .input = dir.path() / "g.json"};
  std::string text = R"({"directed": true, "multigraph": true, "nodes": [)";
  for (int v = 0; v < 2000; ++v) {
    text += fmt::format(R"({}{{"id": "k{}", "size": {}}})", v ? "," : "", (v * 7) % 2000, v % 10);
  }
  text += R"(], "links": [)";
  const auto pairs = skewed_pairs(7000, 2000);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    text += fmt::format(R"({}{{"source": "k{}", "target": "k{}", "weight": {}}})", i ? "," : "", pairs[i].first,
                        pairs[i].second, i % 8);
  }
  text += "]}";
  dir.write("g.json", text);
  return s;
}

core::Result<ImportReport> import_at(Source const& s, std::filesystem::path const& dest, std::size_t threads,
                                     std::uint64_t graph_file_piece_bytes = ImportOptions{}.graph_file_piece_bytes) {
  ImportOptions opt;
  opt.join = s.join;
  opt.table_read = s.table_read;
  opt.sort_buffer = s.sort_buffer;
  opt.graph_file_piece_bytes = graph_file_piece_bytes;
  opt.work_dir = dest.parent_path() / (dest.filename().string() + "-work");
  core::PrivatePool pool(threads);
  return pool.run([&] {
    if (s.table_set) return run_import_pipeline(TableSetManifest{s.input}, dest, opt);
    return run_import_pipeline(File{s.input, std::nullopt}, dest, opt);
  });
}

TEST(ImportThreadCounts, SameBundleBytesAtEveryThreadCount) {
  TempDir dir;
  std::vector<Source> sources = integer_lists(dir);
  sources.push_back(text_list(dir, false));
  sources.push_back(text_list(dir, true));
  sources.push_back(quoted_list(dir));
  sources.push_back(pandas_list(dir));
  sources.push_back(table_set(dir, JoinStrategy::Hash));
  sources.push_back(table_set(dir, JoinStrategy::External));
  sources.push_back(table_set_in_blocks(dir, JoinStrategy::Hash, {4096, 512}));
  sources.push_back(table_set_in_blocks(dir, JoinStrategy::External, {4096, 512}));
  sources.push_back(graphml(dir));
  sources.push_back(gexf(dir));
  sources.push_back(gml(dir));
  sources.push_back(pajek(dir));
  sources.push_back(node_link(dir));
  for (std::size_t k = 0; k < sources.size(); ++k) {
    auto const& s = sources[k];
    SCOPED_TRACE(s.name);
    std::map<std::string, std::string> first;
    for (std::size_t threads : kThreadCounts) {
      const auto dest = dir.path() / fmt::format("out-{}-{}", k, threads);
      auto report = import_at(s, dest, threads);
      ASSERT_TRUE(report) << threads << " threads: " << report.error().display();
      auto files = bundle_files(dest);
      ASSERT_GT(files.size(), 5u);
      if (first.empty()) {
        first = std::move(files);
        continue;
      }
      ASSERT_EQ(files.size(), first.size()) << threads << " threads";
      for (auto const& [name, bytes] : first) {
        auto it = files.find(name);
        ASSERT_NE(it, files.end()) << name << " missing at " << threads << " threads";
        EXPECT_TRUE(it->second == bytes) << name << " differs at " << threads << " threads";
      }
    }
  }
}

// How a table file is cut into blocks and pieces changes only the pace: the
// bundle is the one read in the default sizes (a single block here).
TEST(ImportThreadCounts, TableSetBundleDoesNotDependOnBlockSizes) {
  for (JoinStrategy join : {JoinStrategy::Hash, JoinStrategy::External}) {
    TempDir dir;
    std::map<std::string, std::string> whole;
    // Written once: the bundle records the files' modification times.
    const Source fixture = table_set_in_blocks(dir, join, {});
    for (TableReadSizes sizes : {TableReadSizes{}, TableReadSizes{4096, 512}, TableReadSizes{777, 64}}) {
      Source s = fixture;
      s.table_read = sizes;
      SCOPED_TRACE(fmt::format("blocks of {}, pieces of {}", sizes.block_bytes, sizes.piece_bytes));
      const auto dest = dir.path() / fmt::format("out-{}", sizes.block_bytes);
      auto report = import_at(s, dest, 8);
      ASSERT_TRUE(report) << report.error().display();
      auto files = bundle_files(dest);
      if (whole.empty()) {
        // The fixture's dropped and nulled records are there to be compared.
        ASSERT_TRUE(files.contains(std::string(kDiagnosticsFile)));
        whole = std::move(files);
        continue;
      }
      ASSERT_EQ(files.size(), whole.size());
      for (auto const& [name, bytes] : whole) {
        auto it = files.find(name);
        ASSERT_NE(it, files.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name << " differs";
      }
    }
  }
}

TEST(ImportThreadCounts, GraphFilesCutIntoSmallPiecesGiveTheSameBundleBytes) {
  // Pieces of a few hundred bytes: each file is cut into many pieces over
  // several windows, read side by side at 2 and 8 threads.
  TempDir dir;
  const Source sources[] = {graphml(dir), gexf(dir), gml(dir), pajek(dir)};
  for (std::size_t k = 0; k < std::size(sources); ++k) {
    auto const& s = sources[k];
    SCOPED_TRACE(s.name);
    const auto reference = dir.path() / fmt::format("whole-{}", k);
    auto report = import_at(s, reference, 1, std::uint64_t{1} << 40);
    ASSERT_TRUE(report) << report.error().display();
    const auto first = bundle_files(reference);
    for (std::uint64_t piece : {300u, 5000u}) {
      for (std::size_t threads : kThreadCounts) {
        const auto dest = dir.path() / fmt::format("out-{}-{}-{}", k, piece, threads);
        report = import_at(s, dest, threads, piece);
        ASSERT_TRUE(report) << threads << " threads: " << report.error().display();
        auto files = bundle_files(dest);
        ASSERT_EQ(files.size(), first.size()) << piece << " bytes, " << threads << " threads";
        for (auto const& [name, bytes] : first) {
          auto it = files.find(name);
          ASSERT_NE(it, files.end()) << name << " missing at " << piece << " bytes, " << threads << " threads";
          EXPECT_TRUE(it->second == bytes) << name << " differs at " << piece << " bytes, " << threads << " threads";
        }
      }
    }
  }
}

// The external join sorts endpoints into runs the size of its buffer and
// joins each run on its own pool task; missing endpoints then get their
// placeholders (or are dropped) in key order as one run would give them.
TEST(ImportThreadCounts, ExternalJoinBundleDoesNotDependOnRunCount) {
  for (std::string_view missing : {"placeholder", "drop-edge"}) {
    TempDir dir;
    std::map<std::string, std::string> one_run;
    const Source fixture = table_set_in_blocks(dir, JoinStrategy::External, {4096, 512}, missing);
    for (std::uint64_t buffer : {ImportOptions{}.sort_buffer, std::uint64_t{64} << 10, std::uint64_t{5000}}) {
      Source s = fixture;
      s.sort_buffer = buffer;
      SCOPED_TRACE(fmt::format("{}, sort buffer {}", missing, buffer));
      const auto dest = dir.path() / fmt::format("out-{}", buffer);
      auto report = import_at(s, dest, 8);
      ASSERT_TRUE(report) << report.error().display();
      auto files = bundle_files(dest);
      if (one_run.empty()) {
        one_run = std::move(files);
        continue;
      }
      ASSERT_EQ(files.size(), one_run.size());
      for (auto const& [name, bytes] : one_run) {
        auto it = files.find(name);
        ASSERT_NE(it, files.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name << " differs";
      }
    }
  }
}

TEST(ImportThreadCounts, GraphFileFailuresInLaterPiecesAreTheSameAtEveryThreadCount) {
  // A fault the reader meets and one the import meets (a node declared
  // twice), each far past the first piece.
  struct Case {
    std::string file, text, message;
  };
  std::string graphml_nodes, gml_nodes, gexf_nodes;
  for (int v = 0; v < 3000; ++v) {
    graphml_nodes += fmt::format("<node id=\"v{}\"/>\n", v);
    gml_nodes += fmt::format("  node [ id {} ]\n", v);
    // Some nodes over two lines, so that pieces hold unequal line counts.
    gexf_nodes += v % 7 == 0 ? fmt::format("<node id=\"v{}\">\n</node>\n", v) : fmt::format("<node id=\"v{}\"/>\n", v);
  }
  const std::string graphml_head = "<graphml><graph>\n" + graphml_nodes;
  const std::string gml_head = "graph [\n" + gml_nodes;
  const std::string gexf_head = "<gexf><graph>\n<nodes>\n" + gexf_nodes;
  const Case cases[] = {
      // The repeats are on line 3002, and on line 3432 in the GEXF file, whose
      // nodes take 3,429 lines.
      {"twice.graphml", graphml_head + "<node id=\"v17\"/>\n</graph></graphml>\n",
       "node record on line 3002: node ID `v17` is declared twice"},
      {"twice.gexf", gexf_head + "<node id=\"v17\"/>\n</nodes></graph></gexf>\n",
       "node record on line 3432: node ID `v17` is declared twice"},
      {"bad.graphml", graphml_head + "<node id=\"x\"></graph></graphml>\n",
       fmt::format("XML error near byte {}: end tag </graph> does not match <node>", graphml_head.size() + 13)},
      {"twice.gml", gml_head + "  node [ id 17 ]\n]\n", "node record on line 3002: node ID `17` is declared twice"},
      {"bad.gml", gml_head + "  edge [ source 1 target 2 ] ;\n]\n", "3002: unexpected character `;`"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    Source s{.name = c.file, .input = dir.write(c.file, c.text)};
    std::string first;
    for (std::size_t threads : kThreadCounts) {
      auto report = import_at(s, dir.path() / fmt::format("{}-{}", c.file, threads), threads, 1000);
      ASSERT_FALSE(report) << threads << " threads";
      const std::string text = report.error().text();
      EXPECT_TRUE(text.ends_with(c.message)) << text;
      if (first.empty()) first = text;
      EXPECT_EQ(text, first) << threads << " threads";
    }
  }
}

TEST(ImportThreadCounts, EdgeListNodesFollowFirstAppearance) {
  TempDir dir;
  std::vector<Source> sources = integer_lists(dir);
  sources.push_back(text_list(dir, true));
  sources.push_back(quoted_list(dir));
  sources.push_back(pandas_list(dir));
  for (std::size_t k = 0; k < sources.size(); ++k) {
    auto const& s = sources[k];
    SCOPED_TRACE(s.name);
    const auto dest = dir.path() / fmt::format("out-{}", k);
    auto report = import_at(s, dest, 8);
    ASSERT_TRUE(report) << report.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds) << ds.error().display();
    auto const& d = **ds;
    ASSERT_EQ(d.node_count(), s.first_seen.size());
    std::vector<std::string> ids;
    for (std::uint64_t i = 0; i < d.node_count(); ++i) {
      ids.push_back(store::id_text(store::external_id_at(d.node_id_column(), i)));
    }
    EXPECT_TRUE(ids == s.first_seen);
    ASSERT_EQ(d.edge_count(), s.edges.size());
    for (std::uint64_t e = 0; e < d.edge_count(); ++e) {
      ASSERT_EQ(ids[d.src()[e]], s.edges[e].first) << "edge " << e;
      ASSERT_EQ(ids[d.dst()[e]], s.edges[e].second) << "edge " << e;
    }
  }
}

}  // namespace
}  // namespace orbel::import
