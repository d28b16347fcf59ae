// The control service's servicing pass on a window without a screen (the
// test host over a small real bundle), beside floors measured in the same run:
// - one pass answering 100 queued calls (orbel_capabilities, orbel_sessions,
//   orbel_inspect of the state, in turn) against a loop that takes the same
//   100 calls off a queue and sends each a canned envelope;
// - a journalled call: a replayed operation_id (the receipt's envelope sent
//   back) and a fresh one (the call plus its receipt appended and synced)
//   against a bare O_APPEND write of the same line plus fdatasync.
//
// Aims: the 100-call pass under 5 ms and within 3x of the floor; a journalled
// call within 1.2x of the bare append.
//
// ORBEL_CONTROL_SERVICE_BENCH_DIR names the folder to work in (default
// /var/tmp, a disk rather than memory); ORBEL_CONTROL_SERVICE_BENCH_ROUNDS
// (default 200) sets the number of measured rounds of each kind.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "latency_stats.hpp"

#include "control/args_digest.hpp"
#include "control/journal.hpp"
#include "control/service.hpp"
#include "control/service_bundle.hpp"
#include "control/test_host.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/envelope.hpp"
#include "control_api/journal.hpp"
#include "core/json/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace ca = orbel::control_api;
namespace control = orbel::control;
namespace json = orbel::json;
namespace core = orbel::core;
using Clock = std::chrono::steady_clock;
using ReplyRx = core::ReplyReceiver<json::Value>;

constexpr std::size_t kCallsPerPass = 100;

using orbel::bench::env_size;
using orbel::bench::micros_since;
using orbel::bench::percentiles;

control::AgentCall make_call(control::ControlService const& service, std::string tool, json::Value args,
                             std::vector<ReplyRx>& receivers, std::size_t serial) {
  auto [tx, rx] = core::make_reply_channel<json::Value>();
  receivers.push_back(std::move(rx));
  control::AgentCall call;
  call.reply = std::move(tx);
  call.request_id = fmt::format("req_bench_{}", serial);
  call.tool = std::move(tool);
  call.client = "bench";
  call.args = std::move(args);
  call.profile_name = "desktop";
  call.profile = service.profiles->find("desktop");
  return call;
}

std::vector<control::AgentCall> hundred_calls(control::ControlService const& service, std::vector<ReplyRx>& receivers) {
  const std::string sid = service.session->session_id;
  std::vector<control::AgentCall> calls;
  for (std::size_t i = 0; i < kCallsPerPass; ++i) {
    json::Object args;
    std::string tool;
    switch (i % 3) {
      case 0: tool = "orbel_capabilities"; break;
      case 1: tool = "orbel_sessions"; break;
      default:
        tool = "orbel_inspect";
        args.set("session_id", sid);
        break;
    }
    calls.push_back(make_call(service, tool, json::Value(std::move(args)), receivers, i));
  }
  return calls;
}

}  // namespace

