#include "core/grapheme.hpp"

#include <gtest/gtest.h>

namespace orbel::core {
namespace {

// A text of one cluster repeated: the cluster ends fall exactly after each
// repetition, so a cut there never splits what a reader sees as one
// character, in any script.
TEST(GraphemeEnds, EachScriptsClustersStayWhole) {
  struct Case {
    char const* label;
    std::string cluster;
  };
  Case const cases[] = {
      {"Latin with a combining accent", "e\u0301"},
      {"decomposed Hangul syllable (L V T)", "\u1112\u1161\u11AB"},
      {"Devanagari conjunct with a vowel sign", "\u0915\u094D\u0937\u093F"},
      {"Devanagari conjunct through a zero-width joiner", "\u0915\u094D\u200D\u0937"},
      {"Bengali conjunct", "\u0995\u09CD\u09B7"},
      {"Khmer coeng subscript", "\u1780\u17D2\u1780"},
      {"Myanmar stacked consonant", "\u1000\u1039\u1000"},
      {"Myanmar consonant with asat", "\u1014\u103A"},
      {"Tibetan stack with a vowel", "\u0F66\u0F92\u0FB2\u0F74"},
      {"Thai consonant with a vowel and a tone", "\u0E01\u0E34\u0E49"},
      {"Mongolian letter with a variation selector", "\u1820\u180B"},
      {"Javanese consonant with a vowel sign", "\uA98F\uA9B6"},
      {"Javanese consonant with a spacing vowel sign", "\uA98F\uA9B4"},
      {"keycap", "1\uFE0F\u20E3"},
      {"thumbs up with a skin tone", "\U0001F44D\U0001F3FD"},
      {"family joined by zero-width joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"flag", "\U0001F1EB\U0001F1F7"},
      {"tag sequence flag", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text;
    std::vector<std::size_t> expected;
    for (int i = 0; i < 5; ++i) {
      text += c.cluster;
      expected.push_back(text.size());
    }
    EXPECT_EQ(grapheme_ends(text), expected);
  }
}

TEST(GraphemeEnds, SeparateCharactersEmptyTextAndBadBytes) {
  // A killed Tamil consonant and a Myanmar asat end their syllable; the next
  // letter starts a cluster of its own.
  EXPECT_EQ(grapheme_ends("ab"), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(grapheme_ends("\u0B95\u0BCD\u0B95"), (std::vector<std::size_t>{6, 9}));
  EXPECT_EQ(grapheme_ends("\u1014\u103A\u1014"), (std::vector<std::size_t>{6, 9}));
  EXPECT_EQ(grapheme_ends("a\r\nb"), (std::vector<std::size_t>{1, 3, 4}));
  EXPECT_EQ(grapheme_ends(""), std::vector<std::size_t>{});
  EXPECT_EQ(grapheme_ends("a\xff"), std::nullopt);
  EXPECT_EQ(grapheme_ends("\xe0\x80\x80"), std::nullopt);  // overlong
  // Cut points: the cluster ends of valid text; of other text each code
  // point and each stray byte.
  EXPECT_EQ(cut_points("e\u0301x"), (std::vector<std::size_t>{3, 4}));
  EXPECT_EQ(cut_points("e\u0301\xffx"), (std::vector<std::size_t>{1, 3, 4, 5}));
  EXPECT_EQ(cut_points(""), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace orbel::core
