// Legend rows of a colour mapping, the legend's number and count texts, and
// how many categories an image lists.

#include "render/legend_rows.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace orbel::render {
namespace {

constexpr Rgba kRed{1, 0, 0, 1};

std::string describe(LegendRow const& row) {
  if (auto const* t = std::get_if<LegendTitleRow>(&row)) return "title " + t->text;
  if (auto const* s = std::get_if<LegendSwatchRow>(&row)) return "swatch " + s->label;
  if (auto const* r = std::get_if<LegendRampRow>(&row)) return "ramp " + r->low_label + " | " + r->high_label;
  return "note " + std::get<LegendNoteRow>(row).text;
}

std::vector<std::string> describe(std::vector<LegendRow> const& rows) {
  std::vector<std::string> out;
  for (auto const& r : rows) out.push_back(describe(r));
  return out;
}

// `coded` categories named c0, c1, ... with counts 1000, 1001, ..., then an
// uncoded roll-up entry when `other` is set.
Legend categories(std::size_t coded, bool other, bool partition) {
  Legend l;
  l.title = "party";
  l.scale = "categorical";
  l.partition = partition;
  for (std::size_t i = 0; i < coded; ++i) {
    l.categories.push_back({"c" + std::to_string(i), kRed, 1000 + i});
    l.category_codes.push_back(static_cast<std::uint32_t>(i));
  }
  if (other) l.categories.push_back({"Other (3 categories)", kRed, 7});
  return l;
}

TEST(LegendRows, CategoryLimitsAndRollUp) {
  {  // exactly the limit: all listed, no note
    auto rows = describe(build_legend_rows(categories(3, false, false), {}, 3));
    EXPECT_EQ(rows, (std::vector<std::string>{"title party", "swatch c0  1,000", "swatch c1  1,001", "swatch c2  1,002"}));
  }
  {  // one more than the limit, then the roll-up after the note
    auto rows = describe(build_legend_rows(categories(4, true, false), {}, 3));
    EXPECT_EQ(rows, (std::vector<std::string>{"title party", "swatch c0  1,000", "swatch c1  1,001", "swatch c2  1,002",
                                              "note … 1 more in colour", "swatch Other (3 categories)  7"}));
  }
  {  // communities list at most 10
    auto rows = build_legend_rows(categories(50, true, true), {}, 32);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(describe(rows[10]), "swatch c9  1,009");
    EXPECT_EQ(describe(rows[11]), "note … 40 more in colour");
    EXPECT_EQ(describe(rows[12]), "swatch Other (3 categories)  7");
  }
  {  // a limit of 0 lists one
    auto rows = describe(build_legend_rows(categories(2, false, false), {}, 0));
    EXPECT_EQ(rows, (std::vector<std::string>{"title party", "swatch c0  1,000", "note … 1 more in colour"}));
  }
  {  // no entry coded (codes list shorter, or absent codes): all listed, no note
    Legend l = categories(0, false, false);
    for (int i = 0; i < 5; ++i) l.categories.push_back({"u" + std::to_string(i), kRed, 1});
    l.category_codes = {std::nullopt, std::nullopt};
    auto rows = build_legend_rows(l, {}, 2);
    EXPECT_EQ(rows.size(), 6u);
    for (auto const& r : rows) EXPECT_EQ(describe(r).find("note"), std::string::npos);
  }
}

std::string times(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Long category names are cut at 40 characters with "…" and keep their
// count; the whole row is kept beside. A character is what a reader sees as
// one, in every script: a letter with its marks, vowel signs and conjuncts,
// a Hangul syllable from its jamo, a flag, a keycap, an emoji sequence; a
// name without spaces is cut like any other.
TEST(LegendRows, LongCategoryNamesAreShortened) {
  struct Case {
    char const* label;
    std::string name;
    std::string kept;  // the name's part in the row, before "…"; empty: not shortened
  };
  std::string const hindi = "नमस्ते ";  // six code points and a space
  Case const cases[] = {
      {"80 Latin letters", times("a", 80), times("a", 40)},
      {"exactly 40", times("b", 40), ""},
      {"41 with a space at the cut", times("c", 39) + " d" + times("e", 20), times("c", 39)},
      {"decomposed accents", times("e\xcc\x81", 80), times("e\xcc\x81", 40)},
      {"flags", times("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", 50), times("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", 40)},
      {"family emoji", times("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 45),
       times("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 40)},
      {"thumbs up with a tone", times("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 41), times("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 40)},
      // न, म, स्ते and the space: four characters a word.
      {"Devanagari words", times(hindi, 12), times(hindi, 9) + "नमस्ते"},
      {"200 Devanagari code points without spaces", times("\u0915\u094D\u0937\u093F", 50),
       times("\u0915\u094D\u0937\u093F", 40)},
      {"200 Thai code points without spaces", times("\u0E01\u0E34", 100), times("\u0E01\u0E34", 40)},
      {"200 Tibetan code points without spaces", times("\u0F66\u0F92\u0FB2\u0F74", 50),
       times("\u0F66\u0F92\u0FB2\u0F74", 40)},
      {"decomposed Hangul", times("\u1112\u1161\u11AB", 45), times("\u1112\u1161\u11AB", 40)},
      {"Mongolian with variation selectors", times("\u1820\u180B", 45), times("\u1820\u180B", 40)},
      {"Javanese with vowel signs", times("\uA98F\uA9B6", 45), times("\uA98F\uA9B6", 40)},
      {"keycaps", times("1\uFE0F\u20E3", 45), times("1\uFE0F\u20E3", 40)},
      {"not UTF-8", times("a", 45) + "\xff", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    Legend l;
    l.title = "t";
    l.categories.push_back({c.name, kRed, 1234});
    l.category_codes.push_back(0u);
    auto const rows = build_legend_rows(l, {}, 8);
    ASSERT_EQ(rows.size(), 2u);
    auto const& row = std::get<LegendSwatchRow>(rows[1]);
    if (c.kept.empty()) {
      EXPECT_EQ(row.label, c.name + "  1,234");
      EXPECT_TRUE(row.whole.empty());
    } else {
      EXPECT_EQ(row.label, c.kept + "…  1,234");
      EXPECT_EQ(row.whole, c.name + "  1,234");
    }
  }
}

TEST(LegendRows, ClassesRampNotesAndEmpty) {
  Legend classes;
  classes.title = "score";
  classes.classes = {{0.001, 100000, kRed, 1234}, {100000, 2e6, kRed, 5}};
  classes.domain = std::pair{0.0, 1.0};  // classes win over the ramp
  classes.nulls = 1000000;
  classes.notes = {"group colour: mean"};
  EXPECT_EQ(describe(build_legend_rows(classes, {}, 32)),
            (std::vector<std::string>{"title score", "swatch 1.00e5 – 2.00e6  5", "swatch 0.001 – 1.00e5  1,234",
                                      "note 1,000,000 without a value", "note group colour: mean"}));

  Legend ramp;
  ramp.title = "degree";
  ramp.scale = "Log";
  ramp.domain = std::pair{1.0, 1500000.0};
  std::vector<Rgba> stops{{0, 0, 0, 1}, {1, 1, 1, 1}};
  auto rows = build_legend_rows(ramp, stops, 32);
  ASSERT_EQ(rows.size(), 2u);
  auto const& r = std::get<LegendRampRow>(rows[1]);
  EXPECT_EQ(r.stops, stops);
  EXPECT_EQ(r.low_label, "1");
  EXPECT_EQ(r.high_label, "1.50e6  (Log)");

  Legend uniform;
  uniform.title = "uniform";
  EXPECT_EQ(describe(build_legend_rows(uniform, stops, 32)), std::vector<std::string>{"title uniform"});
  Legend notes_only;
  notes_only.notes = {"a"};
  EXPECT_EQ(describe(build_legend_rows(notes_only, stops, 32)), std::vector<std::string>{"note a"});
  EXPECT_TRUE(build_legend_rows(Legend{}, stops, 32).empty());
}

TEST(LegendRows, NumberTexts) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    char const* text;
  } const cases[] = {
      {0.0, "0"},         {-0.0, "0"},          {123456, "1.23e5"},    {0.000456, "4.56e-4"}, {-250000, "-2.50e5"},
      {100000, "1.00e5"}, {inf, "inf"},         {-inf, "-inf"},        {0.5, "0.5"},          {12.3456789, "12.3457"},
      {3, "3"},           {0.001, "0.001"},     {1234.5, "1234.5"},    {99999.99996, "100000"}, {0.00099, "9.90e-4"},
      {1e-300, "1.00e-300"}, {-3.25, "-3.25"}, {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (auto const& c : cases) EXPECT_EQ(format_legend_number(c.x), c.text) << c.x;
}

TEST(LegendRows, GroupedCounts) {
  struct Case {
    std::uint64_t n;
    char const* text;
  } const cases[] = {{0, "0"},
                     {999, "999"},
                     {1000, "1,000"},
                     {100000, "100,000"},
                     {1234567, "1,234,567"},
                     {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"}};
  for (auto const& c : cases) EXPECT_EQ(format_grouped_count(c.n), c.text) << c.n;
}

TEST(LegendRows, CategoryLimitOfAnImage) {
  struct Case {
    std::uint32_t w, h;
    std::uint64_t limit;
  } const cases[] = {{1920, 1080, 32}, {800, 600, 32}, {400, 300, 13}, {300, 200, 6}, {100, 100, 4}, {1, 1, 4}};
  for (auto const& c : cases) EXPECT_EQ(legend_category_limit(c.w, c.h), c.limit) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace orbel::render
