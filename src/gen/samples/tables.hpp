#pragma once
// A sample dataset as the plain files `orbel-graph import` reads: a CSV node
// table, a CSV edge table and their table-set manifest graph.json, plus, for a
// sample whose positions are part of the data, a positions table for
// `orbel-graph import-positions`. The generators fill a `SampleTables` in
// memory (a few hundred thousand rows at most) and `write_sample_tables`
// writes it; the bytes depend on the record alone.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace orbel::gen {

// A declared property column of a table: the import's type name ("utf8",
// "categorical", "int64", "float64", "timestamp"); timestamps are written as
// UTC text to the second.
struct SampleColumn {
  std::string name;
  std::string type;
};

// Rows of cells in column order; an empty cell is a missing value.
struct SampleTable {
  std::vector<SampleColumn> columns;
  std::vector<std::vector<std::string>> rows;
};

struct SampleTables {
  std::string name;  // the graph's name in the manifest
  bool directed = true;
  // Nodes: the ID first, then the declared columns; `label` names one of them.
  SampleTable nodes;
  std::string label;
  // Edges: source and target IDs first, then the declared columns.
  SampleTable edges;
  std::optional<std::string> type_role;  // the edge column naming the relation
  std::optional<std::string> time_role;  // the edge column holding the event time
  // (id, x, y) per node when the sample brings its own positions.
  std::vector<std::pair<std::string, std::array<double, 2>>> positions;
};

// Seconds since the epoch as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_text(std::int64_t seconds);
// Seconds since the epoch of 00:00 UTC on the day.
std::int64_t utc_day(int year, unsigned month, unsigned day);

// Writes nodes.csv, edges.csv, graph.json and, with positions, positions.csv
// into `folder` (created with its parents), each under a temporary name that
// is renamed into place when complete. Returns the written paths in that order.
core::Result<std::vector<std::filesystem::path>> write_sample_tables(SampleTables const& tables,
                                                                     std::filesystem::path const& folder);

}  // namespace orbel::gen
