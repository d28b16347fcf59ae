// The analyze command body. Every check that can refuse the request runs
// before the first analysis: names, the experimental opt-in, --name, the
// --param names and values, and the edge selection. A named analysis whose
// requirements the dataset does not meet is skipped with a line, as the
// standard set skips one, unless nothing else is left to run. A failing
// analysis ends the command; results stored by earlier analyses of the same
// run remain.

#include "cli/analyze_command.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "analysis/command_check.hpp"
#include "analysis/run.hpp"
#include "cli/bundle_checks.hpp"
#include "cli/progress_printer.hpp"
#include "core/budget.hpp"
#include "core/json/json.hpp"
#include "import/timestamp.hpp"
#include "store/dataset.hpp"
#include "store/writer_lock.hpp"

namespace orbel::cli {

namespace an = orbel::analysis;
using core::CoreError;

namespace {

std::string_view requirement_flag(an::Requirement r) {
  switch (r) {
    case an::Requirement::DirectedGraph: return " [directed only]";
    case an::Requirement::WeightRole: return " [needs a weight role]";
    case an::Requirement::TimeRole: return " [needs a time role]";
    case an::Requirement::EdgeTypeRole: return " [needs an edge-type role]";
  }
  return "";
}

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

CommandError not_available(std::string_view name) {
  return error_from_typed(CoreError::unsupported(fmt::format("analysis `{}` is not available yet", name)));
}

std::expected<an::EdgeSelector, CommandError> edge_selection(Analyze const& args) {
  auto selection = edge_selection_from_options(args.types, args.window);
  if (!selection) return selection;
  an::EdgeSelector sel = std::move(*selection);
  if (args.min_weight) {
    // A threshold of NaN or infinity selects nothing sensible; refuse it.
    if (!std::isfinite(*args.min_weight))
      return std::unexpected(error_from_format("--min-weight takes a finite number, got {}", *args.min_weight));
    sel.min_weight = *args.min_weight;
  }
  return sel;
}

// The --param entries `analysis` declares, in the given order: an entry
// applies to every chosen analysis that takes a parameter of its name.
std::vector<an::ParamText> params_for(an::Analysis const& analysis, std::vector<an::ParamText> const& params) {
  auto const specs = analysis.params();
  std::vector<an::ParamText> kept;
  for (auto const& pair : params)
    if (std::any_of(specs.begin(), specs.end(), [&](an::ParamSpec const& s) { return s.name == pair.first; }))
      kept.push_back(pair);
  return kept;
}

// Before anything runs: a --param that no chosen analysis takes would be
// dropped without a word. Analyses named in --only but skipped for the data
// are `skipped` (with the reason).
std::expected<void, CommandError> check_param_names(
    std::vector<an::Analysis const*> const& chosen, std::vector<an::ParamText> const& params,
    std::vector<std::pair<std::string_view, std::string>> const& skipped) {
  auto takes = [](an::Analysis const& a, std::string_view name) {
    auto const specs = a.params();
    return std::any_of(specs.begin(), specs.end(), [&](an::ParamSpec const& s) { return s.name == name; });
  };
  for (auto const& pair : params) {
    if (std::any_of(chosen.begin(), chosen.end(), [&](an::Analysis const* a) { return takes(*a, pair.first); }))
      continue;
    // An owner named in --only but skipped for the data is named with its reason.
    for (auto const& [name, reason] : skipped)
      if (auto const* a = an::registry_find(name); a && takes(*a, pair.first))
        return std::unexpected(error_from_typed(CoreError::unsupported(
            fmt::format("`{}` takes `{}` but is skipped: it {}", name, pair.first, reason))));
    // A parameter of an analysis left out of --only is named with its owners,
    // not blamed on the ones chosen.
    std::string owners;
    for (auto const* a : an::analysis_registry())
      if (takes(*a, pair.first)) owners += fmt::format("{}{}", owners.empty() ? "" : ", ", a->name());
    if (!owners.empty()) {
      return std::unexpected(error_from_typed(CoreError::validation(
          fmt::format("no selected analysis has a parameter `{}`; it belongs to {}: add one to --only", pair.first,
                      owners))));
    }
    if (chosen.size() == 1) {
      auto refused = an::resolve_params_from_texts(*chosen.front(), std::span(&pair, 1));
      if (!refused) return std::unexpected(error_from_typed(std::move(refused).error()));
    }
    std::vector<std::string> takers;
    for (auto const* a : chosen) {
      auto const specs = a->params();
      if (specs.empty()) continue;
      std::string line = fmt::format("{} takes", a->name());
      for (std::size_t i = 0; i < specs.size(); ++i) line += fmt::format("{}{}", i ? ", " : " ", specs[i].name);
      if (std::find(takers.begin(), takers.end(), line) == takers.end()) takers.push_back(std::move(line));
    }
    std::string list;
    for (auto const& t : takers) list += (list.empty() ? "" : "; ") + t;
    return std::unexpected(error_from_typed(CoreError::validation(
        fmt::format("no selected analysis has a parameter `{}` ({})", pair.first,
                    list.empty() ? std::string("none of them takes parameters") : list))));
  }
  return {};
}

// Every chosen analysis's parameters resolved, a refusal naming the analysis.
std::expected<std::vector<an::PlannedRun>, CommandError> plan_runs(std::vector<an::Analysis const*> const& chosen,
                                                                   std::vector<an::ParamText> const& params,
                                                                   std::optional<std::string> const& result_name,
                                                                   bool replace_other) {
  std::vector<an::PlannedRun> plan;
  for (auto const* a : chosen) {
    auto const kept = params_for(*a, params);
    auto resolved = an::resolve_params_from_texts(*a, kept);
    if (!resolved) {
      auto const& e = resolved.error();
      return std::unexpected(error_from_typed(CoreError::validation(fmt::format("`{}`: {}", a->name(), e.text()))));
    }
    an::PlannedRun run{a, std::move(*resolved), {}, result_name ? *result_name : std::string(a->name()),
                       replace_other};
    for (auto const& [name, value] : kept) run.given.push_back(name);
    plan.push_back(std::move(run));
  }
  return plan;
}

}  // namespace

std::vector<std::string_view> split_option_commas(std::string_view text) { return split_commas(text); }

std::expected<an::EdgeSelector, CommandError> edge_selection_from_options(std::optional<std::string> const& types,
                                                                          std::optional<std::string> const& window) {
  an::EdgeSelector sel;
  if (types) {
    std::vector<std::string> names;
    for (auto t : split_commas(*types)) names.emplace_back(t);
    sel.types = std::move(names);
  }
  if (window) {
    auto comma = window->find(',');
    if (comma == std::string::npos) return std::unexpected(error_from_static_msg("--window takes `from,to`"));
    auto from = import::parse_timestamp(trim(std::string_view(*window).substr(0, comma)), "us");
    if (!from) return std::unexpected(error_from_string(from.error()));
    auto to = import::parse_timestamp(trim(std::string_view(*window).substr(comma + 1)), "us");
    if (!to) return std::unexpected(error_from_string(to.error()));
    // A window that ends before it starts would select nothing, silently.
    if (*to < *from)
      return std::unexpected(error_from_format("--window `{}` ends before it starts: give `from,to` with from ≤ to",
                                               *window));
    sel.window = std::pair{*from, *to};
  }
  return sel;
}

std::string analysis_catalogue_text(an::AnalysisList registry) {
  std::string out;
  for (auto const* a : registry) {
    std::string reqs;
    for (auto r : a->requirements()) reqs += requirement_flag(r);
    std::string_view tag = a->standard() ? " [standard]" : a->experimental() ? " [experimental: needs --experimental]" : "";
    out += fmt::format("{:<14} {}{}{}\n", a->name(), a->description(), tag, reqs);
    for (auto const& p : a->params()) {
      auto def = json::write_compact(p.default_value);
      out += fmt::format("    {:<16} {:<8} {}\n", p.name, def.value_or("null"), p.description);
    }
  }
  return out;
}

namespace {

// Counts (components, triads, slices) read as the whole numbers they are;
// 2^53 is where a double stops holding every integer.
std::string statistic_value_text(double value) {
  if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0)
    return fmt::format("{}", static_cast<std::int64_t>(value));
  return fmt::format("{:.4f}", value);
}

}  // namespace

