// The "fastrp" analysis: computes the embedding of the view's symmetric
// projection, stores it under derived/index/<result name>/ (so that each
// FastRP result keeps its own) and returns the mask of the nodes that got one.

#include <algorithm>
#include <cassert>
#include <string>

#include <fmt/format.h>

#include "analysis/embedding_runs.hpp"
#include "analysis/embedding_store.hpp"
#include "analysis/fastrp.hpp"
#include "analysis/id_order.hpp"
#include "analysis/symmetric.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_fastrp(RunContext const& ctx) {
  auto const& view = ctx.view;
  if (!view.dataset) return std::unexpected(core::CoreError::unsupported("an embedding needs a dataset bundle"));
  // The declared clamps (4–512 dimensions, 1–8 hops) were applied, with
  // their notes, before the run.
  auto bounded = [&](std::string_view name, std::uint64_t lo, std::uint64_t hi) {
    std::uint64_t const used = param_u64(ctx.params, name).value_or(lo);
    assert(used >= lo && used <= hi);
    return static_cast<std::uint32_t>(std::clamp(used, lo, hi));
  };
  auto const dim = bounded("dim", 4, 512);
  auto const hops = bounded("hops", 1, 8);
  std::uint64_t const seed = param_u64(ctx.params, "seed").value_or(0);
  std::uint64_t const n = view.arrays.node_count;
  // Accumulator (4 bytes) and output (2 bytes) per dimension, three blocks of
  // 16 single-precision columns per node.
  ORBEL_TRY(auto reservation, core::reserve_memory(ctx.budget, (6ull * dim + 192) * n, "FastRP buffers"));
  // Projections keyed by node ID and rows summed in node-ID order: the
  // embedding does not follow the file's numbering of the nodes.
  auto const order = node_id_order(view);
  auto const csr = rows_in_id_order(build_symmetric_csr(view), order);
  core::set_progress_stage(ctx.job.progress, "random projections", dim, "dimensions");
  std::vector<float> const weights(hops, 1.0f);
  FastRpFilter const filter{view.node_mask ? &*view.node_mask : nullptr};
  ORBEL_TRY(auto values, fastrp_embed(
                             csr, filter, dim, weights, seed, ctx.job.cancel.get(),
                             [&](std::uint64_t done, std::uint64_t total) {
                               report_fastrp_progress(ctx.job.progress, done, total);
                             },
                             order.key));
  json::Object params;
  params.append("dim", json::Value(std::uint64_t{dim}));
  params.append("hops", json::Value(std::uint64_t{hops}));
  params.append("seed", json::Value(seed));
  std::string const name = ctx.result_name.empty() ? std::string("fastrp") : std::string(ctx.result_name);
  // What this run replaces is said: only a run stored under the same name
  // replaces an embedding.
  auto const earlier = load_embedding(*view.dataset, name);
  EmbeddingMeta const meta{name, view.dataset->manifest().dataset_id, dim, n, "FastRP",
                           json::Value(std::move(params))};
  ORBEL_TRY_VOID(write_embedding(*view.dataset, meta, values));

  std::vector<std::uint8_t> embedded(n, 0);
  for (std::uint64_t u = 0; u < n; ++u)
    embedded[u] = filter.contains(static_cast<std::uint32_t>(u)) && symmetric_degree(csr, static_cast<std::uint32_t>(u)) > 0;
  auto result = new_analysis_result("fastrp", "FastRP (sparse random projection, row-normalised propagation)",
                                    "symmetric projection");
  add_result_column(result, "embedded", ColumnEntity::Node, column_kind::Mask{},
                    "has an embedding (in the view and not isolated)", ColumnValues(std::move(embedded)));
  result = with_stat(std::move(result), "dim", dim);
  result = with_stat(std::move(result), "hops", hops);
  json_object_insert(result.meta.summary, "embedding", json::Value(name));
  if (earlier)
    add_summary_note(result.meta.summary,
                     fmt::format("replaced the embedding `{}` of {} dimensions stored under this name", name,
                                 earlier->meta.dim));
  return result;
}

}  // namespace orbel::analysis
