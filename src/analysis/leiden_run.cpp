// The "leiden" analysis and the parameter reading the Leiden analyses share.

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "analysis/community_helpers.hpp"
#include "analysis/leiden_runs.hpp"
#include "analysis/partition_quality.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "analysis/tie_strengths.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {
namespace {

// Reads and checks the parameters, runs Leiden once on a view and packs the partition, its
// per-pass levels and its quality figures into a result. Parameters are read before any graph is
// built, so a refused value costs no projection. leiden_on_view then does the heavy work in a
// fixed order: projection, warm start, community graph, driver. Both the full analysis and the
// level count go through it, so the count comes from the same path as the stored levels. The
// functions outside the unnamed namespaces are helpers with a declaration of their own for other
// analyses.
constexpr std::size_t kNodeGrain = 16'384;

}  // namespace

core::Status check_community_weights(GraphView const& view, bool weighted) {
  if (!weighted) return {};
  auto const loaded = load_tie_strengths(view, true);
  if (!loaded) return std::unexpected(loaded.error());
  // A load can succeed and still hold no strengths; that counts as a pass, and only an array that
  // is present gets checked.
  if (loaded->has_value()) ORBEL_TRY_VOID(check_tie_strengths(view, **loaded));
  return {};
}

core::Result<double> community_resolution(ParamValues const& params) {
  double const resolution = param_f64(params, "resolution");
  // Refuses NaN and both infinities. Finiteness is the only test here, so zero and negative values
  // go through.
  if (!std::isfinite(resolution))
    return std::unexpected(core::CoreError::validation("`resolution` takes a finite number"));
  return resolution;
}

core::Result<LeidenConfig> leiden_config_without_resolution(GraphView const& view, ParamValues const& params) {
  LeidenConfig config;
  ORBEL_TRY_VOID(check_community_weights(view, param_bool(params, "weighted")));
  // The parameter is optional text, so a missing objective compares unequal, and whatever is not
  // exactly "cpm" selects modularity.
  config.cpm = param_text(params, "objective") == std::optional<std::string>("cpm");
  config.seed = param_u64(params, "seed").value_or(0);
  config.deterministic = param_bool(params, "deterministic");
  return config;
}

core::Result<LeidenConfig> leiden_config_from_params(GraphView const& view, ParamValues const& params) {
  ORBEL_TRY(auto config, leiden_config_without_resolution(view, params));
  ORBEL_TRY(config.resolution, community_resolution(params));
  return config;
}

core::Result<std::vector<std::uint32_t>> load_warm_start(store::Dataset const& dataset, std::string_view text,
                                                         RequestOrigin origin) {
  store::DatasetHandle other;
  std::string_view reference = text;
  // The first colon makes the text a bundle reference: "other:leiden/level0" opens "other" and
  // reads "leiden/level0" from it. Text without a colon is looked up in this dataset as it stands.
  if (auto colon = text.find(':'); colon != std::string_view::npos) {
    // Tested before open_dataset, so a refused request opens nothing.
    if (origin != RequestOrigin::CommandLine) {
      return std::unexpected(
          core::CoreError::validation("a warm start from another bundle is accepted only on the command line"));
    }
    ORBEL_TRY(other, store::open_dataset(std::string(text.substr(0, colon))));
    reference = text.substr(colon + 1);
  }
  // The handle is empty for a local reference, and the source is then this dataset. It has to live
  // to the end of the function, because both the label loading and the ID lookups below read
  // through it.
  store::Dataset const& source = other ? *other : dataset;
  ORBEL_TRY(auto labels, load_partition_labels(source, reference, text));
  // Labels from this dataset are already indexed by its nodes; only those of another bundle need
  // the matching below.
  if (!other) return labels;

  // Filled with kNoCommunity first, so a node whose ID is not found, or whose row there lies past
  // the labels, stays unassigned. If node 5 here has the ID of node 2 there, matched[5] becomes
  // labels[2]. Each task writes only its own range of v, so the loop needs no lock.
  std::vector<std::uint32_t> matched(dataset.node_count(), kNoCommunity);
  core::parallel_for(0, matched.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      auto const found = store::find_node_by_id(*other, store::node_id_text(dataset, static_cast<std::uint32_t>(v)));
      if (found && *found < labels.size()) matched[v] = labels[*found];
    }
  });
  return matched;
}

