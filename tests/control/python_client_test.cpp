// A client written with Python's standard library speaks the same protocol.

#include <unistd.h>

#include "control/control_test_support.hpp"
#include "peer_script.hpp"

namespace orbel::test {
namespace {

using PythonClient = WindowFixture;

// The script gets the socket path and the agent folder as two lines of input and prints one JSON
// object, whose members are checked one by one below.
TEST_F(PythonClient, HandshakeRequestAndOversizedHeaderFromAPythonStdlibPeer) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is missing";
  start();
  auto run = run_peer(kPython, "control", "control_client.py",
                      window->server().socket_path().string() + "\n" + folders.agent().string() + "\n");
  ASSERT_TRUE(run) << "the Python client failed";
  const std::string& out = *run;
  // Searched in the raw output before parsing, so a credential printed anywhere fails the test,
  // even outside the members read later.
  EXPECT_EQ(out.find(window->credential("desktop")), std::string::npos);
  auto got = json::parse(out);
  ASSERT_TRUE(got) << out;
  EXPECT_EQ(*member(*got, {"hello_ok"}), json::Value(true));
  EXPECT_EQ(*member(*got, {"hello_keys"}),
            *json::parse(R"(["ok","instance_id","process_start_unix","build_version","api_version","ipc_version","error"])"));
  EXPECT_EQ(*member(*got, {"response_id"}), json::Value(std::uint64_t{42}));
  // Compared as text because a parsed object would not show that `id` is written first.
  EXPECT_EQ(text_at(*got, {"response_text_starts"}), R"({"id":42,")");
  EXPECT_EQ(*member(*got, {"envelope"}),
            echo_envelope("req_0123abcd_1", "echo", *json::parse(R"({"a":[1.5,null],"z":"ü/\u2028"})")));
  EXPECT_EQ(text_at(*got, {"after_oversized_header"}), "closed");
  auto seen = window->seen();
  // The echo is the one request that may reach the window; the handshake and the oversized header
  // must add no entry.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].client, "python client");
}

}  // namespace
}  // namespace orbel::test
