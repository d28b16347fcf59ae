// Where a script error is: a line and a column of the user's own text, or
// the option line the program built.

#include "cli/headless/script_source.hpp"

#include <gtest/gtest.h>

namespace orbel::cli::headless {
namespace {

TEST(ScriptSource, PositionsCountLinesAndCharacters) {
  struct Case {
    std::string_view text;
    std::uint64_t offset, line, column;
  } const cases[] = {
      {"zoom x", 5, 1, 6},      {"a\nbb\nccc", 6, 3, 2},  {"a\n", 2, 2, 1},
      {"é x", 3, 1, 3},         {"a", 9, 1, 2},           {"", 0, 1, 1},
  };
  for (auto const& c : cases) {
    TextPosition const at = text_position(c.text, c.offset);
    EXPECT_EQ(at.line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(at.column, c.column) << c.text << " @" << c.offset;
  }
}

TEST(ScriptSource, ErrorsNameTheUsersTextOrTheOptionLine) {
  std::string const text = "color party\nzoom 2\nzoom x\n  bad";
  ScriptSource source(text);
  source.user_start = 19;  // "color party\nzoom 2\n" came from options
  source.file = "look.orbel";
  struct Case {
    std::uint64_t position;
    std::string shown;
  } const cases[] = {
      {24, "look.orbel: line 1, column 6: m"},
      {28, "look.orbel: line 2, column 3: m"},
      {0, "option line `color party`: m"},
      {17, "option line `zoom 2`: m"},
      {12, "option line `zoom 2`: m"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(script_error_text(source, script::ScriptError{"m", c.position}), c.shown) << c.position;
  source.file.reset();
  EXPECT_EQ(script_error_text(source, script::ScriptError{"m", 24}), "line 1, column 6: m");
}

}  // namespace
}  // namespace orbel::cli::headless
