#pragma once
// Stored result columns turned into what their users want: group labels,
// plain floats, or one value as display text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"

namespace orbel::analysis {

// u8 and u32 as they are, u64 saturated at 4294967295; none for i64, f32, f64.
std::optional<std::vector<std::uint32_t>> column_values_to_u32(ColumnValues const& values);
// The same, moving u32 values out instead of copying them.
std::optional<std::vector<std::uint32_t>> column_values_to_u32(ColumnValues&& values);
// The labels of the stored column `reference` ("result[/column]"): a node
// column of any kind but numeric, of dtype u8, u32 or u64. Other columns give
// the validation error "`{shown}` is not a partition"; load errors pass on.
core::Result<std::vector<std::uint32_t>> load_partition_labels(store::Dataset const& dataset,
                                                               std::string_view reference, std::string_view shown);
// Every element as the nearest 64-bit float (parallel).
std::vector<double> column_values_to_f64(ColumnValues const& values);
// Element `index` (which must be below the column's length) as a float.
double stored_column_value_f64(LoadedColumn const& column, std::uint64_t index);
// Floats through format_result_number; integers by kind: a categorical name
// (or "∅"), "yes"/"no" for a mask, else the integer in decimal.
std::string format_column_value(LoadedColumn const& column, std::uint64_t index, ColumnKind const& kind);
// At most six significant digits, shortest text: "2", "0.5", "123.457",
// "1.23457e7", "NaN", "inf".
std::string format_result_number(double value);

}  // namespace orbel::analysis
