// The run path: request → parameters → view and scope → run → metadata → save.

#include "analysis/run.hpp"

#include "core/reads.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <new>

#include <fmt/format.h>

#include "analysis/command_check.hpp"
#include "analysis/finite_outputs.hpp"
#include "analysis/lineage.hpp"
#include "analysis/group_runs.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/node_groups.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "analysis/temporal_run.hpp"
#include "analysis/tie_strengths.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {

using core::CoreError;

AnalysisRequest new_analysis_request(std::string_view analysis) {
  AnalysisRequest r;
  r.analysis = std::string(analysis);
  return r;
}

// Gives one pair per unmet requirement, what is needed and why it is missing, in the order the
// analysis lists them. An empty list means the dataset meets them all.
std::vector<std::pair<std::string, std::string>> unmet_requirements(std::span<const Requirement> requirements,
                                                                    store::Dataset const& dataset) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto r : requirements) {
    switch (r) {
      case Requirement::DirectedGraph:
        if (!dataset.manifest().directed) out.emplace_back("a directed graph", "this graph is undirected");
        break;
      case Requirement::WeightRole:
        if (!dataset.weight()) out.emplace_back("a weight role", "this dataset declares none");
        break;
      case Requirement::TimeRole:
        if (!dataset.t0()) out.emplace_back("a time role", "this dataset declares none");
        break;
      case Requirement::EdgeTypeRole:
        if (!dataset.etype()) out.emplace_back("an edge-type role", "this dataset declares none");
        break;
    }
  }
  return out;
}

// Joins needs with "and" and reasons with commas in the same order. Lacking direction and weights
// reads "needs a directed graph and a weight role; this graph is undirected, this dataset declares
// none". The analysis name is left out so that callers can put it in their own wording.
std::optional<std::string> requirements_message(Analysis const& analysis, store::Dataset const& dataset) {
  auto unmet = unmet_requirements(analysis.requirements(), dataset);
  if (unmet.empty()) return std::nullopt;
  std::string needs, reasons;
  for (std::size_t i = 0; i < unmet.size(); ++i) {
    if (i) {
      needs += " and ";
      reasons += ", ";
    }
    needs += unmet[i].first;
    reasons += unmet[i].second;
  }
  return fmt::format("needs {}; {}", needs, reasons);
}

core::Status check_requirements(Analysis const& analysis, store::Dataset const& dataset) {
  if (auto message = requirements_message(analysis, dataset))
    return std::unexpected(CoreError::unsupported(fmt::format("`{}` {}", analysis.name(), *message)));
  return {};
}

namespace {

// The stored result of this bundle a reference text of `form` names, or none
// when it names a node property or another bundle.
std::optional<std::string_view> referenced_result(store::Dataset const& dataset, TextForm form, std::string_view text) {
  // In this form a colon marks a reference into another bundle, so the test must come before the
  // text is split as a local name.
  if (form == TextForm::PartitionHereOrElsewhere && text.find(':') != std::string_view::npos) return std::nullopt;
  if (form == TextForm::PartitionOrProperty) {
    if (text.starts_with("prop:")) return std::nullopt;
    // The prefix is nine characters long. With it the text is taken as a result even if a node
    // field has the same name; without it, the field wins.
    if (text.starts_with("analysis:")) text.remove_prefix(9);
    else if (find_node_field(dataset, text)) return std::nullopt;
  }
  // Only the result matters as an input, so "leiden/community" and "leiden" both give "leiden".
  return split_at_slash(text).first;
}

}  // namespace

// Finds the stored results a run depends on by walking the analysis's declared parameters and
// keeping those whose form is a partition reference. An analysis that is not in the registry gives
// empty inputs, not an error. Results are listed in parameter order, and one named by two
// parameters appears twice.
RunInputs analysis_run_inputs(store::Dataset const& dataset, std::string_view analysis, ParamValues const& params) {
  RunInputs inputs;
  Analysis const* entry = registry_find(analysis);
  if (!entry) return inputs;
  for (ParamSpec const& spec : entry->params()) {
    if (spec.form != TextForm::Partition && spec.form != TextForm::PartitionOrProperty &&
        spec.form != TextForm::PartitionHereOrElsewhere)
      continue;
    // Stored parameters are read as they are: a run of an older version may
    // lack one or hold another type.
    auto const it = params.find(spec.name);
    auto const* text = it == params.end() ? nullptr : it->second.as_string();
    if (!text || text->empty()) continue;
    if (auto result = referenced_result(dataset, spec.form, *text)) inputs.results.emplace_back(*result);
    else if (spec.form == TextForm::PartitionHereOrElsewhere) inputs.elsewhere = true;
  }
  inputs.weights = params.contains("weighted") && param_bool(params, "weighted");
  return inputs;
}

