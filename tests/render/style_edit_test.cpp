/*
 * Checks apply_style_edit and the colour text functions. Each table row applies one command to a
 * copy of a style and expects either a given change or an exact failure message with the style
 * untouched. Expected styles are built by editing another copy of the starting style, so fields a
 * row does not mention must stay as they were. Two further tests follow the choice of preset
 * colours over a series of new marks, and the reading and writing of hex colours.
 */
#include "render/style_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include "style_fixtures.hpp"

namespace orbel::render {
namespace {

// Splits 0xRRGGBB into channels from 0 to 1: 0xff8000 gives 1, 128/255 and 0. Results are compared
// with these floats exactly.
Rgb hex(std::uint32_t c) { return {float((c >> 16) & 0xff) / 255, float((c >> 8) & 0xff) / 255, float(c & 0xff) / 255}; }

using testing::mark;
using testing::with_marks;

// [a, b, c, d] with members a: 1 2 3, b: 4, c: none, d: 5.
Style abcd() {
  // The colours of a, b and d are presets 0, 1 and 3 of the list in NewMarksTakeThePresetsInOrder,
  // and c has none. The first free preset is therefore index 2, 0x3ddc84.
  return with_marks({mark("a", {"1", "2", "3"}, hex(0xff5a4f)), mark("b", {"4"}, hex(0xffb020)), mark("c", {}),
                     mark("d", {"5"}, hex(0x2fb3ff))});
}

using Edit = std::function<void(Style&)>;
using Ids = std::vector<std::string>;

TEST(StyleEdit, Table) {
  // The repeated 2 shows that duplicates are dropped and first appearances keep their order:
  // replacing gives 2, 9, 7, and adding to 1, 2, 3 gives 1, 2, 3, 9, 7.
  Ids const set{"2", "9", "2", "7"};
  // A node set that is present but empty is valid input; having no node set at all makes an
  // operation on an existing mark fail.
  Ids const empty;
  struct Case {
    std::string what;
    Style before;
    StyleCommand command;
    std::optional<Ids> node_set;
    // The change expected, or the exact failure message (then nothing changes).
    Edit change;
    // Empty means that the command must succeed.
    std::string failure;
  };
  // Rules worth knowing before changing a row: messages quote the colour text untrimmed; class 0
  // and class 1 both mean index 0; renaming reports a taken new name before a missing old one;
  // ordering ignores repeated names and leaves unnamed marks behind the named ones in their old
  // order, so c, a, c turns a, b, c, d into c, a, b, d.
  Case const cases[] = {
      {"node colour, blanks and case", default_style(), NodeColorCommand{" #E8553F "}, {},
       [](Style& s) { s.node_color = hex(0xe8553f); }},
      {"node colour, repeated #", default_style(), NodeColorCommand{"##e8553f"}, {},
       [](Style& s) { s.node_color = hex(0xe8553f); }},
      {"node colour, three digits", default_style(), NodeColorCommand{"e53"}, {},
       [](Style& s) { s.node_color = hex(0xee5533); }},
      {"node colour, five digits", default_style(), NodeColorCommand{" e8553"}, {}, {},
       "` e8553` is not a colour like #e8553f"},
      {"node colour, not hex", default_style(), NodeColorCommand{"#ggg"}, {}, {}, "`#ggg` is not a colour like #e8553f"},
      {"edge colour", default_style(), EdgeColorCommand{"#000"}, {}, [](Style& s) { s.edge_color = Rgb{0, 0, 0}; }},
      {"edge colour nodes", [] { auto s = default_style(); s.edge_color = Rgb{1, 0, 0}; return s; }(),
       EdgeColorCommand{}, {}, [](Style& s) { s.edge_color.reset(); }},
      {"edge colour, bad", default_style(), EdgeColorCommand{"red"}, {}, {}, "`red` is not a colour like #e8553f"},
      {"category colour", default_style(), CategoryColorCommand{"web", "#fff"}, {},
       [](Style& s) { s.color.category_colors["web"] = Rgb{1, 1, 1}; }},
      {"category colour auto", [] { auto s = default_style(); s.color.category_colors["web"] = Rgb{1, 1, 1}; return s; }(),
       CategoryColorCommand{"web", std::nullopt}, {}, [](Style& s) { s.color.category_colors.clear(); }},
      {"category colour auto without override", default_style(), CategoryColorCommand{"web", std::nullopt}, {},
       [](Style&) {}},
      {"class colour 1 is index 0", default_style(), ClassColorCommand{1, "#00f"}, {},
       [](Style& s) { s.color.class_colors[0] = Rgb{0, 0, 1}; }},
      {"class colour 0 is index 0", default_style(), ClassColorCommand{0, "#00f"}, {},
       [](Style& s) { s.color.class_colors[0] = Rgb{0, 0, 1}; }},
      {"class colour auto without override", default_style(), ClassColorCommand{3, std::nullopt}, {}, [](Style&) {}},
      {"class colour, bad", default_style(), ClassColorCommand{3, "#12345"}, {}, {}, "`#12345` is not a colour like #e8553f"},
      {"mark replace", abcd(), MarkCommand{"a", NodeSetOp::Replace}, set,
       [](Style& s) { s.marks[0].nodes = make_members({"2", "9", "7"}); }},
      {"mark add", abcd(), MarkCommand{"a", NodeSetOp::Add}, set,
       [](Style& s) { s.marks[0].nodes = make_members({"1", "2", "3", "9", "7"}); }},
      {"mark sub", abcd(), MarkCommand{"a", NodeSetOp::Sub}, set,
       [](Style& s) { s.marks[0].nodes = make_members({"1", "3"}); }},
      {"mark intersect", abcd(), MarkCommand{"a", NodeSetOp::Intersect}, set,
       [](Style& s) { s.marks[0].nodes = make_members({"2"}); }},
      {"mark sub of an empty set", abcd(), MarkCommand{"a", NodeSetOp::Sub}, empty, [](Style&) {}},
      {"mark intersect with an empty set", abcd(), MarkCommand{"a", NodeSetOp::Intersect}, empty,
       [](Style& s) { s.marks[0].nodes = make_members({}); }},
      {"mark operation without a node set", abcd(), MarkCommand{"a", NodeSetOp::Add}, {}, {},
       "build a node set or select a node first"},
      {"mark attributes only", abcd(),
       MarkCommand{"b", std::nullopt, std::optional<std::string>{}, 50.0f, true, false}, {},
       [](Style& s) {
         // The command's colour is a set outer optional around an empty one, which clears the
         // colour; std::nullopt there would keep it. Size 50 is clamped to 10.
         s.marks[1].color.reset();
         s.marks[1].size = 10.0f;
         s.marks[1].labels = true;
         s.marks[1].visible = false;
       }},
      {"mark size 0", abcd(), MarkCommand{"b", std::nullopt, std::nullopt, 0.0f}, {},
       [](Style& s) { s.marks[1].size = 0.1f; }},
      {"mark with a bad colour changes nothing", abcd(),
       MarkCommand{"a", NodeSetOp::Replace, std::optional<std::string>{"nope"}, 3.0f}, set, {},
       "`nope` is not a colour like #e8553f"},
      {"new mark from the node set, at the front, first free preset", abcd(),
       MarkCommand{"n", std::nullopt, std::nullopt, std::nullopt, true}, set,
       [](Style& s) {
         // Without an operation a new mark takes the node set as its members, duplicates dropped.
         // Its colour is the first preset no other mark uses.
         auto m = mark("n", {"2", "9", "7"}, hex(0x3ddc84));
         m.labels = true;
         s.marks.insert(s.marks.begin(), m);
       }},
      {"new mark with sub needs no node set", abcd(), MarkCommand{"n", NodeSetOp::Sub}, {},
       [](Style& s) { s.marks.insert(s.marks.begin(), mark("n", {}, hex(0x3ddc84))); }},
      {"new mark without a node set", abcd(), MarkCommand{"n"}, {}, {}, "build a node set or select a node first"},
      {"new mark with a colour", with_marks({}), MarkCommand{"n", NodeSetOp::Add, std::optional<std::string>{"#010203"}},
       set, [](Style& s) { s.marks.push_back(mark("n", {"2", "9", "7"}, hex(0x010203))); }},
      {"mark-nodes on an existing mark", abcd(), MarkNodesCommand{"c", {"8", "8", "6"}}, {},
       [](Style& s) { s.marks[2].nodes = make_members({"8", "6"}); }},
      {"mark-nodes creates a mark", abcd(), MarkNodesCommand{"n", {"8"}}, {},
       [](Style& s) { s.marks.insert(s.marks.begin(), mark("n", {"8"}, hex(0x3ddc84))); }},
      {"mark-remove", abcd(), MarkRemoveCommand{"b"}, {}, [](Style& s) { s.marks.erase(s.marks.begin() + 1); }},
      {"mark-remove of a missing mark", abcd(), MarkRemoveCommand{"x"}, {}, {}, "no mark `x`"},
      {"mark-rename", abcd(), MarkRenameCommand{"b", "z"}, {}, [](Style& s) { s.marks[1].name = "z"; }},
      {"mark-rename to itself", abcd(), MarkRenameCommand{"a", "a"}, {}, [](Style&) {}},
      {"mark-rename of a missing mark to itself", abcd(), MarkRenameCommand{"x", "x"}, {}, {}, "no mark `x`"},
      {"mark-rename onto a taken name", abcd(), MarkRenameCommand{"a", "b"}, {}, {}, "a mark `b` exists already"},
      {"mark-rename of a missing mark onto a taken name", abcd(), MarkRenameCommand{"x", "b"}, {}, {},
       "a mark `b` exists already"},
      {"mark-rename of a missing mark", abcd(), MarkRenameCommand{"x", "y"}, {}, {}, "no mark `x`"},
      {"mark-order", abcd(), MarkOrderCommand{{"c", "a", "c"}}, {},
       [](Style& s) { s.marks = {s.marks[2], s.marks[0], s.marks[1], s.marks[3]}; }},
      {"mark-order with an unknown name", abcd(), MarkOrderCommand{{"c", "x"}}, {}, {}, "no mark `x`"},
      {"mark-order of nothing", abcd(), MarkOrderCommand{}, {}, [](Style&) {}},
      {"dim-unmarked above 1", default_style(), DimUnmarkedCommand{1.5f}, {}, [](Style& s) { s.dim_unmarked = 1.0f; }},
      {"dim-unmarked below 0", abcd(), DimUnmarkedCommand{-2.0f}, {}, [](Style& s) { s.dim_unmarked = 0.0f; }},
      {"dim-unmarked", default_style(), DimUnmarkedCommand{0.4f}, {}, [](Style& s) { s.dim_unmarked = 0.4f; }},
  };
  for (Case const& c : cases) {
    Style got = c.before;
    // Rows built on default_style() have no marks, so marks[0] must not be touched there.
    auto const members_before = got.marks.empty() ? nullptr : got.marks[0].nodes;
    // An absent node set stays absent, while an empty one becomes an empty span, which the command
    // treats differently. The span points into c.node_set, which outlives the call.
    auto const result = apply_style_edit(got, c.command, c.node_set ? std::optional<std::span<std::string const>>(*c.node_set)
                                                                      : std::nullopt);
    Style want = c.before;
    if (c.failure.empty()) {
      ASSERT_TRUE(result) << c.what << ": " << result.error();
      // Called in this branch alone: failure rows leave change empty, and calling an empty
      // std::function throws.
      c.change(want);
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), c.failure) << c.what;
    }
    // Runs for failures too, where want is still the starting style. The bad colour row relies on
    // this: its valid node set and size must not be applied before the colour is rejected.
    EXPECT_EQ(got, want) << c.what;
    // A list handed out before the edit is never changed under its holder.
    if (members_before && !c.before.marks.empty()) {
      EXPECT_TRUE(same_members(members_before, c.before.marks[0].nodes)) << c.what;
    }
  }
}

