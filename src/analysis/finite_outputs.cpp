/*
 * Tallies the values of each numeric column, then looks at the statistics, and joins what it finds
 * into one message. A column that holds nothing but NaN is looked up among the declared outputs,
 * where a stated reason turns the fault into a note. Faults and notes are gathered apart, and the
 * notes reach the summary only when there is no fault, so a refused result is left unchanged.
 */
#include "analysis/finite_outputs.hpp"

#include <cmath>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace orbel::analysis {
namespace {

// NaN has no counter of its own: it is total - finite - infinite. The values {1, NaN, infinity}
// give 1, 1 and 3.
struct Counts {
  std::uint64_t finite = 0;
  std::uint64_t infinite = 0;
  std::uint64_t total = 0;
};

Counts count_values(ColumnValues const& values) {
  return std::visit(
      [](auto const& v) {
        Counts c;
        c.total = v.size();
        using T = typename std::decay_t<decltype(v)>::value_type;
        if constexpr (std::is_floating_point_v<T>) {
          for (T x : v) {
            if (std::isfinite(x)) ++c.finite;
            else if (std::isinf(x)) ++c.infinite;
          }
        } else {
          c.finite = c.total;
        }
        return c;
      },
      values);
}

// The declaration of a stored column: its exact name, or a prefix ending in '*'.
OutputColumn const* declaration_of(std::span<const OutputColumn> declared, std::string_view column) {
  // The first match in table order wins, exact or wildcard. A name `score_*` matches `score_a` and
  // also the bare `score_`.
  for (auto const& d : declared) {
    bool const wildcard = d.name.ends_with('*');
    if (wildcard ? column.starts_with(d.name.substr(0, d.name.size() - 1)) : column == d.name) return &d;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> non_finite_outputs(AnalysisResult& result, std::span<const OutputColumn> declared) {
  // A long list helps no one: the first few of each are named, then a count.
  constexpr std::size_t kNamed = 4;
  std::vector<std::string> faults;
  std::size_t more = 0;
  auto add = [&](std::string text) {
    if (faults.size() < kNamed) faults.push_back(std::move(text));
    else ++more;
  };
  std::vector<std::string> notes;
  auto const& columns = result.meta.columns;
  // Bounded by both lists, so a column without stored values is never indexed.
  for (std::size_t i = 0; i < columns.size() && i < result.values.size(); ++i) {
    if (!std::holds_alternative<column_kind::Numeric>(columns[i].kind)) continue;
    auto const c = count_values(result.values[i]);
    if (c.total == 0) continue;
    auto const* declaration = declaration_of(declared, columns[i].name);
    if (c.finite == 0 && c.infinite == 0 && declaration && !declaration->empty_when.empty()) {
      // Said once: a note of the run's own that speaks of the column will do.
      auto const* note = result.meta.summary.find("note");
      auto const* said = note ? note->as_string() : nullptr;
      if (!said || said->find(columns[i].name) == std::string::npos)
        notes.push_back(fmt::format("`{}` has no value: {}", columns[i].name, declaration->empty_when));
      continue;
    }
    // {infinity, NaN} is reported here as having no finite value, while {1, infinity} reaches the
    // next branch as 1 of 2 entries.
    if (c.finite == 0) add(fmt::format("column `{}` has no finite value", columns[i].name));
    else if (c.infinite > 0)
      add(fmt::format("column `{}` holds infinity at {} of {} entries", columns[i].name, c.infinite, c.total));
  }
  for (auto const& [name, stat] : result.meta.stats) {
    // Only infinity is a fault in a statistic; NaN passes.
    if (std::isinf(stat.value)) add(fmt::format("statistic `{}` is infinite", name));
    if (stat.null && (std::isinf(stat.null->mean) || std::isinf(stat.null->sd)))
      add(fmt::format("the null model of `{}` is infinite", name));
  }
  if (faults.empty()) {
    for (auto& note : notes) add_summary_note(result.meta.summary, std::move(note));
    return std::nullopt;
  }
  std::string out = fmt::format("{}", fmt::join(faults, "; "));
  // Six faults give four texts and "; and 2 more".
  if (more > 0) out += fmt::format("; and {} more", more);
  return out;
}

}  // namespace orbel::analysis
