// Graphs written by networkx (the reference peer) import as the same graph:
// GraphML and GEXF compared by node IDs and attributes, GML and Pajek through
// node labels because networkx renumbers nodes in those formats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "import/graph_file_import.hpp"
#include "import/test_util.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;

// The path is absolute because write_graphs tests it with filesystem::exists, which does not
// search PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Writes the same random directed graph in the four formats and the expected
// nodes and edges as tab-separated lines.
constexpr std::string_view kWriter = R"(import random, sys
import networkx as nx
out = sys.argv[1]
rng = random.Random(7)
G = nx.DiGraph()
for i in range(40):
    nid = "node %d" % i if i % 9 == 0 else "n%d" % i
    G.add_node(nid, name="N&<%d>" % i, age=rng.randint(-50, 90), score=round(rng.uniform(-5, 5), 3))
ids = list(G.nodes)
while G.number_of_edges() < 90:
    a, b = rng.choice(ids), rng.choice(ids)
    G.add_edge(a, b, weight=round(rng.uniform(0.1, 9.9), 2))
nx.write_graphml(G, out + "/g.graphml")
nx.write_gexf(G, out + "/g.gexf")
nx.write_gml(G, out + "/g.gml")
P = nx.DiGraph()
for n in ids:
    P.add_node(n)
for a, b, d in G.edges(data=True):
    P.add_edge(a, b, weight=d["weight"])
nx.write_pajek(P, out + "/g.net")
with open(out + "/expected.tsv", "w") as f:
    for n, d in G.nodes(data=True):
        f.write("node\t%s\t%s\t%d\t%r\n" % (n, d["name"], d["age"], d["score"]))
    for a, b, d in G.edges(data=True):
        f.write("edge\t%s\t%s\t%r\n" % (a, b, d["weight"]))
)";

struct NodeRow {
  std::string name;
  long long age = 0;
  double score = 0;
};

// The map keeps its IDs sorted, which expect_same_graph relies on when it compares them with a
// sorted list. Edges stay in the order of the writer's file and are sorted at the comparison.
struct Expected {
  std::map<std::string, NodeRow> nodes;
  std::vector<std::tuple<std::string, std::string, double>> edges;
};

// getline yields nothing after a final tab, so a trailing empty field is lost: `a`, tab, `b`, tab
// gives two parts. Empty fields between two tabs are kept.
std::vector<std::string> split_tabs(std::string const& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string part;
  while (std::getline(ss, part, '\t')) out.push_back(part);
  return out;
}

// Runs the writer; none when python3 or networkx is missing.
std::optional<Expected> write_graphs(TempDir const& dir) {
  if (!std::filesystem::exists(kPython)) return std::nullopt;
  // The import is tried alone first, so a Python without networkx leads to a skip, with its
  // traceback sent to /dev/null. A nonzero exit status of the later writer run also returns none.
  if (std::system((std::string(kPython) + " -c 'import networkx' 2>/dev/null").c_str()) != 0) return std::nullopt;
  auto script = dir.write("writer.py", kWriter);
  // Both paths are put in single quotes so that the shell passes them as single arguments even if
  // they hold spaces.
  const std::string cmd = std::string(kPython) + " '" + script.string() + "' '" + dir.path().string() + "'";
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  Expected e;
  std::ifstream in(dir.path() / "expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    // A node line has five fields (tag, ID, name, age, score) and an edge line four (tag, source,
    // target, weight); a line of another shape is passed over. Scores and weights were written
    // with %r, whose text reads back as the same double, so stod restores the exact values.
    auto f = split_tabs(line);
    if (f.size() == 5 && f[0] == "node") e.nodes[f[1]] = NodeRow{f[2], std::stoll(f[3]), std::stod(f[4])};
    if (f.size() == 4 && f[0] == "edge") e.edges.emplace_back(f[1], f[2], std::stod(f[3]));
  }
  return e;
}

// Gives one entry per row, none where the row has no value. A field the table lacks gives a column
// of nones and no failure here, so callers notice it through their own checks.
std::vector<std::optional<std::string>> column(store::PropertyTable const& table, std::string_view field,
                                               std::uint64_t rows) {
  auto const& fields = table.fields();
  auto it = std::find_if(fields.begin(), fields.end(), [&](auto const& f) { return f.name == field; });
  std::vector<std::optional<std::string>> out(rows);
  if (it == fields.end()) return out;
  // The row list is 0, 1, 2 and so on, which asks for the whole column. Values come back as pairs
  // of row and text and are placed by row, so a row without a pair keeps its none.
  std::vector<std::uint64_t> idx(rows);
  for (std::uint64_t i = 0; i < rows; ++i) idx[i] = i;
  auto values = store::property_values_for_rows(table, static_cast<std::size_t>(it - fields.begin()), idx);
  EXPECT_TRUE(values.has_value());
  if (!values) return out;
  for (auto const& [row, text] : *values) out[row] = text;
  return out;
}

// The directory and the expected graph are static and shared, while each test imports a different
// one of the four files into a bundle named after it, so the tests do not meet in one destination.
class NetworkxGraphFiles : public ::testing::Test {
 protected:
  // The peer writes the files once for all tests of the suite.
  static void SetUpTestSuite() {
    // The directory has to exist before write_graphs puts the script and the graph files in it.
    // The outer pointer of expected_ is set either way; the optional inside it is empty when the
    // peer could not run.
    dir_ = new TempDir();
    expected_ = new std::optional<Expected>(write_graphs(*dir_));
  }
  static void TearDownTestSuite() {
    delete expected_;
    delete dir_;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies and helpers may dereference
    // the inner optional without a check.
    if (!*expected_) GTEST_SKIP() << "networkx peer missing: /usr/bin/python3 with python3-networkx is needed";
  }

