#pragma once
// Small services about the source tables of a record import: the text cells
// of one parsed CSV record, the profile of a sampled column (inferred type,
// examples, null, empty and distinct counts), and the source-file entries of
// the provenance.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "import/streamed_input.hpp"
#include "store/provenance.hpp"

namespace orbel::import {

// One extracted field: absent (not a column of the file), its text, or the
// message of a field that is not valid UTF-8.
struct FieldAbsent {
  bool operator==(FieldAbsent const&) const = default;
};
struct FieldText {
  std::string text;
  bool operator==(FieldText const&) const = default;
};
struct FieldError {
  std::string message;
  bool operator==(FieldError const&) const = default;
};
using ExtractedField = std::variant<FieldAbsent, FieldText, FieldError>;

// The field positions of a table: for each asked field, its column index in
// the file, none when the file has no such column.
using ColumnMap = std::vector<std::optional<std::size_t>>;

// Calls `emit` once per column-map entry, in order. A column index at or past
// the record's field count reads as absent. The error of an invalid field
// names its header ("field `{}` is not valid UTF-8"). Stops early when `emit`
// returns false.
template <class Emit>
void extract_csv_fields(std::span<const std::string_view> record, ColumnMap const& columns,
                        std::span<const std::string> header, Emit&& emit);

bool is_valid_utf8_field(std::string_view bytes);
std::string invalid_utf8_field_message(std::string_view header_name);

template <class Emit>
void extract_csv_fields(std::span<const std::string_view> record, ColumnMap const& columns,
                        std::span<const std::string> header, Emit&& emit) {
  for (auto const& col : columns) {
    ExtractedField value;
    if (!col || *col >= record.size()) {
      value = FieldAbsent{};
    } else if (std::string_view bytes = record[*col]; is_valid_utf8_field(bytes)) {
      value = FieldText{std::string(bytes)};
    } else {
      value = FieldError{invalid_utf8_field_message(*col < header.size() ? std::string_view(header[*col]) : "")};
    }
    if (!emit(std::move(value))) return;
  }
}

struct ColumnSample {
  std::string name;
  std::vector<std::optional<std::string>> cells;  // none: a null cell
};

struct ColumnProfile {
  std::string name;
  std::string type;  // "bool", "int64", "float64", "categorical" or "utf8"
  std::vector<std::string> examples;
  std::uint64_t nulls = 0;
  std::uint64_t empties = 0;
  std::uint64_t distinct = 0;
  bool operator==(ColumnProfile const&) const = default;
};

inline constexpr std::size_t kProfileExamples = 5;
inline constexpr std::uint64_t kProfileCategoryLimit = 1000;

ColumnProfile profile_column(std::string name, std::span<const std::optional<std::string>> cells);
std::vector<ColumnProfile> profile_columns(std::span<const ColumnSample> columns);

// The integer and float texts of the profiler.
bool is_profile_integer(std::string_view s);
bool is_profile_float(std::string_view s);

// One entry per path, in order: size 0 and no time when the metadata cannot
// be read.
std::vector<store::SourceFile> source_file_records(std::span<const std::filesystem::path> paths,
                                                 std::optional<SpooledSource> const& spooled = std::nullopt);

}  // namespace orbel::import
