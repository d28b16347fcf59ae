/*
 * Checks the GML reader by the exact calls it makes on a recording sink and by the exact text of
 * its errors. Each input is written to a temporary directory, read through `read_gml`, and
 * returned as the recorded calls together with the final status; accepted files are compared by
 * their calls, rejected ones by error kind and message. The entity decoder is tested apart from
 * the reader, string in and string out.
 */
#include "import/gml.hpp"

#include <gtest/gtest.h>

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

Read read_text(TempDir const& dir, std::string const& text, std::string const& name = "g.gml") {
  Read r;
  r.status = read_gml(dir.write(name, text), make_byte_counter(), r.rec);
  return r;
}

TEST(ReadGml, NodesEdgesAttributesAndDirection) {
  TempDir dir;
  auto r = read_text(dir, R"(Creator "someone" Version [ a 1 ]
# a comment line
graph [
  directed 0
  node [ id 1 label "A" ]
  node [ id +7 score 2 graphics [ x 10 y -2.5 w 3 ] LabelGraphics [ text "t" ] ]
  node [ id "007" data [ a 1 ] label "x" label "y" ]
  edge [ source 1 target 2 weight 2.5 graphics [ width 2 ] ]
  edge [ id "e" source 2 target 1 value 1e400 ]
]
this text after the graph list is never read: [[[ "
)");
  ASSERT_TRUE(r.status) << r.status.error().display();
  // Unquoted `+7` arrives as 7, while quoted "007" keeps its zeros. 1e400 is beyond a double, so
  // it must travel as text. Notes about a node precede it, since the node is reported only once
  // its list has been read.
  EXPECT_EQ(r.rec.calls, (Calls{
                             "directed false directed 0",
                             "node 1 label=A:1",
                             "node 7 score=2:2 @(10,-2.5)",
                             "note node key `data` holds a list, which is skipped",
                             "note repeated key `label`: the first value is kept",
                             "node 007 label=x:1",
                             "edge 1>2 weight=2.5:3 d2",
                             "edge 2>1 #e value=1e400:3 d2",
                         }));
}

TEST(ReadGml, DirectedValuesAndGraphicsWithoutNumbers) {
  TempDir dir;
  // The first `directed` decides: 2 is non-zero, so the graph is directed, and the later "0" adds
  // no call. One quoted coordinate is enough to lose the position, although y is a number.
  auto r = read_text(dir, "graph [ directed 2 directed \"0\" node [ id 1 graphics [ x \"1\" y 2 ] ] ]");
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.rec.calls, (Calls{"directed true directed 2", "node 1"}));
}

TEST(DecodeGmlEntities, ReplacesKnownReferencesOnce) {
  struct Case {
    std::string in, out;
  };
  // Decoding is a single pass, so `&amp;lt;` ends as `&lt;` and not `<`. References to a surrogate
  // (D800) or past 10FFFF stay as written.
  const Case cases[] = {
      {"a&amp;b&#233;", "a&b\xC3\xA9"},
      {"&unknown;", "&unknown;"},
      {"&#xD800;", "&#xD800;"},
      {"&amp;lt;", "&lt;"},
      {"&#X41;&#x10FFFF;&#x110000;", "A\xF4\x8F\xBF\xBF&#x110000;"},
      {"& no semicolon within reach", "& no semicolon within reach"},
      {"&quot;&apos;&lt;&gt;", "\"'<>"},
  };
  for (auto const& c : cases) EXPECT_EQ(decode_gml_entities(c.in), c.out) << c.in;
}

TEST(ReadGml, ErrorsCarryTheLine) {
  struct Case {
    std::string text;
    std::string message;  // after "<path>:"
  };
  const Case cases[] = {
      {"Creator \"x\"\n", "2: no `graph [ \u2026 ]`"},
      {"1 graph [ ]", "1: unexpected Int(\"1\") before `graph`"},
      {"graph 1", "1: expected `[` after `graph`"},
      {"graph [\n node [ id 1 ]\n", "3: the graph list is not closed"},
      {"graph [ \"s\\\"\" ]", "1: expected a key, found Str(\"s\\\\\")"},
      {"graph [ node [ id 1 \n", "2: unterminated node or edge"},
      {"graph [ node [ label \"x\" ] ]", "1: a node has no `id`"},
      {"graph [ edge [ source 1 ] ]", "1: an edge lacks `source` or `target`"},
      {"graph [ node [ id 1 graphics [ x 1 ", "1: unterminated graphics"},
      {"graph [ node [ id 1 label ] ]", "1: key `label` has no value"},
      {"graph [ node [ id [ 1 ] ] ]", "1: key `id` has no value"},
      {"graph [ edge [ source 1 target [ x 2 ] ] ]", "1: key `target` has no value"},
      {"graph [ node [ id 1 x 1x ] ]", "1: `1x` is not a number"},
      {"graph [\f]", "1: unexpected byte 0x0C"},
      // graph-tool's boolean, written as the raw byte.
      {"graph [ node [ id 0 flag \x01 ] ]", "1: unexpected byte 0x01"},
      {"graph [ a \xe9 ]", "1: unexpected character `\xC3\xA9`"},
      {"graph [ a \"open\nstring", "2: unterminated string"},
      {"graph [ a \"\xff\" ]", "1: string is not UTF-8"},
      {"graph [ a [ b [ ] ", "1: unterminated list"},
      {"graph [ node [ 5 ] ]", "1: expected a key, found Int(\"5\")"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    auto r = read_text(dir, c.text, "bad.gml");
    ASSERT_FALSE(r.status) << c.text;
    EXPECT_EQ(r.status.error().kind(), core::CoreError::Kind::Format) << c.text;
    // `text()` is compared here because it leaves out the kind prefix that `display()` adds; the
    // kind is checked separately.
    EXPECT_EQ(r.status.error().text(), core::path_text(dir.path() / "bad.gml") + ":" + c.message) << c.text;
  }
}

}  // namespace
}  // namespace orbel::import
