// orbel-mcp driven by the MCP SDK's own client (npm @modelcontextprotocol/sdk),
// the way an agent host drives it: tests/mcp/peers/sdk_client.js makes the checks.

#include "mcp_test_support.hpp"
#include "peer_script.hpp"
#include "test_paths.hpp"

namespace orbel::test {
namespace {

constexpr std::string_view kSdk = "@modelcontextprotocol/sdk";

// The script's standard output; none when it failed (its failures go to our
// standard error).
std::optional<std::string> run_sdk_client(const std::string& scenario, const std::string& session = {}) {
  json::Object input;
  input.set("program", ORBEL_MCP_BIN);
  input.set("scenario", json::Value(scenario));
  input.set("session", json::Value(session));
  return run_peer("node", "mcp", "sdk_client.js", compact(json::Value(std::move(input))));
}

using SdkClient = McpFixture;

TEST_F(SdkClient, EveryRequestKindWithoutAWindow) {
  if (auto missing = npm_package_missing(kSdk); !missing.empty()) GTEST_SKIP() << missing;
  EXPECT_EQ(run_sdk_client("no-window"), "ok\n");
}

TEST_F(SdkClient, CallsReachAStandInWindow) {
  if (auto missing = npm_package_missing(kSdk); !missing.empty()) GTEST_SKIP() << missing;
  FakeWindow& window = start_window("0123abcd45678901");
  window.script("orbel_artifact_read",
                {CallScript::Kind::Canned,
                 parse(R"({"api_version":"1.0","ok":true,"request_id":"r","data":{"artifact":{"artifact_id":"art_1","kind":"preview","media_type":"image/png","bytes":8,"created":"2026-01-01T00:00:00Z","provenance":{}},"image_base64":"iVBORw0KGgo="}})")});
  const std::string session = "ses_0123abcd45678901_1";
  EXPECT_EQ(run_sdk_client("window", session), "ok\n");
  std::vector<std::string> tools;
  for (const SeenCall& call : window.seen()) tools.push_back(call.tool);
  // The locally refused query never arrives.
  EXPECT_EQ(tools, (std::vector<std::string>{"orbel_sessions", "orbel_artifact_read", "orbel_inspect"}));
}

}  // namespace
}  // namespace orbel::test
