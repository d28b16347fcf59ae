/*
 * Parses a whole text into a value tree or its buffered form, with finish() turning anything but
 * white space after the value into an error.
 */
#include "core/json/json.hpp"

namespace orbel::json {

Result<Value> parse(std::string_view text) {
  Reader r(text);
  auto v = r.read_value();
  if (!v) return v;
  if (auto s = r.finish(); !s) return std::unexpected(std::move(s).error());
  return v;
}

Result<Value> parse_buffered(std::string_view text) {
  Reader r(text);
  auto v = r.read_buffered();
  if (!v) return v;
  if (auto s = r.finish(); !s) return std::unexpected(std::move(s).error());
  return v;
}

}  // namespace orbel::json
