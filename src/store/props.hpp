#pragma once
// Property shards: node and edge properties stored column-wise as Arrow IPC
// files under props/, and read back by row, by column for chosen rows, as
// float columns and as category codes.
//
// Files of one entity (prefix "props/nodes" or "props/edges"):
//   {prefix}-00000.arrow, -00001, ...  one record batch each, one column per field
//   {prefix}.{field}.dict.arrow         the texts of a categorical field, one
//                                       LargeUtf8 "value" row per code
// Shards are cut when the size estimate of the rows gathered reaches 32 MiB;
// category codes are given in order of first appearance over the whole entity,
// so they are the same in every shard.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "store/arrow/column.hpp"
#include "store/prop_value.hpp"
#include "store/schema.hpp"
#include "store/staging.hpp"

namespace orbel::store {

// ---- names -------------------------------------------------------------------

// "props/nodes-00000.arrow": the prefix, "-", the index zero-padded to five digits.
std::string shard_file_name(std::string_view prefix, std::uint64_t index);
// "props/nodes.kind.dict.arrow" for the field kind. Field names come from
// imported data, so they are escaped: "%" -> "%25", "/" -> "%2F", NUL -> "%00"
// (injective; writer and reader both go through this function).
std::string category_file_name(std::string_view prefix, std::string_view field_name);
// Longest file name (the last path component) a category file may get.
inline constexpr std::size_t kMaxPropertyFileName = 200;
// Shards are cut when the estimate reaches this many bytes.
inline constexpr std::uint64_t kShardCutBytes = 33'554'432;

// ---- writing -------------------------------------------------------------------

// The Arrow column type of a property column.
arrow::DataType arrow_data_type(PropType const& type);
// One field per FieldDef, same order, names and nullability.
arrow::Schema property_schema(std::span<const FieldDef> fields);

// Category texts of one categorical field in code order, and the reverse map.
struct CategoryDictionary {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::string> texts;
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> codes;
};
// The code of `text`, giving the next free code to a text not seen before.
// Fails only when all 4,294,967,295 usable codes are taken (the last 32-bit
// value marks "no category" in reads).
core::Result<std::uint32_t> intern_category(CategoryDictionary& dict, std::string_view text);

// Rows each column of a writer has room for before its first append: the
// rows expected (0 when not known), but no more than one shard holds at the
// writer's estimate of 8 bytes a cell, and no more than 1,024. So a table of
// many columns and few rows reserves for its few rows.
std::uint64_t property_room_rows(std::size_t field_count, std::uint64_t expected_rows);
// What a writer of these fields holds besides the cell values it gathers:
// per column its bookkeeping, its name and the room of property_room_rows,
// plus one cell of a producer's row. The dataset builder reserves this from
// the memory budget before the writer exists.
// With rows a producer holds at once and their cost per cell, those rows'
// cells for every field too (at most the rows expected when known).
struct RowsInFlight {
  std::uint64_t rows = 0;
  std::uint64_t cell_bytes = 0;
};
std::uint64_t property_writer_bytes(std::span<const FieldDef> fields, std::uint64_t expected_rows,
                                    RowsInFlight in_flight = {});

// What the shards of a table of these fields over `rows` rows take on disk:
// every cell is stored whether it holds a value or not (8 bytes counted), and
// every shard carries every column's metadata. The builder refuses a table
// the destination's free space cannot hold.
std::uint64_t property_disk_bytes(std::span<const FieldDef> fields, std::uint64_t rows);

class PropertyWriter {
 public:
  std::string const& prefix() const { return prefix_; }
  std::vector<FieldDef> const& fields() const { return fields_; }
  std::vector<ShardEntry> const& shards() const { return shards_; }
  std::uint64_t shard_rows() const { return shard_rows_; }
  std::uint64_t shard_bytes() const { return shard_bytes_; }
  std::uint64_t rows_written() const { return rows_written_; }

 private:
  friend core::Result<PropertyWriter> new_property_writer(std::string prefix, std::vector<FieldDef> fields,
                                                          std::uint64_t expected_rows);
  friend core::Status append_property_row(PropertyWriter& writer, StagingDir& staging,
                                          std::span<const PropValue> cells);
  friend core::Result<std::vector<ShardEntry>> finish_property_writer(PropertyWriter&& writer, StagingDir& staging);
  friend core::Status flush_property_shard(PropertyWriter& writer, StagingDir& staging);

  void reset_columns();

  std::string prefix_;
  std::vector<FieldDef> fields_;
  arrow::Schema schema_;
  std::vector<arrow::Column> columns_;
  std::vector<std::optional<CategoryDictionary>> dictionaries_;  // set for categorical fields
  std::vector<ShardEntry> shards_;
  std::uint64_t shard_rows_ = 0;
  std::uint64_t shard_bytes_ = 0;
  std::uint64_t rows_written_ = 0;
  std::uint64_t room_rows_ = 0;  // property_room_rows of the fields
};

// A writer with no shard written. Fails with the validation error
// "property name `{}` is too long" when a categorical field's dictionary file
// name would pass kMaxPropertyFileName bytes. `expected_rows` sizes the
// columns' first room (property_room_rows).
core::Result<PropertyWriter> new_property_writer(std::string prefix, std::vector<FieldDef> fields,
                                                 std::uint64_t expected_rows = 0);
// Appends one row (one cell per field, in field order); writes a shard into
// `staging` when the estimate reaches kShardCutBytes. After a failure the
// writer is only good for dropping.
core::Status append_property_row(PropertyWriter& writer, StagingDir& staging, std::span<const PropValue> cells);
// Writes the last shard (an empty one when none exists yet and the entity has
// fields) and the category files; returns the entity's shard list.
core::Result<std::vector<ShardEntry>> finish_property_writer(PropertyWriter&& writer, StagingDir& staging);
// Writes the rows gathered so far as the next shard (nothing when there are
// none and a shard exists).
core::Status flush_property_shard(PropertyWriter& writer, StagingDir& staging);

// ---- reading -------------------------------------------------------------------

// The text of one cell, chosen by the column's Arrow type as found in the
// file; none for a null cell. UInt32 cells with a category list give the
// category text (or "<code {}>" past its end).
std::optional<std::string> property_cell_text(arrow::Column const& column, std::uint64_t index,
                                              std::vector<std::string> const* categories);
// Float cell text: shortest round-trip digits, never in exponent form
// (3.0 -> "3", 1e20 -> "100000000000000000000"); NaN, inf, -inf.
std::string float_cell_text(double value);
std::string float_cell_text(float value);

// The opened properties of one entity. Reads are safe from any thread; the
// single-row read keeps the 8 most recently used shards in memory.
class PropertyTable {
 public:
  PropertyTable();
  ~PropertyTable();
  PropertyTable(PropertyTable&&) noexcept;
  PropertyTable& operator=(PropertyTable&&) noexcept;

