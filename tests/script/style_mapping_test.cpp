/*
 * Checks that script_command_of and style_command_of undo each other and agree with the written
 * script. Random style edits go to script commands and back, and then once more by way of the
 * formatter and the parser, so a loss in any step shows as an unequal edit. A fixed script pins
 * the edit that each written form stands for. The last test pins that commands which are not style
 * edits map to nothing.
 */
#include "script/style_mapping.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "script/formatter.hpp"
#include "script/parser.hpp"

namespace orbel::script {
namespace {

// Picks one of ten command kinds and fills it with random values. The standard distributions
// differ between libraries, so a fixed seed repeats the same commands only with the same library.
render::StyleCommand random_style_command(std::mt19937_64& rng) {
  // Gives 0 to n - 1. n must be at least 1, because n - 1 would wrap to the largest size_t for 0.
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  auto coin = [&] { return below(2) == 0; };
  auto colour = [&] {
    static char const kHex[] = "0123456789abcdef";
    std::string c = "#";
    for (int i = 0; i < 6; ++i) c.push_back(kHex[below(16)]);
    return c;
  };
  auto maybe_colour = [&] { return coin() ? std::optional<std::string>(colour()) : std::nullopt; };
  auto name = [&] {
    // Names that are hard to write as one script word: a space, nothing at all, a leading # and
    // bytes outside ASCII.
    static char const* const kNames[] = {"hubs", "two words", "", "#tag", "caf\xC3\xA9"};
    return std::string(kNames[below(5)]);
  };
  auto names = [&] {
    // Zero to three names, so empty lists and repeated names occur too.
    std::vector<std::string> out(below(4));
    for (auto& n : out) n = name();
    return out;
  };
  switch (below(10)) {
    case 0: return render::NodeColorCommand{colour()};
    case 1: return render::EdgeColorCommand{maybe_colour()};
    case 2: return render::CategoryColorCommand{name(), maybe_colour()};
    case 3: return render::ClassColorCommand{1 + static_cast<std::uint32_t>(below(1000)), maybe_colour()};
    case 4: {
      render::MarkCommand m{name()};
      // The cast assumes that NodeSetOp has the values 0 to 3, so a change to that enum has to be
      // matched here.
      if (coin()) m.op = static_cast<render::NodeSetOp>(below(4));
      // Two tosses give three states: colour left alone, colour set to none by an empty inner
      // optional, or colour set to a value.
      if (coin()) m.color = coin() ? std::optional<std::string>() : std::optional<std::string>(colour());
      if (coin()) m.size = std::uniform_real_distribution<float>(0.1f, 40.0f)(rng);
      if (coin()) m.labels = coin();
      if (coin()) m.visible = coin();
      return m;
    }
    case 5: return render::MarkNodesCommand{name(), names()};
    case 6: return render::MarkRemoveCommand{name()};
    case 7: return render::MarkRenameCommand{name(), name()};
    case 8: return render::MarkOrderCommand{names()};
    default: return render::DimUnmarkedCommand{std::uniform_real_distribution<float>(0.0f, 1.0f)(rng)};
  }
}

TEST(StyleMapping, StyleCommandsSurviveTheTripThroughScriptCommands) {
  std::mt19937_64 rng(36);
  for (int i = 0; i < 500; ++i) {
    render::StyleCommand const style = random_style_command(rng);
    ScriptCommand const script = script_command_of(style);
    auto back = style_command_of(script);
    ASSERT_TRUE(back.has_value()) << format_script_command(script);
    EXPECT_TRUE(*back == style) << format_script_command(script);
    // What recording writes reads back to the same edit, except the mark
    // operation intersect, which the mark statement does not take.
    auto const* mark = std::get_if<render::MarkCommand>(&style);
    if (mark && mark->op == render::NodeSetOp::Intersect) continue;
    // Sizes and dim levels are random floats, so the text must carry enough digits to read back to
    // an equal number.
    auto parsed = parse_script(format_script_command(script));
    ASSERT_TRUE(parsed) << format_script_command(script) << ": " << parsed.error().display();
    EXPECT_TRUE(style_command_of(parsed->front()) == style) << format_script_command(script);
  }
}

TEST(StyleMapping, ParsedStyleStatementsMapToTheirEdits) {
  auto parsed = parse_script(
      "node-color E53; edge-color nodes; category-color x auto; class-color 2 #010203; "
      "mark m remove color=none size=2 labels=on; mark-nodes m a b; mark-remove m; mark-rename a b; "
      "mark-order b a; dim-unmarked off");
  ASSERT_TRUE(parsed);
  // A short colour doubles each digit and becomes lower case, so E53 gives #ee5533. The words
  // `nodes` and `auto` become an empty colour, `remove` becomes Sub, and `off` becomes 0. The mark
  // statement does not mention visibility, so its last field stays unset.
  std::vector<render::StyleCommand> const expected = {
      render::NodeColorCommand{"#ee5533"},
      render::EdgeColorCommand{std::nullopt},
      render::CategoryColorCommand{"x", std::nullopt},
      render::ClassColorCommand{2, "#010203"},
      render::MarkCommand{"m", render::NodeSetOp::Sub, std::optional<std::string>(), 2.0f, true, std::nullopt},
      render::MarkNodesCommand{"m", {"a", "b"}},
      render::MarkRemoveCommand{"m"},
      render::MarkRenameCommand{"a", "b"},
      render::MarkOrderCommand{{"b", "a"}},
      render::DimUnmarkedCommand{0.0f},
  };
  // Must stop the test on a mismatch, since the loop below indexes parsed by the length of
  // expected.
  ASSERT_EQ(parsed->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto style = style_command_of((*parsed)[i]);
    ASSERT_TRUE(style.has_value()) << i;
    EXPECT_TRUE(*style == expected[i]) << i;
  }
}

TEST(StyleMapping, OtherCommandsHaveNoStyleEdit) {
  auto parsed = parse_script("color analysis:feeds; size degree; fit; set add search; show edges; palette ice");
  ASSERT_TRUE(parsed);
  for (auto const& c : *parsed) EXPECT_FALSE(style_command_of(c).has_value()) << format_script_command(c);
}

}  // namespace
}  // namespace orbel::script
