// The knn command in the test process, with the built orbel-graph as its
// layout child: the printed lines, the tables folder beside the bundle, the
// destination rules before anything is read, a failing child, and a relative
// --out that begins with "-".

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/file_size_limit.hpp"
#include "cli/parse.hpp"
#include "cli/run.hpp"
#include "cli/run_fixture.hpp"
#include "core/random.hpp"
#include "import/knn.hpp"
#include "import/knn_tables.hpp"
#include "import/vector_tables_util.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
namespace kt = import::knn_tables;
using testing::run;
using Scratch = testing::ScratchDir;

// Runs the knn command through the real parser and dispatcher inside the test process, then checks
// the outcome, the printed text and the files left on disk. A test writes or picks a table, hands
// the words to `knn()`, and often reads the finished bundle back with `run()` to see what was
// stored. Unless --no-layout is given, a successful import is followed by a second program that
// computes the layout. Its path travels in the command context, so a test can put another program
// in its place to make that step fail.
std::filesystem::path const kProgram = ORBEL_GRAPH_BIN;

// 60 documents with 4-dimensional embeddings, a title and a rank.
fs::path write_vectors(fs::path const& dir) {
  // The fixed seed gives the same vectors on each run, so a failure can be repeated.
  core::Xoshiro256 rng(60);
  std::vector<double> values;
  std::vector<std::optional<std::string>> ids, titles;
  std::vector<std::optional<std::int64_t>> ranks;
  for (int r = 0; r < 60; ++r) {
    // Values lie row after row, four to a row, which is the flat order `fixed_list` is given with
    // width 4: 240 numbers for 60 rows.
    for (int d = 0; d < 4; ++d) values.push_back(rng.unit() * 2 - 1);
    ids.push_back("doc-" + std::to_string(r));
    // Rows 0, 7, 14 and so on up to 56 have no title. The other titles hold a comma, which a CSV
    // table can keep in one field only by quoting it.
    titles.push_back(r % 7 == 0 ? std::nullopt : std::optional<std::string>("title, " + std::to_string(r)));
    ranks.push_back(r);
  }
  auto path = dir / "vectors.arrow";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a test opens it.
  std::ofstream(path, std::ios::binary)
      << kt::file({{kt::utf8("doc_id", ids), kt::fixed_list("embedding", 4, values), kt::utf8("title", titles),
                    kt::int64("rank", ranks)}});
  return path;
}

// What the command returned, beside the text it wrote to each of its two streams.
struct Outcome {
  CommandOutcome outcome;
  std::string out, err;
};

// The command through the dispatcher, with `program` as the layout child.
Outcome knn(std::vector<std::string> words, std::optional<fs::path> program = kProgram) {
  // The parser takes a whole command line, so the program name and the subcommand go in front of
  // the test's own words.
  words.insert(words.begin(), {"orbel-graph", "knn"});
  ParseOutcome parsed = parse_command_line(words);
  // The words must parse, because the record is taken out of `parsed.cli` below.
  EXPECT_TRUE(parsed.cli) << parsed.err;
  std::ostringstream out, err;
  CommandContext context{out, err, std::chrono::steady_clock::now()};
  context.program = std::move(program);
  auto outcome = dispatch(std::move(*parsed.cli), context);
  return {std::move(outcome), out.str(), err.str()};
}

// A success gives an empty string, so a test may stream this after either outcome without asking
// for an error that is not there.
std::string error_text(CommandOutcome const& o) { return o ? std::string() : error_report(o.error()); }