// Rebuilds the parameter map from a stored result so that the other overload can do the work.
// Parameters that are not a JSON object leave the map empty, which reads as no inputs.
RunInputs analysis_run_inputs(store::Dataset const& dataset, Meta const& meta) {
  ParamValues params;
  if (auto const* object = meta.parameters.as_object())
    for (auto const& [k, v] : object->members()) params.emplace(k, v);
  return analysis_run_inputs(dataset, meta.analysis, params);
}

// The presence test comes first, so an analysis that has no `weighted` parameter simply counts as
// not reading weights.
bool analysis_reads_weights(Analysis const& /*analysis*/, ParamValues const& params) {
  return params.contains("weighted") && param_bool(params, "weighted");
}

core::Status check_analysis_weights(Analysis const& analysis, ParamValues const& params, GraphView const& view) {
  if (!analysis_reads_weights(analysis, params)) return {};
  // Infomap reads the weight role as a flow, not as tie strengths.
  if (analysis.name() == "infomap") return check_infomap_weights(view, true);
  ORBEL_TRY(auto weights, load_tie_strengths(view, true));
  // Loading may succeed and still yield no strengths, in which case there is nothing to check and
  // the status is fine.
  if (weights) ORBEL_TRY_VOID(check_tie_strengths(view, *weights));
  return {};
}

// Tells whether check_analysis_view has anything to look at, so its conditions must mirror the
// ones there: a check added below for another analysis needs its name here as well.
bool analysis_checks_view(Analysis const& analysis, ParamValues const& params) {
  return analysis_reads_weights(analysis, params) || analysis.name() == "infomap" || analysis.name() == "temporal";
}

// Weights are checked first, and the first failure is returned without trying the later checks.
core::Status check_analysis_view(Analysis const& analysis, ParamValues const& params, GraphView const& view) {
  ORBEL_TRY_VOID(check_analysis_weights(analysis, params, view));
  if (analysis.name() == "infomap") ORBEL_TRY_VOID(check_infomap_size(params, view));
  if (analysis.name() == "temporal") ORBEL_TRY_VOID(check_temporal_slicing(params, view));
  return {};
}

