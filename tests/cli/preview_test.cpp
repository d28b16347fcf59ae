/*
 * Runs the preview command inside the test process, with string streams in place of the standard
 * ones, and checks its exit status, its JSON report and its messages. Most tests parse the report
 * and compare single members as compact text, so an expected value can be written as a literal.
 * Inputs come from the test data folder, from files written to a scratch folder, or from a device
 * and a pipe that can be read only once. In that last case a second thread feeds the pipe, and the
 * order of reading, draining and joining matters.
 */
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "cli/preview_report.hpp"
#include "cli/run.hpp"
#include "core/json/json.hpp"
#include "store/bundle_fixture.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

// Ends in a slash, so a file name can be appended directly.
const std::string kData = std::string(ORBEL_TEST_DATA) + "/cli/";

struct Printed {
  int status;
  std::string out, err;
};

// Goes through run_cli and so covers reading the words as well as the command. The two streams are
// kept apart because notes may accompany a report that is still valid JSON.
Printed preview(std::vector<std::string> extra) {
  std::vector<std::string> words{"orbel-graph", "preview"};
  words.insert(words.end(), extra.begin(), extra.end());
  std::ostringstream out, err;
  int status = run_cli(words, out, err);
  return {status, out.str(), err.str()};
}

// Expects success and a single object closed by one newline. If the text does not parse, the
// failure is recorded and a default value is returned.
json::Value printed_json(Printed const& p) {
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_TRUE(p.out.ends_with("}\n"));
  auto v = json::parse(p.out);
  EXPECT_TRUE(v.has_value()) << p.out;
  return v.value_or(json::Value());
}

// Follows the keys down from the root and returns the member as text. Strings come back without
// quotes, everything else as compact JSON, so the string `true` and the boolean look alike. A
// missing member gives `<absent>`, which keeps it apart from a JSON null, written `null`.
std::string text_at(json::Value const& v, std::initializer_list<std::string_view> keys) {
  json::Value const* at = &v;
  for (auto k : keys) {
    // Once a key is missing the pointer stays null for the remaining keys.
    at = at ? at->find(k) : nullptr;
  }
  if (!at) return "<absent>";
  if (auto const* s = at->as_string()) return *s;
  auto t = json::write_compact(*at);
  return t.value_or("<unwritable>");
}

TEST(Preview, EdgeListWithATableView) {
  json::Value v = printed_json(preview({kData + "edges.csv"}));
  EXPECT_EQ(text_at(v, {"kind"}), "edge-list");
  EXPECT_EQ(text_at(v, {"dialect", "delimiter"}), "comma");
  EXPECT_EQ(text_at(v, {"dialect", "header"}), R"(["src","dst","weight"])");
  EXPECT_EQ(text_at(v, {"dialect", "directed_hint"}), "null");
  EXPECT_EQ(text_at(v, {"directed"}), "true");
  EXPECT_EQ(text_at(v, {"directed_from"}), "the default for edge lists");
  EXPECT_EQ(text_at(v, {"estimated_edges"}), "3") << "three edge lines under the header";
  // The sample holds four rows because it includes the header, while the edge estimate and the
  // sampled records count the three data rows.
  EXPECT_EQ(text_at(v, {"sample"}), R"([["src","dst","weight"],["a","b","1.5"],["b","c","2"],["c","a","0.5"]])");
  EXPECT_EQ(text_at(v, {"table", "roles"}), R"({"source":"src","target":"dst"})");
  EXPECT_EQ(text_at(v, {"table", "sampled_records"}), "3");
  EXPECT_EQ(text_at(v, {"table", "delimiter"}), ",");
  EXPECT_EQ(text_at(v, {"table", "provisional"}), "true");
  // The nested table view carries no kind of its own. When the table is the whole report, as for
  // `nodes.jsonl` below, the kind stands at the root.
  EXPECT_EQ(text_at(v, {"table", "kind"}), "<absent>");
  EXPECT_EQ(text_at(v, {"table", "columns"}),
            R"([{"distinct":3,"empties":0,"name":"src","nulls":0,"proposed":"utf8","samples":["a","b","c"]},)"
            R"({"distinct":3,"empties":0,"name":"dst","nulls":0,"proposed":"utf8","samples":["b","c","a"]},)"
            R"({"distinct":3,"empties":0,"name":"weight","nulls":0,"proposed":"float64","samples":["1.5","2","0.5"]}])");
  // Keys in byte order: "dialect" before "directed" before "directed_from".
  auto d = v.as_object()->members();
  ASSERT_GE(d.size(), 3u);
  EXPECT_EQ(d[0].first, "dialect");
  EXPECT_EQ(d[1].first, "directed");
  EXPECT_EQ(d[2].first, "directed_from");
}

TEST(Preview, DirectionHintsCommentsAndOtherKinds) {
  json::Value konect = printed_json(preview({kData + "konect.txt"}));
  EXPECT_EQ(text_at(konect, {"directed"}), "false");
  EXPECT_EQ(text_at(konect, {"directed_from"}), "from KONECT header `% sym`");
  EXPECT_EQ(text_at(konect, {"dialect", "comments"}), R"(["%"])");
  EXPECT_NE(konect.find("table"), nullptr);  // .txt reads as CSV for the table view

  // The argument is two characters, a backslash and a `t`, as typed in a shell, and is reported as
  // `tab`.
  json::Value plain = printed_json(preview({kData + "plain.edges", "--delimiter", "\\t"}));
  EXPECT_EQ(text_at(plain, {"dialect", "delimiter"}), "tab");
  EXPECT_EQ(text_at(plain, {"sample"}), R"([["1","2"],["2","3"]])");
  EXPECT_EQ(plain.find("table"), nullptr);

  json::Value lines = printed_json(preview({kData + "nodes.jsonl"}));
  EXPECT_EQ(text_at(lines, {"kind"}), "table");
  EXPECT_EQ(text_at(lines, {"format"}), "jsonl");
  EXPECT_EQ(text_at(lines, {"delimiter"}), "null");
  EXPECT_EQ(text_at(lines, {"sampled_records"}), "2");
  EXPECT_EQ(text_at(lines, {"roles"}), R"({"id":"id","label":"name"})");

  json::Value set = printed_json(preview({kData + "graph.json"}));
  // Two members in all, so anything added to this report shows up here.
  EXPECT_EQ(set.as_object()->size(), 2u);
  EXPECT_EQ(text_at(set, {"kind"}), "table-set");
}

