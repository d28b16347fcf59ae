/*
 * Turns enumeration values and bundle paths from a JSON record into checked results, or into an
 * error placed at the offending key or value. An enumeration comes in two forms, and both end in
 * the same linear match against the caller's texts, whose index is the result.
 */
#include "store/detail/record_json.hpp"

#include <fmt/format.h>

#include "store/staging.hpp"

namespace orbel::store::detail {

namespace {

// The match is exact, case included. `is_key` only moves the error: to the key for the object
// form, to the string just read otherwise.
json::Result<std::size_t> match_text(json::Reader& r, std::string_view text, std::span<std::string_view const> texts,
                                     bool is_key) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return i;
  }
  std::string message = json::msg::unknown_variant(text, texts);
  return std::unexpected(is_key ? r.error_at_key(std::move(message)) : r.error_at_last(std::move(message)));
}

}  // namespace

json::Result<std::size_t> read_enum_index(json::Reader& r, std::span<std::string_view const> texts) {
  constexpr std::string_view kExpected = "string or map";
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind == json::Reader::Kind::String) {
    auto text = r.read_string(kExpected);
    if (!text) return std::unexpected(std::move(text).error());
    return match_text(r, *text, texts, false);
  }
  if (*kind != json::Reader::Kind::Object) return std::unexpected(r.invalid_type_next(kExpected));

  // {"name": null}
  if (auto s = r.begin_object(kExpected); !s) return std::unexpected(std::move(s).error());
  auto key = r.next_key();
  if (!key) return std::unexpected(std::move(key).error());
  if (!*key) return std::unexpected(r.error_at_last(json::msg::invalid_value(json::Found::object(), "map with a single key", json::Style::Text)));
  // Matched before the value is read, so {"bogus": 3} is refused for its unknown name and not for
  // the 3.
  auto index = match_text(r, **key, texts, true);
  if (!index) return index;
  auto null = r.read_null();
  if (!null) return std::unexpected(std::move(null).error());
  if (!*null) return std::unexpected(r.invalid_type_next("unit"));
  // Also consumes the closing brace, so the reader stands after the object on success. {"count":
  // null, "cost": null} is refused here, at the second key.
  auto end = r.next_key();
  if (!end) return std::unexpected(std::move(end).error());
  if (*end) return std::unexpected(r.error_at_key(json::msg::invalid_value(json::Found::object(), "map with a single key", json::Style::Text)));
  return index;
}

bool leaves_bundle(std::string_view path) { return !is_bundle_relative_path(path); }

json::Status read_bundle_path(json::Reader& r, std::string& out) {
  auto text = r.read_string("a string");
  if (!text) return std::unexpected(std::move(text).error());
  // Tested before `out` is assigned, so a refused path leaves the caller's value as it was.
  if (leaves_bundle(*text)) return std::unexpected(r.error_at_last(fmt::format("file path `{}` leaves the bundle", *text)));
  out = std::string(*text);
  return {};
}

}  // namespace orbel::store::detail
