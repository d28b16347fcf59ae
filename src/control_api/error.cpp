/*
 * Builds the errors that tool calls return, maps their codes to and from wire names, and keeps
 * quoted text in messages short. Both name lookups rely on kErrorCodeNames having the same order
 * as the enum. Serialization is left to the json layer, driven by the field description of
 * ControlError.
 */
#include "control_api/error.hpp"

#include <fmt/format.h>

namespace orbel::control_api {

std::string_view error_code_name(ErrorCode code) {
  const auto i = static_cast<std::size_t>(code);
  // A value outside the table, possible only through a cast, reads as INTERNAL instead of indexing
  // past the end.
  return i < kErrorCodeNames.size() ? kErrorCodeNames[i] : std::string_view("INTERNAL");
}

json::Result<ErrorCode> error_code_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kErrorCodeNames.size(); ++i)
    if (kErrorCodeNames[i] == name) return static_cast<ErrorCode>(i);
  return std::unexpected(json::JsonError{json::msg::unknown_variant(name, kErrorCodeNames)});
}

ControlError make_control_error(ErrorCode code, std::string message, bool retryable,
                                std::optional<std::string> field_path, std::optional<std::string> recovery) {
  ControlError e;
  e.code = code;
  e.message = std::move(message);
  e.retryable = retryable;
  e.field_path = std::move(field_path);
  e.recovery = std::move(recovery);
  return e;
}

ControlError stale_revision_error(std::string field_path, std::uint64_t expected, std::uint64_t current) {
  ControlError e;
  e.code = ErrorCode::StaleRevision;
  e.message = fmt::format("The view changed after revision {}.", expected);
  e.retryable = false;
  e.field_path = std::move(field_path);
  e.current_view_revision = current;
  e.recovery = "Inspect the current state and decide whether the edit still applies.";
  return e;
}

ControlError with_details(ControlError error, json::Value details) {
  error.details = std::move(details);
  return error;
}

json::Value control_error_to_value(const ControlError& error) { return json::to_value(error); }

void write_control_error(json::Writer& w, const ControlError& error) { json::write(w, error); }

std::string quoted_text(std::string_view text) {
  if (text.size() <= kQuotedTextBytes) return fmt::format("`{}`", text);
  // text[cut] is the first byte to be dropped. If a two-byte character fills bytes 63 and 64, byte
  // 64 is a continuation byte, so cut moves back to 63 and the whole character goes.
  std::size_t cut = kQuotedTextBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return fmt::format("`{}…` ({} bytes)", text.substr(0, cut), text.size());
}

std::string shorten_quoted_spans(std::string_view message) {
  std::string out;
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t open = message.find('`', at);
    // A missing opening quote is passed on as npos, so the next check covers both that and an
    // unpaired quote; the remaining text is then copied unchanged.
    const std::size_t close = open == std::string_view::npos ? open : message.find('`', open + 1);
    if (close == std::string_view::npos) break;
    out.append(message.substr(at, open - at));
    out += quoted_text(message.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  // When the message ends on a closing quote, at equals its size and this appends nothing.
  out.append(message.substr(std::min(at, message.size())));
  return out;
}

}  // namespace orbel::control_api
