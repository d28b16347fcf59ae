/*
 * Checks how per-node columns, a palette and mark slots combine into the colour and diameter of a
 * node, and how the palette and slots are packed into one fixed-size uniform array. Most tests
 * start from mapping_with, whose palette encodes the entry number in its colours, so a wrong
 * lookup is visible in the result. Smaller tests cover category labels and slots, copying a
 * mapping, and the inverse out-degree column.
 */
#include "render/columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbel::render {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Palette entry i is (i / 255, 0, 1 - i / 255, 1), so an entry is read back
// from its red channel.
StyleMapping mapping_with(std::vector<float> color_t, std::vector<float> size_t_ = {},
                          std::vector<std::uint8_t> marks = {}) {
  // The columns are passed in by value and moved into shared pointers to const vectors, so copies
  // of the mapping can share them without one changing another's data.
  StyleMapping m;
  for (int i = 0; i < 256; ++i) m.palette.push_back({i / 255.0f, 0, 1 - i / 255.0f, 1});
  m.color_t = std::make_shared<const std::vector<float>>(std::move(color_t));
  m.size_t = std::make_shared<const std::vector<float>>(std::move(size_t_));
  m.mark_of = std::make_shared<const std::vector<std::uint8_t>>(std::move(marks));
  // A mark of 0 in mark_of means unmarked, and mark k refers to slot k - 1. Mark 1 is therefore
  // this slot, with a colour and a diameter factor of 2, and mark 2 is the next one, without a
  // colour and with a factor of 0.5.
  m.mark_slots.push_back({"coloured", true, {0.1f, 0.2f, 0.3f, 1}, 2.0f, false});
  m.mark_slots.push_back({"plain", false, {}, 0.5f, true});
  return m;
}

void expect_rgba(Rgba const& got, Rgba const& want, char const* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << what << " channel " << i;
}

TEST(NodeColor, Table) {
  // Nodes: 0 at 0.5, 1 NaN, 2 at 1.3, 3 at -0.2, 4 marked coloured, 5 marked
  // without colour at 0.2, 6 at 1, 7 beyond color_t.
  StyleMapping m = mapping_with({0.5f, kNan, 1.3f, -0.2f, 0.9f, 0.2f, 1.0f}, {}, {0, 0, 0, 0, 1, 2, 0, 0});
  // Reads the palette through a reference to m and returns a copy. Dimming leaves the palette as
  // it is, so entry() still gives the undimmed colour after unmarked_dim is set.
  auto entry = [&](int i) { return m.palette[i]; };
  struct Case {
    char const* what;
    std::uint32_t node;
    Rgba want;
  } const undimmed[] = {
      {"position 0.5: entry 128 (127.5 rounds away from zero)", 0, entry(128)},
      {"NaN: the null colour", 1, kNullColor},
      {"1.3 clamps to entry 255", 2, entry(255)},
      {"-0.2 clamps to entry 0", 3, entry(0)},
      {"marked with colour", 4, {0.1f, 0.2f, 0.3f, 1}},
      {"marked without colour keeps its mapped colour", 5, entry(51)},
      {"position 1: the last entry", 6, entry(255)},
      {"beyond color_t: the null colour", 7, kNullColor},
  };
  // These rows must run before the store below, which switches dimming on for the rest of the
  // test.
  for (auto const& c : undimmed) expect_rgba(node_color_at(m, c.node), c.want, c.what);

  m.unmarked_dim.store(0.5f);
  // Each colour channel moves by the fraction d towards a grey of 0.55 times the colour's luma,
  // and alpha is multiplied by 1 - 0.7 d. Entry 128 at d = 0.5 has a grey of about 0.078, so its
  // red drops from 0.502 to about 0.290 and its alpha to 0.65.
  auto dim = [](Rgba c, float d) {
    float const g = 0.55f * (0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]);
    return Rgba{c[0] + d * (g - c[0]), c[1] + d * (g - c[1]), c[2] + d * (g - c[2]), c[3] * (1 - 0.7f * d)};
  };
  expect_rgba(node_color_at(m, 0), dim(entry(128), 0.5f), "dimmed unmarked");
  expect_rgba(node_color_at(m, 1), dim(kNullColor, 0.5f), "dimmed null colour");
  expect_rgba(node_color_at(m, 4), {0.1f, 0.2f, 0.3f, 1}, "marked colour is not dimmed");
  expect_rgba(node_color_at(m, 5), entry(51), "marked without colour is not dimmed");
  // Writes out the null colour's alpha of 0.8 as a number, so the check gives 0.52 without leaning
  // on kNullColor itself.
  EXPECT_NEAR(node_color_at(m, 1)[3], 0.8f * 0.65f, 1e-6);

  StyleMapping no_palette = mapping_with({0.5f});
  no_palette.palette.clear();
  expect_rgba(node_color_at(no_palette, 0), kNullColor, "empty palette");
  StyleMapping short_palette = mapping_with({1.0f});
  // Position 1 must stop at the last entry held, 9, and not read entry 255 of a palette that has
  // ten.
  short_palette.palette.resize(10);
  expect_rgba(node_color_at(short_palette, 0), short_palette.palette[9], "the last entry of a short palette");
}

