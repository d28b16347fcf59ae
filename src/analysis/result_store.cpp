// The result store under derived/analysis/ of a bundle.
//
// A save checks everything first (names, dataset revision, column lengths),
// then builds the result's folder in a staging folder beside the destination
// and commits it in one exchange; on any failure the staging folder goes and
// an earlier result of that name stays as it was.

#include "analysis/result_store.hpp"

#include "analysis/embedding_store.hpp"
#include "analysis/lineage.hpp"
#include "analysis/registry.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/reads.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/derived_meta.hpp"
#include "store/manifest.hpp"
#include "store/staging.hpp"

namespace orbel::analysis {

using core::CoreError;
namespace fs = std::filesystem;

constexpr char kTablesFile[] = "tables.json";

namespace {

std::uint64_t expected_count(store::Dataset const& dataset, ColumnMeta const& column) {
  switch (column.entity) {
    case ColumnEntity::Node: return dataset.node_count();
    case ColumnEntity::Edge: return dataset.edge_count();
    case ColumnEntity::Other: return column.len;
  }
  return column.len;
}

CoreError count_error(std::string_view result, std::string_view column, std::uint64_t count,
                      std::uint64_t expected) {
  return CoreError::format(
      fmt::format("analysis `{}` column `{}` has {} values, expected {}", result, column, count, expected));
}

core::Status check_count(store::Dataset const& dataset, std::string_view result, ColumnMeta const& column,
                         std::uint64_t count) {
  // The figure named is the one that disagrees: the dataset's count first,
  // then the column's own len.
  auto const expected = expected_count(dataset, column);
  if (count != expected) return std::unexpected(count_error(result, column.name, count, expected));
  if (count != column.len) return std::unexpected(count_error(result, column.name, count, column.len));
  return {};
}

template <class T>
core::Result<std::uint64_t> write_column(fs::path const& path, std::vector<T> const& values) {
  return store::write_array<T>(path, std::span<const T>(values));
}

// The file of a column, opened mapped by its dtype.
core::Result<MappedColumnValues> open_column_file(fs::path const& folder, ColumnMeta const& column) {
  auto const path = folder / (column.name + "." + column.dtype);
  auto wrap = [](auto r) -> core::Result<MappedColumnValues> {
    if (!r) return std::unexpected(std::move(r).error());
    return MappedColumnValues(std::move(*r));
  };
  if (column.dtype == "u8") return wrap(store::open_verified_array<std::uint8_t>(path));
  if (column.dtype == "u32") return wrap(store::open_verified_array<std::uint32_t>(path));
  if (column.dtype == "u64") return wrap(store::open_verified_array<std::uint64_t>(path));
  if (column.dtype == "i64") return wrap(store::open_verified_array<std::int64_t>(path));
  if (column.dtype == "f32") return wrap(store::open_verified_array<float>(path));
  if (column.dtype == "f64") return wrap(store::open_verified_array<double>(path));
  return std::unexpected(CoreError::format(fmt::format("unknown dtype {}", column.dtype)));
}

std::uint64_t mapped_count(MappedColumnValues const& values) {
  return std::visit([](auto const& a) -> std::uint64_t { return a.values().size(); }, values);
}

fs::path result_folder(store::Dataset const& dataset, std::string_view name) {
  return results_folder(dataset.root()) / std::string(name);
}

}  // namespace

fs::path results_folder(fs::path const& bundle_root) { return bundle_root / "derived" / "analysis"; }

core::Status validate_result_name(std::string_view name) {
  bool ok = !name.empty() && name.front() != '.' && name != "..";
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (!(letter || digit || c == '_' || c == '-' || c == '.')) ok = false;
  }
  if (!ok)
    return std::unexpected(CoreError::validation(
        fmt::format("`{}`: result and column names use letters, digits, `_`, `-` and `.`", name)));
  return {};
}

