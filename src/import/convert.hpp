#pragma once
// Raw values of the importers (delimited cells and JSON values) to typed
// property values of a declared column type, and raw identifiers to byte keys
// whose byte order is the identifiers' order. Errors are plain texts; the
// caller adds the file, line, record or column they concern.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "import/timestamp.hpp"
#include "store/ids.hpp"
#include "store/prop_type.hpp"
#include "store/prop_value.hpp"
#include "store/schema.hpp"

namespace orbel::import {

// One raw value, borrowed from the reader.
class RawCell {
 public:
  enum class Kind : std::uint8_t { Absent, Text, Json };

  static RawCell absent() { return RawCell(Kind::Absent, {}, nullptr); }
  static RawCell text(std::string_view text) { return RawCell(Kind::Text, text, nullptr); }
  static RawCell json(json::Value const& value) { return RawCell(Kind::Json, {}, &value); }

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  json::Value const& json_value() const { return *json_; }

 private:
  RawCell(Kind k, std::string_view t, json::Value const* j) : kind_(k), text_(t), json_(j) {}
  Kind kind_;
  std::string_view text_;
  json::Value const* json_;
};

// Null tokens apply to text cells only, matched exactly. Floats stay 64-bit
// (an F32 column narrows when it is written); timestamps become I64 counts of
// the column's unit; Utf8 and Categorical values become Str.
std::expected<store::PropValue, std::string> convert_cell(RawCell const& cell, store::PropType const& declared,
                                                          bool nullable, std::span<const std::string> null_tokens);

// Appends the key of the identifier to `key`; on failure `key` is unchanged.
// Utf8 keys are the bytes; I64 keys 8 big-endian bytes with the sign bit
// inverted; U64 keys 8 big-endian bytes.
std::expected<void, std::string> encode_id_key(RawCell const& cell, store::IdType id_type, std::string& key);

// The identifier a key holds. Integer keys must be 8 bytes long, as
// encode_id_key makes them; a key of another length reads as 0.
store::IdRef id_key_to_ref(std::string_view key, store::IdType id_type);

// The identifier as messages quote it.
std::string id_key_text(std::string_view key, store::IdType id_type);

}  // namespace orbel::import
