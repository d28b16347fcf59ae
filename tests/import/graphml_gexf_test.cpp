/*
 * Writes small XML texts to a temporary directory and reads them back at two levels: the pull
 * reader's events, and the GraphML and GEXF readers' calls as a Recorder lists them. Expected
 * lists hold whole call sequences, so an extra, missing or reordered call fails too. Error cases
 * check the message, and for malformed XML the byte offset it names. The later tests repeat the
 * reads with small pieces, which must not change the outcome.
 */
#include "import/graphml_gexf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/xml_tokenizer.hpp"
#include "graph_file_recorder.hpp"
#include "test_util.hpp"

namespace orbel::import {
namespace {

using testing::Recorder;
using testing::TempDir;
using Calls = std::vector<std::string>;

// The recorder sits beside the status so that calls made before a failure can still be checked.
struct Read {
  Recorder rec;
  core::Status status;
};

// The options stay at their defaults, so the piece size is the readers' own. The file name matters
// for gzip input, which the tests give a .gz ending.
Read read_with(GraphFileReader reader, TempDir const& dir, std::string const& name, std::string const& text) {
  Read r;
  auto path = dir.write(name, text);
  r.status = reader(path, make_byte_counter(), r.rec, {});
  return r;
}

// Adds an XML declaration and the root element around the body, so cases that check byte offsets
// spell out their whole text instead.
std::string graphml(std::string_view body) {
  return "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">" + std::string(body) +
         "</graphml>";
}

TEST(XmlPullReader, TextResolvesReferencesAndKeepsUndeclaredEntities) {
  TempDir dir;
  auto path = dir.write("a.xml", "<a x='1 &amp; &#65;'>p&amp;q&#65;&#x42;&nbsp;\r\nr<![CDATA[<&>]]></a>");
  auto input = open_input(path, make_byte_counter());
  ASSERT_TRUE(input);
  XmlPullReader xml(std::move(*input));
  std::vector<std::string> seen;
  for (;;) {
    auto ev = xml.next();
    ASSERT_TRUE(ev) << ev.error().message;
    // The result holds a pointer to the event, hence the two dereferences. What the test needs is
    // copied into `seen` before the next call to next().
    auto const& e = **ev;
    if (e.type == XmlEventType::EndOfInput) break;
    switch (e.type) {
      case XmlEventType::StartTag: seen.push_back("<" + e.name + " x=" + e.attributes.at(0).value); break;
      case XmlEventType::Text: seen.push_back("t:" + e.text); break;
      case XmlEventType::CData: seen.push_back("c:" + e.text); break;
      case XmlEventType::EndTag: seen.push_back("/" + e.name); break;
      default: seen.push_back("?"); break;
    }
  }
  // `&#65;` and `&#x42;` become A and B, the undeclared `&nbsp;` stays as written, and the CR LF
  // pair becomes one line feed. CDATA arrives as an event of its own with `<&>` untouched.
  EXPECT_EQ(seen, (Calls{"<a x=1 & A", "t:p&qAB&nbsp;\nr", "c:<&>", "/a"}));
}

TEST(XmlPullReader, ReportsMalformedMarkupWithTheOffsetOfTheFailingEvent) {
  struct Case {
    std::string text;
    // Counts bytes before the event that fails, not before the faulty character. In `<a><b></a>`
    // two tags of 3 bytes precede the end tag, giving 6; in `<a>x & y</a>` the text starts at 3
    // although the `&` is at 5.
    std::uint64_t offset;
    std::string message;
  };
  const Case cases[] = {
      {"<a><b></a>", 6, "end tag </a> does not match <b>"},
      {"<a x='1' x='2'/>", 0, "attribute `x` is repeated"},
      {"<r><a x='&foo;'/></r>", 3, "attribute `x`: undeclared entity `&foo;` in an attribute value"},
      {"<a>ok</a>\xff", 9, "text is not UTF-8"},
      {"<a>x & y</a>", 3, "`&` that starts no reference"},
      {"<a><!-- never closed", 3, "unterminated comment"},
      {"<a x=1/>", 0, "attribute `x` has an unquoted value"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    auto input = open_input(dir.write("bad.xml", c.text), make_byte_counter());
    ASSERT_TRUE(input);
    XmlPullReader xml(std::move(*input));
    std::optional<XmlError> error;
    // Twenty events are more than any of these texts holds, so a reader that neither fails nor
    // ends stops here and fails the assertion below instead of looping on.
    for (int i = 0; i < 20 && !error; ++i) {
      auto ev = xml.next();
      if (!ev) error = ev.error();
      else if ((*ev)->type == XmlEventType::EndOfInput) break;
    }
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->offset, c.offset) << c.text;
    EXPECT_EQ(error->message, c.message) << c.text;
  }
}

TEST(XmlPullReader, ManyAttributesKeepTheirOrderAndARepeatIsFoundAtAnyPosition) {
  // Long attribute lists switch from a scan to a set of names: a repeat must
  // be found on either side of that switch and across it.
  auto tag = [](int count, int repeat_at, int repeats) {
    // Attribute i is named k followed by i, except at repeat_at, which takes the name of attribute
    // `repeats`. The value is i in each case, so tag(10, 9, 2) ends in k2='9'.
    std::string t = "<a";
    for (int i = 0; i < count; ++i) t += " k" + std::to_string(i == repeat_at ? repeats : i) + "='" + std::to_string(i) + "'";
    return t + "/>";
  };
  struct Case {
    int count, repeat_at, repeats;  // repeat_at < 0: all distinct
  };
  TempDir dir;
  // Lists of 10, 16 and 17 repeat an early name in their last attribute, the list of 40 repeats
  // the name right before it in the middle, and the last one repeats the first name 2999 places
  // later.
  for (Case c : {Case{3000, -1, 0}, Case{10, 9, 2}, Case{16, 15, 0}, Case{17, 16, 3}, Case{40, 20, 19},
                 Case{3000, 2999, 0}}) {
    auto input = open_input(dir.write("many.xml", tag(c.count, c.repeat_at, c.repeats)), make_byte_counter());
    ASSERT_TRUE(input);
    XmlPullReader xml(std::move(*input));
    auto ev = xml.next();
    if (c.repeat_at < 0) {
      ASSERT_TRUE(ev) << ev.error().message;
      auto const& attrs = (*ev)->attributes;
      ASSERT_EQ(attrs.size(), std::size_t(c.count));
      // Indexes 15 and 16 are neighbours in the middle, the other two are the ends, so names that
      // were lost or reordered along the way would show.
      for (int i : {0, 15, 16, c.count - 1}) {
        EXPECT_EQ(attrs[i].name, "k" + std::to_string(i));
        EXPECT_EQ(attrs[i].value, std::to_string(i));
      }
    } else {
      ASSERT_FALSE(ev) << c.count << " " << c.repeat_at;
      // The message has to name the repeated attribute, not merely report that some name occurs
      // twice.
      EXPECT_EQ(ev.error().message, "attribute `k" + std::to_string(c.repeats) + "` is repeated");
    }
  }
}

TEST(XmlPullReader, EventsAcrossReadChunksKeepTheirTextAndOffsets) {
  // Several read chunks: tags, references and comments fall on chunk edges.
  std::string body = "<graphml><key id='v' for='node'/><graph>";
  // Comment lengths cycle through 97 values and text lengths through 50, so elements differ in
  // size and read chunks end at different places inside them.
  for (int i = 0; i < 4000; ++i) {
    body += "<node id='n" + std::to_string(i) + "'><!-- " + std::string(i % 97, 'c') + " --><data key='v'>";
    body += std::string(i % 50, 'x') + "&amp;" + std::to_string(i) + "</data></node>\n";
  }
  const std::size_t bad_at = body.size();
  body += "</graph></wrong>";
  TempDir dir;
  auto r = read_with(read_graphml, dir, "long.graphml", body);
  ASSERT_FALSE(r.status);
  // `</graph>` takes 8 bytes after bad_at, so the mismatched end tag starts at bad_at + 8. An
  // offset that lost count at a chunk edge would differ.
  EXPECT_EQ(r.status.error().text(), core::path_text(dir.path() / "long.graphml") + ": XML error near byte " +
                                         std::to_string(bad_at + 8) + ": end tag </wrong> does not match <graphml>");
  auto nodes = r.rec.only("node");
  // The fault comes after the last node, so all 4000 must have reached the visitor although the
  // read fails.
  ASSERT_EQ(nodes.size(), 4000u);
  for (int i : {0, 1234, 3999}) {
    // For i = 1234 the text is 34 times x (1234 % 50), then the resolved `&`, then 1234. For i = 0
    // it is just `&0`.
    EXPECT_EQ(nodes[i], "node n" + std::to_string(i) + " v=" + std::string(i % 50, 'x') + "&" + std::to_string(i) + ":0");
  }
}

TEST(XmlPullReader, SkipsDoctypeWithoutExpandingItsEntities) {
  TempDir dir;
  // The internal subset holds `>` characters of its own, so the skip has to run to the end of the
  // bracketed part and not to the first `>`.
  auto path = dir.write("d.xml",
                        "<!DOCTYPE a [<!ENTITY big \"boom\"> <!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
                        "<a>&big;&ext;</a>");
  auto input = open_input(path, make_byte_counter());
  ASSERT_TRUE(input);
  XmlPullReader xml(std::move(*input));
  std::string text;
  for (;;) {
    auto ev = xml.next();
    ASSERT_TRUE(ev);
    if ((*ev)->type == XmlEventType::EndOfInput) break;
    // Text is gathered over events, so the test does not depend on how many pieces the reader
    // delivers it in.
    if ((*ev)->type == XmlEventType::Text) text += (*ev)->text;
  }
  // Both references stay as written: the declaration of `big` is not used, and nothing of the
  // external entity appears in the text.
  EXPECT_EQ(text, "&big;&ext;");
}

// Covers keys for nodes, for edges and for both, with and without a name, type or default, and
// data whose element holds further elements.
TEST(ReadGraphml, KeysDataDefaultsAndElements) {
  TempDir dir;
  auto r = read_with(read_graphml, dir, "g.graphml",
                     graphml(R"(
<key id="d0" for="node" attr.name="age" attr.type="Int"/>
<key id="d1" for="node" attr.name="n" attr.type="Integer"/>
<key id="d2" attr.name="w"><default>1.5</default></key>
<key id="d3" for="node" yfiles.type="nodegraphics"/>
<key id="d4" for="node" yfiles.type="x" attr.name="kept"/>
<key id="d5" for="graph" attr.name="g"/>
<key id="d6" attr.name="e"><default/></key>
<graph edgedefault="undirected">
  <data key="d5">graph-level, dropped</data>
  <node id="a"><data key="d0">a&amp;b&#65;&zz;<x>inner</x></data><data key="d3"><y:Shape/>junk</data><data key="d2"/></node>
  <node id="b"/>
  <edge id="e1" source="a" target="b" directed="true"><data key="d2">2</data></edge>
  <edge source="b" target="a" directed="false"/>
</graph>)"));
  ASSERT_TRUE(r.status) << r.status.error().display();
  // d2 and d6 state no `for` and are declared for nodes and edges alike. d3 has no attr.name, so
  // neither it nor its data is passed on, while d4 has a name and is kept without a type. d5
  // belongs to the graph and is dropped. The text inside `<x>` is left out of d0, and an empty
  // `<data>` gives an empty value, not the default of 1.5.
  EXPECT_EQ(r.rec.calls, (Calls{
                             "key node d0 age i64 -",
                             "key node d1 n i64 -",
                             "key node d2 w - =1.5",
                             "key edge d2 w - =1.5",
                             "key node d4 kept - -",
                             "key node d6 e - =",
                             "key edge d6 e - =",
                             "directed false edgedefault=\"undirected\"",
                             "node a d0=a&bA&zz;:0 d2=:0",
                             "node b",
                             "edge a>b #e1 d2=2:0 d1",
                             "edge b>a d0",
                         }));
}

TEST(ReadGraphml, SeveralGraphsAndDirectionSpellings) {
  TempDir dir;
  auto r = read_with(read_graphml, dir, "g.graphml",
                     graphml("<graph edgedefault=\"Directed\"><node id=\"1\"/></graph>"
                             "<graph edgedefault=\"directed\"><node id=\"2\"/></graph><graph/>"));
  ASSERT_TRUE(r.status);
  // Neither spelling of a directed default leads to a `directed` call, and the graph without a
  // default makes none either. The note comes once for each graph after the first, even for an
  // empty one.
  EXPECT_EQ(r.rec.calls, (Calls{"node 1", "note the file holds several <graph> elements; they are read as one graph",
                                "node 2", "note the file holds several <graph> elements; they are read as one graph"}));
}

TEST(ReadGraphml, ErrorsNameThePathAndKind) {
  struct Case {
    std::string text;
    core::CoreError::Kind kind;
    std::string message;  // after "<path>"
  };
  // An empty file, a file without a root element and a wrong root each have their own message. In
  // the last case `<graphml>` and `<graph>` take 9 and 7 bytes, so the bad end tag is at byte 16.
  const Case cases[] = {
      {"<gexf/>", core::CoreError::Kind::Format, ": the root element is not <graphml>"},
      {"<!-- nothing -->", core::CoreError::Kind::Format, ": no <graphml> element"},
      {"", core::CoreError::Kind::Format, ": the file is empty"},
      {graphml("<graph><node id='a'><node id='b'/></node></graph>"), core::CoreError::Kind::Format,
       ": a <node> inside another node or edge"},
      {graphml("<graph><node id='a'><graph/></node></graph>"), core::CoreError::Kind::Unsupported,
       ": nested graphs inside a node are not supported"},
      {graphml("<graph><hyperedge/></graph>"), core::CoreError::Kind::Unsupported,
       ": GraphML hyperedges are not supported"},
      {"<graphml><graph></graphml>", core::CoreError::Kind::Format,
       ": XML error near byte 16: end tag </graphml> does not match <graph>"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    auto r = read_with(read_graphml, dir, "bad.graphml", c.text);
    ASSERT_FALSE(r.status) << c.text;
    EXPECT_EQ(r.status.error().kind(), c.kind) << c.text;
    EXPECT_EQ(r.status.error().text(), core::path_text(dir.path() / "bad.graphml") + c.message);
  }
}

TEST(ReadGraphml, GzipReadsLikePlainAndCountsDecompressedBytes) {
  TempDir dir;
  const std::string text = graphml("<graph><node id='a'/><edge source='a' target='b'/></graph>");
  auto plain = read_with(read_graphml, dir, "p.graphml", text);
  auto packed = read_with(read_graphml, dir, "p.graphml.gz", testing::gzip_member(text));
  ASSERT_TRUE(plain.status && packed.status);
  // Compares whole call lists, so compression may change nothing the visitor sees.
  EXPECT_EQ(plain.rec.calls, packed.rec.calls);

  // The offset is one in the XML text and not in the packed file: `<graphml>` and `<a>` take 9 and
  // 3 bytes, so `</b>` starts at 12.
  auto bad = read_with(read_graphml, dir, "b.graphml.gz", testing::gzip_member("<graphml><a></b></graphml>"));
  ASSERT_FALSE(bad.status);
  EXPECT_NE(bad.status.error().text().find("XML error near byte 12: "), std::string::npos);
}

// One file holds well-formed and unusable visuals side by side. An unusable color or position is
// left out and the node is still read, so the read as a whole succeeds.
TEST(ReadGexf, BuiltinsVisualsAttvaluesAndDirection) {
  TempDir dir;
  // n1 repeats its own ID as label and gives attribute 0 twice. n2 has a color part above 255 and
  // an x that is no number. n4 writes its color parts with a space, a plus sign and leading zeros.
  auto r = read_with(read_gexf, dir, "g.gexf", R"(<?xml version="1.0"?>
<gexf xmlns:viz="http://gexf.net/1.3/viz" version="1.3">
 <graph defaultedgetype="mutual" mode="dynamic">
  <attributes class="node"><attribute id="0" title="kind" type="Integer"><default>3</default></attribute></attributes>
  <attributes class="edge"><attribute id="w2" type="listdouble"/><attribute id="x" type="list"/></attributes>
  <nodes>
   <node id="n1" label="n1">
     <attvalues><attvalue for="0" value="a"/><attvalue for="0" value="b"/><attvalue id="q" value="c"/></attvalues>
     <viz:color r="255" g="128" b="0" a="0.5"/><viz:size value="big"/>
     <viz:position x="1e3" y=" -2.5 " z="9"/>
   </node>
   <node id="n2" label="Two"><viz:color r="256" g="0" b="0"/><viz:position x="nope" y="1"/></node>
   <node id="n3"><viz:color hex="#AABBCC"/></node>
   <node id="n4"><viz:color r=" +0255" g="0" b="0010"/></node>
  </nodes>
  <edges>
   <edge id="e" source="n1" target="n2" weight="2.5" label="e" kind="k" type="directed"><viz:color r="1" g="1" b="1"/></edge>
   <edge source="n2" target="n3" type="undirected"/>
  </edges>
 </graph>
</gexf>)");
  ASSERT_TRUE(r.status) << r.status.error().display();
  // Built-in keys come first, then those of the file in file order; w2 and x have no title and use
  // their ID as name. On n1 the label equal to the ID is dropped and the first value of attribute
  // 0 wins, while 255, 128, 0 becomes #ff8000. n2 loses its color and position, n3's hex is
  // lower-cased, and n4's 255, 0, 10 becomes #ff000a. The edge keeps its label `e` although it
  // equals its ID, but not its color.
  EXPECT_EQ(r.rec.calls, (Calls{
                             "key node @label label utf8 -",
                             "key node @color color - -",
                             "key node @size size f64 -",
                             "key edge @weight weight f64 -",
                             "key edge @label label utf8 -",
                             "key edge @kind kind - -",
                             "directed false defaultedgetype=\"mutual\"",
                             "note dynamic GEXF: time intervals are ignored and each attribute keeps its first value",
                             "key node 0 kind i64 =3",
                             "key edge w2 w2 utf8 -",
                             "key edge x x utf8 -",
                             "node n1 0=a:0 q=c:0 @color=#ff8000:1 @size=big:0 @(1000,-2.5)",
                             "node n2 @label=Two:1",
                             "node n3 @color=#aabbcc:1",
                             "node n4 @color=#ff000a:1",
                             "edge n1>n2 #e @weight=2.5:0 @label=e:1 @kind=k:1 d1",
                             "edge n2>n3 d0",
                         }));
}

TEST(ReadGexf, DefaultEdgeTypeAndStructuralErrors) {
  TempDir dir;
  auto plain = read_with(read_gexf, dir, "a.gexf", "<gexf><graph><node id='1'/></graph></gexf>");
  ASSERT_TRUE(plain.status);
  // The evidence text says the direction came from the format's default, since the file itself
  // states none.
  EXPECT_EQ(plain.rec.only("directed"), (Calls{"directed false GEXF's default edge type, undirected"}));

  struct Case {
    std::string text;
    core::CoreError::Kind kind;
    std::string message;
  };
  // A file of blank lines is not an empty file and gets the message for missing elements, as does
  // a `<gexf>` without a graph. In the last case the inner node sits in a `<nodes>` list within
  // another node.
  const Case cases[] = {
      {"<graphml/>", core::CoreError::Kind::Format, ": the root element is not <gexf>"},
      {"<gexf><meta/></gexf>", core::CoreError::Kind::Format, ": no <gexf> and <graph> elements"},
      {"", core::CoreError::Kind::Format, ": the file is empty"},
      {"\n  \n", core::CoreError::Kind::Format, ": no <gexf> and <graph> elements"},
      {"<gexf><graph><node id='a'><nodes><node id='b'/></nodes></node></graph></gexf>",
       core::CoreError::Kind::Unsupported, ": nested (hierarchical) GEXF nodes are not supported"},
  };
  for (auto const& c : cases) {
    auto r = read_with(read_gexf, dir, "bad.gexf", c.text);
    ASSERT_FALSE(r.status) << c.text;
    EXPECT_EQ(r.status.error().kind(), c.kind) << c.text;
    EXPECT_EQ(r.status.error().text(), core::path_text(dir.path() / "bad.gexf") + c.message);
  }
}

// A file cut short, as a stopped download leaves it, is refused with the byte
// where it ends and the element it ends in, read whole or in small pieces;
// the whole file reads.
TEST(ReadGraphmlAndGexf, AFileCutShortNamesTheByteAndTheOpenElement) {
  std::string polblogs = R"(<?xml version="1.0" encoding="utf-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key attr.name="label" attr.type="string" for="node" id="d0"/>
<key attr.name="value" attr.type="long" for="node" id="d1"/>
<key attr.name="source" attr.type="string" for="node" id="d2"/>
<graph edgedefault="directed">
)";
  // Each node carries three values, so a cut in the middle of the file can fall inside a `<data>`
  // element.
  for (int i = 0; i < 40; ++i)
    polblogs += "<node id=\"" + std::to_string(i) + "\"><data key=\"d0\">blog" + std::to_string(i) +
                ".blogspot.com</data><data key=\"d1\">" + std::to_string(i % 2) +
                "</data><data key=\"d2\">Blogarama,LeftyDirectory</data></node>\n";
  // Chains node i to i + 1, which gives 39 edges; the bound keeps the last target at node 39, the
  // last one declared.
  for (int i = 0; i + 1 < 40; ++i)
    polblogs += "<edge source=\"" + std::to_string(i) + "\" target=\"" + std::to_string(i + 1) + "\"/>\n";
  polblogs += "</graph>\n</graphml>\n";
  std::string const gexf = "<gexf><graph><nodes><node id='a' label='first'/><node id='b'/></nodes>"
                           "<edges><edge source='a' target='b'/></edges></graph></gexf>";

  struct Case {
    char const* what;
    GraphFileReader reader;
    // A reference, so the two texts must outlive the cases; both are locals declared above them.
    std::string const& text;
    std::size_t cut;  // bytes kept
    std::string open;  // what the message names
  };
  // The search starts a third of the way in so that whole nodes come before the cut. Adding 4
  // keeps `Blog` of the value, which leaves four elements open.
  std::size_t const in_value = polblogs.find("Blogarama", polblogs.size() / 3) + 4;
  // 7 is the length of `</node>`, so the cut falls right behind a complete node and leaves just
  // the graph and the root open. The next line does the same with the 8 bytes of `</graph>`.
  std::size_t const after_node = polblogs.find("</node>", polblogs.size() / 3) + 7;
  std::size_t const after_graph = polblogs.find("</graph>") + 8;
  Case const cases[] = {
      {"GraphML inside a <data> value", read_graphml, polblogs, in_value,
       "<data> (open elements: <graphml> <graph> <node> <data>)"},
      {"GraphML between two nodes", read_graphml, polblogs, after_node, "<graph> (open elements: <graphml> <graph>)"},
      {"GraphML after its graph", read_graphml, polblogs, after_graph, "<graphml> (open elements: <graphml>)"},
      {"GEXF inside the edges", read_gexf, gexf, gexf.find("<edge ") , "<edges> (open elements: <gexf> <graph> <edges>)"},
  };
  TempDir dir;
  // The default piece size takes these small files in one go, while 64 bytes is less than a single
  // node line, so the open elements have to be known across pieces.
  for (std::size_t piece : {kGraphFilePieceBytes, std::size_t{64}}) {
    for (auto const& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      auto const path = dir.write("cut.xml", c.text.substr(0, c.cut));
      Recorder rec;
      auto const status = c.reader(path, make_byte_counter(), rec, {.piece_bytes = piece});
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().kind(), core::CoreError::Kind::Format);
      // The byte named equals the number of bytes kept, that is, the end of the input and not the
      // start of the unfinished element.
      EXPECT_EQ(status.error().text(), core::path_text(path) + ": XML error near byte " + std::to_string(c.cut) +
                                           ": the input ends inside " + c.open);
      // The uncut text is read with the same piece size, which shows that the cut alone causes the
      // refusal.
      auto const whole = dir.write("whole.xml", c.text);
      Recorder all;
      EXPECT_TRUE(c.reader(whole, make_byte_counter(), all, {.piece_bytes = piece}));
    }
  }
}

// Elements nested without end (a file of unclosed tags) are refused at a
// fixed depth, whatever the file's size, and a message lists only the ends
// of the open elements (the stack once grew with the file, 4 GB for 100 MiB
// of <x>, and the message named every element on one line).
TEST(ReadGraphmlAndGexf, NestingIsBoundedAndTheOpenElementsAreCutInMessages) {
  // The full size is reserved up front, since some cases repeat a tag many thousands of times.
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    char const* what;
    GraphFileReader reader;
    std::string text;
    std::string message;  // after "near byte N: "
  };
  // A message shows the first three and last three open elements and the number between: 3 + 994 +
  // 3 is the limit of 1000, and 500 open elements give 3 + 494 + 3. In the balanced case the root
  // and 999 `<data>` fill the limit, so the next one is refused although its end tag exists. A
  // name of 300 letters is cut to 64 in both places where it appears.
  Case const cases[] = {
      {"GraphML of unclosed <x>", read_graphml, "<graphml><graph>" + repeat("<x>", 200000),
       "elements nest deeper than 1000 levels (open elements: <graphml> <graph> <x> … 994 more … <x> <x> <x>); the "
       "reader takes at most 1000 levels, and a graph file nests a few: its end tags may be missing"},
      // Balanced, and still past the bound: told the bound, not only missing tags.
      {"GraphML of 1,001 balanced levels", read_graphml,
       "<graphml>" + repeat("<data>", 1001) + "x" + repeat("</data>", 1001) + "<graph/></graphml>",
       "elements nest deeper than 1000 levels (open elements: <graphml> <data> <data> … 994 more … <data> <data> "
       "<data>); the reader takes at most 1000 levels"},
      {"GEXF of unclosed <p>", read_gexf, "<gexf><graph><nodes>" + repeat("<p a='1'>", 5000),
       "elements nest deeper than 1000 levels (open elements: <gexf> <graph> <nodes> … 994 more … <p> <p> <p>)"},
      {"GraphML cut short 500 levels down", read_graphml, "<graphml><graph>" + repeat("<y>", 498),
       "the input ends inside <y> (open elements: <graphml> <graph> <y> … 494 more … <y> <y> <y>)"},
      {"GraphML cut short in a long element name", read_graphml,
       "<graphml><graph><" + std::string(300, 'n') + ">",
       "the input ends inside <" + std::string(64, 'n') + "…> (open elements: <graphml> <graph> <" +
           std::string(64, 'n') + "…>)"},
  };
  TempDir dir;
  for (std::size_t piece : {kGraphFilePieceBytes, std::size_t{64}}) {
    for (auto const& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      auto const path = dir.write("deep.xml", c.text);
      Recorder rec;
      auto const status = c.reader(path, make_byte_counter(), rec, {.piece_bytes = piece});
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().kind(), core::CoreError::Kind::Format);
      auto const& text = status.error().text();
      // The offset is not compared here; the start of the message and the part after the offset
      // are checked separately.
      EXPECT_TRUE(text.starts_with(core::path_text(path) + ": XML error near byte ")) << text;
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
      // The allowance of 900 bytes on top of the path is the same for each case, so a message that
      // grew with the depth or with a name's length would fail.
      EXPECT_LT(text.size(), core::path_text(path).size() + 900) << text;
    }
  }
}

// The two formats have separate tables: `listdouble` is no GraphML type although GEXF takes it as
// text, and `bool` is not accepted for GEXF.
TEST(AttrTypeTables, MatchAfterLowerCasing) {
  EXPECT_EQ(graphml_attr_type("Boolean")->kind, store::PropKind::Bool);
  EXPECT_EQ(graphml_attr_type("LONG")->kind, store::PropKind::I64);
  EXPECT_EQ(graphml_attr_type("double")->kind, store::PropKind::F64);
  EXPECT_FALSE(graphml_attr_type("listdouble"));
  EXPECT_EQ(gexf_attr_type("BigInteger")->kind, store::PropKind::I64);
  EXPECT_EQ(gexf_attr_type("anyURI")->kind, store::PropKind::Utf8);
  EXPECT_EQ(gexf_attr_type("liststring")->kind, store::PropKind::Utf8);
  // A name shorter than `list` must not count as a list type.
  EXPECT_FALSE(gexf_attr_type("lis"));
  EXPECT_FALSE(gexf_attr_type("bool"));
}

}  // namespace
}  // namespace orbel::import