core::Status save_result(store::Dataset const& dataset, AnalysisResult const& result, SaveMode mode) {
  // What it was made from is closed here, before the save can replace a
  // result it read under its own name, so that every stored result has it.
  Meta meta = result.meta;
  meta.lineage = result_lineage(dataset, meta);
  ORBEL_TRY_VOID(validate_result_name(meta.name));
  if (meta.dataset_id != dataset.manifest().dataset_id)
    return std::unexpected(
        CoreError::validation(fmt::format("result `{}` was computed for another dataset revision", meta.name)));
  // A result whose lists disagree would be unreadable once stored.
  if (meta.columns.size() != result.values.size())
    return std::unexpected(CoreError::format(fmt::format("result `{}` has {} columns but {} value lists", meta.name,
                                                         meta.columns.size(), result.values.size())));
  if (meta.tables.size() != result.tables.size())
    return std::unexpected(CoreError::format(fmt::format("result `{}` names {} tables but holds {}", meta.name,
                                                         meta.tables.size(), result.tables.size())));
  for (std::size_t i = 0; i < meta.columns.size(); ++i) {
    auto const& column = meta.columns[i];
    ORBEL_TRY_VOID(validate_result_name(column.name));
    for (std::size_t j = 0; j < i; ++j)
      if (meta.columns[j].name == column.name)
        return std::unexpected(
            CoreError::validation(fmt::format("result `{}` has two columns named `{}`", meta.name, column.name)));
    if (column.dtype != column_values_dtype(result.values[i]))
      return std::unexpected(CoreError::format(fmt::format("analysis `{}` column `{}` is described as {} but holds {}",
                                                           meta.name, column.name, column.dtype,
                                                           column_values_dtype(result.values[i]))));
    ORBEL_TRY_VOID(check_count(dataset, meta.name, column, column_values_len(result.values[i])));
  }
  ORBEL_TRY(auto meta_text, serialize_meta(meta));
  std::string tables_text;
  if (!result.tables.empty()) {
    ORBEL_TRY(auto t, serialize_tables(result.tables));
    tables_text = std::move(t);
  }

  ORBEL_TRY(auto staging, store::create_staging_dir(result_folder(dataset, meta.name)));
  for (std::size_t i = 0; i < meta.columns.size(); ++i) {
    auto const file = meta.columns[i].name + "." + meta.columns[i].dtype;
    ORBEL_TRY(auto path, store::bundle_child_path(staging, file));
    ORBEL_TRY(auto checksum, std::visit([&](auto const& v) { return write_column(path, v); }, result.values[i]));
    ORBEL_TRY_VOID(store::record_bundle_file(staging, file, checksum));
  }
  if (!result.tables.empty()) ORBEL_TRY_VOID(store::write_derived_record(staging, kTablesFile, tables_text));
  ORBEL_TRY_VOID(store::write_derived_meta(staging, meta_text));
  if (mode == SaveMode::NoReplace) {
    ORBEL_TRY(auto done, store::commit_staged_no_replace(std::move(staging)));
    (void)done;
  } else {
    // Only a result folder (or an empty one) is ever replaced.
    store::ReplaceRule rule{[](fs::path const& p) { return fs::exists(p / "meta.json"); }, "an analysis result"};
    ORBEL_TRY(auto done, store::commit_staged_bundle(std::move(staging), rule));
    (void)done;
  }
  // The one place a result replaces another: an embedding kept under the
  // name goes with the FastRP result it belonged to.
  remove_replaced_embedding(dataset, meta.name);
  return {};
}

std::optional<std::string> stored_result_analysis(store::Dataset const& dataset, std::string_view name) {
  if (!validate_result_name(name)) return std::nullopt;
  auto bytes = store::read_derived_meta(result_folder(dataset, name), store::meta_sums_of(dataset.manifest()),
                                       store::DerivedKind::Result);
  if (!bytes) return std::nullopt;
  auto meta = parse_meta_json(*bytes);
  if (!meta || meta->analysis.empty()) return std::nullopt;
  return std::move(meta->analysis);
}

