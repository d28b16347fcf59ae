// JSON forms of the style, its mappings, class breaks and marks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "viewmodel/cases.hpp"
#include "render/style.hpp"
#include "viewmodel/style_json.hpp"

namespace orbel::viewmodel {
namespace {

using render::ColorMap;
using render::Mark;
using render::SizeMap;
using render::Style;

using testing::Case;
using testing::expect_cases;

// Fixes the exact JSON forms of styles and their parts: which keys may be left out, how members
// are ordered and numbers printed, and how bad input is reported. Each test reads a text, compares
// the record, writes it back and then runs a table of inputs with their expected messages, where
// an empty message marks a text with no expected error. Records are written either directly, in
// declaration order, or through a value tree, whose keys are sorted as text. The minimal color
// text holds just the required keys and is also built into the style test, so its length affects
// the columns expected there.
constexpr std::string_view kMinimalColor =
    R"({"source":"None","scale":"Auto","palette":"Ember","categorical":false})";
// Absent options are written as null, while the two color maps are left out as long as they are
// empty. That is why nine keys appear here although the struct has 11 elements.
constexpr std::string_view kMinimalColorWritten =
    R"({"source":"None","scale":"Auto","palette":"Ember","domain":null,"categorical":false,"group_rule":"Mean",)"
    R"("top_k":null,"cvd_sim":null,"classes":null})";

TEST(ColorMapJson, DefaultsAndCompactForm) {
  auto c = json::read<ColorMap>(kMinimalColor);
  ASSERT_TRUE(c) << c.error().display();
  // The four required values in the text equal the struct's own defaults, so this comparison also
  // covers the members that were left out.
  EXPECT_EQ(*c, ColorMap{});
  EXPECT_EQ(json::write_compact(*c).value(), kMinimalColorWritten);

  // The input gives its map keys out of order, repeats the class key "2" and uses whole numbers
  // for floats, so the written text below has to differ from it in all three respects.
  auto p = json::read<ColorMap>(
      R"({"source":{"NodeProperty":"weight"},"scale":"Log","palette":"Viridis","domain":[0,1],"categorical":true,)"
      R"("group_rule":"Max","top_k":7,"cvd_sim":"deutan","classes":{"method":"jenks","count":5},)"
      R"("category_colors":{"b":[1,0,0],"a":[0,1,0]},"class_colors":{"10":[0,0,1],"2":[1,1,1],"2":[0.5,0.5,0.5]}})");
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(p->source, render::MappingSource::property("weight"));
  EXPECT_EQ(p->domain, (std::pair<double, double>{0.0, 1.0}));
  EXPECT_EQ(p->classes->method, render::ClassMethod::Jenks);
  EXPECT_TRUE(p->classes->breaks.empty());
  // Three entries were given, but a repeated map key replaces the earlier value. A repeated struct
  // field is an error instead, as the mark cases show.
  ASSERT_EQ(p->class_colors.size(), 2u);
  EXPECT_EQ(p->class_colors.at(2), (render::Rgb{0.5f, 0.5f, 0.5f}));  // the later value wins
  // Class keys are ordered as numbers here, "2" before "10", and category keys as text. The breaks
  // were missing from the input but are written as an empty list.
  EXPECT_EQ(json::write_compact(*p).value(),
            R"({"source":{"NodeProperty":"weight"},"scale":"Log","palette":"Viridis","domain":[0.0,1.0],)"
            R"("categorical":true,"group_rule":"Max","top_k":7,"cvd_sim":"deutan",)"
            R"("classes":{"method":"jenks","count":5,"breaks":[]},)"
            R"("category_colors":{"a":[0.0,1.0,0.0],"b":[1.0,0.0,0.0]},)"
            R"("class_colors":{"2":[0.5,0.5,0.5],"10":[0.0,0.0,1.0]}})");
  // Value trees order keys as text: "10" before "2".
  auto tree = json::write_compact(json::to_value(*p)).value();
  EXPECT_EQ(tree,
            R"({"categorical":true,"category_colors":{"a":[0.0,1.0,0.0],"b":[1.0,0.0,0.0]},)"
            R"("class_colors":{"10":[0.0,0.0,1.0],"2":[0.5,0.5,0.5]},)"
            R"("classes":{"breaks":[],"count":5,"method":"jenks"},"cvd_sim":"deutan","domain":[0.0,1.0],)"
            R"("group_rule":"Max","palette":"Viridis","scale":"Log","source":{"NodeProperty":"weight"},"top_k":7})");
  EXPECT_EQ(json::from_value<ColorMap>(json::to_value(*p)).value(), *p);
}

TEST(ColorMapJson, ReadingErrors) {
  // The head is 70 characters long and ends with a comma, so each text below adds one key and
  // closes the object. The class map opens at column 86 and its first key at column 87.
  const std::string head = R"({"source":"None","scale":"Auto","palette":"Ember","categorical":false,)";
  const std::string cc0 = head + R"("class_colors":{"x1":[0,0,0]}})";
  const std::string cc1 = head + R"("class_colors":{"-1":[0,0,0]}})";
  // This is one more than the largest u32 value, which cc5 uses as the highest key without an
  // expected error.
  const std::string cc2 = head + R"("class_colors":{"4294967296":[0,0,0]}})";
  const std::string cc3 = head + R"("class_colors":{"12a":[0,0,0]}})";
  const std::string cc4 = head + R"("class_colors":{"12":[0,0]}})";
  const std::string cc5 = head + R"("class_colors":{"4294967295":[0,0,0]}})";
  // Variant names must match in case: scales and palettes start with a capital, color vision names
  // do not. A variant without content may also be spelled as an object holding null, as InDegree
  // is here, while NodeProperty needs its text. Bad class keys are reported at their closing
  // quote: "-1" opens at column 87 and closes at column 90. The array form needs five elements, up
  // to categorical.
  const Case cases[] = {
      {R"({"source":"None","scale":"Auto"})", "missing field `palette` at line 1 column 32"},
      {R"({"source":"NodeProperty","scale":"Auto","palette":"Ember","categorical":false})",
       "invalid type: unit variant, expected newtype variant at line 1 column 24"},
      {R"({"source":{"InDegree":null},"scale":"Auto","palette":"Ember","categorical":false})", ""},
      {R"({"source":"Prop","scale":"Auto","palette":"Ember","categorical":false})",
       "unknown variant `Prop`, expected one of `None`, `NodeProperty`, `Analysis`, `InDegree`, `OutDegree`, `Degree` at line 1 "
       "column 16"},
      {R"({"source":null,"scale":"Auto","palette":"Ember","categorical":false})", "expected value at line 1 column 11"},
      {R"({"source":"None","scale":"linear","palette":"Ember","categorical":false})",
       "unknown variant `linear`, expected one of `Linear`, `Log`, `Sqrt`, `Quantile`, `Auto` at line 1 column 33"},
      {R"({"source":"None","scale":"Auto","palette":"viridis","categorical":false})",
       "unknown variant `viridis`, expected one of `Viridis`, `Magma`, `Plasma`, `Inferno`, `Categorical`, `Ember`, "
       "`Ice`, `Ash`, `Stellar` at line 1 column 51"},
      {R"({"source":"None","scale":"Auto","palette":"Ember","categorical":false,"group_rule":"mean"})",
       "unknown variant `mean`, expected `Mean` or `Max` at line 1 column 89"},
      {R"({"source":"None","scale":"Auto","palette":"Ember","categorical":false,"cvd_sim":"Protan"})",
       "unknown variant `Protan`, expected one of `protan`, `deutan`, `tritan` at line 1 column 88"},
      {R"({"source":"None","scale":"Auto","palette":"Ember","categorical":false,"domain":[1]})",
       "invalid length 1, expected an array of length 2 at line 1 column 82"},
      {R"({"source":"None","scale":"Auto","palette":"Ember","categorical":false,"top_k":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 88"},
      {cc0, "invalid value: expected key to be a number in quotes at line 1 column 90"},
      {cc1, "invalid value: integer `-1`, expected u32 at line 1 column 90"},
      {cc2, "invalid value: integer `4294967296`, expected u32 at line 1 column 98"},
      {cc3, "expected `\"` at line 1 column 91"},
      {cc4, "invalid length 2, expected an array of length 3 at line 1 column 96"},
      {cc5, ""},
      {R"(["None","Auto","Ember",null])", "invalid length 4, expected struct ColorMap with 11 elements at line 1 column 28"},
      {R"(["None","Auto","Ember",null,false])", ""},
      {R"(7)", "invalid type: integer `7`, expected struct ColorMap at line 1 column 1"},
  };
  expect_cases<ColorMap>(cases);
}

TEST(SizeMapJson, FormsAndErrors) {
  // The keys come in reverse order with an unknown one among them; the writer restores declaration
  // order and drops clamp.
  auto s = json::read<SizeMap>(R"({"max_px": 8, "min_px": 1, "scale": "Log", "source": "InDegree", "clamp": true})");
  ASSERT_TRUE(s);
  EXPECT_EQ(json::write_compact(*s).value(), R"({"source":"InDegree","scale":"Log","min_px":1.0,"max_px":8.0})");
  SizeMap p{render::MappingSource::property("age"), render::ScaleKind::Linear, 2.0f, 12.0f};
  EXPECT_EQ(json::write_compact(p).value(),
            R"({"source":{"NodeProperty":"age"},"scale":"Linear","min_px":2.0,"max_px":12.0})");
  EXPECT_EQ(json::write_compact(json::to_value(p)).value(),
            R"({"max_px":12.0,"min_px":2.0,"scale":"Linear","source":{"NodeProperty":"age"}})");
  EXPECT_EQ(json::read<SizeMap>(R"(["OutDegree", "Sqrt", 2, 10])").value(),
            (SizeMap{render::MappingSource::out_degree(), render::ScaleKind::Sqrt, 2.0f, 10.0f}));
  // An undirected dataset's one degree reads back as itself.
  SizeMap const by_degree{render::MappingSource::degree(), render::ScaleKind::Sqrt, 2.0f, 10.0f};
  EXPECT_EQ(json::write_compact(by_degree).value(), R"({"source":"Degree","scale":"Sqrt","min_px":2.0,"max_px":10.0})");
  EXPECT_EQ(json::read<SizeMap>(json::write_compact(by_degree).value()).value(), by_degree);
  // A NaN is written as null without an error, but null is not accepted for a float, so the first
  // case below cannot load the text again. The column, 76, is the last letter of null.
  SizeMap nan = p;
  nan.max_px = std::numeric_limits<float>::quiet_NaN();
  const std::string nan_text = json::write_compact(nan).value();
  EXPECT_EQ(nan_text, R"({"source":{"NodeProperty":"age"},"scale":"Linear","min_px":2.0,"max_px":null})");
  // The second case lacks both pixel sizes and names min_px, the first in declaration order. In
  // the last case the minimum of 20 is above the maximum of 4, and no error is expected: reading
  // does not compare the two.
  const Case cases[] = {
      {nan_text, "invalid type: null, expected f32 at line 1 column 76"},
      {R"({"source":"InDegree","scale":"Log"})", "missing field `min_px` at line 1 column 35"},
      {R"({"source":"InDegree","min_px":1})", "missing field `scale` at line 1 column 32"},
      {R"(["OutDegree", "Sqrt", 2])", "invalid length 3, expected struct SizeMap with 4 elements at line 1 column 24"},
      {R"(["OutDegree", "Sqrt", 2, 3, 4])", "trailing characters at line 1 column 29"},
      {R"({"source":"InDegree","scale":"log","min_px":1,"max_px":2})",
       "unknown variant `log`, expected one of `Linear`, `Log`, `Sqrt`, `Quantile`, `Auto` at line 1 column 34"},
      {R"({"source":"InDegree","scale":"Log","min_px":20,"max_px":4})", ""},
  };
  expect_cases<SizeMap>(cases);
}

TEST(ClassesJson, FormsAndErrors) {
  EXPECT_EQ(json::write_compact(json::read<render::Classes>(R"({"method":"jenks","count":5})").value()).value(),
            R"({"method":"jenks","count":5,"breaks":[]})");
  // The breaks may be left out of the array form as well, but the count may not, as the case with
  // a lone method shows.
  EXPECT_EQ(json::read<render::Classes>(R"(["quantile", 4])").value(),
            (render::Classes{render::ClassMethod::Quantile, 4, {}}));
  EXPECT_EQ(json::write_compact(json::to_value(render::Classes{render::ClassMethod::Custom, 2, {0.5}})).value(),
            R"({"breaks":[0.5],"count":2,"method":"custom"})");
  // A negative count is an invalid value, since it is an integer outside the range, while 2.5 is
  // an invalid type. Breaks may be missing but not null. The last case has a count of 7 with two
  // breaks and no expected error, so reading does not check one against the other.
  const Case cases[] = {
      {R"({"breaks":[]})", "missing field `method` at line 1 column 13"},
      {R"(["quantile"])", "invalid length 1, expected struct Classes with 3 elements at line 1 column 12"},
      {R"({"method":"equal_interval","count":2})",
       "unknown variant `equal_interval`, expected one of `equal-interval`, `quantile`, `jenks`, `custom` at line 1 "
       "column 26"},
      {R"({"method":"jenks","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 28"},
      {R"({"method":"jenks","count":2.5})", "invalid type: floating point `2.5`, expected u32 at line 1 column 29"},
      {R"({"method":"jenks","count":2,"breaks":null})", "invalid type: null, expected a sequence at line 1 column 41"},
      {R"({"method":"custom","count":7,"breaks":[1,2]})", ""},
  };
  expect_cases<render::Classes>(cases);
}

TEST(MarkJson, FormsAndErrors) {
  auto m = json::read<Mark>(R"({"name":"hubs","nodes":[],"extra":1})");
  ASSERT_TRUE(m);
  // A mark with just a name gets size 1, no labels and no color, and is visible; the writer spells
  // all of these out.
  EXPECT_EQ(*m, Mark{.name = "hubs"});
  EXPECT_EQ(json::write_compact(*m).value(),
            R"({"name":"hubs","color":null,"size":1.0,"labels":false,"visible":true,"nodes":[]})");
  // The size 0.1 has no exact binary form, which makes the two ways of writing differ below.
  Mark full{.name = "a", .color = render::Rgb{1, 0, 0}, .size = 0.1f, .labels = true, .visible = false,
            .nodes = render::make_members({"7", "x"})};
  EXPECT_EQ(json::write_compact(full).value(),
            R"({"name":"a","color":[1.0,0.0,0.0],"size":0.1,"labels":true,"visible":false,"nodes":["7","x"]})");
  // The value tree holds numbers as double, so the float nearest to 0.1 shows its full digits
  // here, while the direct writer prints the shortest text that gives the same float. Both read
  // back to an equal mark.
  EXPECT_EQ(json::write_compact(json::to_value(full)).value(),
            R"({"color":[1.0,0.0,0.0],"labels":true,"name":"a","nodes":["7","x"],"size":0.10000000149011612,)"
            R"("visible":false})");
  EXPECT_EQ(json::read<Mark>(R"(["a",[1,0,0],0.1,true,false,["7","x"]])").value(), full);
  EXPECT_EQ(json::from_value<Mark>(json::to_value(full)).value(), full);
  // The array with just a name reports length 5, not 1: color, size, labels and visible have
  // defaults, so the first element that is really needed is nodes, at position 5 counted from 0. A
  // null is fine for the color, which is optional, but not for the size or the nodes.
  const Case cases[] = {
      {R"({"size":2})", "missing field `name` at line 1 column 10"},
      {R"({"name":"a","nodes":[7]})", "invalid type: integer `7`, expected a string at line 1 column 22"},
      {R"({"name":"a","nodes":null})", "invalid type: null, expected a sequence at line 1 column 24"},
      {R"({"name":"a","color":null,"nodes":[]})", ""},
      {R"({"name":"a","color":[1,0],"nodes":[]})", "invalid length 2, expected an array of length 3 at line 1 column 25"},
      {R"({"name":"a","color":[1,0,0,0],"nodes":[]})", "trailing characters at line 1 column 28"},
      {R"({"name":"a","size":null,"nodes":[]})", "invalid type: null, expected f32 at line 1 column 23"},
      {R"([])", "invalid length 0, expected struct Mark with 6 elements at line 1 column 2"},
      {R"(["a"])", "invalid length 5, expected struct Mark with 6 elements at line 1 column 5"},
      {R"({"name":"a","name":"b","nodes":[]})", "duplicate field `name` at line 1 column 18"},
  };
  expect_cases<Mark>(cases);
}

TEST(StyleJson, RequiredKeysDefaultsAndGolden) {
  const std::string color(kMinimalColor);
  const std::string size = R"({"source":"None","scale":"Auto","min_px":3,"max_px":18})";
  // These eight keys are the whole of what an object must give. The text is also the base of the
  // broken variants further down, which add one key each.
  const std::string required = R"({"color":)" + color + R"(,"size":)" + size +
                               R"(,"base_node_px":3,"edge_px":1,"edge_alpha":0.5,"show_edges":true,)"
                               R"("show_arrows":false,"show_labels":true})";
  auto s = json::read<Style>(required);
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_FALSE(s->label_field);
  // This flag is on by default, unlike the other switches that the text leaves out, so a reader
  // that filled missing flags with false would fail here.
  EXPECT_TRUE(s->crossing_dim);
  EXPECT_EQ(s->node_color, Style{}.node_color);
  // The empty list of marks is not written, while absent options such as label_field appear as
  // null.
  EXPECT_EQ(json::write_compact(*s).value(),
            R"({"color":)" + std::string(kMinimalColorWritten) +
                R"(,"size":{"source":"None","scale":"Auto","min_px":3.0,"max_px":18.0},"base_node_px":3.0,)"
                R"("edge_px":1.0,"edge_alpha":0.5,"show_edges":true,"show_arrows":false,"show_labels":true,)"
                R"("label_field":null,"taper":false,"edge_norm":"none","crossing_dim":true,"contours":false,)"
                R"("meta_graph":false,"composite":false,"bundle":false,)"
                R"("node_color":[0.85882354,0.85882354,0.85882354],"edge_color":null,"dim_unmarked":0.0})");
  // The array form: nine elements are required, the rest default.
  const std::string nine = "[" + color + "," + size + R"(,3,1,0.5,true,false,true,null])";
  EXPECT_EQ(json::read<Style>(nine).value(), *s);
  const std::string eight = "[" + color + "," + size + R"(,3,1,0.5,true,false,true])";

  Style with_mark = *s;
  // A mark is added because an empty list is left out; with it, all 20 members appear among the
  // keys.
  with_mark.marks.push_back(Mark{.name = "m"});
  const std::string tree = json::write_compact(json::to_value(with_mark)).value();
  std::vector<std::string> keys;
  // The tree is kept in a variable because the loop walks an object that lives inside it.
  const json::Value v = json::to_value(with_mark);
  for (const auto& [k, x] : *v.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"base_node_px", "bundle", "color", "composite", "contours",
                                            "crossing_dim", "dim_unmarked", "edge_alpha", "edge_color", "edge_norm",
                                            "edge_px", "label_field", "marks", "meta_graph", "node_color",
                                            "show_arrows", "show_edges", "show_labels", "size", "taper"}));
  // The gray channel is a float that the direct writer prints as 0.85882354; in the tree it shows
  // the digits of the double.
  EXPECT_NE(tree.find(R"("node_color":[0.8588235378265381,)"), std::string::npos);
  EXPECT_EQ(json::from_value<Style>(v).value(), with_mark);

