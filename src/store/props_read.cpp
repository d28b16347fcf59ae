// Property reading. Shards are read on demand: the single-row read keeps
// whole shards in a small LRU cache (a panel showing one node after another
// mostly stays inside one shard), while the column reads project the one
// column they need from every shard and keep nothing.
//
// Files are untrusted: besides what the IPC reader checks, every read checks
// the file's column count against the fields and its rows against the shard
// entry before a row index taken from the entry is used.

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/reads.hpp"
#include "core/try.hpp"
#include "store/arrow/ipc.hpp"
#include "store/detail/shortest_float.hpp"
#include "store/props.hpp"

namespace orbel::store {

using core::CoreError;
using core::Result;
using core::Status;

struct PropertyTable::Cache {
  std::mutex mutex;
  // (shard index, the shard's batches), least recently used first.
  std::list<std::pair<std::size_t, std::shared_ptr<const arrow::IpcFile>>> entries;
  std::vector<bool> verified;  // per shard
};

PropertyTable::PropertyTable() : cache_(std::make_unique<Cache>()) {}
PropertyTable::~PropertyTable() = default;
PropertyTable::PropertyTable(PropertyTable&&) noexcept = default;
PropertyTable& PropertyTable::operator=(PropertyTable&&) noexcept = default;

std::vector<std::string> const* PropertyTable::categories(std::size_t column) const {
  // The category texts are the field's values.
  if (column < fields_.size() && core::reads_active()) core::note_read(fields_[column].name);
  return column < categories_.size() ? categories_[column].get() : nullptr;
}

std::uint64_t PropertyTable::row_count() const {
  return shards_.empty() ? 0 : shards_.back().row_start + shards_.back().rows;
}

std::optional<std::size_t> PropertyTable::shard_of(std::uint64_t row) const {
  auto it = std::upper_bound(shards_.begin(), shards_.end(), row,
                             [](std::uint64_t r, ShardEntry const& s) { return r < s.row_start + s.rows; });
  if (it == shards_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - shards_.begin());
}

std::vector<std::size_t> PropertyTable::cached_shards() const {
  std::lock_guard lock(cache_->mutex);
  std::vector<std::size_t> out;
  for (auto const& e : cache_->entries) out.push_back(e.first);
  return out;
}

// ---- cell texts ---------------------------------------------------------------

namespace {

template <class F>
std::string float_text(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return detail::positional_text(detail::shortest_digits(value));
}

}  // namespace

std::string float_cell_text(double value) { return float_text(value); }
std::string float_cell_text(float value) { return float_text(value); }

std::optional<std::string> property_cell_text(arrow::Column const& column, std::uint64_t index,
                                              std::vector<std::string> const* categories) {
  if (index >= column.length() || column.is_null(index)) return std::nullopt;
  using arrow::TypeId;
  switch (column.type().id) {
    case TypeId::Bool: return column.bool_at(index) ? "true" : "false";
    case TypeId::Int64:
    case TypeId::Timestamp: return std::to_string(column.value_at<std::int64_t>(index));
    case TypeId::UInt64: return std::to_string(column.value_at<std::uint64_t>(index));
    case TypeId::UInt32: {
      auto code = column.value_at<std::uint32_t>(index);
      if (categories == nullptr) return std::to_string(code);
      if (code < categories->size()) return (*categories)[code];
      return fmt::format("<code {}>", code);
    }
    case TypeId::Float32: return float_cell_text(column.value_at<float>(index));
    case TypeId::Float64: return float_cell_text(column.value_at<double>(index));
    case TypeId::Utf8:
    case TypeId::LargeUtf8: return std::string(column.text_at(index));
    default: break;  // shards hold none of the other types
  }
  return fmt::format("<{}>", column.type().name());
}

// ---- opening ------------------------------------------------------------------

namespace {

std::filesystem::path file_path(PropertyTable const& t, std::string const& relative) { return t.root() / relative; }

// The one place a property table's values are read from their files: the
// fields read are told to the work that reads them.
void note_fields_read(PropertyTable const& t, std::optional<std::size_t> column) {
  if (!core::reads_active()) return;
  if (column) {
    core::note_read(t.fields()[*column].name);
    return;
  }
  for (auto const& f : t.fields()) core::note_read(f.name);
}

Status check_column(PropertyTable const& t, std::size_t column) {
  if (column >= t.fields().size())
    return std::unexpected(CoreError::format(
        fmt::format("arrow: property column {} out of range ({} fields)", column, t.fields().size())));
  return {};
}

}  // namespace

namespace {

// The file against the sum the file table records for `relative`, if any.
Status matches_file_table(std::filesystem::path const& root, std::string const& relative, FileTable const* sums) {
  if (!sums) return {};
  auto const entry = sums->find(relative);
  if (entry == sums->end()) return {};
  ORBEL_TRY(auto sum, checksum_file(root / relative));
  if (sum != entry->second.checksum)
    return std::unexpected(CoreError::format(fmt::format("{}: checksum mismatch", relative)));
  return {};
}

}  // namespace

Status PropertyTable::verify_shard(std::size_t shard) const {
  if (shard >= shard_sums_.size() || !shard_sums_[shard]) return {};
  {
    std::lock_guard lock(cache_->mutex);
    if (shard < cache_->verified.size() && cache_->verified[shard]) return {};
  }
  auto const& path = shards_[shard].path;
  ORBEL_TRY(auto sum, checksum_file(root_ / path));
  if (sum != *shard_sums_[shard]) return std::unexpected(CoreError::format(fmt::format("{}: checksum mismatch", path)));
  std::lock_guard lock(cache_->mutex);
  if (cache_->verified.size() < shards_.size()) cache_->verified.resize(shards_.size());
  cache_->verified[shard] = true;
  return {};
}

// Reads one shard (all columns or one) and checks it against its entry.
Result<arrow::IpcFile> read_property_shard(PropertyTable const& t, std::size_t shard,
                                           std::optional<std::size_t> column) {
  if (shard >= t.shards().size())
    return std::unexpected(CoreError::format(
        fmt::format("{}: property shard {} out of range ({} shards)", t.prefix(), shard, t.shards().size())));
  ORBEL_TRY_VOID(t.verify_shard(shard));
  if (column) ORBEL_TRY_VOID(check_column(t, *column));
  note_fields_read(t, column);
  auto const& entry = t.shards()[shard];
  std::size_t chosen[1] = {column.value_or(0)};
  ORBEL_TRY(auto file, column ? arrow::read_ipc_file(file_path(t, entry.path), chosen)
                              : arrow::read_ipc_file(file_path(t, entry.path)));
  if (file.total_fields != t.fields().size())
    return std::unexpected(CoreError::format(fmt::format("{}: schema width mismatch", entry.path)));
  std::uint64_t rows = 0;
  for (auto const& b : file.batches) rows += b.rows;
  if (rows != entry.rows)
    return std::unexpected(
        CoreError::format(fmt::format("{}: {} rows, manifest says {}", entry.path, rows, entry.rows)));
  return file;
}

namespace {

// A vector of n copies of `value`; row counts come from the manifest, so a
// count too large for memory is an error rather than an exception.
template <class T>
Result<std::vector<T>> filled_vector(PropertyTable const& t, std::uint64_t n, T value) {
  try {
    if (n > std::vector<T>().max_size()) throw std::length_error("rows");
    return std::vector<T>(static_cast<std::size_t>(n), value);
  } catch (std::exception const&) {
    return std::unexpected(
        CoreError::limit(fmt::format("{}: {} rows do not fit in memory", t.prefix(), n)));
  }
}

}  // namespace

Result<PropertyTable> open_property_table(std::filesystem::path root, std::string prefix, std::vector<FieldDef> fields,
                                          std::vector<ShardEntry> shards, FileTable const* sums) {
  PropertyTable t;
  t.categories_.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type.kind != PropKind::Categorical) continue;
    auto name = category_file_name(prefix, fields[i].name);
    ORBEL_TRY_VOID(matches_file_table(root, name, sums));
    ORBEL_TRY(auto file, arrow::read_ipc_file(root / name));
    auto texts = std::make_shared<std::vector<std::string>>();
    for (auto const& b : file.batches) {
      if (b.columns.empty() || !b.columns[0].type().is_text())
        return std::unexpected(CoreError::format(fmt::format("{}: the first column is not a text column", name)));
      auto const& col = b.columns[0];
      texts->reserve(texts->size() + col.length());
      for (std::uint64_t k = 0; k < col.length(); ++k)
        texts->emplace_back(col.is_null(k) ? std::string_view{} : col.text_at(k));
    }
    t.categories_[i] = std::move(texts);
  }
  std::uint64_t expected = 0;
  for (auto const& s : shards) {
    if (!is_bundle_relative_path(s.path))
      return std::unexpected(
          CoreError::format(fmt::format("property shard path `{}` is not a name inside the bundle", s.path)));
    if (s.row_start != expected)
      return std::unexpected(CoreError::format(
          fmt::format("property shard {} starts at {}, expected {}", s.path, s.row_start, expected)));
    if (__builtin_add_overflow(expected, s.rows, &expected))
      return std::unexpected(CoreError::format(fmt::format("property shard {} has too many rows", s.path)));
  }
  t.root_ = std::move(root);
  t.prefix_ = std::move(prefix);
  t.fields_ = std::move(fields);
  t.shards_ = std::move(shards);
  if (sums) {
    for (auto const& s : t.shards_) {
      auto const entry = sums->find(s.path);
      t.shard_sums_.push_back(entry == sums->end() ? std::nullopt : std::optional(entry->second.checksum));
    }
  }
  return t;
}

