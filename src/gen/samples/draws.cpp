/*
 * Makes invented words from the caller's random stream and turns names into the lower-case ASCII
 * text used in ids.
 */
#include "gen/samples/draws.hpp"

#include <array>

namespace orbel::gen::samples {

std::string invented_word(Draws& d, int syllables) {
  static constexpr std::array<std::string_view, 18> kOnset{"b", "d", "f", "g", "h", "k", "l", "m", "n",
                                                           "p", "r", "s", "t", "v", "z", "br", "st", "kr"};
  static constexpr std::array<std::string_view, 7> kVowel{"a", "e", "i", "o", "u", "ei", "ou"};
  static constexpr std::array<std::string_view, 6> kCoda{"", "", "n", "r", "s", "l"};
  std::string w;
  for (int i = 0; i < syllables; ++i) {
    // Three draws a syllable, in separate statements to fix their order; changing a table's length
    // changes later words.
    w += kOnset[d.below(kOnset.size())];
    w += kVowel[d.below(kVowel.size())];
    w += kCoda[d.below(kCoda.size())];
  }
  // Each onset starts with a lower-case letter, so the subtraction is valid; zero syllables give
  // an empty word.
  if (!w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// "Abc-De 24" becomes "abc_de_24"; "abc.de" becomes "abcde".
std::string handle_of(std::string_view text) {
  std::string h;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') h += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') h += c;
    else if (c == ' ' || c == '-') h += '_';
  }
  return h;
}

}  // namespace orbel::gen::samples
