/*
 * Checks style_diff_commands in two ways. Hand-written pairs of styles pin the exact command list,
 * order included. Random pairs have their commands replayed through apply_style_edit on the old
 * style, which must then match the new one. Commands write colours as #rrggbb text, so the replay
 * compares colours after rounding to 8 bits. A second replay without the mark order command proves
 * that the command was needed.
 */
#include "render/style_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/random.hpp"
#include "style_fixtures.hpp"

namespace orbel::render {
namespace {

using testing::mark;
using testing::with_marks;

using Commands = std::vector<StyleCommand>;

// The command expected after MarkNodesCommand for a mark the old style lacks. A mark created that
// way starts with a preset colour, so the colour is written even when it is none: the outer
// optional is set and the inner one is empty. An empty outer optional would leave the preset in
// place.
MarkCommand full_mark(std::string name, std::optional<std::string> colour, float size = 1.0f) {
  return MarkCommand{std::move(name), std::nullopt, std::optional<std::optional<std::string>>(std::in_place, colour),
                     size, false, true};
}

TEST(StyleDiff, Table) {
  Style const base = with_marks({mark("c", {"1"}, Rgb{1, 0, 0})});
  struct Case {
    std::string what;
    Style before, after;
    Commands want;
  };
  auto changed = [&](auto edit) {
    Style s = base;
    edit(s);
    return s;
  };
  // Command lists are compared in order. Colour channels round to 8 bits: 0.5 gives 127.5, then
  // 128, the 80 in #ff8000.
  Case const cases[] = {
      {"equal styles", base, base, {}},
      {"dimming only", base, changed([](Style& s) { s.dim_unmarked = 0.5f; }), {DimUnmarkedCommand{0.5f}}},
      {"node colour", base, changed([](Style& s) { s.node_color = {1.0f, 0.5f, 0.0f}; }), {NodeColorCommand{"#ff8000"}}},
      {"edge colour set", base, changed([](Style& s) { s.edge_color = Rgb{0, 0, 1}; }), {EdgeColorCommand{"#0000ff"}}},
      {"edge colour back to nodes", changed([](Style& s) { s.edge_color = Rgb{0, 0, 1}; }), base, {EdgeColorCommand{}}},
      {"mark colour to none", base, changed([](Style& s) { s.marks[0].color.reset(); }),
       {MarkCommand{"c", std::nullopt, std::optional<std::optional<std::string>>(std::in_place)}}},
      {"mark size and labels", base,
       changed([](Style& s) {
         s.marks[0].size = 2.5f;
         s.marks[0].labels = true;
       }),
       {MarkCommand{"c", std::nullopt, std::nullopt, 2.5f, true}}},
      {"override removed, class 0 changed",
       changed([](Style& s) {
         // Both sides override class index 0, so the diff sets its new colour; web is missing on
         // the new side and goes back to automatic. Commands count classes from 1, hence
         // ClassColorCommand{1} for index 0.
         s.color.category_colors["web"] = Rgb{1, 1, 1};
         s.color.class_colors[0] = Rgb{1, 1, 1};
       }),
       changed([](Style& s) { s.color.class_colors[0] = Rgb{0, 0, 0}; }),
       {CategoryColorCommand{"web", std::nullopt}, ClassColorCommand{1, "#000000"}}},
      {"rename only", base, changed([](Style& s) { s.marks[0].name = "d"; }), {MarkRenameCommand{"c", "d"}}},
      {"rename with new members", base,
       changed([](Style& s) {
         // With name and members both changed nothing ties d to c, so one mark is removed and the
         // other created. The row above keeps the members and gets a plain rename.
         s.marks[0].name = "d";
         s.marks[0].nodes = make_members({"2"});
       }),
       {MarkRemoveCommand{"c"}, MarkNodesCommand{"d", {"2"}}, full_mark("d", "#ff0000")}},
      {"two new marks in front", base,
       changed([](Style& s) {
         // A created mark goes to the front, so new marks are written last to first: b, then a
         // before it, gives a, b, c without an order command.
         s.marks.insert(s.marks.begin(), {mark("a", {"7"}), mark("b", {"8", "9"}, Rgb{0, 1, 0})});
       }),
       {MarkNodesCommand{"b", {"8", "9"}}, full_mark("b", "#00ff00"), MarkNodesCommand{"a", {"7"}},
        full_mark("a", std::nullopt)}},
      {"swap", with_marks({mark("a", {"1"}), mark("b", {"2"})}), with_marks({mark("b", {"2"}), mark("a", {"1"})}),
       {MarkOrderCommand{{"b", "a"}}}},
      {"new members", base, changed([](Style& s) { s.marks[0].nodes = make_members({"1", "3"}); }),
       {MarkNodesCommand{"c", {"1", "3"}}}},
  };
  for (Case const& c : cases) EXPECT_EQ(style_diff_commands(c.before, c.after), c.want) << c.what;
}

// Random valid styles over a small vocabulary, so that pairs share names,
// members, overrides and colours often enough to reach every branch.
class StyleMaker {
 public:
  explicit StyleMaker(std::uint64_t seed) : rng_(seed) {}