AnalysisResult add_modularity_at_one(AnalysisResult result, CommunityGraph const& graph,
                                     std::span<const std::uint32_t> labels, bool cpm, double resolution,
                                     std::string_view prefix) {
  // The comparison is exact on purpose of coverage: a resolution even slightly off 1 still gets
  // the second figure.
  if (!cpm && resolution == 1.0) return result;
  auto const at_one = partition_quality(graph, labels, 1.0);
  result = with_stat(std::move(result), fmt::format("{}modularity_gamma1", prefix), at_one.modularity);
  // With prefix "consensus_" and modularity at 0.5 the note starts "`consensus_modularity` is Q at
  // γ = 0.5, the resolution asked".
  add_summary_note(result.meta.summary,
                   fmt::format("`{0}modularity` is Q at γ = {1}{2}; `{0}modularity_gamma1` is Q at γ = 1", prefix,
                               resolution, cpm ? ", the CPM resolution" : ", the resolution asked"));
  return result;
}

NodeFilter view_node_filter(GraphView const& view) {
  if (!view.node_mask) return {};
  // The filter holds a reference to the view, so it must not outlive it.
  return [&view](std::uint32_t v) { return view_node_in_scope(view, v); };
}

std::string gamma_text(double gamma) {
  // Fixed notation with the shortest round-trip digits; a double's fixed
  // form is at most 1,080 characters or so.
  char buffer[1100];
  // to_chars writes no terminating zero, so the string's length comes from the returned end
  // pointer. The buffer covers the longest fixed form, which is why the error code is not read.
  auto const r = std::to_chars(buffer, buffer + sizeof buffer, gamma, std::chars_format::fixed);
  return std::string(buffer, r.ptr);
}

LeidenProgress leiden_pass_progress(core::ProgressCell const& cell) {
  // The pass count lives inside the callable, hence the mutable lambda; a copy of the callable
  // would go on counting by itself. The cell is captured by value, so the caller's reference need
  // not stay alive.
  return [cell, done = std::uint64_t{0}](std::string const& text) mutable {
    set_progress_message(cell, text);
    set_progress_done(cell, ++done);
  };
}

namespace {

// The start partition of a run on `view`, none without a warm start. A start
// that labels no node of the view (another bundle whose IDs match none of
// these) is a cold start, and `cold_note` says so.
core::Result<std::optional<std::vector<std::uint32_t>>> view_warm_start(GraphView const& view,
                                                                        std::string const& warm_text,
                                                                        RequestOrigin origin,
                                                                        std::optional<std::string>& cold_note) {
  if (warm_text.empty()) return std::nullopt;
  if (!view.dataset) return std::unexpected(core::CoreError::unsupported("a warm start needs a dataset bundle"));
  ORBEL_TRY(auto start, load_warm_start(*view.dataset, warm_text, origin));
  bool labelled = false;
  // A label counts only on a node inside the view, so a start that labels nothing but masked-out
  // nodes is also treated as cold. The scan ends at the first hit.
  for (std::uint32_t v = 0; v < start.size() && !labelled; ++v)
    labelled = start[v] != kNoCommunity && view_node_in_scope(view, v);
  if (labelled) return std::optional(std::move(start));
  // A colon means the labels were matched by node ID, so the note blames the IDs; otherwise the
  // partition itself covers no node of the view.
  cold_note = warm_text.find(':') != std::string::npos
                  ? fmt::format("no node ID of `{}` is a node of this graph: started cold, from singletons", warm_text)
                  : fmt::format("`{}` labels no node of this graph: started cold, from singletons", warm_text);
  return std::nullopt;
}

// Holds what a run leaves behind for reporting. At most one of start and cold_note is set: a start
// that was used, or the reason a requested one was not.
struct LeidenOnView {
  CommunityGraph graph;
  LeidenOutcome outcome;
  std::optional<std::vector<std::uint32_t>> start;
  std::optional<std::string> cold_note;
};

// The Leiden run of the analysis on `view`, with its parameters.
core::Result<LeidenOnView> leiden_on_view(GraphView const& view, ParamValues const& params, LeidenConfig const& config,
                                          RequestOrigin origin, core::CancelFlag const* cancel,
                                          core::ProgressCell const* cell) {
  LeidenOnView out;
  if (cell) set_progress_stage(*cell, "symmetric projection");
  auto csr = build_symmetric_csr(view);
  auto const warm_text = param_text(params, "warm_start").value_or("");
  // Resolved before the community graph is built, so a bad reference fails without that work.
  ORBEL_TRY(out.start, view_warm_start(view, warm_text, origin, out.cold_note));
  if (cell) set_progress_stage(*cell, "community graph");
  // The projection is moved into a block-local and freed right after this, so its memory is not
  // held through the passes.
  out.graph = community_graph_from_csr(csr, param_bool(params, "weighted"));
  { auto drop = std::move(csr); }

  // Passes stop early once nothing moves: the total is the cap of every
  // iteration together.
  if (cell)
    set_progress_stage(*cell, "Leiden passes",
                       std::uint64_t{config.max_passes} * std::max<std::uint32_t>(config.iterations, 1),
                       "passes at most");
  std::optional<std::span<const std::uint32_t>> start_span;
  // The span only borrows the labels, so out.start must not be changed or moved until the driver
  // has returned.
  if (out.start) start_span = std::span<const std::uint32_t>(*out.start);
  ORBEL_TRY(out.outcome, run_leiden_in_id_order(out.graph, node_id_order(view), config, start_span,
                                                view_node_filter(view), cancel,
                                                cell ? leiden_pass_progress(*cell) : LeidenProgress{}));
  return out;
}

}  // namespace

