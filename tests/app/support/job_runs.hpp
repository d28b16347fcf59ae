#pragma once
// Running job bodies and background jobs to their end in tests.
#include <chrono>
#include <cstdint>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/jobs/job_list.hpp"
#include "app/state/app_state.hpp"

namespace orbel::test {

using app::AppState;
using app::JobBody;
using app::JobContext;
using app::JobMsg;

// Runs a body on the calling thread under the job protocol and returns every
// message it sent, in order.
inline std::vector<JobMsg> run_body_now(std::string label, JobBody const& body,
                                        core::JobHandle handle = core::new_job_handle("job")) {
  auto [tx, rx] = core::make_queue<JobMsg>();
  JobContext context{tx, std::move(handle), std::move(label)};
  app::run_job(context, body);
  std::vector<JobMsg> out;
  while (auto m = rx.try_receive()) out.push_back(std::move(*m));
  return out;
}

// The labels of the jobs the list holds from the `from`th on, finished or
// not: a small job can be over before a test looks at the running ones.
inline std::vector<std::string> started_jobs(app::JobList const& list, std::size_t from = 0) {
  std::vector<std::string> labels;
  for (std::size_t i = from; i < list.jobs().size(); ++i)
    labels.push_back(core::progress_snapshot(list.jobs()[i].progress).label);
  return labels;
}

// Polls the state until no job runs and nothing more arrives. The bound
// only keeps a broken job from hanging the suite.
inline void drain_until_idle(AppState& state) {
  int quiet = 0;
  for (int i = 0; i < 12'000 && quiet < 3; ++i) {
    bool const arrived = app::poll_job_results(state);
    // A job counts as finished just before its last messages are sent, so
    // idleness must hold over a few polls.
    quiet = !arrived && !app::any_job_running(state.job_list) ? quiet + 1 : 0;
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Waits for `count` jobs' closing Finished messages, then hands everything
// they sent to the poller at once.
inline void drain_finished_jobs(AppState& state, int count) {
  std::vector<JobMsg> received;
  for (int seen = 0; seen < count;) {
    auto m = state.result_rx.receive_for(std::chrono::seconds(30));
    ASSERT_TRUE(m) << "a job never finished";
    if (std::holds_alternative<app::msg::Finished>(m->payload)) ++seen;
    received.push_back(std::move(*m));
  }
  for (auto& m : received) state.result_tx.send(std::move(m));
  app::poll_job_results(state);
}

// Starts a job that runs until the returned latch is counted down.
inline std::shared_ptr<std::latch> start_blocking_job(AppState& state, std::string label) {
  auto release = std::make_shared<std::latch>(1);
  app::start_job(state.job_list, std::move(label),
                 [release](JobContext const&) -> core::Result<std::optional<JobMsg>> {
                   release->wait();
                   return std::nullopt;
                 });
  return release;
}

// The members of a node set, ascending.
inline std::vector<std::uint32_t> members(analysis::BitSet const& set) {
  std::vector<std::uint32_t> out;
  for (std::uint64_t v = 0; v < set.len; ++v)
    if (analysis::bitset_contains(set, v)) out.push_back(static_cast<std::uint32_t>(v));
  return out;
}

inline std::vector<std::string> notice_texts(AppState const& state) {
  std::vector<std::string> out;
  for (auto const& n : state.notices) out.push_back((n.is_error ? "E " : "I ") + n.text);
  return out;
}

}  // namespace orbel::test
