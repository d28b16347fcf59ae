#pragma once
// In-memory columns of the Arrow columnar format, as our IPC writer takes them
// and our IPC reader returns them: one validity bitmap (bit i set = row i
// valid, empty when the column has no nulls), then values that are either
// fixed-width little-endian numbers, packed bits (Boolean) or 64-bit offsets
// into one text buffer (Utf8 and LargeUtf8; 32-bit offsets are widened when
// read).

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::store::arrow {

enum class TypeId : std::uint8_t {
  Bool,
  Int64,
  UInt64,
  UInt32,
  Float32,
  Float64,
  Utf8,
  LargeUtf8,
  Timestamp,
  // Any type this layer does not decode; its cells are only known as null or
  // not null, and the type is kept by name.
  Other,
};

enum class TimeUnit : std::uint8_t { Second, Millisecond, Microsecond, Nanosecond };

struct DataType {
  TypeId id = TypeId::Other;
  TimeUnit unit = TimeUnit::Nanosecond;   // Timestamp only
  std::optional<std::string> timezone;    // Timestamp only
  std::string other_name;                 // Other only, e.g. "Int32"

  static DataType boolean() { return {TypeId::Bool}; }
  static DataType int64() { return {TypeId::Int64}; }
  static DataType uint64() { return {TypeId::UInt64}; }
  static DataType uint32() { return {TypeId::UInt32}; }
  static DataType float32() { return {TypeId::Float32}; }
  static DataType float64() { return {TypeId::Float64}; }
  static DataType utf8() { return {TypeId::Utf8}; }
  static DataType large_utf8() { return {TypeId::LargeUtf8}; }
  static DataType timestamp(TimeUnit unit, std::optional<std::string> tz) {
    return {TypeId::Timestamp, unit, std::move(tz), {}};
  }
  static DataType other(std::string name) { return {TypeId::Other, TimeUnit::Nanosecond, {}, std::move(name)}; }

  // "Boolean", "Int64", "LargeUtf8", "Timestamp(Millisecond, \"UTC\")", or the
  // kept name of another type.
  std::string name() const;
  // Bytes per value for the fixed-width numeric types, 0 otherwise.
  std::size_t value_width() const;
  bool is_text() const { return id == TypeId::Utf8 || id == TypeId::LargeUtf8; }

  bool operator==(const DataType&) const = default;
};

struct Field {
  std::string name;
  DataType type;
  bool nullable = true;
  bool operator==(const Field&) const = default;
};

struct Schema {
  std::vector<Field> fields;
  bool operator==(const Schema&) const = default;
};

class Column {
 public:
  Column() = default;
  explicit Column(DataType type);

  // Room for `values` cells and, for text columns, `text_bytes` bytes.
  void reserve(std::size_t values, std::size_t text_bytes = 0);

  void append_null();
  void append_bool(bool v);
  // Fixed-width append; T must match the column's value width (Int64 and
  // Timestamp take std::int64_t).
  template <class T>
  void append(T v) {
    auto const* p = reinterpret_cast<const std::uint8_t*>(&v);
    values_.insert(values_.end(), p, p + sizeof(T));
    mark_valid();
  }
  void append_text(std::string_view v);

  DataType const& type() const { return type_; }
  std::uint64_t length() const { return length_; }
  std::uint64_t null_count() const { return null_count_; }
  bool is_null(std::uint64_t i) const {
    // Without a bitmap a column is either free of nulls or (type Null) all null.
    if (validity_.empty()) return null_count_ != 0;
    return ((validity_[i >> 3] >> (i & 7)) & 1) == 0;
  }
  bool bool_at(std::uint64_t i) const { return (values_[i >> 3] >> (i & 7)) & 1; }
  template <class T>
  T value_at(std::uint64_t i) const {
    T v;
    std::memcpy(&v, values_.data() + i * sizeof(T), sizeof(T));
    return v;
  }
  std::string_view text_at(std::uint64_t i) const {
    return std::string_view(text_).substr(static_cast<std::size_t>(offsets_[i]),
                                          static_cast<std::size_t>(offsets_[i + 1] - offsets_[i]));
  }

  // Raw parts, for the IPC writer and for tests.
  std::span<const std::uint8_t> validity() const { return validity_; }
  std::span<const std::uint8_t> values() const { return values_; }
  std::span<const std::int64_t> offsets() const { return offsets_; }
  std::string_view text() const { return text_; }

  // Assembles a column from already checked parts (the IPC reader). The
  // validity bitmap is dropped when it marks no row null; `all_null` stands
  // for a column without bitmap whose every cell is null.
  static Column from_parts(DataType type, std::uint64_t length, std::vector<std::uint8_t> validity,
                           std::vector<std::uint8_t> values, std::vector<std::int64_t> offsets,
                           std::string text, bool all_null = false);

 private:
  void mark_valid() {
    if (!validity_.empty()) set_validity_bit(length_, true);
    ++length_;
  }
  void set_validity_bit(std::uint64_t i, bool valid);

  DataType type_;
  std::uint64_t length_ = 0;
  std::uint64_t null_count_ = 0;
  std::vector<std::uint8_t> validity_;
  std::vector<std::uint8_t> values_;
  std::vector<std::int64_t> offsets_;  // length + 1 entries for text columns
  std::string text_;
};

struct RecordBatch {
  std::uint64_t rows = 0;
  std::vector<Column> columns;
};

// Everything one IPC file holds: its schema (projected when columns were
// chosen) and its record batches in file order.
struct IpcFile {
  Schema schema;
  std::size_t total_fields = 0;  // fields in the file's own schema, before projection
  std::vector<RecordBatch> batches;
};

}  // namespace orbel::store::arrow
