// The check of every analysis of a command before the first run, read from
// the parameters' declarations.

#include "analysis/command_check.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "analysis/embedding_store.hpp"
#include "analysis/group_runs.hpp"
#include "analysis/leiden_runs.hpp"
#include "analysis/node_groups.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "analysis/temporal_run.hpp"
#include "analysis/temporal_slices.hpp"
#include "analysis/tie_strengths.hpp"
#include "analysis/triangle_runs.hpp"
#include "core/json/json.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {

using core::CoreError;

namespace {

std::string value_text(json::Value const& v) {
  if (auto const* s = v.as_string()) return *s;
  return json::write_compact(v).value_or("?");
}

// `error` with the analysis and the parameter in front; its kind is kept
// (a fault of the stored files stays an I/O error with its path).
// An agent's refusal never repeats a path outside the bundle it gave.
CoreError blamed(Analysis const& a, ParamSpec const& spec, ParamValues const& params, CoreError const& error,
                 bool show_value = true) {
  auto const it = params.find(spec.name);
  std::string const shown = it == params.end() || !show_value ? std::string() : "=" + value_text(it->second);
  auto text = fmt::format("`{}` --param {}{}: {}", a.name(), spec.name, shown, error.text());
  if (error.is(CoreError::Kind::Validation)) return CoreError::validation(std::move(text));
  if (error.is(CoreError::Kind::Unsupported)) return CoreError::unsupported(std::move(text));
  if (error.is(CoreError::Kind::AdmissionRefused)) return CoreError::admission(std::move(text));
  return error;
}

bool matches(OutputColumn const& out, std::string_view column) {
  if (out.name.ends_with('*')) return column.starts_with(out.name.substr(0, out.name.size() - 1));
  return out.name == column;
}

std::string output_names(std::span<const OutputColumn> outputs) {
  std::string names;
  for (auto const& o : outputs) names += fmt::format("{}{}", names.empty() ? "" : ", ", o.name);
  return names.empty() ? std::string("no columns") : names;
}

// A reference "result[/column]" to the result an earlier run of the command
// will store, checked against what that analysis declares.
core::Status check_pending_reference(PlannedRun const& earlier, std::string_view result,
                                     std::optional<std::string_view> column, PlannedView const& view) {
  auto const outputs = earlier.analysis->outputs();
  OutputColumn const* named = nullptr;
  if (!column) {
    if (!outputs.empty()) named = &outputs.front();
  } else {
    for (auto const& o : outputs)
      if (matches(o, *column)) named = &o;
  }
  if (!named)
    return std::unexpected(CoreError::validation(
        fmt::format("`{}` (stored by `{}` earlier in this command) will have no column `{}`; it stores {}", result,
                    earlier.analysis->name(), column.value_or(""), output_names(outputs))));
  if (named->numeric || named->entity != ColumnEntity::Node)
    return std::unexpected(CoreError::validation(fmt::format(
        "`{}{}{}` (stored by `{}` earlier in this command) is a numeric {} column, not a partition or category",
        result, column ? "/" : "", column.value_or(""), earlier.analysis->name(),
        column_entity_text(named->entity))));
  if (column && named->suffixes) {
    auto const prefix = named->name.substr(0, named->name.size() - 1);
    auto const stored = named->suffixes(column->substr(prefix.size()), earlier.params, view);
    if (!stored && stored.error().is(CoreError::Kind::Validation))
      return std::unexpected(CoreError::validation(
          fmt::format("`{}` (stored by `{}` earlier in this command) will have no column `{}`: {}", result,
                      earlier.analysis->name(), *column, stored.error().text())));
    if (!stored) return std::unexpected(stored.error());
    if (!*stored)
      return std::unexpected(CoreError::validation(fmt::format(
          "`{}` (stored by `{}` earlier in this command) will have no column `{}`: its parameters store no such `{}`",
          result, earlier.analysis->name(), *column, named->name)));
  }
  return {};
}

// A reference to a stored result of `source`, loaded as the run loads it.
core::Status check_stored_reference(store::Dataset const& source, ParamSpec const& spec, std::string_view text) {
  auto fail = [](auto&& loaded) -> core::Status {
    if (!loaded) return std::unexpected(std::move(loaded).error());
    return {};
  };
  if (spec.name == "within") return fail(load_within_labels(source, text));
  if (spec.form == TextForm::PartitionOrProperty) return fail(resolve_node_groups(source, text));
  return fail(load_partition_labels(source, text, text));
}

core::Status check_reference(store::Dataset const& dataset, std::span<const PlannedRun> earlier,
                             ParamSpec const& spec, std::string_view text, RequestOrigin origin,
                             PlannedView const& view) {
  // Empty is "none" where none is the default, and names nothing elsewhere.
  if (text.empty()) {
    auto const* fallback = spec.default_value.as_string();
    if (fallback && fallback->empty()) return {};
    return std::unexpected(CoreError::validation("names no partition or property"));
  }
  if (spec.form == TextForm::PartitionHereOrElsewhere) {
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
      if (origin != RequestOrigin::CommandLine)
        return std::unexpected(
            CoreError::validation("a warm start from another bundle is accepted only on the command line"));
      auto const bundle = text.substr(0, colon);
      std::error_code ec;
      if (!std::filesystem::is_directory(std::filesystem::path(bundle), ec))
        return std::unexpected(CoreError::validation(fmt::format("there is no bundle `{}`", bundle)));
      auto other = store::open_dataset(std::string(bundle));
      if (!other)
        return std::unexpected(
            CoreError::validation(fmt::format("`{}` does not open as a bundle: {}", bundle, other.error().text())));
      return check_stored_reference(**other, spec, text.substr(colon + 1));
    }
  }
  std::string_view reference = text;
  if (spec.form == TextForm::PartitionOrProperty) {
    // A property (explicit, or a bare name that is one) is loaded as the run loads it.
    if (text.starts_with("prop:") || (!text.starts_with("analysis:") && find_node_field(dataset, text)))
      return check_stored_reference(dataset, spec, text);
    if (text.starts_with("analysis:")) reference.remove_prefix(9);
  }
  auto const [result, column] = split_at_slash(reference);
  // The last run before this one that stores under that name wins.
  for (auto it = earlier.rbegin(); it != earlier.rend(); ++it)
    if (it->result_name == result) return check_pending_reference(*it, result, column, view);
  return check_stored_reference(dataset, spec, text);
}

