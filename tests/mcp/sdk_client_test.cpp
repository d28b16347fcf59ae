// orbel-mcp driven by the MCP SDK's own client (npm @modelcontextprotocol/sdk),
// the way an agent host drives it: tests/mcp/js/sdk_client.js makes the checks.

#include <cstdio>

#include "mcp_test_support.hpp"
#include "peer_script.hpp"

namespace orbel::test {
namespace {

constexpr std::string_view kSdk = "@modelcontextprotocol/sdk";

// The script's standard output, and its exit status (its failures go to our
// standard error).
std::pair<int, std::string> run_sdk_client(const std::string& scenario, const std::string& session = {}) {
  const std::string cmd = "NODE_PATH='" + npm_modules().string() + "' node '" +
                          (source_dir() / "tests" / "mcp" / "js" / "sdk_client.js").string() + "' '" + ORBEL_MCP_BIN +
                          "' '" + scenario + "' '" + session + "'";
  std::string out;
  int status = -1;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
    status = ::pclose(p);
  }
  return {status, out};
}

using SdkClient = McpFixture;

TEST_F(SdkClient, EveryRequestKindWithoutAWindow) {
  if (auto missing = npm_package_missing(kSdk); !missing.empty()) GTEST_SKIP() << missing;
  const auto [status, out] = run_sdk_client("no-window");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "ok\n");
}

TEST_F(SdkClient, CallsReachAStandInWindow) {
  if (auto missing = npm_package_missing(kSdk); !missing.empty()) GTEST_SKIP() << missing;
  FakeWindow& window = start_window("0123abcd45678901");
  window.script("orbel_artifact_read",
                {CallScript::Kind::Canned,
                 parse(R"({"api_version":"1.0","ok":true,"request_id":"r","data":{"artifact":{"artifact_id":"art_1","kind":"preview","media_type":"image/png","bytes":8,"created":"2026-01-01T00:00:00Z","provenance":{}},"image_base64":"iVBORw0KGgo="}})")});
  const std::string session = "ses_0123abcd45678901_1";
  const auto [status, out] = run_sdk_client("window", session);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "ok\n");
  std::vector<std::string> tools;
  for (const SeenCall& call : window.seen()) tools.push_back(call.tool);
  // The locally refused query never arrives.
  EXPECT_EQ(tools, (std::vector<std::string>{"orbel_sessions", "orbel_artifact_read", "orbel_inspect"}));
}

}  // namespace
}  // namespace orbel::test
