// The SVG text form (attribute order, line feeds, escaping, XML-unsafe
// characters), the number and colour texts, and the legend panel's geometry.

#include "cli/headless/svg_writer.hpp"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "cli/headless/legend_svg.hpp"

namespace orbel::cli::headless {
namespace {

// Runs body between root and finish on a writer whose sink appends to out and reports success,
// then returns the whole text. The root is a fixed 2 by 1 picture, so the expected texts share
// their first line, and finish has to come before the return because it leaves the closing svg tag
// at the end.
std::string written(auto body) {
  std::string out;
  SvgWriter svg([&](std::string_view bytes) -> core::Status {
    out += bytes;
    return {};
  });
  std::vector<SvgAttr> root{{"width", "2"}, {"height", "1"}};
  svg.root(root);
  body(svg);
  EXPECT_TRUE(svg.finish());
  return out;
}

TEST(SvgWriter, TextForm) {
  std::string const text = written([](SvgWriter& svg) {
    // The attributes go in as z, fill, b and are expected as b, fill, z. The length of 4 spells
    // out how many bytes b holds: byte 01 is not allowed in XML and FF cannot occur in UTF-8, so
    // each becomes U+FFFD, the bytes EF BF BD.
    std::vector<SvgAttr> a{{"z", "1"}, {"fill", "a\"b'c<d>&e"}, {"b", std::string("x\x01y\xff", 4)}};
    svg.empty("rect", a);
    svg.open("defs", {});
    std::vector<SvgAttr> stop{{"offset", "0%"}};
    svg.empty("stop", stop);
    svg.close("defs");
    svg.empty("defs", {});
    std::vector<SvgAttr> t{{"y", "2"}, {"x", "1"}};
    // In element content the quotes stay as they are, while an attribute value needs them escaped.
    // The line feed and tab are legal XML and pass through; the vertical tab is not and is
    // replaced.
    svg.text("text", t, "a<b & \"c\" 'd'\x0b\n\t");
  });
  EXPECT_EQ(text,
            "<svg height=\"1\" width=\"2\">\n"
            "<rect b=\"x\xEF\xBF\xBDy\xEF\xBF\xBD\" fill=\"a&quot;b&apos;c&lt;d&gt;&amp;e\" z=\"1\"/>\n"
            "<defs>\n<stop offset=\"0%\"/>\n</defs>\n"
            "<defs/>\n"
            "<text x=\"1\" y=\"2\">a&lt;b &amp; \"c\" 'd'\xEF\xBF\xBD\n\t</text>\n"
            "</svg>");
}

TEST(SvgWriter, SinkErrorsAreReported) {
  SvgWriter svg([](std::string_view) -> core::Status {
    return std::unexpected(core::CoreError::io(core::SystemError::from_code(28)));
  });
  svg.root({});
  // Ten bytes an element make about 100,000 bytes, and no call in the loop is checked, so a sink
  // error met along the way has to be kept until finish returns it.
  for (int i = 0; i < 10000; ++i) svg.empty("circle", {});
  EXPECT_FALSE(svg.finish());
}

TEST(SvgWriter, NumberAndColourTexts) {
  // 0.125 and 0.375 are exact in binary and lie halfway, so they go to the even digit, 0.12 and
  // 0.38. The float nearest -1.005 is slightly closer to zero, which gives -1.00. Large values are
  // written out in full, without an exponent.
  struct Number {
    float value;
    char const* text;
  } const numbers[] = {{16, "16.00"}, {16.8f, "16.80"}, {0.125f, "0.12"}, {0.375f, "0.38"}, {-1.005f, "-1.00"},
                       {1e20f, "100000002004087734272.00"}, {0.004f, "0.00"}};
  for (auto const& n : numbers) EXPECT_EQ(svg_number(n.value), n.text) << n.value;
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // A channel is scaled by 255 and rounded: 0.92 gives 234.6, so 235 or eb. Not-a-number counts as
  // 0, and alpha does not show in the text.
  struct Colour {
    render::Rgba rgba;
    char const* text;
  } const colours[] = {{{0, 0, 0, 1}, "#000000"},
                       {{1, 1, 1, 0.2f}, "#ffffff"},
                       {{0.5f, 2, -1, 1}, "#80ff00"},  // 127.5 rounds away from zero; channels clamped
                       {{0.92f, 0.92f, 0.93f, 1}, "#ebebed"},
                       {{nan, 0.1f, 0.12f, 1}, "#001a1f"}};
  for (auto const& c : colours) EXPECT_EQ(svg_color(c.rgba), c.text);
  // Red is the lowest byte of the packed value: 01, then A7 for green and 00 for blue; the top
  // byte FF is left out.
  EXPECT_EQ(svg_color_packed(0xFF00A701u), "#01a700");
}

TEST(LegendSvg, PanelGeometryAndThemes) {
  // Returns the first line that starts with a rect tag, without its line feed, or an empty string
  // if there is none. The panel must therefore be drawn before any other rect.
  auto panel_line = [](std::vector<render::LegendRow> const& rows, bool light) {
    std::string text = written([&](SvgWriter& svg) { draw_legend_svg(svg, rows, light); });
    auto start = text.find("\n<rect");
    return start == std::string::npos ? std::string() : text.substr(start + 1, text.find('\n', start + 1) - start - 1);
  };
  std::vector<render::LegendRow> title{render::LegendTitleRow{"t"}};
  EXPECT_EQ(panel_line(title, false),
            "<rect fill=\"#0f1217\" fill-opacity=\"0.78\" height=\"37.50\" width=\"324.00\" x=\"16.80\" y=\"16.80\"/>");
  std::vector<render::LegendRow> rows{render::LegendTitleRow{"t"}};
  for (int i = 0; i < 10; ++i) rows.push_back(render::LegendSwatchRow{"s", {1, 0, 0, 0.2f}});
  rows.push_back(render::LegendNoteRow{"n"});
  // Eleven more rows than the title alone add 198 to the height (37.50 to 235.50), 18 a row on
  // average; the width does not change.
  EXPECT_EQ(panel_line(rows, true),
            "<rect fill=\"#ffffff\" fill-opacity=\"0.82\" height=\"235.50\" width=\"324.00\" x=\"16.80\" y=\"16.80\"/>");
  EXPECT_EQ(panel_line({}, false), "");

  std::string const one_title = written([&](SvgWriter& svg) { draw_legend_svg(svg, title, false); });
  // The text starts 12 inside the panel's left edge: 16.80 + 12 = 28.80.
  EXPECT_NE(one_title.find("font-size=\"15.00\" x=\"28.80\" y=\"38.16\">t</text>"), std::string::npos);

  // Nine stops whatever the ramp's length: a single colour repeats.
  std::vector<render::LegendRow> ramp{render::LegendRampRow{{{0, 0, 1, 1}}, "0", "1  (Linear)"}};
  std::string const ramp_text = written([&](SvgWriter& svg) { draw_legend_svg(svg, ramp, false); });
  std::size_t stops = 0;
  for (auto p = ramp_text.find("<stop"); p != std::string::npos; p = ramp_text.find("<stop", p + 1)) ++stops;
  EXPECT_EQ(stops, 9u);
  // Nine stops are an eighth apart, so the fourth is at 37.5 percent, written without its
  // fraction.
  EXPECT_NE(ramp_text.find("<stop offset=\"37%\" stop-color=\"#0000ff\"/>"), std::string::npos);
  // The upper label ends 12 inside the panel's right edge: 16.80 + 324 - 12 = 328.80.
  EXPECT_NE(ramp_text.find("text-anchor=\"end\" x=\"328.80\" y=\"56.70\">1  (Linear)</text>"), std::string::npos);
}

// An 80-character category name is shortened in its row: the panel stays
// within a 1600 px canvas and the whole name is the row's title.
TEST(LegendSvg, ShortenedNamesKeepTheWholeNameAsTitle) {
  render::Legend legend;
  legend.title = "party";
  std::string const name(80, 'w');
  legend.categories.push_back({name, {1, 0, 0, 1}, 12});
  legend.category_codes.push_back(0u);
  auto const rows = render::build_legend_rows(legend, {}, 8);
  std::string const text = written([&](SvgWriter& svg) { draw_legend_svg(svg, rows, false); });
  EXPECT_NE(text.find("<title>" + name + "  12</title>"), std::string::npos) << text;
  // The leading angle bracket pins the label's start, so exactly 40 letters may stand before the
  // ellipsis. The count follows the cut and is not lost with the end of the name.
  EXPECT_NE(text.find(">" + std::string(40, 'w') + "…  12</text>"), std::string::npos) << text;
  LegendPanel const panel = svg_legend_panel(rows);
  EXPECT_LT(panel.x1, 800.0f);
}

// On a canvas narrower than a name's row, the name is cut to it: the panel
// keeps its margin inside the canvas, and the drawn label is the cut one.
TEST(LegendSvg, APanelStaysInsideANarrowCanvas) {
  render::Legend legend;
  legend.title = "party";
  std::string const name(40, 'W');  // as many characters as a row keeps
  legend.categories.push_back({name, {1, 0, 0, 1}, 12});
  legend.category_codes.push_back(0u);
  auto const rows = render::build_legend_rows(legend, {}, 8);
  struct Case {
    float canvas;
    bool cut;
  } const cases[] = {{1600, false}, {500, true}, {400, true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.canvas);
    LegendPanel const panel = svg_legend_panel(rows, c.canvas);
    // The right margin must be at least as wide as the left one: with a left edge at 16.80, a
    // canvas of 400 allows a right edge of at most 383.20.
    EXPECT_LE(panel.x1, c.canvas - panel.x0);
    std::string const text = written([&](SvgWriter& svg) { draw_legend_svg(svg, rows, false, c.canvas); });
    // The closing text tag in the search keeps the title element, which holds the whole name too,
    // from counting as a drawn label.
    EXPECT_EQ(text.find(">" + name + "  12</text>") == std::string::npos, c.cut) << text;
    if (c.cut) {
      EXPECT_NE(text.find("<title>" + name + "  12</title>"), std::string::npos) << text;
      EXPECT_NE(text.find("W…  12</text>"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace orbel::cli::headless
