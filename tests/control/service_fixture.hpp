#pragma once
// The control service driven directly, without a socket: calls are queued as
// a connection would queue them and one servicing pass answers them against
// a TestHost over a small bundle. Every envelope seen is checked against its
// tool's output document with ajv at the end of each test.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "control/agent_call.hpp"
#include "control/control_test_support.hpp"
#include "control/service.hpp"
#include "control/service_bundle.hpp"
#include "control/test_host.hpp"
#include "control_api/tool_table.hpp"
#include "file_orders.hpp"
#include "peer_script.hpp"
#include "spawn_program.hpp"
#include "store/bundle_fixture.hpp"
#include "test_paths.hpp"

namespace orbel::test {

namespace ca = control_api;
using control::AgentCall;
using control::ControlService;
using ReplyRx = core::ReplyReceiver<json::Value>;

inline ca::Profile desktop_profile(ca::AccessLevel level = ca::AccessLevel::Assist) {
  auto p = enabled_profile("desktop");
  p.access = level;
  return p;
}

inline json::Value obj(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(json::Value());
}

inline std::string code_of(json::Value const& envelope) { return text_at(envelope, {"error", "code"}); }
inline std::string message_of(json::Value const& envelope) { return text_at(envelope, {"error", "message"}); }
inline bool ok(json::Value const& envelope) {
  auto const* v = member(envelope, {"ok"});
  return v && v->as_bool() && *v->as_bool();
}
inline std::uint64_t number_at(json::Value const& v, std::initializer_list<std::string_view> path) {
  auto const* m = member(v, path);
  return m && m->as_unsigned() ? *m->as_unsigned() : 0;
}

// Imports one stored order of a network as a user would, from its file
// written beside `bundle`; false, with the import's words, when it fails.
inline bool import_ordered(OrderedNetwork const& net, std::string const& text, std::filesystem::path const& bundle) {
  auto const file = bundle.parent_path() / (net.name + ".csv");
  std::ofstream(file, std::ios::binary) << text;
  std::vector<std::string> words = {test_paths::kGraphBin, "import", file.string(), "--out", bundle.string(),
                                    "--undirected"};
  words.insert(words.end(), net.import_flags.begin(), net.import_flags.end());
  auto imported = run_program(words);
  EXPECT_TRUE(imported && imported->status == 0) << (imported ? imported->err : "not started");
  return imported && imported->status == 0;
}

// One call in a pass of its own on the service's session, for a service a
// test keeps beside the fixture's (one per stored order); "<no answer>" when
// none came within 20 s.
inline json::Value ask_in_session(ControlService& service, TestHost& host, std::string tool, std::string_view extra,
                                  std::string request_id) {
  auto args = obj(fmt::format(R"({{"session_id":"{}"{}{}}})", service.session ? service.session->session_id : "",
                              extra.empty() ? "" : ",", extra));
  auto [tx, rx] = core::make_reply_channel<json::Value>();
  AgentCall call;
  call.reply = std::move(tx);
  call.request_id = std::move(request_id);
  call.tool = std::move(tool);
  call.client = "test client";
  call.args = std::move(args);
  call.profile_name = "desktop";
  call.profile = service.profiles->find("desktop");
  EXPECT_TRUE(service.call_sender.send(std::move(call)));
  control::handle_agent_requests(service, host);
  auto [value, end] = rx.receive_for(std::chrono::seconds(20));
  return value ? *value : json::Value("<no answer>");
}

struct ServiceFixture : ::testing::Test {
  AgentFolders folders;
  store::testing::ScratchDir tmp;
  std::filesystem::path bundle;
  TestHost host;
  std::unique_ptr<ControlService> service;
  std::vector<std::pair<std::string, json::Value>> envelopes;  // (tool, envelope)
  int serial = 0;