TEST(Preview, RefusalsAreCommandErrors) {
  Printed bad = preview({kData + "edges.csv", "--delimiter", "Tab"});
  // The words were read without error and the command itself refused the value, hence status 1 and
  // not the 2 of a usage error. Names of delimiters match by case: `tab` is listed, `Tab` is
  // refused.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "Error: --delimiter `Tab`: use tab, comma, semicolon, pipe, space (one space between fields: two in a row "
            "hold an empty field) or whitespace (any run of spaces and tabs between fields)\n");

  Printed missing = preview({kData + "no-such-file.csv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
}

// A preview needs only an input's head: one that can be read only once is
// copied no further than a preview reads, whatever it holds (a device that
// never ends), and the report stands on that head.
TEST(Preview, AOnePassInputIsCopiedOnlyAsFarAsAPreviewReads) {
  Printed zeros = preview({"/dev/zero"});
  EXPECT_NE(zeros.err.find("note: /dev/zero holds more than 64 MiB; a preview reads no more of an input that can be "
                           "read only once"),
            std::string::npos)
      << zeros.err;

  // An edge list of 80 MiB through a pipe: the head gives its dialect.
  int fds[2];
  // This check comes before the thread starts. Between the start and the join no ASSERT may
  // return, since destroying a joinable thread ends the whole program.
  ASSERT_EQ(::pipe(fds), 0);
  // The writer needs its own thread: a pipe holds far less than 80 MiB, so writing blocks until
  // the other side reads.
  std::thread writer([fd = fds[1]] {
    std::string block;
    for (int i = 0; i < 65536; ++i) block += "n" + std::to_string(i) + ",m" + std::to_string(i % 977) + "\n";
    std::uint64_t written = 0;
    while (written < (80ull << 20)) {
      std::size_t at = 0;
      while (at < block.size()) {
        // A write to a pipe may take only part of the block. The loop continues from where it
        // stopped, and an interrupted call is repeated.
        ssize_t const put = ::write(fd, block.data() + at, block.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        at += static_cast<std::size_t>(put);
      }
      written += block.size();
    }
    ::close(fd);
  });
  // The path names the read end that is already open, so the command gets the pipe like any file.
  // Keeping that end open here spares the writer a broken pipe when the preview stops early.
  Printed piped = preview({"/dev/fd/" + std::to_string(fds[0])});
  // The rest of the input is drained here, so that the writer ends.
  char sink[1 << 16];
  // A read gives 0 once the writer has closed its end. Joining before this loop could wait forever
  // on a writer blocked by a full pipe.
  while (::read(fds[0], sink, sizeof sink) > 0) {
  }
  writer.join();
  ::close(fds[0]);
  auto report = printed_json(piped);
  EXPECT_EQ(text_at(report, {"kind"}), "edge-list");
  EXPECT_EQ(text_at(report, {"dialect", "delimiter"}), "comma");
  EXPECT_NE(piped.err.find("holds more than 64 MiB"), std::string::npos) << piped.err;
}

// The sniffer's advice names the import's options; preview takes only
// --delimiter, so the others are named as the import's.
TEST(Preview, AdviceNamesTheOptionsOfTheImport) {
  store::testing::ScratchDir dir;
  auto const two = dir.path() / "two.csv";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the preview opens it. The value `1,234` can mean 1.234 or 1234, so the command refuses
  // and asks for the decimal sign.
  std::ofstream(two) << "source;target;w\na;b;1,234\nb;c;5\n";
  Printed refused = preview({two.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("import with --decimal point or --decimal comma"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("pass --decimal"), std::string::npos) << refused.err;
  auto const semi = dir.path() / "semi.csv";
  // Each row has three semicolons and two commas, so both could separate fields. The preview
  // succeeds here and puts its advice into the report, with `pass` kept because it takes
  // `--delimiter` itself.
  std::ofstream(semi) << "a;b;1,5;Weber, Eva\nb;c;2,5;Roth, Jan\nc;a;0,5;Kunz, Ida\n";
  Printed shown = preview({semi.string()});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("pass --delimiter comma"), std::string::npos) << shown.out;
}

TEST(Preview, GraphFilesReportTheirScan) {
  Printed graph = preview({kData + "tiny.graphml"});
  ASSERT_EQ(graph.status, 0) << graph.err;
  // These fragments are searched in the raw output, so they also depend on the space after each
  // colon, unlike the members compared through text_at.
  for (auto const* member : {"\"kind\": \"graph\"", "\"format\": \"graph-ml\"", "\"nodes\": 1", "\"edges\": 0",
                             "\"directed\": true", "\"label\": null", "\"positions\": false"})
    EXPECT_NE(graph.out.find(member), std::string::npos) << member << " in " << graph.out;
}

}  // namespace
}  // namespace orbel::cli
