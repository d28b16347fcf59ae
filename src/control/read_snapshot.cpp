/*
 * Copies the live host's answers into a plain record and decides when a read may be answered from
 * the last published snapshot. ReadDesk is where both sides meet: one mutex guards its fields,
 * waiting_ counts queued calls, and current gives out the snapshot only while that count is zero.
 */
#include "control/read_snapshot.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace orbel::control {

namespace {

constexpr std::array<std::string_view, 6> kReadTools = {
    "orbel_capabilities", "orbel_sessions", "orbel_inspect", "orbel_query", "orbel_jobs", "orbel_artifact_read",
};

}  // namespace

RecordedHost record_host(HostReads& live) {
  RecordedHost r;
  r.host_kind = live.host_kind();
  r.view_state = live.view_state();
  r.readiness = live.readiness();
  r.label_field = live.current_label_field();
  r.layouts = live.layouts();
  r.history = live.history();
  r.origins = live.view_origins();
  r.writer = live.holds_writer_lock();
  return r;
}

void ReadDesk::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
}

void ReadDesk::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  snapshot_.reset();
}

bool ReadDesk::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::shared_ptr<const ReadSnapshot> ReadDesk::current() const {
  std::lock_guard lock(mutex_);
  if (!open_ || waiting_ > 0) return nullptr;
  return snapshot_;
}

void ReadDesk::queued() {
  std::lock_guard lock(mutex_);
  ++waiting_;
}

// Stops at zero, because an unsigned wrap-around would make current refuse every read.
void ReadDesk::unqueued() {
  std::lock_guard lock(mutex_);
  if (waiting_ > 0) --waiting_;
}

void ReadDesk::served(bool counted, std::shared_ptr<const ReadSnapshot> after) {
  std::lock_guard lock(mutex_);
  if (counted && waiting_ > 0) --waiting_;
  // A snapshot that arrives after close is dropped, so a closed desk never holds one.
  if (after && open_) snapshot_ = std::move(after);
}

bool ReadDesk::note_client(std::string client) {
  std::lock_guard lock(mutex_);
  if (client_ == client) return false;
  client_ = std::move(client);
  client_new_ = true;
  return true;
}

// Clears only the flag; client_ stays, so note_client does not report the same client again.
std::optional<std::string> ReadDesk::take_client() {
  std::lock_guard lock(mutex_);
  if (!client_new_) return std::nullopt;
  client_new_ = false;
  return client_;
}

bool answered_from_snapshot(std::string_view tool) { return std::ranges::find(kReadTools, tool) != kReadTools.end(); }

void serve_read(ReadSnapshot const& snapshot, AgentCall call) {
  // Holds a reference into the snapshot, which must therefore outlive the call.
  RecordedReads host(snapshot.host);
  serve_read(snapshot.service, host, std::move(call));
}

}  // namespace orbel::control
