/*
 * These tests hand word lists to the command-line reader and check what comes back: a filled
 * record, or an exit status with text for one of the two output streams. The first group walks the
 * command table itself, so a new subcommand or option is covered by its rules without a new test.
 * The second group works on single command lines, comparing the typed record of one subcommand
 * with expected values, or the error text with a fragment. No command is run: ranges and files
 * that the reader leaves to the commands are out of reach here.
 */
#include "cli/parse.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_table.hpp"

namespace orbel::cli {
namespace {

// Puts the program name in front, as in a real argument list, so the tests write their words from
// the subcommand on. The vector is taken by value, and an empty one still yields a list of one
// word.
ParseOutcome parse(std::vector<std::string> words) {
  words.insert(words.begin(), "orbel-graph");
  return parse_command_line(words);
}

// Reads the words and returns the record of subcommand R. It reports a refusal or a wrong
// subcommand with ADD_FAILURE, because the ASSERT macros need a function returning void. The test
// then goes on with an empty R, so the comparisons that follow may fail as well; the first message
// is the one to read.
template <class R>
R record(std::vector<std::string> words) {
  ParseOutcome o = parse(words);
  if (!o.cli) {
    ADD_FAILURE() << "refused: " << o.err;
    return R{};
  }
  // The optional is opened only after the check above, and get_if gives null when the variant
  // holds another record. The pointer leads into the local outcome, hence the copy on return.
  R const* r = std::get_if<R>(&*o.cli);
  if (!r) {
    ADD_FAILURE() << "another subcommand was read";
    return R{};
  }
  return *r;
}

// The names are compared as a whole list, so adding, removing or moving a subcommand in the table
// means editing the list here too.
TEST(CommandTable, HoldsTheSubcommandsInOrderWithUniqueOptionNames) {
  std::vector<std::string_view> names;
  for (auto const& c : command_table()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{
                       "gpu-report", "generate", "import", "preview", "analyze", "layout", "layout-quality",
                       "layouts", "import-positions", "export-positions", "export", "similar", "knn", "diff",
                       "index", "suggest", "share", "snapshot", "compose", "render", "bench", "bench-view", "info",
                       "verify"}));
  for (auto const& c : command_table()) {
    for (std::size_t i = 0; i < c.options.size(); ++i) {
      auto const& o = c.options[i];
      // An equality of two conditions checks both directions: a defaulted option must have a
      // default text, and an option that is required or optional must have none. The next line
      // ties choice options to their set of values in the same way.
      EXPECT_EQ(o.presence == Presence::Defaulted, !o.default_text.empty()) << c.name << " " << o.id;
      EXPECT_EQ(o.type == ValueType::Choice, o.set != nullptr) << c.name << " " << o.id;
      // Starting at i + 1 compares each pair once and no option with itself.
      for (std::size_t j = i + 1; j < c.options.size(); ++j) {
        EXPECT_NE(o.id, c.options[j].id) << c.name;
        // Positionals are told apart by their id alone, so two of them may share the same long
        // name. Ids must differ within one command, but different commands may reuse them.
        if (!o.positional()) {
          EXPECT_NE(o.long_name, c.options[j].long_name) << c.name;
        }
      }
    }
  }
}

// Every option and positional of every subcommand has its help line, and the
// descriptions say what the commands do on this platform.
TEST(CommandTable, EveryOptionHasAHelpLineAndDescriptionsSayWhatRuns) {
  for (auto const& c : command_table()) {
    for (auto const& o : c.options) {
      // Hidden options may lack a help line, since the help output leaves them out.
      if (o.hidden) continue;
      EXPECT_FALSE(o.help.empty()) << c.name << " " << (o.positional() ? o.value_name : o.long_name);
    }
  }
  struct Case {
    // An empty `never` means that no phrase is forbidden. It has to be skipped below: searching
    // for an empty string succeeds at position 0, so the comparison with npos would fail for any
    // description.
    std::string_view command, says, never;
  };
  for (Case const& c : {Case{"compose", "PNG frames", "to an MP4 or MOV"}, Case{"render", "SVG", ""}}) {
    auto const* spec = find_command(c.command);
    // The pointer is used right below, so a missing command ends the whole test here instead of
    // being dereferenced.
    ASSERT_NE(spec, nullptr);
    EXPECT_NE(spec->about.find(c.says), std::string_view::npos) << spec->about;
    if (!c.never.empty()) {
      EXPECT_EQ(spec->about.find(c.never), std::string_view::npos) << spec->about;
    }
  }
}

// Every subcommand given only its required arguments reads (no abort from the
// record reader, every default going through its value type).
TEST(CommandTable, EveryDefaultReadsThroughItsValueType) {
  for (auto const& c : command_table()) {
    std::vector<std::string> words{std::string(c.name)};
    for (auto const& o : c.options) {
      // Only required arguments get a word, so all other options go through their default text or
      // stay absent. For `share` the line holds one `v` for the bundle and `--out v`. The filler
      // is plain text: a required argument of a number or choice type would refuse it, and this
      // loop would then need a fitting value for it.
      if (o.presence != Presence::Required) continue;
      if (!o.positional()) words.emplace_back(o.long_name);
      words.emplace_back("v");
    }
    ParseOutcome out = parse(words);
    EXPECT_TRUE(out.cli.has_value()) << c.name << ": " << out.err;
  }
}

// Comparing whole records with == catches a wrong value in any field that the comparison covers.
// Larger records are checked field by field instead, so a new default there needs its own line.
TEST(ParseRecords, AbsentOptionsReadAsTheirDefaults) {
  Generate g = record<Generate>({"generate", "--out", "g"});
  // The values stand in the order of the fields. Inserting a field in the middle shifts those
  // after it, and where the types convert the compiler may not notice.
  EXPECT_EQ(g, (Generate{std::nullopt, TopologyArg::Mixed, 100000, 300000, 1, 1000, false, false,
                         GenerateFormatArg::Bundle, "g", false}));

  Import i = record<Import>({"import", "edges.csv", "--out", "b"});
  // The expected record starts from the member initialisers of Import and sets just the two given
  // arguments. The test thus also holds those initialisers equal to the default texts in the
  // command table.
  Import want_import;
  want_import.input = "edges.csv";
  want_import.out = "b";
  EXPECT_EQ(i, want_import);

  Layout l = record<Layout>({"layout", "b"});
  EXPECT_FALSE(l.algorithm);
  EXPECT_EQ(l.seed, 1u);
  EXPECT_EQ(l.skip_finest, 0u);
  EXPECT_EQ(l.gpu_min_nodes, 20000u);
  EXPECT_EQ(l.gpu_iterations, std::nullopt) << "the layout command holds the default, so that a given value is told";
  EXPECT_EQ(l.init, InitArg::Pmds);
  // Exact comparison works for 0.8 although it has no exact binary form: the text and the literal
  // both round to the same nearest double.
  EXPECT_EQ(l.anchor_weight, 0.8);
  EXPECT_EQ(l.communities, "leiden");
  EXPECT_EQ(l.category_strength, 0.5f);
  EXPECT_EQ(l.repulsion, RepulsionArg::Unit);
  // An optional counts as true once it holds anything, even zero, so this asks for absence and not
  // for a zero value. A failure does not tell which of the fields was set.
  EXPECT_FALSE(l.radial || l.epochs || l.pivots || l.level_work || l.slot);

  EXPECT_EQ(record<LayoutQuality>({"layout-quality", "b"}),
            (LayoutQuality{"b", std::nullopt, 10000, 1, 10000, "np,global,trust,leaves", std::nullopt, 10, 50,
                           std::nullopt}));
  EXPECT_EQ(record<Share>({"share", "b", "--out", "o"}),
            (Share{"b", "o", "view", std::nullopt, std::nullopt, 1000000, 1600, 1000}));
  EXPECT_EQ(record<Snapshot>({"snapshot", "b", "--out", "o"}), (Snapshot{"b", "o", 2048, false, std::nullopt}));
  EXPECT_EQ(record<Bench>({"bench"}), (Bench{std::nullopt, 1000000, 3000000, "data/bench", "data/bench-result.json",
                                             false, false, LayoutAlgorithmArg::Multilevel, false}));
  EXPECT_EQ(record<BenchView>({"bench-view", "b"}), (BenchView{"b", "data/bench-view.json", std::nullopt}));
  EXPECT_EQ(record<Index>({"index", "b"}), (Index{"b", std::nullopt, 16, 200}));
  // The node is given as `007` and must keep its leading zeros: it is text, not a number.
  EXPECT_EQ(record<Suggest>({"suggest", "b", "007"}), (Suggest{"b", "007", 20}));
  EXPECT_EQ(record<Similar>({"similar", "b", "n1"}), (Similar{"b", "n1", 20, "leiden"}));
  EXPECT_EQ(record<Knn>({"knn", "v.arrow", "--out", "o", "--vector", "emb"}),
            (Knn{"v.arrow", "o", "emb", std::nullopt, 10, MetricArg::Cosine, false, false}));
  EXPECT_EQ(record<ImportPositions>({"import-positions", "b", "p.csv"}), (ImportPositions{"b", "p.csv", "imported"}));

  Compose c = record<Compose>({"compose", "b", "film", "--out", "o.png"});
  EXPECT_EQ(c.canvas, "2550x1820");
  EXPECT_FALSE(c.keep_frames || c.accept_current || c.width || c.fps || c.format);

  Render r = record<Render>({"render", "b", "--out", "o.png"});
  EXPECT_EQ(r.width, 1600u);
  EXPECT_EQ(r.height, 1200u);
  EXPECT_EQ(r.zoom, 1.0);
  EXPECT_EQ(r.background, "dark");
  EXPECT_FALSE(r.no_legend || r.center || r.format || r.node_budget);

  Analyze a = record<Analyze>({"analyze", "--list"});
  EXPECT_TRUE(a.list);
  EXPECT_FALSE(a.dataset);
  EXPECT_TRUE(a.params.empty());
  EXPECT_TRUE(std::holds_alternative<GpuReport>(*parse({"gpu-report"}).cli));
}

TEST(ParseRecords, GivenValuesReachTheRecord) {
  // A repeated `--param` adds to a list in the order given, even with another option in between.
  // Options with a single value refuse repetition, as `--zoom` does in the usage errors. The value
  // `x,y` stays one text; the reader does not split it.
  Analyze a = record<Analyze>({"analyze", "b", "--param", "a=1", "--only", "x,y", "--param", "b=2", "--min-weight",
                               "0.5"});
  EXPECT_EQ(a.params, (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(a.only, "x,y");
  EXPECT_EQ(a.min_weight, 0.5f);

  // The `--nodelink` flag and `--format node-link` may be given together, and each fills its own
  // field.
  Import i = record<Import>({"import", "in", "--out", "b", "--join", "external", "--nodelink", "--format",
                             "node-link", "--header", "--directed", "--weight", "w", "--time", "t"});
  EXPECT_EQ(i.join, JoinArg::External);
  EXPECT_TRUE(i.nodelink && i.header && i.directed);
  EXPECT_EQ(i.format, ImportFormatArg::NodeLink);
  EXPECT_EQ(i.weight, "w");
  EXPECT_EQ(i.time, "t");

  // The reader checks form, not sense: a width of 0 and a zoom of -2 both reach the record. A
  // leading plus is accepted for whole numbers, so `+500` reads as 500, and `-1.5,2` is taken as
  // the value of `--center` despite its dash.
  Render r = record<Render>({"render", "b", "--out", "o", "--center", "-1.5,2", "--zoom=-2", "--node-budget", "+500",
                             "--width", "0", "--edge-fill", "1e9", "--format", "svg"});
  EXPECT_EQ(r.center, (XyPair{-1.5, 2.0}));
  EXPECT_EQ(r.zoom, -2.0);
  EXPECT_EQ(r.node_budget, 500u);
  EXPECT_EQ(r.width, 0u);
  EXPECT_EQ(r.edge_fill, 1e9);
  EXPECT_EQ(r.format, ImageFormatArg::Svg);

  // Both integers are the largest of their width, 2^32 - 1 and 2^64 - 1. One more is refused, as
  // the usage errors show for `--skip-finest` and `--seed`. Whole numbers must not pass through a
  // double on the way, which would round the 64-bit one.
  Layout l = record<Layout>({"layout", "b", "--algorithm", "snap-tfdp", "--skip-finest", "4294967295", "--seed",
                             "18446744073709551615", "--level-work", "3e7", "--epochs", "10", "--radial", "depth"});
  EXPECT_EQ(l.algorithm, LayoutAlgorithmArg::SnapTfdp);
  EXPECT_EQ(l.skip_finest, 4294967295u);
  EXPECT_EQ(l.seed, 18446744073709551615u);
  EXPECT_EQ(l.level_work, 3e7);
  EXPECT_EQ(l.epochs, 10u);
  EXPECT_EQ(l.radial, RadialArg::Depth);

  // Only the node count is compared. The other options are there to show that their hyphenated
  // spellings are accepted at all; the underscore form `scc_chain` is refused further down.
  EXPECT_EQ(record<Generate>({"generate", "--out", "g", "--nodes", "+5", "--profile", "edge-scale", "--topology",
                              "scc-chain", "--format", "node-link"})
                .nodes,
            5u);
  // The scope holds both a slash and an equals sign and must arrive uncut, since only an equals
  // sign that directly follows an option name separates a value.
  EXPECT_EQ(record<Share>({"share", "b", "--out", "o", "--scope", "leiden/community=3"}).scope, "leiden/community=3");
  EXPECT_EQ(record<Snapshot>({"snapshot", "b", "--out", "o", "--size", "+512", "--edges"}),
            (Snapshot{"b", "o", 512, true, std::nullopt}));
  EXPECT_EQ(record<Diff>({"diff", "a", "b", "--json", "r.json"}).json, Path("r.json"));
}

// A negative number after a float or text option is its value, written
// apart as with `=`; the commands judge whether it is allowed.
TEST(ParseRecords, NegativeNumbersReachFloatOptions) {
  // Every case runs twice, for instance as `--zoom -0.5` and as `--zoom=-0.5`, and the trace names
  // the form that failed.
  for (std::string const joined : {"apart", "joined"}) {
    SCOPED_TRACE(joined);
    // The head is a copy, so each call builds a fresh line with the option placed last.
    auto words = [&](std::vector<std::string> head, std::string option, std::string value) {
      if (joined == "joined") head.push_back(option + "=" + value);
      else head.insert(head.end(), {option, value});
      return head;
    };
    EXPECT_EQ(record<Analyze>(words({"analyze", "b"}, "--min-weight", "-1")).min_weight, -1.0f);
    EXPECT_EQ(record<Render>(words({"render", "b", "--out", "o"}, "--zoom", "-0.5")).zoom, -0.5);
    // A text option takes a word such as `-.25s` too, with no digit before the point and a unit
    // after the number, and keeps it unchanged.
    EXPECT_EQ(record<Compose>(words({"compose", "b", "n", "--out", "o"}, "--time", "-.25s")).time, "-.25s");
    EXPECT_EQ(record<Compose>(words({"compose", "b", "n", "--out", "o"}, "--duration", "-3")).duration, -3.0);
  }
  // A word that is no number is still no value.
  ParseOutcome o = parse({"render", "b", "--out", "o", "--zoom", "-x"});
  EXPECT_EQ(o.exit_status, 2);
  EXPECT_NE(o.err.find("a value is required for '--zoom <ZOOM>' but none was supplied"), std::string::npos) << o.err;
}

// One command line that must be refused, without the program name, and a fragment that the error
// has to contain.
struct Refusal {
  std::vector<std::string> words;
  std::string message;  // a part of the error text
};

TEST(ParseRecords, UsageErrorsExitWithTwo) {
  // Neighbouring cases mark the borders between rules. For `--epochs`, `-1` is read as a value and
  // refused as negative, while `-x` looks like an option and leaves the value missing.
  // `--level-work 1e400` overflows a double and gets the same message as `inf`. Choices match by
  // exact case, so `PNG` and `Multilevel` are refused. An empty value has a different message for
  // text, whole numbers and choices.
  const std::vector<Refusal> cases = {
      {{"generate"}, "--out"},
      {{"generate", "--out", "g", "--topology", "core"}, "invalid value 'core' for '--topology <TOPOLOGY>'"},
      {{"generate", "--out", "g", "--topology", "scc_chain"}, "[possible values: mixed, sbm"},
      {{"generate", "--out", ""}, "a value is required for '--out <OUT>'"},
      {{"generate", "--out", "g", "--nodes=-5"}, "invalid value '-5' for '--nodes <NODES>': the value must not be negative"},
      {{"generate", "--out", "g", "--nodes", "-5"}, "invalid value '-5' for '--nodes <NODES>': the value must not be negative"},
      {{"generate", "--out", "g", "--seed", "-0.5"}, "invalid value '-0.5' for '--seed <SEED>': the value must not be negative"},
      {{"generate", "--out", "g", "--seed", "18446744073709551616"}, "number too large to fit in target type"},
      {{"generate", "--out", "g", "--edges", ""}, "cannot parse integer from empty string"},
      {{"import", "in", "--out", "b", "--format", "csv"}, "invalid value 'csv'"},
      {{"import", "in", "--out", "b", "--format", "nodelink"}, "invalid value 'nodelink'"},
      {{"import", "in", "--out", "b", "--directed", "--undirected"}, "excludes"},
      {{"import", "in", "--out", "b", "--no-header", "--header"}, "excludes"},
      {{"import", "in", "--out", "b", "--join"}, "--join"},
      {{"preview"}, "FILE"},
      {{"analyze", "--params", "a=1"}, "--params"},
      {{"analyze", "--min-weight", "heavy"}, "invalid float literal"},
      {{"layout", "b", "--algorithm", "Multilevel"}, "invalid value 'Multilevel'"},
      {{"layout", "b", "--skip-finest", "4294967296"}, "4294967296 is not in 0..=4294967295"},
      {{"layout", "b", "--epochs", "-1"}, "invalid value '-1' for '--epochs <EPOCHS>': the value must not be negative"},
      {{"layout", "b", "--epochs=-1"}, "invalid value '-1' for '--epochs <EPOCHS>': the value must not be negative"},
      {{"layout", "b", "--epochs", "-x"}, "a value is required for '--epochs <EPOCHS>'"},
      {{"layout", "b", "--anchor-weight", "nan"}, "expected a finite number"},
      {{"layout", "b", "--anchor-weight", "-7"}, "invalid value '-7' for '--anchor-weight <ANCHOR_WEIGHT>': expected a number from 0 to 1"},
      {{"layout", "b", "--anchor-weight=1.5"}, "invalid value '1.5' for '--anchor-weight <ANCHOR_WEIGHT>': expected a number from 0 to 1"},
      {{"layout", "b", "--level-work", "inf"}, "expected a finite number"},
      {{"layout", "b", "--level-work", "1e400"}, "expected a finite number"},
      {{"layout-quality", "b", "--pivots", "2.5"}, "invalid digit found in string"},
      {{"knn", "in", "--out", "o", "--vector", "v", "--metric", ""}, "[possible values: cosine, euclidean]"},
      {{"index", "b", "-m", "3"}, "-m"},
      {{"share", "b", "--out", "o", "--max", "1e6"}, "invalid digit found in string"},
      {{"share", "b", "--out", "o", "--width", "-1"}, "invalid value '-1' for '--width <WIDTH>': the value must not be negative"},
      {{"knn", "--bogus"}, "The following argument was not expected: --bogus"},
      {{"knn", "in", "--bogus=3"}, "The following argument was not expected: --bogus"},
      {{"similar", "b", "--bogus"}, "The following argument was not expected: --bogus"},
      {{"knn", "in", "--out", "o", "--k", "-3"}, "invalid value '-3' for '--k <K>': the value must not be negative"},
      {{"render", "b", "--out", "o", "--format", "PNG"}, "invalid value 'PNG'"},
      {{"render", "b", "--out", "o", "--center", "3"}, "expected `x,y`"},
      {{"render", "b", "--out", "o", "--center", "1,2,3"}, "invalid float literal"},
      {{"render", "b", "--out", "o", "--center", ",2"}, "cannot parse float from empty string"},
      {{"render", "b", "--out", "o", "--node-budget", "1e6"}, "invalid digit found in string"},
      {{"render", "b", "--out", "o", "--no-legend=true"}, "unexpected value 'true' for '--no-legend'"},
      {{"render", "b", "--out", "o", "--zoom", "1", "--zoom", "2"}, "--zoom"},
      {{"bench", "--keep", "--keep"}, "'--keep' cannot be used multiple times"},
      {{"bench-view"}, "DATASET"},
      {{"bench-view", "a", "b"}, "b"},
      {{"info", "a", "--force"}, "--force"},
      {{"gpu-report", "--out", "x"}, "--out"},
      {{"compose", "b", "n", "--out", "o", "--keep-frames=yes"}, "unexpected value 'yes'"},
      {{"suggest", "b", "n", "--k", "18446744073709551616"}, "number too large"},
      {{"frobnicate"}, "unrecognized subcommand 'frobnicate'"},
  };
  // A refusal must leave no record, exit with 2, explain itself on the error stream and print
  // nothing to the output, so that a script reading the output gets no stray text. The checks do
  // not stop at a failure, so one broken case does not hide the rest; the joined words identify
  // it.
  for (auto const& c : cases) {
    ParseOutcome o = parse(c.words);
    std::string shown;
    for (auto const& w : c.words) shown += w + " ";
    EXPECT_FALSE(o.cli.has_value()) << shown;
    EXPECT_EQ(o.exit_status, 2) << shown;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << shown << "\n" << o.err;
    EXPECT_TRUE(o.out.empty()) << shown;
  }
}

TEST(ParseRecords, HelpVersionAndNoArguments) {
  // With no words at all the description goes to the error stream with status 2, as for a usage
  // error. Help that was asked for goes to the output with status 0.
  ParseOutcome none = parse({});
  EXPECT_EQ(none.exit_status, 2);
  EXPECT_NE(none.err.find("Orbel large-scale graph engine (headless)"), std::string::npos);
  EXPECT_TRUE(none.out.empty());

  for (auto const& flag : {"-V", "--version"}) {
    ParseOutcome v = parse({flag});
    EXPECT_FALSE(v.cli);
    EXPECT_EQ(v.exit_status, 0);
    // The whole line is compared, so a new version or build number has to be changed here as well.
    EXPECT_EQ(v.out, "orbel-graph 1.4.0 (build 107)\n");
  }
  // The version flag belongs to the root only.
  EXPECT_EQ(parse({"info", "b", "--version"}).exit_status, 2);

  ParseOutcome help = parse({"import", "--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("Replace an existing bundle at --out (its analyses and layouts are lost)"),
            std::string::npos);
  EXPECT_NE(help.out.find("[possible values: auto, hash, external]"), std::string::npos);
  // The flag still parses, as GivenValuesReachTheRecord shows; it is missing from the help text
  // alone.
  EXPECT_EQ(help.out.find("--nodelink"), std::string::npos);  // hidden

  ParseOutcome render_help = parse({"help", "render"});
  EXPECT_EQ(render_help.exit_status, 0);
  // The defaults appear in the help behind an equals sign, so changing one in the command table
  // alters this text along with the record test above.
  for (auto text : {"=1600", "=1200", "=dark", "ZOOM=1", "4 × the display scale"})
    EXPECT_NE(render_help.out.find(text), std::string::npos) << text;

  ParseOutcome root_help = parse({"help"});
  EXPECT_EQ(root_help.exit_status, 0);
  EXPECT_NE(root_help.out.find("layout-quality"), std::string::npos);
}

}  // namespace
}  // namespace orbel::cli