// ---- reads --------------------------------------------------------------------

Result<std::vector<PropertyCell>> read_property_row(PropertyTable const& t, std::uint64_t row) {
  std::vector<PropertyCell> out;
  auto shard = t.shard_of(row);
  if (!shard) return out;
  // Told here too: the row may come from the cache.
  note_fields_read(t, std::nullopt);

  std::shared_ptr<const arrow::IpcFile> file;
  {
    std::lock_guard lock(t.cache_->mutex);
    auto& entries = t.cache_->entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](auto const& e) { return e.first == *shard; });
    if (it != entries.end()) {
      entries.splice(entries.end(), entries, it);
      file = it->second;
    }
  }
  if (!file) {
    // Read without holding the lock; two threads missing on one shard both read it.
    ORBEL_TRY(auto read, read_property_shard(t, *shard, std::nullopt));
    file = std::make_shared<const arrow::IpcFile>(std::move(read));
    std::lock_guard lock(t.cache_->mutex);
    t.cache_->entries.emplace_back(*shard, file);
    if (t.cache_->entries.size() > PropertyTable::kCacheLimit) t.cache_->entries.pop_front();
  }

  // The shard's rows were checked against its entry, so `local` lies in one batch.
  std::uint64_t local = row - t.shards()[*shard].row_start;
  auto batch = file->batches.begin();
  while (local >= batch->rows) local -= (batch++)->rows;
  out.reserve(t.fields().size());
  for (std::size_t i = 0; i < t.fields().size(); ++i)
    out.emplace_back(t.fields()[i].name, property_cell_text(batch->columns[i], local, t.categories(i)));
  return out;
}