TEST(StyleEdit, NewMarksTakeThePresetsInOrder) {
  Style s = default_style();
  std::uint32_t const presets[] = {0xff5a4f, 0xffb020, 0x3ddc84, 0x2fb3ff, 0xc77dff, 0xff6ac1, 0xe6ff4f, 0xf5f5f5};
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(apply_style_edit(s, MarkNodesCommand{"m" + std::to_string(i), {"1"}}, std::nullopt));
    // New marks go to the front, so front() is the one just created.
    EXPECT_EQ(s.marks.front().color, hex(presets[i])) << i;
  }
  // All eight taken: preset[8 mod 8].
  ASSERT_TRUE(apply_style_edit(s, MarkNodesCommand{"m8", {"1"}}, std::nullopt));
  EXPECT_EQ(s.marks.front().color, hex(presets[0]));
  // A mark whose colour is none frees its preset.
  ASSERT_TRUE(apply_style_edit(s, MarkCommand{"m2", std::nullopt, std::optional<std::string>{}}, std::nullopt));
  // Presets 0 to 7 were all in use, preset 0 twice, by m0 and m8. Clearing m2 leaves index 2 as
  // the single free one, so m9 takes it instead of wrapping around.
  ASSERT_TRUE(apply_style_edit(s, MarkNodesCommand{"m9", {"1"}}, std::nullopt));
  EXPECT_EQ(s.marks.front().color, hex(presets[2]));
  EXPECT_EQ(s.marks.size(), 10u);
}