  Style make() {
    Style s = default_style();
    if (chance(0.5)) s.node_color = colour();
    if (chance(0.5)) s.edge_color = colour();
    for (int i = 0, n = int(rng_.below(4)); i < n; ++i) s.color.category_colors[pick({"a", "b", "web", "x y"})] = colour();
    for (int i = 0, n = int(rng_.below(4)); i < n; ++i)
      s.color.class_colors[std::uint32_t(pick_index({0, 1, 2, 4294967294ull}))] = colour();
    std::vector<std::string> names{"m1", "m2", "m3", "m4", "m5", "red marks"};
    for (int i = 0, n = int(rng_.below(5)); i < n; ++i) {
      std::string const name = names[rng_.below(names.size())];
      // Commands address marks by name, so names must be unique within a style. A repeated draw is
      // dropped, leaving fewer marks than n.
      if (std::any_of(s.marks.begin(), s.marks.end(), [&](Mark const& m) { return m.name == name; })) continue;
      Mark m;
      m.name = name;
      if (chance(0.7)) m.color = colour();
      // Sizes stay within 0.1 to 10, the limits apply_style_edit clamps to; a clamped size could
      // not match the new style after the replay.
      m.size = chance(0.5) ? 1.0f : float(0.1 + rng_.unit() * 9.9);
      m.labels = chance(0.3);
      m.visible = chance(0.8);
      // Shared lists let marks of both styles hold the very same list, while fresh ones can give
      // equal text in separate lists.
      m.nodes = chance(0.5) ? shared_members_[rng_.below(shared_members_.size())] : make_members(ids());
      s.marks.push_back(std::move(m));
    }
    s.dim_unmarked = chance(0.5) ? 0.0f : float(rng_.unit());
    return s;
  }

 private:
  bool chance(double p) { return rng_.unit() < p; }
  std::string pick(std::initializer_list<char const*> options) {
    return *(options.begin() + rng_.below(options.size()));
  }
  std::uint64_t pick_index(std::initializer_list<std::uint64_t> options) {
    return *(options.begin() + rng_.below(options.size()));
  }
  Rgb colour() {
    // Palette colours make equal colours likely between two styles; free draws would almost never
    // repeat.
    if (chance(0.3)) return palette_[rng_.below(palette_.size())];
    return {float(rng_.unit()), float(rng_.unit()), float(rng_.unit())};
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (int i = 0, n = int(rng_.below(5)); i < n; ++i) {
      std::string id = std::to_string(rng_.below(8));
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    return out;
  }

  core::Xoshiro256 rng_;
  std::vector<Rgb> palette_{{1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.5f}};
  std::vector<MemberList> shared_members_{make_members({}), make_members({"1", "2"}), make_members({"3"})};
};

Rgb to_bytes(Rgb c) {
  // Clamped before scaling, and halves round away from zero: 0.5 gives 128, 1.5 gives 255.
  for (float& x : c) x = std::round(std::clamp(x, 0.0f, 1.0f) * 255.0f);
  return c;
}

template <class Key>
std::map<Key, Rgb> to_bytes(std::map<Key, Rgb> m) {
  for (auto& [k, c] : m) c = to_bytes(c);
  return m;
}

// The fields the commands cover, colours to 8 bits, members by text.
void expect_covered_equal(Style const& got, Style const& want, std::string const& what) {
  EXPECT_EQ(to_bytes(got.node_color), to_bytes(want.node_color)) << what;
  EXPECT_EQ(got.edge_color.has_value(), want.edge_color.has_value()) << what;
  if (got.edge_color && want.edge_color) {
    EXPECT_EQ(to_bytes(*got.edge_color), to_bytes(*want.edge_color)) << what;
  }
  EXPECT_EQ(to_bytes(got.color.category_colors), to_bytes(want.color.category_colors)) << what;
  EXPECT_EQ(to_bytes(got.color.class_colors), to_bytes(want.color.class_colors)) << what;
  // ASSERT leaves just this function. It keeps the loop below from indexing past a shorter list,
  // but the caller has to look for the failure itself.
  ASSERT_EQ(got.marks.size(), want.marks.size()) << what;
  for (std::size_t i = 0; i < got.marks.size(); ++i) {
    Mark a = got.marks[i], b = want.marks[i];
    if (a.color) a.color = to_bytes(*a.color);
    if (b.color) b.color = to_bytes(*b.color);
    EXPECT_EQ(a, b) << what << ": mark " << i;
  }
  // Compared exactly, as this command carries the float itself and not a text form.
  EXPECT_EQ(got.dim_unmarked, want.dim_unmarked) << what;
}

TEST(StyleDiff, ReplayingTheCommandsGivesTheNewStyle) {
  StyleMaker maker(2024);
  for (int trial = 0; trial < 3000; ++trial) {
    Style const before = maker.make();
    Style const after = maker.make();
    auto const commands = style_diff_commands(before, after);
    Style replayed = before;
    for (StyleCommand const& c : commands) {
      // No node set is passed, so the commands must carry their members themselves.
      auto r = apply_style_edit(replayed, c, std::nullopt);
      ASSERT_TRUE(r) << "trial " << trial << ": " << r.error();
    }
    expect_covered_equal(replayed, after, "trial " + std::to_string(trial));
    // Catches failures inside expect_covered_equal, which do not end this test, and stops at the
    // first bad trial instead of reporting thousands.
    if (::testing::Test::HasFailure()) return;

    // Mark order appears only when the order really changed: when the marks
    // both styles keep stand in the same relative order and every new one
    // stands before them, the written commands produce the order themselves.
    bool const reordered =
        std::any_of(commands.begin(), commands.end(), [](auto const& c) { return std::holds_alternative<MarkOrderCommand>(c); });
    if (reordered) {
      // Replays everything but the order command. If the names already stand in the new order,
      // that command was superfluous.
      Style without = before;
      for (StyleCommand const& c : commands) {
        if (!std::holds_alternative<MarkOrderCommand>(c)) {
          ASSERT_TRUE(apply_style_edit(without, c, std::nullopt));
        }
      }
      std::vector<std::string> a, b;
      for (Mark const& m : without.marks) a.push_back(m.name);
      for (Mark const& m : after.marks) b.push_back(m.name);
      EXPECT_NE(a, b) << "trial " << trial << ": a mark order command that changes nothing";
    }
  }
}

}  // namespace
}  // namespace orbel::render
