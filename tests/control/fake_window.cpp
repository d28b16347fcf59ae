/*
 * Puts a real control server in front of a consumer thread that plays the window's part. start()
 * stores the profiles, joins server and consumer by a queue and launches both. consume() takes
 * each call off the queue, records it, and either parks it for release_held() or passes it to
 * answer(), which follows the script set for that tool. mutex_ guards the scripts, the seen and
 * held calls and the stopping flag, as the test thread and the consumer both use them.
 */
#include "control/fake_window.hpp"

#include <fmt/format.h>

#include "control_api/agent_files.hpp"
#include "control_api/envelope.hpp"
#include "control_api/wire_records.hpp"

namespace orbel::test {

namespace ca = control_api;

// Used for unscripted calls and by release_held(), so a released call gets the same answer as one
// echoed at once.
json::Value echo_envelope(std::string_view request_id, std::string_view tool, const json::Value& args) {
  json::Object data;
  data.set("args", args);
  data.set("tool", std::string(tool));
  return ca::envelope_to_value(ca::success_envelope(request_id, {}, json::Value(std::move(data))));
}

namespace {

// An envelope {"data": "<padding>", ...} whose response body comes to `bytes`.
json::Value sized_envelope(std::string_view request_id, std::uint64_t wire_id, std::size_t bytes) {
  // Each 'x' adds one byte to the encoded body, so the padding is the wanted size less the size of
  // an unpadded body. With a base of 200 and 1000 wanted, 800 are added; a target at or below the
  // base gives the unpadded envelope.
  auto build = [&](std::size_t pad) {
    return ca::envelope_to_value(ca::success_envelope(request_id, {}, json::Value(std::string(pad, 'x'))));
  };
  const std::size_t base = ca::encode_body(ca::IpcResponse{wire_id, build(0)}).size();
  return build(bytes > base ? bytes - base : 0);
}

}  // namespace

control_api::Profile enabled_profile(std::string name) {
  auto p = ca::default_profile(std::move(name));
  p.enabled = true;
  return p;
}

core::Result<std::unique_ptr<FakeWindow>> FakeWindow::start(Options options) {
  std::unique_ptr<FakeWindow> window(new FakeWindow());
  for (auto& profile : options.profiles) {
    if (auto st = ca::save_profile(profile); !st) return std::unexpected(std::move(st).error());
    if (profile.enabled) {
      // A readable, non-empty credential is kept, so a second window over the same folders still
      // accepts it.
      auto stored = ca::read_credential(profile.name);
      if (!stored || stored->empty())
        if (auto made = ca::create_credential(profile.name); !made) return std::unexpected(std::move(made).error());
    }
    window->table_->put(profile);
  }
  auto [sender, receiver] = core::make_queue<control::AgentCall>();
  window->calls_ = std::move(receiver);
  control::ServerConfig config;
  config.calls = std::move(sender);
  config.instance_id = options.instance_id;
  config.profiles = window->table_;
  // The raw pointer stays good when the unique_ptr is moved, because the window itself never
  // moves.
  config.wake = [w = window.get()] { w->wakes_.fetch_add(1); };
  config.process_start_unix = options.process_start_unix;
  config.hello_timeout = options.hello_timeout;
  config.reply_wait = options.reply_wait;
  config.idle_timeout = options.idle_timeout;
  config.request_timeout = options.request_timeout;
  config.max_connections = options.max_connections;
  config.max_pending_hellos = options.max_pending_hellos;
  config.stall_grace = options.stall_grace;
  config.max_in_flight = options.max_in_flight;
  config.clock = options.clock;
  config.build_version = options.build_version;
  auto server = control::start_server(std::move(config));
  if (!server) return std::unexpected(std::move(server).error());
  window->server_.emplace(std::move(*server));
  // Started last, once calls_ holds the receiver. The error returns above destroy a window without
  // a running thread, which stop() handles through its checks.
  window->consumer_ = std::thread([w = window.get()] { w->consume(); });
  return window;
}

FakeWindow::~FakeWindow() { stop(); }

void FakeWindow::stop() {
  if (server_) control::stop_server(*server_);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Must be set before the join: consume() leaves its loop only when a receive comes back empty
    // and this flag is set.
    stopping_ = true;
  }
  calls_.close();
  if (consumer_.joinable()) consumer_.join();
  // No lock is needed here: only the consumer adds to delayed_, and it has been joined. The join
  // waits out any delay still running.
  for (auto& t : delayed_)
    if (t.joinable()) t.join();
  std::lock_guard lock(mutex_);
  held_.clear();
}

// Replaces an earlier script for the tool. A call the consumer has already recorded keeps the copy
// it took.
void FakeWindow::script(std::string tool, CallScript script) {
  std::lock_guard lock(mutex_);
  scripts_[std::move(tool)] = std::move(script);
}

std::vector<SeenCall> FakeWindow::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool FakeWindow::wait_for_calls(std::size_t n, std::chrono::milliseconds wait) const {
  std::unique_lock lock(mutex_);
  return seen_changed_.wait_for(lock, wait, [&] { return seen_.size() >= n; });
}

std::size_t FakeWindow::release_held(std::size_t n) {
  std::vector<control::AgentCall> taken;
  {
    std::lock_guard lock(mutex_);
    // Capping at the held count keeps the default n of SIZE_MAX from running past the end. With
    // three held and n = 2, the two oldest go and one stays.
    const std::size_t k = std::min(n, held_.size());
    taken.assign(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.begin() + k));
    held_.erase(held_.begin(), held_.begin() + k);
  }
  // Sent after the lock is released, so the consumer can go on recording calls meanwhile.
  for (auto& call : taken) call.reply.send(echo_envelope(call.request_id, call.tool, call.args));
  return taken.size();
}

std::size_t FakeWindow::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

std::string FakeWindow::credential(std::string_view profile) const {
  auto stored = ca::read_credential(profile);
  return stored ? *stored : std::string();
}

void FakeWindow::consume() {
  for (;;) {
    auto call = calls_.receive_for(std::chrono::milliseconds(50));
    if (!call) {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      continue;
    }
    CallScript script;
    {
      std::lock_guard lock(mutex_);
      // Copies the fields first, since a Hold script moves the call away a few lines below.
      seen_.push_back(SeenCall{call->request_id, call->tool, call->client, call->args, call->profile_name,
                               call->profile});
      if (auto it = scripts_.find(call->tool); it != scripts_.end()) script = it->second;
      // A held call is counted as held in the same step it is counted as
      // seen, so a test that waited for it can release it at once.
      if (script.kind == CallScript::Kind::Hold) held_.push_back(std::move(*call));
    }
    seen_changed_.notify_all();
    if (script.kind != CallScript::Kind::Hold) answer(std::move(*call), script);
  }
}

void FakeWindow::answer(control::AgentCall call, const CallScript& script) {
  using K = CallScript::Kind;
  if (script.kind == K::Drop) return;
  json::Value envelope = script.kind == K::Canned ? script.envelope
                         : script.kind == K::Sized
                             ? sized_envelope(call.request_id, script.wire_id, script.response_bytes)
                             : echo_envelope(call.request_id, call.tool, call.args);
  if (script.delay.count() == 0) {
    call.reply.send(std::move(envelope));
    return;
  }
  std::lock_guard lock(mutex_);
  // The thread owns the reply and the envelope, so the consumer can take the next call during the
  // delay.
  delayed_.emplace_back([reply = std::move(call.reply), envelope = std::move(envelope), delay = script.delay] {
    std::this_thread::sleep_for(delay);
    reply.send(envelope);
  });
}

}  // namespace orbel::test
