/*
 * Checks how preset text is parsed into a Preset and how a Preset with a list of values becomes
 * script commands. The parse table expects either a whole Preset or an exact message, so a
 * reworded error fails here too. The instantiate tests build their Preset values directly, so a
 * parsing fault does not reach them, and they print the commands through the formatter to compare
 * them as text. The last two tests tie the result to the script syntax: a value stays one
 * argument, and a script error reads as parse_script reports it.
 */
#include "script/preset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "script/formatter.hpp"
#include "script/parser.hpp"

namespace orbel::script {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// The separator goes in only once out holds text, so there is no newline at the end and an empty
// list gives an empty string.
std::string formatted(std::vector<ScriptCommand> const& commands) {
  std::string out;
  for (ScriptCommand const& command : commands) {
    if (!out.empty()) out += "\n";
    out += format_script_command(command);
  }
  return out;
}

TEST(PresetParse, TextsToPresetsOrMessages) {
  struct Case {
    std::string name;
    std::string text;
    // The alternative held picks the check: a Preset means parsing must succeed and compare equal,
    // a string means it must fail with that message.
    std::variant<Preset, std::string> expected;
  };
  using K = PresetParamKind;
  // The braces of an expected Preset hold the id, title, question, parameters and body, in that
  // order. The body keeps blank lines and indentation between its lines but not the final line
  // end: the CRLF row gives "select a\n\nfit". U+3000 separates words in a parameter line, and
  // words after the kind are dropped, so `prev bundle extra` is still a Bundle named prev.
  std::vector<Case> const cases = {
      {"no preset line", "# title: Hubs\nfit\n", std::string("a preset needs `# preset: <id>`")},
      {"empty id", "#preset:   \nfit", std::string("a preset needs `# preset: <id>`")},
      {"id without title", "# preset: hubs\nfit", Preset{"hubs", "hubs", "", {}, "fit"}},
      {"padded title line", "#   title:   Big hubs  \n# preset:hubs", Preset{"hubs", "Big hubs", "", {}, ""}},
      {"empty title is the id", "# preset: hubs\n# title:\n", Preset{"hubs", "hubs", "", {}, ""}},
      {"later header lines replace earlier ones",
       "# preset: a\n# title: one\n# question: q1\n# preset: b\n# title: two\n# question: q2",
       Preset{"b", "two", "q2", {}, ""}},
      {"param without kind", "# preset: p\n# param seed: the node",
       Preset{"p", "p", "", {{"seed", "the node", K::Text}}, ""}},
      {"param kinds and extra words", "# preset: p\n# param s node: a\n# param  prev\u3000bundle extra :  b  \n# param t text:",
       Preset{"p", "p", "", {{"s", "a", K::Node}, {"prev", "b", K::Bundle}, {"t", "", K::Text}}, ""}},
      {"param without colon", "# preset: p\n# param seed node the node",
       std::string("`# param` needs `name kind: help`")},
      {"param without name", "# preset: p\n# param   : help", std::string("`# param` needs a name")},
      {"unknown kind", "# preset: p\n# param seed colour: x", std::string("unknown parameter kind `colour`")},
      {"other header words are comments", "# preset: p\n# parameter x: y\n# note: z\n#param\n# params a: b\nfit",
       Preset{"p", "p", "", {}, "fit"}},
      {"header lines between body lines", "select a\n# preset: p\n\n  fit  \n# title: T\ncenter b",
       Preset{"p", "T", "", {}, "select a\n\n  fit  \ncenter b"}},
      {"CRLF text", "# preset: p\r\n# title: T\r\nselect a\r\n\r\nfit\r\n",
       Preset{"p", "T", "", {}, "select a\n\nfit"}},
      {"a lone carriage return stays in the body", "# preset: p\nfit\rzoom 2", Preset{"p", "p", "", {}, "fit\rzoom 2"}},
  };
  for (Case const& c : cases) {
    auto got = parse_preset(c.text);
    if (auto const* preset = std::get_if<Preset>(&c.expected)) {
      // The text after << is evaluated only when the assertion fails, so error() is not called on
      // a success.
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(*got, *preset) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), std::get<std::string>(c.expected)) << c.name;
    }
  }
}

