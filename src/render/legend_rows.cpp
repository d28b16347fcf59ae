#include "render/legend_rows.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/unicode_space.hpp"

namespace orbel::render {

namespace {

// Code points that belong to the character before them: combining marks
// of the common scripts, joiners and what follows a zero-width joiner,
// variation selectors, emoji modifiers and tags. A cut never falls before
// one of them.
bool joins_previous(char32_t c) {
  auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
  return in(0x0300, 0x036F) || in(0x0483, 0x0489) || in(0x0591, 0x05C7) || in(0x0610, 0x061A) ||
         in(0x064B, 0x065F) || c == 0x0670 || in(0x06D6, 0x06ED) || in(0x1AB0, 0x1AFF) || in(0x1DC0, 0x1DFF) ||
         in(0x200C, 0x200D) || in(0x20D0, 0x20FF) || in(0xFE00, 0xFE0F) || in(0xFE20, 0xFE2F) ||
         in(0x1F3FB, 0x1F3FF) || in(0xE0020, 0xE007F) || in(0xE0100, 0xE01EF);
}

// Scripts whose letters take vowel signs and conjuncts (Devanagari to
// Sinhala, Thai, Lao, Tibetan, Myanmar, Khmer): a cut inside one of their
// words could split a syllable, so it goes to the word's end.
bool syllabic(char32_t c) {
  return (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x0E00 && c <= 0x0FFF) || (c >= 0x1000 && c <= 0x109F) ||
         (c >= 0x1780 && c <= 0x17FF);
}

// The category's name cut after kMaxCategoryCharacters characters, with
// "…", where it is longer; none where it is not (or is not valid UTF-8).
std::optional<std::string> shortened_category_name(std::string_view name) {
  std::size_t characters = 0, i = 0;
  char32_t prev = 0, cp = 0;
  bool regional_open = false;  // a flag's first regional indicator
  while (i < name.size()) {
    std::size_t const len = core::decode_utf8_at(name, i, cp);
    if (len == 0) return std::nullopt;
    bool const regional = cp >= 0x1F1E6 && cp <= 0x1F1FF;
    bool const joined = i > 0 && (joins_previous(cp) || prev == 0x200D || (regional && regional_open) ||
                                  (syllabic(cp) && syllabic(prev) && characters >= kMaxCategoryCharacters));
    regional_open = regional && !(joined && regional_open);
    if (!joined && ++characters > kMaxCategoryCharacters) break;
    prev = cp;
    i += len;
  }
  if (i >= name.size()) return std::nullopt;
  std::string out(name.substr(0, i));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "…";
}

LegendSwatchRow category_row(LegendCategory const& category) {
  std::string const count = format_grouped_count(category.count);
  std::string whole = fmt::format("{}  {}", category.label, count);
  if (auto const name = shortened_category_name(category.label))
    return LegendSwatchRow{fmt::format("{}  {}", *name, count), category.color, std::move(whole)};
  return LegendSwatchRow{std::move(whole), category.color, {}};
}

void append_category_rows(std::vector<LegendRow>& rows, Legend const& legend, std::uint64_t max_categories) {
  std::uint64_t limit = max_categories;
  if (legend.partition && limit > 10) limit = 10;
  if (limit == 0) limit = 1;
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
  if (x == 0) return "0";
  if (std::isnan(x)) return "NaN";
  double magnitude = std::fabs(x);
  if (magnitude >= 100000 || magnitude < 0.001) {
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // fmt writes "1.23e+05"; the legend form drops the plus and the zeros.
    std::string text = fmt::format("{:.2e}", x);
    auto e = text.find('e');
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    std::size_t digits = exponent.find_first_not_of("+-");
    std::size_t first = exponent.find_first_not_of('0', digits);
    std::string exponent_digits = first == std::string::npos ? "0" : exponent.substr(first);
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent_digits;
  }
  std::string text = fmt::format("{:.4f}", x);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string format_grouped_count(std::uint64_t n) {
  std::string digits = fmt::format("{}", n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::uint64_t legend_category_limit(std::uint32_t width, std::uint32_t height) {
  float w = static_cast<float>(width), h = static_cast<float>(height);
  float v = std::clamp(std::min(w, h) / 1200.0f, 0.6f, 4.0f);
  float row = 18.0f * v;
  float limit = std::clamp((0.7f * h - 6.0f * row) / row, 4.0f, 32.0f);
  return static_cast<std::uint64_t>(limit);
}

}  // namespace orbel::render
