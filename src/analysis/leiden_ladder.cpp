// The "leiden_ladder" analysis: one Leiden run per resolution of a list,
// smallest first, each rung's partition stored as a column and compared with
// the rung before it.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/format.h>

#include "analysis/leiden_runs.hpp"
#include "analysis/partition_nmi.hpp"
#include "analysis/partition_quality.hpp"
#include "analysis/community_helpers.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// A column file name "gamma_{}.u32" must stay within the 255-byte limit.
constexpr std::size_t kMaxGammaText = 245;

// Each loop tests for an empty view first, since front and back are undefined on one. Text of
// blanks alone comes out empty, which parse_f64 refuses.
std::string_view trim(std::string_view s) {
  auto const space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// std::from_chars takes no leading plus sign, so one is dropped first. The number must use up the
// whole text: "1.5x" stops at the x and gives nullopt.
std::optional<double> parse_f64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  double v = 0;
  auto const r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

// An empty piece fails the whole list, so "1,,2" and an empty text are errors, and a successful
// result holds at least one value.
core::Result<std::vector<double>> parse_resolution_list(std::string_view text) {
  std::vector<double> out;
  std::size_t begin = 0;
  while (true) {
    auto const comma = text.find(',', begin);
    auto const piece = text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    auto const value = parse_f64(trim(piece));
    // from_chars also reads "inf" and "nan", hence the finite test. The length test keeps the
    // column's file name in bounds: 6 characters of prefix, 245 of text and 4 of suffix make 255.
    if (!value || !std::isfinite(*value) || *value < 0 || gamma_text(*value).size() > kMaxGammaText)
      return std::unexpected(core::CoreError::validation(fmt::format("`{}` is not a resolution", piece)));
    out.push_back(*value);
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  if (out.size() >= 2) {
    sort_f64_total_order(out);
    // std::unique drops only adjacent repeats, so the sort must come first: "1,0.5,1" becomes 0.5,
    // 1. Under strong_order, 0 and -0 count as different values.
    out.erase(std::unique(out.begin(), out.end(), [](double a, double b) { return std::is_eq(std::strong_order(a, b)); }),
              out.end());
  }
  return out;
}

core::Result<AnalysisResult> run_leiden_ladder(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const& cell = ctx.job.progress;
  ORBEL_TRY(auto const gammas, parse_resolution_list(param_text(ctx.params, "resolutions").value_or("")));
  ORBEL_TRY(auto config, leiden_config_without_resolution(view, ctx.params));
  bool const weighted = param_bool(ctx.params, "weighted");

  // One u32 column per rung is held until the save.
  std::uint64_t const n = view.arrays.node_count;
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
  // The division tests whether rungs * n * 4 fits in 64 bits; if not, the request stays at the
  // maximum instead of wrapping to a small number. Testing n == 0 first avoids dividing by zero.
  // Three rungs over 1,000,000 nodes ask for 12,000,000 bytes.
  if (n == 0 || gammas.size() <= bytes / 4 / n) bytes = gammas.size() * n * 4;
  ORBEL_TRY(auto const reservation, ctx.budget.reserve(bytes, "Leiden ladder rungs"));

  // The CSR is local to the lambda, so it is gone before the first rung runs.
  auto graph = [&] {
    auto csr = build_symmetric_csr(view);
    return community_graph_from_csr(csr, weighted);
  }();
  auto const in_view = view_node_filter(view);
  auto const order = node_id_order(view);

  auto result = new_analysis_result("leiden_ladder", "parallel Leiden per resolution", "symmetric projection");
  Table table{"ladder", {"gamma", "communities", "quality_at_gamma", "modularity", "coverage", "nmi_to_previous"}, {}};
  std::vector<std::uint32_t> previous;
  for (std::size_t i = 0; i < gammas.size(); ++i) {
    ORBEL_TRY_VOID(core::check_cancelled(ctx.job));
    auto const text = gamma_text(gammas[i]);
    set_progress_stage(cell, fmt::format("γ = {}", text), gammas.size(), "resolutions");
    set_progress_done(cell, i);
    config.resolution = gammas[i];
    // With no start partition, every rung begins from single nodes and does not depend on the rung
    // before it.
    ORBEL_TRY(auto outcome, run_leiden_in_id_order(graph, order, config, std::nullopt, in_view, ctx.job.cancel.get(), {}));
    auto const at_gamma = partition_quality(graph, outcome.labels, gammas[i]);
    // Modularity at a fixed resolution of 1 can be compared between rungs, unlike the quality at
    // each rung's own resolution.
    auto const at_one = partition_quality(graph, outcome.labels, 1.0);
    json::Value nmi;
    if (i > 0) nmi = json::Value(partition_nmi(previous, outcome.labels));
    auto const communities = static_cast<std::uint64_t>(outcome.sizes.size());
    table.rows.push_back({json::Value(gammas[i]), json::Value(communities),
                          json::Value(config.cpm ? at_gamma.cpm_quality : at_gamma.modularity),
                          json::Value(at_one.modularity), json::Value(at_one.coverage), std::move(nmi)});
    // This copy must precede the move of the labels into the column below, or the next rung would
    // be compared with a moved-from vector.
    previous = outcome.labels;
    add_result_column(result, fmt::format("gamma_{}", text), ColumnEntity::Node,
                      column_kind::Partition{communities, static_cast<std::uint32_t>(i)},
                      fmt::format("communities at resolution γ = {}", text), ColumnValues(std::move(outcome.labels)));
  }
  add_result_table(result, std::move(table));
  // The list is run sorted and once per value: a value named twice is said.
  std::string const listed = param_text(ctx.params, "resolutions").value_or("");
  // Parsing accepted every piece, so commas plus one is the number of values named: "1,0.5,1"
  // names 3, runs 2 and leaves a difference of 1.
  std::size_t const named = static_cast<std::size_t>(std::ranges::count(listed, ',')) + 1;
  if (named > gammas.size())
    add_summary_note(result.meta.summary,
                     fmt::format("`resolutions` names {} values, {} of them more than once: each value ran once, "
                                 "{} rungs",
                                 named, named - gammas.size(), gammas.size()));
  return result;
}

}  // namespace orbel::analysis
