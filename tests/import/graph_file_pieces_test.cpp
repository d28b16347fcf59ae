// GraphML, GEXF, GML and Pajek bodies read in pieces on the pool make the calls,
// and meet the failures, of one read from the start: for every piece size
// and thread count, with cut points that fall inside comments, strings,
// CDATA sections and skipped lists, and with state that changes mid-body.

#include "import/graph_file_pieces.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pool.hpp"
#include "import/gml.hpp"
#include "import/graphml_gexf.hpp"
#include "import/pajek.hpp"
#include "graph_file_recorder.hpp"
#include "test_util.hpp"

namespace orbel::import {
namespace {

using testing::Recorder;
using testing::TempDir;

// Piece sizes from one element per piece to one piece for the whole file
// (the reference: nothing is cut, so nothing is checked or parsed twice).
constexpr std::size_t kPieceSizes[] = {1, 13, 200, 4096};
constexpr std::size_t kWhole = std::size_t{1} << 40;
constexpr std::size_t kThreads[] = {1, 2, 8};

struct Outcome {
  std::vector<std::string> calls;
  std::string status;  // "ok" or the error's text
};

Outcome read_at(GraphFileReader reader, std::filesystem::path const& path, std::size_t piece, std::size_t threads) {
  core::PrivatePool pool(threads);
  return pool.run([&] {
    Outcome out;
    Recorder rec;
    auto st = reader(path, make_byte_counter(), rec, GraphFileReadOptions{piece});
    out.status = st ? "ok" : st.error().text();
    out.calls = std::move(rec.calls);
    return out;
  });
}

// Nodes with data, comments and CDATA holding what looks like a cut, a key
// declared mid-body (the state every later piece assumed changes) and a
// second graph element.
std::string graphml_text(int nodes) {
  std::string t = R"(<?xml version="1.0"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="n" for="node" attr.name="name" attr.type="string"/>
<key id="w" for="edge" attr.name="weight" attr.type="double"/>
<graph edgedefault="undirected">
)";
  for (int v = 0; v < nodes; ++v) {
    t += fmt::format("<node id=\"v{}\"><data key=\"n\">N &amp; {}</data>", v, v);
    if (v % 5 == 0) t += fmt::format("<data key=\"late\">L{}</data>", v);
    t += "</node>\n";
    if (v % 37 == 0) t += fmt::format("<!--\n<node id=\"fake{}\"/>\n-->\n", v);
    if (v % 41 == 0) t += fmt::format("<node id=\"c{}\"><data key=\"n\"><![CDATA[\n<edge source=\"x\" target=\"y\"/>]]></data></node>\n", v);
    if (v == nodes / 2) t += "<key id=\"late\" for=\"node\" yfiles.type=\"nodegraphics\"/>\n";
    if (v == 2 * nodes / 3) t += "</graph><graph>\n";
  }
  for (int e = 0; e < 2 * nodes; ++e) {
    t += fmt::format("<edge source=\"v{}\" target=\"v{}\" directed=\"{}\"><data key=\"w\">{}.5</data></edge>\n",
                     (e * 7) % nodes, (e * 13 + 1) % nodes, e % 3 == 0 ? "true" : "false", e % 9);
  }
  return t + "</graph>\n</graphml>\n";
}

// Nodes and edges in their own sections (a different open element above
// each half), visuals, attribute values and a comment holding a cut.
std::string gexf_text(int nodes) {
  std::string t = R"(<?xml version="1.0"?>
<gexf version="1.3"><graph defaultedgetype="directed">
<attributes class="node"><attribute id="0" title="name" type="string"/></attributes>
<nodes>
)";
  for (int v = 0; v < nodes; ++v) {
    t += fmt::format("<node id=\"g{}\" label=\"{}\"><attvalues><attvalue for=\"0\" value=\"{}\"/></attvalues>",
                     v, v % 4 == 0 ? "same" : fmt::format("L{}", v), v % 8 == 0 ? "same" : "other");
    t += fmt::format("<viz:color r=\"{}\" g=\"2\" b=\"3\"/><viz:position x=\"{}\" y=\"-1\"/></node>\n", v % 256, v);
    if (v % 29 == 0) t += "<!-- <edge source=\"q\" target=\"r\"/> -->\n";
  }
  t += "</nodes>\n<edges>\n";
  for (int e = 0; e < 2 * nodes; ++e) {
    t += fmt::format("<edge id=\"e{}\" source=\"g{}\" target=\"g{}\" weight=\"{}\"/>\n", e, (e * 3) % nodes,
                     (e * 11 + 5) % nodes, e % 7);
  }
  return t + "</edges>\n</graph></gexf>\n";
}

