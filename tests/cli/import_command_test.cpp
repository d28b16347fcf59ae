// import, then info and verify, through the program's main routine in a
// temporary folder.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "cli/run_fixture.hpp"
#include "core/json/json.hpp"
#include "store/writer_lock.hpp"
#include "test_paths.hpp"

extern char** environ;

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

const std::string kData = std::string(ORBEL_TEST_DATA) + "/cli/";

using testing::Ran;
using testing::run;
using Scratch = testing::ScratchDir;

TEST(ImportCommand, EdgeListsImportThenSummariseAndVerify) {
  struct Case {
    std::string file;
    std::vector<std::string> options;
    std::string directed_line;
    std::string nodes_line;
  };
  const Case cases[] = {
      {"edges.csv", {}, "directed    true", "nodes       3"},
      {"konect.txt", {}, "directed    false", "nodes       3"},
      {"konect.txt.gz", {"--directed"}, "directed    true", "nodes       3"},
      {"plain.edges", {"--delimiter", "tab", "--no-header"}, "directed    true", "nodes       3"},
  };
  Scratch tmp;
  int n = 0;
  for (auto const& c : cases) {
    std::string bundle = (tmp / ("b" + std::to_string(n++))).string();
    std::vector<std::string> words{"import", kData + c.file, "--out", bundle};
    words.insert(words.end(), c.options.begin(), c.options.end());
    Ran imported = run(words);
    ASSERT_EQ(imported.status, 0) << c.file << "\n" << imported.err;
    auto report = json::parse(imported.out);
    ASSERT_TRUE(report.has_value()) << imported.out;
    EXPECT_EQ(*report->find("dataset")->as_string(), bundle);
    EXPECT_EQ(*report->find("format")->as_string(), "edge list");
    // Notes go to standard error, before the timing line that ends it.
    EXPECT_NE(imported.err.find("nodes, "), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find("\nelapsed "), std::string::npos) << imported.err;

    Ran info = run({"info", bundle});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(c.directed_line + "\n"), std::string::npos) << c.file << "\n" << info.out;
    EXPECT_NE(info.out.find(c.nodes_line + "\n"), std::string::npos) << c.file << "\n" << info.out;

    Ran verify = run({"verify", bundle});
    EXPECT_EQ(verify.status, 0) << verify.err;
    // Six stages of the bundle, then one of its derived stores.
    EXPECT_EQ(std::count(verify.out.begin(), verify.out.end(), '\n'), 7);
  }
}

// --source and --target choose the endpoint columns of an edge list whose
// header does not name them, by name or by number; alone, either is refused.
TEST(ImportCommand, SourceAndTargetChooseTheEndpointColumns) {
  Scratch tmp;
  auto const file = tmp / "calls.csv";
  std::ofstream(file) << "when,caller,callee,minutes\n1,ann,bob,3\n2,bob,cy,5\n3,cy,ann,1\n";
  int n = 0;
  for (auto const& [s, t] : {std::pair{"caller", "callee"}, std::pair{"2", "3"}}) {
    std::string const bundle = (tmp / ("b" + std::to_string(n++))).string();
    Ran imported = run({"import", file.string(), "--out", bundle, "--source", s, "--target", t});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.err.find("the endpoints are `caller` (column 2) and `callee` (column 3) as --source and "
                                "--target say; the other columns are edge properties"),
              std::string::npos)
        << imported.err;
    EXPECT_NE(imported.err.find("columns: caller, callee, when, minutes"), std::string::npos) << imported.err;
    Ran info = run({"info", bundle});
    EXPECT_NE(info.out.find("nodes       3\n"), std::string::npos) << info.out;
  }
  Ran alone = run({"import", file.string(), "--out", (tmp / "alone").string(), "--source", "caller"});
  EXPECT_NE(alone.status, 0);
  EXPECT_NE(alone.err.find("--source and --target name the endpoint columns together; give both"), std::string::npos)
      << alone.err;
  EXPECT_FALSE(fs::exists(tmp / "alone"));
}

