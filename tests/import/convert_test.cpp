/*
 * Checks how one raw cell, given as text, a JSON value or nothing at all, becomes a typed property
 * value or the byte key of an ID. The value tests are tables whose expected side is a whole
 * `std::expected`, so both the converted value and the exact wording of an error are pinned. The
 * ID tests take a cell through `encode_id_key` into a buffer and read that buffer back with
 * `id_key_text` or `id_key_to_ref`. They hold the keys to two rules: byte order equals ID order,
 * and a refused ID leaves the buffer unchanged.
 */
#include "import/convert.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orbel::import {
namespace {

using store::IdType;
using store::PropKind;
using store::PropType;
using store::PropValue;
using Result = std::expected<PropValue, std::string>;

const PropType kBool = PropType::of(PropKind::Bool);
const PropType kI64 = PropType::of(PropKind::I64);
const PropType kU64 = PropType::of(PropKind::U64);
const PropType kF32 = PropType::of(PropKind::F32);
const PropType kF64 = PropType::of(PropKind::F64);
const PropType kUtf8 = PropType::of(PropKind::Utf8);
const PropType kCat = PropType::of(PropKind::Categorical);
// Integer cells of this type are taken as milliseconds unscaled, while dates are converted to
// them: `1970-01-02` gives 86400000.
const PropType kMs = PropType::timestamp("ms");

// Builds the error side of a `Result`, so that one table column can hold successes and failures
// and a single comparison covers both.
Result err(std::string text) { return std::unexpected(std::move(text)); }

// Text parsing is strict about spelling but accepts a leading `+` and leading zeros. Out-of-range
// input differs by type: an integer one past its limit is an error, whereas `1e400` becomes
// infinity.
TEST(ConvertTest, TextCells) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    PropType type;
    Result want;
  };
  const Case cases[] = {
      {"1", kBool, PropValue::Bool{true}},
      {"TRUE", kBool, PropValue::Bool{true}},
      {"0", kBool, PropValue::Bool{false}},
      {"False", kBool, PropValue::Bool{false}},
      {"yes", kBool, err("`yes` is not a boolean")},
      {"tRUE", kBool, err("`tRUE` is not a boolean")},
      {"t", kBool, err("`t` is not a boolean")},
      {" 42", kI64, err("` 42` is not an int64")},
      {"-", kI64, err("`-` is not an int64")},
      {"-0", kI64, PropValue::I64{0}},
      {"007", kI64, PropValue::I64{7}},
      {"+12", kI64, PropValue::I64{12}},
      {"-9223372036854775808", kI64, PropValue::I64{std::numeric_limits<std::int64_t>::min()}},
      {"-9223372036854775809", kI64, err("`-9223372036854775809` is not an int64")},
      {"9223372036854775808", kI64, err("`9223372036854775808` is not an int64")},
      {"1.0", kI64, err("`1.0` is not an int64")},
      {"+5", kU64, PropValue::U64{5}},
      {"-5", kU64, err("`-5` is not a uint64")},
      {"18446744073709551615", kU64, PropValue::U64{std::numeric_limits<std::uint64_t>::max()}},
      {"18446744073709551616", kU64, err("`18446744073709551616` is not a uint64")},
      {"+inf", kF64, PropValue::F64{inf}},
      {"Infinity", kF32, PropValue::F64{inf}},
      {"-Infinity", kF64, PropValue::F64{-inf}},
      {"1e400", kF64, PropValue::F64{inf}},
      {"+2.5", kF64, PropValue::F64{2.5}},
      {"3.4e39", kF32, PropValue::F64{3.4e39}},  // no range check against 32 bits
      {"1,5", kF64, err("`1,5` is not a number")},
      {"", kF64, err("`` is not a number")},
      {" spaced ", kUtf8, PropValue::Str{" spaced "}},
      {"", kUtf8, PropValue::Str{""}},
      {"red", kCat, PropValue::Str{"red"}},
      {"1500", kMs, PropValue::I64{1500}},
      {"1970-01-02", kMs, PropValue::I64{86400000}},
      {"soon", kMs, err("`soon` is not an integer or ISO-8601 timestamp")},
      {"NA", kI64, PropValue::Null{}},
  };
  // The list holds only `NA`, so the empty cells in the table are not nulls: as a string one stays
  // the empty string, as a number it is an error.
  const std::vector<std::string> na{"NA"};
  for (auto const& c : cases) EXPECT_EQ(convert_cell(RawCell::text(c.text), c.type, true, na), c.want) << c.text;

  // NaN compares unequal to itself, so it cannot be a table row. The assertion first makes sure
  // that there is a value and that it is an F64, since the next line dereferences it.
  auto nan = convert_cell(RawCell::text("nan"), kF64, true, na);
  ASSERT_TRUE(nan && nan->get_if<PropValue::F64>());
  EXPECT_TRUE(std::isnan(nan->get_if<PropValue::F64>()->value));
}

