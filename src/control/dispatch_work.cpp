/*
 * Answers the calls that create, query, run, watch and cancel work on the open dataset. Each
 * request is checked on the calling thread; longer work gets a package holding its own handles and
 * reply context, since the call has returned by the time it runs. scope_create, query and jobs
 * return ToolDeferred and leave the answer to a thread, while analysis_run puts a job in the heavy
 * queue and answers at once with its id. Queries and runs both reach a scope through lookup_scope,
 * which judges it against the profile again. A run's name stays reserved in agent_result_names
 * until its job has ended.
 */
#include "control/dispatch_work.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/params.hpp"
#include "analysis/registry.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "control/dispatch_preview.hpp"
#include "control/query.hpp"
#include "control/service.hpp"
#include "control_api/agent_files.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"

namespace orbel::control {

namespace ca = control_api;

namespace {

constexpr std::string_view kThreadFailure = "failed to spawn thread";
constexpr std::uint64_t kJobsPollMs = 1000;
// Bounds how long one jobs call may ask its thread to wait.
constexpr std::uint64_t kMaxJobsWaitMs = 5000;

ca::ControlError invalid(std::string message, std::string field_path) {
  return ca::make_control_error(ca::ErrorCode::InvalidArgument, std::move(message), false, std::move(field_path));
}

ca::ControlError thread_failure() {
  return ca::make_control_error(ca::ErrorCode::Internal, std::string(kThreadFailure), false);
}

// Built on the calling thread, so that a worker can address its answer without reading the
// service.
ReplyContext reply_context(ControlService const& service, CallContext const& call) {
  return ReplyContext{call.request_id, call.reply, session_context(service)};
}
// Without a session a null pointer is passed on, so this overload can be called before anything is
// open.
ReplyContext reply_context(ServiceReads const& reads, CallContext const& call) {
  return ReplyContext{call.request_id, call.reply, session_context(reads.session ? &*reads.session : nullptr)};
}

ca::ControlError no_job_error(std::string_view job_id, std::string field_path) {
  return ca::make_control_error(ca::ErrorCode::HandleExpired, fmt::format("no job `{}` in this session", job_id), false,
                                std::move(field_path));
}

// The numbers are positions in the ScopeSource variant, so reordering its alternatives would
// change the names without a compile error. A new alternative at the end would be called "nodes".
std::string_view source_name(ca::ScopeSource const& source) {
  switch (source.index()) {
    case 0: return "all";
    case 1: return "display";
    case 2: return "selection";
    default: return "nodes";
  }
}

// Forgets the names of agent runs that have ended, so they may be chosen again.
void release_finished_names(ControlService& service) {
  // A job the table no longer knows counts as ended. Freeing the name here does not free a stored
  // result: analysis_run looks for its folder separately.
  std::erase_if(service.agent_result_names, [&](auto const& entry) {
    auto state = service.jobs->job_state(entry.second);
    return !state || job_state_finished(*state);
  });
}

// Whatever lies under the name counts, a plain file or a dangling link included, because the link
// is not followed.
bool result_folder_exists(store::Dataset const& dataset, std::string_view name) {
  std::error_code ec;
  auto path = analysis::results_folder(dataset.root()) / std::string(name);
  auto status = std::filesystem::symlink_status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

// Whether a stored result the profile withholds differs from `name` only by
// case. The run would be refused naming that result; an agent is told only
// that the name is in use, as it is of a name another run holds.
bool withheld_case_twin(store::Dataset const& dataset, std::string_view name, Withholding const& withholding) {
  if (withholding.empty()) return false;
  // Folds ASCII letters alone, independent of the locale; other bytes have to match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto twins = [&](std::string const& other) {
    // "PPR-main" is a twin of "ppr-main", but "ppr-main" is not a twin of itself: the exact name
    // is left to result_folder_exists.
    return other != name && other.size() == name.size() &&
           std::ranges::equal(other, name, [&](char a, char b) { return lower(a) == lower(b); });
  };
  std::error_code ec;
  // The error-code forms keep a missing results folder from throwing; the loop then ends at once
  // and no twin is reported.
  for (std::filesystem::directory_iterator it(analysis::results_folder(dataset.root()), ec), end; !ec && it != end;
       it.increment(ec))
    if (auto const other = it->path().filename().string(); twins(other) && withholding.result_named(other)) return true;
  return false;
}

// The range checks of ppr on the parameters as the agent gave them, before
// the catalogue's own parsing (which would name no field): damping and
// epsilon strictly inside (0, 1), a hub cap of at least 1; a value given that
// is not a number fails the range test too, and one not given is the default.
std::optional<ca::ControlError> check_ppr_json(json::Object const& given) {
  // A JSON number may be held as unsigned, signed or floating, and all three become a double, so
  // that 1 and 1.0 meet the same test.
  auto number = [](json::Value const& v) -> std::optional<double> {
    if (auto const* u = v.as_unsigned()) return static_cast<double>(*u);
    if (auto const* i = v.as_signed()) return static_cast<double>(*i);
    if (auto const* f = v.as_float()) return *f;
    return std::nullopt;
  };
  auto inside_unit = [&](json::Value const* v) {
    auto const x = v ? number(*v) : std::optional<double>(0.5);
    // Both ends are excluded: damping 1 becomes 1.0 and fails, 0.85 passes. NaN fails too, because
    // its comparisons are false.
    return x && *x > 0.0 && *x < 1.0;
  };
  if (!inside_unit(given.find("damping"))) return invalid("damping is in (0, 1)", "parameters.damping");
  if (!inside_unit(given.find("epsilon"))) return invalid("epsilon is in (0, 1)", "parameters.epsilon");
  // A given cap has to be held as an unsigned integer of at least 1: 0 and -3 are refused, and an
  // absent one is left to the analysis.
  if (auto const* cap = given.find("hub_cap"); cap && !(cap->as_unsigned() && *cap->as_unsigned() >= 1))
    return invalid("hub_cap is at least 1", "parameters.hub_cap");
  return std::nullopt;
}

json::Value params_value(analysis::ParamValues const& params) {
  json::Object o;
  for (auto const& [name, value] : params) o.set(name, value);
  return json::Value(std::move(o));
}

}  // namespace

std::expected<ScopeHandle, ca::ControlError> lookup_scope(ControlService const& service, std::string_view scope_id,
                                                          std::string_view field_path, Withholding const& withholding) {
  return lookup_scope(service.session ? &*service.session : nullptr, scope_id, field_path, withholding);
}

std::expected<ScopeHandle, ca::ControlError> lookup_scope(SessionRecord const* session, std::string_view scope_id,
                                                          std::string_view field_path, Withholding const& withholding) {
  // The order matters: the scope must exist before its dataset can be compared, and it must belong
  // to this dataset before its contents are judged.
  if (!session) return std::unexpected(no_dataset_error());
  auto scope = session->scopes->find(scope_id);
  if (!scope)
    return std::unexpected(ca::make_control_error(ca::ErrorCode::HandleExpired,
                                                  fmt::format("no scope `{}` in this session", scope_id), false,
                                                  std::string(field_path), "Create a scope with orbel_scope_create."));
  // A scope's node set refers to nodes of the dataset it was made from, so after the content
  // changed it could mean other nodes.
  if (scope->dataset_fingerprint != session->dataset_fingerprint)
    return std::unexpected(ca::make_control_error(ca::ErrorCode::StaleInput,
                                                  "the scope was made for other dataset content", false,
                                                  std::string(field_path)));
  // Judged at each use and not just at creation, because the profile may have become stricter
  // since the scope was made.
  if (withholding.empty()) return scope;
  if (auto refused = selector_withheld_error(withholding, scope->edge_selection, false)) {
    // The agent passed a scope id and no selector in this call, so the refusal is pointed at the
    // argument it can change.
    refused->field_path = std::string(field_path);
    return std::unexpected(std::move(*refused));
  }
  // The edge selection may be harmless while the choice of members still gives a hidden field
  // away, so the origins recorded by scope_create are judged as well.
  if (withholding.made_from(scope->made_from))
    return std::unexpected(ca::make_control_error(
        ca::ErrorCode::AccessDenied,
        fmt::format("the members of scope `{}` were chosen by a field this profile withholds", scope_id), false,
        std::string(field_path), "Create a scope from fields this profile may see."));
  return scope;
}

JobPlace job_in_session(JobTable const& jobs, std::string_view job_id, std::string_view session_id) {
  auto record = jobs.record(job_id);
  if (!record) return JobPlace::NotFound;
  return record->session_id == session_id ? JobPlace::ThisSession : JobPlace::OtherSession;
}

std::optional<ca::ControlError> check_name(std::string_view text, std::string_view field_path) {
  // The ranges are written out because std::isalnum depends on the locale and could admit other
  // bytes.
  auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  // The empty test comes first because front() on an empty view is undefined. "run-1" passes;
  // "-run", "a.b" and a name of 65 characters do not.
  if (!text.empty() && text.size() <= 64 && text.front() != '-' && std::ranges::all_of(text, allowed))
    return std::nullopt;
  return invalid("a name is 1–64 letters, digits, `-` or `_`, not starting with `-`", std::string(field_path));
}

std::optional<std::uint64_t> parse_byte_count(std::string_view text) {
  // std::from_chars does not accept a leading plus, so one is removed here: "+1024" gives 1024,
  // while "++1" and a lone "+" are refused below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits may still exceed 64 bits: 18446744073709551615 is accepted, and one more reports an
  // error and gives none instead of wrapping.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Access and revision are settled here, where the host can be read; scope_thread then gets a
// finished request. Checks on hidden roles come before the selector is resolved, and the one on
// hidden members before the members are fetched.
ToolOutcome scope_create(ControlService& service, AgentHost& host, CallContext const& call,
                         ca::Profile const& profile, ca::ScopeCreateArgs const& args) {
  if (!service.session) return no_dataset_error();
  auto const& session = *service.session;
  // A handle of its own, later moved into the package, so that the dataset outlives a session that
  // ends while the thread works.
  store::DatasetHandle dataset = session.dataset;
  const bool source_at_revision = std::holds_alternative<ca::scope_source::Display>(args.source) ||
                                  std::holds_alternative<ca::scope_source::Selection>(args.source);
  const bool display_edges = std::holds_alternative<ca::edge_choice::Display>(args.edges);
  std::optional<std::uint64_t> captured;
  // Only the parts taken from the view need a revision. A scope of listed nodes with explicit
  // edges is accepted without one, and its captured revision stays empty.
  if (source_at_revision || display_edges) {
    if (!args.expected_view_revision)
      return invalid("display and selection scopes are captured at an explicit view revision",
                     "expected_view_revision");
    if (auto stale = check_revision(service, *args.expected_view_revision, "expected_view_revision")) return *stale;
    if (host.user_is_editing()) return user_busy_error();
    captured = args.expected_view_revision;
  }
  // Whether the selector names a hidden role is checked before the selector
  // itself, so that no answer tells which types or times the role holds.
  const Withholding withholding(*dataset, profile);
  if (auto const* selector = std::get_if<ca::edge_choice::Selector>(&args.edges)) {
    // A probe that carries which roles the selector touches and not its values: an empty type
    // list, the window 0 to 0 and the weight 0 merely mark those parts as asked for.
    analysis::EdgeSelector asked;
    if (selector->types) asked.types = std::vector<std::string>{};
    if (selector->window_from || selector->window_to) asked.window = std::pair<std::int64_t, std::int64_t>{0, 0};
    if (selector->min_weight) asked.min_weight = 0.0f;
    if (auto refused = selector_withheld_error(withholding, asked, false)) return *refused;
  }
  auto edges = resolve_edge_choice(*dataset, args.edges, host.view_edge_selection());
  if (!edges) return edges.error();
  // Needed in addition to the probe, because edges taken from the display come from the view and
  // not from the request.
  if (auto refused = selector_withheld_error(withholding, *edges, display_edges)) return *refused;

  ScopeRequest request;
  request.edge_selection = std::move(*edges);
  request.source = std::string(source_name(args.source));
  request.captured_view_revision = captured;
  request.dataset_fingerprint = session.dataset_fingerprint;
  if (std::holds_alternative<ca::scope_source::All>(args.source)) {
    // The node set stays unset, which stands for every node; an empty set would mean none.
    request.description = "the whole dataset";
  } else if (auto* listed = std::get_if<ca::scope_source::Nodes>(&args.source)) {
    auto nodes = resolve_node_ids(*dataset, listed->ids, "source.ids");
    if (!nodes) return nodes.error();
    request.node_set = std::move(*nodes);
    // Counts the ids as given, so a list of three that names one node twice reads "3 listed
    // nodes".
    request.description = fmt::format("{} listed nodes", listed->ids.size());
  } else {
    // A scope whose members depend on a withheld field is refused as a
    // preview of the same view is: its members would show it.
    const bool display = std::holds_alternative<ca::scope_source::Display>(args.source);
    // What chose the members goes with the scope, so that a profile made
    // stricter later is judged by it too.
    const auto origins = host.view_origins();
    if (display) {
      // A display scope depends on the filters twice over: on the origins the host recorded for
      // them and on the fields the filters name now. Both are merged, so that hiding either one
      // holds the scope back.
      request.made_from = origins.filters;
      if (auto state = host.view_state())
        for (auto const& f : state->display.filters) request.made_from.merge(source_origins(f.field));
    } else {
      request.made_from = origins.node_set;
    }
    if (withholding.made_from(request.made_from))
      if (auto refused = view_withheld_error({display ? "display filters" : "node set"}, "a scope")) return *refused;
    // Asked after the refusal above, so the members a hidden field chose are not even collected.
    auto answer = source_at_revision && display ? host.display_nodes() : host.selection_nodes();
    if (!answer) return answer.error();
    request.description = std::move(answer->label);
    request.node_set = std::move(answer->nodes);  // none: every node
  }

  std::vector<std::string> warnings;
  if (display_edges) {
    // A difference map compares the display's time window with a baseline the
    // scope does not hold; the view state names no baseline of its own.
    auto state = host.view_state();
    if (state && state->display.time_window)
      warnings.emplace_back("a difference-map baseline, if shown, is not part of the scope");
  }

  request.scope_id = "scp_" + ca::random_hex(6);
  // The shared pointer keeps the lambda copyable, and the thread moves the contents out when it
  // runs.
  auto package = std::make_shared<ScopePackage>(ScopePackage{std::move(request), session.session_id, std::move(dataset),
                                                             std::move(warnings), session.scopes,
                                                             reply_context(service, call)});
  // ToolDeferred is returned only once the thread has started. If it could not start, the error
  // returned here is the answer.
  if (!spawn_detached_thread("agent-scope", [package] { scope_thread(std::move(*package)); }))
    return thread_failure();
  return ToolDeferred{};
}

ToolOutcome query(ServiceReads const& service, CallContext const& call, ProfileEntry const& profile,
                  ca::QueryArgs const& args) {
  if (!service.session) return no_dataset_error();
  auto scope = lookup_scope(&*service.session, args.scope_id, "scope_id",
                            Withholding(*service.session->dataset, *profile));
  if (!scope) return scope.error();
  // The profile entry travels along with the scope and the dataset, so the thread has the rules of
  // the profile that made the call.
  auto package = std::make_shared<QueryPackage>(
      QueryPackage{service.session->dataset, std::move(*scope), args.query, profile, reply_context(service, call)});
  if (!spawn_detached_thread("agent-query", [package] { query_thread(std::move(*package)); })) return thread_failure();
  return ToolDeferred{};
}

// The checks run from the request to the dataset and on to the name and the limits. Apart from
// dropping the names of ended runs, the service is left unchanged until all have passed, so a
// refused call leaves no job behind.
ToolOutcome analysis_run(ControlService& service, AgentHost& host, ca::Profile const& profile,
                         ca::AnalysisRunArgs const& args) {
  if (std::ranges::find(kAgentAnalyses, args.analysis) == kAgentAnalyses.end()) {
    std::string available;
    for (auto name : kAgentAnalyses) available += (available.empty() ? "" : ", ") + std::string(name);
    return ca::make_control_error(
        ca::ErrorCode::UnsupportedCapability,
        fmt::format("analysis `{}` is not available to agents yet (available: {})", args.analysis, available), false,
        "analysis");
  }
  if (!host.holds_writer_lock())
    return ca::make_control_error(ca::ErrorCode::WriterBusy,
                                  "another process holds this bundle's writer lock; results cannot be stored", true,
                                  std::nullopt, "Close the other Orbel window or command writing to this bundle.");
  analysis::Analysis const* analysis = analysis::registry_find(args.analysis);
  // kAgentAnalyses and the registry are separate lists; a name present in the first alone ends
  // here.
  if (!analysis) return ca::make_control_error(ca::ErrorCode::Internal, "registry", false);
  if (args.analysis == "ppr")
    if (auto refused = check_ppr_json(args.parameters)) return *refused;
  auto params = analysis::resolve_params_from_json(*analysis, args.parameters);
  if (!params) return invalid(params.error().display(), "parameters");
  if (!service.session) return no_dataset_error();
  // A hidden weight role is not read by an agent's run: a weighted run is
  // refused, and the other runs see the edges without weights.
  const bool without_weights = Withholding(*service.session->dataset, profile).weight();
  // A run without "weighted", or with it false, goes on; the flag is put into the package so that
  // the run itself leaves the weights out.
  if (without_weights)
    if (auto it = params->find("weighted"); it != params->end())
      if (auto const* on = it->second.as_bool(); on && *on) return role_withheld_error("weights", "parameters.weighted");
  if (!service.session) return no_dataset_error();
  auto scope = lookup_scope(service, args.scope_id, "scope_id", Withholding(*service.session->dataset, profile));
  if (!scope) return scope.error();
  auto& session = *service.session;
  store::Dataset const& dataset = *session.dataset;
  if (auto unmet = analysis::requirements_message(*analysis, dataset))
    return ca::make_control_error(ca::ErrorCode::UnsupportedCapability,
                                  fmt::format("`{}` {}", args.analysis, *unmet), false, "analysis");
  for (auto const& spec : analysis->params()) {
    // Parameters of other kinds hold no nodes to compare with the scope.
    if (spec.kind != analysis::ParamKind::NodeIds) continue;
    const std::string path = "parameters." + spec.name;
    auto nodes = analysis::param_node_ids(*params, dataset, spec.name);
    if (!nodes) return invalid(nodes.error().display(), path);
    if (nodes->empty()) return invalid("give at least one node ID", path);
    auto const& node_set = (*scope)->node_set;
    // Without a node set the scope covers every node, so there is nothing to test.
    if (!node_set) continue;
    // The length is tested first so that the bitset is not asked beyond its end: with a length of
    // 10, node 12 is refused without a lookup.
    for (auto node : *nodes)
      if (node >= node_set->len || !analysis::bitset_contains(*node_set, node))
        return ca::make_control_error(
            ca::ErrorCode::ScopeMismatch,
            fmt::format("node `{}` is not in scope {}", store::node_id_text(dataset, node), (*scope)->scope_id), false, path);
  }

  std::string result_name;
  if (args.result_name) {
    if (auto refused = check_name(*args.result_name, "result_name")) return *refused;
    result_name = *args.result_name;
  } else {
    // A generated name goes through the same test for being in use as a chosen one.
    result_name = fmt::format("{}-agent-{}", args.analysis, ca::random_hex(2));
  }
  // Done before the test below, or the name of a run that ended without storing a result would
  // still count as taken.
  release_finished_names(service);
  // The folder test finds stored results, the reservation finds runs that are queued or running
  // and may have no folder yet, and the twin test finds hidden results whose names differ by case.
  if (result_folder_exists(dataset, result_name) || service.agent_result_names.contains(result_name) ||
      withheld_case_twin(dataset, result_name, Withholding(dataset, profile)))
    return ca::make_control_error(ca::ErrorCode::OutputExists,
                                  fmt::format("the result name `{}` is in use; agent runs never overwrite", result_name),
                                  false, "result_name", "Choose another name, or omit result_name for a unique one.");

  std::optional<std::uint64_t> memory_bytes;
  std::optional<double> wall_seconds;
  if (args.limits) {
    if (args.limits->memory_bytes) {
      memory_bytes = parse_byte_count(*args.limits->memory_bytes);
      if (!memory_bytes) return invalid("a decimal byte count", "limits.memory_bytes");
      // A request equal to the profile's maximum is allowed.
      if (*memory_bytes > profile.max_memory_bytes)
        return ca::memory_limit_error(profile.max_memory_bytes, "limits.memory_bytes");
    }
    if (args.limits->wall_seconds) {
      wall_seconds = *args.limits->wall_seconds;
      // isfinite is needed beside the sign test: infinity is greater than 0, and NaN <= 0 is
      // false, so both would otherwise pass.
      if (!std::isfinite(*wall_seconds) || *wall_seconds <= 0) return invalid("a positive number", "limits.wall_seconds");
    }
  }

  // Every check passed: the run becomes a queued job.
  const std::string job_id = "job_" + ca::random_hex(6);
  // The analysis and result names come from the agent, and the label is shown to the user, so the
  // text is passed through agent_text_for_people first.
  const std::string label = agent_text_for_people(fmt::format("agent: {} → {}", args.analysis, result_name));
  core::JobHandle handle = core::new_job_handle(label);
  JobRecord record;
  record.job_id = job_id;
  record.session_id = session.session_id;
  record.kind = "analysis";
  record.label = label;
  // The table's record and the queue's handle get the same cancel flag, so a cancel through the
  // table can reach the run.
  record.cancel_flag = handle.cancel;
  service.jobs->insert_job(std::move(record));
  // Reserved after the job is in the table, because release_finished_names drops a name whose job
  // the table does not know.
  service.agent_result_names.emplace(result_name, job_id);

  // A limit below the service's gets a budget of its own; otherwise the run draws on the shared
  // one. With a service limit of 8 GiB, asking for 2 GiB makes a new 2 GiB budget, while asking
  // for 8 GiB or nothing uses the service's.
  core::MemoryBudget budget = memory_bytes && *memory_bytes < core::budget_limit(service.memory_budget)
                                  ? core::new_memory_budget(*memory_bytes)
                                  : service.memory_budget;
  // Filled in now and not at launch, because the job may wait in the queue while the session
  // changes. The scope handle is moved in here, so later code uses args.scope_id.
  RunPackage package;
  package.wall_seconds = wall_seconds;
  package.job_id = job_id;
  package.session_id = session.session_id;
  package.result_name = result_name;
  package.dataset = session.dataset;
  package.scope = std::move(*scope);
  package.analysis = analysis;
  package.params = *params;
  package.without_weights = without_weights;
  package.budget = std::move(budget);
  package.jobs = service.jobs;
  package.completion = service.completion_sender;
  package.wake = service.wake;
  auto shared = std::make_shared<RunPackage>(std::move(package));
  auto launcher = [shared](core::JobHandle job) {
    // Moves the contents out, so the launcher can start the run once; a second call would find an
    // emptied package. Progress and cancel are taken from the job handed over at launch.
    RunPackage run = std::move(*shared);
    run.progress = job.progress;
    run.cancel = job.cancel;
    (void)launch_analysis_thread(std::move(run));
  };
  service.heavy_jobs.push_back(HeavyJobEntry{job_id, std::move(launcher), handle});
  start_next_heavy_job(service, host);

  host.notify(fmt::format("Agent started {}", label));
  record_activity(service, label);

  ca::JobStarted started;
  started.job_id = job_id;
  // Read after start_next_heavy_job, so the answer can already show a state later than Queued.
  started.state = service.jobs->job_state(job_id).value_or(ca::JobStateName::Queued);
  started.kind = "analysis";
  started.scope_id = args.scope_id;
  started.result_name = result_name;
  // These are the parameters as parsed and not the agent's raw input, so the agent sees what the
  // run works with.
  started.parameters = params_value(*params);
  started.next = ca::NextCall{"orbel_jobs", {job_id}, kJobsPollMs};
  return ToolSuccess{json::to_value(started), {}};
}

ToolOutcome jobs(ServiceReads const& service, CallContext const& call, ca::Profile const& profile,
                 ca::JobsArgs const& args) {
  // 5000 is accepted and 5001 refused; an absent value counts as 0.
  if (args.wait_ms && *args.wait_ms > kMaxJobsWaitMs)
    return invalid(fmt::format("wait_ms is 0–{}", kMaxJobsWaitMs), "wait_ms");
  const std::uint64_t wait_ms = args.wait_ms.value_or(0);
  if (!service.session) return no_dataset_error();
  const std::string session_id = service.session->session_id;
  // An empty list cannot be told apart from an absent one once decoded: both
  // list the session's newest jobs.
  std::optional<std::vector<std::string>> job_ids;
  if (!args.job_ids.empty()) job_ids = args.job_ids;
  // Ids that were named are looked up before a thread is started, so an unknown one is refused at
  // once and not after the wait.
  if (job_ids) {
    auto listed = service.jobs->list_jobs(session_id, job_ids);
    if (!listed) return no_job_error(listed.error(), "job_ids");
  }
  auto table = service.jobs;
  auto reply = reply_context(service, call);
  // A finished job's result is judged as the results listing judges it, by
  // the profile in force (one made stricter since the run, too).
  OutputsWithheld withheld;
  // With nothing hidden, both callbacks stay unset.
  if (!profile.hidden_fields.empty()) {
    // The callbacks run on the waiting thread after this call has returned, so they capture the
    // dataset handle and the hidden fields by value and build the Withholding anew each time.
    withheld.result = [dataset = service.session->dataset, hidden = profile.hidden_fields](std::string_view name) {
      return Withholding(*dataset, hidden).result_named(name);
    };
    withheld.artifact = [dataset = service.session->dataset, profile, artifacts = service.artifacts,
                         session_id](std::string_view id) {
      auto stored = read_artifact_info(artifacts, id, session_id);
      // An artifact whose description cannot be read is not reported as withheld.
      return stored && preview_withheld(dataset.get(), profile, *stored);
    };
  }
  if (!spawn_detached_thread("agent-jobs", [wait_ms, table, session_id, job_ids, reply, withheld] {
        wait_jobs_thread(wait_ms, table, session_id, job_ids, reply, withheld);
      }))
    return thread_failure();
  return ToolDeferred{};
}

ToolOutcome job_cancel(ControlService& service, ca::JobCancelArgs const& args) {
  if (!service.session) return no_dataset_error();
  // A job of another session gets the same answer as one that does not exist, so the reply does
  // not reveal it.
  if (job_in_session(*service.jobs, args.job_id, service.session->session_id) != JobPlace::ThisSession)
    return no_job_error(args.job_id, "job_id");
  // Read before cancelling, because afterwards a job that was waiting cannot be told from one that
  // was running.
  const bool was_queued = service.jobs->job_state(args.job_id) == ca::JobStateName::Queued;
  auto state = service.jobs->cancel_job(args.job_id);
  if (!state) return no_job_error(args.job_id, "job_id");
  // A job cancelled while it waited has no thread to tidy up after it, so its queue entry and
  // reserved name are removed here. A run already under way keeps its name until
  // release_finished_names finds it ended.
  if (was_queued && job_state_finished(*state)) {
    std::erase_if(service.heavy_jobs, [&](HeavyJobEntry const& e) { return e.job_id == args.job_id; });
    std::erase_if(service.previews, [&](PendingPreview const& p) { return p.job_id == args.job_id; });
    std::erase_if(service.agent_result_names, [&](auto const& entry) { return entry.second == args.job_id; });
  }
  record_activity(service, fmt::format("cancel requested for {}", args.job_id));
  return ToolSuccess{json::to_value(ca::JobCancelData{args.job_id, *state}), {}};
}

}  // namespace orbel::control
