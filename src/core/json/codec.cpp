/*
 * Turns a Value into the description that error messages print, and parses object keys into 32-bit
 * indexes. The mismatch helpers in the header feed found_of into the message builders, and maps
 * with index keys call u32_key for both text and value input.
 */
#include "core/json/codec.hpp"

#include <fmt/format.h>

namespace orbel::json {

Found found_of(const Value& v) {
  // Switching on the kind first keeps the dereferences valid, since an accessor yields null for
  // another kind.
  switch (v.kind()) {
    case Value::Kind::Null: return Found::null();
    case Value::Kind::Bool: return Found::of_bool(*v.as_bool());
    case Value::Kind::Unsigned: return Found::of_unsigned(*v.as_unsigned());
    case Value::Kind::Signed: return Found::of_signed(*v.as_signed());
    case Value::Kind::Float: return Found::of_float(*v.as_float());
    case Value::Kind::String: return Found::of_string(*v.as_string());
    case Value::Kind::Array: return Found::array();
    case Value::Kind::Object: return Found::object();
  }
  return Found::null();
}

namespace detail {
std::string array_of_length(std::size_t n) { return fmt::format("an array of length {}", n); }

Result<std::uint32_t> u32_key(std::string_view key, Style style) {
  if (key.empty() || !(key[0] == '-' || (key[0] >= '0' && key[0] <= '9')))
    return std::unexpected(JsonError{"invalid value: expected key to be a number in quotes"});
  const bool negative = key[0] == '-';
  std::size_t i = negative ? 1 : 0;
  const std::size_t first = i;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  while (i < key.size() && key[i] >= '0' && key[i] <= '9') {
    const std::uint64_t d = static_cast<std::uint64_t>(key[i] - '0');
    // Tested before multiplying so magnitude cannot wrap: at 1844674407370955161 a digit 5 still
    // fits, while 6 sets overflow. The scan continues so that i still reaches the end of the
    // digits.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
    else magnitude = magnitude * 10 + d;
    ++i;
  }
  // A number needs a digit, and no digit may follow a leading zero.
  if (i == first || (key[first] == '0' && i - first > 1)) return std::unexpected(JsonError{std::string(syntax::kInvalidNumber)});
  if (i != key.size()) return std::unexpected(JsonError{std::string(syntax::kExpectedDoubleQuote)});
  if (overflow) return std::unexpected(JsonError{std::string(syntax::kNumberOutOfRange)});
  // "-0" skips this branch and is accepted as index 0.
  if (negative && magnitude != 0) {
    // A magnitude above 9223372036854775807 does not fit the signed cast, so it is described as a
    // float.
    const Found f = magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                        ? Found::of_signed(-static_cast<std::int64_t>(magnitude))
                        : Found::of_float(-static_cast<double>(magnitude));
    return std::unexpected(JsonError{msg::invalid_value(f, "u32", style)});
  }
  if (magnitude > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(JsonError{msg::invalid_value(Found::of_unsigned(magnitude), "u32", style)});
  return static_cast<std::uint32_t>(magnitude);
}
}  // namespace detail

}  // namespace orbel::json
