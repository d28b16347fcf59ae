// A read sent on a session right after an edit, without waiting for the
// edit's answer, sees the edit through orbel-mcp as it does on the window's
// own socket: the adapter runs one session's calls in the order they came.

#include "control/service_bundle.hpp"
#include "mcp_process.hpp"
#include "store/bundle_fixture.hpp"
#include "testhost_process.hpp"

namespace orbel::test {
namespace {

// Starts a test host on a freshly built bundle and one orbel-mcp, then learns the single session's
// id and its starting view revision through tool calls. Each round writes an edit and a read back
// to back and only then collects both answers by id. The expected revision is counted here, so a
// read is stale unless it reports exactly one more than its edit was sent with. Stale reads are
// tallied to the end, while a failed edit stops the loop.
TEST(EditThenRead, AReadSentBehindAnEditOnItsSessionSeesTheEditInEveryRound) {
  AgentFolders folders;
  store::testing::ScratchDir tmp;
  auto built = build_service_bundle(tmp / "bundle");
  ASSERT_TRUE(built) << built.error().display();
  TesthostProcess host;
  host.start(folders, tmp / "bundle");
  // A fatal assertion in a called function returns from that function only, so the test has to
  // stop here itself.
  if (::testing::Test::HasFatalFailure()) return;
  McpProcess p({});
  p.initialize();
  // Shared by all requests so that no id repeats, since answers are matched by id; initialize()
  // has used 0.
  std::uint64_t n = 0;
  auto call = [&](std::string_view tool, std::string const& args) {
    return p.request("tools/call", json::Value(++n), parse(fmt::format(R"({{"name":"{}","arguments":{}}})", tool, args)));
  };
  const json::Value listing = result_of(call("orbel_sessions", "{}"));
  const json::Value* listed = member(listing, {"structuredContent", "data", "sessions"});
  ASSERT_TRUE(listed && listed->as_array() && listed->as_array()->size() == 1) << compact(listing);
  const std::string sid = text_at((*listed->as_array())[0], {"session_id"});
  const std::string read_args = fmt::format(R"({{"session_id":"{}","sections":["state"]}})", sid);
  auto revision_in = [](json::Value const& answer) -> std::optional<std::uint64_t> {
    const json::Value* r = member(answer, {"result", "structuredContent", "data", "state", "view_revision"});
    if (!r || !r->as_unsigned()) return std::nullopt;
    return *r->as_unsigned();
  };
  const std::optional<std::uint64_t> first = revision_in(call("orbel_inspect", read_args));
  ASSERT_TRUE(first);

  constexpr int kRounds = 1000;
  int stale = 0;
  int failed = 0;
  std::uint64_t revision = *first;
  for (int round = 0; round < kRounds; ++round) {
    // The size alternates so that every edit changes the view.
    const json::Value edit_id(++n);
    p.send("tools/call", edit_id,
           parse(fmt::format(R"({{"name":"orbel_view_apply","arguments":{{"session_id":"{}",)"
                             R"("expected_view_revision":{},"operation_id":"op_{}","patch":{{"node_px":{}}}}}}})",
                             sid, revision, round, round % 2 == 0 ? 3 : 4)));
    const json::Value read_id(++n);
    p.send("tools/call", read_id,
           parse(fmt::format(R"({{"name":"orbel_inspect","arguments":{}}})", read_args)));
    const json::Value edited = p.answer_to(edit_id);
    const json::Value* is_error = member(edited, {"result", "isError"});
    if (!is_error || *is_error != json::Value(false)) {
      // Without an accepted edit the next expected revision is unknown, so further rounds would
      // prove nothing.
      ++failed;
      ADD_FAILURE() << "round " << round << ": " << compact(edited);
      break;
    }
    // With a first revision of 7, round 0 sends 7 and its read must show 8, which round 1 then
    // sends.
    ++revision;
    const std::optional<std::uint64_t> seen = revision_in(p.answer_to(read_id));
    if (!seen || *seen != revision) ++stale;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(stale, 0) << "of " << kRounds << " rounds";
  EXPECT_EQ(p.wait(), 0);
}

}  // namespace
}  // namespace orbel::test