// Strings spanning lines that hold a cut, comments, a skipped list in the
// graph holding node lists, repeated keys (notes) and graphics.
std::string gml_text(int nodes) {
  std::string t = "Creator \"t\"\ngraph [\n  directed 1\n";
  for (int v = 0; v < nodes; ++v) {
    t += fmt::format("  node [\n    id {}\n    label \"n{}\"\n", v, v);
    if (v % 31 == 0) t += "    note \"two\n  node [ id 999999 ]\nlines\"\n";
    if (v % 17 == 0) t += "    label \"again\"\n    graphics [ x 1.5 y -2 ]\n";
    t += "  ]\n";
    if (v % 23 == 0) t += "# node [ id 424242 ]\n";
    if (v % 43 == 0) t += "  meta [\n  node [ id 77 ]\n  ]\n";
  }
  for (int e = 0; e < 2 * nodes; ++e) {
    t += fmt::format("  edge [\n    source {}\n    target {}\n    weight {}.25\n  ]\n", (e * 5) % nodes,
                     (e * 9 + 2) % nodes, e % 6);
  }
  return t + "]\n";
}

// Vertices (some unlisted, so they come at the section's end), then arcs,
// edges and arc lists with comments, blank lines and CRLF line ends.
std::string pajek_text(int vertices) {
  std::string t = "*Network t\n*Vertices " + std::to_string(vertices) + "\n";
  for (int v = 1; v <= vertices; ++v) {
    if (v % 3 != 0) t += fmt::format("{} \"v {}\" {}.5 -1\n", v, v, v);
  }
  t += "*Arcs\r\n";
  for (int e = 0; e < 2 * vertices; ++e) {
    t += fmt::format("{} {} {}\r\n", (e * 7) % vertices + 1, (e * 3 + 2) % vertices + 1, e % 5);
    if (e % 50 == 0) t += "% a comment\n\n";
  }
  t += "*Edges\n";
  for (int e = 0; e < vertices; ++e) t += fmt::format("{} {}\n", (e * 11) % vertices + 1, e % vertices + 1);
  t += "*Arcslist\n";
  for (int v = 1; v <= vertices / 10; ++v) t += fmt::format("{} {} {} {}\n", v, v % vertices + 1, 2 * v % vertices + 1, 1);
  return t;
}

struct Format {
  const char* name;
  GraphFileReader reader;
  const char* file;
};
const Format kGraphMl{"GraphML", &read_graphml, "g.graphml"};
const Format kGexf{"GEXF", &read_gexf, "g.gexf"};
const Format kGml{"GML", &read_gml, "g.gml"};
const Format kPajek{"Pajek", &read_pajek, "g.net"};

// `text` with `element` placed after the line holding `after`.
std::string with_element(std::string text, std::string_view after, std::string const& element) {
  const std::size_t at = text.find('\n', text.find(after)) + 1;
  return text.insert(at, element);
}