core::Status check_text_form(store::Dataset const& dataset, std::span<const PlannedRun> earlier, ParamSpec const& spec,
                             std::string_view text, RequestOrigin origin, PlannedView const& view) {
  switch (spec.form) {
    case TextForm::Duration:
      if (auto width = parse_duration(text); !width || *width <= 0)
        return std::unexpected(CoreError::validation(fmt::format("`{}` is not a duration (<n>s|m|h|d|w)", text)));
      return {};
    case TextForm::ResolutionList: {
      auto parsed = parse_resolution_list(text);
      if (!parsed) return std::unexpected(std::move(parsed).error());
      return {};
    }
    case TextForm::Partition:
    case TextForm::PartitionOrProperty:
    case TextForm::PartitionHereOrElsewhere: return check_reference(dataset, earlier, spec, text, origin, view);
    case TextForm::Embedding:  // checked with the dependencies
    case TextForm::CategoricalProperty:  // the analysis's input check reads it
    case TextForm::Undeclared: return {};
  }
  return {};
}

// What a dependency leaves in the bundle under `name`: FastRP's embedding, or
// a stored result.
bool dependency_stored(store::Dataset const& dataset, std::string_view dep, std::string_view name) {
  std::error_code ec;
  if (dep == "fastrp") return std::filesystem::exists(embedding_dir(dataset, name) / "meta.json", ec);
  return std::filesystem::exists(results_folder(dataset.root()) / std::string(name) / "meta.json", ec);
}