// This is a full run whose labels are thrown away, so it costs about as much as the analysis. It
// passes the command-line origin, which lets a warm start from another bundle through, and offers
// neither cancellation nor progress.
core::Result<std::uint32_t> leiden_level_count(GraphView const& view, ParamValues const& params) {
  ORBEL_TRY(auto const config, leiden_config_from_params(view, params));
  ORBEL_TRY(auto const ran, leiden_on_view(view, params, config, RequestOrigin::CommandLine, nullptr, nullptr));
  return static_cast<std::uint32_t>(ran.outcome.levels.size());
}

core::Result<AnalysisResult> run_leiden_analysis(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const& cell = ctx.job.progress;
  ORBEL_TRY(auto const config, leiden_config_from_params(view, ctx.params));
  bool const weighted = param_bool(ctx.params, "weighted");
  auto const warm_text = param_text(ctx.params, "warm_start").value_or("");
  ORBEL_TRY(auto ran, leiden_on_view(view, ctx.params, config, ctx.origin, ctx.job.cancel.get(), &cell));
  auto const& graph = ran.graph;
  // Not const, since the labels and levels are moved out of it below.
  auto& outcome = ran.outcome;
  auto const& start = ran.start;
  auto& cold_note = ran.cold_note;

  set_progress_stage(cell, "quality");
  // Quality, and the figure at γ = 1 below, read outcome.labels and must come before the labels
  // are moved into the "community" column.
  auto const quality = partition_quality(graph, outcome.labels, config.resolution);

  auto const communities = static_cast<std::uint64_t>(outcome.sizes.size());
  auto result = new_analysis_result("leiden", config.cpm ? "parallel Leiden (CPM)" : "parallel Leiden (modularity)",
                                    weighted ? "symmetric projection (summed tie strengths, loops dropped)"
                                             : "symmetric projection (edge multiplicity as weight, loops dropped)");
  result = add_modularity_at_one(std::move(result), graph, outcome.labels, config.cpm, config.resolution, "");
  auto const level_count = static_cast<std::uint32_t>(outcome.levels.size());
  add_result_column(result, "community", ColumnEntity::Node, column_kind::Partition{communities, level_count},
                    "community, numbered by decreasing size", ColumnValues(std::move(outcome.labels)));
  for (std::uint32_t i = 0; i < level_count; ++i) {
    std::uint64_t groups = 0;
    // The group count is the largest label plus one, so labels 0, 2 and unassigned give 3.
    // Widening to 64 bits before adding keeps the sum from wrapping.
    for (auto l : outcome.levels[i])
      if (l != kNoCommunity) groups = std::max<std::uint64_t>(groups, std::uint64_t{l} + 1);
    add_result_column(result, fmt::format("level{}", i), ColumnEntity::Node, column_kind::Partition{groups, i},
                      "the partition after this pass of the first Leiden iteration (pass 0 first); the levels "
                      "need not nest in one another nor grow coarser in order, and later iterations improve "
                      "`community` alone",
                      ColumnValues(std::move(outcome.levels[i])));
  }
  result = with_stat(std::move(result), "communities", static_cast<double>(communities));
  result = with_stat(std::move(result), "passes", static_cast<double>(outcome.passes));
  result = add_quality_stats(std::move(result), quality, "");
  if (config.cpm) result = with_stat(std::move(result), "cpm", quality.cpm_quality);
  add_result_table(result, group_sizes_table(outcome.sizes, "community"));
  if (start) {
    json_object_insert(result.meta.summary, "warm_start", json::Value(warm_text));
    add_summary_note(result.meta.summary, "started from the given partition (naive dynamic Leiden)");
  }
  // A start that labelled no node was not used: the note says so and names
  // it, and no `warm_start` claims a start this run did not take.
  if (cold_note) add_summary_note(result.meta.summary, std::move(*cold_note));
  return result;
}

}  // namespace orbel::analysis
