// The GraphML and GEXF writers: document text for a small bundle, the values
// of positions, colours and sizes, chunking, cancellation, sink failures and
// request checks, a round trip through our own import, and the networkx peer
// reading what we write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "import/export_xml.hpp"
#include "import/graph_file_import.hpp"
#include "import/test_util.hpp"
#include "peer_script.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;

// Interpreter for the checks that build their own shell command. The last test goes through
// test::run_peer and test::kPython instead.
constexpr const char* kPython = "/usr/bin/python3";
// Fed into positions, colours and sizes. The tests expect two different outcomes: a position with
// a NaN coordinate is left out of the document, while a NaN size or colour channel is written as
// 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Node a has a value in each column, b only a name and an age, c none, and the second edge has no
// kind, so exports of it show how absent values are written. Several tests rely on its three nodes
// and two edges, among them the exact error messages in SinkFailureAndBadRequestsAreErrors.
constexpr std::string_view kFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="d0" for="node" attr.name="name" attr.type="string"/>
<key id="d1" for="node" attr.name="age" attr.type="long"/>
<key id="d2" for="node" attr.name="score" attr.type="double"/>
<key id="d3" for="node" attr.name="ok" attr.type="boolean"/>
<key id="w" for="edge" attr.name="weight" attr.type="double"/>
<key id="k" for="edge" attr.name="kind" attr.type="string"/>
<graph edgedefault="directed">
<node id="a"><data key="d0">x &lt; y &amp; "q"</data><data key="d1">5</data><data key="d2">0.5</data><data key="d3">true</data></node>
<node id="b"><data key="d0">B</data><data key="d1">-3</data></node>
<node id="c"/>
<edge source="a" target="b"><data key="w">2.5</data><data key="k">likes</data></edge>
<edge source="b" target="c"><data key="w">1</data></edge>
</graph></graphml>
)";

// Compared byte for byte, so indentation counts, as does the absence of a line feed after the last
// tag. Keys come in a fixed order: the bundle's node columns, the extra column as n4, the viz_
// keys, then the edge columns. An absent value has no data element at all. Node b also lacks viz_x
// and viz_y, since one of its coordinates is NaN.
constexpr std::string_view kGoldenGraphml = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://graphml.graphdrawing.org/xmlns http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd">
 <key id="n0" for="node" attr.name="name" attr.type="string"/>
 <key id="n1" for="node" attr.name="age" attr.type="long"/>
 <key id="n2" for="node" attr.name="score" attr.type="double"/>
 <key id="n3" for="node" attr.name="ok" attr.type="boolean"/>
 <key id="n4" for="node" attr.name="rank/group" attr.type="string"/>
 <key id="viz_x" for="node" attr.name="x" attr.type="float"/>
 <key id="viz_y" for="node" attr.name="y" attr.type="float"/>
 <key id="viz_size" for="node" attr.name="size" attr.type="float"/>
 <key id="viz_r" for="node" attr.name="r" attr.type="long"/>
 <key id="viz_g" for="node" attr.name="g" attr.type="long"/>
 <key id="viz_b" for="node" attr.name="b" attr.type="long"/>
 <key id="e0" for="edge" attr.name="weight" attr.type="double"/>
 <key id="e1" for="edge" attr.name="kind" attr.type="string"/>
 <graph id="G" edgedefault="directed">
  <desc>demo &amp; test</desc>
  <node id="a">
   <data key="n0">x &lt; y &amp; &quot;q&quot;</data>
   <data key="n1">5</data>
   <data key="n2">0.5</data>
   <data key="n3">true</data>
   <data key="n4">&lt;�&gt;</data>
   <data key="viz_x">1.5</data>
   <data key="viz_y">-2</data>
   <data key="viz_size">3</data>
   <data key="viz_r">255</data>
   <data key="viz_g">0</data>
   <data key="viz_b">0</data>
  </node>
  <node id="b">
   <data key="n0">B</data>
   <data key="n1">-3</data>
   <data key="n4">g1</data>
   <data key="viz_size">0</data>
   <data key="viz_r">128</data>
   <data key="viz_g">128</data>
   <data key="viz_b">128</data>
  </node>
  <node id="c">
   <data key="viz_x">0.25</data>
   <data key="viz_y">3</data>
   <data key="viz_size">5</data>
   <data key="viz_r">0</data>
   <data key="viz_g">0</data>
   <data key="viz_b">255</data>
  </node>
  <edge id="e0" source="a" target="b">
   <data key="e0">2.5</data>
   <data key="e1">likes</data>
  </edge>
  <edge id="e1" source="b" target="c">
   <data key="e0">1</data>
  </edge>
 </graph>
</graphml>)xml";

// Same request as the GraphML text, with the differences of the format: attribute ids start again
// at 0 for edges, the weight appears both on the edge element and among its attvalues, and alpha
// is written too. Node c has no values, so it gets no attvalues element and its label falls back
// to its ID. The creator text is part of the comparison, so changing what the writer puts there
// means editing this constant.
constexpr std::string_view kGoldenGexf = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<gexf xmlns="http://www.gexf.net/1.2draft" xmlns:viz="http://www.gexf.net/1.2draft/viz" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.gexf.net/1.2draft http://www.gexf.net/1.2draft/gexf.xsd" version="1.2">
 <meta>
  <creator>Orbel 1.4.0</creator>
  <description>demo &amp; test</description>
 </meta>
 <graph defaultedgetype="directed" mode="static">
  <attributes class="node">
   <attribute id="0" title="name" type="string"/>
   <attribute id="1" title="age" type="long"/>
   <attribute id="2" title="score" type="double"/>
   <attribute id="3" title="ok" type="boolean"/>
   <attribute id="4" title="rank/group" type="string"/>
  </attributes>
  <attributes class="edge">
   <attribute id="0" title="weight" type="double"/>
   <attribute id="1" title="kind" type="string"/>
  </attributes>
  <nodes count="3">
   <node id="a" label="x &lt; y &amp; &quot;q&quot;">
    <attvalues>
     <attvalue for="0" value="x &lt; y &amp; &quot;q&quot;"/>
     <attvalue for="1" value="5"/>
     <attvalue for="2" value="0.5"/>
     <attvalue for="3" value="true"/>
     <attvalue for="4" value="&lt;�&gt;"/>
    </attvalues>
    <viz:color r="255" g="0" b="0" a="0.5"/>
    <viz:position x="1.5" y="-2" z="0"/>
    <viz:size value="3"/>
   </node>
   <node id="b" label="B">
    <attvalues>
     <attvalue for="0" value="B"/>
     <attvalue for="1" value="-3"/>
     <attvalue for="4" value="g1"/>
    </attvalues>
    <viz:color r="128" g="128" b="128" a="0"/>
    <viz:size value="0"/>
   </node>
   <node id="c" label="c">
    <viz:color r="0" g="0" b="255" a="1"/>
    <viz:position x="0.25" y="3" z="0"/>
    <viz:size value="5"/>
   </node>
  </nodes>
  <edges count="2">
   <edge id="e0" source="a" target="b" weight="2.5">
    <attvalues>
     <attvalue for="0" value="2.5"/>
     <attvalue for="1" value="likes"/>
    </attvalues>
   </edge>
   <edge id="e1" source="b" target="c" weight="1">
    <attvalues>
     <attvalue for="0" value="1"/>
    </attvalues>
   </edge>
  </edges>
 </graph>