std::string summary_statistics_text(an::StatMap const& stats) {
  std::string out;
  for (auto const& [name, stat] : stats) {
    if (!out.empty()) out += "  ";
    if (std::isnan(stat.value)) out += fmt::format("{}=undefined", name);
    else if (stat.null && !std::isfinite(stat.null->z))
      out += fmt::format("{}={} (z undefined: {})", name, statistic_value_text(stat.value),
                         stat.null->replicas < 2 ? "fewer than two null replicas" : "the null replicas do not vary");
    else if (stat.null) out += fmt::format("{}={} (z {:.1f})", name, statistic_value_text(stat.value), stat.null->z);
    else out += fmt::format("{}={}", name, statistic_value_text(stat.value));
  }
  return out;
}

std::string summary_notes_text(json::Value const& summary) {
  std::string out;
  auto add = [&](json::Value const& note) {
    if (auto const* text = note.as_string()) out += fmt::format("    note: {}\n", *text);
  };
  if (auto const* note = summary.find("note")) add(*note);
  if (auto const* notes = summary.find("notes"))
    if (auto const* list = notes->as_array())
      for (auto const& note : *list) add(note);
  return out;
}

CommandOutcome analyze_command(Analyze const& args, CommandContext const& context) {
  if (args.list) {
    context.out << analysis_catalogue_text(an::analysis_registry());
    return {};
  }
  if (!args.dataset) return std::unexpected(error_from_static_msg("give a dataset (or --list)"));

  // A missing folder is no bundle, which the writer lock would report as
  // an I/O error of its own.
  if (std::error_code ec; !std::filesystem::exists(*args.dataset, ec)) {
    auto missing = open_bundle(*args.dataset);
    if (!missing) return std::unexpected(std::move(missing).error());
  }
  auto lock = lock_bundle(*args.dataset, "orbel-graph analyze");
  if (!lock) return std::unexpected(std::move(lock).error());
  auto opened = open_bundle(*args.dataset);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::Dataset const& dataset = **opened;

  // Skipped analyses are listed once the request has passed its checks,
  // so that a refused command prints nothing to standard output.
  std::vector<std::pair<bool, std::string>> skipped_lines;  // (to standard output, line)
  std::vector<an::Analysis const*> chosen;
  std::vector<std::pair<std::string_view, std::string>> skipped_for_data;
  if (args.only) {
    // A named analysis the data cannot serve is skipped as the standard set
    // skips it, so the others still run; with none left the first refusal
    // is the command's error.
    std::vector<std::pair<std::string_view, std::string>> refused;
    for (auto name : split_commas(*args.only)) {
      auto const* a = an::registry_find(name);
      if (!a) return std::unexpected(error_from_format("unknown analysis `{}` (see --list)", name));
      if (a->experimental() && !args.experimental)
        return std::unexpected(error_from_format("`{}` is experimental: add --experimental to run it", name));
      if (!an::analysis_available(*a)) return std::unexpected(not_available(name));
      if (auto message = an::requirements_message(*a, dataset)) {
        refused.emplace_back(name, std::move(*message));
        continue;
      }
      chosen.push_back(a);
    }
    if (chosen.empty() && !refused.empty()) {
      auto const& [name, message] = refused.front();
      return std::unexpected(error_from_typed(CoreError::unsupported(fmt::format("`{}` {}", name, message))));
    }
    skipped_for_data = refused;
    for (auto const& [name, message] : refused)
      skipped_lines.emplace_back(true, fmt::format("{:<14} skipped: {}\n", name, message));
  } else {
    auto plan = an::plan_standard_set(dataset, an::analysis_registry());
    for (auto const& [a, reason] : plan.skipped) {
      // Entries not built yet are a note about this build, not about the data.
      skipped_lines.emplace_back(an::analysis_available(*a), fmt::format("{:<14} skipped: {}\n", a->name(), reason));
    }
    chosen = std::move(plan.runnable);
  }
  if (args.name && chosen.size() != 1)
    return std::unexpected(error_from_static_msg("--name needs exactly one analysis"));
  if (args.scope)
    if (auto missing = missing_result(dataset, scope_result(*args.scope))) return std::unexpected(std::move(*missing));

  std::vector<an::ParamText> params;
  for (auto const& p : args.params) {
    auto eq = p.find('=');
    if (eq == std::string::npos) return std::unexpected(error_from_format("--param takes name=value, got `{}`", p));
    params.emplace_back(p.substr(0, eq), p.substr(eq + 1));
  }
  if (auto checked = check_param_names(chosen, params, skipped_for_data); !checked)
    return std::unexpected(std::move(checked).error());
  auto edges = edge_selection(args);
  if (!edges) return std::unexpected(std::move(edges).error());
  auto plan = plan_runs(chosen, params, args.name, args.force);
  if (!plan) return std::unexpected(std::move(plan).error());
  // One process budget for every run: the capped default of the machine.
  core::MemoryBudget const budget(core::default_memory_limit_bytes());
  // Every parameter of every chosen analysis, checked before the first runs
  // and stores its result: on the view the runs will have, built once when a
  // check needs it.
  {
    std::optional<an::GraphView> view;
    auto view_of = [&]() -> core::Result<an::GraphView const*> {
      if (!view) {
        auto built = an::build_request_view(dataset, *edges, args.scope);
        if (!built) return std::unexpected(std::move(built).error());
        view.emplace(std::move(*built));
      }
      return &*view;
    };
    if (auto checked = an::check_planned_runs(dataset, *plan, view_of, budget, an::RequestOrigin::CommandLine);
        !checked)
      return std::unexpected(error_from_typed(std::move(checked).error()));
  }
  // The scope's nodes as stored before the command: a run that replaces the
  // result the scope names must not move the scope of the runs after it.
  std::optional<an::BitSet> scope_nodes;
  if (args.scope) {
    auto resolved = an::resolve_scope(dataset, *args.scope);
    if (!resolved) return std::unexpected(error_from_typed(std::move(resolved).error()));
    scope_nodes = std::move(*resolved);
  }
  for (auto const& [to_out, line] : skipped_lines) (to_out ? context.out : context.err) << line;

  for (auto const* listed : chosen) {
    auto const* a = an::registry_find(listed->name());
    if (!a) return std::unexpected(error_from_format("unknown analysis `{}` (see --list)", listed->name()));
    auto request = an::new_analysis_request(a->name());
    request.params = params_for(*a, params);
    request.edges = *edges;
    request.scope = args.scope;
    request.scope_nodes = scope_nodes;
    request.result_name = args.name;
    request.replace_other = args.force;
    request.origin = an::RequestOrigin::CommandLine;

    auto job = stage_start(a->name());
    auto printer = spawn_progress_printer(job.progress, stream_line_sink(context.err));
    // The view and the result's files are allocated outside the run's
    // admission too: running out there ends this command, not the process.
    auto result = [&]() -> core::Result<an::AnalysisResult> {
      try {
        return an::run_analysis_by_name(dataset, request, job, budget);
      } catch (std::bad_alloc const&) {
        return std::unexpected(
            CoreError::admission(fmt::format("`{}` ran out of memory while its view was built or its result saved",
                                             a->name())));
      }
    }();
    finish_command_job(job, result ? core::Status{} : core::Status(std::unexpected(result.error())));
    stop_progress_printer(printer);
    if (!result) return std::unexpected(error_from_typed(std::move(result).error()));

    auto const& meta = result->meta;
    context.out << fmt::format("{:<14} {:>8.2f}s  status={}  peak RSS {:.2f} GiB  {}\n", meta.name,
                               meta.wall_seconds, an::result_status_text(meta.status), peak_rss_gib(),
                               summary_statistics_text(meta.stats));
    // What the run left out or ignored is said here, not only in meta.json.
    context.out << summary_notes_text(meta.summary);
    context.out.flush();
  }
  return {};
}

}  // namespace orbel::cli
