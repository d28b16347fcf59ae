#pragma once
// The literal kinds of view-command arguments (numbers, counts, colours,
// times, words of a fixed list), and the writers of the same kinds: quoting
// and numbers (timestamps are in time_text.hpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "script/lexer.hpp"

namespace orbel::script {

// "#rrggbb" in lower case from 3 or 6 hexadecimal digits with an optional
// leading "#"; none for anything else.
std::optional<std::string> normalize_colour(std::string_view text);

// The shortest decimal that reads back as exactly `value`, never with an
// exponent ("3", "2.6", "0.0000001", "-0"); "NaN" for NaN.
std::string format_number(double value);
// The same for a 32-bit float, shortest as a 32-bit value ("0.3").
std::string format_number_f32(float value);

// The text unchanged when it is non-empty and holds no white space, double
// quote, "#", ";" or backslash; otherwise in double quotes with \" and \\.
// Tokenizing the result gives back exactly `text` as one token.
std::string quote_if_needed(std::string_view text);

// Argument readers; each error is positioned at the token it reads.
// Decimal literal: optional sign, digits with an optional point (a digit on
// at least one side), optional exponent; finite. A value too small for a
// double reads as its nearest double (zero or subnormal).
std::expected<double, ScriptError> arg_number(ScriptToken const& token);
// Optional "+", then decimal digits, at most 18446744073709551615.
std::expected<std::uint64_t, ScriptError> arg_uint(ScriptToken const& token);
// arg_uint, at most 4294967295.
std::expected<std::uint32_t, ScriptError> arg_u32(ScriptToken const& token);
std::expected<std::string, ScriptError> arg_colour(ScriptToken const& token);
std::expected<std::int64_t, ScriptError> arg_time(ScriptToken const& token);
// The token's text when it equals one of `words` exactly.
std::expected<std::string, ScriptError> arg_choice(ScriptToken const& token, std::span<std::string_view const> words);

}  // namespace orbel::script
