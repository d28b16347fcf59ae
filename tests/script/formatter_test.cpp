/*
 * Checks that script commands turn into exact text and that the text parses back into the same
 * commands. Two tables pin chosen values to their expected text, and the second also pins what
 * parse_script makes of that text. The last test takes random commands from Generator, one for
 * each variant alternative per round, then formats, parses and formats them again. The generator
 * may therefore only build values that survive the trip; the ones that don't belong in the second
 * table.
 */
#include "script/formatter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "script/parser.hpp"

namespace orbel::script {
namespace {

// Each row compares whole strings, so spacing, quoting and digits all count. EXPECT_EQ lets the
// remaining rows run after a mismatch.
TEST(FormatScriptCommand, CanonicalTexts) {
  struct Case {
    ScriptCommand command;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({CenterCommand{"a b"}, "center \"a b\""});
  cases.push_back({CenterCommand{"say \"hi\" \\o/"}, R"(center "say \"hi\" \\o/")"});
  // An empty text still needs its quotes, or the argument would vanish from the line.
  cases.push_back({CenterCommand{""}, "center \"\""});
  cases.push_back({SelectCommand{"#abc"}, "select \"#abc\""});
  cases.push_back({SearchCommand{""}, "search \"\""});
  cases.push_back({SearchCommand{"big red"}, "search \"big red\""});
  // TimeRange counts microseconds: 1500 is 0.001500 s. The fraction is written with six digits,
  // and left out for a whole second.
  cases.push_back({WindowCommand{TimeRange{0, 1500}}, "window 1970-01-01T00:00:00Z 1970-01-01T00:00:00.001500Z"});
  // Quotes go around the whole name=value word, not just the value. An empty value keeps its
  // equals sign.
  cases.push_back({AnalyzeCommand{"ppr", {{"label", "two words"}, {"k", ""}}}, "analyze ppr \"label=two words\" k="});
  // The float is written with the digits of its double value, so 0.3f shows its rounding error.
  // The dim-unmarked rows below expect the short form 0.3 for the same float.
  cases.push_back({EdgeAlphaCommand{0.3f}, "edge-alpha 0.30000001192092896"});
  cases.push_back({SizeRangeCommand{0.5f, 2.6f}, "size-range 0.5 2.5999999046325684"});
  cases.push_back({DimUnmarkedCommand{0.3f}, "dim-unmarked 0.3"});
  cases.push_back({DimUnmarkedCommand{0.0f}, "dim-unmarked off"});
  // Zero and negative amounts share the text `off`, so at most one of them can read back
  // unchanged.
  cases.push_back({DimUnmarkedCommand{-0.5f}, "dim-unmarked off"});
  cases.push_back({MarkCommand{"m", SetOp::Sub, std::optional<std::string>("#aabbcc"), 0.3f, true, false},
                   "mark m sub color=#aabbcc size=0.3 labels=on visible=off"});
  // The colour has three states: not given, given as no colour, and given as a value. The empty
  // inner optional is the second state and writes color=none; the `mark m intersect` row further
  // down leaves the colour out and writes nothing.
  cases.push_back({MarkCommand{"m", std::nullopt, std::optional<std::string>()}, "mark m color=none"});
  cases.push_back({SaveMarksCommand{"marks"}, "save-marks marks"});
  cases.push_back({ZoomCommand{2.60}, "zoom 2.6"});
  // The sign of negative zero is kept, and small numbers are written without an exponent.
  cases.push_back({LookCommand{-0.0, 1e-7, 3}, "look -0 0.0000001 3"});
  cases.push_back({ClassesCommand{ClassBreaks{{3, -1.5}}}, "classes custom 3 -1.5"});
  cases.push_back({ClassesCommand{ClassMethod{"quantile", 4}}, "classes quantile 4"});
  cases.push_back({EdgeTypesCommand{std::vector<std::string>{}}, "edge-types"});
  cases.push_back({MarkNodesCommand{"m", {}}, "mark-nodes m"});
  cases.push_back({MarkOrderCommand{}, "mark-order"});
  cases.push_back({SetCommand{SetOp::Intersect, RangeSource{{{"a b", 1, 2}}}}, "set intersect range \"a b\" 1 2"});
  cases.push_back({SetCommand{SetOp::Add, LassoSource{{{0, 1}, {2, 3}, {4, 5}}}}, "set add lasso 0 1 2 3 4 5"});
  cases.push_back({SetClearCommand{}, "set clear"});
  cases.push_back({ShowCommand{false, ShowTarget::MetaGraph}, "hide meta-graph"});
  cases.push_back({ReachCommand{true, std::nullopt}, "reach in"});
  cases.push_back({DoiCommand{Direction::Both, 2, 300, "n 1"}, "doi both 2 300 \"n 1\""});
  // A missing colour is written as the word `auto`, not dropped.
  cases.push_back({CategoryColorCommand{"#x", std::nullopt}, "category-color \"#x\" auto"});
  cases.push_back({ClassColorCommand{2, "#010203"}, "class-color 2 #010203"});
  cases.push_back({ProfileCommand{ProfileGroup{"f", 0}}, "profile f 0"});
  cases.push_back({LensCommand{"category", 7u}, "lens category 7"});
  for (auto const& c : cases) EXPECT_EQ(format_script_command(c.command), c.text);
}

// Values the parser never produces are written all the same; some read back
// as something else or not at all.
TEST(FormatScriptCommand, ValuesOnlyOtherCodeBuilds) {
  struct Case {
    ScriptCommand command;
    std::string text;
    std::string read_back;  // canonical text of the parsed result, or its error
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Case> cases;
  // The text "none" is written bare, just like the keyword, so the parser can't tell them apart.
  // Both texts match here although the value has changed; the check after the loop shows that
  // change.
  cases.push_back({LabelFieldCommand{"none"}, "label-field none", "label-field none"});
  cases.push_back({CompareCommand{"off"}, "compare off", "compare off"});
  cases.push_back({EdgeTypesCommand{std::vector<std::string>{"all"}}, "edge-types all", "edge-types all"});
  // The number in an error is a zero-based offset into the text: `zoom ` takes five characters, so
  // NaN starts at 5.
  cases.push_back({ZoomCommand{nan}, "zoom NaN", "at 5: `NaN` is not a number"});
  cases.push_back({MarkCommand{"m", SetOp::Intersect}, "mark m intersect",
                   "at 7: `intersect` is not replace, add, sub or name=value"});
  cases.push_back({ClassesCommand{ClassBreaks{}}, "classes custom", "at 0: `classes` takes 2 arguments, got 1"});
  cases.push_back({NodeColorCommand{"red"}, "node-color red", "at 11: `red` is not a colour like #e8553f"});
  for (auto const& c : cases) {
    EXPECT_EQ(format_script_command(c.command), c.text);
    auto r = parse_script(c.text);
    // Success and failure both become a string, so one column can hold either the canonical text
    // or the error message.
    std::string shown = r ? format_script_command(r->front()) : r.error().display();
    EXPECT_EQ(shown, c.read_back) << c.text;
  }
  // The keyword reading replaces the text.
  auto label = parse_script("label-field none");
  // Must stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(label);
  EXPECT_FALSE(std::get<LabelFieldCommand>(label->front()).text.has_value());
}

// Random values of every alternative, built as the parser would build them.
class Generator {
 public:
  // A fixed seed repeats the same engine output, but the standard distributions may turn it into
  // different values on another standard library.
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // The case numbers must follow the order of the alternatives in ScriptCommand. An alternative
  // inserted in the middle shifts the later ones, and one added past 68 lands in the default;
  // either way the index check in the round-trip test fails.
  ScriptCommand command(std::size_t index) {
    switch (index) {
      case 0: return LookCommand{f64(), f64(), zoom()};
      case 1: return ZoomCommand{zoom()};
      case 2: return CenterCommand{text()};
      case 3: return FitCommand{};
      case 4: return SelectCommand{text()};
      case 5: return SelectEdgeCommand{std::uniform_int_distribution<std::uint64_t>()(rng_)};
      case 6: return SelectGroupCommand{u32()};
      case 7: return GroupCommand{};
      // The bounds given to below() for enum casts are written by hand, so a new enumerator is not
      // drawn until its bound is raised.
      case 8: return ClearCommand{static_cast<ClearTarget>(below(6))};
      case 9: return FocusCommand{direction(), u32(), maybe_text()};
      case 10: return PathCommand{text(), text()};
      case 11: return DoiCommand{direction(), u32(), u32(), maybe_text()};
      case 12: return ExpandCommand{text()};
      case 13: return ReachCommand{coin(), maybe_text()};
      case 14: return SearchCommand{text()};
      case 15: return ColorCommand{text()};
      case 16: return SizeCommand{text()};
      case 17: return ScaleCommand{pick({"auto", "lin", "linear", "log", "sqrt", "quantile"})};
      case 18: return SizeScaleCommand{pick({"auto", "lin", "linear", "log", "sqrt", "quantile"})};
      case 19: return PaletteCommand{pick({"ember", "ice", "ash", "viridis", "plasma", "magma", "inferno", "stellar",
                                           "categorical"})};
      case 20: return GroupsCommand{pick({"mean", "max"})};
      case 21: return coin() ? DomainCommand{} : DomainCommand{std::pair{f64(), f64()}};
      case 22: return ShowCommand{coin(), static_cast<ShowTarget>(below(13))};
      case 23: return coin() ? LabelFieldCommand{} : LabelFieldCommand{text()};
      case 24: return NodePxCommand{f32()};
      case 25: return SizeRangeCommand{f32(), f32()};
      case 26: return EdgeWidthCommand{f32()};
      case 27: return EdgeAlphaCommand{f32()};
      case 28: return EdgeNormCommand{pick({"none", "length", "out-degree"})};
      case 29: return coin() ? TopKCommand{} : TopKCommand{u32()};
      case 30: return CvdSimCommand{pick({"none", "protan", "deutan", "tritan"})};
      case 31: {
        switch (below(3)) {
          case 0: return ClassesCommand{};
          case 1: return ClassesCommand{ClassMethod{pick({"equal-interval", "quantile", "jenks"}), u32()}};
          default: {
            ClassBreaks b;
            // One to four breaks: an empty custom list is written as `classes custom`, which the
            // parser rejects.
            for (std::size_t i = 0, n = 1 + below(4); i < n; ++i) b.breaks.push_back(f64());
            return ClassesCommand{b};
          }
        }
      }
      case 32: return WindowCommand{time_range()};
      case 33: return BaselineCommand{time_range()};
      case 34: {
        if (coin()) return EdgeTypesCommand{};
        std::vector<std::string> names = texts(1 + below(3));
        if (names.size() == 1 && names[0] == "all") names.push_back("x");
        return EdgeTypesCommand{names};
      }
      case 35: return NodeColorCommand{colour()};
      case 36: return coin() ? EdgeColorCommand{} : EdgeColorCommand{colour()};
      case 37: return CategoryColorCommand{text(), maybe_colour()};
      // Gives 1 to 4294967295 without wrapping to 0: a draw of 4294967295 leaves remainder 0 and
      // becomes 1, and 4294967294 becomes 4294967295.
      case 38: return ClassColorCommand{1 + u32() % 4294967295u, maybe_colour()};
      case 39: {
        MarkCommand m{text()};
        // Only the first three operations, since `mark` does not accept intersect. SetCommand
        // below draws from four.
        if (coin()) m.op = static_cast<SetOp>(below(3));
        // Two coins reach all three colour states: about half the marks have no colour setting, a
        // quarter have color=none and a quarter a real colour.
        if (coin()) m.color = coin() ? std::optional<std::string>() : std::optional<std::string>(colour());
        // A positive, finite size with an exponent from -40 to 39. For example, 1.5 with a draw of
        // 42 gives 1.5 * 2^2 = 6.
        if (coin()) m.size = std::ldexp(1.0f + std::uniform_real_distribution<float>()(rng_), int(below(80)) - 40);
        if (coin()) m.labels = coin();
        if (coin()) m.visible = coin();
        return m;
      }
      case 40: return MarkNodesCommand{text(), texts(below(4))};
      case 41: return MarkRemoveCommand{text()};
      case 42: return MarkRenameCommand{text(), text()};
      case 43: return MarkOrderCommand{texts(below(4))};
      // Negative amounts are left out because they are written as `off`, the same as 0, and would
      // not compare equal after parsing.
      case 44: return DimUnmarkedCommand{coin() ? 0.0f : std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_)};
      case 45: return SaveMarksCommand{text()};
      case 46: return FilterCommand{text(), pick({"=", "!=", "<", "<=", ">", ">=", "contains", "is-null", "not-null"}),
                                    text()};
      case 47: return AnalyzeCommand{text(), params()};
      case 48: return ComputeCommand{text(), params()};
      case 49: return LayoutCommand{text()};
      case 50: return SetCommand{static_cast<SetOp>(below(4)), source()};
      case 51: return SetClearCommand{};
      case 52: return MetaNodeCommand{text()};
      case 53: return MetaNodeRemoveCommand{text()};
      case 54: return LensCommand{pick({"off", "raw", "category", "fisheye"}),
                                  coin() ? std::optional<std::uint32_t>(u32()) : std::nullopt};
      case 55: return coin() ? LensAtCommand{} : LensAtCommand{LensPlace{f64(), f64(), f64()}};
      case 56: return coin() ? CompareCommand{} : CompareCommand{text()};
      case 57: return SimilarCommand{text()};
      case 58: return SuggestCommand{text()};
      case 59: return coin() ? ProfileCommand{} : ProfileCommand{ProfileGroup{text(), u32()}};
      case 60: return SaveViewCommand{text()};
      case 61: return LoadViewCommand{text()};
      case 62: return ExportSubCommand{text()};
      case 63: return ExportGraphCommand{text()};
      case 64: return ExportImageCommand{text()};
      case 65: return ExportPositionsCommand{text()};
      case 66: return WaitCommand{u32()};
      case 67: return UndoCommand{};
      default: return RedoCommand{};
    }
  }

 private:
  // Uniform in 0 to n - 1. n must be at least 1, because 0 - 1 wraps to the largest size_t.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool coin() { return below(2) == 0; }
  std::string pick(std::initializer_list<char const*> words) { return *(words.begin() + below(words.size())); }
  // Half the draws are single digits, which a uniform draw over the full range would almost never
  // give.
  std::uint32_t u32() {
    return coin() ? static_cast<std::uint32_t>(below(10)) : std::uniform_int_distribution<std::uint32_t>()(rng_);
  }
  Direction direction() { return static_cast<Direction>(below(3)); }
  // Finite doubles of every size, both signs, short and long digit strings.
  // A zoom factor the parser takes: finite and above 0.
  double zoom() {
    double const v = std::abs(f64());
    // f64() often returns zero, so a fixed positive factor stands in for it.
    return v > 0 ? v : 1.5;
  }

  double f64() {
    switch (below(4)) {
      // Multiples of 1/8 from -125 to 125, which binary holds exactly: a draw of 1001 gives 0.125.
      case 0: return static_cast<double>(static_cast<int>(below(2001)) - 1000) / 8;
      case 1: return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng_), int(below(2000)) - 1000);
      // The two zeros compare equal as doubles, so a lost sign shows up only when the texts are
      // compared.
      case 2: return coin() ? -0.0 : 0.0;
      default: {
        double v = 0;
        do {
          // Random bits reach every exponent and full-length mantissas. Patterns for infinity or
          // NaN are drawn again, since NaN does not parse and never equals itself.
          std::uint64_t bits = std::uniform_int_distribution<std::uint64_t>()(rng_);
          std::memcpy(&v, &bits, sizeof v);
        } while (!std::isfinite(v));
        return v;
      }
    }
  }
  float f32() {
    float v = static_cast<float>(f64());  // may round to zero or a subnormal
    // About half the results come from f64(), if still finite as a float; the others are random
    // float bits.
    if (coin() && std::isfinite(v)) return v;
    do {
      std::uint32_t bits = std::uniform_int_distribution<std::uint32_t>()(rng_);
      std::memcpy(&v, &bits, sizeof v);
    } while (!std::isfinite(v));
    return v;
  }
  // Picks words that are easy to misread: an empty one, quotes, backslashes, a line break, equals
  // signs, a number and command names. Adding "none" would break the LabelFieldCommand case, as
  // the table above shows.
  std::string text() {
    // No keyword of a keyword position (none, off, all, auto, nodes).
    static char const* const kTexts[] = {"a",        "node 1",   "",           "#abc",  "#x",       "say \"hi\"",
                                         "back\\sl", "caf\xC3\xA9", "x;y",     "l\nf",  "=",        "k=v=w",
                                         "$seed",    "\xE3\x80\x80" "lead", "tail\xC2\xA0", "analysis:feeds", "-5",
                                         "clear",    "set"};
    return kTexts[below(std::size(kTexts))];
  }
  std::vector<std::string> texts(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(text());
    return out;
  }
  std::optional<std::string> maybe_text() { return coin() ? std::optional<std::string>(text()) : std::nullopt; }
  std::string colour() {
    static char const kHex[] = "0123456789abcdef";
    std::string c = "#";
    // The bound is 16, not the array size, which also counts the closing null character.
    for (int i = 0; i < 6; ++i) c.push_back(kHex[below(16)]);
    return c;
  }
  std::optional<std::string> maybe_colour() { return coin() ? std::optional<std::string>(colour()) : std::nullopt; }
  // Times from year 0000 to 9999, where the written form reads back.
  std::optional<TimeRange> time_range() {
    if (coin()) return std::nullopt;
    std::uniform_int_distribution<std::int64_t> t(-62'167'219'200'000'000, 253'402'300'799'999'999);
    std::int64_t a = t(rng_), b = t(rng_);
    // Rounds to whole seconds so that times without a fraction occur too: 1,234,567 becomes
    // 1,000,000. Division truncates toward zero, so neither limit is passed.
    if (coin()) a = a / 1'000'000 * 1'000'000;
    if (coin()) b = b / 1000 * 1000;
    // Keeps the range from being empty; the return then puts the earlier time first.
    if (a == b) ++b;
    return TimeRange{std::min(a, b), std::max(a, b)};
  }
  // Names are drawn independently and may repeat, so order and duplicates must survive parsing. No
  // name contains an equals sign, but values do: k with "k=v=w" joins to k=k=v=w, which must split
  // at the first one.
  std::vector<std::pair<std::string, std::string>> params() {
    static char const* const kNames[] = {"k", "seeds", "name", "caf\xC3\xA9", "a b"};
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0, n = below(4); i < n; ++i) out.emplace_back(kNames[below(std::size(kNames))], text());
    return out;
  }
  SetSource source() {
    switch (below(7)) {
      case 0: {
        LassoSource s;
        // Three to five points, written as six to ten numbers.
        for (std::size_t i = 0, n = 3 + below(3); i < n; ++i) s.points.emplace_back(f64(), f64());
        return s;
      }
      case 1: return WhereSource{text(), text(), text()};
      case 2: {
        RangeSource s;
        for (std::size_t i = 0, n = 1 + below(3); i < n; ++i) s.terms.push_back(RangeTerm{text(), f64(), f64()});
        return s;
      }
      case 3: return NodesSource{texts(below(4))};
      case 4: return SearchSource{};
      case 5: return FocusSource{};
      default: return FilterSource{};
    }
  }