TEST(KnnCommand, NoLayoutImportsAndPrintsItsLines) {
  Scratch tmp;
  auto input = write_vectors(tmp.path());
  auto out = tmp.path() / "docs.orbel";
  auto ran = knn({input.string(), "--out", out.string(), "--vector", "embedding", "--id", "doc_id", "--k", "5",
                  "--no-layout"});
  ASSERT_TRUE(ran.outcome) << error_text(ran.outcome) << ran.err;
  auto const tables = tmp.path() / "docs.knn-tables";
  EXPECT_NE(ran.err.find("60 rows × 4 dims → "), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find(" kNN edges in "), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("s; tables staged for " + tables.string() + "\n"), std::string::npos) << ran.err;
  // The import line, then the closing line, and nothing of a layout.
  auto const imported = ran.err.find("imported " + out.string() + "\n");
  // This has to stop the test on a miss: `substr` below throws when it is given `npos`.
  ASSERT_NE(imported, std::string::npos) << ran.err;
  // The search starts at the import line, so a closing line printed before it would not count.
  EXPECT_TRUE(ran.err.substr(imported).find("\nelapsed ") != std::string::npos) << ran.err;
  EXPECT_TRUE(fs::exists(tables / "manifest.json"));
  EXPECT_TRUE(fs::exists(tables / "nodes.csv"));
  // The tables belong beside the bundle, `docs.orbel` giving `docs.knn-tables`, and not inside it.
  EXPECT_FALSE(fs::exists(out / "knn-tables"));

  auto info = run({"info", out.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("nodes       60\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("directed    false\n"), std::string::npos) << info.out;
  auto layouts = run({"layouts", out.string()});
  EXPECT_EQ(layouts.out, "no layouts computed\n");
}

TEST(KnnCommand, DestinationRulesHoldBeforeTheTableIsRead) {
  Scratch tmp;
  auto input = write_vectors(tmp.path());
  auto bundle = tmp.path() / "b.orbel";
  // This run only makes a real bundle for the cases below to collide with.
  ASSERT_TRUE(knn({input.string(), "--out", bundle.string(), "--vector", "embedding", "--k", "3", "--no-layout"})
                  .outcome);
  auto plain = tmp.path() / "plain";
  fs::create_directories(plain);
  std::ofstream(plain / "keep.txt") << "mine";
  // The first run left its own tables folder. Without this removal the loop could not tell it from
  // one made by the refused run.
  fs::remove_all(tmp.path() / "b.knn-tables");

  struct Case {
    fs::path out;
    bool force;
    std::string message;
  };
  // The tables folder is named from --out with its extension exchanged, so `t.knn-tables` would be
  // both the bundle and its tables. A trailing slash or --force must not get past that rule, and
  // --force must not open a folder of foreign files either.
  for (auto const& c : std::vector<Case>{
           {bundle, false, "already exists"},
           {plain, false, "is a folder that holds files and is no Orbel dataset"},
           {plain, true, "is neither empty nor an Orbel dataset; refusing to replace it"},
           {tmp.path() / "t.knn-tables", false, "is the name of its own tables folder"},
           {tmp.path() / "t.knn-tables/", true, "is the name of its own tables folder"},
       }) {
    // The input does not exist: the destination must be refused first.
    std::vector<std::string> words{(tmp.path() / "absent.arrow").string(), "--out", c.out.string(), "--vector", "v"};
    if (c.force) words.push_back("--force");
    auto ran = knn(words);
    ASSERT_FALSE(ran.outcome) << c.out;
    // The absent input would give an error of its own, so finding this text shows which check came
    // first.
    EXPECT_NE(error_text(ran.outcome).find(c.message), std::string::npos) << error_text(ran.outcome);
    EXPECT_FALSE(fs::exists(import::knn_tables_dir(c.out))) << c.out;
  }
  // The user's file outlives both refusals, the one under --force included.
  EXPECT_TRUE(fs::exists(plain / "keep.txt"));

  // --force over an Orbel bundle replaces it.
  auto again = knn({input.string(), "--out", bundle.string(), "--vector", "embedding", "--k", "0", "--no-layout",
                    "--force"});
  ASSERT_TRUE(again.outcome) << error_text(again.outcome);
  EXPECT_NE(again.err.find("60 rows × 4 dims → 0 kNN edges"), std::string::npos) << again.err;
  auto info = run({"info", bundle.string()});
  EXPECT_NE(info.out.find("edges       0\n"), std::string::npos) << info.out;
}

TEST(KnnCommand, AFailingChildLeavesTheImportedBundle) {
  Scratch tmp;
  auto input = write_vectors(tmp.path());
  auto out = tmp.path() / "docs";
  // `/bin/false` starts, does nothing and exits with a failure status, so the import is complete
  // when the layout step fails.
  auto ran = knn({input.string(), "--out", out.string(), "--vector", "embedding"}, fs::path("/bin/false"));
  ASSERT_FALSE(ran.outcome);
  EXPECT_EQ(error_text(ran.outcome), "Error: graph-NE layout failed; the bundle is imported\n");
  // After a finished import the tables folder stays, although the command as a whole reports an
  // error.
  EXPECT_TRUE(fs::exists(tmp.path() / "docs.knn-tables" / "edges.csv"));
  auto info = run({"info", out.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("nodes       60\n"), std::string::npos) << info.out;

  // Here the child cannot be started at all, and the error must name the path that was tried.
  auto missing = knn({input.string(), "--out", (tmp.path() / "other").string(), "--vector", "embedding"},
                     fs::path("/nonexistent/orbel-graph"));
  ASSERT_FALSE(missing.outcome);
  EXPECT_NE(error_text(missing.outcome).find("/nonexistent/orbel-graph"), std::string::npos)
      << error_text(missing.outcome);
}

// A run that fails before its import takes its tables folder away (here
// the file-size limit stops the first table file).
TEST(KnnCommand, AFailedRunLeavesNoTablesFolder) {
  Scratch tmp;
  auto input = write_vectors(tmp.path());
  // The input is written before the limit is set, since the limit would cut that file short too.
  testing::FileSizeLimit limit(64);
  auto ran = knn({input.string(), "--out", (tmp.path() / "v.orbel").string(), "--vector", "embedding", "--no-layout"});
  // Lifted before the checks, so that a failure message going to a file is not cut off by the
  // limit.
  limit.lift();
  EXPECT_FALSE(ran.outcome);
  EXPECT_FALSE(fs::exists(tmp.path() / "v.knn-tables")) << ran.err;
  EXPECT_FALSE(fs::exists(tmp.path() / "v.orbel"));
}

// Both table readers seek, so a table through a pipe or from a device is
// refused before it is read, with what to give instead.
TEST(KnnCommand, ATableThatCanBeReadOnlyOnceIsRefused) {
  Scratch tmp;
  auto input = write_vectors(tmp.path());
  std::ifstream in(input, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Small enough for the pipe's buffer: no writer needs to wait.
  ASSERT_LT(bytes.str().size(), 60000u);
  // One thread holds both ends of the pipe, so a write that did not fit would block for ever. The
  // write end is closed next, so a reader would meet the end of the data and not wait for more.
  ASSERT_EQ(::write(fds[1], bytes.str().data(), bytes.str().size()), static_cast<ssize_t>(bytes.str().size()));
  ::close(fds[1]);
  // `/dev/fd/N` names a descriptor of the calling process. It works here because the command runs
  // in the test process, where the read end is still open.
  for (std::string const& path : {"/dev/fd/" + std::to_string(fds[0]), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    auto ran = knn({path, "--out", (tmp.path() / "v.orbel").string(), "--vector", "embedding", "--no-layout"});
    ASSERT_FALSE(ran.outcome);
    EXPECT_NE(error_text(ran.outcome).find(path + " is a pipe, standard input or a device: knn reads its Parquet or "
                                                  "Arrow table by seeking in it, so give the table as a file"),
              std::string::npos)
        << error_text(ran.outcome);
    EXPECT_FALSE(fs::exists(tmp.path() / "v.orbel"));
  }
  ::close(fds[0]);
}

// Runs in `dir` and restores the working directory after.
struct InDirectory {
  // The old directory is saved in the initializer list, before the body changes it.
  explicit InDirectory(fs::path const& dir) : before(fs::current_path()) { fs::current_path(dir); }
  // The destructor also runs when an ASSERT leaves the test early, so later tests do not start in
  // a deleted folder.
  ~InDirectory() { fs::current_path(before); }
  fs::path before;
};

TEST(KnnCommand, TheChildLaysOutTheBundle) {
  Scratch tmp;
  auto input = write_vectors(tmp.path());
  {
    // A relative --out that looks like an option reaches the child whole.
    InDirectory here(tmp.path());
    // The child inherits the working directory, so the relative path means the same bundle to both
    // programs.
    auto ran = knn({input.string(), "--out", "./-odd.orbel", "--vector", "embedding", "--id", "doc_id", "--metric",
                    "euclidean"});
    ASSERT_TRUE(ran.outcome) << error_text(ran.outcome) << ran.err;
    EXPECT_NE(ran.err.find("\nelapsed "), std::string::npos) << ran.err;
  }
  // The working directory is restored by now, so the bundle is named by its full path.
  auto const out = tmp.path() / "-odd.orbel";
  EXPECT_TRUE(fs::exists(tmp.path() / "-odd.knn-tables" / "manifest.json"));
  auto layouts = run({"layouts", out.string()});
  ASSERT_EQ(layouts.status, 0) << layouts.err;
  EXPECT_NE(layouts.out.find("graph-ne"), std::string::npos) << layouts.out;
}

TEST(KnnCommand, AParquetTableEndToEnd) {
  ORBEL_REQUIRE_VECTOR_FIXTURES();
  Scratch tmp;
  auto out = tmp.path() / "fixture.orbel";
  // There is no --no-layout here, so one command covers reading the Parquet file, the import and
  // the layout child.
  auto ran = knn({(import::vector_test::fixtures() / "zstd-v2-dict.parquet").string(), "--out", out.string(),
                  "--vector", "vec", "--id", "id", "--k", "4"});
  ASSERT_TRUE(ran.outcome) << error_text(ran.outcome) << ran.err;
  EXPECT_NE(ran.err.find("100 rows × 4 dims → "), std::string::npos) << ran.err;
  auto layouts = run({"layouts", out.string()});
  EXPECT_NE(layouts.out.find("graph-ne"), std::string::npos) << layouts.out;
}

// A Parquet file DuckDB wrote (its padded bit-packed runs included) imports;
// rows without a usable vector are told in a line of their own.
TEST(KnnCommand, DuckDbParquetAndRowsWithoutVectors) {
  Scratch tmp;
  auto duck = knn({(fs::path(ORBEL_TEST_DATA) / "import" / "duckdb-zstd-v2.parquet").string(), "--out",
                   (tmp.path() / "duck.orbel").string(), "--vector", "vec", "--id", "id", "--k", "4", "--no-layout"});
  ASSERT_TRUE(duck.outcome) << error_text(duck.outcome) << duck.err;
  EXPECT_NE(duck.err.find("300 rows × 3 dims → "), std::string::npos) << duck.err;
  // The line about rows without vectors must be absent when there are none; the next table is the
  // case where it must appear.
  EXPECT_EQ(duck.err.find("no kNN edges"), std::string::npos) << duck.err;

  auto input = tmp.path() / "holes.arrow";
  // The first list holds offsets into the second, and the third says which rows are valid. Row 0
  // is values 0 to 2, {1, 0}; row 1 is {0, 1}; row 2 is null and empty; row 3 is {0, 0}; row 4 is
  // {1, 1}. Rows 2 and 3 are the two without a usable vector.
  std::ofstream(input, std::ios::binary) << kt::file(
      {{kt::float_list("v", {0, 2, 4, 4, 6, 8}, {1, 0, 0, 1, 0, 0, 1, 1}, {true, true, false, true, true}),
        kt::date("seen", 5)}});
  auto holes = knn({input.string(), "--out", (tmp.path() / "holes.orbel").string(), "--vector", "v", "--no-layout"});
  ASSERT_TRUE(holes.outcome) << error_text(holes.outcome) << holes.err;
  EXPECT_NE(holes.err.find("\n2 rows have a null or all-zero vector, so they have no kNN edges\n"), std::string::npos)
      << holes.err;
  // A column the node table cannot hold is told, not dropped in silence.
  EXPECT_NE(holes.err.find("\nleft out a column of a type the node table cannot hold (timestamps, lists, binary …): "
                           "`seen`\n"),
            std::string::npos)
      << holes.err;
  // The DuckDB table has no column that must be left out, so the notice may not appear for it.
  EXPECT_EQ(duck.err.find("left out"), std::string::npos) << duck.err;
  // All five rows become nodes: a row without a usable vector loses its edges, not its place in
  // the graph.
  auto info = run({"info", (tmp.path() / "holes.orbel").string()});
  EXPECT_NE(info.out.find("nodes       5\n"), std::string::npos) << info.out;
}

}  // namespace
}  // namespace orbel::cli
