#include "cli/headless/legend_fit.hpp"

#include <string>

#include "core/grapheme.hpp"

namespace orbel::cli::headless {

namespace {

// Between a category's name and its count (render/legend_rows.cpp); a count
// holds no two spaces in a row, so the last such gap is this one.
constexpr std::string_view kCountGap = "  ";

void fit(render::LegendSwatchRow& row, LabelWidth const& width, float max_width) {
  if (!(width(row.label) > max_width)) return;
  std::string const whole = row.whole.empty() ? row.label : row.whole;
  std::size_t const gap = whole.rfind(kCountGap);
  std::string_view const name = std::string_view(whole).substr(0, gap == std::string::npos ? whole.size() : gap);
  std::string_view const count = gap == std::string::npos ? std::string_view() : std::string_view(whole).substr(gap);
  auto const ends = core::grapheme_ends(name);
  if (!ends || ends->size() < 2) return;  // one character has no shorter form
  auto label_with = [&](std::size_t clusters) {
    std::string cut(name.substr(0, (*ends)[clusters - 1]));
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + "…" + std::string(count);
  };
  // The most clusters that fit, at least one; a label widens with its
  // prefix, so a binary search over the cluster count finds it.
  std::size_t lo = 1, hi = ends->size() - 1;
  while (lo < hi) {
    std::size_t const mid = lo + (hi - lo + 1) / 2;
    if (width(label_with(mid)) <= max_width) lo = mid;
    else hi = mid - 1;
  }
  row.label = label_with(lo);
  row.whole = whole;
}

}  // namespace

std::vector<render::LegendRow> fit_swatch_labels(std::span<render::LegendRow const> rows, LabelWidth const& width,
                                                 float max_width) {
  std::vector<render::LegendRow> out(rows.begin(), rows.end());
  for (auto& row : out)
    if (auto* swatch = std::get_if<render::LegendSwatchRow>(&row)) fit(*swatch, width, max_width);
  return out;
}

}  // namespace orbel::cli::headless
