/*
 * Turns one stored column value into inspector text, with a dash where the value stands for none.
 * The value is read as a double for the marks_none test, but the text is formatted from the column
 * itself.
 */
#include "app/ui/inspector/result_values.hpp"

#include <cmath>
#include <limits>
#include <variant>

#include "analysis/result_columns.hpp"

namespace orbel::app::ui {

namespace {

bool float_column(analysis::LoadedColumn const& column) {
  return std::holds_alternative<store::MappedArray<float>>(column.values) ||
         std::holds_alternative<store::MappedArray<double>>(column.values);
}

bool marks_none(analysis::LoadedColumn const& column, double v) {
  if (std::isnan(v)) return true;
  if (float_column(column)) return false;
  // Group ids run from 0 to groups - 1: with 4 groups, 3 is shown and 4 reads as none. A negative
  // value falls through to the dtype tests below.
  if (auto const* p = std::get_if<analysis::column_kind::Partition>(&column.meta.kind); p && v >= 0 && v >= static_cast<double>(p->groups))
    return true;
  if (column.meta.dtype == "u32" && v == static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return true;
  // A signed column documents its none as "-1".
  return column.meta.dtype == "i64" && v == -1.0 && column.meta.description.find("-1") != std::string::npos;
}

}  // namespace

std::string result_value_for_display(analysis::LoadedColumn const& column, std::uint64_t index) {
  // An index past the end gives empty text, not the dash, and is caught before the column is read.
  if (index >= column.size()) return {};
  if (marks_none(column, analysis::stored_column_value_f64(column, index))) return kNoValueText;
  return analysis::format_column_value(column, index, column.meta.kind);
}

}  // namespace orbel::app::ui
