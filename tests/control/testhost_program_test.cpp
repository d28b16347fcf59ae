// orbel-control-testhost end to end: a real bundle behind the real socket,
// driven by a client written with Python's standard library.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "control/control_test_support.hpp"
#include "control/service_bundle.hpp"
#include "control/testhost_process.hpp"
#include "control_api/agent_files.hpp"
#include "peer_script.hpp"
#include "store/bundle_fixture.hpp"
#include "store/dataset.hpp"
#include "test_paths.hpp"

namespace orbel::test {
namespace {

namespace ca = control_api;

// orbel-control-testhost running over a bundle, until stop(); the path of
// the record it listed.
struct RunningTestHost : TesthostProcess {
  // Filled in by start() from the instance ID of the record the host listed. It stays empty until
  // then.
  std::filesystem::path record_file;
  // Hides the base's start rather than overriding it. The base call waits until exactly one record
  // is listed and copies it into record, so the path can be worked out only afterwards. A failed
  // ASSERT in the base returns from that call alone and the next line still runs, which is why the
  // tests check HasFatalFailure() before they use either field.
  void start(AgentFolders const& folders, std::filesystem::path const& bundle, std::vector<std::string> args) {
    TesthostProcess::start(folders, bundle, std::move(args));
    record_file = ca::discovery_record_path(folders.runtime(), record.instance_id);
  }
};

TEST(TestHostProgram, AnswersSessionsAndEveryInspectSectionToAPythonStdlibClientAndCleansUpOnTerm) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is missing";
  AgentFolders folders;
  store::testing::ScratchDir tmp;
  const auto bundle = tmp / "bundle";
  auto built = build_service_bundle(bundle);
  ASSERT_TRUE(built) << built.error().display();
  RunningTestHost testhost;
  // The hidden field comes back further down as the single entry of withheld_fields in the schema
  // section.
  testhost.start(folders, bundle, {"--hidden", "secret"});
  if (HasFatalFailure()) return;
  // The const reference keeps the temporary vector alive to the end of the test. It holds a copy
  // of the record, so the endpoint can still be looked up after the host has stopped.
  auto const& listed = std::vector<ca::DiscoveryRecord>{testhost.record};
  auto const& record = testhost.record_file;

  // The script reads two lines, the endpoint and then the agent folder, and prints one JSON object
  // whose keys are the answers checked below.
  auto run = run_peer(kPython, "control", "testhost_client.py", listed[0].endpoint + "\n" + folders.agent().string() + "\n");
  ASSERT_TRUE(run) << "the Python client failed";
  auto got = json::parse(*run);
  ASSERT_TRUE(got) << *run;
  EXPECT_EQ(*member(*got, {"hello", "ok"}), json::Value(true));
  auto const& sessions = *member(*got, {"sessions"});
  EXPECT_EQ(*member(sessions, {"ok"}), json::Value(true));
  auto const& listed_sessions = *member(sessions, {"data", "sessions"})->as_array();
  ASSERT_EQ(listed_sessions.size(), 1u);
  // The session ID is built from the host's instance ID and a counter, here 1 for the one dataset
  // it opened.
  EXPECT_EQ(text_at(listed_sessions[0], {"session_id"}), "ses_" + listed[0].instance_id + "_1");
  EXPECT_EQ(text_at(listed_sessions[0], {"dataset_name"}), "service");

  auto const& inspect = *member(*got, {"inspect"});
  EXPECT_EQ(*member(inspect, {"ok"}), json::Value(true)) << *run;
  for (auto section : {"schema", "state", "results", "layouts", "history"})
    EXPECT_NE(member(inspect, {"data", section}), nullptr) << section;
  EXPECT_EQ(*member(inspect, {"data", "schema", "withheld_fields"}), json::Value(json::Value::Array{json::Value("secret")}));
  EXPECT_EQ(text_at(inspect, {"data", "state", "layout", "slot"}), "main");
  EXPECT_EQ(member(inspect, {"data", "layouts"})->as_array()->size(), 1u);

  // stop() sends SIGTERM and waits for the child, so the file checks below can't run ahead of its
  // cleanup. A process killed by the signal itself would fail WIFEXITED; exit code 0 shows that
  // the host caught it and ended in its own time. stop() also resets pid, so the destructor's
  // second call does nothing.
  const int status = testhost.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists(listed[0].endpoint));
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(TestHostProgram, ADegreeAndAPprRunThroughTheSocketRankNodesAsNetworkxDoes) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is missing";
  if (auto missing = python_module_missing("networkx"); !missing.empty()) GTEST_SKIP() << missing;
  AgentFolders folders;
  store::testing::ScratchDir tmp;
  const auto bundle = tmp / "bundle";
  auto built = build_service_bundle(bundle);
  ASSERT_TRUE(built) << built.error().display();
  // The test reads the same dataset the host will serve, so that networkx gets its graph from the
  // store and not from the tool under test.
  auto const& dataset = **built;
  json::Value::Array ids, edges;
  // IDs are listed in node order and edges are pairs of indices into that list, so an edge [0, 2]
  // joins the first and third ID.
  for (std::uint32_t i = 0; i < dataset.node_count(); ++i) ids.emplace_back(store::node_id_text(dataset, i));
  for (std::size_t e = 0; e < dataset.src().size(); ++e)
    edges.emplace_back(json::Value::Array{json::Value(std::uint64_t{dataset.src()[e]}),
                                          json::Value(std::uint64_t{dataset.dst()[e]})});
  json::Object graph;
  graph.set("ids", json::Value(std::move(ids)));
  graph.set("edges", json::Value(std::move(edges)));
  RunningTestHost testhost;
  testhost.start(folders, bundle, {});
  if (HasFatalFailure()) return;