  void SetUp() override {
    bundle = tmp / "bundle";
    auto built = build_service_bundle(bundle);
    ASSERT_TRUE(built) << built.error().display();
    auto opened = host.open(bundle);
    ASSERT_TRUE(opened) << opened.error().display();
    service = control::new_control_service(desktop_profile(), {});
    control::handle_agent_requests(*service, host);  // opens the session
  }

  void TearDown() override {
    service.reset();
    check_envelopes_against_output_documents();
  }

  // Queues the call as a connection would; none when no envelope came back.
  ReplyRx queue(std::string tool, json::Value args, std::string profile = "desktop",
                                             std::string client = "test client") {
    auto [tx, rx] = core::make_reply_channel<json::Value>();
    AgentCall call;
    call.reply = std::move(tx);
    call.request_id = "req_test_" + std::to_string(++serial);
    call.tool = std::move(tool);
    call.client = std::move(client);
    call.args = std::move(args);
    call.profile_name = profile;
    call.profile = service->profiles->find(profile);
    EXPECT_TRUE(service->call_sender.send(std::move(call)));
    return std::move(rx);
  }
  json::Value answer(ReplyRx& rx, std::string const& tool,
                     std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    auto [value, end] = rx.receive_for(wait);
    if (!value) return json::Value("<no answer>");
    envelopes.emplace_back(tool, *value);
    return *value;
  }
  // One call in a pass of its own.
  json::Value call(std::string tool, json::Value args = obj("{}"), std::string profile = "desktop",
                   std::string client = "test client") {
    auto rx = queue(tool, std::move(args), std::move(profile), std::move(client));
    control::handle_agent_requests(*service, host);
    return answer(rx, tool);
  }
  // A call the pass defers: a thread of its own answers it, within 20 s.
  json::Value deferred(std::string tool, json::Value args) {
    auto rx = queue(tool, std::move(args));
    control::handle_agent_requests(*service, host);
    return answer(rx, tool, std::chrono::seconds(20));
  }
  std::string sid() const { return service->session ? service->session->session_id : std::string("<none>"); }
  json::Value with_session(std::string_view extra = "") {
    return obj(fmt::format(R"({{"session_id":"{}"{}{}}})", sid(), extra.empty() ? "" : ",", extra));
  }

  void check_envelopes_against_output_documents() {
    if (envelopes.empty()) return;
    if (auto why = npm_package_missing("ajv"); !why.empty()) {
      std::cout << "[ SKIPPED ] output documents not checked with ajv: " << why << "\n";
      return;
    }
    json::Object documents;
    for (auto const& row : ca::tool_table()) documents.set(std::string(row.name) + ".output", row.output_schema());
    json::Value::Array cases;
    std::vector<std::size_t> checked;
    for (std::size_t i = 0; i < envelopes.size(); ++i)
      if (ca::find_tool(envelopes[i].first)) {
        checked.push_back(i);
        cases.emplace_back(json::Value::Array{json::Value(envelopes[i].first + ".output"), envelopes[i].second});
      }
    json::Object task;
    task.set("documents", json::Value(std::move(documents)));
    task.set("cases", json::Value(std::move(cases)));
    auto out = run_peer("node", "control_api", "schema_check.js", json::write_compact(json::Value(std::move(task))).value_or(""));
    ASSERT_TRUE(out) << "ajv did not run";
    std::size_t line = 0;
    for (std::size_t at = 0; at < out->size(); ++line) {
      auto end = out->find('\n', at);
      std::string verdict = out->substr(at, end - at);
      at = end == std::string::npos ? out->size() : end + 1;
      ASSERT_LT(line, checked.size()) << *out;
      auto const& [tool, envelope] = envelopes[checked[line]];
      EXPECT_EQ(verdict, "1") << "ajv refuses the envelope of " << tool << ": "
                              << json::write_compact(envelope).value_or("");
    }
    EXPECT_EQ(line, checked.size()) << *out;
  }
};

}  // namespace orbel::test
