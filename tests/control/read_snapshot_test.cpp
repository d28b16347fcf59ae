// Read-only calls answered from the snapshot the window published, off its
// thread: every kind of read answers as the window itself answers it (the
// same masks for a withheld field, the same refusals), from what was
// recorded rather than the live window; and over a real connection a read is
// answered while the window is stuck in a frame, except when an edit queued
// before it still waits for the window: then it waits too and sees the edit.

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "control/read_snapshot.hpp"
#include "control/service_fixture.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/wire_records.hpp"
#include "script/parser.hpp"

namespace orbel::test {
namespace {

std::string compact(json::Value const& v) { return json::write_compact(v).value_or("<unwritable>"); }

double node_px(json::Value const& inspected) {
  auto const* v = member(inspected, {"data", "state", "style", "node_px"});
  if (!v) return -1;
  if (auto const* f = v->as_float()) return *f;
  if (auto const* u = v->as_unsigned()) return static_cast<double>(*u);
  return -1;
}

struct ReadSnapshots : ServiceFixture {
  // The call a connection would queue, under a request id of the caller's.
  AgentCall make_call(std::string const& tool, json::Value args, std::string request_id, ReplyRx& rx) {
    auto [tx, receiver] = core::make_reply_channel<json::Value>();
    rx = std::move(receiver);
    AgentCall c;
    c.reply = std::move(tx);
    c.request_id = std::move(request_id);
    c.tool = tool;
    c.client = "test client";
    c.args = std::move(args);
    c.profile_name = "desktop";
    c.profile = service->profiles->find("desktop");
    return c;
  }
  void user(std::vector<std::string> const& lines) {
    std::vector<script::ScriptCommand> commands;
    for (auto const& line : lines) {
      auto parsed = script::parse_script(line);
      ASSERT_TRUE(parsed && parsed->size() == 1) << line;
      commands.push_back(parsed->front());
    }
    auto done = host.apply_user_commands(commands);
    ASSERT_TRUE(done) << done.error();
  }
};

TEST_F(ReadSnapshots, EveryReadKindAnswersFromTheSnapshotAsTheWindowDoes) {
  // The user's work made from the field a profile may withhold, so that the
  // masks have something to hide.
  user({"color secret", "search node d", "set replace where secret > 3", "mark elite add"});
  control::handle_agent_requests(*service, host);
  auto scope = deferred("orbel_scope_create", with_session(R"("source":{"kind":"all"},"edges":{"kind":"all"})"));
  ASSERT_TRUE(ok(scope)) << compact(scope);
  const std::string scope_id = text_at(scope, {"data", "scope_id"});
  const std::string query = fmt::format(R"("scope_id":"{}","query":)", scope_id);

  // (what, tool, arguments)
  const std::vector<std::tuple<std::string, std::string, json::Value>> reads = {
      {"capabilities", "orbel_capabilities", with_session()},
      {"capabilities of analyses", "orbel_capabilities", with_session(R"("section":"analyses")")},
      {"capabilities of an unknown analysis", "orbel_capabilities",
       with_session(R"("section":"analyses","analysis":"nope")")},
      {"capabilities of errors", "orbel_capabilities", with_session(R"("section":"errors")")},
      {"sessions", "orbel_sessions", obj("{}")},
      {"sessions of another session", "orbel_sessions", obj(R"({"session_id":"ses_nope_1"})")},
      {"inspect state", "orbel_inspect", with_session(R"("sections":["state"])")},
      {"inspect schema", "orbel_inspect", with_session(R"("sections":["schema"])")},
      {"inspect results", "orbel_inspect", with_session(R"("sections":["results"],"limit":2,"offset":1)")},
      {"inspect layouts", "orbel_inspect", with_session(R"("sections":["layouts"])")},
      {"inspect history", "orbel_inspect", with_session(R"("sections":["history"],"limit":2)")},
      {"inspect of an unknown session", "orbel_inspect", obj(R"({"session_id":"ses_nope_1"})")},
      {"inspect with a bad section", "orbel_inspect", with_session(R"("sections":["nope"])")},
      {"query node", "orbel_query", with_session(query + R"({"kind":"node","id":"d"})")},
      {"query neighbours", "orbel_query", with_session(query + R"({"kind":"neighbors","id":"c","direction":"both"})")},
      {"query table", "orbel_query",
       with_session(query + R"({"kind":"table","columns":[{"kind":"property","name":"secret"}]})")},
      {"query top k", "orbel_query",
       with_session(query + R"({"kind":"top_k","column":{"kind":"degree","direction":"total"},"k":3})")},
      {"query of an unknown scope", "orbel_query",
       with_session(R"("scope_id":"scp_nope","query":{"kind":"node","id":"d"})")},
      {"jobs", "orbel_jobs", with_session()},
      {"jobs of an unknown job", "orbel_jobs", with_session(R"("job_ids":["job_nope"])")},
      {"artifact", "orbel_artifact_read", with_session(R"("artifact_id":"art_00ff")")},
  };
  int serial_id = 0;
  std::size_t compared = 0;
  for (bool withhold : {true, false}) {
    auto profile = desktop_profile();
    if (withhold) profile.hidden_fields = {"secret"};
    service->profiles->put(profile);
    // The window's own answers, on its thread from the live window.
    std::vector<json::Value> live;
    std::vector<std::string> ids;
    for (auto const& [what, tool, args] : reads) {
      ids.push_back(fmt::format("req_read_{}", ++serial_id));
      ReplyRx rx;
      ASSERT_TRUE(service->call_sender.send(make_call(tool, args, ids.back(), rx)));
      control::handle_agent_requests(*service, host);
      live.push_back(answer(rx, tool, std::chrono::seconds(20)));
    }
    // The snapshot of that window; then the live window moves on, unpublished.
    service->reads->open();
    control::publish_reads(*service, host);
    auto snapshot = service->reads->current();
    ASSERT_TRUE(snapshot);
    user({"color degree", "clear search", "set clear"});
    host.view().node_px = 9;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      auto const& [what, tool, args] = reads[i];
      SCOPED_TRACE(fmt::format("{}, {}", what, withhold ? "`secret` withheld" : "nothing withheld"));
      ReplyRx rx;
      AgentCall c = make_call(tool, args, ids[i], rx);
      std::thread connection([&] { control::serve_read(*snapshot, std::move(c)); });
      connection.join();
      const json::Value from_snapshot = answer(rx, tool, std::chrono::seconds(20));
      EXPECT_EQ(compact(from_snapshot), compact(live[i]));
      ++compared;
    }
    // The window as it was, for the other profile.
    service->reads->close();
    user({"color secret", "search node d", "set replace where secret > 3"});
    host.view().node_px = 4;
    control::handle_agent_requests(*service, host);
  }
  EXPECT_EQ(compared, 2 * reads.size());
}

// A window whose frames the test holds: between passes it is "drawing" and
// answers nothing until the test lets it run again.
struct HeldWindow {
  std::mutex mutex;
  std::condition_variable cv;
  bool running = false;  // passes may run
  bool in_pass = false;
  bool woken = false;
  bool stop = false;

