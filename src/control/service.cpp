/*
 * Serves agent calls on the window's own thread, one pass of handle_agent_requests at a time. A
 * pass brings the session in line with the host's dataset, takes in finished analyses, starts a
 * waiting heavy job and then answers the calls queued so far. A call is parsed, judged by the
 * current profile and session, looked up in the journal if it carries an operation_id, dispatched
 * and wrapped in an envelope. Read-only calls follow a shorter path that works equally on live
 * state or on a published snapshot. Switching a profile on or off starts or stops the listening
 * server, and all of it shares the state held in ControlService.
 */
#include "control/service.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "analysis/edge_selector.hpp"
#include "analysis/result.hpp"
#include "control/args_digest.hpp"
#include "control/connection.hpp"
#include "control/dispatch.hpp"
#include "control/fingerprint.hpp"
#include "control/query.hpp"
#include "control/server.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/journal.hpp"
#include "control_api/request.hpp"
#include "control_api/tool_table.hpp"
#include "store/manifest.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"

namespace orbel::control {

namespace ca = control_api;

// Names from both schemas go into one list, so a hidden name is judged against node and edge
// fields together.
std::vector<std::string> hidden_field_warnings(ca::Profile const& profile, store::Dataset const& dataset) {
  std::vector<std::string> fields;
  for (auto const* schema : {&dataset.manifest().nodes, &dataset.manifest().edges})
    for (auto const& f : schema->fields) fields.push_back(f.name);
  return ca::hidden_field_warnings(profile, fields);
}

namespace {

// The tools whose calls may carry an operation_id for the journal.
constexpr std::array<std::string_view, 6> kJournalledTools = {
    "orbel_analysis_run", "orbel_job_cancel", "orbel_view_apply",
    "orbel_view_frame",   "orbel_view_save",  "orbel_view_undo",
};

bool journalled(std::string_view tool) { return std::ranges::find(kJournalledTools, tool) != kJournalledTools.end(); }

// The session_id the call names (orbel_capabilities and orbel_sessions may
// name none).
std::optional<std::string> named_session(ca::Request const& request) {
  // The lambda compiles only while each request type has a session_id member. Building the
  // optional explicitly gives one return type whether that member is a plain string or already an
  // optional.
  return std::visit([](auto const& args) { return std::optional<std::string>(args.session_id); }, request);
}

bool session_optional(ca::Request const& request) {
  return std::holds_alternative<ca::CapabilitiesArgs>(request) || std::holds_alternative<ca::SessionsArgs>(request);
}

// Gives 0 when the clock yields no value, so a receipt or an artifact is then dated at the epoch
// instead of failing.
std::uint64_t now_unix() { return unix_now_seconds().value_or(0); }

// The outcome of the send is ignored: a caller that has gone must not disturb the rest of the
// pass.
void send_value(ReplySender const& reply, json::Value value) { (void)reply.send(std::move(value)); }

// The job's stored answer for a finished analysis. A missing id, status detail or time is written
// as an empty value under its usual key, so the set of keys stays the same for each result.
json::Value published_value(CompletionMessage const& message) {
  auto const& meta = message.result.meta;
  json::Object o;
  // The id is worked out from the dataset, so a message that carries none gets an empty result_id.
  auto id = message.dataset ? published_result_id(*message.dataset, message.result_name) : std::nullopt;
  o.set("result_id", id ? json::Value(*id) : json::Value());
  o.set("name", message.result_name);
  o.set("analysis", meta.analysis);
  o.set("result_status", std::string(ca::result_info_status(meta.status)));
  auto detail = result_status_detail(meta.status);
  o.set("status_detail", detail ? json::Value(*detail) : json::Value());
  o.set("scope", meta.scope);
  o.set("edges", analysis::describe_edge_selection(meta.edges));
  json::Value::Array columns;
  for (auto const& c : meta.columns) {
    json::Object col;
    col.set("name", c.name);
    col.set("entity", std::string(analysis::column_entity_text(c.entity)));
    col.set("description", c.description);
    columns.emplace_back(std::move(col));
  }
  o.set("columns", std::move(columns));
  o.set("stats", stats_value(meta));
  o.set("parameters", meta.parameters);
  // JSON has no form for NaN or infinity, hence the test before the number is written.
  o.set("wall_seconds", std::isfinite(meta.wall_seconds) ? json::Value(meta.wall_seconds) : json::Value());
  return json::Value(std::move(o));
}

// Closes the job of a finished analysis, whichever session it came from, and tells the host and
// the session only if that session is still the open one.
void publish(ControlService& service, AgentHost& host, CompletionMessage message) {
  auto value = published_value(message);
  const std::string status(ca::result_info_status(message.result.meta.status));
  std::optional<std::string> warning;
  // A status other than "completed" still completes the job; the warning is what tells the agent
  // that the result needs a closer look.
  if (status != "completed") warning = fmt::format("the result is {}: check status_detail before using it", status);
  service.jobs->complete_job(message.job_id, std::move(value), std::move(warning));
  record_activity(service, fmt::format("analysis `{}` published", agent_text_for_people(message.result_name)));
  // Frees the slot at once, so the start_next_heavy_job call that follows the completions in the
  // same pass can launch the next analysis.
  if (service.running_heavy_job == message.job_id) service.running_heavy_job.reset();
  // An analysis may outlast its dataset. If its session was ses_x_1 and ses_x_2 is open now, the
  // host is not told of the result and the new session's catalog_revision stays put.
  if (service.session && service.session->session_id == message.session_id) {
    host.result_stored(message.result_name);
    service.session->catalog_revision += 1;
  }
}

// Needs an open session, which sync_session checks before calling. The session is moved out first,
// so the service already has none while its jobs are interrupted. Dropping its previews makes a
// later finish_preview find nothing and return, and keeping the id lets check_call tell an ended
// session from an unknown one.
void end_session(ControlService& service) {
  auto session = std::move(*service.session);
  service.session.reset();
  service.jobs->interrupt_session_jobs(session.session_id, kDatasetClosedMessage);
  std::erase_if(service.previews, [&](PendingPreview const& p) { return p.session_id == session.session_id; });
  service.ended_sessions.insert(session.session_id);
}

// The counter is raised before it is used, so with a counter of 4 the new id ends in _5. Replacing
// a dataset therefore gives a new id, and handles of the old session are not mistaken for the new
// one's.
void open_session(ControlService& service, AgentHost& host, store::DatasetHandle dataset) {
  service.session_counter += 1;
  AgentSession session;
  session.session_id = fmt::format("ses_{}_{}", service.instance_id, service.session_counter);
  session.dataset_fingerprint = dataset_fingerprint(*dataset);
  // Moved only after the fingerprint has been taken, since that reads through the same handle.
  session.dataset = std::move(dataset);
  // A hidden field that this dataset does not have hides nothing; the user
  // hears of it (a misspelt name would leave the real field served).
  for (auto const& name : service.profiles->names())
    if (auto profile = service.profiles->find(name); profile && profile->enabled)
      for (auto const& warning : hidden_field_warnings(*profile, *session.dataset))
        core::log_message(core::LogLevel::Warn, kServerLogTarget, fmt::format("profile `{}`: {}", name, warning));
  // Comes after the warnings, which still read the dataset through the local session.
  service.session.emplace(std::move(session));
  (void)host.take_view_change();  // the view at opening is the baseline
}

// The call's refusal before its tool runs, if any: the current profile entry,
// the access level, the session named and the dataset the profile admits.
std::optional<ca::ControlError> check_call(SessionRecord const* session,
                                           std::set<std::string, std::less<>> const& ended_sessions,
                                           AgentCall const& call, ca::Request const& request,
                                           ProfileEntry const& profile) {
  // The order of the checks decides which refusal is heard: a missing or disabled profile gets the
  // same answer whatever tool or session the call names.
  if (!profile || !profile->enabled) return profile_refused(call.profile_name);
  if (auto admitted = ca::admit_tool(*profile, call.tool); !admitted) return admitted.error();
  auto sid = named_session(request);
  if (!sid) return std::nullopt;
  if (session && *sid == session->session_id) {
    if (!ca::profile_admits_dataset(*profile, session->dataset->manifest().dataset_id))
      return ca::dataset_not_authorized_error();
    return std::nullopt;
  }
  // Tested before session_optional, so an ended id is refused even for the two tools that need no
  // session.
  if (ended_sessions.contains(*sid))
    return ca::make_control_error(ca::ErrorCode::HandleExpired, "that session ended (the dataset was closed or replaced)",
                                  false, "session_id", "Call orbel_sessions and pick the current session.");
  // Reached with an id that is neither current nor ended; these two tools go on regardless, the
  // others get NoSession.
  if (session_optional(request)) return std::nullopt;
  return ca::make_control_error(ca::ErrorCode::NoSession, fmt::format("no session {}", ca::quoted_text(*sid)), false,
                                "session_id",
                                "Call orbel_sessions for current session IDs.");
}

// Takes the session record rather than the service, so serve_read can use it with a snapshot's
// session. A null session leaves the session fields of the context unset.
json::Value failure_value(std::string_view request_id, SessionRecord const* session, ca::ControlError error) {
  return ca::envelope_to_value(ca::error_envelope(request_id, session_context(session), std::move(error)));
}

// The success envelope around the tool's data; the data tree is moved into
// the written envelope rather than copied by the record writer: answers of
// inspect can be large.
json::Value success_value(std::string_view request_id, SessionRecord const* session, ToolSuccess success) {
  auto envelope = ca::success_envelope(request_id, session_context(session), json::Value());
  envelope.warnings = std::move(success.warnings);
  json::Value value = ca::envelope_to_value(envelope);
  // Puts the real data in place of the empty value the envelope was built with. If the envelope
  // could not be turned into an object there is nothing to put it in, and the value goes out as it
  // is.
  if (auto* members = value.as_object()) members->set("data", std::move(success.data));
  return value;
}

// The pointer leads into service.session and dies when that is reset or replaced. Ask again after
// sync_session rather than keeping an earlier one.
SessionRecord const* record_of(ControlService const& service) {
  return service.session ? &*service.session : nullptr;
}

// The call's answer, none when a thread of its own sends it.
std::optional<json::Value> answer_call(ControlService& service, AgentHost& host, AgentCall const& call) {
  // Parses, checks, consults the journal, runs the tool and records the receipt, in that order;
  // each step before the tool can end the call without side effects of the tool.
  auto request = ca::parse_request(call.tool, call.args);
  if (!request) return failure_envelope(call.request_id, service, request.error());
  // Judged by the table's current entry, not the copy taken at the handshake:
  // a profile switched off or lowered meanwhile applies at once.
  ProfileEntry profile = service.profiles->find(call.profile_name);
  if (auto refused = check_call(record_of(service), service.ended_sessions, call, *request, profile))
    return failure_envelope(call.request_id, service, std::move(*refused));

  // Set only for a journalled tool that came with an operation_id and has no earlier answer. While
  // it is empty no receipt is written, and sending the call again runs the tool again.
  std::optional<std::pair<std::string, std::string>> receipt_key;  // operation_id, args_hash
  if (journalled(call.tool)) {
    const json::Value* op = call.args.find("operation_id");
    if (op && op->as_string()) {
      std::string hash = args_digest(call.tool, call.args);
      // Three outcomes: an error refuses the call, a stored answer is returned without running the
      // tool, and nothing found means a first run whose key is kept for the receipt. Since
      // check_call has passed by now, a profile switched off meanwhile gets no stored answer
      // either.
      auto found = journal_lookup(service.journal, *op->as_string(), hash);
      if (!found) return failure_envelope(call.request_id, service, found.error());
      if (*found) return std::move(**found);
      receipt_key.emplace(*op->as_string(), std::move(hash));
    }
  }

  CallContext context{call.request_id, call.reply};
  ToolOutcome outcome = dispatch_tool(service, host, context, profile, *request);
  // The tool may have changed the view or the dataset. Syncing before the envelope is built lets
  // the answer and the receipt carry the session and view revision as they are after the call.
  sync_session(service, host);

  // The tool's own thread answers through the reply sender in the context. No receipt is recorded
  // here for such a call.
  if (std::holds_alternative<ToolDeferred>(outcome)) return std::nullopt;
  // Failures leave before the receipt is written, so the same operation_id can be tried again.
  if (auto* error = std::get_if<ca::ControlError>(&outcome)) {
    // A revision the tool set itself is kept; otherwise the agent learns the current one.
    if (!error->current_view_revision && service.session)
      error->current_view_revision = service.session->view_revision;
    return failure_envelope(call.request_id, service, std::move(*error));
  }
  json::Value value = success_value(call.request_id, record_of(service), std::move(std::get<ToolSuccess>(outcome)));
  if (receipt_key) {
    ca::Receipt receipt;
    receipt.t = now_unix();
    receipt.operation_id = receipt_key->first;
    receipt.tool = call.tool;
    receipt.args_hash = receipt_key->second;
    if (service.session) {
      receipt.session_id = service.session->session_id;
      receipt.dataset_fingerprint = service.session->dataset_fingerprint;
    }
    // Copied, because the same value is still returned to the caller below.
    receipt.response = value;
    // The client's name is text from outside, so control characters are escaped before it is kept.
    receipt.actor = fmt::format("{} via {}", call.profile_name, agent_text_for_people(call.client));
    // Recorded before the answer is handed back for sending, so a caller that has its answer and
    // repeats the call is looked up against this receipt.
    journal_record(service.journal, std::move(receipt));
  }
  return value;
}

// A read-only call that arrives through the queue is answered from the live service and leaves the
// published snapshot alone; other calls go through answer_call and are followed by a new snapshot.
void serve_call(ControlService& service, AgentHost& host, AgentCall call) {
  service.last_client = agent_text_for_people(call.client);
  if (answered_from_snapshot(call.tool)) {
    // Read before the call is moved into serve_read.
    const bool counted = call.counted;
    serve_read(service_reads(service), host, std::move(call));
    service.reads->served(counted, nullptr);
    return;
  }
  auto value = answer_call(service, host, call);
  // What the call changed is published before its answer goes out, so the
  // caller's next read, wherever it is answered, sees it.
  publish_reads(service, host, call.counted);
  if (value) send_value(call.reply, std::move(*value));
}

}  // namespace

// The order matters: reads are closed and the session's jobs interrupted while the connections
// still exist, then the server stops taking new calls, and only then are the queues closed and
// emptied.
ControlService::~ControlService() {
  reads->close();
  if (session) jobs->interrupt_session_jobs(session->session_id, kClosingMessage);
  if (server) stop_server(*server);
  // Dropping the handle runs stop_server once more, which returns at once because the server is
  // already marked stopped.
  server.reset();
  // Calls still queued are dropped with their reply channels: their
  // connections answer NOT_READY at once.
  calls.close();
  while (calls.try_receive()) {
  }
  completions.close();
}

// Sets up the queues, stores and identity but opens no socket; the server starts when
// apply_profile is given an enabled profile.
std::unique_ptr<ControlService> new_control_service(ca::Profile const& profile, std::function<void()> wake) {
  auto service = std::make_unique<ControlService>();
  auto [call_sender, call_receiver] = core::make_queue<AgentCall>();
  service->call_sender = std::move(call_sender);
  service->calls = std::move(call_receiver);
  auto [done_sender, done_receiver] = core::make_queue<CompletionMessage>();
  service->completion_sender = std::move(done_sender);
  service->completions = std::move(done_receiver);
  // start_server rejects an id that is not 16 lower-case hexadecimal digits, so this must keep
  // that form. The id also becomes part of each session id.
  service->instance_id = ca::random_hex(8);
  // The journal, the artifact store and the memory budget are set from this profile; apply_profile
  // does not touch them.
  service->journal = open_journal(profile.name);
  service->artifacts = open_artifact_store(profile.name);
  service->memory_budget = core::new_memory_budget(profile.max_memory_bytes);
  service->process_start_unix = now_unix();
  service->wake = std::move(wake);
  service->profiles->put(profile);
  return service;
}

// Saves first, so a failed save leaves the table and the server as they were. A later error, from
// the credential or the server start, is returned with the profile already saved and in force in
// the table.
core::Result<ProfileApplied> apply_profile(ControlService& service, ca::Profile const& profile) {
  if (auto saved = ca::save_profile(profile); !saved) return std::unexpected(saved.error());
  service.profiles->put_from_file(profile);
  ProfileApplied applied;
  if (profile.enabled) {
    // An existing credential is kept, so agents that hold it go on working when an enabled profile
    // is applied again. One is made only if none can be read or it is empty.
    auto stored = ca::read_credential(profile.name);
    if (!stored || stored->empty())
      if (auto made = ca::create_credential(profile.name); !made) return std::unexpected(made.error());
    // A running server needs no restart: it shares the profile table, which was updated above.
    if (service.server && service.server->listening()) return applied;
    ServerConfig config;
    config.calls = service.call_sender;
    config.instance_id = service.instance_id;
    config.host = std::string(kServiceHost);
    config.build_version = std::string(kServiceBuildVersion);
    config.profiles = service.profiles;
    config.wake = service.wake;
    config.process_start_unix = service.process_start_unix;
    config.reads = service.reads;
    auto started = start_server(std::move(config));
    if (!started) return std::unexpected(started.error());
    service.server.emplace(std::move(*started));
    service.reads->open();
    // With no marks kept, the comparison in the next pass cannot match, which forces a first
    // snapshot for the newly opened reads.
    service.published.reset();
    return applied;
  }
  if (service.server) {
    stop_server(*service.server);
    service.server.reset();
  }
  service.reads->close();
  // A failure to replace it is ignored, but reported, so the access panel
  // announces a revocation only when one happened.
  auto replaced = ca::create_credential(profile.name);
  applied.credential_replaced = replaced.has_value();
  if (!replaced) applied.credential_error = replaced.error().display();
  // Only jobs still waiting are cancelled in this loop; one that is already running is left to its
  // own course.
  for (auto& entry : service.heavy_jobs)
    if (service.jobs->job_state(entry.job_id) == ca::JobStateName::Queued)
      service.jobs->cancel_job_access_disabled(entry.job_id);
  service.heavy_jobs.clear();
  return applied;
}

// Makes the service's session match the host's dataset. Replacing one dataset by another ends the
// old session and opens the new one in a single call, and a call with nothing changed does
// nothing.
void sync_session(ControlService& service, AgentHost& host) {
  auto dataset = host.dataset();
  // Datasets are compared by object, not by content: the same data loaded again as another object
  // starts a new session.
  if (service.session && (!dataset || dataset.get() != service.session->dataset.get())) end_session(service);
  if (!service.session && dataset) open_session(service, host, std::move(dataset));
  // The change is taken from the host even when no session is open, so it cannot be counted later.
  // Several changes since the last call raise the revision by one.
  if (host.take_view_change() && service.session) service.session->view_revision += 1;
}

namespace {

// The session and its revisions, as both kinds of marks below keep them.
template <class Marks>
void mark_session(ControlService const& service, Marks& m) {
  // Without a session the marks keep their default values, which differ from those of an open
  // session.
  if (!service.session) return;
  m.session = service.session->session_id;
  m.view_revision = service.session->view_revision;
  m.catalog_revision = service.session->catalog_revision;
}

// What a snapshot's freshness is judged by. State that read-only tools answer from has to be
// reflected here, or a change to it alone would not cause a new snapshot.
ReadMarks read_marks(ControlService const& service, HostReads& host) {
  ReadMarks m;
  mark_session(service, m);
  // The size is enough because end_session adds ids and nothing here removes them.
  m.ended_sessions = service.ended_sessions.size();
  m.readiness = host.readiness();
  m.writer = host.holds_writer_lock();
  m.history = host.history_size();
  return m;
}

// What a window shows of the service, to tell whether a pass changed it.
struct ShownMarks {
  std::optional<std::string> session;
  std::uint64_t view_revision = 0;
  std::uint64_t catalog_revision = 0;
  std::size_t previews = 0;
  std::size_t heavy_jobs = 0;
  std::optional<std::string> running;
  std::size_t activity = 0;
  // Needed beside the count: once the list holds kRecentActivityKeep entries, a new one pushes out
  // the oldest and the count stays the same, while the newest entry's time moves on.
  std::chrono::steady_clock::time_point last_activity;
  std::optional<std::string> last_client;  // the access panel names it
  bool operator==(ShownMarks const&) const = default;
};

ShownMarks shown_marks(ControlService const& service) {
  ShownMarks m;
  mark_session(service, m);
  m.previews = service.previews.size();
  m.heavy_jobs = service.heavy_jobs.size();
  m.running = service.running_heavy_job;
  m.activity = service.recent_activity.size();
  if (!service.recent_activity.empty()) m.last_activity = service.recent_activity.back().at;
  m.last_client = service.last_client;
  return m;
}

}  // namespace

// One pass on the window's thread. The first member of the result tells whether a completion or a
// call was handled, the second whether something the window shows has changed.
AgentPass handle_agent_requests(ControlService& service, AgentHost& host) {
  // Taken before the first sync, so that a session opened or ended by it counts as a change.
  const ShownMarks before = shown_marks(service);
  sync_session(service, host);
  bool handled = false;
  // Finished analyses come before start_next_heavy_job, so a slot freed here is filled in the same
  // pass.
  while (auto message = service.completions.try_receive()) {
    handled = true;
    publish(service, host, std::move(*message));
  }
  start_next_heavy_job(service, host);
  if (auto client = service.reads->take_client()) service.last_client = std::move(*client);
  // What read-only calls answer from is published again when the window
  // changed since (the user's edits, a result published, readiness).
  if (service.reads->is_open() && service.published != read_marks(service, host)) publish_reads(service, host);
  // Only the calls queued when the pass starts: later ones wait for the next
  // pass (whose wake their connection already asked for), so a flood of calls
  // cannot hold the UI thread.
  std::vector<AgentCall> batch;
  while (auto call = service.calls.try_receive()) batch.push_back(std::move(*call));
  // At this point handled is true only if a completion was taken. Such a pass counts as a change
  // even if the marks come out equal, as they may when the result belongs to an ended session.
  bool published = handled;
  for (auto& call : batch) {
    handled = true;
    serve_call(service, host, std::move(call));
    // Run after each call, so the next one in the batch is checked against the session as it now
    // stands.
    sync_session(service, host);
  }
  return AgentPass{handled, published || shown_marks(service) != before};
}

ca::EnvelopeContext session_context(SessionRecord const* session) {
  ca::EnvelopeContext context;
  if (session) {
    context.session_id = session->session_id;
    context.dataset_fingerprint = session->dataset_fingerprint;
    context.view_revision = session->view_revision;
    context.catalog_revision = session->catalog_revision;
  }
  return context;
}

ca::EnvelopeContext session_context(ControlService const& service) { return session_context(record_of(service)); }

// The session is copied, cut down to its SessionRecord part, and so are the ended ids: later
// changes do not reach a snapshot built from them. The profile table stays shared, so a profile
// switched off still stops reads answered from an older snapshot.
ServiceReads service_reads(ControlService const& service) {
  ServiceReads reads;
  if (service.session) reads.session = static_cast<SessionRecord const&>(*service.session);
  reads.ended_sessions = service.ended_sessions;
  reads.instance_id = service.instance_id;
  reads.profiles = service.profiles;
  reads.jobs = service.jobs;
  reads.artifacts = service.artifacts;
  return reads;
}

// Reports the served call to the desk whether or not it is open; a closed desk gets a null
// snapshot.
void publish_reads(ControlService& service, AgentHost& host, bool served) {
  std::shared_ptr<const ReadSnapshot> snapshot;
  if (service.reads->is_open()) {
    // The marks are taken together with the snapshot, so the next pass republishes only if
    // something moved after this point.
    service.published = read_marks(service, host);
    snapshot = std::make_shared<const ReadSnapshot>(ReadSnapshot{service_reads(service), record_host(host)});
  }
  service.reads->served(served, std::move(snapshot));
}

// The read-only twin of answer_call: same parsing, checks and envelopes, but no journal and no
// sync. It uses nothing but its arguments, so it needs no access to the ControlService.
void serve_read(ServiceReads const& reads, HostReads& host, AgentCall call) {
  SessionRecord const* session = reads.session ? &*reads.session : nullptr;
  auto request = ca::parse_request(call.tool, call.args);
  if (!request) return send_value(call.reply, failure_value(call.request_id, session, request.error()));
  ProfileEntry profile = reads.profiles->find(call.profile_name);
  if (auto refused = check_call(session, reads.ended_sessions, call, *request, profile))
    return send_value(call.reply, failure_value(call.request_id, session, std::move(*refused)));
  CallContext context{call.request_id, call.reply};
  ToolOutcome outcome = dispatch_read_tool(reads, host, context, profile, *request);
  if (std::holds_alternative<ToolDeferred>(outcome)) return;
  if (auto* error = std::get_if<ca::ControlError>(&outcome)) {
    // This is the revision the read was answered at, which for a snapshot may be behind the
    // window's current one.
    if (!error->current_view_revision && session) error->current_view_revision = session->view_revision;
    return send_value(call.reply, failure_value(call.request_id, session, std::move(*error)));
  }
  send_value(call.reply, success_value(call.request_id, session, std::move(std::get<ToolSuccess>(outcome))));
}

json::Value failure_envelope(std::string_view request_id, ControlService const& service, ca::ControlError error) {
  return ca::envelope_to_value(ca::error_envelope(request_id, session_context(service), std::move(error)));
}

// Newest entries sit at the back, where shown_marks looks for the latest time; the oldest are
// dropped from the front.
void record_activity(ControlService& service, std::string text) {
  service.recent_activity.push_back({std::chrono::steady_clock::now(), std::move(text)});
  while (service.recent_activity.size() > kRecentActivityKeep) service.recent_activity.pop_front();
}

// Keeps at most one heavy job running and starts the others in the order they were queued. With A
// cancelled, B failing in its launcher and C sound, one call skips A, launches and clears B, and
// returns with C in the slot.
void start_next_heavy_job(ControlService& service, AgentHost& host) {
  if (service.running_heavy_job) {
    auto state = service.jobs->job_state(*service.running_heavy_job);
    // A job the table no longer knows has no state, so it falls through and frees the slot just as
    // a finished one does.
    if (state && !job_state_finished(*state)) return;  // one analysis at a time
    service.running_heavy_job.reset();
  }
  while (!service.heavy_jobs.empty()) {
    HeavyJobEntry entry = std::move(service.heavy_jobs.front());
    service.heavy_jobs.pop_front();
    if (service.jobs->job_state(entry.job_id) != ca::JobStateName::Queued) continue;  // cancelled meanwhile
    // Marked running before the launcher is called, so that a launcher that fails its job at once
    // has the last word on the state.
    service.jobs->mark_job_running(entry.job_id, entry.handle.progress, entry.handle.cancel);
    host.track_job(entry.handle);
    service.running_heavy_job = entry.job_id;
    entry.launcher(entry.handle);
    // A launcher that failed its job at once lets the next one start now.
    auto state = service.jobs->job_state(entry.job_id);
    if (state && !job_state_finished(*state)) return;
    service.running_heavy_job.reset();
  }
}

// Turns a rendered preview into a stored artifact and ends its job. The job_id must not view into
// the pending entry, because that entry is erased while the id is still in use.
void finish_preview(ControlService& service, std::string_view job_id, PreviewRender outcome) {
  auto it = std::ranges::find(service.previews, job_id, &PendingPreview::job_id);
  // The session ended meanwhile and took its previews with it; end_session has already interrupted
  // the job, so the outcome is dropped.
  if (it == service.previews.end()) return;
  PendingPreview request = std::move(*it);
  service.previews.erase(it);
  if (auto* error = std::get_if<ca::ControlError>(&outcome)) {
    service.jobs->fail_job_with_error(job_id, std::move(*error));
    return;
  }
  auto& image = std::get<PreviewImage>(outcome);
  // Read once, so the created text, the expiry and created_unix all rest on the same second.
  const std::uint64_t created = now_unix();
  ca::StoredArtifact artifact;
  artifact.info.artifact_id = "art_" + ca::random_hex(8);
  artifact.info.kind = "workbench_preview";
  artifact.info.media_type = "image/png";
  artifact.info.bytes = image.png.size();
  artifact.info.width = image.width;
  artifact.info.height = image.height;
  artifact.info.created = timestamp_text(created);
  artifact.info.expires = timestamp_text(created + kPreviewLifetimeSeconds);
  artifact.info.provenance = std::move(image.metadata);
  artifact.session_id = request.session_id;
  artifact.created_unix = created;
  artifact.made_from = std::move(request.made_from);
  if (auto stored = store_artifact(service.artifacts, artifact, image.png); !stored) {
    // The image was rendered but not kept: the storage error goes to complete_preview_job in place
    // of an artifact, whereas a failed render goes through fail_job_with_error.
    service.jobs->complete_preview_job(job_id, stored.error());
    return;
  }
  service.jobs->complete_preview_job(job_id,
                                     PreviewStored{artifact.info.artifact_id, json::to_value(artifact.info)});
}

// Makes agent-supplied text fit for one line of display. Clipping comes before escaping, so an
// escape is not cut in half, but the result can be longer than the clipped text.
std::string agent_text_for_people(std::string_view text) {
  std::string clipped = clip_text(text);
  std::string out;
  out.reserve(clipped.size());
  // Bytes are read as unsigned: where char is signed, the bytes of non-ASCII UTF-8 characters
  // would be negative, fall below 0x20 and be escaped.
  for (unsigned char c : clipped) {
    if (c < 0x20 || c == 0x7f) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += fmt::format("\\u{{{:x}}}", unsigned(c));
      }
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace orbel::control
