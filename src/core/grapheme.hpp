#pragma once
// Where text may be cut without splitting what a reader sees as one
// character: the extended grapheme clusters of Unicode (a letter with its
// marks and vowel signs, a Hangul syllable from its jamo, a flag, a keycap,
// an emoji with its modifier or its zero-width-joiner sequence), with one
// rule added: a virama, coeng or other killer followed by a letter binds
// them, so a cut never separates the parts of a conjunct (क्ष, ្ក, ္က).

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace orbel::core {

// The byte offsets at which the clusters of `text` end, ascending; the last
// is text.size() (none for empty text). None when `text` is not valid UTF-8.
std::optional<std::vector<std::size_t>> grapheme_ends(std::string_view text);
// Where `text` may be cut: its cluster ends, or for text that is not valid
// UTF-8 the end of each code point and of each byte that starts none.
std::vector<std::size_t> cut_points(std::string_view text);
// The same over code points: the indices at which the clusters end.
std::vector<std::size_t> grapheme_ends(std::u32string_view text);

}  // namespace orbel::core