// A null token is matched before the cell is parsed as its type: an empty cell is null for F64
// when the list has the empty string, and a parse error when it does not. Tokens apply to text
// cells only, so the JSON string `NA` remains a string.
TEST(ConvertTest, NullsAndNullTokens) {
  const std::vector<std::string> na_and_empty{"NA", ""};
  const std::vector<std::string> na{"NA"};
  EXPECT_EQ(convert_cell(RawCell::text(""), kF64, true, na_and_empty), PropValue::Null{});
  EXPECT_EQ(convert_cell(RawCell::text(""), kUtf8, true, na), PropValue::Str{""});
  EXPECT_EQ(convert_cell(RawCell::text(""), kF64, true, na), err("`` is not a number"));
  EXPECT_EQ(convert_cell(RawCell::text("na"), kUtf8, true, na), PropValue::Str{"na"});    // exact bytes only
  EXPECT_EQ(convert_cell(RawCell::text(" NA"), kUtf8, true, na), PropValue::Str{" NA"});  // no trimming
  json::Value na_string("NA");
  EXPECT_EQ(convert_cell(RawCell::json(na_string), kUtf8, true, na), PropValue::Str{"NA"});

  json::Value null;
  // The three forms of null, an absent cell, a JSON null and a null token, must behave alike: a
  // null value where the field is nullable, the same error where it is not.
  for (auto const& cell : {RawCell::absent(), RawCell::json(null), RawCell::text("NA")}) {
    EXPECT_EQ(convert_cell(cell, kI64, true, na), PropValue::Null{});
    EXPECT_EQ(convert_cell(cell, kI64, false, na), err("null in non-nullable field"));
  }
}

TEST(ConvertTest, JsonValues) {
  const json::Value three(std::uint64_t{3}), three_f(3.0), minus(std::int64_t{-5}), digit("3"), yes(true),
      big(std::uint64_t{1} << 63), max_u(std::numeric_limits<std::uint64_t>::max()), arr(json::Value::Array{}),
      obj(json::Object{}), date("2021-03-04T00:00:00Z");
  struct Case {
    const char* name;
    // Held by reference, so the named values above must outlive the table.
    json::Value const& v;
    PropType type;
    Result want;
  };
  const Case cases[] = {
      {"3 as f32", three, kF32, PropValue::F64{3.0}},
      {"-5 as f64", minus, kF64, PropValue::F64{-5.0}},
      {"3 as i64", three, kI64, PropValue::I64{3}},
      {"-5 as i64", minus, kI64, PropValue::I64{-5}},
      {"3.0 as i64", three_f, kI64, err("3.0 is not an exact int64")},
      {"2^63 as i64", big, kI64, err("9223372036854775808 is not an exact int64")},
      {"max as u64", max_u, kU64, PropValue::U64{std::numeric_limits<std::uint64_t>::max()}},
      {"-5 as u64", minus, kU64, err("-5 is not an exact uint64")},
      {"3.0 as u64", three_f, kU64, err("3.0 is not an exact uint64")},
      {"3 as timestamp", three, kMs, PropValue::I64{3}},
      {"3.0 as timestamp", three_f, kMs, err("3.0 is not an exact int64")},
      {"date string", date, kMs, PropValue::I64{1614816000000}},
      {"digit string as i64", digit, kI64, err("JSON string does not match declared type I64")},
      {"digit string as utf8", digit, kUtf8, PropValue::Str{"3"}},
      {"number as utf8", three, kUtf8, err("JSON number does not match declared type Utf8")},
      {"number as bool", three, kBool, err("JSON number does not match declared type Bool")},
      {"bool", yes, kBool, PropValue::Bool{true}},
      {"bool as timestamp", yes, kMs,
       err(R"(JSON boolean does not match declared type Timestamp { unit: "ms", tz: None })")},
      {"bool as zoned timestamp", yes, PropType::timestamp("s", "UTC"),
       err(R"(JSON boolean does not match declared type Timestamp { unit: "s", tz: Some("UTC") })")},
      {"array", arr, kUtf8, err("nested values are not supported by the flat adapter")},
      {"object", obj, kI64, err("nested values are not supported by the flat adapter")},
  };
  for (auto const& c : cases) EXPECT_EQ(convert_cell(RawCell::json(c.v), c.type, true, {}), c.want) << c.name;
}

// Looping as `unsigned char` gives each byte a value from 0 to 255, hence exactly two digits.
std::string hex(std::string_view key) {
  std::string out;
  for (unsigned char c : key) out += fmt::format("{:02X}", c);
  return out;
}

