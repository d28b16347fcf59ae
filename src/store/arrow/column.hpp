#pragma once
// In-memory columns of the Arrow columnar format, as our IPC writer takes them
// and our IPC and Parquet readers return them: one validity bitmap (bit i set
// = row i valid, empty when the column has no nulls), then values that are
// either fixed-width little-endian numbers, packed bits (Boolean) or 64-bit
// offsets into one text buffer (Utf8, LargeUtf8 and Utf8View; 32-bit offsets
// and views are turned into this form when read).
//
// Nested columns: a List keeps its 64-bit offsets into one child column (the
// widened 32-bit offsets of the file), a FixedSizeList its child of rows x
// list size values; a Dictionary column keeps its indices as fixed-width
// values of the index type and shares one values column (the dictionary).

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget.hpp"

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
  Int8,
  Int16,
  Int32,
  UInt8,
  UInt16,
  Float16,  // IEEE binary16 bits, kept as std::uint16_t
  Utf8View,
  List,           // children: {element}
  FixedSizeList,  // children: {element}; list_size values per row
  Dictionary,     // children: {index type, value type}
  // Any type this layer does not decode; its cells are only known as null or
  // not null, and the type is kept by name.
  Other,
};

enum class TimeUnit : std::uint8_t { Second, Millisecond, Microsecond, Nanosecond };

struct DataType {
  TypeId id = TypeId::Other;
  TimeUnit unit = TimeUnit::Nanosecond;   // Timestamp only
  std::optional<std::string> timezone;    // Timestamp only
  std::string other_name;                 // Other only, e.g. "Date32"
  std::int32_t list_size = 0;             // FixedSizeList only
  std::vector<DataType> children;         // List, FixedSizeList, Dictionary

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
  static DataType of(TypeId id) { return {id}; }
  static DataType list(DataType element) {
    DataType t{TypeId::List};
    t.children.push_back(std::move(element));
    return t;
  }
  static DataType fixed_size_list(DataType element, std::int32_t size) {
    DataType t{TypeId::FixedSizeList};
    t.list_size = size;
    t.children.push_back(std::move(element));
    return t;
  }
  static DataType dictionary(DataType index, DataType value) {
    DataType t{TypeId::Dictionary};
    t.children.push_back(std::move(index));
    t.children.push_back(std::move(value));
    return t;
  }

  // "Boolean", "Int64", "LargeUtf8", "Timestamp(Millisecond, \"UTC\")",
  // "List(Float64)", "FixedSizeList(128, Float32)", "Dictionary(Int32, Utf8)",
  // or the kept name of another type.
  std::string name() const;
  // Bytes per value for the fixed-width numeric types (a Dictionary's are its
  // indices), 0 otherwise.
  std::size_t value_width() const;
  bool is_text() const { return id == TypeId::Utf8 || id == TypeId::LargeUtf8 || id == TypeId::Utf8View; }
  bool is_integer() const;
  bool is_signed_integer() const;
  bool is_list() const { return id == TypeId::List || id == TypeId::FixedSizeList; }
  DataType const& element() const { return children.front(); }  // lists only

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
  // Any integer column's cell (Dictionary: its index) widened to 64 bits.
  std::int64_t int_at(std::uint64_t i) const;
  std::uint64_t uint_at(std::uint64_t i) const;
  // Float16, Float32 or Float64 cell, widened exactly.
  double float_at(std::uint64_t i) const;
  std::string_view text_at(std::uint64_t i) const {
    return std::string_view(text_).substr(static_cast<std::size_t>(offsets_[i]),
                                          static_cast<std::size_t>(offsets_[i + 1] - offsets_[i]));
  }

  // Raw parts, for the IPC writer and for tests.
  std::span<const std::uint8_t> validity() const { return validity_; }
  std::span<const std::uint8_t> values() const { return values_; }
  std::span<const std::int64_t> offsets() const { return offsets_; }
  std::string_view text() const { return text_; }

  // List: row i's elements are child()[offsets()[i], offsets()[i + 1]);
  // FixedSizeList: child()[i * size, (i + 1) * size).
  Column const& child() const { return children_.front(); }
  Column take_child() && { return std::move(children_.front()); }
  std::span<const Column> children() const { return children_; }
  // Dictionary only: the values its indices point into.
  Column const& dictionary() const { return *dictionary_; }
  std::shared_ptr<const Column> const& dictionary_ptr() const { return dictionary_; }

  // Nested parts, set by the readers after from_parts.
  void set_children(std::vector<Column> children) { children_ = std::move(children); }
  void set_dictionary(std::shared_ptr<const Column> dictionary) { dictionary_ = std::move(dictionary); }
  // Appends `other`'s rows (same type, flat: fixed-width, Boolean or text).
  void append_column(Column const& other);
  // Bytes held by the buffers of this column and its children (not a shared
  // dictionary).
  std::uint64_t byte_size() const;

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
  std::vector<std::int64_t> offsets_;  // length + 1 entries for text and List columns
  std::string text_;
  std::vector<Column> children_;
  std::shared_ptr<const Column> dictionary_;
};

struct RecordBatch {
  std::uint64_t rows = 0;
  std::vector<Column> columns;
};

// Everything one IPC or Parquet file holds: its schema (projected when
// columns were chosen) and its record batches in file order.
struct IpcFile {
  Schema schema;
  std::size_t total_fields = 0;  // fields in the file's own schema, before projection
  std::vector<RecordBatch> batches;
  // The decoded buffers' hold on the caller's memory budget, when one was given.
  std::vector<core::MemoryReservation> reservations;
};

}  // namespace orbel::store::arrow
