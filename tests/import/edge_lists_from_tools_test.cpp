// Edge lists as other tools write them: networkx's write_edgelist with its
// attribute dicts and pandas' to_csv with its index column import as the
// graph the tool held. Small fixtures kept in tests/data/import (the networkx
// one written by networkx 3.6, the pandas one laid out as pandas 1.5 writes
// it), and where the peers are installed, files they write fresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "import/edge_list_reader.hpp"
#include "import/test_util.hpp"
#include "peer_script.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"
#include "test_paths.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;
using Cells = std::map<std::string, std::optional<std::string>>;

// Every edge as "source target" (the pair ordered, as undirected), with its
// properties' display texts.
std::map<std::string, Cells> edge_cells(store::Dataset const& ds) {
  std::map<std::string, Cells> out;
  auto const& table = ds.edge_props();
  std::vector<std::uint64_t> rows(ds.edge_count());
  for (std::uint64_t e = 0; e < rows.size(); ++e) rows[e] = e;
  std::vector<std::string> keys;
  for (std::uint64_t e = 0; e < ds.edge_count(); ++e) {
    auto a = store::node_id_text(ds, ds.src()[e]), b = store::node_id_text(ds, ds.dst()[e]);
    keys.push_back(std::min(a, b) + " " + std::max(a, b));
    out[keys.back()];
  }
  for (std::size_t f = 0; f < table.fields().size(); ++f) {
    auto values = store::property_values_for_rows(table, f, rows);
    EXPECT_TRUE(values) << values.error().display();
    if (!values) continue;
    for (auto const& [row, text] : *values) out[keys[row]][table.fields()[f].name] = text;
  }
  return out;
}

std::map<std::string, Cells> import_cells(std::filesystem::path const& path, TempDir const& dir,
                                          ImportReport* report = nullptr) {
  auto dest = dir.path() / (path.filename().string() + ".bundle");
  auto got = read_edge_list(path, dest, ImportOptions{}, SniffOptions{});
  EXPECT_TRUE(got) << got.error().display();
  if (!got) return {};
  if (report) *report = *got;
  auto ds = store::open_dataset(dest);
  EXPECT_TRUE(ds);
  return ds ? edge_cells(**ds) : std::map<std::string, Cells>{};
}

TEST(EdgeListsFromTools, FixturesImportAsTheToolsGraph) {
  struct Case {
    char const* file;
    std::map<std::string, Cells> edges;
    std::string note;
  };
  std::string const nx_note =
      "each line ends in a Python dict of edge attributes (networkx's write_edgelist), so its keys are edge "
      "properties: weight, kind, note, seen";
  auto nx = [](std::optional<std::string> w, std::optional<std::string> kind, std::optional<std::string> seen) {
    return Cells{{"weight", w}, {"kind", kind}, {"note", std::nullopt}, {"seen", seen}};
  };
  std::vector<Case> const cases{
      {"networkx-edgelist.txt",
       {{"n0 n1", nx("1", "friend", {})},
        {"n0 n3", nx("4", "kin", {})},
        {"n0 n2", nx("1.5", "friend", {})},
        {"n1 n2", nx("2.5", "foe", {})},
        {"n1 n4", nx("3", "foe", {})},
        {"n2 n3", nx("0.5", "friend", {})},
        {"n4 n5", nx({}, {}, {})},
        {"n5 n6", nx("2", {}, "true")}},
       nx_note},
      {"pandas-index.csv",
       {{"a b", {{"weight", "1.5"}}}, {"b c", {{"weight", "2"}}}, {"a c", {{"weight", "0.25"}}}, {"c d", {{"weight", "1"}}}},
       "the first column has no name and holds consecutive integers, a row index (as pandas writes it), so it was "
       "left out"},
  };
  for (auto const& c : cases) {
    TempDir dir;
    ImportReport report;
    auto got = import_cells(std::filesystem::path(ORBEL_TEST_DATA) / "import" / c.file, dir, &report);
    EXPECT_EQ(got, c.edges) << c.file;
    EXPECT_NE(std::find(report.notes.begin(), report.notes.end(), c.note), report.notes.end()) << c.file;
  }
}

// A file the peer writes fresh: the import holds its nodes, its edges and
// each edge's attributes.
void expect_peer_graph(char const* writer, char const* file) {
  TempDir dir;
  auto out = test::run_peer(test::kPython, "import", "edgelist_writers.py", std::string(writer) + " " + dir.path().string());
  ASSERT_TRUE(out) << writer << " peer failed";
  auto expected = nlohmann::json::parse(*out);
  auto dest = dir.path() / "bundle";
  auto got = read_edge_list(dir.path() / file, dest, ImportOptions{}, SniffOptions{});
  ASSERT_TRUE(got) << got.error().display();
  auto ds = store::open_dataset(dest);
  ASSERT_TRUE(ds);
  EXPECT_EQ((*ds)->node_count(), expected["nodes"].get<std::uint64_t>());
  EXPECT_EQ((*ds)->edge_count(), expected["edges"].size());
  auto cells = edge_cells(**ds);
  for (auto const& e : expected["edges"]) {
    auto a = e[0].get<std::string>(), b = e[1].get<std::string>();
    auto key = std::min(a, b) + " " + std::max(a, b);
    ASSERT_TRUE(cells.contains(key)) << key;
    for (auto const& [name, value] : e[2].items()) {
      auto const& cell = cells[key][name];
      ASSERT_TRUE(cell) << key << " " << name;
      if (value.is_number()) EXPECT_EQ(std::stod(*cell), value.get<double>()) << key << " " << name;
      else if (value.is_boolean()) EXPECT_EQ(*cell, value.get<bool>() ? "true" : "false") << key << " " << name;
      else EXPECT_EQ(*cell, value.get<std::string>()) << key << " " << name;
    }
  }
}

TEST(EdgeListsFromTools, NetworkxPeerWriteEdgelistWithData) {
  if (auto missing = test::python_module_missing("networkx"); !missing.empty()) GTEST_SKIP() << missing;
  expect_peer_graph("networkx", "edges.txt");
}

TEST(EdgeListsFromTools, PandasPeerToCsvWithItsIndex) {
  if (auto missing = test::python_module_missing("pandas"); !missing.empty()) GTEST_SKIP() << missing;
  expect_peer_graph("pandas", "edges.csv");
}

}  // namespace
}  // namespace orbel::import
