/*
 * Recounts a mapping's legend over the nodes whose bits are set in a scope, leaving its colours
 * and row order as they are. The bit words are split into pieces that run in parallel, each
 * filling its own tally, and the tallies are then summed into one. A legend with categories is
 * counted from the per-node category codes, otherwise from the per-node colour positions. The
 * totals are written into a copy of the legend, so the mapping itself is unchanged.
 */
#include "cli/headless/scope_legend.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/pool.hpp"
#include "render/classify.hpp"

namespace orbel::cli::headless {

namespace {

// What one piece of the scope's words holds. Counts are exact, so the
// pieces merge in any order.
struct Tally {
  std::vector<std::uint64_t> rows;  // per category row, or per class
  std::uint64_t members = 0;
  std::uint64_t nulls = 0;
  std::uint64_t other = 0;
  // A set rather than a count, because the same code can turn up in several pieces and must count
  // once in the Other row.
  std::unordered_set<std::uint32_t> other_codes;
};

// 64 nodes a word: a piece covers 262,144 nodes.
constexpr std::size_t kWordsPerPiece = 4096;

}  // namespace

render::Legend scope_legend(render::StyleMapping const& mapping, analysis::BitSet const& scope) {
  render::Legend legend = mapping.legend;
  std::span<float const> const color_t = mapping.color_t ? std::span<float const>(*mapping.color_t) : std::span<float const>{};
  render::CategoryInfo const* const info = legend.categories.empty() ? nullptr : mapping.category_info.get();
  std::span<std::uint32_t const> const codes = info ? std::span<std::uint32_t const>(info->codes) : std::span<std::uint32_t const>{};
  // Bounds every later index into the column; without a column it is 0 and all counts come out
  // zero.
  std::uint64_t const n = std::min<std::uint64_t>(scope.len, info ? codes.size() : color_t.size());

  // Rows without a code are left out, so their nodes miss the lookup and are tallied as other.
  std::unordered_map<std::uint32_t, std::size_t> row_of_code;
  for (std::size_t i = 0; i < legend.category_codes.size(); ++i)
    if (auto const code = legend.category_codes[i]) row_of_code.emplace(*code, i);
  // A class position is its index over the number of breaks (one class
  // stands at 0.5).
  std::size_t const breaks = legend.classes.empty() ? 0 : legend.classes.size() - 1;
  std::size_t const row_count = info ? legend.categories.size() : legend.classes.size();

  std::size_t const words = static_cast<std::size_t>(std::min<std::uint64_t>(scope.words.size(), (n + 63) / 64));
  // For example, 1,000,000 nodes make 15,625 words and so 3 pieces; fewer than 8,192 words stay in
  // one piece.
  std::size_t const pieces = std::clamp<std::size_t>(words / kWordsPerPiece, 1, 64);
  std::vector<Tally> part(pieces);
  core::parallel_pieces(words, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    Tally t;
    t.rows.assign(row_count, 0);
    for (std::size_t w = lo; w < hi; ++w) {
      // Clearing the lowest set bit each round visits only the nodes in scope, in ascending order.
      for (std::uint64_t word = scope.words[w]; word != 0; word &= word - 1) {
        std::uint64_t const v = w * 64 + static_cast<std::uint64_t>(std::countr_zero(word));
        // Bits ascend, so the rest of this word is past the column too.
        if (v >= n) break;
        ++t.members;
        if (info) {
          std::uint32_t const code = codes[v];
          if (code == render::kNoCategory) {
            ++t.nulls;
          } else if (auto const row = row_of_code.find(code); row != row_of_code.end()) {
            ++t.rows[row->second];
          } else {
            ++t.other;
            t.other_codes.insert(code);
          }
          continue;
        }
        float const position = color_t[v];
        // Tested before the rounding below, since a NaN must not reach the cast to an index.
        if (std::isnan(position)) {
          ++t.nulls;
        } else if (!legend.classes.empty()) {
          // With 5 classes there are 4 breaks, so position 0.75 gives row 3.
          double const at = breaks == 0 ? 0.0 : std::round(static_cast<double>(position) * static_cast<double>(breaks));
          ++t.rows[static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(breaks)))];
        }
      }
    }
    // Each piece writes only its own slot, so no lock is needed.
    part[p] = std::move(t);
  });
  Tally all;
  all.rows.assign(row_count, 0);
  for (Tally& t : part) {
    for (std::size_t i = 0; i < row_count; ++i) all.rows[i] += t.rows[i];
    all.members += t.members;
    all.nulls += t.nulls;
    all.other += t.other;
    all.other_codes.merge(t.other_codes);
  }

  legend.population = all.members;
  legend.nulls = all.nulls;
  if (info) {
    std::vector<render::LegendCategory> categories;
    std::vector<std::optional<std::uint32_t>> category_codes;
    for (std::size_t i = 0; i < legend.categories.size(); ++i) {
      bool const coded = i < legend.category_codes.size() && legend.category_codes[i].has_value();
      render::LegendCategory category = legend.categories[i];
      // A row without a code takes the whole other tally.
      category.count = coded ? all.rows[i] : all.other;
      if (category.count == 0) continue;
      if (!coded) category.label = render::other_categories_label(legend.partition, all.other_codes.size());
      categories.push_back(std::move(category));
      category_codes.push_back(coded ? legend.category_codes[i] : std::nullopt);
    }
    legend.categories = std::move(categories);
    legend.category_codes = std::move(category_codes);
  } else {
    for (std::size_t i = 0; i < legend.classes.size(); ++i) legend.classes[i].count = all.rows[i];
  }
  return legend;
}

}  // namespace orbel::cli::headless
