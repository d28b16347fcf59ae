/*
 * Feeds small Pajek texts through read_pajek and compares the calls its Recorder receives, in
 * order, or the error it returns. read_text writes the text to a temporary file and hands back
 * recorder and status together. The tests cover accepted syntax, the kind and message of refusals,
 * and the memory a huge declared vertex count takes. That last one runs in a forked child, so its
 * address-space limit does not bind the other tests.
 */
#include "import/pajek.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "graph_file_recorder.hpp"
#include "test_util.hpp"

namespace orbel::import {
namespace {

using testing::Recorder;
using testing::TempDir;
using Calls = std::vector<std::string>;

struct Read {
  Recorder rec;
  core::Status status;
};

Read read_text(TempDir const& dir, std::string const& text, std::string const& name = "g.net") {
  Read r;
  r.status = read_pajek(dir.write(name, text), make_byte_counter(), r.rec);
  return r;
}

TEST(ReadPajek, VerticesArcsAndUnlistedVertices) {
  TempDir dir;
  // Vertex 3 is declared but has no line, so its node call follows the listed ones. The label `2`
  // equals its vertex number and is not recorded as a label.
  auto r = read_text(dir,
                     "% a comment\r\n*Vertices 3\r\n1 \"Alpha\" 0.1 0.2 0.5\r\n2 \"2\"\r\n\r\n   *Arcs :1 \"rel\"\r\n"
                     "1 2 1.5\r\n2 3\r\n  % indented comment\n");
  ASSERT_TRUE(r.status) << r.status.error().display();
  EXPECT_EQ(r.rec.calls, (Calls{
                             "key node @label label utf8 -",
                             "key edge @weight weight f64 -",
                             "node 1 @label=Alpha:1 @(0.1,0.2)",
                             "node 2",
                             "node 3",
                             "edge 1>2 @weight=1.5:0 d1",
                             "edge 2>3 d1",
                         }));
}

TEST(ReadPajek, SectionsListsLabelsAndWeights) {
  TempDir dir;
  // The expected calls fix several readings: `005` is vertex 5, `x y` are no coordinates, and the
  // weight `word` leaves its edge without one. In a list section the first vertex joins each later
  // one, so `1 2 3` gives 1>2 and 1>3, while a lone `5` gives no edge.
  auto r = read_text(dir,
                     "*Network test\n*vertices +5 2\n4 \"New York\" x y\n005 a\"b c\"d 1 2\n"
                     "*EDGES\n1 2 word\n3 4 -2e1 9\n*Edgeslist\n1 2 3\n5\n*arcslist\n2 1\n");
  ASSERT_TRUE(r.status) << r.status.error().display();
  EXPECT_EQ(r.rec.only("node"), (Calls{"node 4 @label=New York:1", "node 5 @label=ab cd:1 @(1,2)", "node 1", "node 2",
                                       "node 3"}));
  EXPECT_EQ(r.rec.only("edge"),
            (Calls{"edge 1>2 d0", "edge 3>4 @weight=-2e1:0 d0", "edge 1>2 d0", "edge 1>3 d0", "edge 2>1 d1"}));
}

TEST(ReadPajek, EmptyNetworkIsNotAnError) {
  TempDir dir;
  auto r = read_text(dir, "*Vertices 0\n*Arcs\n");
  ASSERT_TRUE(r.status);
  EXPECT_TRUE(r.rec.only("node").empty());
  EXPECT_TRUE(r.rec.only("edge").empty());
}

TEST(SplitPajekTokens, QuotesToggleAnywhere) {
  std::vector<std::string> out;
  split_pajek_tokens("a\"b c\"d", out);
  EXPECT_EQ(out, (Calls{"ab cd"}));
  // `out` still holds the token of the first call, so this also shows that a call replaces its
  // contents.
  split_pajek_tokens("1 \"\" x\u00A0y", out);  // no-break space separates too
  EXPECT_EQ(out, (Calls{"1", "", "x", "y"}));
}

TEST(ReadPajek, ErrorsCarryTheLineAndKind) {
  struct Case {
    std::string text;
    core::CoreError::Kind kind;
    std::string message;  // after "<path>"
  };
  using K = core::CoreError::Kind;
  // A whole number past 4294967295 is LimitExceeded even when it fits no 64-bit integer; text that
  // is no whole number is a Format error, its echo cut to 40 characters here. Line numbers count
  // from 1, and the missing section, which no line is to blame for, has none.
  const Case cases[] = {
      {"1 2\n", K::Format, ":1: data before *Vertices"},
      {"*Network\n1\n", K::Format, ":2: data before *Vertices"},
      {"*Vertices\n", K::Format, ":1: *Vertices needs a count: the number of vertices, as in `*Vertices 34`"},
      {"*Vertices -3\n", K::Format, ":1: *Vertices -3: the count of vertices cannot be negative"},
      {"*Vertices 99999999999999999999\n", K::LimitExceeded,
       ":1: *Vertices 99999999999999999999 exceeds the node limit (4294967295)"},
      {"*Vertices 4294967296\n", K::LimitExceeded, ":1: *Vertices 4294967296 exceeds the node limit (4294967295)"},
      {"*Vertices 3.5\n", K::Format, ":1: *Vertices `3.5`: the count of vertices must be a whole number"},
      {"*Vertices " + std::string(100, '7') + "x\n", K::Format,
       ":1: *Vertices `" + std::string(40, '7') + "…`: the count of vertices must be a whole number"},
      {"*Vertices 3\n1 \"a\"\n2 \"\xC3\x28\"\n", K::Format,
       ":3: the line is not valid UTF-8 (a Pajek file is read as UTF-8 text)"},
      {"*Vertices 3\n*Arcs\n1 2\n2 3 \xFF\n", K::Format,
       ":4: the line is not valid UTF-8 (a Pajek file is read as UTF-8 text)"},
      {"*Vertices 5\n*Matrix\n", K::Unsupported, ":2: Pajek section *matrix is not supported"},
      {"*Vertices 5\n0\n", K::Format, ":2: vertex `0` is not a number between 1 and 5"},
      {"*Vertices 5\n*Arcs\n1 9\n", K::Format, ":3: vertex `9` is not a number between 1 and 5"},
      {"*Vertices 5\n2\n02\n", K::Format, ":3: vertex 2 is listed twice"},
      {"*Vertices 5\n5\n1\n3\n5\n", K::Format, ":5: vertex 5 is listed twice"},
      {"*Vertices 5\n*Edges\n1\n", K::Format, ":3: an arc or edge needs two vertices"},
      {"*Network x\n", K::Format, ": no *Vertices section"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    auto r = read_text(dir, c.text, "bad.net");
    ASSERT_FALSE(r.status) << c.text;
    EXPECT_EQ(r.status.error().kind(), c.kind) << c.text;
    EXPECT_EQ(r.status.error().text(), core::path_text(dir.path() / "bad.net") + c.message) << c.text;
  }
}

// A few bytes may declare billions of vertices; what the reader keeps grows
// with the vertices actually listed. Run in a child whose address space is
// capped at 1 GiB, far below the 4 GB a byte per declared vertex would take.
TEST(ReadPajek, AHugeDeclaredCountCostsNothingUntilListed) {
  TempDir dir;
  // The second *Vertices replaces the count of 3, as the range in the expected message shows.
  // `30.0` then fails as a vertex number, which ends the read with a known error.
  auto const path = dir.write("huge.net", "*vertices 3\n*Vertices 4000000002 b\n30.0 0.0 ellipse\n");
  pid_t const child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit const cap{1ull << 30, 1ull << 30};
    setrlimit(RLIMIT_AS, &cap);
    Recorder rec;
    auto const status = read_pajek(path, make_byte_counter(), rec);
    bool const format_error =
        !status && status.error().kind() == core::CoreError::Kind::Format &&
        status.error().text().ends_with(":3: vertex `30.0` is not a number between 1 and 4000000002");
    // _exit runs no destructors or exit handlers, so the child leaves `dir` to the parent.
    _exit(format_error ? 0 : 1);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  // A child killed by a signal, such as an abort on a failed allocation, stops here, where it has
  // no exit status to read.
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the reader ran out of memory or misread the file";
}

}  // namespace
}  // namespace orbel::import
