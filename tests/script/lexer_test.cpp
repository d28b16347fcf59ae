/*
 * Checks how script text is cut into statements and tokens, and which text is refused. Both tests
 * run a table of scripts through tokenize_script. The first flattens the result with shown, so one
 * string comparison covers statement breaks, token text and offsets, while the second compares the
 * displayed error.
 */
#include "script/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbel::script {
namespace {

// Statements as "offset:text" tokens joined by " | ", statements by " ; ".
std::string shown(std::vector<Statement> const& statements) {
  std::string out;
  for (std::size_t s = 0; s < statements.size(); ++s) {
    if (s > 0) out += " ; ";
    for (std::size_t t = 0; t < statements[s].size(); ++t) {
      if (t > 0) out += " | ";
      out += std::to_string(statements[s][t].offset) + ":" + statements[s][t].text;
    }
  }
  return out;
}

TEST(TokenizeScript, StatementsTokensAndOffsets) {
  struct Case {
    std::string script;
    std::string expected;
  };
  // Offsets count bytes, not characters: in the row with `sé t`, é fills bytes 1 and 2, so t is at
  // 4, and the three-byte space after it puts u at 8. A quoted token's offset is that of its
  // opening quote. `#def` is a token because it has three hex digits, while `#hello` starts a
  // comment that runs past the semicolon to the line end.
  std::vector<Case> const cases = {
      {"", ""},
      {"\n\n;;  \n# only a comment; still comment\n  ;\r\n", ""},
      {"clear all; window off; loadview default", "0:clear | 6:all ; 11:window | 18:off ; 23:loadview | 32:default"},
      {"zoom 2 # closer", "0:zoom | 5:2"},
      {"zoom 2 #add", "0:zoom | 5:2 | 7:#add"},
      // Where an argument may stand, a mistyped colour stays a word (its
      // message names it); a note stays a comment.
      {"node-color #12345g", "0:node-color | 11:#12345g"},
      {"zoom 2 #note", "0:zoom | 5:2"},
      {"#fff\n#FFFFFF", "0:#fff ; 5:#FFFFFF"},
      {"#ffff x\n# y\nfit", "12:fit"},
      {"abc#def", "0:abc | 3:#def"},
      {"x#hello; y\nz", "0:x ; 11:z"},
      {"mark m color=#e8553f", "0:mark | 5:m | 7:color=#e8553f"},
      {"a=#x#y", "0:a=#x"},
      {"center \"a;b\nc\" d", "0:center | 7:a;b\nc | 15:d"},
      {R"(s "a\"b\\c\nd")", "0:s | 2:a\"b\\c\\nd"},
      {R"(s "")", "0:s | 2:"},
      {R"(s "a"b"c")", "0:s | 2:a | 5:b | 6:c"},
      {"w a\\b", "0:w | 2:a\\b"},
      {"s\xC3\xA9 t\xE2\x80\x83u", "0:s\xC3\xA9 | 4:t | 8:u"},
      {"a\xC2\xA0" "b\xE3\x80\x80" "c\xC2\x85" "d", "0:a | 3:b | 7:c | 10:d"},
  };
  for (auto const& c : cases) {
    auto r = tokenize_script(c.script);
    ASSERT_TRUE(r) << c.script << " -> " << r.error().display();
    EXPECT_EQ(shown(*r), c.expected) << c.script;
  }
}

TEST(TokenizeScript, Errors) {
  struct Case {
    std::string script;
    std::string expected;
  };
  // An unterminated quote is reported where it opens, and bad UTF-8 at its first offending byte,
  // even inside a comment.
  std::vector<Case> const cases = {
      {"fit\nsearch \"open", "at 11: unterminated quote"},
      {"s \"a\\\"", "at 2: unterminated quote"},
      {"s \"a\\", "at 2: unterminated quote"},
      {"fit; center a\xFF", "at 13: invalid UTF-8"},
      {"\xC3\xA9 \xC3", "at 3: invalid UTF-8"},
      {"# comment \xED\xA0\x80", "at 10: invalid UTF-8"},
  };
  for (auto const& c : cases) {
    auto r = tokenize_script(c.script);
    ASSERT_FALSE(r) << c.script;
    EXPECT_EQ(r.error().display(), c.expected) << c.script;
  }
}

}  // namespace
}  // namespace orbel::script