  // Failures are recorded with EXPECT because ASSERT needs a function returning void. The caller
  // gets a null handle instead and must stop on it, as the tests do with ASSERT_TRUE. The report
  // is filled after a successful import, even if opening the bundle then fails.
  store::DatasetHandle import(std::string const& file, SourceKind kind, ImportReport* report = nullptr) {
    auto dest = dir_->path() / (file + ".bundle");
    auto got = import_graph_file(dir_->path() / file, kind, dest, ImportOptions{});
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().display());
    if (!got) return nullptr;
    if (report) *report = *got;
    auto ds = store::open_dataset(dest);
    EXPECT_TRUE(ds.has_value());
    return ds ? *ds : nullptr;
  }

  // Node i's external name: its ID, or its label where networkx renumbered.
  std::vector<std::string> node_names(store::Dataset const& ds, bool by_label) {
    std::vector<std::string> names;
    auto labels = column(ds.node_props(), "label", ds.node_count());
    for (std::uint32_t i = 0; i < ds.node_count(); ++i) {
      // The result is indexed by node row, so the edge endpoints below can be looked up in it
      // directly. A node without a label falls back to its ID text.
      names.push_back(by_label ? labels[i].value_or(store::node_id_text(ds, i)) : store::node_id_text(ds, i));
    }
    return names;
  }

  // An ASSERT in here leaves this helper and not the calling test, which is why the tests call it
  // last or follow it with checks that do not depend on it.
  void expect_same_graph(store::Dataset const& ds, bool by_label, bool with_attributes) {
    EXPECT_TRUE(ds.directed());
    auto names = node_names(ds, by_label);
    // The wanted IDs come out of a map and are already in order, so one sort is enough. The
    // unsorted names are kept as well, since attributes and edges are looked up by row.
    std::vector<std::string> got_ids = names, want_ids;
    for (auto const& [id, row] : (*expected_)->nodes) want_ids.push_back(id);
    std::sort(got_ids.begin(), got_ids.end());
    EXPECT_EQ(got_ids, want_ids);

    if (with_attributes) {
      auto name = column(ds.node_props(), "name", ds.node_count());
      auto age = column(ds.node_props(), "age", ds.node_count());
      auto score = column(ds.node_props(), "score", ds.node_count());
      for (std::uint32_t i = 0; i < ds.node_count(); ++i) {
        auto it = (*expected_)->nodes.find(names[i]);
        ASSERT_NE(it, (*expected_)->nodes.end()) << names[i];
        EXPECT_EQ(name[i], it->second.name);
        // Both values are tested for presence before they are dereferenced, so a missing one fails
        // with the node's name.
        ASSERT_TRUE(age[i] && score[i]) << names[i];
        EXPECT_EQ(std::stoll(*age[i]), it->second.age) << names[i];
        EXPECT_DOUBLE_EQ(std::stod(*score[i]), it->second.score) << names[i];
      }
    }

    auto weights = column(ds.edge_props(), "weight", ds.edge_count());
    std::vector<std::tuple<std::string, std::string, double>> got_edges;
    for (std::size_t e = 0; e < ds.edge_count(); ++e) {
      // A missing weight becomes -1, which cannot equal an expected one because the writer draws
      // weights between 0.1 and 9.9.
      got_edges.emplace_back(names[ds.src()[e]], names[ds.dst()[e]], weights[e] ? std::stod(*weights[e]) : -1.0);
    }
    auto want = (*expected_)->edges;
    // Edge order is not part of the comparison, so both lists are sorted by source, target and
    // weight; duplicates would still count.
    std::sort(got_edges.begin(), got_edges.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got_edges, want);
  }

  static TempDir* dir_;
  static std::optional<Expected>* expected_;
};

TempDir* NetworkxGraphFiles::dir_ = nullptr;
std::optional<Expected>* NetworkxGraphFiles::expected_ = nullptr;

TEST_F(NetworkxGraphFiles, GraphmlByNodeIdsAndAttributes) {
  auto ds = import("g.graphml", SourceKind::GraphMl);
  ASSERT_TRUE(ds);
  expect_same_graph(*ds, false, true);
}

TEST_F(NetworkxGraphFiles, GexfByNodeIdsAndAttributes) {
  auto ds = import("g.gexf", SourceKind::Gexf);
  ASSERT_TRUE(ds);
  expect_same_graph(*ds, false, true);
}

TEST_F(NetworkxGraphFiles, GmlThroughNodeLabels) {
  // networkx writes its own numbers as GML node IDs and the original names as labels, so nodes are
  // matched by label here.
  auto ds = import("g.gml", SourceKind::Gml);
  ASSERT_TRUE(ds);
  expect_same_graph(*ds, true, true);
}

TEST_F(NetworkxGraphFiles, PajekThroughLabelsWithWeightsAndTheZeroCoordinatesNote) {
  ImportReport report;
  auto ds = import("g.net", SourceKind::Pajek, &report);
  ASSERT_TRUE(ds);
  // Attributes are left out because the writer copies nodes into the Pajek graph without them; the
  // weights are still compared.
  expect_same_graph(*ds, true, false);
  EXPECT_FALSE(report.layout);
  EXPECT_NE(std::find(report.notes.begin(), report.notes.end(),
                      "every node has the same position, so it was not stored as a layout"),
            report.notes.end());
}

}  // namespace
}  // namespace orbel::import