core::Status check_dependencies(store::Dataset const& dataset, PlannedRun const& run,
                                std::span<const PlannedRun> earlier) {
  for (auto const dep : run.analysis->dependencies()) {
    // FastRP leaves its embedding under its result's name; a run that reads
    // one names it (`embedding`), the analysis's own name by default.
    std::string const name = dep == "fastrp" && run.params.contains("embedding")
                                 ? param_text(run.params, "embedding").value_or(std::string(dep))
                                 : std::string(dep);
    auto const blame = [&](std::string text) {
      return std::unexpected(
          CoreError::validation(fmt::format("`{}` --param embedding={}: {}", run.analysis->name(), name, text)));
    };
    if (auto valid = name == dep ? core::Status{} : validate_result_name(name); !valid)
      return blame(std::string(valid.error().text()));
    bool const planned = std::any_of(earlier.begin(), earlier.end(), [&](PlannedRun const& e) {
      return e.analysis->name() == dep && (dep != "fastrp" || e.result_name == name);
    });
    if (planned || dependency_stored(dataset, dep, name)) continue;
    if (name != dep)
      return blame(fmt::format("there is no embedding `{}`: run `orbel-graph analyze {} --only {} --name {}` first",
                               name, dataset.root().string(), dep, name));
    std::string_view const what = dep == "fastrp" ? "a FastRP embedding" : dep;
    return std::unexpected(CoreError::validation(
        fmt::format("`{}` needs {}, and none is stored: run `orbel-graph analyze {} --only {}` first, or name `{}` "
                    "before `{}` in --only",
                    run.analysis->name(), what, dataset.root().string(), dep, dep, run.analysis->name())));
  }
  return {};
}

// A result is replaced by a run of the analysis that made it; another
// analysis's result under the same name is the user's earlier work and goes
// only when the user allowed it.
core::Status check_stored_under_name(store::Dataset const& dataset, PlannedRun const& run) {
  if (run.replace_other) return {};
  auto const stored = stored_result_analysis(dataset, run.result_name);
  if (!stored || *stored == run.analysis->name()) return {};
  return std::unexpected(CoreError::validation(fmt::format(
      "`{}` holds a `{}` result; storing `{}` under that name would replace it: choose another name, or allow "
      "replacing it (--force)",
      run.result_name, *stored, run.analysis->name())));
}

bool same_but_case(std::string_view a, std::string_view b) {
  if (a == b || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A name that differs from a stored result's (or embedding's), or from one
// an earlier run of the command stores, only by case: on a case-insensitive
// file system the two folders are one, so one would overwrite the other.
core::Status check_name_case(store::Dataset const& dataset, PlannedRun const& run,
                             std::span<const PlannedRun> earlier) {
  auto refuse = [&](std::string_view other) -> core::Status {
    return std::unexpected(CoreError::validation(
        fmt::format("`{}` differs from the stored `{}` only by case, and the two would be one folder on a "
                    "case-insensitive file system: choose another name, or `{}` itself",
                    run.result_name, other, other)));
  };
  for (auto const& e : earlier)
    if (same_but_case(e.result_name, run.result_name)) return refuse(e.result_name);
  std::error_code ec;
  std::vector<std::filesystem::path> folders{results_folder(dataset.root())};
  // FastRP also keeps its embedding under the name.
  if (run.analysis->name() == "fastrp") folders.push_back(embedding_dir(dataset, "fastrp").parent_path());
  for (auto const& folder : folders) {
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      auto const name = it->path().filename().string();
      if (same_but_case(name, run.result_name)) return refuse(name);
    }
  }
  return {};
}

// Infomap's weight switch is on by default, where an unweighted dataset runs
// unweighted; given explicitly, it needs a tie-strength role as every other
// weighted analysis does.
core::Status check_explicit_flow_weights(PlannedRun const& run, GraphView const& view) {
  if (run.analysis->name() != "infomap" || !param_bool(run.params, "weighted")) return {};
  if (std::find(run.given.begin(), run.given.end(), "weighted") == run.given.end()) return {};
  auto loaded = load_tie_strengths(view, true);
  if (!loaded) return std::unexpected(std::move(loaded).error());
  return {};
}

core::Status check_view(PlannedRun const& run, PlannedView const& view) {
  auto const& a = *run.analysis;
  bool const infomap_weights = a.name() == "infomap" && param_bool(run.params, "weighted");
  if (!analysis_checks_view(a, run.params) && a.name() != "triads" && !infomap_weights) return {};
  ORBEL_TRY(auto const* v, view());
  auto prefixed = [&](core::Status st, std::string_view param) -> core::Status {
    if (st) return st;
    for (auto const& spec : a.params())
      if (spec.name == param) return std::unexpected(blamed(a, spec, run.params, st.error()));
    return st;
  };
  ORBEL_TRY_VOID(prefixed(check_explicit_flow_weights(run, *v), "weighted"));
  if (analysis_reads_weights(a, run.params)) ORBEL_TRY_VOID(prefixed(check_analysis_weights(a, run.params, *v), "weighted"));
  if (a.name() == "infomap") ORBEL_TRY_VOID(prefixed(check_infomap_size(run.params, *v), "max-nodes"));
  if (a.name() == "temporal") {
    auto const slices = check_temporal_slicing(run.params, *v);
    ORBEL_TRY_VOID(prefixed(slices ? core::Status{} : core::Status(std::unexpected(slices.error())), "slice"));
  }
  if (a.name() == "triads") ORBEL_TRY_VOID(check_triads_mode(run.params, *v));
  return {};
}

