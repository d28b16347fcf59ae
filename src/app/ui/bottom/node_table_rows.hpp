#pragma once
// The rows of the bottom panel's node table: a header, then per node its
// number, external ID, out- and in-degree and
// the shown property values, read with one property row read per node. A
// click anywhere on a row picks its node.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/dataset.hpp"

namespace orbel::app {
class TableRowGrid;
}

namespace orbel::app::ui {

inline constexpr std::size_t kCellTextBytes = 40;

// The text as a cell shows it: longer than 40 bytes, the first 40 bytes cut
// back to the last character boundary, followed by "…".
std::string cut_cell_text(std::string_view text);

// The node a grid row shows: the row itself, or that entry of the matches
// (none past the end of the matches).
std::optional<std::uint32_t> table_row_node(std::optional<std::span<std::uint32_t const>> matches, std::size_t row);

struct NodeTableRow {
  std::uint32_t node = 0;
  std::string id;
  std::uint64_t out_degree = 0;
  std::optional<std::uint64_t> in_degree;  // none without in-coming offsets
  bool directed = true;  // an undirected dataset's row shows one degree: out + in
  // One cell per shown column (none for a missing value); none at all when
  // the node's values could not be read.
  std::optional<std::vector<std::optional<std::string>>> values;
};

// Reads what the table shows for node v: a single property row read, the
// shown columns picked by name. A name the dataset does not have reads as a
// missing value.
NodeTableRow read_node_table_row(store::Dataset const& dataset, std::span<std::string const> shown,
                                 std::uint32_t node);

// The texts of the cells before the property columns: the row number, the
// ID and the degrees (one for an undirected dataset), digits grouped.
std::vector<std::string> node_table_fixed_texts(NodeTableRow const& row);

// The header row, 11 pt grey: the row, the ID, the out- and in-degree (one
// degree for an undirected dataset) and the shown properties, each named by
// its field label.
void node_table_header(TableRowGrid& grid, std::span<std::string const> shown, bool directed = true,
                       std::span<std::string const> stored_results = {});

// The grid columns before the property columns.
inline constexpr std::size_t node_table_fixed_columns(bool directed) { return directed ? 4 : 3; }

// One row's cells, the whole row one control (`table_rows_window` returns
// the row clicked).
void node_table_row(TableRowGrid& grid, NodeTableRow const& row, std::optional<std::uint32_t> selected);

}  // namespace orbel::app::ui