namespace {

// Reads each shard that holds a requested row once (one column, or all of
// them without one), in shard order, and calls
// visit(position in the request, batch, index in the batch) for each
// request of that shard in request order. Rows past the last shard are
// skipped; without any other row nothing is read.
template <class Visit>
Status visit_requested_rows(PropertyTable const& t, std::optional<std::size_t> column,
                            std::span<const std::uint64_t> rows, Visit visit) {
  // (shard, position in the request) pairs; a stable sort keeps request order per shard.
  std::vector<std::pair<std::size_t, std::size_t>> wanted;
  wanted.reserve(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (auto s = t.shard_of(rows[k])) wanted.emplace_back(*s, k);
  if (wanted.empty()) return {};
  if (column) ORBEL_TRY_VOID(check_column(t, *column));
  std::stable_sort(wanted.begin(), wanted.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < wanted.size();) {
    std::size_t const shard = wanted[i].first;
    std::size_t end = i;
    while (end < wanted.size() && wanted[end].first == shard) ++end;
    ORBEL_TRY(auto file, read_property_shard(t, shard, column));
    std::uint64_t first = t.shards()[shard].row_start;
    for (auto const& b : file.batches) {
      for (std::size_t k = i; k < end; ++k) {
        std::uint64_t const r = rows[wanted[k].second];
        if (r >= first && r - first < b.rows) visit(wanted[k].second, b, r - first);
      }
      first += b.rows;
    }
    i = end;
  }
  return {};
}

}  // namespace

Result<std::vector<PropertyRowValue>> property_values_for_rows(PropertyTable const& t, std::size_t column,
                                                               std::span<const std::uint64_t> rows) {
  std::vector<PropertyRowValue> out;
  out.reserve(rows.size());
  auto const* cats = t.categories(column);
  ORBEL_TRY_VOID(visit_requested_rows(t, column, rows, [&](std::size_t k, arrow::RecordBatch const& b, std::uint64_t i) {
    out.emplace_back(rows[k], property_cell_text(b.columns[0], i, cats));
  }));
  return out;
}

Result<std::vector<std::vector<PropertyRowValue>>> property_table_values_for_rows(PropertyTable const& t,
                                                                               std::span<const std::uint64_t> rows) {
  std::vector<std::vector<PropertyRowValue>> out(t.fields().size());
  for (auto& column : out) column.reserve(rows.size());
  ORBEL_TRY_VOID(visit_requested_rows(t, std::nullopt, rows, [&](std::size_t k, arrow::RecordBatch const& b,
                                                                 std::uint64_t i) {
    for (std::size_t c = 0; c < out.size() && c < b.columns.size(); ++c)
      out[c].emplace_back(rows[k], property_cell_text(b.columns[c], i, t.categories(c)));
  }));
  return out;
}

namespace {

// dest[k] from the column's row `from` + k; null rows leave dest as it is.
void fill_f64_from_column(arrow::Column const& col, std::span<double> dest, std::uint64_t from = 0) {
  using arrow::TypeId;
  auto fill = [&](auto get) {
    core::parallel_for(0, dest.size(), std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t k = lo; k < hi; ++k)
        if (!col.is_null(from + k)) dest[k] = get(from + k);
    });
  };
  switch (col.type().id) {
    case TypeId::Bool: fill([&](std::uint64_t k) { return col.bool_at(k) ? 1.0 : 0.0; }); break;
    case TypeId::Int64:
    case TypeId::Timestamp:
      fill([&](std::uint64_t k) { return static_cast<double>(col.value_at<std::int64_t>(k)); });
      break;
    case TypeId::UInt64:
      fill([&](std::uint64_t k) { return static_cast<double>(col.value_at<std::uint64_t>(k)); });
      break;
    case TypeId::UInt32:
      fill([&](std::uint64_t k) { return static_cast<double>(col.value_at<std::uint32_t>(k)); });
      break;
    case TypeId::Float32:
      fill([&](std::uint64_t k) { return static_cast<double>(col.value_at<float>(k)); });
      break;
    case TypeId::Float64: fill([&](std::uint64_t k) { return col.value_at<double>(k); }); break;
    default: break;  // texts and undecoded types stay NaN
  }
}

}  // namespace

