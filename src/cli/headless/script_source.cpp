/*
 * Loads a user's script and turns a parse error's byte offset into a place the user can find.
 * `user_start` splits the text: an error before it quotes the option line, one from there on is
 * counted from the user's first byte through `text_position`. Nothing is kept between calls.
 */
#include "cli/headless/script_source.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/fd_io.hpp"
#include "script/parser.hpp"
#include "store/failure_words.hpp"

namespace orbel::cli::headless {

TextPosition text_position(std::string_view text, std::uint64_t offset) {
  TextPosition at;
  std::size_t const end = static_cast<std::size_t>(std::min<std::uint64_t>(offset, text.size()));
  for (std::size_t i = 0; i < end; ++i) {
    unsigned char const c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      // UTF-8 continuation bytes belong to the character before them.
      ++at.column;
    }
  }
  return at;
}

std::string script_error_text(ScriptSource const& source, script::ScriptError const& error) {
  // `substr` throws on a start past the end, so the split is clamped first.
  std::size_t const user_start = std::min(source.user_start, source.text.size());
  if (error.position < user_start) {
    std::string_view const built = source.text.substr(0, user_start);
    auto const at = static_cast<std::size_t>(error.position);
    // Searching from `at - 1` keeps an error on a newline with the line it ends: in "zoom 2\ncolor
    // degree\n", offset 6 quotes `zoom 2`, offset 13 `color degree`.
    std::size_t const first = built.rfind('\n', at == 0 ? 0 : at - 1);
    std::size_t const begin = first == std::string_view::npos || at == 0 ? 0 : first + 1;
    std::size_t const last = built.find('\n', at);
    std::string_view const line = built.substr(begin, last == std::string_view::npos ? built.npos : last - begin);
    return fmt::format("option line `{}`: {}", line, error.message);
  }
  TextPosition const at = text_position(source.text.substr(user_start), error.position - user_start);
  if (source.file)
    return fmt::format("{}: line {}, column {}: {}", core::path_text(*source.file), at.line, at.column, error.message);
  return fmt::format("line {}, column {}: {}", at.line, at.column, error.message);
}

std::expected<std::string, CommandError> read_script_file(std::filesystem::path const& path) {
  std::string text;
  if (core::read_file_text(path.c_str(), text)) return text;
  // Saved at once, since the calls below may overwrite `errno`.
  int const code = errno;
  std::error_code ec;
  // The link itself is checked, so a dangling one gets the ordinary path error.
  if (code == ENOENT && !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    std::string const words = path.string();
    auto const parsed = script::parse_script(words);
    if (parsed && !parsed->empty())
      return std::unexpected(error_from_format(
          "--script takes a FILE of commands, and there is no file `{}`: those are commands; write them into a file "
          "and give its path",
          words));
  }
  return std::unexpected(error_from_typed(store::path_shape_error(path, code, store::PathUse::Read)));
}

}  // namespace orbel::cli::headless