// An I64 key is the value's eight bytes, highest first, with the sign bit flipped. Without the
// flip -1 (all FF) would sort after 0; with it they are 7F FF... and 80 00..., in the right order.
TEST(ConvertTest, IdKeysKeepTheIdentifiersOrder) {
  std::string key;
  ASSERT_TRUE(encode_id_key(RawCell::text("-1"), IdType::I64, key));
  EXPECT_EQ(hex(key), "7FFFFFFFFFFFFFFF");
  // Encoding appends, so the buffer must be emptied before it is reused.
  key.clear();
  ASSERT_TRUE(encode_id_key(RawCell::text("0"), IdType::I64, key));
  EXPECT_EQ(hex(key), "8000000000000000");

  std::vector<std::string> keys;
  for (const char* t : {"300", "-5", "3", "-9223372036854775808", "9223372036854775807"}) {
    std::string k;
    ASSERT_TRUE(encode_id_key(RawCell::text(t), IdType::I64, k));
    // The text comes back unchanged because these inputs are in plain decimal form; a key keeps
    // the number, not a spelling such as `+258`.
    EXPECT_EQ(id_key_text(k, IdType::I64), t);
    keys.push_back(k);
  }
  // `std::string` compares its characters as unsigned bytes, which is the order the keys are built
  // for. Sorting the texts instead would put `-5` before `-9223372036854775808`.
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> order;
  for (auto const& k : keys) order.push_back(id_key_text(k, IdType::I64));
  EXPECT_EQ(order, (std::vector<std::string>{"-9223372036854775808", "-5", "3", "300", "9223372036854775807"}));

  std::string u;
  ASSERT_TRUE(encode_id_key(RawCell::text("+258"), IdType::U64, u));
  // Unsigned keys need no sign flip: 258 is 0x0102, so the last two bytes are 01 02.
  EXPECT_EQ(hex(u), "0000000000000102");
  EXPECT_EQ(id_key_to_ref(u, IdType::U64), store::IdRef{std::uint64_t{258}});

  std::string t = "prefix:";
  ASSERT_TRUE(encode_id_key(RawCell::text(""), IdType::Utf8, t));
  EXPECT_EQ(t, "prefix:");  // appended, the empty text giving an empty key
  // FF cannot occur in UTF-8; the text form shows U+FFFD (EF BF BD) in its place.
  std::string bad = "\xff";
  EXPECT_EQ(id_key_text(bad, IdType::Utf8), "\xEF\xBF\xBD");
}

TEST(ConvertTest, IdKeyFailuresLeaveTheBufferAlone) {
  const json::Value seven(std::uint64_t{7}), minus(std::int64_t{-7}), half(0.5), text("x"), yes(false), null;
  struct Case {
    const char* name;
    RawCell cell;
    IdType type;
    const char* error;
  };
  // A number of the right JSON kind that does not fit is reported as not exact, while a wrong kind
  // is reported as a type mismatch. Numbers are not turned into text IDs, so 7 is refused for
  // Utf8.
  const Case cases[] = {
      {"absent", RawCell::absent(), IdType::Utf8, "missing ID"},
      {"null", RawCell::json(null), IdType::I64, "missing ID"},
      {"text not int", RawCell::text("1.5"), IdType::I64, "ID `1.5` is not an int64"},
      {"negative text", RawCell::text("-1"), IdType::U64, "ID `-1` is not a uint64"},
      {"fraction", RawCell::json(half), IdType::I64, "ID 0.5 is not an exact int64"},
      {"negative number", RawCell::json(minus), IdType::U64, "ID -7 is not an exact uint64"},
      {"number for text", RawCell::json(seven), IdType::Utf8, "ID value 7 does not match declared ID type Utf8"},
      {"string for u64", RawCell::json(text), IdType::U64, "ID value \"x\" does not match declared ID type U64"},
      {"boolean", RawCell::json(yes), IdType::I64, "ID value false does not match declared ID type I64"},
  };
  for (auto const& c : cases) {
    // Starts non-empty so that both a cleared buffer and a partly appended key would show.
    std::string key = "kept";
    auto r = encode_id_key(c.cell, c.type, key);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_EQ(key, "kept") << c.name;
  }
  // The same -7 that U64 refuses above is a valid I64 ID and survives the round trip.
  std::string k;
  ASSERT_TRUE(encode_id_key(RawCell::json(minus), IdType::I64, k));
  EXPECT_EQ(id_key_to_ref(k, IdType::I64), store::IdRef{std::int64_t{-7}});
}

}  // namespace
}  // namespace orbel::import