TEST(HexColor, ParseAndWrite) {
  struct Case {
    std::string text;
    std::optional<Rgb> want;
  };
  // Blanks are trimmed at the ends only, so `# e53` fails on the blank after the #. `0x0e53` has
  // six characters, but x is no hex digit. Three digits are doubled: e53 reads as ee5533.
  Case const cases[] = {
      {"#E8553F", hex(0xe8553f)}, {"  #e8553f\t", hex(0xe8553f)}, {"##e8553f", hex(0xe8553f)}, {"e8553f", hex(0xe8553f)},
      {"e53", hex(0xee5533)},     {"#000", Rgb{0, 0, 0}},         {"e8553", std::nullopt},      {"", std::nullopt},
      {"#", std::nullopt},        {"# e53", std::nullopt},        {"e8553f0", std::nullopt},    {"0x0e53", std::nullopt},
  };
  for (Case const& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.want) << "`" << c.text << "`";
  EXPECT_EQ(hex_color_text({1.0f, 0.5f, 0.0f}), "#ff8000");
  // Out-of-range channels are clamped, 1.5 to ff and -1 to 00, and NaN is written as 00.
  EXPECT_EQ(hex_color_text({1.5f, -1.0f, std::nanf("")}), "#ff0000");
  // Each channel keeps its leading zero; without padding this would come out as #abc, which reads
  // back as another colour.
  EXPECT_EQ(hex_color_text(hex(0x0a0b0c)), "#0a0b0c");
}

}  // namespace
}  // namespace orbel::render
