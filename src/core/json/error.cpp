#include "core/json/error.hpp"

#include <fmt/format.h>

#include "core/json/writer.hpp"

namespace orbel::json {

std::string JsonError::display() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

namespace {

// Quoted text as the messages show it: quote and backslash escaped, the usual
// short escapes, other control characters as \u{hex}.
std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
          // C1 control characters (U+0080..U+009F) are not printable either.
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string Found::describe(Style style) const {
  switch (kind) {
    case Kind::Null: return style == Style::Text ? "null" : "unit value";
    case Kind::Bool: return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return fmt::format("integer `{}`", u);
    case Kind::Signed: return fmt::format("integer `{}`", i);
    case Kind::Float:
      return fmt::format("floating point `{}`", style == Style::Text ? f64_describe_text(f) : f64_describe_protocol(f));
    case Kind::String: return "string " + quoted(text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

namespace msg {

std::string invalid_type(const Found& found, std::string_view expected, Style style) {
  return fmt::format("invalid type: {}, expected {}", found.describe(style), expected);
}
std::string invalid_value(const Found& found, std::string_view expected, Style style) {
  return fmt::format("invalid value: {}, expected {}", found.describe(style), expected);
}
std::string invalid_length(std::uint64_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string name_list(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
  if (names.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  return fmt::format("unknown field `{}`, expected {}", key, name_list(names));
}
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", name);
  return fmt::format("unknown variant `{}`, expected {}", name, name_list(names));
}
std::string elements_in_sequence(std::uint64_t n) {
  return n == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", n);
}
std::string struct_with_elements(std::string_view name, std::uint64_t n) {
  return fmt::format("struct {} with {} {}", name, n, n == 1 ? "element" : "elements");
}

}  // namespace msg
}  // namespace orbel::json