</gexf>)xml";

// Collects a document in memory and can be told to start refusing bytes, which lets a test play a
// full disk without touching one.
class StringSink final : public ByteSink {
 public:
  // Holds only accepted bytes, and keeps them after a refused write, so a test can see how far an
  // export got.
  std::string text;
  std::optional<std::size_t> fail_after;  // bytes accepted before writes fail
  // Takes a piece whole or not at all. With fail_after at 10 and nothing stored yet, a piece of 10
  // bytes is accepted and one of 11 is refused without storing any of it.
  core::Status write(std::string_view bytes) override {
    if (fail_after && text.size() + bytes.size() > *fail_after)
      return std::unexpected(core::CoreError::message("disk full"));
    text.append(bytes);
    return {};
  }
  // Nothing to push out: write has already stored the bytes by the time it returns.
  core::Status flush() override { return {}; }
};

// Writes the text to a file, imports that into a bundle beside it and opens the bundle. Returns
// null when opening fails, so callers assert on the handle before using it.
store::DatasetHandle import_file(TempDir const& dir, std::string const& name, std::string_view text,
                                 SourceKind kind) {
  auto file = dir.write(name, text);
  // The bundle's name keeps the file's extension, so back.graphml and back.gexf in one directory
  // get separate bundles.
  auto dest = dir.path() / (name + ".bundle");
  auto got = import_graph_file(file, kind, dest, ImportOptions{});
  // EXPECT and not ASSERT here: googletest's fatal assertions need a function returning void.
  // After a failed import the code carries on, and the handle decides what the caller sees.
  EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().display());
  auto ds = store::open_dataset(dest);
  EXPECT_TRUE(ds.has_value()) << (ds ? "" : ds.error().display());
  return ds ? *ds : nullptr;
}