namespace {

// The one reading of a result folder's meta.json, for a named result and
// for the listing alike: its checksum, its text, its layout version and
// its column names. The dataset revision is the caller's question.
core::Result<Meta> read_result_folder_meta(store::MetaSums sums, fs::path const& folder, std::string_view name) {
  auto const path = folder / store::kDerivedMetaFile;
  ORBEL_TRY(auto bytes, store::read_derived_meta(folder, sums, store::DerivedKind::Result));
  auto meta = parse_meta_json(bytes);
  if (!meta) return std::unexpected(store::derived_record_fault(path, "a result record", meta.error(), bytes));
  if (meta->version != result_layout_version)
    return std::unexpected(CoreError::unsupported(
        fmt::format("analysis `{}` uses result layout v{}; run it again", name, meta->version)));
  // A record that names another result than its folder (folders swapped, or
  // one result's record copied into another) would serve that result's
  // columns under this name.
  if (meta->name != name)
    return std::unexpected(CoreError::format(
        fmt::format("{}: names `{}`, but its folder is `{}`", path.string(), meta->name, name)));
  // Column names steer file paths; a stored name that is not a plain name
  // makes the result unreadable rather than reaching outside its folder.
  for (auto const& column : meta->columns) {
    if (!validate_result_name(column.name))
      return std::unexpected(CoreError::format(
          fmt::format("{}: column name `{}` is not a result column name", path.string(), column.name)));
  }
  return std::move(*meta);
}

}  // namespace

core::Result<Meta> load_result_meta(store::Dataset const& dataset, std::string_view name) {
  ORBEL_TRY_VOID(validate_result_name(name));
  auto const path = result_folder(dataset, name) / store::kDerivedMetaFile;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) {
    // Said in words: the caller names a result, not a file.
    if (registry_find(name))
      return std::unexpected(CoreError::validation(
          fmt::format("no stored result `{}`; run `{}` first", name, name)));
    return std::unexpected(CoreError::validation(
        fmt::format("no stored result `{}`; run the analysis that stores it first", name)));
  }
  ORBEL_TRY(auto meta, read_result_folder_meta(store::meta_sums_of(dataset.manifest()), result_folder(dataset, name),
                                               name));
  if (meta.dataset_id != dataset.manifest().dataset_id)
    return std::unexpected(
        CoreError::validation(fmt::format("analysis `{}` belongs to another dataset revision", name)));
  return meta;
}

namespace {

// A stored result's values are read here; the work reading them is made
// from the result.
void note_result_read(std::string_view name) {
  if (core::reads_active()) core::note_read(fmt::format("analysis:{}", name));
}

}  // namespace

core::Result<ResultColumn> load_result_column(store::Dataset const& dataset, std::string_view name,
                                              std::optional<std::string_view> column) {
  note_result_read(name);
  ORBEL_TRY(auto meta, load_result_meta(dataset, name));
  ColumnMeta const* chosen = nullptr;
  if (column) {
    for (auto const& c : meta.columns)
      if (c.name == *column) {
        chosen = &c;
        break;
      }
  } else if (!meta.columns.empty()) {
    chosen = &meta.columns.front();
  }
  if (!chosen)
    return std::unexpected(
        CoreError::validation(fmt::format("analysis `{}` has no column `{}`", name, column.value_or(""))));
  ORBEL_TRY(auto mapped, open_column_file(result_folder(dataset, name), *chosen));
  ORBEL_TRY_VOID(check_count(dataset, meta.name, *chosen, mapped_count(mapped)));
  ColumnValues values = std::visit(
      [](auto const& a) -> ColumnValues {
        auto v = a.values();
        using T = typename decltype(v)::value_type;
        return std::vector<std::remove_const_t<T>>(v.begin(), v.end());
      },
      mapped);
  ColumnMeta column_meta = *chosen;
  return ResultColumn{std::move(meta), std::move(column_meta), std::move(values)};
}

std::uint64_t LoadedColumn::size() const { return mapped_count(values); }

core::Result<LoadedColumns> load_result_columns(store::Dataset const& dataset, std::string_view name) {
  note_result_read(name);
  ORBEL_TRY(auto meta, load_result_meta(dataset, name));
  LoadedColumns out;
  auto const folder = result_folder(dataset, name);
  for (auto const& c : meta.columns) {
    if (c.entity == ColumnEntity::Other) continue;
    ORBEL_TRY(auto mapped, open_column_file(folder, c));
    ORBEL_TRY_VOID(check_count(dataset, meta.name, c, mapped_count(mapped)));
    out.columns.push_back(LoadedColumn{c, std::move(mapped)});
  }
  out.meta = std::move(meta);
  return out;
}