// Weights that are no finite single-precision number become missing weights
// of the role; the import says how many, and `info` counts them with the
// empty cell.
TEST(ImportCommand, NonFiniteWeightsAreCountedAtImport) {
  Scratch tmp;
  auto const file = tmp / "w.csv";
  std::ofstream(file) << "src,dst,w\na,b,2\nb,c,inf\nc,d,-inf\nd,a,1e39\na,c,\nb,d,0.5\n";
  std::string const bundle = (tmp / "b").string();
  Ran imported = run({"import", file.string(), "--out", bundle, "--weight", "w:strength"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.err.find("weight `w`: 3 values are no finite single-precision number (inf, -inf or beyond "
                              "±3.4e38), stored as missing weights\n"),
            std::string::npos)
      << imported.err;
  Ran info = run({"info", bundle});
  EXPECT_NE(info.out.find(", range 0.5 to 2, 4 null\n"), std::string::npos) << info.out;

  // Finite weights alone: no such note.
  std::ofstream(file) << "src,dst,w\na,b,2\nb,c,\n";
  Ran clean = run({"import", file.string(), "--out", (tmp / "clean").string(), "--weight", "w:strength"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err.find("no finite single-precision number"), std::string::npos) << clean.err;
}

// networkx writes a NaN or infinite weight as Python's json does (bare NaN,
// Infinity, -Infinity) and as GML's +INF: both are read, the values as
// missing weights, counted.
TEST(ImportCommand, NonFiniteWeightsOfNetworkxFilesAreMissing) {
  Scratch tmp;
  auto const json_file = tmp / "g.json";
  std::ofstream(json_file) << R"({"directed": false, "multigraph": false, "graph": {}, "nodes": [{"id": "a"}, )"
                              R"({"id": "b"}, {"id": "c"}, {"id": "d"}], "links": [{"source": "a", "target": "b", )"
                              R"("weight": NaN}, {"source": "b", "target": "c", "weight": Infinity}, {"source": "c", )"
                              R"("target": "d", "weight": -Infinity}, {"source": "d", "target": "a", "weight": 2.5}]})";
  auto const gml_file = tmp / "g.gml";
  std::ofstream(gml_file) << "graph [\n  node [ id 0 label \"a\" ]\n  node [ id 1 label \"b\" ]\n  node [ id 2 label "
                             "\"c\" ]\n  edge [ source 0 target 1 weight +INF ]\n  edge [ source 1 target 2 weight "
                             "1.5 ]\n  edge [ source 2 target 0 weight -INF ]\n]\n";
  struct Case {
    fs::path file;
    char const* note;  // empty: none asked for
  };
  Case const cases[] = {
      {json_file, "3 values are NaN, Infinity or -Infinity (as Python's json writes them), which JSON has no number "
                  "for: read as missing"},
      {gml_file, ""},
  };
  int n = 0;
  for (auto const& c : cases) {
    std::string const bundle = (tmp / fmt::format("n{}", n++)).string();
    Ran imported = run({"import", c.file.string(), "--out", bundle, "--weight", "weight:strength"});
    ASSERT_EQ(imported.status, 0) << c.file << "\n" << imported.err;
    if (*c.note) {
      EXPECT_NE(imported.err.find(c.note), std::string::npos) << imported.err;
    }
    Ran info = run({"info", bundle});
    EXPECT_NE(info.out.find(" null\n"), std::string::npos) << info.out;
  }
}

// Missing-value words: the common ones read as missing in a column of
// numbers, each guess printed under the summary and kept in the report;
// The option the advice names works as typed, a word that begins with `-`
// too (`--null --` would read `--` as an option).
TEST(ImportCommand, TheNullAdviceWorksAsTyped) {
  Scratch tmp;
  auto const file = tmp / "dash.csv";
  std::ofstream(file) << "src,dst,w\na,b,2\nb,c,--\nc,d,1.5\nd,a,3\n";
  Ran const guessed = run({"import", file.string(), "--out", (tmp / "g").string()});
  ASSERT_EQ(guessed.status, 0) << guessed.err;
  auto const at = guessed.err.find("pass --null=");
  ASSERT_NE(at, std::string::npos) << guessed.err;
  std::string const option = guessed.err.substr(at + 5, guessed.err.find(' ', at + 5) - (at + 5));
  EXPECT_EQ(option, "--null=--");
  Ran const advised = run({"import", file.string(), "--out", (tmp / "a").string(), option});
  ASSERT_EQ(advised.status, 0) << advised.err;
  EXPECT_NE(advised.err.find("column `w`: 1 `--` read as missing, as --null says"), std::string::npos) << advised.err;
}

// --null names the words instead, in every column, and one the defaults do
// not know (`n.a.`) then keeps the weight.
TEST(ImportCommand, MissingValueWordsAndTheNullOption) {
  Scratch tmp;
  auto const file = tmp / "w.csv";
  std::ofstream(file) << "src,dst,w,kind\na,b,2,NA\nb,c,NA,x\nc,d,n.a.,y\nd,a,1.5,null\na,c,null,x\n";
  struct Case {
    std::vector<std::string> options;
    char const* weight_role;  // empty: none
    char const* note;         // printed after the summary line
    char const* info_line;
  };
  Case const cases[] = {
      // `n.a.` is no word the defaults know: the column is text, and the
      // import says so with the option that reads it as missing.
      {{}, "", "column `w` is text, though 2 of its 3 values in the first lines are numbers: `n.a.` on line 4 is "
               "none; pass --null=NA,null,n.a. to read such values as missing",
       ""},
      {{"--null", "NA, n.a.,null"}, "w", "column `w`: 1 `NA`, 1 `n.a.`, 1 `null` read as missing, as --null says",
       ", range 1.5 to 2, 3 null\n"},
  };
  int n = 0;
  for (auto const& c : cases) {
    std::string const bundle = (tmp / fmt::format("b{}", n++)).string();
    std::vector<std::string> words{"import", file.string(), "--out", bundle};
    words.insert(words.end(), c.options.begin(), c.options.end());
    Ran imported = run(words);
    ASSERT_EQ(imported.status, 0) << imported.err;
    auto const summary = imported.err.find("4 nodes, 5 edges");
    auto const note = imported.err.find(c.note);
    ASSERT_NE(note, std::string::npos) << imported.err;
    // A guess follows the summary; the user's words are a note before it.
    if (c.options.empty()) {
      EXPECT_LT(summary, note) << imported.err;
    } else {
      EXPECT_GT(summary, note) << imported.err;
    }
    auto report = json::parse(imported.out);
    ASSERT_TRUE(report.has_value()) << imported.out;
    bool const kept_as_decision = report->find("decisions") != nullptr;
    EXPECT_EQ(kept_as_decision, c.options.empty()) << imported.out;  // the user's words are no guess
    Ran info = run({"info", bundle});
    if (*c.weight_role) {
      EXPECT_NE(info.out.find(c.info_line), std::string::npos) << info.out;
    } else {
      EXPECT_EQ(info.out.find(" null\n"), std::string::npos) << info.out;
    }
  }
}

// Options only an edge list reads say so on a graph file rather than go
// unused without a word; an edge list reads them as before.
TEST(ImportCommand, EdgeListOptionsOnGraphFilesAreNoted) {
  Scratch tmp;
  struct Case {
    char const* file;
    std::vector<std::string> options;
    char const* note;  // empty: none
  };
  Case const cases[] = {
      {"formats/triangle.graphml", {"--decimal", "comma", "--header"},
       "--decimal, --header apply to edge lists only; this file is a GraphML, read without them"},
      {"formats/triangle.gml", {"--delimiter", "tab"},
       "--delimiter applies to edge lists only; this file is a GML, read without it"},
      {"formats/triangle.net", {"--thousands", "none", "--no-header"},
       "--thousands, --no-header apply to edge lists only; this file is a Pajek, read without them"},
      {"edges.csv", {"--decimal", "point"}, ""},
  };
  int n = 0;
  for (auto const& c : cases) {
    std::string const bundle = (tmp / fmt::format("g{}", n++)).string();
    std::vector<std::string> words{"import", kData + c.file, "--out", bundle};
    words.insert(words.end(), c.options.begin(), c.options.end());
    Ran imported = run(words);
    ASSERT_EQ(imported.status, 0) << c.file << "\n" << imported.err;
    auto report = json::parse(imported.out);
    ASSERT_TRUE(report.has_value()) << imported.out;
    bool const in_report = imported.out.find("apply to edge lists only") != std::string::npos ||
                           imported.out.find("applies to edge lists only") != std::string::npos;
    if (*c.note) {
      EXPECT_NE(imported.err.find(c.note), std::string::npos) << imported.err;
      EXPECT_TRUE(in_report) << imported.out;
    } else {
      EXPECT_FALSE(in_report) << imported.out;
    }
  }
}

TEST(ImportCommand, EveryGraphFormatImportsThenSummariseAndVerify) {
  struct Case {
    std::string file;
    std::string format;
    bool directed;
  };
  const Case cases[] = {
      {"triangle.gml", "GML", false},          {"triangle.net", "Pajek", true},
      {"triangle.gexf", "GEXF", false},        {"triangle.graphml", "GraphML", true},
      {"triangle.json", "node-link JSON", true},
  };
  Scratch tmp;
  for (auto const& c : cases) {
    std::string bundle = (tmp / c.file).string() + ".bundle";
    Ran imported = run({"import", kData + "formats/" + c.file, "--out", bundle});
    ASSERT_EQ(imported.status, 0) << c.file << "\n" << imported.err;
    auto report = json::parse(imported.out);
    ASSERT_TRUE(report.has_value()) << imported.out;
    EXPECT_EQ(*report->find("format")->as_string(), c.format);

    Ran info = run({"info", bundle});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("directed    ") + (c.directed ? "true" : "false") + "\n"), std::string::npos)
        << c.file << "\n" << info.out;
    EXPECT_NE(info.out.find("nodes       3\n"), std::string::npos) << c.file << "\n" << info.out;
    EXPECT_NE(info.out.find("edges       3\n"), std::string::npos) << c.file << "\n" << info.out;
    Ran verify = run({"verify", bundle});
    EXPECT_EQ(verify.status, 0) << c.file << "\n" << verify.err;
  }
}