// Row numbers 0 to n-1, the list that exports every node or edge of a bundle in its own order.
// Zero gives an empty list.
std::vector<std::uint32_t> iota(std::uint64_t n) {
  std::vector<std::uint32_t> v(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

struct Written {
  std::string graphml, gexf;
};

// Runs one request through both writers, each with its own sink. A failed export is recorded as a
// test failure, but the text collected up to then is still returned, so later checks may report on
// a partial document.
Written write_both(ExportRequest const& r) {
  Written w;
  StringSink a, b;
  auto s1 = export_graph_xml(r, ExportFormat::Graphml, a);
  EXPECT_TRUE(s1.has_value()) << (s1 ? "" : s1.error().display());
  auto s2 = export_graph_xml(r, ExportFormat::Gexf, b);
  EXPECT_TRUE(s2.has_value()) << (s2 ? "" : s2.error().display());
  return {a.text, b.text};
}

// Checks the number formatting by itself, so that a mismatch in the golden documents can be told
// apart from a mismatch in the layout.
TEST(ExportXml, ValueTexts) {
  struct Case {
    float c;
    std::string_view text;
  };
  // A channel is clamped to 0..1 and scaled to 0..255 with rounding: 0.5 gives 127.5 and so 128,
  // 1.5 gives 255, -0.2 gives 0. NaN counts as 0.
  for (auto [c, text] : {Case{1.5f, "255"}, Case{-0.2f, "0"}, Case{kNaN, "0"}, Case{0.5f, "128"}, Case{1.0f, "255"}})
    EXPECT_EQ(colour_channel_text(c), text) << c;
  EXPECT_EQ(float_text(1.0f), "1");
  // The shortest digits that still name the float, not the longer decimal expansion 0.1f has as a
  // double.
  EXPECT_EQ(float_text(0.1f), "0.1");
  EXPECT_EQ(float_text(-2.5f), "-2.5");
  // Written out without an exponent. The float nearest to 1e20 is really 100000002004087734272;
  // the short digits are padded with zeros.
  EXPECT_EQ(float_text(1e20f), "100000000000000000000");
  // NaN and infinity both become 0, so the output always reads as an ordinary number.
  EXPECT_EQ(float_text(kNaN), "0");
  EXPECT_EQ(float_text(std::numeric_limits<float>::infinity()), "0");
  EXPECT_EQ(attr_type_text(AttrType::Long), "long");
}

// Sets every optional part of a request and compares the two documents with the constants above.
// The second half exports the same nodes with bytes that are not UTF-8.
TEST(ExportXml, GoldenDocumentsOfASmallBundle) {
  TempDir dir;
  auto ds = import_file(dir, "g.graphml", kFixture, SourceKind::GraphMl);
  // Ends the test here on a failed import, before the null handle is dereferenced below.
  ASSERT_TRUE(ds);
  auto nodes = iota(ds->node_count());
  auto edges = iota(ds->edge_count());
  // One entry per node. The second has a NaN x but a usable y; the golden texts show that the
  // whole position is then dropped, not only the x.
  std::vector<std::array<float, 2>> pos = {{1.5f, -2.0f}, {kNaN, 1.0f}, {0.25f, 3.0f}};
  // Node a covers the clamping at both ends and a NaN channel: 1.5, -0.2 and NaN come out as 255,
  // 0 and 0. Node b's NaN alpha becomes a="0" in GEXF; GraphML has no key for alpha.
  std::vector<Rgba> colours = {{1.5f, -0.2f, kNaN, 0.5f}, {0.5f, 0.5f, 0.5f, kNaN}, {0, 0, 1, 1}};
  ExportRequest r;
  // An extra column is numbered after the bundle's own four, hence n4 in GraphML and attribute 4
  // in GEXF. The callback gets the node number, and nullopt leaves the value out, as for node 2.
  // Node 0 returns U+0001, which XML 1.0 cannot hold even as a character reference, so U+FFFD
  // takes its place.
  r.extra_columns.push_back({"rank/group", AttrType::String, [](std::uint32_t v) -> std::optional<std::string> {
                               if (v == 2) return std::nullopt;
                               return v == 0 ? std::string("<\x01>") : std::string("g1");
                             }});
  r.description = "demo & test";
  r.dataset = ds.get();
  r.nodes = nodes;
  r.edges = edges;
  r.positions = std::span<const std::array<float, 2>>(pos);
  // Captures the colours by reference, so the vector has to live until the export has run.
  r.colour = [&](std::uint32_t v) { return colours[v]; };
  // Gives 3 for node a, NaN for b and 5 for c. Unlike a position, the NaN size is still written,
  // as 0.
  r.size = [](std::uint32_t v) { return v == 1 ? kNaN : 3.0f + static_cast<float>(v); };
  auto w = write_both(r);
  EXPECT_EQ(w.graphml, kGoldenGraphml);
  EXPECT_EQ(w.gexf, kGoldenGexf);

  // Bytes that are not UTF-8 in a value or the description become U+FFFD:
  // the document stays well-formed.
  ExportRequest bytes;
  // The literal is split after \xff because b is a hex digit too and would otherwise be read as
  // part of the escape.
  bytes.extra_columns.push_back(
      {"raw", AttrType::String, [](std::uint32_t) -> std::optional<std::string> { return std::string("a\xff" "b"); }});
  bytes.description = "d\xff";
  bytes.dataset = ds.get();
  bytes.nodes = nodes;
  for (std::string const& text : {write_both(bytes).graphml, write_both(bytes).gexf}) {
    EXPECT_EQ(text.find('\xff'), std::string::npos);
    // EF BF BD is U+FFFD in UTF-8. Its neighbours a and b must survive, so only the offending byte
    // may be replaced.
    EXPECT_NE(text.find("a\xef\xbf\xbd" "b"), std::string::npos) << text;
    // The "<" after the replacement shows that the description's closing tag follows at once and
    // was not swallowed with the stray byte.
    EXPECT_NE(text.find("d\xef\xbf\xbd<"), std::string::npos) << text;
  }
}

// The golden documents, which hold a value with U+0001 and "<", are
// well-formed for xmllint; python3-igraph's Read_GraphML reads the GraphML.
TEST(ExportXml, XmllintAndIgraphAcceptTheGoldenDocuments) {
  // GTEST_SKIP returns from the test, so nothing after it runs on a machine without xmllint.
  if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint missing: install libxml2-utils";
  TempDir dir;
  // Feeds the constants to the tools, not a fresh export. The golden comparison above is what ties
  // them to the writers' output.
  auto g = dir.write("g.graphml", kGoldenGraphml);
  auto x = dir.write("g.gexf", kGoldenGexf);
  // With --noout xmllint prints no document, and its exit status is 0 only when both files parse.
  // The single quotes keep the shell from splitting the paths.
  std::string cmd = "/usr/bin/xmllint --noout '" + g.string() + "' '" + x.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  // Trial import: a missing interpreter and a missing module both give a nonzero status. It comes
  // after the xmllint check, so that result stands even when igraph is absent.
  if (std::system((std::string(kPython) + " -c 'import igraph' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "igraph peer missing: /usr/bin/python3 with python3-igraph is needed";
  // The script sits in single quotes for the shell, so its own strings use double quotes. Only the
  // first two ages are compared because node c has none. Values compare equal whether igraph holds
  // them as integers or floats.
  std::string py = std::string(kPython) +
                   " -c 'import sys, igraph; g = igraph.Graph.Read_GraphML(sys.argv[1]); "
                   "assert g.vcount() == 3 and g.ecount() == 2, g.summary(); "
                   "assert g.vs[\"age\"][:2] == [5, -3], g.vs[\"age\"]; "
                   "assert g.vs[\"x\"][0] == 1.5 and g.vs[\"r\"][0] == 255; "
                   "assert g.es[\"kind\"][0] == \"likes\"' '" +
                   g.string() + "'";
  // A failed Python assert ends the interpreter with a nonzero status, which is all that is looked
  // at here; the message goes to the test's own output.
  EXPECT_EQ(std::system(py.c_str()), 0) << py;
}

TEST(ExportXml, EmptyListsKeepDeclarationsAndCountZeroElements) {
  TempDir dir;
  auto ds = import_file(dir, "g.graphml", kFixture, SourceKind::GraphMl);
  ASSERT_TRUE(ds);
  // Sets only the dataset. The node and edge lists stay empty, which means no rows, not all rows.
  ExportRequest r;
  r.dataset = ds.get();
  auto w = write_both(r);
  // The empty description still gives a desc element, and the graph closes right after it.
  EXPECT_NE(w.graphml.find("<desc></desc>\n </graph>\n</graphml>"), std::string::npos) << w.graphml;
  // Columns are declared from the dataset, not from the exported rows, so the edge key is there
  // although no edge is.
  EXPECT_NE(w.graphml.find(R"(<key id="e1" for="edge" attr.name="kind" attr.type="string"/>)"), std::string::npos);
  // GEXF keeps both containers with a count of 0 in place of leaving them out.
  EXPECT_NE(w.gexf.find("  <nodes count=\"0\">\n  </nodes>\n  <edges count=\"0\">\n  </edges>\n </graph>\n</gexf>"),
            std::string::npos)
      << w.gexf;
}

// More than one chunk of rows gives the text one chunk would, and the cancel
// flag is read at a chunk start.
TEST(ExportXml, ChunksJoinSeamlesslyAndCancellationStopsAtAChunk) {
  TempDir dir;
  // The smallest node count that needs a second chunk, which then holds a single row. The numbers
  // 65535 and 65536 further down assume a chunk of 65536 rows and have to change with the
  // constant.
  std::uint32_t const n = kExportChunkRows + 1;
  std::string text = R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="t" for="node" attr.name="tag" attr.type="string"/><graph edgedefault="directed">)";
  // Each node carries a value made from its own number, so a row that is shifted or repeated at
  // the boundary shows up as a wrong pair.
  for (std::uint32_t i = 0; i < n; ++i) text += fmt::format("<node id=\"{}\"><data key=\"t\">v{}</data></node>", i, i);
  // A chain: each node points to the next, which gives one edge fewer than there are nodes.
  for (std::uint32_t i = 0; i + 1 < n; ++i) text += fmt::format("<edge source=\"{}\" target=\"{}\"/>", i, i + 1);
  text += "</graph></graphml>";
  auto ds = import_file(dir, "chain.graphml", text, SourceKind::GraphMl);
  ASSERT_TRUE(ds);
  ASSERT_EQ(ds->node_count(), n);
  auto nodes = iota(n);
  auto all_edges = iota(ds->edge_count());
  ExportRequest r;
  r.dataset = ds.get();
  r.nodes = nodes;
  r.edges = all_edges;
  StringSink whole;
  ASSERT_TRUE(export_graph_xml(r, ExportFormat::Graphml, whole));
  // Every node keeps its own value on both sides of the chunk boundary.
  for (std::uint32_t v : {0u, 65535u, 65536u})
    EXPECT_NE(whole.text.find(fmt::format("<node id=\"{}\">\n   <data key=\"n0\">v{}</data>", v, v)),
              std::string::npos)
        << v;
  std::size_t node_tags = 0;
  // Counts the opening tags over the whole text, which catches rows lost or written twice that the
  // three spot checks would miss. Stepping at by one moves past the tag just found.
  for (std::size_t at = 0; (at = whole.text.find("<node id=", at)) != std::string::npos; ++at) ++node_tags;
  EXPECT_EQ(node_tags, n);
  // The last edge of the chain, joining nodes on either side of the boundary.
  EXPECT_NE(whole.text.find("<edge id=\"e65535\" source=\"65535\" target=\"65536\">"), std::string::npos);

  // Set before the call, so the export must stop at the first chunk start where it reads the flag.
  core::CancelFlag cancel{true};
  StringSink partial;
  auto c = export_graph_xml(r, ExportFormat::Gexf, partial, &cancel);
  ASSERT_FALSE(c);
  // The kind is checked, not just the failure, so that callers can tell a cancelled export from a
  // broken one.
  EXPECT_TRUE(c.error().is(core::CoreError::Kind::Cancelled));
}

// First a sink that fails during the export, then requests that must be refused before anything is
// written.
TEST(ExportXml, SinkFailureAndBadRequestsAreErrors) {
  TempDir dir;
  auto ds = import_file(dir, "g.graphml", kFixture, SourceKind::GraphMl);
  ASSERT_TRUE(ds);
  auto nodes = iota(ds->node_count());
  ExportRequest r;
  r.dataset = ds.get();
  r.nodes = nodes;
  StringSink failing;
  // Ten bytes is less than the XML declaration alone, so no export can finish within it.
  failing.fail_after = 10;
  auto f = export_graph_xml(r, ExportFormat::Graphml, failing);
  ASSERT_FALSE(f);
  // The sink's own message comes through at the end, with the exporter's context put before it.
  EXPECT_EQ(f.error().display(), "format error: xml export: disk full");

  // Two entries for a bundle of three nodes. The request in that case lists no nodes, yet the
  // message counts 3: positions are measured against the bundle's nodes, not against the exported
  // ones.
  std::vector<std::array<float, 2>> two(2);
  // Valid node numbers are 0 to 2, so 3 is the first one past the end.
  std::vector<std::uint32_t> bad_node = {3};
  std::vector<std::uint32_t> bad_edge = {7};
  // One way to spoil a valid request, and the full error text it must give.
  struct Case {
    std::function<void(ExportRequest&)> change;
    std::string message;
  };
  std::vector<Case> cases = {
      {[&](ExportRequest& q) { q.positions = std::span<const std::array<float, 2>>(two); },
       "validation error: export: 2 positions for 3 nodes"},
      {[&](ExportRequest& q) { q.nodes = bad_node; }, "validation error: node 3 is out of range (3 nodes)"},
      {[&](ExportRequest& q) { q.edges = bad_edge; }, "validation error: edge 7 is out of range (2 edges)"},
  };
  for (auto const& c : cases) {
    // Starts afresh for each case, so that one wrong field cannot hide behind another.
    ExportRequest q;
    q.dataset = ds.get();
    c.change(q);
    StringSink sink;
    auto s = export_graph_xml(q, ExportFormat::Gexf, sink);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().display(), c.message);
    // Nothing may reach the sink: the request is checked before the first write, so a refused
    // export leaves no half document behind.
    EXPECT_TRUE(sink.text.empty());
  }
}

// Tells whether the interpreter exists and can import the module. The trial import's error text is
// discarded, since a missing module leads to a skip and not to a failure.
bool python_has(std::string const& module) {
  if (!std::filesystem::exists(kPython)) return false;
  return std::system((std::string(kPython) + " -c 'import " + module + "' 2>/dev/null").c_str()) == 0;
}

// Runs a script with one argument, its sys.argv[1], and returns what it printed. Output goes
// through a file because std::system hands back only a status. The shell empties that file first,
// so a second call in the same directory returns only its own output. A failing script is
// recorded, and whatever it printed is still returned.
std::string run_python(TempDir const& dir, std::string_view script, std::string const& arg) {
  auto py = dir.write("check.py", script);
  auto out = dir.path() / "check.out";
  std::string cmd = std::string(kPython) + " '" + py.string() + "' '" + arg + "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads a whole table as text: column name to one entry per row, nullopt where a row has no value.
// With edges set it reads the edge table instead. Two results compare equal only if names, values
// and gaps all agree; column order plays no part.
std::map<std::string, std::vector<std::optional<std::string>>> node_table(store::Dataset const& ds,
                                                                         bool edges = false) {
  std::map<std::string, std::vector<std::optional<std::string>>> out;
  auto rows = std::vector<std::uint64_t>(edges ? ds.edge_count() : ds.node_count());
  // Lists every row from 0 up, so the row number that comes back with a value can serve directly
  // as the index into col.
  for (std::uint64_t i = 0; i < rows.size(); ++i) rows[i] = i;
  auto const& table = edges ? ds.edge_props() : ds.node_props();
  auto const& fields = table.fields();
  for (std::size_t k = 0; k < fields.size(); ++k) {
    auto values = store::property_values_for_rows(table, k, rows);
    EXPECT_TRUE(values.has_value());
    // Starts with every row empty, so rows without a returned value stay nullopt.
    std::vector<std::optional<std::string>> col(rows.size());
    // When the read fails, the column remains all empty and the expectation above has already
    // recorded the failure.
    if (values)
      for (auto const& [row, text] : *values) col[row] = text;
    out[fields[k].name] = col;
  }
  return out;
}

// Names in manifest order. Comparing these lists catches an added or reordered column, which a
// lookup by name would let through.
std::vector<std::string> node_column_names(store::Dataset const& ds) {
  std::vector<std::string> out;
  for (auto const& f : ds.manifest().nodes.fields) out.push_back(f.name);
  return out;
}

// Export then import gives back the same nodes, edges and node columns, with
// the label column named "name" (as in the fixture) or "label": GEXF carries
// the label in the node's label attribute as well as in its column, and the
// import reads the two as one column.
TEST(ExportXml, RoundTripThroughOurImportKeepsTheGraph) {
  for (std::string_view label_column : {"name", "label"}) {
    SCOPED_TRACE(label_column);
    TempDir dir;
    std::string fixture(kFixture);
    // The 16 is the length of attr.name="name", so exactly that attribute is replaced. The text
    // occurs once in the fixture, on key d0.
    fixture.replace(fixture.find("attr.name=\"name\""), 16, fmt::format("attr.name=\"{}\"", label_column));
    auto ds = import_file(dir, "g.graphml", fixture, SourceKind::GraphMl);
    ASSERT_TRUE(ds);
    // Makes sure the import picked the column as label under either name; otherwise the comparison
    // of label fields further down would prove little.
    ASSERT_EQ(ds->manifest().nodes.label_field, std::string(label_column));
    auto nodes = iota(ds->node_count());
    auto edges = iota(ds->edge_count());
    ExportRequest r;
    r.dataset = ds.get();
    r.nodes = nodes;
    r.edges = edges;
    // No positions, colours or sizes are set, so the documents declare no drawing keys that would
    // come back as additional columns.
    auto w = write_both(r);
    for (auto [name, text, kind] : {std::tuple{"back.graphml", w.graphml, SourceKind::GraphMl},
                                    std::tuple{"back.gexf", w.gexf, SourceKind::Gexf}}) {
      SCOPED_TRACE(name);
      auto back = import_file(dir, name, text, kind);
      ASSERT_TRUE(back);
      ASSERT_EQ(back->node_count(), ds->node_count());
      ASSERT_EQ(back->edge_count(), ds->edge_count());
      // Compares by node number, so the order of the nodes has to survive as well as their IDs.
      for (std::uint32_t v = 0; v < ds->node_count(); ++v)
        EXPECT_EQ(store::node_id_text(*back, v), store::node_id_text(*ds, v));
      for (std::uint32_t e = 0; e < ds->edge_count(); ++e) {
        // Goes through the ID texts of the endpoints, so a mismatch is reported in terms of the
        // graph's own names.
        EXPECT_EQ(store::node_id_text(*back, back->src()[e]), store::node_id_text(*ds, ds->src()[e]));
        EXPECT_EQ(store::node_id_text(*back, back->dst()[e]), store::node_id_text(*ds, ds->dst()[e]));
      }
      // Equal lists also mean that GEXF's label attribute did not come back as a second column.
      EXPECT_EQ(node_column_names(*back), node_column_names(*ds));
      EXPECT_EQ(back->manifest().nodes.label_field, ds->manifest().nodes.label_field);
      auto before = node_table(*ds);
      auto after = node_table(*back);
      for (auto const& [field, values] : before) {
        // Has to come before the lookup below, since operator[] on a map would quietly insert an
        // empty column.
        ASSERT_TRUE(after.contains(field)) << field;
        EXPECT_EQ(after[field], values) << field;
      }
      // Edge columns too: GEXF's weight attribute repeats the weight
      // column, and the import reads the two as one.
      EXPECT_EQ(node_table(*back, true), node_table(*ds, true));
      // The import must again recognise the column as the edge weight, not merely carry its
      // values.
      ASSERT_TRUE(back->manifest().edge_semantics.weight);
      EXPECT_EQ(back->manifest().edge_semantics.weight->field, "weight");
    }
  }
}

// An unsigned 64-bit column past long's range is written as text (readers
// that honour `long` overflowed on 18446744073709551615), as `long` while the
// exported values fit one, and marked either way in GraphML, so that our own
// import reads it back as the same uint64 column.
TEST(ExportXml, Uint64ColumnsAreWrittenAsTypesReadersHoldExactly) {
  // Covers both sides of long's limit, 9223372036854775807: node a holds the largest unsigned
  // 64-bit number, d the first value past the limit, and b a small one. The first edge's hash is
  // past the limit too. The file declares long throughout, and the import widens the columns by
  // itself.
  constexpr std::string_view kBig = R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="c" for="node" attr.name="count" attr.type="long"/>
<key id="h" for="edge" attr.name="hash" attr.type="long"/>
<graph edgedefault="directed">
<node id="a"><data key="c">18446744073709551615</data></node>
<node id="b"><data key="c">7</data></node>
<node id="d"><data key="c">9223372036854775808</data></node>
<edge source="a" target="b"><data key="h">12345678901234567890</data></edge>
<edge source="b" target="d"><data key="h">1</data></edge>
</graph></graphml>
)";
  TempDir dir;
  auto ds = import_file(dir, "big.graphml", kBig, SourceKind::GraphMl);
  ASSERT_TRUE(ds);
  // Without an unsigned column the rest of the test would exercise nothing.
  ASSERT_EQ(ds->manifest().nodes.fields[0].type.kind, store::PropKind::U64);
  // This description inside the GraphML key is the mark that the column is unsigned. It is
  // expected whichever type is written.
  std::string const desc =
      "<desc>uint64: unsigned 64-bit integers, written as text when a value is past the range of long</desc>";
  struct Case {
    const char* what;
    std::vector<std::uint32_t> nodes, edges;
    const char* type;  // of the node column
    // Node values expected after exporting these rows and importing them again.
    std::vector<std::optional<std::string>> counts;
  };
  // Both cases use the same bundle; only the exported rows differ. The second picks b and the edge
  // from b to d, whose hash is 1, so the type follows the exported values and not the whole
  // column.
  Case const cases[] = {
      {"values past long", {0, 1, 2}, {0, 1}, "string", {"18446744073709551615", "7", "9223372036854775808"}},
      // The edge's endpoint d comes back as a node without the value.
      {"values that fit long", {1}, {1}, "long", {"7", std::nullopt}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    ExportRequest r;
    r.dataset = ds.get();
    r.nodes = c.nodes;
    r.edges = c.edges;
    auto w = write_both(r);
    // The key element is not self-closing here, because it has to hold the description.
    EXPECT_NE(w.graphml.find(fmt::format(R"(<key id="n0" for="node" attr.name="count" attr.type="{}">)", c.type) +
                             "\n  " + desc + "\n </key>"),
              std::string::npos)
        << w.graphml;
    // The GEXF attribute has the same type but no description inside it, and only the GraphML is
    // imported again below.
    EXPECT_NE(w.gexf.find(fmt::format(R"(<attribute id="0" title="count" type="{}"/>)", c.type)), std::string::npos)
        << w.gexf;
    // Naming the file after the case gives each one its own bundle in the shared directory.
    auto back = import_file(dir, std::string(c.what) + ".graphml", w.graphml, SourceKind::GraphMl);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->manifest().nodes.fields[0].type.kind, store::PropKind::U64);
    // The hash column must come back unsigned in both cases, also where its only exported value is
    // 1.
    EXPECT_EQ(back->manifest().edges.fields[0].type.kind, store::PropKind::U64);
    EXPECT_EQ(node_table(*back)["count"], c.counts);
  }
  // Placed after the checks with our own import, so those have run whether or not networkx is
  // there.
  if (!python_has("networkx")) GTEST_SKIP() << "networkx peer missing: /usr/bin/python3 with python3-networkx is needed";
  ExportRequest r;
  r.dataset = ds.get();
  auto nodes = iota(3), edges = iota(2);
  r.nodes = nodes;
  r.edges = edges;
  auto graphml = dir.write("nx.graphml", write_both(r).graphml);
  // The values arrive as Python strings with every digit intact, because the columns were declared
  // as string.
  EXPECT_EQ(run_python(dir, R"(import sys, networkx as nx
G = nx.read_graphml(sys.argv[1])
print(sorted(G.nodes(data="count")), sorted(G.edges(data="hash")))
)", graphml.string()),
            "[('a', '18446744073709551615'), ('b', '7'), ('d', '9223372036854775808')] "
            "[('a', 'b', '12345678901234567890'), ('b', 'd', '1')]\n");
}

// Tab, line feed and carriage return in IDs and values are written as
// character references: a parser normalises them in attribute values (and
// a carriage return everywhere), so written raw they would come back as
// spaces or line feeds. Our import and networkx read back the same texts.
TEST(ExportXml, TabAndLineBreaksInIdsAndValuesSurviveARoundTrip) {
  TempDir dir;
  // The source uses character references, so the parser hands real tabs, line feeds and carriage
  // returns to the import. The last node has no note and the second edge no why.
  auto ds = import_file(dir, "ws.graphml", R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="d0" for="node" attr.name="note" attr.type="string"/>
<key id="d1" for="edge" attr.name="why" attr.type="string"/>
<graph edgedefault="directed">
<node id="tab&#9;id"><data key="d0">a&#13;&#10;b</data></node>
<node id="line&#10;feed"><data key="d0">c&#13;d</data></node>
<node id="cr&#13;x"/>
<edge id="e&#9;0" source="tab&#9;id" target="line&#10;feed"><data key="d1">x&#9;y</data></edge>
<edge id="e&#10;1" source="line&#10;feed" target="cr&#13;x"/>
</graph></graphml>)", SourceKind::GraphMl);
  ASSERT_TRUE(ds);
  std::vector<std::string> ids;
  for (std::uint32_t v = 0; v < ds->node_count(); ++v) ids.push_back(store::node_id_text(*ds, v));
  // Sorted so that the check depends only on which IDs exist, not on the order the import gave
  // them. It confirms that the bundle holds the raw characters before the export is judged.
  std::ranges::sort(ids);
  ASSERT_EQ(ids, (std::vector<std::string>{"cr\rx", "line\nfeed", "tab\tid"}));
  auto nodes = iota(ds->node_count());
  auto edges = iota(ds->edge_count());
  ExportRequest r;
  r.dataset = ds.get();
  r.nodes = nodes;
  r.edges = edges;
  auto w = write_both(r);
  for (auto [name, text, kind] : {std::tuple{"back.graphml", w.graphml, SourceKind::GraphMl},
                                  std::tuple{"back.gexf", w.gexf, SourceKind::Gexf}}) {
    SCOPED_TRACE(name);
    // Looks for the reference in an ID and, on the next line, for a carriage return and line feed
    // pair in a value.
    EXPECT_NE(text.find("line&#10;feed"), std::string::npos);
    EXPECT_NE(text.find("a&#13;&#10;b"), std::string::npos);
    // No raw tab or carriage return may appear anywhere in the document. Line feeds cannot be
    // tested this way, since the writers lay out their own lines with them.
    EXPECT_EQ(text.find('\t'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    auto back = import_file(dir, name, text, kind);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->node_count(), ds->node_count());
    for (std::uint32_t v = 0; v < ds->node_count(); ++v)
      EXPECT_EQ(store::node_id_text(*back, v), store::node_id_text(*ds, v));
    EXPECT_EQ(node_table(*back)["note"], node_table(*ds)["note"]);
  }

  if (!python_has("networkx")) GTEST_SKIP() << "networkx peer missing: /usr/bin/python3 with python3-networkx is needed";
  auto graphml = dir.write("ws_out.graphml", w.graphml);
  // repr shows control characters as escapes, so a carriage return stays visible and cannot be
  // altered on its way through the output file.
  std::string const got = run_python(dir, R"(import sys, networkx as nx
G = nx.read_graphml(sys.argv[1])
for n, d in sorted(G.nodes(data=True)):
    print(repr(n), repr(d.get("note")))
for a, b, d in sorted(G.edges(data=True)):
    print(repr(a), repr(b), repr(d.get("id")), repr(d.get("why")))
)", graphml.string());
  // Doubled backslashes match the escapes repr prints. The edge IDs from the source file are kept,
  // tab and line feed included; in the other fixture, whose edges have none, the export writes e0
  // and e1.
  EXPECT_EQ(got,
            "'cr\\rx' None\n"
            "'line\\nfeed' 'c\\rd'\n"
            "'tab\\tid' 'a\\r\\nb'\n"
            "'line\\nfeed' 'cr\\rx' 'e\\n1' None\n"
            "'tab\\tid' 'line\\nfeed' 'e\\t0' 'x\\ty'\n");
}

// networkx reads our GraphML and our GEXF to the same nodes, edges and
// attribute values, and the GEXF's viz elements to its positions.
TEST(ExportXml, NetworkxReadsOurGraphmlAndOurGexf) {
  if (!python_has("networkx")) GTEST_SKIP() << "networkx peer missing: /usr/bin/python3 with python3-networkx is needed";
  TempDir dir;
  auto ds = import_file(dir, "g.graphml", kFixture, SourceKind::GraphMl);
  ASSERT_TRUE(ds);
  auto nodes = iota(ds->node_count());
  auto edges = iota(ds->edge_count());
  // Node b has no usable position, so a reader must find coordinates on a and c only.
  std::vector<std::array<float, 2>> pos = {{1.5f, -2.0f}, {kNaN, 1.0f}, {0.25f, 3.0f}};
  ExportRequest r;
  r.dataset = ds.get();
  r.nodes = nodes;
  r.edges = edges;
  r.positions = std::span<const std::array<float, 2>>(pos);
  auto w = write_both(r);
  auto graphml = dir.write("out.graphml", w.graphml);
  auto gexf = dir.write("out.gexf", w.gexf);
  // Attributes are sorted by name, so the expected text does not depend on the order in which they
  // were declared. The edges' endpoint pairs differ, so the sort never has to compare two dicts,
  // which Python cannot order.
  std::string const got = run_python(dir, R"(import sys, networkx as nx
G = nx.read_graphml(sys.argv[1])
for n, d in sorted(G.nodes(data=True)):
    print("node", n, sorted(d.items()))
for a, b, d in sorted(G.edges(data=True)):
    print("edge", a, b, sorted(d.items()))
)", graphml.string());
  // Types count here: age is an int, ok a bool and x a float. In GraphML the coordinates are plain
  // node attributes beside the columns, and the edge ID appears among the edge's data.
  EXPECT_EQ(got,
            "node a [('age', 5), ('name', 'x < y & \"q\"'), ('ok', True), ('score', 0.5), ('x', 1.5), ('y', -2.0)]\n"
            "node b [('age', -3), ('name', 'B')]\n"
            "node c [('x', 0.25), ('y', 3.0)]\n"
            "edge a b [('id', 'e0'), ('kind', 'likes'), ('weight', 2.5)]\n"
            "edge b c [('id', 'e1'), ('weight', 1.0)]\n");
  std::string const gexf_got = run_python(dir, R"(import sys, networkx as nx
G = nx.read_gexf(sys.argv[1])
for n, d in sorted(G.nodes(data=True)):
    print("node", n, sorted(d.items()))
for a, b, d in sorted(G.edges(data=True)):
    print("edge", a, b, sorted(d.items()))
)", gexf.string());
  // In GEXF the position sits under viz with z at 0, and each node has a label: its name, or its
  // ID for node c, which has no name.
  EXPECT_EQ(gexf_got,
            "node a [('age', 5), ('label', 'x < y & \"q\"'), ('name', 'x < y & \"q\"'), ('ok', True), ('score', 0.5), "
            "('viz', {'position': {'x': 1.5, 'y': -2.0, 'z': 0.0}})]\n"
            "node b [('age', -3), ('label', 'B'), ('name', 'B')]\n"
            "node c [('label', 'c'), ('viz', {'position': {'x': 0.25, 'y': 3.0, 'z': 0.0}})]\n"
            "edge a b [('id', 'e0'), ('kind', 'likes'), ('weight', 2.5)]\n"
            "edge b c [('id', 'e1'), ('weight', 1.0)]\n");
}

// A node column named as a drawing key (`size`, `r`) keeps its name and
// values; the drawing's key takes the next free name, so that a reader,
// which keys values by name, holds both.
TEST(ExportXml, DrawingKeysNeverTakeAColumnsName) {
  TempDir dir;
  // The column r_2 already occupies the first name the drawing's red key would fall back to, which
  // forces a second step.
  auto ds = import_file(dir, "named.graphml", R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="s" for="node" attr.name="size" attr.type="string"/>
<key id="r" for="node" attr.name="r" attr.type="long"/>
<key id="r2" for="node" attr.name="r_2" attr.type="long"/>
<graph edgedefault="directed">
<node id="a"><data key="s">large</data><data key="r">7</data><data key="r2">8</data></node>
<node id="b"/>
<edge source="a" target="b"/>
</graph></graphml>)", SourceKind::GraphMl);
  ASSERT_TRUE(ds);
  auto nodes = iota(ds->node_count());
  ExportRequest r;
  r.dataset = ds.get();
  r.nodes = nodes;
  r.colour = [](std::uint32_t) { return Rgba{1, 0, 0, 1}; };
  r.size = [](std::uint32_t) { return 4.0f; };
  auto const graphml = write_both(r).graphml;
  // size is taken, so the drawing gets size_2. Both r and r_2 are taken, so it gets r_3. g is free
  // and stays. Only attr.name moves on; the id, such as viz_size, is unchanged, and data elements
  // refer to that.
  for (std::string_view key : {R"(<key id="viz_size" for="node" attr.name="size_2" attr.type="float"/>)",
                               R"(<key id="viz_r" for="node" attr.name="r_3" attr.type="long"/>)",
                               R"(<key id="viz_g" for="node" attr.name="g" attr.type="long"/>)"})
    EXPECT_NE(graphml.find(key), std::string::npos) << key << "\n" << graphml;
  // This helper returns the reason as text, empty when the module is available, and the text
  // becomes the skip message.
  if (auto missing = test::python_module_missing("networkx"); !missing.empty()) GTEST_SKIP() << missing;
  auto file = dir.write("named_out.graphml", graphml);
  // Both sets survive side by side: r is the column's 7 and r_3 the drawing's 255, size is the
  // text and size_2 the drawn 4.0.
  EXPECT_EQ(run_python(dir, R"(import sys, networkx as nx
G = nx.read_graphml(sys.argv[1])
print(sorted(G.nodes["a"].items()))
)", file.string()),
            "[('b', 0), ('g', 0), ('r', 7), ('r_2', 8), ('r_3', 255), ('size', 'large'), ('size_2', 4.0)]\n");
}

// Every file we write, read by the libraries users read it with, is the
// graph we exported: each node and edge (parallel edges and a self-loop
// among them) with each value under its own name and of its own type, in a
// directed and an undirected graph. The expected reading comes from the
// fixture's table, not from the bundle, so that a value the import or the
// export changed shows. networkx reads both formats; igraph reads GraphML
// (it has no GEXF reader) and holds every number as a float.
TEST(ExportXml, PeersReadEveryExportAsTheSameGraph) {
  if (auto missing = test::python_module_missing("networkx"); !missing.empty()) GTEST_SKIP() << missing;
  if (auto missing = test::python_module_missing("igraph"); !missing.empty()) GTEST_SKIP() << missing;
  enum class Type { Str, Int, Float, Bool };
  // One column of the test graph: the type the fixture declares, and the kind of value a reader
  // should show for it. They are separate because float and double both read back as Float.
  struct Key {
    const char* name;
    const char* graphml_type;
    Type type;
  };
  // name has to stay first: the expected GEXF label below is taken from values[0].
  constexpr Key kNodeKeys[] = {{"name", "string", Type::Str},
                               {"age", "long", Type::Int},
                               {"score", "double", Type::Float},
                               {"ratio", "float", Type::Float},
                               {"ok", "boolean", Type::Bool}};
  constexpr Key kEdgeKeys[] = {{"weight", "double", Type::Float},
                               {"kind", "string", Type::Str},
                               {"n", "long", Type::Int},
                               {"flag", "boolean", Type::Bool}};
  // One text per key, in key order; none: no value. Booleans are always
  // given, since igraph reads a missing one as false.
  using Row = std::vector<std::optional<std::string>>;
  struct Node {
    std::string id;
    Row values;
  };
  struct Edge {
    std::string source, target;
    Row values;
  };
  // Numbers are picked to be exact where a reader narrows them: 9007199254740991 is 2^53-1, which
  // a double holds exactly, and the ratio values fit a 32-bit float without rounding. One ID has a
  // space, one looks like a number, and e has no edges.
  std::vector<Node> const nodes = {
      {"a", {"x < y & \"q\"", "5", "0.1", "0.5", "true"}},
      {"b", {"B", "-3", std::nullopt, "-2.25", "false"}},
      {"c d", {std::nullopt, "9007199254740991", "1e-300", "1024", "true"}},
      {"7", {"seven", std::nullopt, "-2.5", "0.5", "true"}},
      {"e", {"alone", "0", "0", "0", "false"}},
  };
  // Two parallel edges from a to b, one back from b to a, a loop on "c d", and a last edge without
  // a weight.
  std::vector<Edge> const edges = {
      {"a", "b", {"0.1234567890123", "likes", "3", "true"}},
      {"a", "b", {"2", "likes", "-1", "false"}},
      {"b", "a", {"1.5", std::nullopt, "7", "true"}},
      {"c d", "c d", {"0.25", "self", std::nullopt, "false"}},
      {"7", "a", {std::nullopt, "x&y", "0", "true"}},
  };
  // Escapes text for the fixture only. The exporter's own escaping is not used, so an error there
  // cannot cancel itself out.
  auto xml = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '<') out += "&lt;";
      else if (c == '&') out += "&amp;";
      else if (c == '"') out += "&quot;";
      else out += c;
    }
    return out;
  };
  // How a reader shows one value: its Python type and text.
  auto shown = [](Type type, std::string const& text, bool numbers_are_floats) {
    char buf[64];
    if (type == Type::Str) return "str:" + text;
    if (type == Type::Bool) return std::string(text == "true" ? "bool:True" : "bool:False");
    if (type == Type::Int && !numbers_are_floats) return "int:" + text;
    // 17 significant digits identify any double, so 0.1 is shown as 0.10000000000000001 and a
    // value off by the last bit does not match.
    std::snprintf(buf, sizeof buf, "float:%.17g", std::strtod(text.c_str(), nullptr));
    return std::string(buf);
  };

  // One pass of a library over one format, with the two ways in which its view differs from the
  // fixture's table.
  struct Reading {
    const char* reader;
    ExportFormat format;
    bool numbers_are_floats;
    bool gexf_label;  // GEXF's node label comes back as the attribute `label`
  };
  constexpr Reading kReadings[] = {
      {"networkx-graphml", ExportFormat::Graphml, false, false},
      {"igraph-graphml", ExportFormat::Graphml, true, false},
      {"networkx-gexf", ExportFormat::Gexf, false, true},
  };
  for (bool directed : {true, false}) {
    // A fresh directory for each direction, since both rounds use the same file names.
    TempDir dir;
    std::string fixture = "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";
    for (std::size_t k = 0; k < std::size(kNodeKeys); ++k)
      fixture += fmt::format("<key id=\"n{}\" for=\"node\" attr.name=\"{}\" attr.type=\"{}\"/>\n", k,
                             kNodeKeys[k].name, kNodeKeys[k].graphml_type);
    for (std::size_t k = 0; k < std::size(kEdgeKeys); ++k)
      fixture += fmt::format("<key id=\"e{}\" for=\"edge\" attr.name=\"{}\" attr.type=\"{}\"/>\n", k,
                             kEdgeKeys[k].name, kEdgeKeys[k].graphml_type);
    fixture += fmt::format("<graph edgedefault=\"{}\">\n", directed ? "directed" : "undirected");
    for (auto const& n : nodes) {
      fixture += fmt::format("<node id=\"{}\">", xml(n.id));
      // A missing value gets no data element at all, which differs from an empty string.
      for (std::size_t k = 0; k < n.values.size(); ++k)
        if (n.values[k]) fixture += fmt::format("<data key=\"n{}\">{}</data>", k, xml(*n.values[k]));
      fixture += "</node>\n";
    }
    for (auto const& e : edges) {
      fixture += fmt::format("<edge source=\"{}\" target=\"{}\">", xml(e.source), xml(e.target));
      for (std::size_t k = 0; k < e.values.size(); ++k)
        if (e.values[k]) fixture += fmt::format("<data key=\"e{}\">{}</data>", k, xml(*e.values[k]));
      fixture += "</edge>\n";
    }
    fixture += "</graph></graphml>\n";
    auto ds = import_file(dir, "g.graphml", fixture, SourceKind::GraphMl);
    ASSERT_TRUE(ds);
    auto all_nodes = iota(ds->node_count());
    auto all_edges = iota(ds->edge_count());
    ExportRequest r;
    r.dataset = ds.get();
    r.nodes = all_nodes;
    r.edges = all_edges;
    // One export serves all three readings below.
    auto const written = write_both(r);

    for (auto const& reading : kReadings) {
      SCOPED_TRACE(fmt::format("{} of the {} graph", reading.reader, directed ? "directed" : "undirected"));
      std::vector<std::string> lines;
      for (auto const& n : nodes) {
        // A map keeps the attributes ordered by name, so the line does not depend on column order.
        std::map<std::string, std::string> attrs;
        for (std::size_t k = 0; k < n.values.size(); ++k)
          if (n.values[k]) attrs[kNodeKeys[k].name] = shown(kNodeKeys[k].type, *n.values[k], reading.numbers_are_floats);
        // The label is the name, or the ID where there is none: "c d" has no name and is labelled
        // "c d".
        if (reading.gexf_label) attrs["label"] = "str:" + n.values[0].value_or(n.id);
        std::string line = "node\t" + n.id + "\t";
        // The line already ends in a tab after the ID, so the first attribute adds none and each
        // later one does. A node without attributes ends in that tab.
        for (auto const& [name, value] : attrs) line += (line.back() == '\t' ? "" : "\t") + name + "=" + value;
        lines.push_back(line);
      }
      for (auto const& e : edges) {
        std::map<std::string, std::string> attrs;
        for (std::size_t k = 0; k < e.values.size(); ++k)
          if (e.values[k]) attrs[kEdgeKeys[k].name] = shown(kEdgeKeys[k].type, *e.values[k], reading.numbers_are_floats);
        auto [a, b] = std::pair{e.source, e.target};
        // An undirected edge has no first end, so the smaller ID goes first: the edge from b to a
        // is listed as a, b. Directed edges keep their order.
        if (!directed && b < a) std::swap(a, b);
        std::string line = "edge\t" + a + "\t" + b + "\t";
        for (auto const& [name, value] : attrs) line += (line.back() == '\t' ? "" : "\t") + name + "=" + value;
        lines.push_back(line);
      }
      // Sorting removes any dependence on the order a reader returns things in. Parallel edges
      // remain separate lines, so losing one is noticed.
      std::ranges::sort(lines);
      std::string expected = directed ? "directed\n" : "undirected\n";
      for (auto const& l : lines) expected += l + "\n";

      std::string const name = reading.format == ExportFormat::Gexf ? "out.gexf" : "out.graphml";
      auto file = dir.write(name, reading.format == ExportFormat::Gexf ? written.gexf : written.graphml);
      auto got = test::run_peer(test::kPython, "import", "read_exports.py",
                                std::string(reading.reader) + " " + file.string());
      ASSERT_TRUE(got.has_value());
      // The whole text is compared, so an attribute too many fails just as a missing one does.
      EXPECT_EQ(*got, expected);
    }
  }
}

}  // namespace
}  // namespace orbel::import