core::Result<std::vector<Table>> read_tables_json(fs::path const& folder, store::MetaSums sums) {
  auto const path = folder / kTablesFile;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return std::vector<Table>{};
  ORBEL_TRY(auto bytes, store::read_derived_record(folder, kTablesFile, sums, store::DerivedKind::Result));
  auto tables = parse_tables_json(bytes);
  if (!tables) return std::unexpected(store::derived_record_fault(path, "a result's tables", tables.error(), bytes));
  return std::move(*tables);
}

core::Result<std::vector<Table>> load_result_tables(store::Dataset const& dataset, std::string_view name) {
  note_result_read(name);
  ORBEL_TRY(auto meta, load_result_meta(dataset, name));
  fs::path const folder = result_folder(dataset, name);
  ORBEL_TRY(auto tables, read_tables_json(folder, store::meta_sums_of(dataset.manifest())));
  // meta.json names the tables in order; tables.json removed, or another
  // result's, would answer other tables under this result's name.
  std::vector<std::string> held;
  for (auto const& t : tables) held.push_back(t.name);
  if (held != meta.tables)
    return std::unexpected(CoreError::format(fmt::format("{}: holds the tables [{}], but meta.json names [{}]",
                                                         (folder / kTablesFile).string(), fmt::join(held, ", "),
                                                         fmt::join(meta.tables, ", "))));
  return tables;
}

void sort_results_by_name(std::vector<Meta>& metas) {
  std::stable_sort(metas.begin(), metas.end(), [](Meta const& a, Meta const& b) { return a.name < b.name; });
}

ResultListing list_stored_results(fs::path const& bundle_root, std::optional<std::string_view> dataset_id) {
  ResultListing listing;
  std::error_code ec;
  fs::directory_iterator it(results_folder(bundle_root), ec);
  if (ec) return listing;
  store::MetaSums const sums = store::meta_sums_at(bundle_root);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Staging and aside folders are named with a leading dot or a suffix
    // that no result name has, and hold another result's meta: only a
    // result's own folder name is a result.
    auto const folder_name = it->path().filename().string();
    if (!validate_result_name(folder_name)) continue;
    std::error_code exists_ec;
    if (!fs::exists(fs::symlink_status(it->path() / store::kDerivedMetaFile, exists_ec))) continue;
    auto meta = read_result_folder_meta(sums, it->path(), folder_name);
    if (!meta) {
      if (store::is_aside_name(folder_name)) continue;
      listing.damaged.push_back(store::DamagedEntry{folder_name, meta.error().display()});
      continue;
    }
    // A result of an earlier revision is intact, only no longer this
    // dataset's: load_result_meta refuses it by name.
    if (dataset_id && meta->dataset_id != *dataset_id) continue;
    listing.readable.push_back(std::move(*meta));
  }
  sort_results_by_name(listing.readable);
  std::sort(listing.damaged.begin(), listing.damaged.end(),
            [](auto const& a, auto const& b) { return a.name < b.name; });
  return listing;
}

std::vector<ResultColumnChoice> result_column_choices(std::vector<Meta> const& metas) {
  std::vector<ResultColumnChoice> out;
  for (auto const& meta : metas) {
    for (std::size_t i = 0; i < meta.columns.size(); ++i) {
      auto const& c = meta.columns[i];
      if (c.entity != ColumnEntity::Node) continue;
      out.push_back(ResultColumnChoice{i == 0 ? meta.name : meta.name + "/" + c.name, c.name, c.kind, c.dtype,
                                       c.description, c.len, ColumnEntity::Node});
    }
  }
  return out;
}

std::pair<std::string_view, std::optional<std::string_view>> split_at_slash(std::string_view reference) {
  auto slash = reference.find('/');
  if (slash == std::string_view::npos) return {reference, std::nullopt};
  return {reference.substr(0, slash), reference.substr(slash + 1)};
}

}  // namespace orbel::analysis