TEST(ImportCommand, RefusesAnOccupiedDestinationUnlessForced) {
  Scratch tmp;
  std::string bundle = (tmp / "b").string();
  ASSERT_EQ(run({"import", kData + "edges.csv", "--out", bundle}).status, 0);
  Ran again = run({"import", kData + "edges.csv", "--out", bundle});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_TRUE(again.err.starts_with("Error: validation error: " + bundle + " already exists.")) << again.err;
  Ran forced = run({"import", kData + "konect.txt", "--out", bundle, "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(run({"info", bundle}).out.find("directed    false"), std::string::npos);

  // Another writer holds the bundle: nothing is replaced.
  auto held = store::acquire_writer_lock(bundle, "orbel-graph test");
  ASSERT_TRUE(held.has_value()) << held.error().display();
  Ran busy = run({"import", kData + "edges.csv", "--out", bundle, "--force"});
  EXPECT_EQ(busy.status, 1);
  // The lock is taken once the import has started, after its first progress line.
  EXPECT_NE(busy.err.find("\nError: WRITER_BUSY: orbel-graph test (pid "), std::string::npos) << busy.err;
  EXPECT_NE(run({"info", bundle}).out.find("directed    false"), std::string::npos);

  // A final separator names the same path: a user's file there is told as
  // such, with or without --force, and stays.
  std::string const file = (tmp / "user.orbel").string();
  std::ofstream(file) << "mine";
  for (bool const force : {false, true}) {
    std::vector<std::string> words{"import", kData + "edges.csv", "--out", file + "/"};
    if (force) words.push_back("--force");
    Ran refused = run(words);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot be made: " + file + " is not a folder"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("appeared while"), std::string::npos) << refused.err;
    std::ifstream in(file);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "mine");
  }
}

// Each spelling of --delimiter reaches the import as its own reading and
// is said with the option: `space` and a space read single spaces (pandas'
// sep=' ' with its empty fields), `whitespace` runs of blanks, which such a
// file does not split to one width, and which aligned columns need.
TEST(ImportCommand, DelimiterSpellingsReadAsTheyName) {
  Scratch tmp;
  fs::path const pandas = tmp / "pandas.txt";
  fs::path const aligned = tmp / "aligned.txt";
  std::ofstream(pandas) << "source target weight\na x 1.5\nb y \nc  3.0\nd w 4.0\n";
  std::ofstream(aligned) << "source   target  weight\naa       b       1\nc        dd      2\neee      f       3\n";
  struct Case {
    fs::path const& file;
    std::string spelling;
    std::string said;  // in the summary; empty: refused
    std::string error;
  };
  Case const cases[] = {
      {pandas, "space", "edge list: space delimiter", ""},
      {pandas, " ", "edge list: space delimiter", ""},
      {pandas, "whitespace", "", "splitting on whitespace does not give most lines one width: line 3"},
      {aligned, "whitespace", "edge list: whitespace delimiter", ""},
      {aligned, "space", "", "splitting on space does not give most lines one width"},
  };
  int n = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " --delimiter '" + c.spelling + "'");
    Ran got = run({"import", c.file.string(), "--out", (tmp / fmt::format("b{}", n++)).string(), "--delimiter",
                   c.spelling});
    if (!c.error.empty()) {
      EXPECT_EQ(got.status, 1);
      EXPECT_NE(got.err.find(c.error), std::string::npos) << got.err;
      continue;
    }
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.err.find(c.said), std::string::npos) << got.err;
    std::string const option = c.spelling == " " ? "space" : c.spelling;
    EXPECT_NE(got.err.find(fmt::format("as --delimiter {} gives", option)), std::string::npos) << got.err;
  }
}

