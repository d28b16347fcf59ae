/*
 * Builds the wording of JSON errors and sorts finished messages back into categories. The builders
 * in msg combine a Found description with what was expected, and JsonError::form later recognises
 * the category from the opening words alone. The two sides therefore share their prefixes as an
 * unwritten contract: rewording a builder without changing form makes its errors fall through to
 * Syntax.
 */
#include "core/json/error.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include "core/json/writer.hpp"

namespace orbel::json {

std::string JsonError::display() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

ErrorForm JsonError::form() const {
  const std::string_view m = message;
  if (m.starts_with("unknown field `")) return ErrorForm::UnknownField;
  if (m.starts_with("unknown variant `")) return ErrorForm::UnknownVariant;
  if (m.starts_with("missing field `")) return ErrorForm::MissingField;
  if (m.starts_with("duplicate field `")) return ErrorForm::DuplicateField;
  if (m.starts_with("invalid type: ")) return ErrorForm::InvalidType;
  if (m.starts_with("invalid value: ")) return ErrorForm::InvalidValue;
  // No colon in this prefix, because the length follows directly, as in "invalid length 3,
  // expected ...".
  if (m.starts_with("invalid length ")) return ErrorForm::InvalidLength;
  // Anything unrecognised counts as a syntax error, so a new message category needs its own test
  // above.
  return ErrorForm::Syntax;
}

namespace {

// Quoted text as the messages show it: quote and backslash escaped, the usual
// short escapes, every other non-printable code point as \u{hex}. Not
// printable: controls, format characters, surrogates, private use, unassigned
// code points, line and paragraph separators, and every space but U+0020.
// A byte that does not start valid UTF-8 is kept as it is.
std::string quoted(std::string_view s) {
  std::string out;
  // Room for the text and its two quotes; escapes can still make the string grow.
  out.reserve(s.size() + 2);
  out += '"';
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\0': out += "\\0"; ++i; continue;
      default: break;
    }
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // A negative result means the bytes here are not valid UTF-8. Advancing by a single byte lets
    // decoding pick up again at the next one and guarantees that the loop ends.
    if (n <= 0) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    bool printable = true;
    switch (utf8proc_category(cp)) {
      case UTF8PROC_CATEGORY_CC:
      case UTF8PROC_CATEGORY_CF:
      case UTF8PROC_CATEGORY_CS:
      case UTF8PROC_CATEGORY_CO:
      case UTF8PROC_CATEGORY_CN:
      case UTF8PROC_CATEGORY_ZL:
      case UTF8PROC_CATEGORY_ZP: printable = false; break;
      case UTF8PROC_CATEGORY_ZS: printable = cp == 0x20; break;
      default: break;
    }
    if (printable) out.append(s.substr(i, static_cast<std::size_t>(n)));
    else out += fmt::format("\\u{{{:x}}}", cp);
    i += static_cast<std::size_t>(n);
  }
  out += '"';
  return out;
}

}  // namespace

std::string Found::describe(Style style) const {
  switch (kind) {
    // Style changes the wording only for null and for floats; the other kinds read the same in
    // both.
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
  // Reached only if kind holds a value outside the enumerators.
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

// One name gives `a`, two give `a` or `b`, and three give one of `a`, `b`, `c`. An empty list
// would yield just "one of ", so the callers below handle that case first.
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

// The key is inserted as it is, without the escaping that quoted applies to string values.
std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
  if (names.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  return fmt::format("unknown field `{}`, expected {}", key, name_list(names));
}
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", name);
  return fmt::format("unknown variant `{}`, expected {}", name, name_list(names));
}
// Serves as the expected part of invalid_length: three values for a pair give "invalid length 3,
// expected 2 elements in sequence".
std::string elements_in_sequence(std::uint64_t n) {
  return n == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", n);
}
std::string struct_with_elements(std::string_view name, std::uint64_t n) {
  // Only a count of 1 takes the singular, so 0 gives "0 elements".
  return fmt::format("struct {} with {} {}", name, n, n == 1 ? "element" : "elements");
}

}  // namespace msg
}  // namespace orbel::json
