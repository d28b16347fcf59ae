/*
 * Turns the columns of stored analysis results into export columns whose text is worked out only
 * when a row is asked for. result_columns_for_export picks the columns of one entity and wraps
 * each in a closure that maps a row to optional text. Columns that hold node rows are resolved to
 * node IDs through the dataset; the others go through result_value_text, which formats by the
 * column's kind first and its storage type second. An empty optional means that the row has no
 * value.
 */
#include "result_export/result_columns.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "analysis/node_row_columns.hpp"
#include "analysis/result_columns.hpp"

namespace orbel::result_export {

namespace an = analysis;
using import::AttrType;
using import::ExportColumn;
using import::double_text;
using import::float_text;

namespace {

// Treated as "no group" only in partition columns stored as u32; in another u32 column the same
// number is printed as it is.
constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;

std::string integer_text(auto v) { return fmt::format("{}", v); }

}  // namespace

std::optional<std::string> result_value_text(an::LoadedColumn const& column, std::uint32_t row) {
  if (row >= column.size()) return std::nullopt;
  if (auto const* cat = std::get_if<an::column_kind::Categorical>(&column.meta.kind)) {
    double const x = an::stored_column_value_f64(column, row);
    std::uint64_t index = 0;
    // Converting a double of 2^64 or more to u64 is undefined, and this literal rounds to exactly
    // 2^64. Such codes become the largest index and so find no name. Others lose their fraction:
    // 2.7 gives 2, and -1 stays 0.
    if (x >= 18446744073709551615.0) index = std::numeric_limits<std::uint64_t>::max();
    else if (x > 0) index = static_cast<std::uint64_t>(x);  // NaN compares false and stays 0
    if (index < cat->names.size()) return cat->names[index];
    return std::nullopt;
  }
  if (std::holds_alternative<an::column_kind::Mask>(column.meta.kind)) {
    double const x = an::stored_column_value_f64(column, row);
    return std::string(x != 0.0 ? "true" : "false");
  }
  bool const partition = std::holds_alternative<an::column_kind::Partition>(column.meta.kind);
  // Visits the array in its stored type, so that integers are not rounded through double and a
  // float is formatted at its own width.
  return std::visit(
      [&](auto const& array) -> std::optional<std::string> {
        auto const v = array.values()[row];
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (std::is_floating_point_v<T>) {
          if (!std::isfinite(v)) return std::nullopt;
          if constexpr (std::is_same_v<T, float>) return float_text(v);
          else return double_text(v);
        } else {
          if constexpr (std::is_same_v<T, std::uint32_t>)
            if (partition && v == kNoGroup) return std::nullopt;
          return integer_text(v);
        }
      },
      column.values);
}

std::vector<ExportColumn> result_columns_for_export(
    store::Dataset const& dataset, std::vector<std::shared_ptr<const an::LoadedColumns>> const& results,
    an::ColumnEntity entity) {
  std::vector<ExportColumn> out;
  for (auto const& result : results) {
    for (std::size_t c = 0; c < result->columns.size(); ++c) {
      auto const& column = result->columns[c];
      if (column.meta.entity != entity) continue;
      std::string name = fmt::format("{}/{}", result->meta.name, column.meta.name);
      // The closures share ownership of the loaded result, so the mapped
      // column outlives the request.
      an::LoadedColumn const* col = &column;
      // Comes before the choice by kind and storage, which would export the bare row numbers.
      if (an::column_holds_node_rows(*result, column)) {
        // Captured as a plain pointer: unlike the result, the dataset is not kept alive by the
        // closure.
        store::Dataset const* ds = &dataset;
        auto id_of_row = [result, col, ds](std::uint32_t v) -> std::optional<std::string> {
          auto const row = an::stored_node_row(*col, v, ds->node_count());
          if (!row) return std::nullopt;
          return store::node_id_text(*ds, *row);
        };
        out.push_back({std::move(name), AttrType::String, std::move(id_of_row)});
        // The name has been moved from, so this column must not reach the push below.
        continue;
      }
      // The declared type has to agree with the text result_value_text gives. Kind is therefore
      // checked before storage: a categorical column is String even if its codes are stored as
      // floats. What is left, partitions in integer storage included, is Long.
      AttrType type = AttrType::Long;
      if (std::holds_alternative<an::column_kind::Categorical>(column.meta.kind)) type = AttrType::String;
      else if (std::holds_alternative<an::column_kind::Mask>(column.meta.kind)) type = AttrType::Boolean;
      else if (std::holds_alternative<store::MappedArray<double>>(column.values)) type = AttrType::Double;
      else if (std::holds_alternative<store::MappedArray<float>>(column.values)) type = AttrType::Float;
      out.push_back({std::move(name), type,
                     [result, col](std::uint32_t v) { return result_value_text(*col, v); }});
    }
  }
  return out;
}

}  // namespace orbel::result_export
