#pragma once
// The error value of every JSON read or write, and the builders of its texts.
//
// The text and the position are kept apart: readers of text fill line and
// column, value-tree readers leave line at 0 (no position), and callers put a
// prefix of their own in front of display().

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orbel::json {

// The message forms of decoding errors; Syntax for the reader's syntax texts
// and every other failure.
enum class ErrorForm : std::uint8_t {
  UnknownField, UnknownVariant, MissingField, DuplicateField, InvalidType, InvalidValue, InvalidLength, Syntax
};

struct JsonError {
  std::string message;
  std::uint64_t line = 0;  // 0: no position
  std::uint64_t column = 0;

  // The message, followed by " at line {} column {}" when a position is set.
  std::string display() const;
  // A format error of the core carrying display().
  core::CoreError to_core() const { return core::CoreError::format(display()); }
  // The message's form, read from the fixed opening that every message builder
  // of msg:: writes before any echoed key, name or value; so text an input
  // supplied can never make one form look like another.
  ErrorForm form() const;
  bool operator==(const JsonError&) const = default;
};

template <class T>
using Result = core::Expected<T, JsonError>;
using Status = core::Expected<void, JsonError>;

// How offending values are described in "invalid type" / "invalid value":
// text reading names null "null" and prints floats in their shortest form with
// an exponent when far from 1 ("1e21"); the agent protocol's value-tree reading
// names null "unit value" and never uses an exponent ("1000000000000000000000.0").
enum class Style : std::uint8_t { Text, Protocol };

// What a reader met, for the first placeholder of the two messages above.
struct Found {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
  std::string_view text;  // the string's content, for Kind::String

  static Found null() { return {}; }
  static Found of_bool(bool b) { Found r; r.kind = Kind::Bool; r.boolean = b; return r; }
  static Found of_unsigned(std::uint64_t v) { Found r; r.kind = Kind::Unsigned; r.u = v; return r; }
  static Found of_signed(std::int64_t v) { Found r; r.kind = Kind::Signed; r.i = v; return r; }
  static Found of_float(double v) { Found r; r.kind = Kind::Float; r.f = v; return r; }
  static Found of_string(std::string_view s) { Found r; r.kind = Kind::String; r.text = s; return r; }
  static Found array() { Found r; r.kind = Kind::Array; return r; }
  static Found object() { Found r; r.kind = Kind::Object; return r; }

  // "null" / "unit value", "boolean `true`", "integer `-3`", "floating point `1.5`",
  // "string \"abc\"", "sequence", "map".
  std::string describe(Style style) const;
};

// The message texts (without position).
namespace msg {
std::string invalid_type(const Found& found, std::string_view expected, Style style);
std::string invalid_value(const Found& found, std::string_view expected, Style style);
std::string invalid_length(std::uint64_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown field `k`, expected `a` or `b`" / "..., there are no fields".
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);
// "unknown variant `k`, expected one of `a`, `b`, `c`" / "..., there are no variants".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);
// "1 element in sequence" / "3 elements in sequence".
std::string elements_in_sequence(std::uint64_t n);
// "struct Camera with 2 elements" ("element" for 1).
std::string struct_with_elements(std::string_view name, std::uint64_t n);
}  // namespace msg

// Syntax error texts of the text reader.
namespace syntax {
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedDoubleQuote = "expected `\"`";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace syntax

// The one failure of the writers.
inline constexpr std::string_view kPathNotUtf8 = "path contains invalid UTF-8 characters";

}  // namespace orbel::json
