#pragma once
// The result store: one folder per result under derived/analysis/<name>/ of
// a bundle, holding meta.json, tables.json (only with tables) and one typed
// array file per column named <column>.<dtype>. A save builds the folder
// aside and exchanges it in one step, so readers see the old or the new
// result, never a mix. The store takes no lock; the writer lock is the
// caller's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/result.hpp"
#include "core/error.hpp"
#include "store/array.hpp"
#include "store/derived_meta.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

// derived/analysis under a bundle root.
std::filesystem::path results_folder(std::filesystem::path const& bundle_root);

// Non-empty, not beginning with ".", not "..", every character an ASCII
// letter, digit, "_", "-" or "."; else "`{}`: result and column names use
// letters, digits, `_`, `-` and `.`".
core::Status validate_result_name(std::string_view name);

// Replace: an earlier result of the name is exchanged for the new one (the
// run's checks have made sure it is one of the same analysis). ReplaceAny:
// the same, and the checks let another analysis's result go too (the user
// allowed it). NoReplace: the save fails when anything stands under the name
// at the final step (store::is_exists_refusal tells that failure apart).
enum class SaveMode : std::uint8_t { Replace, NoReplace, ReplaceAny };

// Checks name, dataset revision and every column's length before writing.
core::Status save_result(store::Dataset const& dataset, AnalysisResult const& result,
                         SaveMode mode = SaveMode::Replace);

core::Result<Meta> load_result_meta(store::Dataset const& dataset, std::string_view name);

// The analysis that made what is stored under `name`, of any revision or
// layout version; none when no readable meta.json stands there.
std::optional<std::string> stored_result_analysis(store::Dataset const& dataset, std::string_view name);

struct ResultColumn {
  Meta meta;
  ColumnMeta column;
  ColumnValues values;
};
// Without a column name, the result's first column.
core::Result<ResultColumn> load_result_column(store::Dataset const& dataset, std::string_view name,
                                              std::optional<std::string_view> column);

// A column kept mapped while the record lives.
using MappedColumnValues =
    std::variant<store::MappedArray<std::uint8_t>, store::MappedArray<std::uint32_t>,
                 store::MappedArray<std::uint64_t>, store::MappedArray<std::int64_t>, store::MappedArray<float>,
                 store::MappedArray<double>>;
struct LoadedColumn {
  ColumnMeta meta;
  MappedColumnValues values;
  std::uint64_t size() const;
};
struct LoadedColumns {
  Meta meta;
  std::vector<LoadedColumn> columns;  // node and edge columns, in order
};
core::Result<LoadedColumns> load_result_columns(store::Dataset const& dataset, std::string_view name);

core::Result<std::vector<Table>> load_result_tables(store::Dataset const& dataset, std::string_view name);
// A missing tables.json gives an empty list; one that stands is held to its
// tables.sum by the bundle's record (store/derived_meta.hpp).
core::Result<std::vector<Table>> read_tables_json(std::filesystem::path const& result_folder, store::MetaSums sums);

// The results stored in the bundle (of `dataset_id` when given), by name,
// and, by folder name, those whose meta.json cannot be read: damaged text or
// checksum, another result layout version, a column name that is no plain
// name. A command that lists results names the damaged ones; one that reads
// every result refuses them (`every("result")`). Results of another revision,
// and staging or aside folders, are neither.
using ResultListing = store::DerivedListing<Meta>;
ResultListing list_stored_results(std::filesystem::path const& bundle_root,
                                  std::optional<std::string_view> dataset_id);
// Stable, byte order of the names.
void sort_results_by_name(std::vector<Meta>& metas);

struct ResultColumnChoice {
  std::string key;  // "<result>" for a result's first column, else "<result>/<column>"
  std::string column;
  ColumnKind kind;
  std::string dtype;
  std::string description;
  std::uint64_t len = 0;
  ColumnEntity entity = ColumnEntity::Node;
  bool operator==(ResultColumnChoice const&) const = default;
};
// The node columns of the given results.
std::vector<ResultColumnChoice> result_column_choices(std::vector<Meta> const& metas);

// ("leiden", "community") for "leiden/community"; ("leiden", none) for "leiden".
std::pair<std::string_view, std::optional<std::string_view>> split_at_slash(std::string_view reference);

}  // namespace orbel::analysis
