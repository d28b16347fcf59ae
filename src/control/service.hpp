#pragma once
// The control service of one window: it answers agents on the window's UI
// thread. Connection threads only queue AgentCall records and wake the
// window; once per frame the window calls handle_agent_requests with its
// AgentHost, and the service keeps the session of the open dataset, checks
// each call (decoding, access, session, dataset, idempotency), runs its tool,
// answers it and keeps a receipt of calls that carried an operation_id. It
// also publishes finished analyses, starts queued analyses one at a time,
// stores the previews the window rendered, and switches agent access on and
// off for a profile.
//
// Only the UI thread touches the service; what other threads share (the call
// queue, the completion channel, the profile table, the job table, the scope
// tables, the artifact store and the wake callback) has its own guard.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "control/agent_call.hpp"
#include "control/agent_host.hpp"
#include "control/artifact_store.hpp"
#include "control/jobs.hpp"
#include "control/journal.hpp"
#include "control/profile_table.hpp"
#include "control/read_snapshot.hpp"
#include "control/scope.hpp"
#include "control/server.hpp"
#include "control/view_edits.hpp"
#include "control_api/envelope.hpp"
#include "control_api/error.hpp"
#include "control_api/profile.hpp"
#include "core/budget.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/json/value.hpp"
#include "store/dataset.hpp"

namespace orbel::control {

inline constexpr std::string_view kServiceHost = "desktop";
inline constexpr std::string_view kServiceBuildVersion = "1.4.0";
inline constexpr std::size_t kRecentActivityKeep = 40;
inline constexpr std::size_t kAgentTextLimit = 512;  // characters of agent text shown to people
inline constexpr std::uint64_t kPreviewLifetimeSeconds = 86'400;
inline constexpr std::string_view kClosingMessage = "Orbel is closing";
inline constexpr std::string_view kDatasetClosedMessage = "the dataset was closed in Orbel";
inline constexpr std::string_view kAccessDisabledMessage = "agent access was disabled";

// An analysis run waiting for its turn: started with its handle by the launcher.
struct HeavyJobEntry {
  std::string job_id;
  std::function<void(core::JobHandle)> launcher;
  core::JobHandle handle;
};

// A preview the window still has to render.
struct PendingPreview {
  std::string job_id;
  std::string session_id;
  JobClock::time_point requested = JobClock::now();
  std::uint64_t view_revision = 0;
  std::uint32_t longest_side = 0;  // pixels
  std::string profile_name;        // of the requesting connection
  // What the image is made from (withheld.hpp view_made_from): the render
  // refuses a revision other than the one asked about, so this is the view drawn.
  std::vector<std::string> made_from;
};

// The rendered preview: PNG bytes, size, and what the renderer reports about it.
struct PreviewImage {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  json::Value metadata;
};
using PreviewRender = std::variant<PreviewImage, control_api::ControlError>;

// Present while a dataset is open in the window: the session as read-only
// calls see it (session_reads.hpp) and the agents' edits it keeps for undo.
struct AgentSession : SessionRecord {
  std::vector<AgentTransaction> edits;  // oldest first, at most kAgentHistoryKeep
};

struct RecentActivity {
  std::chrono::steady_clock::time_point at;
  std::string text;
};

// Dropping the service interrupts the open session's unfinished jobs ("Orbel
// is closing"), stops the server and closes the call queue, so calls still
// queued are answered NOT_READY by their connections at once.
struct ControlService {
  ControlService() = default;
  ControlService(ControlService const&) = delete;
  ControlService& operator=(ControlService const&) = delete;
  ~ControlService();