  // Shared by all the helpers, so adding or removing one draw changes every later value for the
  // same seed.
  std::mt19937_64 rng_;
};

TEST(FormatScriptCommand, EveryAlternativeReadsBackToTheSameValueAndText) {
  Generator gen(20261217);
  // With the 69 alternatives that command() covers, 60 rounds make 4,140 commands.
  for (int round = 0; round < 60; ++round) {
    for (std::size_t index = 0; index < std::variant_size_v<ScriptCommand>; ++index) {
      ScriptCommand const value = gen.command(index);
      // Catches a case number that no longer matches the variant order, before a wrong type is
      // tested in its place.
      ASSERT_EQ(value.index(), index);
      std::string const text = format_script_command(value);
      auto parsed = parse_script(text);
      // The streamed message is evaluated only on failure, which is when error() may be called.
      ASSERT_TRUE(parsed) << text << " -> " << parsed.error().display();
      // A semicolon or line break inside a text must not split the command in two.
      ASSERT_EQ(parsed->size(), 1u) << text;
      EXPECT_TRUE(parsed->front() == value) << text << " read back as " << format_script_command(parsed->front());
      // Compares text as well as value, because equality alone would miss differences such as -0
      // read back as 0.
      EXPECT_EQ(format_script_command(parsed->front()), text);
    }
  }
}

}  // namespace
}  // namespace orbel::script
