#pragma once
// View-command text and where its bytes came from, so that a parse error
// points into what the user wrote: the lines the program built from its own
// options come first, then the user's script, read from a file or given as
// text. Positions are told as a line and a column of the user's own text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_error.hpp"
#include "script/lexer.hpp"

namespace orbel::cli::headless {

struct ScriptSource {
  ScriptSource() = default;
  ScriptSource(std::string_view t) : text(t) {}
  ScriptSource(std::string const& t) : text(t) {}
  ScriptSource(char const* t) : text(t) {}

  std::string_view text;
  std::size_t user_start = 0;                 // bytes before this are lines built from options
  std::optional<std::filesystem::path> file;  // where the user's part was read from
};

// Line and column of a byte offset, both counted from 1; columns count
// characters, not bytes. An offset past the end is placed at the end.
struct TextPosition {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};
TextPosition text_position(std::string_view text, std::uint64_t offset);

// "{file}: line {}, column {}: {message}" (without the file part when the
// text was not read from one) for an error in the user's part, or "option
// line `{line}`: {message}" for one in a line built from the options.
std::string script_error_text(ScriptSource const& source, script::ScriptError const& error);

// The file `--script FILE` names, read whole as bytes (the parser tells
// where a byte that is not UTF-8 stands). A path that names no file but reads
// as script commands (`--script "color analysis:leiden"`) is told so: the
// option takes a file, not the commands.
std::expected<std::string, CommandError> read_script_file(std::filesystem::path const& path);

}  // namespace orbel::cli::headless