Result<std::vector<double>> property_column_f64(PropertyTable const& t, std::size_t column) {
  if (t.shards().empty()) return std::vector<double>{};
  ORBEL_TRY_VOID(check_column(t, column));
  ORBEL_TRY(auto out, filled_vector(t, t.row_count(), std::nan("")));
  for (std::size_t s = 0; s < t.shards().size(); ++s) {
    ORBEL_TRY(auto file, read_property_shard(t, s, column));
    std::uint64_t f = t.shards()[s].row_start;
    for (auto const& b : file.batches) {
      fill_f64_from_column(b.columns[0], std::span(out).subspan(static_cast<std::size_t>(f), b.rows));
      f += b.rows;
    }
  }
  return out;
}

Result<std::vector<double>> property_f64_for_rows(PropertyTable const& t, std::size_t column,
                                                 std::span<const std::uint64_t> rows) {
  std::vector<double> out(rows.size(), std::nan(""));
  ORBEL_TRY_VOID(visit_requested_rows(t, column, rows, [&](std::size_t k, arrow::RecordBatch const& b, std::uint64_t i) {
    fill_f64_from_column(b.columns[0], std::span(&out[k], 1), i);
  }));
  return out;
}

Result<std::vector<std::uint32_t>> categorical_codes(PropertyTable const& t, std::size_t column) {
  if (t.shards().empty()) return std::vector<std::uint32_t>{};
  ORBEL_TRY_VOID(check_column(t, column));
  ORBEL_TRY(auto out, filled_vector<std::uint32_t>(t, t.row_count(), 4294967295u));
  for (std::size_t s = 0; s < t.shards().size(); ++s) {
    ORBEL_TRY(auto file, read_property_shard(t, s, column));
    std::uint64_t first = t.shards()[s].row_start;
    for (auto const& b : file.batches) {
      auto const& col = b.columns[0];
      if (col.type().id != arrow::TypeId::UInt32)
        return std::unexpected(CoreError::validation("not a categorical column"));
      core::parallel_for(0, static_cast<std::size_t>(col.length()), std::size_t{1} << 16,
                         [&](std::size_t lo, std::size_t hi) {
                           for (std::size_t k = lo; k < hi; ++k)
                             if (!col.is_null(k)) out[first + k] = col.value_at<std::uint32_t>(k);
                         });
      first += b.rows;
    }
  }
  return out;
}

}  // namespace orbel::store