  Style nan = *s;
  nan.edge_alpha = std::numeric_limits<float>::quiet_NaN();
  const std::string nan_text = json::write_compact(nan).value();
  EXPECT_NE(nan_text.find(R"("edge_alpha":null)"), std::string::npos);

  // Several required keys are missing from this text, and edge_px is named because it comes first
  // in declaration order.
  const std::string without_edge_px = R"({"color":)" + color + R"(,"size":)" + size + R"(,"base_node_px":3})";
  // The closing brace is cut off, one more key is added and the object is closed again. The
  // required text is 246 characters long, so the added comma lands in column 246 and the value of
  // edge_norm starts in column 259.
  const std::string bad_norm = required.substr(0, required.size() - 1) + R"(,"edge_norm":"Length"})";
  const std::string obj_norm = required.substr(0, required.size() - 1) + R"(,"edge_norm":{"out-degree":null}})";
  const std::string null_norm = required.substr(0, required.size() - 1) + R"(,"edge_norm":null})";
  const std::string short_node = required.substr(0, required.size() - 1) + R"(,"node_color":[1,0]})";
  const std::string null_node = required.substr(0, required.size() - 1) + R"(,"node_color":null})";
  const std::string flag_one = required.substr(0, required.size() - 1) + R"(,"taper":1})";
  // A null for an enum is reported at its first letter, column 259 for edge_norm, whereas a null
  // for a color is reported at its last letter, column 263. Numbers do not stand in for booleans,
  // so a taper of 1 is refused. Changing the minimal color, the size text or the required keys
  // shifts most of these columns.
  const Case cases[] = {
      {"{}", "missing field `color` at line 1 column 2"},
      {without_edge_px, "missing field `edge_px` at line 1 column 160"},
      {eight, "invalid length 8, expected struct Style with 20 elements at line 1 column 152"},
      {nan_text, "invalid type: null, expected f32 at line 1 column 274"},
      {bad_norm,
       "unknown variant `Length`, expected one of `none`, `length`, `out-degree` at line 1 column 266"},
      {obj_norm, ""},
      {null_norm, "expected value at line 1 column 259"},
      {short_node, "invalid length 2, expected an array of length 3 at line 1 column 264"},
      {null_node, "invalid type: null, expected an array of length 3 at line 1 column 263"},
      {flag_one, "invalid type: integer `1`, expected a boolean at line 1 column 255"},
  };
  expect_cases<Style>(cases);
}

}  // namespace
}  // namespace orbel::viewmodel