int main() {
  const fs::path base = fs::path(std::getenv("ORBEL_CONTROL_SERVICE_BENCH_DIR") ? std::getenv("ORBEL_CONTROL_SERVICE_BENCH_DIR")
                                                                               : "/var/tmp") /
                        fmt::format("orbel-control-service-bench-{}", ::getpid());
  const std::size_t rounds = std::max<std::size_t>(1, env_size("ORBEL_CONTROL_SERVICE_BENCH_ROUNDS", 200));
  fs::remove_all(base);
  fs::create_directories(base / "agent");
  fs::create_directories(base / "run");
  ::setenv("ORBEL_AGENT_DIR", (base / "agent").c_str(), 1);
  ::setenv("ORBEL_AGENT_RUNTIME_DIR", (base / "run").c_str(), 1);

  auto built = orbel::test::build_service_bundle(base / "bundle");
  if (!built) {
    fmt::print(stderr, "control_service_bench: {}\n", built.error().display());
    return 1;
  }
  orbel::test::TestHost host;
  if (auto opened = host.open(base / "bundle"); !opened) {
    fmt::print(stderr, "control_service_bench: {}\n", opened.error().display());
    return 1;
  }
  auto profile = ca::default_profile("desktop");
  profile.enabled = true;
  auto service = control::new_control_service(profile, {});
  control::handle_agent_requests(*service, host);

  // ---- 100 calls in one pass, against popping them and sending canned answers
  const json::Value canned = ca::envelope_to_value(
      ca::success_envelope("req_bench_0", control::session_context(*service), json::Value(json::Object{})));
  auto [floor_tx, floor_rx] = core::make_queue<control::AgentCall>();
  std::vector<double> pass_us, floor_us;
  std::size_t unanswered = 0;
  for (std::size_t r = 0; r < rounds; ++r) {
    std::vector<ReplyRx> receivers;
    for (auto& call : hundred_calls(*service, receivers)) service->call_sender.send(std::move(call));
    auto t0 = Clock::now();
    control::handle_agent_requests(*service, host);
    pass_us.push_back(micros_since(t0));
    for (auto& rx : receivers) unanswered += !rx.receive_for(std::chrono::milliseconds(0)).first;

    std::vector<ReplyRx> floor_receivers;
    for (auto& call : hundred_calls(*service, floor_receivers)) floor_tx.send(std::move(call));
    t0 = Clock::now();
    while (auto call = floor_rx.try_receive()) (void)call->reply.send(canned);
    floor_us.push_back(micros_since(t0));
  }
  const auto pass = percentiles(pass_us);
  const auto floor = percentiles(floor_us);
  fmt::print("100-call pass: p50 {:.1f} us, p99 {:.1f} us; floor (pop + canned send) p50 {:.1f} us, p99 {:.1f} us; "
             "ratio p50 {:.2f}x (aim: under 5000 us and within 3x){}\n",
             pass.p50, pass.p99, floor.p50, floor.p99, pass.p50 / std::max(floor.p50, 1e-3),
             unanswered ? fmt::format("; {} calls unanswered", unanswered) : "");

  // ---- a journalled call against a bare append plus fdatasync
  const std::string sid = service->session->session_id;
  auto undo_args = [&](std::string const& op) {
    return json::parse(fmt::format(
                           R"({{"session_id":"{}","operation_id":"{}","transaction_id":"tx","expected_view_revision":1}})",
                           sid, op))
        .value();
  };
  ca::Receipt receipt;
  receipt.t = 1;
  receipt.operation_id = "op-replayed";
  receipt.tool = "orbel_view_undo";
  receipt.args_hash = control::args_digest("orbel_view_undo", undo_args("op-replayed"));
  receipt.session_id = sid;
  receipt.dataset_fingerprint = service->session->dataset_fingerprint;
  receipt.response = canned;
  receipt.actor = "desktop via bench";
  control::journal_record(service->journal, receipt);
  const std::string line = ca::receipt_line(receipt);
  const fs::path bare = base / "bare.jsonl";
  const int fd = ::open(bare.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    fmt::print(stderr, "control_service_bench: cannot open {}\n", bare.string());
    return 1;
  }
  std::vector<double> replay_us, fresh_us, bare_us;
  for (std::size_t r = 0; r < rounds; ++r) {
    std::vector<ReplyRx> receivers;
    service->call_sender.send(make_call(*service, "orbel_view_undo", undo_args("op-replayed"), receivers, r));
    auto t0 = Clock::now();
    control::handle_agent_requests(*service, host);
    replay_us.push_back(micros_since(t0));

    // A fresh id: the call runs, and the receipt a successful call leaves is
    // appended and synced.
    const std::string op = fmt::format("op-fresh-{}", r);
    service->call_sender.send(make_call(*service, "orbel_view_undo", undo_args(op), receivers, r));
    auto fresh = receipt;
    fresh.operation_id = op;
    t0 = Clock::now();
    control::handle_agent_requests(*service, host);
    control::journal_record(service->journal, std::move(fresh));
    fresh_us.push_back(micros_since(t0));

    t0 = Clock::now();
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fdatasync(fd) != 0) {
      fmt::print(stderr, "control_service_bench: the bare append failed\n");
      return 1;
    }
    bare_us.push_back(micros_since(t0));
  }
  ::close(fd);
  const auto replay = percentiles(replay_us);
  const auto fresh = percentiles(fresh_us);
  const auto append = percentiles(bare_us);
  fmt::print("journalled call: replayed p50 {:.1f} us, fresh p50 {:.1f} us (p99 {:.1f}); bare append + fdatasync "
             "p50 {:.1f} us (p99 {:.1f}); fresh/bare {:.2f}x (aim: within 1.2x)\n",
             replay.p50, fresh.p50, fresh.p99, append.p50, append.p99, fresh.p50 / std::max(append.p50, 1e-3));

  service.reset();
  host.close();
  fs::remove_all(base);
  return 0;
}
