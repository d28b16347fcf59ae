#pragma once
// Small Arrow IPC vector tables for the knn tests, laid out by hand (our IPC
// writer has no list, dictionary or undecoded types): one column at a time,
// then one file of one or more batches.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ipc_craft.hpp"

namespace orbel::import::knn_tables {

namespace fb = store::arrow::fb;
using ipc_craft::BatchSpec;
using ipc_craft::FieldSpec;

// One column's field and, for one batch, its nodes and buffers.
struct Col {
  FieldSpec field;
  std::vector<fb::FieldNode> nodes;
  std::vector<std::string> buffers;
};

template <class T>
std::string bytes_of(std::vector<T> const& v) {
  std::string out(v.size() * sizeof(T), '\0');
  if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// The validity bitmap of `valid` (empty when every row is valid) and the null count.
inline std::pair<std::string, std::int64_t> validity(std::vector<bool> const& valid) {
  std::int64_t nulls = 0;
  std::string bits((valid.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if (valid[i]) bits[i / 8] = static_cast<char>(bits[i / 8] | (1 << (i % 8)));
    else ++nulls;
  }
  if (nulls == 0) bits.clear();
  return {bits, nulls};
}

// The values of optional cells (0 for a null) and which are valid.
template <class T>
std::pair<std::vector<T>, std::vector<bool>> split_cells(std::vector<std::optional<T>> const& cells) {
  std::pair<std::vector<T>, std::vector<bool>> out;
  for (auto const& c : cells) {
    out.first.push_back(c.value_or(T{}));
    out.second.push_back(c.has_value());
  }
  return out;
}

inline FieldSpec float_field(std::string name, int precision) {
  FieldSpec f{std::move(name), fb::TypeTag::FloatingPoint};
  f.float_precision = precision;
  return f;
}

// FixedSizeList<Float32 or Float64, dim>; `values` holds rows × dim values.
inline Col fixed_list(std::string name, std::size_t dim, std::vector<double> const& values, bool f64 = false) {
  FieldSpec f{std::move(name), fb::TypeTag::FixedSizeList};
  f.list_size = static_cast<int>(dim);
  f.children.push_back(float_field("item", f64 ? 2 : 1));
  auto const rows = static_cast<std::int64_t>(dim == 0 ? 0 : values.size() / dim);
  std::string data;
  if (f64) data = bytes_of(values);
  else data = bytes_of(std::vector<float>(values.begin(), values.end()));
  return {f, {{rows, 0}, {static_cast<std::int64_t>(values.size()), 0}}, {"", "", data}};
}

// List<Float32> with 32-bit offsets; `valid` marks null rows (their slots stay).
inline Col float_list(std::string name, std::vector<std::int32_t> const& offsets, std::vector<float> const& values,
                      std::vector<bool> valid = {}) {
  FieldSpec f{std::move(name), fb::TypeTag::List};
  f.children.push_back(float_field("item", 1));
  auto const rows = static_cast<std::int64_t>(offsets.size() - 1);
  if (valid.empty()) valid.assign(static_cast<std::size_t>(rows), true);
  auto [bits, nulls] = validity(valid);
  return {f,
          {{rows, nulls}, {static_cast<std::int64_t>(values.size()), 0}},
          {bits, bytes_of(offsets), "", bytes_of(values)}};
}

// List of a child of another kind: Float16 (`half` bits) or Int32.
inline Col half_list(std::string name, std::vector<std::int32_t> const& offsets, std::vector<std::uint16_t> const& bits) {
  FieldSpec f{std::move(name), fb::TypeTag::List};
  f.children.push_back(float_field("item", 0));
  return {f,
          {{static_cast<std::int64_t>(offsets.size() - 1), 0}, {static_cast<std::int64_t>(bits.size()), 0}},
          {"", bytes_of(offsets), "", bytes_of(bits)}};
}
inline Col int_list(std::string name, std::vector<std::int32_t> const& offsets, std::vector<std::int32_t> const& values) {
  FieldSpec f{std::move(name), fb::TypeTag::List};
  f.children.push_back(FieldSpec{"item", fb::TypeTag::Int});
  return {f,
          {{static_cast<std::int64_t>(offsets.size() - 1), 0}, {static_cast<std::int64_t>(values.size()), 0}},
          {"", bytes_of(offsets), "", bytes_of(values)}};
}

inline Col utf8(std::string name, std::vector<std::optional<std::string>> const& cells) {
  std::vector<std::int32_t> offsets{0};
  std::string data;
  std::vector<bool> valid;
  for (auto const& c : cells) {
    if (c) data += *c;
    valid.push_back(c.has_value());
    offsets.push_back(static_cast<std::int32_t>(data.size()));
  }
  auto [bits, nulls] = validity(valid);
  return {{std::move(name), fb::TypeTag::Utf8},
          {{static_cast<std::int64_t>(cells.size()), nulls}},
          {bits, bytes_of(offsets), data}};
}

inline Col int64(std::string name, std::vector<std::optional<std::int64_t>> const& cells) {
  FieldSpec f{std::move(name), fb::TypeTag::Int};
  f.int_bits = 64;
  auto const [values, valid] = split_cells(cells);
  auto [bits, nulls] = validity(valid);
  return {f, {{static_cast<std::int64_t>(cells.size()), nulls}}, {bits, bytes_of(values)}};
}

inline Col half(std::string name, std::vector<std::optional<std::uint16_t>> const& cells) {
  auto const [values, valid] = split_cells(cells);
  auto [bits, nulls] = validity(valid);
  return {float_field(std::move(name), 0), {{static_cast<std::int64_t>(cells.size()), nulls}}, {bits, bytes_of(values)}};
}

// Indices into the dictionary batch with id 1 (see `dictionary`); none is null.
inline Col dictionary_column(std::string name, std::vector<std::optional<std::int32_t>> const& cells) {
  FieldSpec f{std::move(name), fb::TypeTag::Utf8};
  f.dictionary_id = 1;
  auto const [values, valid] = split_cells(cells);
  auto [bits, nulls] = validity(valid);
  return {f, {{static_cast<std::int64_t>(cells.size()), nulls}}, {bits, bytes_of(values)}};
}
inline BatchSpec dictionary(std::vector<std::string> const& words) {
  std::vector<std::optional<std::string>> cells(words.begin(), words.end());
  Col c = utf8("", cells);
  BatchSpec b{static_cast<std::int64_t>(words.size()), c.nodes, c.buffers};
  b.dictionary_id = 1;
  return b;
}

// Columns of types we do not decode: Date (validity, values) and Binary
// (validity, offsets, bytes), all rows valid.
inline Col date(std::string name, std::size_t rows) {
  return {{std::move(name), fb::TypeTag::Date},
          {{static_cast<std::int64_t>(rows), 0}},
          {"", std::string(rows * 8, '\1')}};
}
inline Col binary(std::string name, std::size_t rows) {
  std::vector<std::int32_t> offsets;
  for (std::size_t i = 0; i <= rows; ++i) offsets.push_back(static_cast<std::int32_t>(i));
  return {{std::move(name), fb::TypeTag::Binary},
          {{static_cast<std::int64_t>(rows), 0}},
          {"", bytes_of(offsets), std::string(rows, '\x7f')}};
}

inline BatchSpec batch(std::vector<Col> const& cols) {
  BatchSpec b;
  b.length = cols.empty() || cols.front().nodes.empty() ? 0 : cols.front().nodes.front().length;
  for (auto const& c : cols) {
    b.nodes.insert(b.nodes.end(), c.nodes.begin(), c.nodes.end());
    b.buffers.insert(b.buffers.end(), c.buffers.begin(), c.buffers.end());
  }
  return b;
}

// One file: the fields of the first batch's columns, then every batch.
inline std::string file(std::vector<std::vector<Col>> const& batches, std::vector<BatchSpec> const& dicts = {}) {
  std::vector<FieldSpec> fields;
  for (auto const& c : batches.front()) fields.push_back(c.field);
  std::vector<BatchSpec> specs;
  for (auto const& cols : batches) specs.push_back(batch(cols));
  return ipc_craft::file(fields, dicts, specs);
}

// A file with a schema and no batch.
inline std::string empty_file(std::vector<Col> const& cols) {
  std::vector<FieldSpec> fields;
  for (auto const& c : cols) fields.push_back(c.field);
  return ipc_craft::file(fields, {}, {});
}

}  // namespace orbel::import::knn_tables