  // Three lines of input: the endpoint, the agent folder and the graph as compact JSON. If the
  // graph could not be written, the third line would be empty.
  auto run = run_peer(kPython, "control", "testhost_analysis.py",
                      testhost.record.endpoint + "\n" + folders.agent().string() + "\n" +
                          json::write_compact(json::Value(std::move(graph))).value_or("") + "\n");
  ASSERT_TRUE(run) << "the Python client failed";
  auto got = json::parse(*run);
  ASSERT_TRUE(got) << *run;
  // Out-degrees, ties by node order, exactly as networkx counts them.
  EXPECT_EQ(*member(*got, {"degree_got"}), *member(*got, {"degree_want"})) << *run;

  // The push stops within its tolerance of the exact vector: every score
  // close to networkx's, and the ranking the same wherever scores differ by
  // more than the tolerance.
  constexpr double kTolerance = 1e-4;
  // A whole number may be held as an unsigned integer, so both kinds are read. A missing or
  // non-numeric value gives -1, which no score of 0 or more comes near: 0 against -1 is off by 1,
  // far beyond 1e-4.
  auto number = [](json::Value const* v) {
    if (!v) return -1.0;
    if (auto const* f = v->as_float()) return *f;
    if (auto u = v->as_unsigned()) return static_cast<double>(*u);
    return -1.0;
  };
  auto const& ranked = *member(*got, {"ppr_got"})->as_array();
  auto const& want = *member(*got, {"ppr_want"});
  ASSERT_EQ(ranked.size(), dataset.node_count());
  // Starts above any PageRank score, which is at most 1, so the first row passes the order check.
  double previous = 2;
  for (auto const& row : ranked) {
    auto const& pair = *row.as_array();
    const std::string node = *pair[0].as_string();
    const double score = number(&pair[1]);
    const double exact = number(member(want, {node}));
    EXPECT_NEAR(score, exact, kTolerance) << node;
    // Two scores may each be off by the tolerance, so neighbours can swap when their exact values
    // differ by up to twice that. With exact values 0.3000 and then 0.30015, the second row still
    // passes, as 0.30015 is below 0.3002.
    EXPECT_LE(exact, previous + 2 * kTolerance) << node << " ranks below a node networkx scores lower";
    previous = exact;
  }
  EXPECT_TRUE(WIFEXITED(testhost.stop()));
}

// The quickstart's agent sequence through orbel-mcp with the MCP SDK's own
// client, previews coming back as image content.
TEST(TestHostProgram, QuickstartSequenceThroughOrbelMcpWithTheSdkClient) {
  if (auto missing = npm_package_missing("@modelcontextprotocol/sdk"); !missing.empty()) GTEST_SKIP() << missing;
  AgentFolders folders;
  store::testing::ScratchDir tmp;
  const auto bundle = tmp / "bundle";
  auto built = build_service_bundle(bundle);
  ASSERT_TRUE(built) << built.error().display();
  RunningTestHost testhost;
  testhost.start(folders, bundle, {});
  if (HasFatalFailure()) return;

  // The script is told only which program to start; its answers come back as one JSON object.
  json::Object input;
  input.set("program", ORBEL_MCP_BIN);
  auto run = run_peer("node", "control", "mcp_quickstart.js", json::write_compact(json::Value(std::move(input))).value_or(""));
  ASSERT_TRUE(run) << "the SDK client's run failed (its reason is on standard error)";
  auto got = json::parse(*run);
  ASSERT_TRUE(got) << *run;
  // A missing key or a value that is not a list gives an empty vector, so the size checks fail
  // before anything is indexed. An entry that is not text becomes "?" and keeps its place.
  auto texts = [&](std::string_view key) {
    std::vector<std::string> out;
    if (auto const* list = member(*got, {key}); list && list->as_array())
      for (auto const& v : *list->as_array()) out.push_back(v.as_string() ? *v.as_string() : "?");
    return out;
  };
  EXPECT_EQ(*member(*got, {"top"}), json::Value(std::uint64_t{3})) << *run;
  ASSERT_EQ(texts("apply_diff").size(), 2u) << *run;
  EXPECT_TRUE(texts("apply_diff")[0].starts_with("color analysis:")) << *run;
  EXPECT_EQ(texts("apply_diff")[1], "palette viridis");
  EXPECT_EQ(*member(*got, {"frame_targets"}), json::Value(std::uint64_t{6})) << *run;
  // The 800 × 600 canvas at a longest side of 200.
  EXPECT_EQ(text_at(*got, {"preview", "state"}), "completed") << *run;
  EXPECT_EQ(*member(*got, {"preview", "width"}), json::Value(std::uint64_t{200})) << *run;
  // The canvas is scaled by 200 / 800 = 0.25, so its height of 600 becomes 150.
  EXPECT_EQ(*member(*got, {"preview", "height"}), json::Value(std::uint64_t{150})) << *run;
  EXPECT_EQ(text_at(*got, {"saved", "path"}), "views/quickstart.json");
  // The reply gives a path relative to the bundle; this looks for the file on disk, where the host
  // wrote it.
  EXPECT_TRUE(std::filesystem::exists(bundle / "views" / "quickstart.json"));
  ASSERT_EQ(texts("undo_diff").size(), 1u) << *run;
  EXPECT_TRUE(texts("undo_diff")[0].starts_with("restored the view of revision ")) << *run;
  EXPECT_TRUE(WIFEXITED(testhost.stop()));
}

}  // namespace
}  // namespace orbel::test