TEST(GraphFilePieces, EveryPieceSizeAndThreadCountMakesTheCallsOfOneRead) {
  struct Case {
    Format format;
    std::string text;
    bool gzip = false;
  };
  // Elements larger than a window (at least 64 KiB), holding cut points:
  // the window grows until they fit.
  std::string big_cdata = "<node id=\"big\"><data key=\"n\"><![CDATA[";
  std::string big_string = "  node [ id 123456 label \"";
  for (int i = 0; i < 20000; ++i) {
    big_cdata += "\n<node id=\"inside\"/>";
    big_string += "\n  node [ id 1 ]";
  }
  big_cdata += "]]></data></node>\n";
  big_string += "\" ]\n";
  const Case cases[] = {
      {kGraphMl, graphml_text(600)},
      {kGexf, gexf_text(600)},
      {kGml, gml_text(600)},
      {kGml, gml_text(600), true},
      {kPajek, pajek_text(900)},
      {kGraphMl, with_element(graphml_text(600), "id=\"v300\"", big_cdata)},
      {kGml, with_element(gml_text(600), "id 300\n", big_string)},
      // Windows of at least 64 KiB: several of them, so the carried tail and
      // the window read ahead while one is replayed are used.
      {kGraphMl, graphml_text(4000)},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(fmt::format("{} of {} bytes{}", c.format.name, c.text.size(), c.gzip ? ", gzip" : ""));
    const auto path = dir.write(std::string(c.format.file) + (c.gzip ? ".gz" : ""),
                                c.gzip ? testing::gzip_member(c.text) : c.text);
    const Outcome whole = read_at(c.format.reader, path, kWhole, 1);
    ASSERT_EQ(whole.status, "ok");
    ASSERT_GT(whole.calls.size(), 1000u);
    for (std::size_t piece : kPieceSizes) {
      for (std::size_t threads : kThreads) {
        const Outcome got = read_at(c.format.reader, path, piece, threads);
        EXPECT_EQ(got.status, whole.status) << piece << " bytes, " << threads << " threads";
        EXPECT_TRUE(got.calls == whole.calls) << piece << " bytes, " << threads << " threads";
      }
    }
  }
}

