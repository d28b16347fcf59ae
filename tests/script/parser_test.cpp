/*
 * Checks how one tokenised statement becomes a typed command or a message tied to a byte offset,
 * and how a whole script becomes a list of commands. Two tables, one of statements that parse and
 * one of statements that do not, go through check, which tokenises the text, parses its single
 * statement and compares the command or the displayed error. The accepted table is read a second
 * time to prove that it reaches all alternatives of ScriptCommand, so a new alternative needs a
 * row there. The last test covers parse_script, where the first error replaces the whole result.
 */
#include "script/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "script/formatter.hpp"

namespace orbel::script {
namespace {

using Outcome = std::variant<ScriptCommand, std::string>;  // the command, or the shown error

// The alternative held by outcome decides the check: a ScriptCommand means the statement must
// parse to it, a string means it must fail with exactly that text.
struct Case {
  std::string statement;
  Outcome outcome;
};

// Microseconds since the Unix epoch at 2024-05-01T00:00:00Z: 19844 days of 86400 seconds are
// 1714521600 seconds.
constexpr std::int64_t kMay2024 = 1'714'521'600'000'000;

// Built statement by statement: one braced list of this many variants is more
// than the compiler's memory allows.
std::vector<Case> const& accepted_cases() {
  // The lambda runs once, on the first call, and the table then lives until the program ends, so
  // the returned reference stays valid for both tests that loop over it.
  static std::vector<Case> const cases = [] {
    std::vector<Case> out;
    // Taking a ScriptCommand lets a row name just the concrete struct, which converts to the
    // variant before it is moved into the Case.
    auto add = [&out](std::string statement, ScriptCommand command) {
      out.push_back(Case{std::move(statement), std::move(command)});
    };
    add("look 1.5 -2 0.25", LookCommand{1.5, -2.0, 0.25});
    add("zoom +3", ZoomCommand{3.0});
    add("center \"a b\"", CenterCommand{"a b"});
    add("fit", FitCommand{});
    // Quotes do not stop a token from acting as the command word.
    add("\"fit\"", FitCommand{});
    add("select $seed", SelectCommand{"$seed"});
    // The largest 64-bit value must arrive exactly; a detour through double would round it to
    // 2^64.
    add("select-edge 18446744073709551615", SelectEdgeCommand{18446744073709551615ull});
    add("select-group 4294967295", SelectGroupCommand{4294967295u});
    add("group", GroupCommand{});
    add("clear filters", ClearCommand{ClearTarget::Filters});
    add("focus in 2", FocusCommand{Direction::In, 2, std::nullopt});
    // Hops may be zero and may carry a plus sign. The node is optional and stays nullopt when left
    // out, as in the row above.
    add("focus both +0 n1", FocusCommand{Direction::Both, 0, "n1"});
    add("path a b", PathCommand{"a", "b"});
    add("doi in 2 300", DoiCommand{Direction::In, 2, 300, std::nullopt});
    add("doi out 2 300 $seed", DoiCommand{Direction::Out, 2, 300, "$seed"});
    add("expand n", ExpandCommand{"n"});
    add("reach out", ReachCommand{false, std::nullopt});
    // The flag is true for in and false for out.
    add("reach in x", ReachCommand{true, "x"});
    add("search", SearchCommand{""});
    // The words are joined with one space whatever the spacing in the script, and a quoted phrase
    // loses its quotes on the way. With no words at all the text is empty, which is accepted.
    add("search  big   red \"dog house\"", SearchCommand{"big red dog house"});
    add("color analysis:feeds", ColorCommand{"analysis:feeds"});
    add("size degree", SizeCommand{"degree"});
    add("scale linear", ScaleCommand{"linear"});
    add("size-scale quantile", SizeScaleCommand{"quantile"});
    add("palette stellar", PaletteCommand{"stellar"});
    add("groups max", GroupsCommand{"max"});
    add("domain auto", DomainCommand{});
    // The two numbers keep their typed order, so a descending pair is accepted here, unlike in
    // window, which needs from < to.
    add("domain 5 -1", DomainCommand{std::pair{5.0, -1.0}});
    add("show crossing-dim", ShowCommand{true, ShowTarget::CrossingDim});
    add("hide alluvial", ShowCommand{false, ShowTarget::Alluvial});
    add("label-field none", LabelFieldCommand{});
    // Quoting none does not make it a field name: both spellings give the empty command.
    add("label-field \"none\"", LabelFieldCommand{});
    add("label-field name", LabelFieldCommand{"name"});
    add("node-px 0.3", NodePxCommand{0.3f});
    add("size-range 4 1", SizeRangeCommand{4.0f, 1.0f});
    // 1e-50 is too small for a float and becomes 0, which is accepted, while 1e39, too large for a
    // float, is among the refused statements.
    add("edge-width 1e-50", EdgeWidthCommand{0.0f});
    add("edge-alpha .3", EdgeAlphaCommand{0.3f});
    add("edge-norm out-degree", EdgeNormCommand{"out-degree"});
    add("top-k off", TopKCommand{});
    add("top-k 12", TopKCommand{12u});
    add("cvd-sim deutan", CvdSimCommand{"deutan"});
    add("classes off", ClassesCommand{});
    add("classes jenks 5", ClassesCommand{ClassMethod{"jenks", 5}});
    // Breaks are stored as typed, neither sorted nor refused for being out of order.
    add("classes custom 3 1 2.5", ClassesCommand{ClassBreaks{{3.0, 1.0, 2.5}}});
    add("window off", WindowCommand{});
    // The two times are one microsecond apart, the smallest step that still satisfies from < to.
    // The second spelling shows that fractions of a second are kept to that precision.
    add("window 2024-05-01 2024-05-01T00:00:00.000001Z", WindowCommand{TimeRange{kMay2024, kMay2024 + 1}});
    // Plain integers are read as microseconds and may be negative.
    add("baseline -5 0", BaselineCommand{TimeRange{-5, 0}});
    add("edge-types all", EdgeTypesCommand{});
    // `all` is a keyword only when it stands alone; next to another name it is stored as a type
    // name itself.
    add("edge-types all cites", EdgeTypesCommand{std::vector<std::string>{"all", "cites"}});
    add("edge-types cites", EdgeTypesCommand{std::vector<std::string>{"cites"}});
    add("node-color E53", NodeColorCommand{"#ee5533"});
    add("edge-color nodes", EdgeColorCommand{});
    add("edge-color #0A0B0C", EdgeColorCommand{"#0a0b0c"});
    add("category-color \"New York\" auto", CategoryColorCommand{"New York", std::nullopt});
    add("category-color x fff", CategoryColorCommand{"x", "#ffffff"});
    add("class-color 1 auto", ClassColorCommand{1, std::nullopt});
    add("class-color 3 #123456", ClassColorCommand{3, "#123456"});
    add("mark hubs", MarkCommand{"hubs"});
    // Operations and settings may be mixed after the name, and a later operation replaces an
    // earlier one: remove followed by add leaves Add.
    add("mark hubs remove color=#ABC size=2 labels=yes visible=false add",
       MarkCommand{"hubs", SetOp::Add, std::optional<std::string>("#aabbcc"), 2.0f, true, false});
    // color=none is stored as an empty std::optional<std::string>. The size 1e-40 is still above
    // zero as a subnormal float, so it passes the test for a positive number that size=0 fails.
    add("mark m color=none size=1e-40 labels=off visible=on sub",
       MarkCommand{"m", SetOp::Sub, std::optional<std::string>(), 1e-40f, false, true});
    // A repeated setting follows the same rule as a repeated operation: the last one counts, so
    // none replaces #abc.
    add("mark m color=#abc color=none", MarkCommand{"m", std::nullopt, std::optional<std::string>()});
    add("mark-nodes m", MarkNodesCommand{"m", {}});
    add("mark-nodes m a \"b c\"", MarkNodesCommand{"m", {"a", "b c"}});
    add("mark-remove m", MarkRemoveCommand{"m"});
    add("mark-rename a b", MarkRenameCommand{"a", "b"});
    add("mark-order", MarkOrderCommand{});
    add("mark-order b a", MarkOrderCommand{{"b", "a"}});
    // off is stored as 0, so it cannot be told apart from a typed 0 afterwards.
    add("dim-unmarked off", DimUnmarkedCommand{0.0f});
    add("dim-unmarked 0", DimUnmarkedCommand{0.0f});
    add("dim-unmarked 1", DimUnmarkedCommand{1.0f});
    add("dim-unmarked 0.3", DimUnmarkedCommand{0.3f});
    // A missing result name is filled in as `marks` by the parser, so the command holds a name in
    // either case.
    add("save-marks", SaveMarksCommand{"marks"});
    add("save-marks mine", SaveMarksCommand{"mine"});
    add("filter year >= 2000", FilterCommand{"year", ">=", "2000"});
    // filter needs three arguments even when the operator is is-null, and the third is stored as
    // typed.
    add("filter name is-null x", FilterCommand{"name", "is-null", "x"});
    add("analyze pagerank", AnalyzeCommand{"pagerank", {}});
    // An argument splits at its first =, so a=b=c gives the name a and the value b=c, and k= keeps
    // an empty value. Quotes may enclose the whole pair, and $seed is stored as typed, not
    // replaced.
    add("analyze ppr seeds=$seed k= a=b=c \"label=two words\"",
       AnalyzeCommand{"ppr", {{"seeds", "$seed"}, {"k", ""}, {"a", "b=c"}, {"label", "two words"}}});
    add("compute fa2 iterations=100", ComputeCommand{"fa2", {{"iterations", "100"}}});
    add("layout fa2", LayoutCommand{"fa2"});
    add("set clear", SetClearCommand{});
    add("\"set\" replace search", SetCommand{SetOp::Replace, SearchSource{}});
    // Numbers are taken in x y pairs: six of them make three points, the fewest a lasso accepts.
    add("set add lasso 0 0 1 0 1 1", SetCommand{SetOp::Add, LassoSource{{{0, 0}, {1, 0}, {1, 1}}}});
    add("set intersect where year ~ 2000", SetCommand{SetOp::Intersect, WhereSource{"year", "~", "2000"}});
    // Arguments repeat in groups of field, low and high. The second group shows that bounds are
    // not put in order or refused when low is above high.
    add("set sub range a 1 2 b 3 -4", SetCommand{SetOp::Sub, RangeSource{{{"a", 1, 2}, {"b", 3, -4}}}});
    // An empty node list is valid, unlike a range or lasso with nothing after it.
    add("set replace nodes", SetCommand{SetOp::Replace, NodesSource{}});
    add("set replace nodes a b", SetCommand{SetOp::Replace, NodesSource{{"a", "b"}}});
    add("set add focus", SetCommand{SetOp::Add, FocusSource{}});
    add("set add filter", SetCommand{SetOp::Add, FilterSource{}});
    add("meta-node g", MetaNodeCommand{"g"});
    add("meta-node-remove g", MetaNodeRemoveCommand{"g"});
    add("lens fisheye", LensCommand{"fisheye", std::nullopt});
    add("lens category 4", LensCommand{"category", 4u});
    add("lens-at off", LensAtCommand{});
    add("lens-at 0.5 0.25 80", LensAtCommand{LensPlace{0.5, 0.25, 80}});
    add("compare off", CompareCommand{});
    add("compare old.orbel", CompareCommand{"old.orbel"});
    add("similar n", SimilarCommand{"n"});
    add("suggest x", SuggestCommand{"x"});
    add("profile off", ProfileCommand{});
    add("profile analysis:leiden 3", ProfileCommand{ProfileGroup{"analysis:leiden", 3}});
    add("saveview v", SaveViewCommand{"v"});
    add("loadview default", LoadViewCommand{"default"});
    add("exportsub out.orbel", ExportSubCommand{"out.orbel"});
    add("export-graph g.graphml", ExportGraphCommand{"g.graphml"});
    add("export-image i.png", ExportImageCommand{"i.png"});
    add("export-positions p.csv", ExportPositionsCommand{"p.csv"});
    add("wait 0", WaitCommand{0u});
    add("undo", UndoCommand{});
    add("redo", RedoCommand{});
    return out;
  }();
  return cases;
}

struct Refused {
  std::string statement;
  std::string error;
};

// EveryCommandWordIsCovered takes a command out of each accepted row, so statements that must fail
// belong in this table and not in the other.
std::vector<Refused> const& refused_cases() {
  // A wrong argument count is reported at the command word, offset 0, and a bad value at the start
  // of its token: in `look 1 2 inf` the third argument begins at byte 9. For mark that token is
  // the whole pair, so `mark m size=0` reports 7 although the message quotes only the 0. The from
  // < to rule concerns two arguments and is reported at offset 0. For domain, baseline and
  // lens-at, auto or off counts only when alone, so `domain auto 1` tries to read auto as a
  // number.
  static std::vector<Refused> const cases = {
      {"Zoom 2", "at 0: unknown command `Zoom`"},
      {"zoom", "at 0: `zoom` takes 1 argument, got 0"},
      {"zoom 1 2", "at 0: `zoom` takes 1 argument, got 2"},
      {"look 1", "at 0: `look` takes 3 arguments, got 1"},
      {"fit now", "at 0: `fit` takes 0 arguments, got 1"},
      {"zoom x", "at 5: `x` is not a number"},
      {"look 1 2 inf", "at 9: `inf` is not a number"},
      // A zoom is refused as typed, where it is written.
      {"zoom -2", "at 5: zoom must be a positive number, not -2"},
      {"zoom 0", "at 5: zoom must be a positive number, not 0"},
      {"look 1 2 -0.5", "at 9: zoom must be a positive number, not -0.5"},
      // A mistyped colour is a colour, not a comment.
      {"node-color #12345g", "at 11: `#12345g` is not a colour like #e8553f"},
      {"edge-color #ab", "at 11: `#ab` is not a colour like #e8553f"},
      {"select-edge -1", "at 12: `-1` is not a non-negative integer"},
      {"wait 4294967296", "at 5: `4294967296` is more than 4294967295"},
      {"clear everything", "at 6: `everything` is not one of selection, focus, filters, search, path, all"},
      {"scale Log", "at 6: `Log` is not one of auto, lin, linear, log, sqrt, quantile"},
      {"palette red",
       "at 8: `red` is not one of ember, ice, ash, viridis, plasma, magma, inferno, stellar, categorical"},
      {"groups sum", "at 7: `sum` is not one of mean, max"},
      {"edge-norm log", "at 10: `log` is not one of none, length, out-degree"},
      {"cvd-sim mono", "at 8: `mono` is not one of none, protan, deutan, tritan"},
      {"show nodes",
       "at 5: `nodes` is not one of edges, arrows, labels, taper, crossing-dim, charts, contours, meta-graph, "
       "composite, communities, bundling, arrangement, alluvial"},
      {"node-px big", "at 8: `big` is not a number"},
      {"edge-width 1e39", "at 11: `1e39` is not a number"},
      {"size-range 1 -3.5e38", "at 13: `-3.5e38` is not a number"},
      {"size-range 1", "at 0: `size-range` takes 2 arguments, got 1"},
      {"path a", "at 0: `path` takes 2 arguments, got 1"},
      {"top-k none", "at 6: `none` is not a non-negative integer"},
      {"node-color red", "at 11: `red` is not a colour like #e8553f"},
      {"edge-color abcd", "at 11: `abcd` is not a colour like #e8553f"},
      {"category-color x", "at 0: `category-color` takes 2 arguments, got 1"},
      {"category-color x none", "at 17: `none` is not a colour like #e8553f"},
      {"class-color 0 #fff", "at 12: classes count from 1 (the lowest)"},
      {"class-color x #fff", "at 12: `x` is not a non-negative integer"},
      {"class-color 1 off", "at 14: `off` is not a colour like #e8553f"},
      {"dim-unmarked 1.5", "at 13: `dim-unmarked` takes off or 0\xE2\x80\x93" "1"},
      {"dim-unmarked -0.1", "at 13: `dim-unmarked` takes off or 0\xE2\x80\x93" "1"},
      {"dim-unmarked nan", "at 13: `dim-unmarked` takes off or 0\xE2\x80\x93" "1"},
      {"filter a ~ b", "at 9: `~` is not one of =, !=, <, <=, >, >=, contains, is-null, not-null"},
      {"filter a =", "at 0: `filter` takes 3 arguments, got 2"},
      {"domain auto 1", "at 7: `auto` is not a number"},
      {"domain 1", "at 0: `domain` takes `auto` or two numbers"},
      {"domain 1 2 3", "at 0: `domain` takes `auto` or two numbers"},
      {"window 5 5", "at 0: `window` needs from < to"},
      {"window 6 5", "at 0: `window` needs from < to"},
      {"window 2024-05-01", "at 0: `window` takes `off` or two times"},
      {"baseline off 5", "at 9: `off` is not a time (ISO 8601 date or \xC2\xB5s integer)"},
      {"baseline 1 2 3", "at 0: `baseline` takes `off` or two times"},
      {"lens-at 1 2", "at 0: `lens-at` takes `off` or <x fraction> <y fraction> <radius pt>"},
      {"lens-at off 1 2", "at 8: `off` is not a number"},
      {"profile f", "at 0: `profile` takes `off` or <field> <group>"},
      {"profile f -1", "at 10: `-1` is not a non-negative integer"},
      {"reach", "at 0: `reach` takes out|in and an optional node"},
      {"reach both", "at 6: `both` is not one of out, in"},
      {"reach out a b", "at 0: `reach` takes out|in and an optional node"},
      {"focus in", "at 0: `focus` takes a direction, hops and an optional node"},
      {"focus up 2", "at 6: `up` is not one of out, in, both"},
      {"focus in 2.5", "at 9: `2.5` is not a non-negative integer"},
      {"doi in 2", "at 0: `doi` takes a direction, hops, a node budget and an optional node"},
      {"doi in 2 300 a b", "at 0: `doi` takes a direction, hops, a node budget and an optional node"},
      {"doi in 2 -300", "at 9: `-300` is not a non-negative integer"},
      {"lens", "at 0: `lens` takes a mode and an optional category"},
      {"lens zoom", "at 5: `zoom` is not one of off, raw, category, fisheye"},
      {"lens raw x", "at 9: `x` is not a non-negative integer"},
      {"classes custom", "at 0: `classes` takes 2 arguments, got 1"},
      {"classes custom 1 x", "at 17: `x` is not a number"},
      {"classes off 3", "at 8: `off` is not one of equal-interval, quantile, jenks"},
      {"classes jenks", "at 0: `classes` takes 2 arguments, got 1"},
      {"classes jenks many", "at 14: `many` is not a non-negative integer"},
      {"edge-types", "at 0: `edge-types` takes `all` or type names"},
      {"mark-nodes", "at 0: `mark-nodes` takes a name and node IDs"},
      {"save-marks a b", "at 0: `save-marks` takes an optional result name"},
      {"analyze", "at 0: `analyze` takes an analysis id"},
      {"compute", "at 0: `compute` takes a layout algorithm"},
      {"analyze ppr =5", "at 12: `=5` is not name=value"},
      {"compute fa2 steps", "at 12: `steps` is not name=value"},
      {"mark", "at 0: `mark` takes a name"},
      {"mark m intersect", "at 7: `intersect` is not replace, add, sub or name=value"},
      {"mark m size=0", "at 7: `0` is not a positive number"},
      {"mark m size=-1", "at 7: `-1` is not a positive number"},
      {"mark m size=1e39", "at 7: `1e39` is not a positive number"},
      {"mark m size=", "at 7: `` is not a positive number"},
      {"mark m color=red", "at 7: `red` is not a colour like #e8553f"},
      {"mark m labels=maybe", "at 7: `labels` takes on or off"},
      {"mark m visible=", "at 7: `visible` takes on or off"},
      {"mark m opacity=1", "at 7: `mark` has no `opacity` (color, size, labels, visible)"},
      {"mark m =1", "at 7: `mark` has no `` (color, size, labels, visible)"},
      {"set", "at 0: `set` takes `clear` or <op> <source>"},
      {"set replace", "at 0: `set` takes `clear` or <op> <source>"},
      {"set clear now", "at 4: `clear` is not one of replace, add, sub, intersect"},
      {"set add circle", "at 8: `circle` is not one of lasso, where, range, nodes, search, focus, filter"},
      {"set add lasso 0 0 1 0 1", "at 0: `set \xE2\x80\xA6 lasso` takes at least 3 x y pairs"},
      {"set add lasso 0 0 1 0", "at 0: `set \xE2\x80\xA6 lasso` takes at least 3 x y pairs"},
      {"set add lasso 0 0 1 0 1 y", "at 24: `y` is not a number"},
      {"set add where a =", "at 0: `set \xE2\x80\xA6 where` takes <field> <op> <value>"},
      {"set add range a 1", "at 0: `set \xE2\x80\xA6 range` takes <field> <lo> <hi>, repeatable"},
      {"set add range", "at 0: `set \xE2\x80\xA6 range` takes <field> <lo> <hi>, repeatable"},
      {"set add range a 1 z", "at 18: `z` is not a number"},
      {"set add search x", "at 0: `set \xE2\x80\xA6 search` takes no arguments"},
      {"set add filter x y", "at 0: `set \xE2\x80\xA6 filter` takes no arguments"},
  };
  return cases;
}

// A fatal assertion leaves only this function, so after a failed row the caller's loop goes on
// with the next one.
void check(Case const& c) {
  auto statements = tokenize_script(c.statement);
  ASSERT_TRUE(statements) << c.statement;
  // front() on an empty vector is undefined, so the count has to be checked first, and fatally. A
  // row that holds two statements fails here too.
  ASSERT_EQ(statements->size(), 1u) << c.statement;
  auto r = parse_command(statements->front());
  if (auto const* expected = std::get_if<ScriptCommand>(&c.outcome)) {
    ASSERT_TRUE(r) << c.statement << " -> " << r.error().display();
    // Comparing the index apart from the value shows whether the wrong kind of command was chosen
    // or only its fields differ.
    EXPECT_EQ(r->index(), expected->index()) << c.statement;
    EXPECT_TRUE(*r == *expected) << c.statement << " -> " << format_script_command(*r);
  } else {
    // The streamed text is evaluated only when the assertion fails, that is when r holds a
    // command, so *r is valid there.
    ASSERT_FALSE(r) << c.statement << " -> " << format_script_command(*r);
    EXPECT_EQ(r.error().display(), std::get<std::string>(c.outcome)) << c.statement;
  }
}

TEST(ParseCommand, AcceptedStatementsStoreTheirValues) {
  for (auto const& c : accepted_cases()) check(c);
}

TEST(ParseCommand, RefusedStatementsGiveTheMessageAtTheToken) {
  // The message converts to the string alternative of Outcome, which sends check down its error
  // branch.
  for (auto const& c : refused_cases()) check(Case{c.statement, c.error});
}

TEST(ParseCommand, EveryCommandWordIsCovered) {
  // Each alternative appears among the accepted statements, so every word of
  // the language has at least one reading checked above.
  std::vector<bool> seen(std::variant_size_v<ScriptCommand>, false);
  // index() is the position of the command's type in the variant. std::get would throw on a row
  // holding an error text, but add takes a ScriptCommand, so the table has no such row.
  for (auto const& c : accepted_cases()) seen[std::get<ScriptCommand>(c.outcome).index()] = true;
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "alternative " << i;
}

TEST(ParseScript, StatementsInOrderOrTheFirstErrorAlone) {
  auto empty = parse_script("");
  // A script without statements is a success with an empty list, not an error.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto comments = parse_script("# nothing here\n\n  # nor here ; at all\n");
  ASSERT_TRUE(comments);
  EXPECT_TRUE(comments->empty());

  auto tour = parse_script("clear all; window off; loadview default\nclear filters; clear selection; fit");
  ASSERT_TRUE(tour);
  // Newlines and semicolons separate statements alike, so the two lines of text give one flat list
  // of six commands in written order.
  std::vector<ScriptCommand> const expected = {ClearCommand{ClearTarget::All}, WindowCommand{},
                                               LoadViewCommand{"default"}, ClearCommand{ClearTarget::Filters},
                                               ClearCommand{ClearTarget::Selection}, FitCommand{}};
  EXPECT_TRUE(*tour == expected);

  // The second statement is bad: only its error, at its offset in the whole
  // text, counting the bytes of the two-byte character before it.
  auto bad = parse_script("center caf\xC3\xA9; zoom 2 3; fit");
  ASSERT_FALSE(bad);
  // `center ` fills bytes 0 to 6, `café` bytes 7 to 11 because é takes two, then come the
  // semicolon at 12 and a space at 13, so zoom starts at 14.
  EXPECT_EQ(bad.error().display(), "at 14: `zoom` takes 1 argument, got 2");

  // Tokenizer errors come through with their offsets unchanged: `fit` and its newline take 4 bytes
  // and `search ` takes 7, which puts the quote at 11. The valid first statement is not returned.
  EXPECT_EQ(parse_script("fit\nsearch \"a").error().display(), "at 11: unterminated quote");
  EXPECT_EQ(parse_script("fit; zoom \xFF").error().display(), "at 10: invalid UTF-8");
}

}  // namespace
}  // namespace orbel::script
