// Property shard writer: gathers rows into one Arrow column per field and
// writes a shard each time the size estimate reaches 32 MiB, so the memory a
// build holds for properties stays bounded whatever the number of rows; only
// the category dictionaries grow with the whole build.

#include <fmt/format.h>

#include <algorithm>

#include "core/try.hpp"
#include "store/arrow/ipc.hpp"
#include "store/props.hpp"

namespace orbel::store {

using core::CoreError;
using core::Result;
using core::Status;

namespace {

// Turns rows of property cells into Arrow shard files plus one dictionary file per categorical
// field. new_property_writer sets up columns and dictionaries, append_property_row checks and adds
// a row and calls flush_property_shard once the estimate is high enough, and
// finish_property_writer flushes the rest before writing the dictionaries. Columns, schema fields
// and dictionary slots are matched by position in the field list, so their order must stay the
// same. The memory and disk estimates use the same property_room_rows as the writer's own
// reservation.
constexpr std::uint64_t kMaxRoomRows = 1024;
// The shard estimate counts every cell at 8 bytes (append_property_row).
constexpr std::uint64_t kEstimatedCellBytes = 8;
// Room of a text column's character buffer per row.
constexpr std::uint64_t kTextRoomPerRow = 1;

// A path with no slash comes back whole. The result views the argument's characters, so it must
// not outlive them.
std::string_view last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A text's row number in the file is its code, so the texts must go out in the order
// intern_category stored them. An empty dictionary gives a batch of zero rows.
Status write_category_file(StagingDir& staging, std::string const& name,
                           CategoryDictionary const& dict) {
  arrow::Schema schema{{{"value", arrow::DataType::large_utf8(), false}}};
  std::size_t bytes = 0;
  for (auto const& t : dict.texts) bytes += t.size();
  arrow::RecordBatch batch;
  batch.rows = dict.texts.size();
  arrow::Column col(arrow::DataType::large_utf8());
  col.reserve(dict.texts.size(), bytes);
  for (auto const& t : dict.texts) col.append_text(t);
  batch.columns.push_back(std::move(col));
  ORBEL_TRY(auto path, bundle_child_path(staging, name));
  ORBEL_TRY_VOID(arrow::write_ipc_file(path, schema, std::span(&batch, 1)));
  return hash_and_record_bundle_file(staging, name);
}

}  // namespace

// Five digits is a minimum width: prefix `p` with index 7 gives `p-00007.arrow`, and index 123456
// gives `p-123456.arrow`.
std::string shard_file_name(std::string_view prefix, std::uint64_t index) {
  return fmt::format("{}-{:05}.arrow", prefix, index);
}

// The percent sign is escaped along with the slash and NUL, which keeps different fields apart:
// `a/b` becomes `a%2Fb`, while a field really named `a%2Fb` becomes `a%252Fb`. The prefix is
// copied unescaped, so a slash in it still separates directories.
std::string category_file_name(std::string_view prefix, std::string_view field_name) {
  std::string out(prefix);
  out += '.';
  for (char c : field_name) {
    switch (c) {
      case '%': out += "%25"; break;
      case '/': out += "%2F"; break;
      case '\0': out += "%00"; break;
      default: out += c;
    }
  }
  out += ".dict.arrow";
  return out;
}

arrow::DataType arrow_data_type(PropType const& type) {
  auto t = arrow_type_for(type);
  switch (t.kind) {
    case ArrowKind::Boolean: return arrow::DataType::boolean();
    case ArrowKind::Int64: return arrow::DataType::int64();
    case ArrowKind::UInt64: return arrow::DataType::uint64();
    case ArrowKind::Float32: return arrow::DataType::float32();
    case ArrowKind::Float64: return arrow::DataType::float64();
    case ArrowKind::LargeUtf8: return arrow::DataType::large_utf8();
    case ArrowKind::UInt32: return arrow::DataType::uint32();
    case ArrowKind::Timestamp: {
      arrow::TimeUnit unit = arrow::TimeUnit::Nanosecond;
      switch (t.unit) {
        case TimeUnit::Second: unit = arrow::TimeUnit::Second; break;
        case TimeUnit::Millisecond: unit = arrow::TimeUnit::Millisecond; break;
        case TimeUnit::Microsecond: unit = arrow::TimeUnit::Microsecond; break;
        case TimeUnit::Nanosecond: unit = arrow::TimeUnit::Nanosecond; break;
      }
      return arrow::DataType::timestamp(unit, t.tz);
    }
  }
  // Reached only when the kind matches none of the cases above.
  return arrow::DataType::large_utf8();
}

arrow::Schema property_schema(std::span<const FieldDef> fields) {
  arrow::Schema s;
  s.fields.reserve(fields.size());
  for (auto const& f : fields) s.fields.push_back({f.name, arrow_data_type(f.type), f.nullable});
  return s;
}

// Codes follow first appearance and equal the text's index in texts: red, blue, red gives 0, 1, 0.
// The size is tested before the cast, so the highest code handed out is 4294967294 and the cast
// cannot truncate.
Result<std::uint32_t> intern_category(CategoryDictionary& dict, std::string_view text) {
  if (auto it = dict.codes.find(text); it != dict.codes.end()) return it->second;
  if (dict.texts.size() >= 4294967295u)
    return std::unexpected(CoreError::limit("a categorical field has more than 4294967295 categories"));
  auto code = static_cast<std::uint32_t>(dict.texts.size());
  dict.texts.emplace_back(text);
  dict.codes.emplace(std::string(text), code);
  return code;
}

// Zero expected rows means the count is unknown and takes the full 1024. The result sizes
// reservations and estimates; it does not limit how many rows a shard may hold.
std::uint64_t property_room_rows(std::size_t field_count, std::uint64_t expected_rows) {
  std::uint64_t rows = expected_rows == 0 ? kMaxRoomRows : std::min(expected_rows, kMaxRoomRows);
  if (field_count > 0) {
    // A row adds at least 8 bytes per field to the shard estimate, so no shard needs more rows
    // than this. With 8192 fields a row counts 65536 bytes, and 32 MiB / 65536 + 1 = 513 replaces
    // the cap of 1024.
    std::uint64_t const shard_rows = kShardCutBytes / (kEstimatedCellBytes * field_count) + 1;
    rows = std::min(rows, shard_rows);
  }
  return rows;
}

// Adds the room reserved for the columns to the rows a producer holds at the same time. For 1024
// rows a U64 column takes 8192 bytes of values and 129 of validity bits, besides its bookkeeping
// and names. Category texts are not part of the sum.
std::uint64_t property_writer_bytes(std::span<const FieldDef> fields, std::uint64_t expected_rows,
                                    RowsInFlight in_flight) {
  std::uint64_t const rows = property_room_rows(fields.size(), expected_rows);
  // Held per column whatever its type: the field, its schema entry, the
  // column builder, the dictionary slot and one cell of a producer's row.
  constexpr std::uint64_t kColumnBookkeeping = sizeof(FieldDef) + sizeof(arrow::Field) + sizeof(arrow::Column) +
                                               sizeof(std::optional<CategoryDictionary>) + sizeof(PropValue);
  std::uint64_t total = 0;
  for (auto const& f : fields) {
    std::uint64_t room = 0;
    switch (f.type.kind) {
      case PropKind::Bool: room = rows / 8 + 1; break;
      // Offsets take one entry more than there are rows: 1024 rows need 1025 * 8 = 8200 bytes,
      // plus 1024 for characters.
      case PropKind::Utf8: room = (rows + 1) * 8 + rows * kTextRoomPerRow; break;
      case PropKind::Categorical: room = rows * 4; break;
      case PropKind::F32: room = rows * 4; break;
      default: room = rows * 8; break;
    }
    // The name is held twice (the field and the schema).
    total += kColumnBookkeeping + 2 * f.name.size() + room + rows / 8 + 1;
  }
  std::uint64_t const held = expected_rows == 0 ? in_flight.rows : std::min(in_flight.rows, expected_rows);
  // Saturating: a product past 2^64 is refused like any other beyond the limit.
  auto const mul = [](std::uint64_t a, std::uint64_t b) {
    // Dividing the maximum detects an overflow without causing one. Testing b first makes a zero
    // factor give 0 instead of a division by zero.
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
  };
  std::uint64_t const cells = mul(mul(held, fields.size()), in_flight.cell_bytes);
  return total > UINT64_MAX - cells ? UINT64_MAX : total + cells;
}

// For 3000 rows of two fields named `a` and `bb`, the room is 1024 rows, so 3 shards are assumed.
// Cells take 3000 * 2 * 8 = 48000 bytes and metadata 3 * (2 * 128 + 6) = 786, together 48786.
std::uint64_t property_disk_bytes(std::span<const FieldDef> fields, std::uint64_t rows) {
  if (fields.empty() || rows == 0) return 0;
  // Per column and shard: its schema entries in the footer and the message,
  // its node and buffer entries, and the padding of its buffers.
  constexpr std::uint64_t kColumnShardBytes = 128;
  std::uint64_t names = 0;
  for (auto const& f : fields) names += 2 * f.name.size();
  std::uint64_t const room = property_room_rows(fields.size(), rows);
  std::uint64_t const shards = rows / room + 1;
  auto const mul = [](std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
  };
  std::uint64_t const cells = mul(mul(rows, fields.size()), kEstimatedCellBytes);
  std::uint64_t const meta = mul(shards, mul(fields.size(), kColumnShardBytes) + names);
  return cells > UINT64_MAX - meta ? UINT64_MAX : cells + meta;
}

// Needs schema_ and room_rows_ to be set already. It also runs after a flush has moved columns_
// away, where clear() brings the vector back to a known empty state.
void PropertyWriter::reset_columns() {
  columns_.clear();
  columns_.reserve(fields_.size());
  for (auto const& f : schema_.fields) {
    columns_.emplace_back(f.type);
    columns_.back().reserve(room_rows_, room_rows_ * kTextRoomPerRow);
  }
}

Result<PropertyWriter> new_property_writer(std::string prefix, std::vector<FieldDef> fields,
                                           std::uint64_t expected_rows) {
  PropertyWriter w;
  for (auto const& f : fields) {
    // Only categorical fields have their name in a file name, so only they are checked. The length
    // is taken after escaping, where a slash counts as three characters, and without the prefix's
    // directories.
    if (f.type.kind == PropKind::Categorical &&
        last_component(category_file_name(prefix, f.name)).size() > kMaxPropertyFileName)
      return std::unexpected(CoreError::validation(fmt::format("property name `{}` is too long", f.name)));
  }
  w.prefix_ = std::move(prefix);
  // Must come before fields is moved from, since it reads the field count.
  w.room_rows_ = property_room_rows(fields.size(), expected_rows);
  w.fields_ = std::move(fields);
  w.schema_ = property_schema(w.fields_);
  // A slot is added for non-categorical fields too, so that a field's index also finds its
  // dictionary.
  for (auto const& f : w.fields_) {
    if (f.type.kind == PropKind::Categorical)
      w.dictionaries_.emplace_back(CategoryDictionary{});
    else
      w.dictionaries_.emplace_back(std::nullopt);
  }
  w.reset_columns();
  return w;
}

// Cells must come in field order, one per field. The row count rises only after the whole row has
// been accepted.
Status append_property_row(PropertyWriter& w, StagingDir& staging, std::span<const PropValue> cells) {
  if (cells.size() != w.fields_.size())
    return std::unexpected(CoreError::validation("property row width mismatch"));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    auto const& field = w.fields_[i];
    auto const& cell = cells[i];
    auto& col = w.columns_[i];
    // Nulls are settled before the type check, so a nullable field takes one whatever its kind.
    // The null still occupies a row in the column, and a categorical null uses up no code.
    if (cell.is_null()) {
      if (!field.nullable)
        return std::unexpected(CoreError::validation(fmt::format("null in non-nullable field `{}`", field.name)));
      col.append_null();
      continue;
    }
    bool ok = false;
    switch (field.type.kind) {
      case PropKind::Bool:
        // The comma puts both actions under the one if, so ok stays false when the cell holds
        // another type and the mismatch is reported below.
        if (auto const* v = cell.get_if<PropValue::Bool>()) col.append_bool(v->value), ok = true;
        break;
      case PropKind::I64:
      case PropKind::Timestamp:
        // Timestamps are stored as the integer given, with no conversion to the field's unit.
        if (auto const* v = cell.get_if<PropValue::I64>()) col.append<std::int64_t>(v->value), ok = true;
        break;
      case PropKind::U64:
        if (auto const* v = cell.get_if<PropValue::U64>()) col.append<std::uint64_t>(v->value), ok = true;
        break;
      case PropKind::F32:
        // Cells carry floating-point values as doubles, so an F32 field narrows here and may lose
        // precision.
        if (auto const* v = cell.get_if<PropValue::F64>()) col.append<float>(static_cast<float>(v->value)), ok = true;
        break;
      case PropKind::F64:
        if (auto const* v = cell.get_if<PropValue::F64>()) col.append<double>(v->value), ok = true;
        break;
      case PropKind::Utf8:
        if (auto const* v = cell.get_if<PropValue::Str>()) {
          col.append_text(v->value);
          // Comes on top of the 8 bytes counted for any cell after the loop: the text `abc` adds 3
          // + 8 here and 19 in total.
          w.shard_bytes_ += v->value.size() + 8;
          ok = true;
        }
        break;
      case PropKind::Categorical:
        if (auto const* v = cell.get_if<PropValue::Str>()) {
          // The slot is filled because new_property_writer made a dictionary for exactly the
          // fields of this kind.
          auto code = intern_category(*w.dictionaries_[i], v->value);
          if (!code)
            return std::unexpected(CoreError::limit(
                fmt::format("categorical field `{}` has more than 4294967295 categories", field.name)));
          col.append<std::uint32_t>(*code);
          ok = true;
        }
        break;
    }
    if (!ok)
      return std::unexpected(CoreError::validation(
          fmt::format("value {} does not match type of `{}`", cell.debug_text(), field.name)));
  }
  // Nulls count as well. Two numeric fields add 16 bytes a row, so 32 MiB is reached at 2097152
  // rows, and the row that reaches it belongs to the shard being written.
  w.shard_bytes_ += 8 * static_cast<std::uint64_t>(w.fields_.size());
  w.shard_rows_ += 1;
  if (w.shard_bytes_ >= kShardCutBytes) return flush_property_shard(w, staging);
  return {};
}

