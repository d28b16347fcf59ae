/*
 * Turns one raw cell into either a typed property value or the bytes of an ID key. Values enter
 * through convert_cell, which settles nulls first and then hands the cell to the text rules or the
 * JSON rules; IDs enter through encode_id_key, which ignores null tokens and nullability. Text is
 * parsed by the declared type, while a JSON value must already have a fitting kind. Integer keys
 * are built so that comparing bytes compares numbers, and id_key_to_ref undoes exactly that
 * encoding, so the two must change together. No state is kept between calls.
 */
#include "import/convert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/json/writer.hpp"
#include "import/numbers.hpp"
#include "import/type_names.hpp"

namespace orbel::import {

namespace {

using store::PropKind;
using store::PropValue;
using JsonKind = json::Value::Kind;

// 2^63 serves twice: as the first unsigned value too large for int64, and as the mask of the sign
// bit in ID keys.
constexpr std::uint64_t kI64Limit = std::uint64_t{1} << 63;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The spellings are matched exactly, so `yes`, `tRUE` or a padded ` 1` gives no value.
std::optional<bool> bool_word(std::string_view t) {
  if (t == "1" || t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "0" || t == "false" || t == "False" || t == "FALSE") return false;
  return std::nullopt;
}

// The special spellings are settled here before the decimal parser sees the text; any other form,
// `+Infinity` included, is left to that parser.
std::optional<double> float_text(std::string_view t) {
  if (t == "NaN" || t == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (t == "inf" || t == "+inf" || t == "Infinity") return std::numeric_limits<double>::infinity();
  if (t == "-inf" || t == "-Infinity") return -std::numeric_limits<double>::infinity();
  return parse_decimal_f64(t);
}

// A JSON number as the JSON writer writes it.
std::string number_text(json::Value const& v) {
  std::string out;
  // Integers are tried before the float, so the digits of one above 2^53 are not lost in a double.
  if (auto u = v.as_unsigned()) {
    json::append_u64(out, *u);
  } else if (auto i = v.as_signed()) {
    json::append_i64(out, *i);
  } else if (auto f = v.as_float()) {
    json::append_f64(out, *f);
  }
  return out;
}

std::string compact_json(json::Value const& v) {
  json::Writer w(json::Layout::Compact);
  w.value(v);
  return w.finish().value_or(std::string());
}

// The default is right only because convert_json returns for arrays, objects and nulls without
// asking for this word.
std::string_view json_kind_word(json::Value const& v) {
  switch (v.kind()) {
    case JsonKind::Bool: return "boolean";
    case JsonKind::String: return "string";
    default: return "number";
  }
}

// A JSON number as an exact signed 64-bit integer.
std::optional<std::int64_t> exact_i64(json::Value const& v) {
  if (auto u = v.as_unsigned()) {
    // 2^63 itself is refused: the cast would turn 9223372036854775808 into the lowest negative
    // int64.
    if (*u < kI64Limit) return static_cast<std::int64_t>(*u);
    return std::nullopt;
  }
  if (auto i = v.as_signed()) return *i;
  return std::nullopt;
}

// Fills the bytes from the last to the first, so the most significant leads: 258 becomes six zero
// bytes, then 01 02. Comparing keys bytewise then orders them as numbers.
void append_be(std::string& key, std::uint64_t v) {
  char bytes[8];
  for (int k = 7; k >= 0; --k) {
    bytes[k] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  key.append(bytes, 8);
}

// Flipping the sign bit moves negatives below positives: -1 starts with 7F, 0 with 80. Unflipped,
// -1 would be all FF bytes and sort last.
void append_i64_key(std::string& key, std::int64_t v) { append_be(key, static_cast<std::uint64_t>(v) ^ kI64Limit); }

std::expected<PropValue, std::string> convert_text(std::string_view t, store::PropType const& declared) {
  switch (declared.kind) {
    case PropKind::Bool:
      if (auto b = bool_word(t)) return PropValue::Bool{*b};
      return fail(fmt::format("`{}` is not a boolean", t));
    case PropKind::I64:
      if (auto v = parse_i64_text(t)) return PropValue::I64{*v};
      return fail(fmt::format("`{}` is not an int64", t));
    case PropKind::U64:
      if (auto v = parse_u64_text(t)) return PropValue::U64{*v};
      return fail(fmt::format("`{}` is not a uint64", t));
    case PropKind::F32:
    case PropKind::F64:
      if (auto v = float_text(t)) return PropValue::F64{*v};
      return fail(fmt::format("`{}` is not a number", t));
    case PropKind::Utf8:
    // Text is taken whole, so an empty cell that is no null token becomes an empty string, not a
    // null.
    case PropKind::Categorical: return PropValue::Str{std::string(t)};
    case PropKind::Timestamp: {
      auto v = parse_timestamp(t, declared.unit);
      if (!v) return fail(std::move(v).error());
      return PropValue::I64{*v};
    }
  }
  return fail(fmt::format("`{}` is not a number", t));
}

std::expected<PropValue, std::string> convert_json(json::Value const& v, store::PropType const& declared) {
  auto mismatch = [&] {
    return fail(fmt::format("JSON {} does not match declared type {}", json_kind_word(v),
                            store::prop_type_message_text(declared)));
  };
  switch (v.kind()) {
    case JsonKind::Array:
    case JsonKind::Object: return fail("nested values are not supported by the flat adapter");
    case JsonKind::Bool:
      // Stricter than text: the cell `1` is true in a boolean column, but the JSON number 1 is a
      // mismatch.
      if (declared.kind == PropKind::Bool) return PropValue::Bool{*v.as_bool()};
      return mismatch();
    case JsonKind::String:
      if (declared.kind == PropKind::Utf8 || declared.kind == PropKind::Categorical)
        return PropValue::Str{*v.as_string()};
      if (declared.kind == PropKind::Timestamp) {
        auto t = parse_timestamp(*v.as_string(), declared.unit);
        if (!t) return fail(std::move(t).error());
        return PropValue::I64{*t};
      }
      return mismatch();
    case JsonKind::Unsigned:
    case JsonKind::Signed:
    case JsonKind::Float:
      switch (declared.kind) {
        case PropKind::I64:
        // A JSON number in a timestamp column is taken as a count already in the column's unit;
        // nothing is scaled.
        case PropKind::Timestamp:
          if (auto i = exact_i64(v)) return PropValue::I64{*i};
          return fail(fmt::format("{} is not an exact int64", number_text(v)));
        case PropKind::U64:
          if (auto u = v.as_unsigned()) return PropValue::U64{*u};
          return fail(fmt::format("{} is not an exact uint64", number_text(v)));
        case PropKind::F32:
        case PropKind::F64:
          // Integers are accepted for float columns and rounded where a double cannot hold them:
          // 9007199254740993 becomes 9007199254740992.
          if (auto u = v.as_unsigned()) return PropValue::F64{static_cast<double>(*u)};
          if (auto i = v.as_signed()) return PropValue::F64{static_cast<double>(*i)};
          return PropValue::F64{*v.as_float()};
        default: return mismatch();
      }
    case JsonKind::Null: break;
  }
  return PropValue::Null{};
}

}  // namespace

std::expected<PropValue, std::string> convert_cell(RawCell const& cell, store::PropType const& declared,
                                                   bool nullable, std::span<const std::string> null_tokens) {
  // The kind is tested before the content because json_value() dereferences a pointer that is null
  // for absent and text cells. Tokens are compared before any conversion, so a token such as `NA`
  // is null in a string column too.
  bool null = cell.kind() == RawCell::Kind::Absent ||
              (cell.kind() == RawCell::Kind::Json && cell.json_value().is_null()) ||
              (cell.kind() == RawCell::Kind::Text &&
               std::find(null_tokens.begin(), null_tokens.end(), cell.text()) != null_tokens.end());
  if (null) {
    if (!nullable) return fail("null in non-nullable field");
    return PropValue::Null{};
  }
  if (cell.kind() == RawCell::Kind::Text) return convert_text(cell.text(), declared);
  return convert_json(cell.json_value(), declared);
}

std::expected<void, std::string> encode_id_key(RawCell const& cell, store::IdType id_type, std::string& key) {
  using store::IdType;
  // Only an absent cell or a JSON null counts as missing; an empty text cell is a valid Utf8 ID
  // with an empty key.
  if (cell.kind() == RawCell::Kind::Absent ||
      (cell.kind() == RawCell::Kind::Json && cell.json_value().is_null()))
    return fail("missing ID");
  if (cell.kind() == RawCell::Kind::Text) {
    std::string_view t = cell.text();
    switch (id_type) {
      case IdType::Utf8: key.append(t); return {};
      case IdType::I64:
        // Parsing comes before appending, which is what leaves the key untouched on failure.
        if (auto v = parse_i64_text(t)) {
          append_i64_key(key, *v);
          return {};
        }
        return fail(fmt::format("ID `{}` is not an int64", t));
      case IdType::U64:
        if (auto v = parse_u64_text(t)) {
          append_be(key, *v);
          return {};
        }
        return fail(fmt::format("ID `{}` is not a uint64", t));
    }
  }
  json::Value const& v = cell.json_value();
  // JSON kinds are not converted for IDs: the string "42" under an int64 ID type, or the number 42
  // under Utf8, falls through to the mismatch at the end.
  if (v.kind() == JsonKind::String && id_type == IdType::Utf8) {
    key.append(*v.as_string());
    return {};
  }
  if (v.is_number() && id_type == IdType::I64) {
    if (auto i = exact_i64(v)) {
      append_i64_key(key, *i);
      return {};
    }
    return fail(fmt::format("ID {} is not an exact int64", number_text(v)));
  }
  if (v.is_number() && id_type == IdType::U64) {
    if (auto u = v.as_unsigned()) {
      append_be(key, *u);
      return {};
    }
    return fail(fmt::format("ID {} is not an exact uint64", number_text(v)));
  }
  return fail(fmt::format("ID value {} does not match declared ID type {}", compact_json(v),
                          id_type_message_name(id_type)));
}

store::IdRef id_key_to_ref(std::string_view key, store::IdType id_type) {
  if (id_type == store::IdType::Utf8) return store::IdRef{key};
  std::uint64_t v = 0;
  // The cast to unsigned char matters: where char is signed, a byte such as FF would widen to all
  // ones and overwrite the higher bytes already gathered.
  if (key.size() == 8)
    for (char c : key) v = (v << 8) | static_cast<unsigned char>(c);
  // The length is tested again because v stays 0 for a key of the wrong size, and flipping the
  // sign bit of that would give the lowest int64 instead of 0.
  if (id_type == store::IdType::I64)
    return store::IdRef{key.size() == 8 ? static_cast<std::int64_t>(v ^ kI64Limit) : std::int64_t{0}};
  return store::IdRef{v};
}

// Decodes first, as an integer key's raw bytes are not readable text.
std::string id_key_text(std::string_view key, store::IdType id_type) {
  return store::id_text(id_key_to_ref(key, id_type));
}

}  // namespace orbel::import