TEST(PresetInstantiate, ValuesFillPlaceholders) {
  // The placeholder stands alone twice and once inside `seeds=$seed`. A value with a space must
  // therefore quote that whole argument, giving "seeds=alice smith" in quotes.
  Preset const seeded{"feeds", "feeds", "", {{"seed", "the node", PresetParamKind::Node}},
                      "select $seed\nanalyze ppr seeds=$seed name=feeds\ncenter $seed"};
  // The name a is a prefix of ab and is declared first. Filling $a first would turn `$ab` into
  // `Ab`, so the expected `select AB` holds only when the longer name is matched first.
  Preset const two{"two", "two", "", {{"a", "", PresetParamKind::Text}, {"ab", "", PresetParamKind::Text}},
                   "select $ab\ncenter $a"};
  Preset const plain{"plain", "plain", "", {}, "  select   a  \n\n\tfit\u3000 \n"};
  // The row for this preset gives seed a value, so the message about a missing value cannot hide
  // the one about `$other`.
  Preset const undeclared{"u", "u", "", {{"seed", "", PresetParamKind::Node}}, "select $other"};

  struct Case {
    std::string name;
    Preset const* preset;
    Values values;
    std::string expected;  // the commands written one per line, or the message
    bool ok;
  };
  // A dollar inside a value is refused, and the message quotes the argument as the preset wrote
  // it, `$seed`, not the value `a$b`. An empty value gets the same message as an absent one.
  std::vector<Case> const cases = {
      {"plain value", &seeded, {{"seed", "alice"}},
       "select alice\nanalyze ppr seeds=alice name=feeds\ncenter alice", true},
      {"value with a space stays one argument", &seeded, {{"seed", "alice smith"}},
       "select \"alice smith\"\nanalyze ppr \"seeds=alice smith\" name=feeds\ncenter \"alice smith\"", true},
      {"first pair of a name wins, unknown names ignored", &seeded, {{"x", "1"}, {"seed", "bo"}, {"seed", "cy"}},
       "select bo\nanalyze ppr seeds=bo name=feeds\ncenter bo", true},
      {"longer name filled first", &two, {{"a", "A"}, {"ab", "AB"}}, "select AB\ncenter A", true},
      {"undeclared placeholder", &undeclared, {{"seed", "x"}}, "undeclared parameter in `$other`", false},
      {"value holding a dollar", &seeded, {{"seed", "a$b"}}, "undeclared parameter in `$seed`", false},
      {"missing value", &seeded, {}, "`feeds` needs a value for `seed`", false},
      {"empty value", &seeded, {{"seed", ""}}, "`feeds` needs a value for `seed`", false},
      {"no parameters, white space normalised", &plain, {}, "select a\nfit", true},
  };
  for (Case const& c : cases) {
    auto got = instantiate_preset(*c.preset, c.values);
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(formatted(*got), c.expected) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), c.expected) << c.name;
    }
  }
}

// A value can never add a command or split an argument, whatever it holds.
TEST(PresetInstantiate, ValuesStayOneArgumentOfOneCommand) {
  Preset const preset{"p", "p", "", {{"seed", "", PresetParamKind::Node}}, "select $seed\ncenter $seed"};
  // Each value holds something that script text could read as syntax, such as a separator, a
  // comment sign, a quote, a backslash or a line end.
  for (std::string value : {"a;fit", "a # undo", "say \"hi\"", "back\\slash", "two\nlines", "#abc", ";", "\""}) {
    auto got = instantiate_preset(preset, {{"seed", value}});
    ASSERT_TRUE(got.has_value()) << value << ": " << got.error();
    // Pasting `a;fit` into the source as text would give four commands, select, fit, center and
    // fit, instead of two.
    ASSERT_EQ(got->size(), 2u) << value;
    // Comparing with commands built from the raw value shows that no quoting or escape stays
    // behind in the argument.
    EXPECT_EQ(*got, (std::vector<ScriptCommand>{SelectCommand{value}, CenterCommand{value}})) << value;
  }
}

TEST(PresetInstantiate, ScriptErrorsShowTheirPosition) {
  Preset const preset{"p", "p", "", {{"n", "", PresetParamKind::Text}}, "zoom $n"};
  auto got = instantiate_preset(preset, {{"n", "lots"}});
  ASSERT_FALSE(got.has_value());
  auto direct = parse_script("zoom lots");
  ASSERT_FALSE(direct.has_value());
  // Only equality with the direct parse is required, so rewording the parser's message does not
  // break this line.
  EXPECT_EQ(got.error(), direct.error().display());
  // Positions count from zero: in `zoom lots` the bad argument starts at 5, after four letters and
  // a space.
  EXPECT_TRUE(got.error().starts_with("at 5: ")) << got.error();
}

}  // namespace
}  // namespace orbel::script