  std::filesystem::path const& root() const { return root_; }
  std::string const& prefix() const { return prefix_; }
  std::vector<FieldDef> const& fields() const { return fields_; }
  std::vector<ShardEntry> const& shards() const { return shards_; }
  // Category texts of column `column`, or null for a field that is not categorical.
  std::vector<std::string> const* categories(std::size_t column) const;
  // Last shard's row_start + rows; 0 without shards.
  std::uint64_t row_count() const;
  // Index of the shard holding `row`, none past the last shard.
  std::optional<std::size_t> shard_of(std::uint64_t row) const;
  // Shard indexes in the single-row cache, least recently used first.
  std::vector<std::size_t> cached_shards() const;
  // The shard's file against the checksum the bundle's file table holds for
  // it, once per table (later calls after a pass return at once):
  // "{path}: checksum mismatch". Nothing to check without a recorded sum.
  core::Status verify_shard(std::size_t shard) const;

  static constexpr std::size_t kCacheLimit = 8;

 private:
  friend core::Result<PropertyTable> open_property_table(std::filesystem::path root, std::string prefix,
                                                         std::vector<FieldDef> fields,
                                                         std::vector<ShardEntry> shards, FileTable const* sums);
  friend core::Result<std::vector<std::pair<std::string, std::optional<std::string>>>> read_property_row(
      PropertyTable const& table, std::uint64_t row);
  struct Cache;

  std::filesystem::path root_;
  std::string prefix_;
  std::vector<FieldDef> fields_;
  std::vector<ShardEntry> shards_;
  std::vector<std::optional<std::uint64_t>> shard_sums_;  // per shard, from the file table
  std::vector<std::shared_ptr<const std::vector<std::string>>> categories_;
  std::unique_ptr<Cache> cache_;
};

// Reads the category files and checks that the shards cover rows 0.. without
// gap ("property shard {} starts at {}, expected {}"); opens no shard. With
// the bundle's file table, the category files and, as each is first read,
// the shards are held to the checksums it records: a shard's columns are
// read one at a time, and a flipped bit in a cell is a valid other value.
core::Result<PropertyTable> open_property_table(std::filesystem::path root, std::string prefix,
                                                std::vector<FieldDef> fields, std::vector<ShardEntry> shards,
                                                FileTable const* sums = nullptr);

using PropertyCell = std::pair<std::string, std::optional<std::string>>;   // field name, text
using PropertyRowValue = std::pair<std::uint64_t, std::optional<std::string>>;  // row, text

// The record batches of shard `shard`, all columns or only `column`, checked
// against the shard's entry: "{path}: {} rows, manifest says {}",
// "{path}: schema width mismatch". A shard or column index out of range is a
// format error naming it.
core::Result<arrow::IpcFile> read_property_shard(PropertyTable const& table, std::size_t shard,
                                                 std::optional<std::size_t> column);

// Every property of one row as text, in field order; empty past the last row.
core::Result<std::vector<PropertyCell>> read_property_row(PropertyTable const& table, std::uint64_t row);
// Texts of one column for the given rows, ordered by shard, then by request
// order (repeats kept); rows past the last shard are skipped.
// The same texts for every column at once, one list per column in field
// order: each shard that holds a requested row is read once, not once per
// column (a table of many columns is read in time linear in its width).
core::Result<std::vector<std::vector<PropertyRowValue>>> property_table_values_for_rows(
    PropertyTable const& table, std::span<const std::uint64_t> rows);
core::Result<std::vector<PropertyRowValue>> property_values_for_rows(PropertyTable const& table, std::size_t column,
                                                                     std::span<const std::uint64_t> rows);
// One float per row: numbers converted, booleans 1 and 0, timestamps as their
// stored count, categories as their codes; NaN for nulls and for columns of
// other types.
core::Result<std::vector<double>> property_column_f64(PropertyTable const& table, std::size_t column);
// The same floats for the given rows only, one per requested row in request
// order (repeats kept); NaN for rows past the last shard. Reads only the
// shards that hold a requested row.
core::Result<std::vector<double>> property_f64_for_rows(PropertyTable const& table, std::size_t column,
                                                        std::span<const std::uint64_t> rows);
// One category code per row, 4294967295 for nulls; the validation error
// "not a categorical column" when the column is not UInt32.
core::Result<std::vector<std::uint32_t>> categorical_codes(PropertyTable const& table, std::size_t column);

}  // namespace orbel::store