// Every sizing parameter's memory, admitted now and released: one admission
// per sizing function, naming each parameter that shares it.
core::Status admit_sizing(store::Dataset const& dataset, PlannedRun const& run, ParamValues const& used,
                          core::MemoryBudget const& budget) {
  auto const specs = run.analysis->params();
  std::vector<decltype(ParamAdmission::bytes)> done;
  for (auto const& spec : specs) {
    if (!spec.admission || !spec.admission->bytes) continue;
    auto const fn = spec.admission->bytes;
    if (std::find(done.begin(), done.end(), fn) != done.end()) continue;
    done.push_back(fn);
    auto const bytes = fn(used, dataset.node_count(), dataset.edge_count(), &dataset);
    auto reserved = budget.reserve(bytes, spec.admission->what);
    if (reserved) continue;
    std::string names;
    for (auto const& s : specs)
      if (s.admission && s.admission->bytes == fn)
        names += fmt::format("{}{}={}", names.empty() ? "" : " ", s.name, value_text(run.params.at(s.name)));
    return std::unexpected(CoreError::admission(
        fmt::format("`{}` --param {}: {}", run.analysis->name(), names, reserved.error().text())));
  }
  return {};
}

// Every work bound the parameters declare, on the dataset's counts: a run
// whose bound is past the limit (or has none) would not end in any time a
// user waits, so it is refused before anything runs.
core::Status admit_work(store::Dataset const& dataset, PlannedRun const& run, ParamValues const& used,
                        double step_limit) {
  auto refusal = param_work_refusal(run.analysis->params(), used, dataset.node_count(), dataset.edge_count(),
                                    step_limit);
  if (!refusal) return {};
  return std::unexpected(
      CoreError::validation(fmt::format("`{}` --param {}", run.analysis->name(), *refusal)));
}

}  // namespace

std::vector<std::string> clamp_planned_params(Analysis const& analysis, ParamValues& params) {
  return apply_param_clamps(analysis.params(), params);
}

core::Status check_planned_runs(store::Dataset const& dataset, std::span<const PlannedRun> runs,
                                PlannedView const& view, core::MemoryBudget const& budget, RequestOrigin origin,
                                double step_limit) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto const& run = runs[i];
    auto const& a = *run.analysis;
    auto const earlier = runs.first(i);
    ORBEL_TRY_VOID(check_requirements(a, dataset));
    ORBEL_TRY_VOID(check_name_case(dataset, run, earlier));
    ORBEL_TRY_VOID(check_stored_under_name(dataset, run));
    auto const specs = a.params();
    for (auto const& spec : specs) {
      if (spec.kind != ParamKind::Text || !run.params.contains(spec.name)) continue;
      auto const text = param_text(run.params, spec.name).value_or("");
      if (auto st = check_text_form(dataset, earlier, spec, text, origin, view); !st)
        return std::unexpected(blamed(a, spec, run.params, st.error(),
                                      origin == RequestOrigin::CommandLine ||
                                          spec.form != TextForm::PartitionHereOrElsewhere));
    }
    if (auto check = find_analysis_input_check(a.name())) {
      if (auto st = check(run.params, dataset); !st) {
        // The input checks read one parameter each: seeds or the property.
        for (auto const& spec : specs)
          if (spec.kind == ParamKind::NodeIds || spec.form == TextForm::CategoricalProperty)
            return std::unexpected(blamed(a, spec, run.params, st.error()));
        return st;
      }
    }
    ORBEL_TRY_VOID(check_dependencies(dataset, run, earlier));
    ORBEL_TRY_VOID(check_view(run, view));
    ParamValues used = run.params;
    (void)clamp_planned_params(a, used);
    ORBEL_TRY_VOID(admit_sizing(dataset, run, used, budget));
    ORBEL_TRY_VOID(admit_work(dataset, run, used, step_limit));
  }
  return {};
}

}  // namespace orbel::analysis
