/*
 * Matches a stored column's name against the outputs its analysis declares in the registry to tell
 * whether it holds node rows, and converts a stored value to a row only if it is in range.
 */
#include "analysis/node_row_columns.hpp"

#include "analysis/result_columns.hpp"

namespace orbel::analysis {

namespace {

// The declaration `column` is stored under: its exact name, or a prefix
// ending in '*'.
OutputColumn const* output_declaration(std::span<const OutputColumn> declared, std::string_view column) {
  for (auto const& d : declared) {
    bool const wildcard = d.name.ends_with('*');
    // The first match wins, so declaration order matters; `x_*` matches `x_1` and also plain `x_`.
    if (wildcard ? column.starts_with(d.name.substr(0, d.name.size() - 1)) : column == d.name) return &d;
  }
  return nullptr;
}

}  // namespace

bool column_holds_node_rows(std::string_view analysis, std::string_view column) {
  Analysis const* entry = registry_find(analysis);
  // An unknown analysis, like an undeclared column, answers false.
  if (!entry) return false;
  OutputColumn const* declared = output_declaration(entry->outputs(), column);
  return declared && declared->node_rows;
}

bool column_holds_node_rows(LoadedColumns const& result, LoadedColumn const& column) {
  return column.meta.entity == ColumnEntity::Node && column_holds_node_rows(result.meta.analysis, column.meta.name);
}

std::optional<std::uint32_t> stored_node_row(LoadedColumn const& column, std::uint64_t index,
                                             std::uint64_t node_count) {
  if (index >= column.size()) return std::nullopt;
  double const row = stored_column_value_f64(column, index);
  // NaN fails every comparison.
  if (!(row >= 0 && row < static_cast<double>(node_count) && row < 4294967295.0)) return std::nullopt;
  // The bounds above keep this cast within 32 bits; a fraction such as 2.7 truncates to 2.
  return static_cast<std::uint32_t>(row);
}

}  // namespace orbel::analysis
