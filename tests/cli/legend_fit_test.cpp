#include "cli/headless/legend_fit.hpp"

#include <gtest/gtest.h>

#include "core/grapheme.hpp"
#include "render/legend_font.hpp"

namespace orbel::cli::headless {
namespace {

std::string times(std::string const& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Names of every script cut to 200 px of the embedded face at 12.5 px (a
// character it lacks is its box, as wide on any machine): the kept part is
// a prefix of the name ending on a cluster boundary, the label fits, one
// cluster more would not, and the whole row is kept.
TEST(FitSwatchLabels, NamesAreCutOnAClusterBoundaryToTheWidth) {
  render::LegendFace const face = render::open_legend_font();
  LabelWidth const width = [&](std::string_view label) { return render::measure_legend_text(face, label, 12.5f); };
  float const room = 200.0f;
  std::string const count = "  1,234";
  struct Case {
    char const* label;
    std::string name;
  };
  Case const cases[] = {
      {"Latin", times("Wide ", 20)},
      {"200 Thai code points without spaces", times("\u0E01\u0E34", 100)},
      {"200 Tibetan code points without spaces", times("\u0F66\u0F92\u0FB2\u0F74", 50)},
      {"Devanagari conjuncts", times("\u0915\u094D\u0937\u093F", 50)},
      {"decomposed Hangul", times("\u1112\u1161\u11AB", 40)},
      {"Mongolian with variation selectors", times("\u1820\u180B", 40)},
      {"Javanese with vowel signs", times("\uA98F\uA9B6", 40)},
      {"keycaps", times("1\uFE0F\u20E3", 40)},
      {"thumbs up with a skin tone", times("\U0001F44D\U0001F3FD", 40)},
      {"Han", times("\u4E2D\u6587", 20)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<render::LegendRow> const rows{render::LegendSwatchRow{c.name + count, {1, 0, 0, 1}, {}}};
    ASSERT_GT(width(c.name + count), room);
    auto const fitted = fit_swatch_labels(rows, width, room);
    ASSERT_EQ(fitted.size(), 1u);
    auto const& row = std::get<render::LegendSwatchRow>(fitted[0]);
    EXPECT_EQ(row.whole, c.name + count);
    EXPECT_LE(width(row.label), room);
    std::string const suffix = "…" + count;
    ASSERT_GT(row.label.size(), suffix.size());
    ASSERT_EQ(row.label.substr(row.label.size() - suffix.size()), suffix);
    std::string const kept = row.label.substr(0, row.label.size() - suffix.size());
    ASSERT_EQ(c.name.substr(0, kept.size()), kept);
    auto const ends = core::grapheme_ends(c.name);
    ASSERT_TRUE(ends);
    auto const at = std::find(ends->begin(), ends->end(), kept.size());
    ASSERT_NE(at, ends->end()) << "cut inside a cluster at byte " << kept.size();
    ASSERT_NE(at + 1, ends->end());
    EXPECT_GT(width(c.name.substr(0, *(at + 1)) + suffix), room);
  }
}

TEST(FitSwatchLabels, RowsThatFitOrCannotBeCutAreKept) {
  render::LegendFace const face = render::open_legend_font();
  LabelWidth const width = [&](std::string_view label) { return render::measure_legend_text(face, label, 12.5f); };
  std::vector<render::LegendRow> const rows{
      render::LegendTitleRow{times("a title wider than the room ", 4)},
      render::LegendSwatchRow{"short  12", {1, 0, 0, 1}, {}},
      render::LegendSwatchRow{"\u4E2D  123,456,789", {0, 1, 0, 1}, {}},  // one character: nothing shorter
      render::LegendNoteRow{times("a note wider than the room ", 4)},
  };
  EXPECT_EQ(fit_swatch_labels(rows, width, 60.0f), rows);
  // A name the rows' own rule already cut is cut again from its whole.
  std::string const name = times("n", 60);
  std::vector<render::LegendRow> const cut{
      render::LegendSwatchRow{times("n", 40) + "…  7", {1, 0, 0, 1}, name + "  7"}};
  auto const fitted = fit_swatch_labels(cut, width, 100.0f);
  auto const& row = std::get<render::LegendSwatchRow>(fitted[0]);
  EXPECT_EQ(row.whole, name + "  7");
  EXPECT_LE(width(row.label), 100.0f);
  EXPECT_EQ(row.label.substr(0, 1), "n");
}

}  // namespace
}  // namespace orbel::cli::headless