Status flush_property_shard(PropertyWriter& w, StagingDir& staging) {
  // With no rows gathered, a shard is still written if there is none yet, so a writer with fields
  // finishes with at least one shard even when it received no rows.
  if (w.shard_rows_ == 0 && !w.shards_.empty()) return {};
  arrow::RecordBatch batch;
  batch.rows = w.shard_rows_;
  batch.columns = std::move(w.columns_);
  auto name = shard_file_name(w.prefix_, w.shards_.size());
  // The lambda confines the early returns of the try macros, so a failure arrives in written and
  // the columns can be put back. As shards_ is unchanged by then, another attempt uses the same
  // file name.
  auto written = [&]() -> Status {
    ORBEL_TRY(auto path, bundle_child_path(staging, name));
    ORBEL_TRY_VOID(arrow::write_ipc_file(path, w.schema_, std::span(&batch, 1)));
    return hash_and_record_bundle_file(staging, name);
  }();
  if (!written) {
    // Keep the gathered rows with the writer, as they were before the call.
    w.columns_ = std::move(batch.columns);
    return written;
  }
  // The start row is the total before this shard is added: shards of 100 and 50 rows start at 0
  // and 100.
  w.shards_.push_back(ShardEntry{name, w.rows_written_, w.shard_rows_});
  w.rows_written_ += w.shard_rows_;
  w.shard_rows_ = 0;
  w.shard_bytes_ = 0;
  w.reset_columns();
  return {};
}

// Consumes the writer even if a step fails, because its state moves into a local first. Without
// fields nothing is written and the list is empty.
Result<std::vector<ShardEntry>> finish_property_writer(PropertyWriter&& writer, StagingDir& staging) {
  PropertyWriter w = std::move(writer);
  if (w.fields_.empty()) return std::vector<ShardEntry>{};
  ORBEL_TRY_VOID(flush_property_shard(w, staging));
  for (std::size_t i = 0; i < w.fields_.size(); ++i) {
    // Dictionaries are written once, after the last flush, because they are shared by all shards
    // and may gain codes until the last row.
    if (!w.dictionaries_[i]) continue;
    ORBEL_TRY_VOID(write_category_file(staging, category_file_name(w.prefix_, w.fields_[i].name),
                                       *w.dictionaries_[i]));
  }
  // A member of a local is not moved implicitly on return, so the explicit move avoids copying the
  // list.
  return std::move(w.shards_);
}

}  // namespace orbel::store
