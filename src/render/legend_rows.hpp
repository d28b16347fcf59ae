#pragma once
// The legend of a colour mapping as a flat list of rows (title, swatches, a
// colour ramp, notes), built from data only: the drawing code decides pixels,
// fonts and theme.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "render/columns.hpp"

namespace orbel::render {

struct LegendTitleRow {
  std::string text;
  bool operator==(LegendTitleRow const&) const = default;
};
struct LegendSwatchRow {
  std::string label;
  Rgba color{};
  std::string whole;  // the label before its name was shortened; empty when it was not
  bool operator==(LegendSwatchRow const&) const = default;
};
struct LegendRampRow {
  std::vector<Rgba> stops;  // low to high
  std::string low_label;
  std::string high_label;
  bool operator==(LegendRampRow const&) const = default;
};
struct LegendNoteRow {
  std::string text;
  bool operator==(LegendNoteRow const&) const = default;
};
using LegendRow = std::variant<LegendTitleRow, LegendSwatchRow, LegendRampRow, LegendNoteRow>;

// A category's name longer than this many characters is cut there and
// ends in "…" in its row. A character is a grapheme cluster
// (core/grapheme.hpp): a letter with its marks, vowel signs and conjuncts,
// a Hangul syllable, a flag, a keycap, an emoji sequence, in every script.
inline constexpr std::size_t kMaxCategoryCharacters = 40;

// Title, then the listed categories (at most `max_categories` coded ones, 10
// for communities; 0 counts as 1) with a "… {} more in colour" note and the
// uncoded roll-up after them, or the classes highest first, or one ramp row
// over the domain; then the missing-value note and the mapping's notes.
std::vector<LegendRow> build_legend_rows(Legend const& legend, std::span<Rgba const> ramp,
                                         std::uint64_t max_categories);

// 0; scientific with two decimals ("1.23e5", "4.56e-4") at or above 100000
// or below 0.001 in magnitude; else at most four decimals without trailing
// zeros ("12.3457", "3").
std::string format_legend_number(double x);

// "1,234,567".
std::string format_grouped_count(std::uint64_t n);

// How many categories an image of width × height pixels lists: 4 to 32, by
// how many legend rows fit into 70% of its height.
std::uint64_t legend_category_limit(std::uint32_t width, std::uint32_t height);

}  // namespace orbel::render
