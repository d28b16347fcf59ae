#pragma once
// Cutting view-command script text into statements of tokens. Offsets count
// bytes from the start of the whole script.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::script {

// One token: the offset of its first byte (of the opening quote for a quoted
// token) and its text with quotes and escapes removed. Whether it was quoted
// is not kept.
struct ScriptToken {
  std::uint64_t offset = 0;
  std::string text;
  bool operator==(ScriptToken const&) const = default;
};

// Never empty once produced by tokenize_script.
using Statement = std::vector<ScriptToken>;

// An error of the language: the message and the byte offset of the token it
// is about.
struct ScriptError {
  std::string message;
  std::uint64_t position = 0;
  // "at {position}: {message}"
  std::string display() const;
  bool operator==(ScriptError const&) const = default;
};

// Line feeds and ";" end statements; white space is the Unicode White_Space
// property; "#" starts a colour word (3 or 6 hexadecimal digits) or a comment
// to the end of the line; double quotes make one token with \" and \\ escapes.
// Fails with "invalid UTF-8" at the first byte that is not valid UTF-8 and
// with "unterminated quote" at an opening quote that is never closed.
std::expected<std::vector<Statement>, ScriptError> tokenize_script(std::string_view text);

}  // namespace orbel::script