// A failed import into a new nested destination leaves none of the folders
// made for it; an existing parent stays.
TEST(ImportCommand, AFailedImportLeavesNoFoldersItMade) {
  Scratch tmp;
  fs::path const input = tmp / "ragged.txt";
  {
    std::ofstream out(input);
    out << "a b\n";
    for (int i = 0; i < 3000; ++i) out << "n" << i << " m" << i << "\n";
    out << "x y z w v u t\n";
  }
  Ran failed = run({"import", input.string(), "--out", (tmp / "new" / "deeper" / "b").string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("7 columns where the file has 2"), std::string::npos) << failed.err;
  EXPECT_FALSE(fs::exists(tmp / "new"));
  fs::create_directories(tmp / "kept");
  EXPECT_EQ(run({"import", input.string(), "--out", (tmp / "kept" / "b").string()}).status, 1);
  EXPECT_TRUE(fs::is_empty(tmp / "kept"));
}

// A dropped record is reported with its position as an integer.
TEST(ImportCommand, DiagnosticSamplesCarryIntegerLocations) {
  Scratch tmp;
  auto write = [&](std::string const& name, std::string const& text) {
    std::ofstream(tmp / name, std::ios::binary) << text;
  };
  write("nodes.csv", "id\na\nb\na\n");
  write("edges.csv", "s,t\na,b\n");
  write("graph.json",
        R"({"format": "property-graph-table-set", "format_version": 1, "directed": true,)"
        R"( "duplicate_id_policy": "keep-first",)"
        R"( "nodes": {"path": "nodes.csv", "format": "csv", "id": {"field": "id", "type": "utf8"}},)"
        R"( "edges": {"path": "edges.csv", "format": "csv", "source": "s", "target": "t"}})");
  Ran imported = run({"import", (tmp / "graph.json").string(), "--out", (tmp / "b").string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("      \"location\": 4,\n"), std::string::npos) << imported.out;
  auto report = json::parse(imported.out);
  ASSERT_TRUE(report.has_value()) << imported.out;
  json::Value const& sample = report->find("samples")->as_array()->at(0);
  EXPECT_EQ(*sample.find("location"), json::Value(std::uint64_t{4}));
  EXPECT_EQ(*sample.find("kind")->as_string(), "duplicate_dropped");
}

// The program as a child with `input` on its standard input through a pipe
// that another thread fills, after `delay`; none when it could not be
// started.
std::optional<Ran> run_with_standard_input(std::vector<std::string> words, std::string input, fs::path const& dir,
                                           std::chrono::milliseconds delay = {}) {
  words.insert(words.begin(), ORBEL_GRAPH_BIN);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const std::string out = (dir / "child.out").string(), err = (dir / "child.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (spawned != 0) {
    ::close(fds[1]);
    return std::nullopt;
  }
  std::thread writer([fd = fds[1], input = std::move(input), delay] {
    std::this_thread::sleep_for(delay);
    std::size_t at = 0;
    while (at < input.size()) {
      ssize_t put = ::write(fd, input.data() + at, input.size() - at);
      if (put <= 0) break;  // the child ended without reading it all
      at += static_cast<std::size_t>(put);
    }
    ::close(fd);
  });
  int status = 0;
  ::waitpid(pid, &status, 0);
  writer.join();
  auto slurp = [](std::string const& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

// Through a pipe the report's seconds count the copy of standard input too:
// an input that takes its time to arrive is part of the import's time.
TEST(ImportCommand, SecondsThroughAPipeCountTheCopy) {
  Scratch tmp;
  for (std::string const text : {"a b\nb c\n", "graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 ] ]\n"}) {
    SCOPED_TRACE(text);
    std::string const bundle = (tmp / fmt::format("b{}", text.size())).string();
    auto imported = run_with_standard_input({"import", "-", "--out", bundle}, text, tmp.path(),
                                            std::chrono::milliseconds(2000));
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->status, 0) << imported->err;
    std::string const all = imported->out + imported->err;
    auto const at = all.find("\"seconds\": ");
    ASSERT_NE(at, std::string::npos) << all;
    // The wait starts once the program is spawned, so the program sees it
    // less its own start-up; half of it is still far above an import of two
    // edges that left the copy out.
    EXPECT_GE(std::stod(all.substr(at + 11)), 1.0) << all;
  }
}

// "-" reads standard input once, whatever comes through it: the graph is
// the file's, and the bundle, the preview and the messages name it
// "standard input". Nothing through it is an error, never an empty bundle.
TEST(ImportCommand, StandardInputAsDashImportsAndPreviewsTheGraphItCarries) {
  ::signal(SIGPIPE, SIG_IGN);
  Scratch tmp;
  auto file_text = [](std::string const& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  struct Case {
    std::string file;
    std::string nodes_line;
    std::vector<std::string> preview_lines;
  };
  const Case cases[] = {
      {"formats/triangle.graphml", "nodes       3", {"\"format\": \"graph-ml\"", "\"gzip\": false"}},
      {"konect.txt.gz", "nodes       3", {"\"kind\": \"edge-list\"", "\"gzip\": true"}},
      {"edges.csv", "nodes       3", {"\"kind\": \"edge-list\"", "\"path\": \"standard input\""}},
  };
  int serial = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bundle = (tmp.path() / fmt::format("b{}", ++serial)).string();
    auto imported = run_with_standard_input({"import", "-", "--out", bundle}, file_text(kData + c.file), tmp.path());
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->status, 0) << imported->err;
    auto info = run({"info", bundle});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(c.nodes_line), std::string::npos) << info.out;
    EXPECT_NE(file_text(bundle + "/manifest.json").find("\"standard input\""), std::string::npos);
    auto previewed = run_with_standard_input({"preview", "-"}, file_text(kData + c.file), tmp.path());
    ASSERT_TRUE(previewed);
    ASSERT_EQ(previewed->status, 0) << previewed->err;
    for (auto const& line : c.preview_lines) EXPECT_NE(previewed->out.find(line), std::string::npos) << line;
    EXPECT_EQ(previewed->out.find("orbel-preview-"), std::string::npos) << previewed->out;
  }
  for (char const* command : {"import", "preview"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> words{command, "-"};
    if (std::string(command) == "import") words.insert(words.end(), {"--out", (tmp.path() / "empty").string()});
    auto empty = run_with_standard_input(words, "", tmp.path());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 1);
    EXPECT_NE(empty->err.find("standard input is empty"), std::string::npos) << empty->err;
    EXPECT_FALSE(fs::exists(tmp.path() / "empty"));
  }
  // No copy is left beside the destination or in the temporary folder.
  for (auto const& entry : fs::directory_iterator(tmp.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".orbel-import")) << entry.path();
}

}  // namespace
}  // namespace orbel::cli