TEST(GraphFilePieces, AFailureInALaterPieceIsTheOneOneReadMeets) {
  // Each bad input is a long valid body and then the fault; `where` is the
  // marker the fault begins at, whose byte offset (XML) or line (GML) the
  // message must carry.
  struct Case {
    Format format;
    std::string good, bad, where, message;
    bool gzip = false;
  };
  const std::string graphml = graphml_text(800);
  const std::string graphml_body = graphml.substr(0, graphml.rfind("</graph>"));
  const std::string gexf = gexf_text(800);
  const std::string gexf_body = gexf.substr(0, gexf.rfind("</edges>"));
  const std::string gml = gml_text(800);
  const std::string gml_body = gml.substr(0, gml.rfind("]"));
  const std::string pajek = pajek_text(1200);
  const Case cases[] = {
      {kGraphMl, graphml_body, "<node id=\"z\"></edge>", "</edge>", "end tag </edge> does not match <node>"},
      {kGraphMl, graphml_body, "<edge source=\"a\" source=\"b\"/>", "<edge source=\"a\" source",
       "attribute `source` is repeated"},
      {kGraphMl, graphml_body, "<node id=\"p\"><node id=\"q\"/></node>", "",
       "a <node> inside another node or edge"},
      {kGraphMl, graphml_body, "<node id=\"t\">\xff</node>", "\xff", "text is not UTF-8"},
      {kGraphMl, graphml_body, "<!-- never closed\n<node id=\"u\"/>\n", "<!--", "unterminated comment"},
      {kGraphMl, graphml_body, "<edge source=\"a\" target=\"b\"", "<edge source=\"a\" target=\"b\"",
       "unterminated tag"},
      {kGraphMl, graphml_body, "<node id=\"z\"></edge>", "</edge>", "end tag </edge> does not match <node>", true},
      {kGexf, gexf_body, "</edges></nodes>", "</nodes>", "end tag </nodes> does not match <graph>"},
      {kGexf, gexf_body, "<edge source=\"a\" target=\"b\" weight=\"1&x\"/>", "<edge source=\"a\" target=\"b\" w",
       "attribute `weight`: `&` that starts no reference"},
      {kGml, gml_body, "  node [ id 5 label \"x\" ] @\n", "@", "unexpected character `@`"},
      {kGml, gml_body, "  edge [ source 1 weight 12x ]\n", "12x", "`12x` is not a number"},
      {kGml, gml_body, "  edge [ source 1\n label \"a\nb\" ]\n", "]\n", "an edge lacks `source` or `target`"},
      {kGml, gml_body, "  node [ id 3 label \"never closed\n\n", "", "unterminated string"},
      {kGml, gml_body, "  node [ id 4 ]\n\n", "", "the graph list is not closed"},
      {kGml, gml_body, "  node [ id 5 label \"x\" ] @\n", "@", "unexpected character `@`", true},
      {kPajek, pajek, "3 1201\n", "3 1201", "vertex `1201` is not a number between 1 and 1200"},
      {kPajek, pajek, "*Arcs\n% last\n7\n", "7\n", "an arc or edge needs two vertices"},
      {kPajek, pajek, "*Matrix\n1 0\n", "*Matrix", "Pajek section *matrix is not supported"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(fmt::format("{}: {}{}", c.format.name, c.message, c.gzip ? " (gzip)" : ""));
    const std::string text = c.good + c.bad;
    const auto path = dir.write(std::string(c.format.file) + (c.gzip ? ".gz" : ""),
                                c.gzip ? testing::gzip_member(text) : text);
    std::string expected;
    if (c.format.reader == kGml.reader || c.format.reader == kPajek.reader) {
      // The line of the marker, or of the end of the input without one.
      const std::size_t at = c.where.empty() ? text.size() : c.good.size() + c.bad.find(c.where);
      const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
      expected = fmt::format("{}:{}: {}", core::path_text(path), line, c.message);
    } else if (c.where.empty()) {
      expected = fmt::format("{}: {}", core::path_text(path), c.message);
    } else {
      expected = fmt::format("{}: XML error near byte {}: {}", core::path_text(path),
                             c.good.size() + c.bad.find(c.where), c.message);
    }
    const Outcome whole = read_at(c.format.reader, path, kWhole, 1);
    EXPECT_EQ(whole.status, expected);
    for (std::size_t piece : kPieceSizes) {
      for (std::size_t threads : kThreads) {
        const Outcome got = read_at(c.format.reader, path, piece, threads);
        EXPECT_EQ(got.status, whole.status) << piece << " bytes, " << threads << " threads";
        EXPECT_TRUE(got.calls == whole.calls) << piece << " bytes, " << threads << " threads";
      }
    }
  }
}

TEST(GraphFilePieces, ADamagedGzipStreamFailsWhereOneReadFails) {
  // The stream breaks past several windows: the message names the byte
  // where decoding stopped, as a read of small requests from the start
  // meets it, and every node before the damage reaches the visitor.
  const std::string text = graphml_text(30000);
  std::string packed = testing::gzip_member(text);
  packed.resize(packed.size() * 3 / 4);
  TempDir dir;
  const auto path = dir.write("g.graphml.gz", packed);
  const Outcome whole = read_at(&read_graphml, path, kWhole, 1);
  ASSERT_NE(whole.status, "ok");
  EXPECT_TRUE(whole.status.starts_with(core::path_text(path) + ": XML error near byte ")) << whole.status;
  for (std::size_t piece : {std::size_t{200}, std::size_t{4096}}) {
    for (std::size_t threads : kThreads) {
      const Outcome got = read_at(&read_graphml, path, piece, threads);
      EXPECT_EQ(got.status, whole.status) << piece << " bytes, " << threads << " threads";
      EXPECT_TRUE(got.calls == whole.calls) << piece << " bytes, " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace orbel::import