  CallSender call_sender;
  CallReceiver calls;
  CompletionSender completion_sender;
  core::QueueReceiver<CompletionMessage> completions;
  std::string instance_id;  // 16 lower-case hexadecimal digits
  std::deque<HeavyJobEntry> heavy_jobs;
  std::vector<PendingPreview> previews;
  std::deque<RecentActivity> recent_activity;  // oldest first
  std::optional<AgentSession> session;
  std::optional<ServerHandle> server;
  std::optional<std::string> running_heavy_job;
  // Result names reserved by unfinished agent runs (name → job_id), so two
  // runs never aim at one name; an entry goes when its job ends.
  std::map<std::string, std::string, std::less<>> agent_result_names;
  Journal journal;
  std::optional<std::string> last_client;  // cut and escaped
  std::set<std::string, std::less<>> ended_sessions;
  std::shared_ptr<ProfileTable> profiles = std::make_shared<ProfileTable>();
  std::function<void()> wake;
  std::shared_ptr<JobTable> jobs = std::make_shared<JobTable>();
  core::MemoryBudget memory_budget{0};  // the profile's cap at creation
  ArtifactStore artifacts;
  std::uint64_t process_start_unix = 0;
  std::uint64_t session_counter = 0;
  // Where read-only calls find what the window last published for them,
  // and what that publication was taken at.
  std::shared_ptr<ReadDesk> reads = std::make_shared<ReadDesk>();
  std::optional<ReadMarks> published;
};

// Opens the journal and the artifact store under the profile's name, draws
// the instance id and puts the profile into the table; starts no server.
std::unique_ptr<ControlService> new_control_service(control_api::Profile const& profile, std::function<void()> wake);

// What apply_profile did besides saving the profile.
struct ProfileApplied {
  // Switching off replaced the credential, so old clients cannot come back.
  bool credential_replaced = false;
  // Why it was not, when switching off could not replace it.
  std::string credential_error;
};

// Saves the profile (its failure changes nothing), puts it into the table and
// makes the window follow it: on, a credential exists (created only when none
// can be read) and the server listens; off, the server stops, the credential
// is replaced and waiting analyses are cancelled.
core::Result<ProfileApplied> apply_profile(ControlService& service, control_api::Profile const& profile);

// What one servicing pass did. `handled`: an analysis was published or a
// call was taken (the value as a bool). `changed`: something a window shows
// changed with it (the session, the view or catalog revision, the queued
// previews or analyses, the recent activity): only then need the window draw
// again. Calls that only read are answered without costing a frame, so an
// agent's stream of reads is not held to the window's frame rate.
struct AgentPass {
  bool handled = false;
  bool changed = false;
  explicit operator bool() const { return handled; }
};

// One servicing pass: session bookkeeping, finished analyses published, the
// next queued analysis started, then the calls queued when the pass began.
AgentPass handle_agent_requests(ControlService& service, AgentHost& host);

// Ends the session when its dataset went away or was replaced, opens one for
// a newly opened dataset, and raises view_revision when the view changed.
void sync_session(ControlService& service, AgentHost& host);
// The hidden fields of `profile` that `dataset` does not have (they hide
// nothing), one warning each; logged when a session opens and told in the
// sessions answer, where doctor reports them.
std::vector<std::string> hidden_field_warnings(control_api::Profile const& profile, store::Dataset const& dataset);

control_api::EnvelopeContext session_context(ControlService const& service);
control_api::EnvelopeContext session_context(SessionRecord const* session);
// What read-only calls read of the service now.
ServiceReads service_reads(ControlService const& service);
// Publishes what read-only calls answer from, as the window is now, when the
// read desk is open; `served` says that a call the desk counted was carried
// out first.
void publish_reads(ControlService& service, AgentHost& host, bool served = false);
// The failure envelope with the session's context, as a value (null when it
// cannot be turned into one).
json::Value failure_envelope(std::string_view request_id, ControlService const& service,
                             control_api::ControlError error);

// Keeps the newest 40 entries.
void record_activity(ControlService& service, std::string text);

// Starts the next queued analysis unless one is running.
void start_next_heavy_job(ControlService& service, AgentHost& host);

// The window rendered a pending preview (or could not): the image is stored as
// an artifact and the job completed with it, or the job fails with the error.
// An outcome for a preview no longer pending is dropped.
void finish_preview(ControlService& service, std::string_view job_id, PreviewRender outcome);

// Agent text as people see it: at most 512 characters, control characters
// escaped.
std::string agent_text_for_people(std::string_view text);

}  // namespace orbel::control