  void wake() {
    std::lock_guard lock(mutex);
    woken = true;
    cv.notify_all();
  }
  // Passes run whenever a call wakes the window, until `hold`.
  void run() {
    std::lock_guard lock(mutex);
    running = true;
    woken = true;
    cv.notify_all();
  }
  // Returns once no pass runs and none will until `run`.
  void hold() {
    std::unique_lock lock(mutex);
    running = false;
    cv.wait(lock, [&] { return !in_pass; });
  }
  void loop(ControlService& service, TestHost& host) {
    std::unique_lock lock(mutex);
    for (;;) {
      cv.wait(lock, [&] { return stop || (running && woken); });
      if (stop) return;
      woken = false;
      in_pass = true;
      lock.unlock();
      control::handle_agent_requests(service, host);
      lock.lock();
      in_pass = false;
      cv.notify_all();
    }
  }
  void end() {
    std::lock_guard lock(mutex);
    stop = true;
    cv.notify_all();
  }
};

TEST_F(ReadSnapshots, AReadIsAnsweredDuringAFrameUnlessAnEditQueuedBeforeItWaits) {
  HeldWindow window;
  service = control::new_control_service(desktop_profile(), [&window] { window.wake(); });
  auto applied = control::apply_profile(*service, desktop_profile());
  ASSERT_TRUE(applied) << applied.error().display();
  control::handle_agent_requests(*service, host);  // opens the session and publishes it
  const std::string session = sid();
  const std::uint64_t first = service->session->view_revision;
  std::thread ui([&] { window.loop(*service, host); });

  Client client(service->server->socket_path());
  ASSERT_TRUE(client.connected());
  auto credential = ca::read_credential("desktop");
  ASSERT_TRUE(credential);
  ASSERT_TRUE(client.hello("desktop", *credential).ok) << client.last_hello_body;
  const json::Value state = obj(fmt::format(R"({{"session_id":"{}","sections":["state"]}})", session));
  auto read_state = [&](std::uint64_t id) {
    auto r = client.response();
    EXPECT_EQ(r.id, id);
    return r.envelope;
  };

  // The window is in a frame: the read is answered all the same.
  client.request(1, "orbel_inspect", state);
  auto during = read_state(1);
  ASSERT_TRUE(ok(during)) << compact(during);
  EXPECT_EQ(number_at(during, {"data", "state", "view_revision"}), first);
  EXPECT_EQ(node_px(during), 4.0);

  // An edit and a read right behind it, both while the frame lasts: the read
  // is not answered from the snapshot that predates the edit.
  client.request(2, "orbel_view_apply",
                 obj(fmt::format(R"({{"session_id":"{}","expected_view_revision":{},"operation_id":"op_edit",)"
                                 R"("patch":{{"node_px":7}}}})",
                                 session, first)));
  client.request(3, "orbel_inspect", state);
  window.run();
  std::map<std::uint64_t, json::Value> answers;
  for (int i = 0; i < 2; ++i) {
    auto r = client.response();
    answers[r.id] = r.envelope;
  }
  ASSERT_TRUE(ok(answers[2])) << compact(answers[2]);
  const std::uint64_t edited = number_at(answers[2], {"data", "view_revision"});
  EXPECT_GT(edited, first) << compact(answers[2]);
  ASSERT_TRUE(ok(answers[3])) << compact(answers[3]);
  EXPECT_EQ(number_at(answers[3], {"data", "state", "view_revision"}), edited);
  EXPECT_EQ(node_px(answers[3]), 7.0);

  // The next frame: the read is answered from the snapshot published after
  // the edit, at the revision the client was given.
  window.hold();
  client.request(4, "orbel_inspect", state);
  auto after = read_state(4);
  EXPECT_EQ(number_at(after, {"data", "state", "view_revision"}), edited);
  EXPECT_EQ(node_px(after), 7.0);

  client.close();
  window.end();
  ui.join();
}

}  // namespace
}  // namespace orbel::test
