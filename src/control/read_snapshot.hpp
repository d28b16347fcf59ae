#pragma once
// Read-only calls answered without waiting for the window's frame.
//
// The window answers agents once per frame, and a frame that draws a large
// graph in software takes seconds. So after each call it carries out, and at
// each servicing pass that saw the window change, it publishes a ReadSnapshot:
// everything the read-only tools answer from (the session, the service's
// shared tables and what HostReads gave), taken on the window's thread and
// never changed afterwards. A connection answers a read-only call from the
// latest snapshot on a thread of its own, but only while every call queued
// before it has been carried out and its snapshot published: a read queued
// behind an edit waits for the window and sees the edit, and no answer is
// older than one a client was already given. Reads answered either way go
// through one function (serve_read) with the same checks and the same masks.
//
// Which calls still wait for the window: scope_create (the display and
// selection node masks are the window's, and it makes a scope), previews
// (pixels only a frame draws), and every call that changes something.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "control/agent_call.hpp"
#include "control/agent_host.hpp"
#include "control/artifact_store.hpp"
#include "control/jobs.hpp"
#include "control/profile_table.hpp"
#include "control/scope.hpp"
#include "control_api/session_answers.hpp"
#include "store/dataset.hpp"

namespace orbel::control {

// The open dataset's session, as read-only calls see it.
struct SessionRecord {
  std::string session_id;  // "ses_<instance id>_<counter>"
  std::string dataset_fingerprint;
  store::DatasetHandle dataset;
  std::shared_ptr<ScopeTable> scopes = std::make_shared<ScopeTable>();
  std::uint64_t view_revision = 1;
  std::uint64_t catalog_revision = 1;
};

// What read-only calls read of the service: the tables it shares with other
// threads are shared, the rest copied.
struct ServiceReads {
  std::optional<SessionRecord> session;
  std::set<std::string, std::less<>> ended_sessions;
  std::string instance_id;
  std::shared_ptr<ProfileTable> profiles;
  std::shared_ptr<JobTable> jobs;
  ArtifactStore artifacts;
};

// What HostReads gave when the snapshot was taken.
struct RecordedHost {
  std::string host_kind;
  std::optional<control_api::ViewState> view_state;
  control_api::Readiness readiness;
  std::optional<std::string> label_field;
  std::vector<HostLayoutEntry> layouts;
  std::vector<HistoryLine> history;
  ViewOrigins origins;
  bool writer = false;
};
RecordedHost record_host(HostReads& live);

// HostReads over a record: each read answers a copy, so any number of
// threads may read one record at once.
class RecordedReads final : public HostReads {
 public:
  explicit RecordedReads(RecordedHost const& record) : r_(record) {}
  std::string host_kind() override { return r_.host_kind; }
  std::optional<control_api::ViewState> view_state() override { return r_.view_state; }
  control_api::Readiness readiness() override { return r_.readiness; }
  std::optional<std::string> current_label_field() override { return r_.label_field; }
  std::vector<HostLayoutEntry> layouts() override { return r_.layouts; }
  std::vector<HistoryLine> history() override { return r_.history; }
  std::size_t history_size() override { return r_.history.size(); }
  ViewOrigins view_origins() override { return r_.origins; }
  bool holds_writer_lock() override { return r_.writer; }

 private:
  RecordedHost const& r_;
};

struct ReadSnapshot {
  ServiceReads service;
  RecordedHost host;
};

// The cheap facts a servicing pass compares to tell whether what read-only
// calls answer may have changed since the last publication.
struct ReadMarks {
  std::optional<std::string> session;
  std::uint64_t view_revision = 0;
  std::uint64_t catalog_revision = 0;
  std::size_t ended_sessions = 0;
  control_api::Readiness readiness;
  bool writer = false;
  std::size_t history = 0;
  bool operator==(ReadMarks const&) const = default;
};

// Between the window, which publishes, and the connections, which take.
// Closed (nothing published, every call queued) until `open`.
class ReadDesk {
 public:
  void open();
  // Drops the snapshot and closes the desk.
  void close();
  bool is_open() const;
  // The snapshot a read-only call may be answered from now: none while the
  // desk is closed, nothing is published yet, or a call queued earlier has
  // not been carried out and published.
  std::shared_ptr<const ReadSnapshot> current() const;
  // A call goes to the window's queue (counted), or could not after all.
  void queued();
  void unqueued();
  // The window carried out a call; `counted` when it was counted by queued.
  // With a snapshot, that snapshot (taken after the call) is published in
  // the same step.
  void served(bool counted, std::shared_ptr<const ReadSnapshot> after);
  // The client of a call answered from a snapshot; true when it is another
  // than the last one noted. The window takes it for its access panel.
  bool note_client(std::string client);
  std::optional<std::string> take_client();

 private:
  mutable std::mutex mutex_;
  bool open_ = false;
  std::uint64_t waiting_ = 0;  // counted calls queued and not yet served
  std::shared_ptr<const ReadSnapshot> snapshot_;
  std::optional<std::string> client_;
  bool client_new_ = false;
};

// The tools whose calls only read: capabilities, sessions, inspect, query,
// jobs and artifact_read.
bool answered_from_snapshot(std::string_view tool);

// Answers a call of one of those tools from `reads` and `host`: decoding,
// access, session and dataset checks, the tool, its envelope. On the
// window's thread with the live host, or on a connection's with a snapshot.
void serve_read(ServiceReads const& reads, HostReads& host, AgentCall call);
void serve_read(ReadSnapshot const& snapshot, AgentCall call);

}  // namespace orbel::control
