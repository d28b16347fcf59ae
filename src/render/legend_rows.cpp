/*
 * Turns a legend's data into display rows and formats the numbers in them. build_legend_rows emits
 * the title, one kind of body, then the notes; the category body goes through
 * append_category_rows, which makes each swatch with category_row. The functions share no state,
 * so row order comes purely from the order of the pushes. legend_category_limit derives a category
 * count from an image size, in the form max_categories takes.
 */
#include "render/legend_rows.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/grapheme.hpp"

namespace orbel::render {

namespace {

// The category's name cut after kMaxCategoryCharacters grapheme clusters,
// with "…", where it is longer; none where it is not (or is not valid UTF-8).
std::optional<std::string> shortened_category_name(std::string_view name) {
  auto const ends = core::grapheme_ends(name);
  if (!ends || ends->size() <= kMaxCategoryCharacters) return std::nullopt;
  // Each entry of ends is used as the byte offset where a cluster stops, so entry 39 is the byte
  // length of the first 40 clusters and the cut never splits one.
  std::string out(name.substr(0, (*ends)[kMaxCategoryCharacters - 1]));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "…";
}

// Only the name is shortened; the count is appended afterwards and so survives the cut. A
// non-empty whole marks a shortened row.
LegendSwatchRow category_row(LegendCategory const& category) {
  std::string const count = format_grouped_count(category.count);
  std::string whole = fmt::format("{}  {}", category.label, count);
  if (auto const name = shortened_category_name(category.label))
    return LegendSwatchRow{fmt::format("{}  {}", *name, count), category.color, std::move(whole)};
  return LegendSwatchRow{std::move(whole), category.color, {}};
}

// Coded categories come first, then the note, then the uncoded ones, which the limit does not
// touch. With limit 10, 14 coded and 2 uncoded categories give 10 swatches, "… 4 more in colour",
// then 2 swatches.
void append_category_rows(std::vector<LegendRow>& rows, Legend const& legend, std::uint64_t max_categories) {
  std::uint64_t limit = max_categories;
  if (legend.partition && limit > 10) limit = 10;
  if (limit == 0) limit = 1;
  // category_codes may be shorter than categories; an index past its end counts as uncoded.
  auto coded = [&](std::size_t i) { return i < legend.category_codes.size() && legend.category_codes[i].has_value(); };
  std::uint64_t listed = 0, unlisted = 0;
  for (std::size_t i = 0; i < legend.categories.size(); ++i) {
    if (!coded(i)) continue;
    if (listed < limit) {
      rows.push_back(category_row(legend.categories[i]));
      ++listed;
    } else {
      ++unlisted;
    }
  }
  if (unlisted > 0) rows.push_back(LegendNoteRow{fmt::format("… {} more in colour", unlisted)});
  for (std::size_t i = 0; i < legend.categories.size(); ++i)
    if (!coded(i)) rows.push_back(category_row(legend.categories[i]));
}

}  // namespace

std::vector<LegendRow> build_legend_rows(Legend const& legend, std::span<Rgba const> ramp,
                                         std::uint64_t max_categories) {
  std::vector<LegendRow> rows;
  if (!legend.title.empty()) rows.push_back(LegendTitleRow{legend.title});
  // The first of categories, classes and domain that is present supplies the body; the others are
  // ignored.
  if (!legend.categories.empty()) {
    append_category_rows(rows, legend, max_categories);
  } else if (!legend.classes.empty()) {
    for (auto it = legend.classes.rbegin(); it != legend.classes.rend(); ++it)
      rows.push_back(LegendSwatchRow{fmt::format("{} – {}  {}", format_legend_number(it->lo),
                                                 format_legend_number(it->hi), format_grouped_count(it->count)),
                                     it->color});
  } else if (legend.domain) {
    rows.push_back(LegendRampRow{std::vector<Rgba>(ramp.begin(), ramp.end()),
                                 format_legend_number(legend.domain->first),
                                 fmt::format("{}  ({})", format_legend_number(legend.domain->second), legend.scale)});
  }
  if (legend.nulls != 0) rows.push_back(LegendNoteRow{fmt::format("{} without a value", format_grouped_count(legend.nulls))});
  for (auto const& note : legend.notes) rows.push_back(LegendNoteRow{note});
  return rows;
}

std::string format_legend_number(double x) {
  // Zero must leave here, as its magnitude is below 0.001 and would print in scientific form.
  if (x == 0) return "0";
  if (std::isnan(x)) return "NaN";
  double magnitude = std::fabs(x);
  if (magnitude >= 100000 || magnitude < 0.001) {
    // Infinity has to return before the parsing below, which relies on an 'e' in the text.
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // fmt writes "1.23e+05"; the legend form drops the plus and the zeros.
    std::string text = fmt::format("{:.2e}", x);
    auto e = text.find('e');
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    std::size_t digits = exponent.find_first_not_of("+-");
    // For 123456 the exponent "+05" becomes "5", giving "1.23e5".
    std::size_t first = exponent.find_first_not_of('0', digits);
    std::string exponent_digits = first == std::string::npos ? "0" : exponent.substr(first);
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent_digits;
  }
  std::string text = fmt::format("{:.4f}", x);
  while (text.back() == '0') text.pop_back();
  // Four decimals guarantee a point, which stops the zero stripping: "100.0000" becomes "100." and
  // then "100".
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string format_grouped_count(std::uint64_t n) {
  std::string digits = fmt::format("{}", n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: for 1234567, before the 2
    // and the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::uint64_t legend_category_limit(std::uint32_t width, std::uint32_t height) {
  float w = static_cast<float>(width), h = static_cast<float>(height);
  float v = std::clamp(std::min(w, h) / 1200.0f, 0.6f, 4.0f);
  float row = 18.0f * v;
  // Six rows' height is set aside first. At 800 × 400, v is 0.6 and a row 10.8 pixels, so (280 -
  // 64.8) / 10.8 is about 19.9, truncated to 19.
  float limit = std::clamp((0.7f * h - 6.0f * row) / row, 4.0f, 32.0f);
  return static_cast<std::uint64_t>(limit);
}

}  // namespace orbel::render