TEST(NodeDiameter, Table) {
  // Positions interpolate the area, not the diameter: with minimum 2 and maximum 12 the squares
  // run from 4 to 144. The mark's factor is applied last, also to the base diameter used for NaN.
  StyleMapping const m = mapping_with({}, {0.5f, kNan, 0.0f, 2.0f, kNan, 0.5f}, {0, 0, 0, 0, 1, 2});
  struct Case {
    char const* what;
    std::uint32_t node;
    float want;
  } const cases[] = {
      {"area proportional: sqrt(4 + 0.5 x 140)", 0, std::sqrt(74.0f)},
      {"NaN: the base diameter", 1, 5.0f},
      {"position 0: the minimum", 2, 2.0f},
      {"position above 1 clamps to the maximum", 3, 12.0f},
      {"NaN and marked: base times the factor", 4, 10.0f},
      {"marked: times the factor", 5, std::sqrt(74.0f) * 0.5f},
      {"beyond size_t: the base diameter", 9, 5.0f},
  };
  for (auto const& c : cases) EXPECT_NEAR(node_diameter_at(m, c.node, 5, 2, 12), c.want, 1e-5) << c.what;
  EXPECT_NEAR(std::sqrt(74.0f), 8.60f, 0.01f);
}

TEST(PaletteUniform, TenEntryPaletteAndTwoSlots) {
  StyleMapping m = mapping_with({});
  m.palette.resize(10);
  auto const u = build_palette_uniform(m);
  // 6144 bytes are 384 entries of four floats: 256 palette colours, then 64 slot colours from
  // index 256, then 64 slot factors from index 320.
  static_assert(sizeof(u) == 6144);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(u[i], m.palette[i]) << i;
  for (std::size_t i = 10; i < 256; ++i) EXPECT_EQ(u[i], (Rgba{0.36f, 0.37f, 0.41f, 0.6f})) << i;
  EXPECT_EQ(u[256], (Rgba{0.1f, 0.2f, 0.3f, 1}));
  EXPECT_EQ(u[257], (Rgba{0, 0, 0, 0}));  // slot without colour
  EXPECT_EQ(u[320], (Rgba{2, 0, 0, 0}));
  EXPECT_EQ(u[321], (Rgba{0.5f, 0, 0, 0}));
  // Unused slots get a factor of 1, which leaves a diameter unchanged; a zero there would make a
  // node vanish.
  for (std::size_t i = 2; i < 64; ++i) {
    EXPECT_EQ(u[256 + i], (Rgba{0, 0, 0, 0})) << i;
    EXPECT_EQ(u[320 + i], (Rgba{1, 0, 0, 0})) << i;
  }
  // A palette longer than 256 keeps its first 256 entries.
  m.palette.assign(300, Rgba{0.5f, 0.5f, 0.5f, 1});
  EXPECT_EQ(build_palette_uniform(m)[255], (Rgba{0.5f, 0.5f, 0.5f, 1}));
}

TEST(Categories, LabelsAndSlots) {
  CategoryInfo info;
  info.labels = {"left", "right"};
  EXPECT_EQ(category_label(info, 1), "right");
  EXPECT_EQ(category_label(info, 2), "#2");
  EXPECT_EQ(category_label(info, kNoCategory), "#4294967295");

  // Category 3 is found in the first map and 9 in the second. An id in neither goes to the shared
  // other slot, while kNoCategory gives no slot at all.
  CategorySlots const kept{{7, 0}, {3, 1}}, extra{{9, 33}};
  EXPECT_EQ(category_slot(kept, extra, 3), 1u);
  EXPECT_EQ(category_slot(kept, extra, 9), 33u);
  EXPECT_EQ(category_slot(kept, extra, 4), kOtherSlot);
  EXPECT_EQ(category_slot(kept, extra, kNoCategory), std::nullopt);
}

TEST(StyleMappingRecord, CopiesCarryTheDimming) {
  StyleMapping m = mapping_with({0.5f});
  m.unmarked_dim.store(0.25f);
  // The copy has to be taken before the move below, which may empty m.
  StyleMapping const copy = m;
  StyleMapping const moved = std::move(m);
  EXPECT_EQ(copy.unmarked_dim.load(), 0.25f);
  EXPECT_EQ(moved.unmarked_dim.load(), 0.25f);
  EXPECT_EQ(copy.color_t, moved.color_t);  // shared, not copied
}

TEST(InverseOutDegree, OneOverTheOutDegreeAtLeastOne) {
  // Node i has offsets[i + 1] - offsets[i] out-edges: 0, 3, 1, 0 and, for the last, 2 - 4. In
  // unsigned arithmetic that last difference would wrap to a huge degree and a value near 0; the
  // wanted result is 1, as for a degree of 0.
  std::vector<std::uint64_t> const offsets{0, 0, 3, 4, 4, 2};  // last: offsets going back
  EXPECT_EQ(inverse_out_degree_column(offsets), (std::vector<float>{1.0f, 1.0f / 3, 1.0f, 1.0f, 1.0f}));
  EXPECT_TRUE(inverse_out_degree_column({}).empty());
}

}  // namespace
}  // namespace orbel::render
