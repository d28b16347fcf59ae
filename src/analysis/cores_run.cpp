// The "cores" run: core numbers, onion layers and the shells table.

#include <cstdint>
#include <vector>

#include "analysis/cores.hpp"
#include "analysis/peeling_runs.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// Widening to 64 bits lets -1 stand beside every 32-bit value. Left as it is, kNoCore would show
// up in the column as 4294967295.
std::vector<std::int64_t> with_missing_as_minus_one(std::vector<std::uint32_t> const& values) {
  std::vector<std::int64_t> out(values.size());
  for (std::size_t v = 0; v < values.size(); ++v) out[v] = values[v] == kNoCore ? -1 : std::int64_t{values[v]};
  return out;
}

}  // namespace

// One peel of the symmetric projection feeds the two node columns, the stats and the shells table.
core::Result<AnalysisResult> run_cores(RunContext const& ctx) {
  auto const csr = build_symmetric_csr(ctx.view);
  core::set_progress_stage(ctx.job.progress, "onion peeling");
  auto onion = onion_decomposition(ctx.view, csr);
  // Read once the peel is over: the peel itself is not interruptible.
  ORBEL_TRY_VOID(core::check_cancelled(ctx.job));

  auto result = new_analysis_result("cores", "onion decomposition (round-based peeling)",
                                    "symmetric projection (distinct neighbours)");
  add_result_column(result, "core", ColumnEntity::Node, column_kind::Numeric{},
                    "core number: the largest k such that the node is in the k-core",
                    ColumnValues(with_missing_as_minus_one(onion.core)));
  add_result_column(result, "onion", ColumnEntity::Node, column_kind::Numeric{},
                    "onion layer: the peeling round that removed the node (refines the k-shell)",
                    ColumnValues(with_missing_as_minus_one(onion.onion)));
  result = with_stat(std::move(result), "degeneracy", static_cast<double>(onion.degeneracy));
  result = with_stat(std::move(result), "layers", static_cast<double>(onion.layers));

  // shell[k]: nodes with core number k; the k-core holds those with core >= k.
  std::vector<std::uint64_t> shell(std::size_t{onion.degeneracy} + 1, 0);
  for (auto c : onion.core) {
    // Besides leaving out nodes without a core number, the test keeps the index in range: every
    // other core number is at most the degeneracy, which is the last slot.
    if (c != kNoCore) ++shell[c];
  }
  Table shells{"shells", {"k", "shell", "core_size"}, {}};
  std::vector<std::uint64_t> core_size(shell.size(), 0);
  std::uint64_t above = 0;
  // Summing from the highest k down gives each k its own shell plus all deeper ones: shells 1, 2,
  // 3 give core sizes 6, 5, 3. The condition compares before it decrements, so the unsigned k
  // still handles 0 and then stops.
  for (std::size_t k = shell.size(); k-- > 0;) {
    above += shell[k];
    core_size[k] = above;
  }
  // Every k from 0 to the degeneracy gets a row, empty shells included. With no nodes in view the
  // table is the single row 0, 0, 0.
  for (std::size_t k = 0; k < shell.size(); ++k) {
    shells.rows.push_back({json::Value(std::uint64_t{k}), json::Value(shell[k]), json::Value(core_size[k])});
  }
  add_result_table(result, std::move(shells));
  return result;
}

}  // namespace orbel::analysis