namespace {

std::string_view trim_ascii(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Reads the whole text as one number or gives none. std::from_chars takes no leading plus, so one
// is stripped here; a second sign is then refused, as "+-3" would otherwise pass as -3.
std::optional<double> parse_f64(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing characters make the text invalid, so "3x" is refused instead of being read as 3. This
  // also covers text with no number at all, where ptr stays at the start.
  if (ptr != s.data() + s.size()) return std::nullopt;
  // On a range error from_chars leaves v untouched, so strtod repeats the conversion to get the
  // limiting value: "1e400" becomes infinity.
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(s).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

// Turns a scope text into a set of nodes. "leiden/community=3" selects the nodes whose community
// value equals 3; a text without a value needs a mask column and selects its non-zero entries. The
// value is parsed before the column is loaded, so a malformed number fails without reading any
// result.
core::Result<BitSet> resolve_scope(store::Dataset const& dataset, std::string_view scope) {
  auto const eq = scope.find('=');
  // Without an equals sign eq is npos, and substr then returns the whole text.
  std::string_view const reference_text = scope.substr(0, eq);
  std::optional<double> value;
  if (eq != std::string_view::npos) {
    auto const value_text = scope.substr(eq + 1);
    value = parse_f64(trim_ascii(value_text));
    if (!value)
      return std::unexpected(CoreError::validation(fmt::format("scope value `{}` is not a number", value_text)));
  }
  auto const [result, column] = split_at_slash(trim_ascii(reference_text));
  ORBEL_TRY(auto loaded, load_result_column(dataset, result, column));
  if (loaded.column.entity != ColumnEntity::Node)
    return std::unexpected(CoreError::validation(fmt::format("scope `{}` is not a node column", reference_text)));
  if (!value && !std::holds_alternative<column_kind::Mask>(loaded.column.kind))
    return std::unexpected(CoreError::validation(
        fmt::format("scope `{}` is not a mask; give a value, e.g. `{}=0`", reference_text, reference_text)));

  auto const n = dataset.node_count();
  BitSet mask = bitset_with_len(n);
  std::visit(
      [&](auto const& values) {
        // One task per 64-bit word: each writes only its own word.
        core::parallel_for(0, mask.words.size(), 64, [&](std::size_t lo, std::size_t hi) {
          for (std::size_t w = lo; w < hi; ++w) {
            std::uint64_t word = 0;
            // The last word may be partial: with n = 70, word 1 covers nodes 64 to 69 and fills
            // bits 0 to 5, leaving the rest zero.
            std::uint64_t const first = w * 64, last = std::min<std::uint64_t>(first + 64, n);
            for (std::uint64_t i = first; i < last; ++i) {
              double const x = static_cast<double>(values[i]);
              bool const in = value ? x == *value : x != 0;  // NaN is not 0
              if (in) word |= std::uint64_t{1} << (i - first);
            }
            mask.words[w] = word;
          }
        });
      },
      loaded.values);
  return mask;
}

// Builds the full view first and narrows it only when a scope is given. The mask is resolved
// inside recording_view_reads while `view` still holds the full view, because the next step moves
// it away.
core::Result<GraphView> build_request_view(store::Dataset const& dataset, EdgeSelector const& edges,
                                           std::optional<std::string> const& scope) {
  ORBEL_TRY(auto view, build_full_view(dataset, edges));
  if (scope) {
    ORBEL_TRY(auto mask, recording_view_reads(view, [&] { return resolve_scope(dataset, *scope); }));
    ORBEL_TRY(auto scoped, view_with_scope(std::move(view), std::move(mask), *scope));
    view = std::move(scoped);
  }
  return view;
}

// Gives advice only when the run stopped unconverged and has a `max_iterations` parameter to
// raise. The hint about `tolerance` is added only for analyses that have that parameter, so the
// note never suggests a setting the user cannot change.
std::optional<std::string> not_converged_note(ResultStatus const& status, ParamValues const& params) {
  auto const* stopped = std::get_if<result_status::NotConverged>(&status);
  if (!stopped || !params.contains("max_iterations")) return std::nullopt;
  auto const cap = param_u64(params, "max_iterations").value_or(0);
  std::string note = fmt::format("stopped at the iteration cap ({}) with change {}: raise `max_iterations`", cap,
                                 residual_text(stopped->residual));
  if (params.contains("tolerance"))
    note += fmt::format(" or loosen `tolerance` ({}) for a converged result", param_f64(params, "tolerance"));
  return note;
}

namespace {

// Infomap's weight switch is on unless turned off; where the view has no
// tie strengths to follow, the flow runs unweighted, and the stored
// parameters and the notes say so.
std::optional<std::string> unweighted_flow(Analysis const& analysis, ParamValues& params, GraphView const& view) {
  if (analysis.name() != "infomap" || !param_bool(params, "weighted")) return std::nullopt;
  // Weights merged by minimum are treated as distances, so only a weight column with another merge
  // can drive the flow.
  if (view.arrays.weight && view.arrays.weight_merge != WeightMerge::Min) return std::nullopt;
  // Changes the caller's parameters in place, so this has to happen before the run context is
  // built and the parameters are recorded.
  params.insert_or_assign("weighted", json::Value(false));
  return std::string(view.arrays.weight ? "the weight role is a distance, not a flow: every link carried the same "
                                          "flow (weighted=false)"
                                        : "no weight role: every link carried the same flow (weighted=false)");
}

}  // namespace

// Takes a resolved request through checks, run, metadata and save, in that order. An error at any
// stage returns before the save, so a refused, cancelled or failed run leaves the store as it was.
// The caller supplies the view and must keep `edges` matching it, since they are recorded as the
// selection that was used.
core::Result<AnalysisResult> run_and_record(store::Dataset const& dataset, Analysis const& analysis,
                                            ParamValues params, GraphView const& view, EdgeSelector const& edges,
                                            std::optional<std::string> const& result_name,
                                            core::JobHandle const& job, core::MemoryBudget const& budget,
                                            RequestOrigin origin, SaveMode save, std::span<const std::string> given,
                                            std::span<const std::string> made_from) {
  std::string const stored_name = result_name ? *result_name : std::string(analysis.name());
  PlannedRun const planned{&analysis, params, {given.begin(), given.end()}, stored_name,
                           save == SaveMode::ReplaceAny};
  // The callback hands over the view that already exists, so the checks need not build another.
  // They see the parameters as given, before the clamping below.
  ORBEL_TRY_VOID(check_planned_runs(dataset, std::span(&planned, 1),
                                    [&]() -> core::Result<GraphView const*> { return &view; }, budget, origin));
  // A name the store would refuse is refused before the work, not after it.
  ORBEL_TRY_VOID(validate_result_name(stored_name));
  // Both calls may change `params` and explain the change in a note. They run before the context
  // is made, so the analysis works with the same values that are later stored.
  auto notes = clamp_planned_params(analysis, params);
  if (auto note = unweighted_flow(analysis, params, view)) notes.push_back(std::move(*note));
  auto const start = std::chrono::steady_clock::now();
  core::set_progress_stage(job.progress, analysis.title());

  RunContext const context{view, params, job, budget, origin, stored_name};
  // What the run reads of the data (fields, stored results) is told by the
  // data's accessors; the result is made from it.
  auto const reads = std::make_shared<core::ReadLog>();
  // A buffer that no admission sized ends the run, never the process.
  auto ran = [&]() -> core::Result<AnalysisResult> {
    // The scope lives only as long as the lambda, so reads made by the later bookkeeping are not
    // logged as inputs of the analysis.
    core::ReadScope scope(reads);
    try {
      return analysis.run(context);
    } catch (std::bad_alloc const&) {
      return std::unexpected(CoreError::admission(
          fmt::format("`{}` ran out of memory (a buffer the memory budget did not admit could not be allocated)",
                      analysis.name())));
    }
  }();
  ORBEL_TRY(auto result, std::move(ran));
  // Asked again after the run, because an analysis may return normally although the job was
  // cancelled meanwhile; such a result is not stored.
  if (job.cancel_requested()) return std::unexpected(CoreError::cancelled());
  // A run that did not converge says so already; one that claims to have
  // completed must hold numbers where it promises them.
  if (std::holds_alternative<result_status::Completed>(result.meta.status))
    if (auto const faults = non_finite_outputs(result, analysis.outputs()))
      return std::unexpected(CoreError::validation(fmt::format(
          "`{}` gave no number where it promises one ({}); nothing was stored", analysis.name(), *faults)));

  auto& meta = result.meta;
  for (auto& note : notes) add_summary_note(meta.summary, std::move(note));
  if (auto note = not_converged_note(meta.status, params)) {
    auto const* earlier = meta.summary.find("note");
    // An earlier text note is kept and the new one follows after "; ". Inserting the new text
    // alone would lose what the run said itself.
    std::string text = earlier && earlier->as_string() ? *earlier->as_string() + "; " + *note : *note;
    json_object_insert(meta.summary, "note", json::Value(std::move(text)));
  }
  // These fields are set here whatever the analysis put in them. They must be complete before
  // result_lineage is called, because it works from this metadata.
  meta.name = stored_name;
  meta.analysis = std::string(analysis.name());
  meta.dataset_id = dataset.manifest().dataset_id;
  meta.scope = view.label;
  meta.edges = edges;
  auto read = reads->tokens();
  // The inputs are the union of four sources: the run's logged reads, those made while building
  // the view, those the caller names and those the analysis declared itself. Leaving out the
  // view's would hide, for example, the result a scope was taken from.
  read.insert(view.made_from.begin(), view.made_from.end());
  read.insert(made_from.begin(), made_from.end());
  if (meta.made_from) read.insert(meta.made_from->begin(), meta.made_from->end());
  if (!read.empty()) meta.made_from = std::vector<std::string>(read.begin(), read.end());
  json::Object recorded;
  // Records the parameters as the run used them, after clamping and any switch to unweighted flow,
  // not as the request wrote them.
  for (auto const& [k, v] : params) recorded.set(k, v);
  meta.parameters = json::Value(std::move(recorded));
  // A seed the analysis reported itself takes precedence; the parameter is only the fallback, and
  // only when it is an unsigned number.
  if (!meta.seed) {
    if (auto it = params.find("seed"); it != params.end())
      if (auto* u = it->second.as_unsigned()) meta.seed = *u;
  }
  auto const elapsed = std::chrono::steady_clock::now() - start;
  // Covers the run and the metadata work, but neither the checks before it nor the save after it.
  meta.wall_seconds = elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();

  // The store closes it too; closed here as well, the result handed back
  // is the one stored.
  meta.lineage = result_lineage(dataset, meta);
  ORBEL_TRY_VOID(save_result(dataset, result, save));
  return result;
}

core::Result<AnalysisResult> run_analysis_by_name(store::Dataset const& dataset, AnalysisRequest const& request,
                                                  core::JobHandle const& job, core::MemoryBudget const& budget,
                                                  AnalysisList registry) {
  auto const* analysis = registry_find(registry, request.analysis);
  if (!analysis) {
    std::string known;
    for (std::size_t i = 0; i < registry.size(); ++i) {
      if (i) known += ", ";
      known += registry[i]->name();
    }
    return std::unexpected(
        CoreError::validation(fmt::format("unknown analysis `{}` (known: {})", request.analysis, known)));
  }
  // JSON parameters win when present, and the text ones are then ignored altogether.
  ORBEL_TRY(auto params, request.json_params ? resolve_params_from_json(*analysis, *request.json_params)
                                             : resolve_params_from_texts(*analysis, request.params));
  // Collects the names the request itself sets, from the same source the parameters were resolved
  // from, so that the checks can tell which ones the user gave.
  std::vector<std::string> given;
  if (request.json_params) {
    for (auto const& [key, value] : *request.json_params) given.push_back(key);
  } else {
    for (auto const& [key, value] : request.params) given.push_back(key);
  }
  auto build = [&]() -> core::Result<GraphView> {
    // A ready node set is used only together with a scope text, which then serves as its label and
    // is not resolved again. With either one missing, the scope text, if there is one, is looked
    // up in the store.
    if (!request.scope || !request.scope_nodes) return build_request_view(dataset, request.edges, request.scope);
    ORBEL_TRY(auto full, build_full_view(dataset, request.edges));
    return view_with_scope(std::move(full), *request.scope_nodes, *request.scope);
  };
  ORBEL_TRY(auto view, build());
  // A request replaces an earlier result of its name by default; NoReplace is not reachable from
  // here.
  return run_and_record(dataset, *analysis, std::move(params), view, request.edges, request.result_name, job, budget,
                        request.origin, request.replace_other ? SaveMode::ReplaceAny : SaveMode::Replace, given);
}

core::Result<AnalysisResult> run_analysis_by_name(store::Dataset const& dataset, AnalysisRequest const& request,
                                                  core::JobHandle const& job, core::MemoryBudget const& budget) {
  return run_analysis_by_name(dataset, request, job, budget, analysis_registry());
}

// Sorts the standard analyses into those that can run and those skipped with a reason, keeping
// registry order in both lists. Availability is tested before the dataset's requirements, so an
// analysis failing both is reported as not available yet. Analyses outside the standard set appear
// in neither list.
StandardPlan plan_standard_set(store::Dataset const& dataset, AnalysisList registry) {
  StandardPlan plan;
  for (auto const* a : registry) {
    if (!a->standard()) continue;
    if (!analysis_available(*a)) {
      plan.skipped.emplace_back(a, fmt::format("analysis `{}` is not available yet", a->name()));
    } else if (auto message = requirements_message(*a, dataset)) {
      plan.skipped.emplace_back(a, *message);
    } else {
      plan.runnable.push_back(a);
    }
  }
  return plan;
}

}  // namespace orbel::analysis
