// The view tools through the service against the TestHost: patches applied
// as one undoable edit, camera fits, undo of an agent's own last edit,
// previews queued for the window, saved views and artifacts.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "control/artifact_store.hpp"
#include "control/dispatch_preview.hpp"
#include "control/fingerprint.hpp"
#include "control/query_bundle.hpp"
#include "control/service_fixture.hpp"
#include "control/view_edits.hpp"
#include "control_api/agent_files.hpp"
#include "core/png_writer.hpp"
#include "layout/entry.hpp"
#include "store/layout/params.hpp"
#include "store/layout/slots.hpp"
#include "script/command.hpp"

namespace orbel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A missing path and a value that is not an array both give an empty vector, as an empty array
// does. An expectation of "empty" therefore also passes when the key is absent. An item that is
// not text keeps its place under a marker, so sizes and positions stay true.
std::vector<std::string> texts_at(json::Value const& v, std::initializer_list<std::string_view> path) {
  std::vector<std::string> out;
  auto const* m = member(v, path);
  if (auto const* list = m ? m->as_array() : nullptr)
    for (auto const& item : *list) out.push_back(item.as_string() ? *item.as_string() : "<not text>");
  return out;
}
// False also when the path is missing or holds something other than a boolean, so EXPECT_FALSE on
// it does not prove that the key is there.
bool flag_at(json::Value const& v, std::initializer_list<std::string_view> path) {
  auto const* m = member(v, path);
  return m && m->as_bool() && *m->as_bool();
}
// JSON numbers are held as float, unsigned or signed, so a coordinate may arrive as any of the
// three. Anything else gives NaN, which fails every EXPECT_NEAR.
double num(json::Value const& v) {
  if (auto const* f = v.as_float()) return *f;
  if (auto const* u = v.as_unsigned()) return double(*u);
  if (auto const* i = v.as_signed()) return double(*i);
  return std::nan("");
}
std::string compact(json::Value const& v) { return json::write_compact(v).value_or(""); }

// Helpers that write a tool's arguments as JSON text, add the session and send them through the
// service. Each reads the view revision at the moment of the call. A test that changes the host's
// view by hand therefore runs handle_agent_requests first, so that the service has taken in the
// change before the next revision is sent.
struct ViewToolsTest : ServiceFixture {
  std::uint64_t revision() const { return service->session->view_revision; }
  // Journalled tools require an operation_id; each call gets its own.
  std::string op() { return fmt::format(R"("operation_id":"op_{}")", ++serial); }
  // Without an operation_id in extra, the function calls itself once with a fresh one joined on,
  // and the second pass then sends the request. The first call with an empty extra sends "op_1". A
  // test that needs a known ID, to look up its receipt or repeat it, passes its own.
  json::Value apply(std::string_view patch, std::string_view extra = "") {
    if (extra.find("operation_id") == std::string_view::npos) return apply(patch, join(extra, op()));
    return call("orbel_view_apply", with_session(fmt::format(R"("expected_view_revision":{},"patch":{}{}{})",
                                                             revision(), patch, extra.empty() ? "" : ",", extra)));
  }
  // Adds an operation_id in the same way as apply(). The target is a JSON object, and extra can
  // carry further arguments such as padding_fraction.
  json::Value frame(std::string_view target, std::string_view extra = "") {
    if (extra.find("operation_id") == std::string_view::npos) return frame(target, join(extra, op()));
    return call("orbel_view_frame", with_session(fmt::format(R"("expected_view_revision":{},"target":{}{}{})",
                                                             revision(), target, extra.empty() ? "" : ",", extra)));
  }
  // The expected revision can be set to an old one to test the refusal. Each call carries a new
  // operation_id, so undoing the same transaction twice reaches the tool twice and is not answered
  // from the journal.
  json::Value undo(std::string_view txn, std::optional<std::uint64_t> expected = std::nullopt) {
    return call("orbel_view_undo", with_session(fmt::format(R"("expected_view_revision":{},"transaction_id":"{}",{})",
                                                            expected.value_or(revision()), txn, op())));
  }
  // Sends no operation_id, unlike the editing helpers. The profile decides whether the caller may
  // have images at all.
  json::Value preview(std::string_view extra = "", std::string profile = "desktop") {
    return call("orbel_view_preview",
                with_session(fmt::format(R"("view_revision":{}{}{})", revision(), extra.empty() ? "" : ",", extra)),
                std::move(profile));
  }
  // Names the revision to be saved as view_revision, where the editing tools take
  // expected_view_revision.
  json::Value save(std::string_view name, std::string_view extra = "") {
    if (extra.find("operation_id") == std::string_view::npos) return save(name, join(extra, op()));
    return call("orbel_view_save", with_session(fmt::format(R"("view_revision":{},"name":"{}"{}{})", revision(), name,
                                                            extra.empty() ? "" : ",", extra)));
  }
  // Leaves out the comma when the first part is empty, as a leading comma would break the JSON
  // object around it.
  static std::string join(std::string_view a, std::string_view b) {
    return a.empty() ? std::string(b) : fmt::format("{},{}", a, b);
  }
  // Starts from the desktop profile and changes the name, the preview right and the hidden fields.
  // Tests put it under "desktop" to alter what the usual caller may see, or under "viewer" to get
  // a second caller with fewer rights.
  void put_profile(std::string name, bool previews, std::vector<std::string> hidden = {}) {
    auto p = desktop_profile();
    p.name = std::move(name);
    p.previews = previews;
    p.hidden_fields = std::move(hidden);
    service->profiles->put(p);
  }
  // Text of the newest entry, or an empty string when nothing has been noted yet.
  std::string recent_activity() const {
    return service->recent_activity.empty() ? "" : service->recent_activity.back().text;
  }
};

// ---- orbel_view_apply -----------------------------------------------------------------


// The view's script never names the layout it is drawn on, so the diff says
// when a patch shows another layout, and only then.
TEST_F(ViewToolsTest, AnEditThatShowsAnotherLayoutNamesItInTheDiff) {
  // The layout has to be saved as a slot of this dataset before the cases are built, since their
  // patches name it by its fingerprint.
  auto const& dataset = *service->session->dataset;
  auto params = store::layout_params_for_algorithm(store::AlgorithmId::Multilevel);
  params.slot_name = "second";
  auto laid = layout::run_layout(dataset, params, layout::LayoutHooks{});
  ASSERT_TRUE(laid) << laid.error().display();
  ASSERT_TRUE(store::save_layout_slot(dataset, *laid));
  // Patches name a layout by fingerprint and not by slot name. The lambda returns a value, so it
  // can't use ASSERT; on failure it records the error and returns an empty ID.
  auto handle = [&](std::string_view slot) {
    auto id = control::layout_fingerprint(dataset, slot);
    EXPECT_TRUE(id) << slot;
    return id.value_or("");
  };
  // The cases run in order on one view, and each starts where the last one left it. The second
  // repeats the first, so it must give an empty diff; the fourth returns to "main" and lists the
  // layout after the size.
  struct Case {
    std::string what;
    std::string patch;
    std::vector<std::string> diff;
  } const cases[] = {
      {"another layout", fmt::format(R"({{"layout_id":"{}"}})", handle("second")), {"layout second"}},
      {"the same layout again", fmt::format(R"({{"layout_id":"{}"}})", handle("second")), {}},
      {"a size only", R"({"node_px":7})", {"node-px 7"}},
      {"back, with a size", fmt::format(R"({{"layout_id":"{}","node_px":8}})", handle("main")),
       {"node-px 8", "layout main"}},
  };
  for (auto const& c : cases) {
    auto env = apply(c.patch);
    ASSERT_TRUE(ok(env)) << c.what << ": " << compact(env);
    std::vector<std::string> diff;
    if (auto const* list = member(env, {"data", "diff"}); list && list->as_array())
      for (auto const& line : *list->as_array()) diff.push_back(*line.as_string());
    EXPECT_EQ(diff, c.diff) << c.what;
  }
}
TEST_F(ViewToolsTest, ApplyIsOneUndoableEditWithItsDiffNoticeAndActivity) {
  // The label holds the JSON escape for a line break, so the tool receives two lines of text. The
  // checks below expect that break as a visible backslash and n wherever people can read it.
  auto env = apply(R"({"node_px":8,"color":{"source":{"kind":"degree","direction":"out"}}})",
                   R"("operation_id":"op-apply","label":"bigger\nnodes")");
  ASSERT_TRUE(ok(env)) << compact(env);
  const std::string txn = text_at(env, {"data", "transaction_id"});
  // The prefix of 4 characters and 12 more make 16.
  EXPECT_TRUE(txn.starts_with("txn_") && txn.size() == 16) << txn;
  EXPECT_EQ(number_at(env, {"data", "previous_view_revision"}), 1u);
  EXPECT_EQ(number_at(env, {"data", "view_revision"}), 2u);
  EXPECT_EQ(number_at(env, {"view_revision"}), 2u);
  // The diff follows an order of its own: colour comes first although the patch names node_px
  // first.
  EXPECT_EQ(texts_at(env, {"data", "diff"}), (std::vector<std::string>{"color out-degree", "node-px 8"}));
  EXPECT_TRUE(flag_at(env, {"data", "undoable"}));
  EXPECT_TRUE(flag_at(env, {"data", "readiness", "state_committed"}));
  // The patch moved no camera, so the reply leaves out both keys instead of sending empty ones.
  EXPECT_EQ(member(env, {"data", "camera"}), nullptr);
  EXPECT_EQ(member(env, {"data", "frame"}), nullptr);
  EXPECT_TRUE(texts_at(env, {"warnings"}).empty());
  // The label reaches people cut and escaped, also as the host's undo entry.
  ASSERT_FALSE(host.notices.empty());
  EXPECT_EQ(host.notices.back(), "Agent: bigger\\nnodes");
  EXPECT_EQ(recent_activity(), fmt::format("view edit `bigger\\nnodes` ({})", txn));
  EXPECT_EQ(host.recording.at(0).command, "# agent: bigger\\nnodes");
  EXPECT_EQ(host.view().node_px, 8);
  // A successful journalled call leaves a receipt naming its actor; a repeat
  // replays it and changes nothing.
  auto const& receipt = service->journal.receipts.at("op-apply");
  EXPECT_EQ(receipt.actor, "desktop via test client");
  // Written out in full because apply() would send the present revision, 2, and so different
  // arguments under the same operation_id. The repeat must state revision 1 as the first call did.
  // Taken as a new edit it would be stale; as a replay it returns the first transaction ID and
  // adds no undo entry.
  auto again = call("orbel_view_apply", obj(fmt::format(
      R"({{"session_id":"{}","operation_id":"op-apply","label":"bigger\nnodes","expected_view_revision":1,"patch":{{"node_px":8,"color":{{"source":{{"kind":"degree","direction":"out"}}}}}}}})",
      sid())));
  EXPECT_EQ(text_at(again, {"data", "transaction_id"}), txn);
  EXPECT_EQ(revision(), 2u);
  EXPECT_EQ(host.undo_entries(), 1u);
}

TEST_F(ViewToolsTest, RestatingTheViewChangesNothingAndIsNotUndoable) {
  // 4 is the size the fixture's view starts with, so the patch asks for what is already shown.
  auto env = apply(R"({"node_px":4})");
  ASSERT_TRUE(ok(env)) << compact(env);
  EXPECT_EQ(number_at(env, {"data", "view_revision"}), 1u);
  EXPECT_FALSE(flag_at(env, {"data", "undoable"}));
  EXPECT_TRUE(texts_at(env, {"data", "diff"}).empty());
  EXPECT_EQ(texts_at(env, {"warnings"}),
            (std::vector<std::string>{"the patch matched the current view: nothing changed"}));
  // Even an edit without effect gets a transaction ID, so undo has to recognise it and say why
  // there is nothing to revert.
  auto refused = undo(text_at(env, {"data", "transaction_id"}));
  EXPECT_EQ(message_of(refused), "that transaction changed nothing undoable");
}

TEST_F(ViewToolsTest, RefusedEditsLeaveViewHistoryAndRevisionUnchanged) {
  // One refusal each. An empty expected means the current revision, and an empty message means
  // that the text is not checked.
  struct Case {
    std::string what;
    std::function<void(TestHost&)> setup;
    std::string patch;
    std::optional<std::uint64_t> expected;
    std::string code, message, field_path, recovery;
  };
  // Each case fails at a different point: revision 7 against the real 1, a user in the middle of a
  // change, a size of 99 outside the range of 0.5 to 40, and a size of 9 that passes the range but
  // is turned down by the host.
  const std::vector<Case> cases = {
      {"stale revision", {}, R"({"node_px":9})", 7, "STALE_REVISION", "", "expected_view_revision",
       "Inspect the current state and decide whether the edit still applies."},
      {"user editing", [](TestHost& h) { h.editing = true; }, R"({"node_px":9})", {}, "NOT_READY",
       "the user is changing the view right now", "", "Wait a moment, re-inspect the state, then decide whether to edit."},
      {"patch refused", {}, R"({"node_px":99})", {}, "INVALID_ARGUMENT", "must be between 0.5 and 40", "patch.node_px",
       ""},
      {"host refuses", [](TestHost& h) { h.refuse_edits = "node-px 9: the renderer refused"; }, R"({"node_px":9})", {},
       "INVALID_ARGUMENT", "node-px 9: the renderer refused", "patch", "Nothing was changed."},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what an earlier case's setup left behind; otherwise a busy or refusing host would
    // decide the cases after it.
    host.editing = false;
    host.refuse_edits.reset();
    if (c.setup) c.setup(host);
    // Copies taken before the call, so that the checks below compare the state before and after
    // the refusal.
    const auto view = host.view();
    const auto recorded = host.recording.size();
    const auto notices = host.notices.size();
    // Calls the tool directly because apply() has no way to send a revision other than the current
    // one.
    auto env = call("orbel_view_apply", with_session(fmt::format(R"("expected_view_revision":{},"patch":{},{})",
                                                                 c.expected.value_or(revision()), c.patch, op())));
    EXPECT_EQ(code_of(env), c.code) << compact(env);
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(env), c.message);
    }
    EXPECT_EQ(text_at(env, {"error", "field_path"}), c.field_path);
    EXPECT_EQ(text_at(env, {"error", "recovery"}), c.recovery);
    EXPECT_EQ(host.view(), view);
    EXPECT_EQ(host.undo_entries(), 0u);
    EXPECT_EQ(host.recording.size(), recorded);
    EXPECT_EQ(host.notices.size(), notices);
    // No refusal may raise the revision, which is also what lets all cases share one fixture.
    EXPECT_EQ(revision(), 1u);
    EXPECT_TRUE(service->session->edits.empty());
  }
}

TEST_F(ViewToolsTest, ColourByAResultAndTheScopeRuleThroughTheTool) {
  ASSERT_TRUE(save_test_result(*service->session->dataset, "deg"));
  auto id = control::published_result_id(*service->session->dataset, "deg");
  ASSERT_TRUE(id);
  auto env = apply(fmt::format(R"({{"color":{{"source":{{"kind":"result","result_id":"{}"}}}}}})", *id));
  ASSERT_TRUE(ok(env)) << compact(env);
  // The primary column is named as the Style panel names it: by the result alone.
  EXPECT_EQ(host.view().color, "analysis:deg");
  // The host's filtered display is passed to the check.
  host.view().filters = {{"secret", ">", "1"}};
  // Six nodes with only node 1 shown. Filters and mask are set by hand on the host, so the service
  // must run once to take in the new view before the next edit states its revision.
  auto mask = analysis::bitset_with_len(6);
  analysis::bitset_insert(mask, 1);
  host.view().filter_mask = mask;
  control::handle_agent_requests(*service, host);
  // The result covers every node while the view shows one, so the edit goes through but carries a
  // warning about the difference in scope.
  env = apply(fmt::format(R"({{"size":{{"source":{{"kind":"result","result_id":"{}"}}}}}})", *id));
  ASSERT_TRUE(ok(env)) << compact(env);
  EXPECT_EQ(texts_at(env, {"warnings"}),
            (std::vector<std::string>{"`deg` was measured on the whole dataset; the view shows a filtered subset"}));
}

// Karate as networkx builds it, undirected: the agent's degree filters in
// every direction, its total-degree mapping, a neighbourhood "out" of node 33
// (its nodes and the edges among them, as the window counts them) and the
// path from 0 to 33 show what networkx counts.
TEST_F(ViewToolsTest, UndirectedKarateEditsAgreeWithNetworkx) {
  if (auto missing = test::python_module_missing("networkx"); !missing.empty()) GTEST_SKIP() << missing;
  auto out = test::run_peer(test::kPython, "control", "karate_view_nx.py", "");
  ASSERT_TRUE(out);
  std::istringstream lines(*out);
  // The script prints the node and edge counts, then one pair of node indices per edge, then names
  // each followed by a number.
  std::uint32_t n = 0, m = 0;
  lines >> n >> m;
  auto spec = control::testing::plain_nodes(n);
  spec.directed = false;
  for (std::uint32_t e = 0; e < m; ++e) {
    std::uint32_t u = 0, v = 0;
    lines >> u >> v;
    spec.edges.emplace_back(u, v);
  }
  std::map<std::string, std::uint64_t> nx;
  for (std::string key; lines >> key;) lines >> nx[key];
  // The seven names are those looked up below: degree5, ego1, ego2, ego1_edges, ego2_edges,
  // degree33 and path. Checking the count first matters because operator[] would quietly give 0
  // for a name that was not printed.
  ASSERT_EQ(nx.size(), 7u) << *out;
  ASSERT_TRUE(control::testing::build_query_bundle(tmp / "karate", spec));
  ASSERT_TRUE(host.open(tmp / "karate"));
  control::handle_agent_requests(*service, host);  // the session follows the new dataset

  // In an undirected graph the in-degree, the out-degree and the degree of a node are the same
  // number, so all three filters must keep the same nodes.
  for (std::string_view field : {"outdeg", "indeg", "degree"}) {
    SCOPED_TRACE(field);
    auto env = apply(fmt::format(R"({{"filters":[{{"field":"{}","op":">=","value":"5"}}]}})", field));
    ASSERT_TRUE(ok(env)) << compact(env);
    ASSERT_TRUE(host.view().filter_mask);
    EXPECT_EQ(analysis::bitset_count(*host.view().filter_mask), nx["degree5"]);
    // The mask is the host's own; this asks the inspect tool too, so that the count an agent is
    // told agrees with what the window shows.
    auto state = call("orbel_inspect", with_session(R"("sections":["state"])"));
    EXPECT_EQ(number_at(state, {"data", "state", "display", "shown_nodes"}), nx["degree5"]) << compact(state);
  }
  // For the same reason every direction ends up as plain "degree" here, where the directed bundle
  // turned "out" into out-degree.
  for (std::string_view direction : {"in", "out", "total"}) {
    SCOPED_TRACE(direction);
    auto env = apply(fmt::format(R"({{"color":{{"source":{{"kind":"degree","direction":"{0}"}}}},)"
                                 R"("size":{{"source":{{"kind":"degree","direction":"{0}"}}}}}})",
                                 direction));
    ASSERT_TRUE(ok(env)) << compact(env);
    EXPECT_EQ(host.view().color, "degree");
    EXPECT_EQ(host.view().size, "degree");
  }
  for (std::uint32_t hops : {1u, 2u}) {
    auto env = apply(fmt::format(R"({{"focus":{{"kind":"neighborhood","id":"n33","direction":"out","hops":{}}}}})", hops));
    ASSERT_TRUE(ok(env)) << compact(env);
    ASSERT_TRUE(host.view().focus);
    EXPECT_EQ(host.view().focus->nodes, nx[hops == 1 ? "ego1" : "ego2"]) << host.view().focus->title;
    // The induced edges, not only those from the centre (its degree at one hop).
    EXPECT_EQ(host.view().focus->edges, nx[hops == 1 ? "ego1_edges" : "ego2_edges"]) << host.view().focus->title;
    // The edges among the neighbours come on top of those at the centre, so the count must exceed
    // the degree of node 33. Counting only the centre's own edges would give exactly that degree.
    if (hops == 1) {
      EXPECT_GT(host.view().focus->edges, nx["degree33"]);
    }
    // The patch asked for "out", yet the diff reads "both", since direction has no meaning here.
    // The single warning goes with that change.
    EXPECT_NE(compact(env).find(fmt::format("focus both {} n33", hops)), std::string::npos) << compact(env);
    auto const* warnings = member(env, {"warnings"});
    ASSERT_TRUE(warnings && warnings->as_array() && warnings->as_array()->size() == 1) << compact(env);
  }
  auto path = apply(R"({"focus":{"kind":"path","from":"n0","to":"n33"}})");
  ASSERT_TRUE(ok(path)) << compact(path);
  ASSERT_TRUE(host.view().focus);
  EXPECT_EQ(host.view().focus->title, fmt::format("shortest path ({} hops)", nx["path"]));
}

// ---- orbel_view_frame -----------------------------------------------------------------

TEST_F(ViewToolsTest, FramingOneNodeGivesASquareOfTwoPercentOfTheLayout) {
  // Positions span 0..30 by 0..28: the extent is 30, the smallest side 0.6.
  auto env = frame(R"({"kind":"node","id":"b"})", R"("operation_id":"op-frame")");
  ASSERT_TRUE(ok(env)) << compact(env);
  auto const* bounds = member(env, {"data", "frame", "bounds"});
  ASSERT_TRUE(bounds && bounds->as_array());
  // Smallest x, smallest y, largest x, largest y. Node b lies at (10, 0), and half of the side of
  // 0.6 is 0.3, which gives 9.7 to 10.3 and -0.3 to 0.3.
  const std::vector<double> want = {9.7, -0.3, 10.3, 0.3};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(num((*bounds->as_array())[i]), want[i], 1e-12);
  EXPECT_EQ(number_at(env, {"data", "frame", "target_nodes"}), 1u);
  EXPECT_EQ(number_at(env, {"data", "frame", "unplaced"}), 0u);
  EXPECT_EQ(text_at(env, {"data", "frame", "policy"}),
            "all placed target nodes, 10 % margin; single points get 2 % of the layout extent");
  // Framing reports no command in the diff, yet it counts as an edit: it can be undone and takes
  // the revision from 1 to 2.
  EXPECT_TRUE(texts_at(env, {"data", "diff"}).empty());
  EXPECT_TRUE(flag_at(env, {"data", "undoable"}));
  EXPECT_EQ(number_at(env, {"data", "view_revision"}), 2u);
  auto const* center = member(env, {"data", "camera", "center"});
  ASSERT_TRUE(center && center->as_array() && center->as_array()->size() == 2) << compact(env);
  EXPECT_NEAR(num((*center->as_array())[0]), 10, 1e-6);
  EXPECT_NEAR(num((*center->as_array())[1]), 0, 1e-6);
  EXPECT_EQ(host.notices.back(), "Agent framed the view");
  EXPECT_EQ(recent_activity(), fmt::format("frame view ({})", text_at(env, {"data", "transaction_id"})));
}

TEST_F(ViewToolsTest, FrameTargetsPaddingAndRefusals) {
  // An empty code marks a case that must succeed, and only then are policy and targets compared.
  // The other cases check the code and the field, and the message where one is given.
  struct Case {
    std::string what, target, extra;
    std::string code, message, field_path;
    std::string policy;
    std::uint64_t targets = 0;
  };
  // The padding limit of 0.45 is itself allowed, and 0 is too. In the second case "a" is listed
  // twice but counted once, so three IDs give two targets.
  const std::vector<Case> cases = {
      {"all nodes, padding at the limit", R"({"kind":"all"})", R"("padding_fraction":0.45)", "", "", "",
       "all placed target nodes, 45 % margin; single points get 2 % of the layout extent", 6},
      {"listed nodes, no padding", R"({"kind":"nodes","ids":["a","f","a"]})", R"("padding_fraction":0)", "", "", "",
       "all placed target nodes, 0 % margin; single points get 2 % of the layout extent", 2},
      {"padding 0.5", R"({"kind":"all"})", R"("padding_fraction":0.5)", "INVALID_ARGUMENT", "between 0 and 0.45",
       "padding_fraction"},
      {"negative padding", R"({"kind":"all"})", R"("padding_fraction":-0.1)", "INVALID_ARGUMENT",
       "between 0 and 0.45", "padding_fraction"},
      {"unknown node", R"({"kind":"node","id":"zz"})", "", "INVALID_ARGUMENT", "no node with ID `zz`", "target.id"},
      {"unknown listed node", R"({"kind":"nodes","ids":["a","zz"]})", "", "INVALID_ARGUMENT", "", "target.ids"},
      {"empty list", R"({"kind":"nodes","ids":[]})", "", "INVALID_ARGUMENT", "give at least one node ID", "target.ids"},
      {"unknown scope", R"({"kind":"scope","scope_id":"scp_000000000000"})", "", "HANDLE_EXPIRED", "",
       "target.scope_id"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto env = frame(c.target, c.extra);
    if (c.code.empty()) {
      ASSERT_TRUE(ok(env)) << compact(env);
      EXPECT_EQ(text_at(env, {"data", "frame", "policy"}), c.policy);
      EXPECT_EQ(number_at(env, {"data", "frame", "target_nodes"}), c.targets);
      continue;
    }
    EXPECT_EQ(code_of(env), c.code) << compact(env);
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(env), c.message);
    }
    EXPECT_EQ(text_at(env, {"error", "field_path"}), c.field_path);
  }
  // Listed nodes a and f: the box of their positions, no widening needed.
  auto env = frame(R"({"kind":"nodes","ids":["a","f"]})");
  // The bounds are those of the nodes alone, a at (0, 0) and f at (25, 28); the default margin of
  // 10 % does not show up in them.
  auto const* bounds = member(env, {"data", "frame", "bounds"});
  ASSERT_TRUE(bounds && bounds->as_array()) << compact(env);
  EXPECT_EQ(compact(*bounds), "[0.0,0.0,25.0,28.0]");

  // An empty slot name stands for a view without a layout. The service has to see this before the
  // call, and framing is then refused for want of positions.
  host.view().slot.clear();
  control::handle_agent_requests(*service, host);
  env = frame(R"({"kind":"all"})");
  EXPECT_EQ(code_of(env), "NOT_READY");
  EXPECT_EQ(message_of(env), "no layout is shown yet");
}

TEST_F(ViewToolsTest, UnplacedTargetsAreCountedAndLeftOut) {
  // A second slot where node c has no position.
  auto& ds = *service->session->dataset;
  store::LayoutResult layout;
  // A pair of NaN coordinates marks a node that the layout did not place.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  layout.positions = {{0, 0}, {10, 0}, {nan, nan}, {20, 20}, {30, 20}, {25, 28}};
  layout.status.assign(6, 0);
  layout.meta.name = layout.meta.slot = "holes";
  layout.meta.algorithm = "test layout";
  layout.meta.algorithm_id = store::AlgorithmId::GraphNe;
  layout.meta.dataset_id = ds.manifest().dataset_id;
  // The box of the five placed nodes only; c adds nothing to it.
  layout.meta.bounds = {0, 0, 30, 28};
  layout.meta.params = json::Value(json::Object{});
  layout.meta.lineage = std::vector<std::string>{};
  ASSERT_TRUE(store::save_layout_slot(ds, layout));
  // The slot is switched on the host and not by a patch, so the service is run once to pick up the
  // new view.
  host.view().slot = "holes";
  control::handle_agent_requests(*service, host);
  auto env = frame(R"({"kind":"nodes","ids":["a","b","c"]})");
  ASSERT_TRUE(ok(env)) << compact(env);
  // The target count includes c and unplaced tells how many of the three were left out, so two
  // nodes make up the box.
  EXPECT_EQ(number_at(env, {"data", "frame", "target_nodes"}), 3u);
  EXPECT_EQ(number_at(env, {"data", "frame", "unplaced"}), 1u);
  EXPECT_EQ(texts_at(env, {"warnings"}),
            (std::vector<std::string>{"1 target node has no position and was left out"}));
  // With c as the only target no box is left to frame, so this is an error where the mixed list
  // got a warning.
  env = frame(R"({"kind":"node","id":"c"})");
  EXPECT_EQ(message_of(env), "none of the target nodes has a position in the shown layout");
}

TEST_F(ViewToolsTest, FrameOnAFrozenScope) {
  // The request is put in the queue without waiting for its answer. The test has to run the
  // service itself to get it handled, and then allows up to 20 seconds for the reply.
  auto rx = queue("orbel_scope_create", with_session(R"("source":{"kind":"nodes","ids":["d","e"]},"edges":{"kind":"all"})"));
  control::handle_agent_requests(*service, host);
  auto [scope, end] = rx.receive_for(20s);
  ASSERT_TRUE(scope && ok(*scope));
  auto env = frame(fmt::format(R"({{"kind":"scope","scope_id":"{}"}})", text_at(*scope, {"data", "scope_id"})));
  ASSERT_TRUE(ok(env)) << compact(env);
  EXPECT_EQ(number_at(env, {"data", "frame", "target_nodes"}), 2u);
  // Nodes d and e lie at (20, 20) and (30, 20). The width of 10 is kept, but the height of 0 is
  // widened to the smallest side of 0.6, giving 19.7 to 20.3.
  EXPECT_EQ(compact(*member(env, {"data", "frame", "bounds"})), "[20.0,19.7,30.0,20.3]");
}

// ---- orbel_view_undo ------------------------------------------------------------------

TEST_F(ViewToolsTest, UndoRevertsOnlyTheLatestAgentEdit) {
  auto a = apply(R"({"node_px":5})");
  auto b = apply(R"({"node_px":6})");
  const std::string ta = text_at(a, {"data", "transaction_id"}), tb = text_at(b, {"data", "transaction_id"});
  // The view starts at revision 1 and each of the two edits adds one: the first made revision 2,
  // the second revision 3.
  ASSERT_EQ(revision(), 3u);

  // The stated revision is the current one, so the refusal comes from the transaction: it made
  // revision 2 and the view is now at 3.
  auto conflict = undo(ta);
  EXPECT_EQ(code_of(conflict), "STALE_REVISION");
  EXPECT_EQ(text_at(conflict, {"error", "field_path"}), "transaction_id");
  EXPECT_EQ(message_of(conflict), "the view changed after this transaction; undoing it now would also roll back later edits");
  EXPECT_EQ(number_at(conflict, {"error", "current_view_revision"}), 3u);
  EXPECT_EQ(number_at(conflict, {"error", "details", "transaction_revision"}), 2u);
  // Newest first. Each edit was recorded as its label followed by its command, so in this order
  // the command comes before the label.
  EXPECT_EQ(texts_at(conflict, {"error", "details", "recent_history"}),
            (std::vector<std::string>{"node-px 6", "# agent: view edit", "node-px 5", "# agent: view edit"}));
  EXPECT_EQ(text_at(conflict, {"error", "recovery"}), "Inspect the state; apply a new edit to restore what you want.");

  auto undone = undo(tb);
  ASSERT_TRUE(ok(undone)) << compact(undone);
  // The view goes back to what revision 2 showed, but the counter moves on from 3 to 4. A revision
  // number is not used again for an older state, so callers holding 2 or 3 still count as stale.
  EXPECT_EQ(texts_at(undone, {"data", "diff"}), (std::vector<std::string>{"restored the view of revision 2"}));
  EXPECT_EQ(number_at(undone, {"data", "previous_view_revision"}), 3u);
  EXPECT_EQ(number_at(undone, {"data", "view_revision"}), 4u);
  EXPECT_FALSE(flag_at(undone, {"data", "undoable"}));
  EXPECT_EQ(host.view().node_px, 5);
  EXPECT_EQ(host.notices.back(), "Agent undid its last edit");
  EXPECT_EQ(recent_activity(), "undo " + tb);

  // This is the tool's own answer and not a replay, as undo() sends a new operation_id each time.
  EXPECT_EQ(message_of(undo(tb)), "already undone");
  // With B reverted, A is the latest change again.
  auto first = undo(ta);
  ASSERT_TRUE(ok(first)) << compact(first);
  EXPECT_EQ(texts_at(first, {"data", "diff"}), (std::vector<std::string>{"restored the view of revision 1"}));
  EXPECT_EQ(host.view().node_px, 4);
  // Each undo took its entry off the host's history and added none, so after both nothing is left
  // to undo.
  EXPECT_EQ(host.undo_entries(), 0u);
}

TEST_F(ViewToolsTest, AUserEditAfterAnAgentEditBlocksItsUndo) {
  auto a = apply(R"({"node_px":5})");
  const std::string ta = text_at(a, {"data", "transaction_id"});
  // A pan by the user raises the revision too, once the service has run and noticed it: 2 from the
  // edit, then 3.
  host.pan(1, 0);
  control::handle_agent_requests(*service, host);
  ASSERT_EQ(revision(), 3u);
  // Two checks, told apart by the field they name. With revision 2 the call is already out of
  // date. With the right revision, 3, it gets further and fails because the transaction is no
  // longer the latest change.
  auto old = undo(ta, 2);
  EXPECT_EQ(code_of(old), "STALE_REVISION");
  EXPECT_EQ(text_at(old, {"error", "field_path"}), "expected_view_revision");
  auto current = undo(ta, 3);
  EXPECT_EQ(code_of(current), "STALE_REVISION");
  EXPECT_EQ(text_at(current, {"error", "field_path"}), "transaction_id");
  EXPECT_EQ(host.view().node_px, 5);
}

TEST_F(ViewToolsTest, ConflictDetailsMaskWithheldFields) {
  put_profile("desktop", true, {"secret"});
  auto a = apply(R"({"node_px":5})");
  // Added straight to the host's recording, as if the user had typed commands that name the hidden
  // field. A line that mentions it is replaced as a whole, so neither the command nor the value 3
  // gets through, while the agent's own lines stay readable.
  host.recording.push_back({0, "filter secret > 3"});
  host.recording.push_back({0, "color secret"});
  host.pan(1, 0);
  control::handle_agent_requests(*service, host);
  auto conflict = undo(text_at(a, {"data", "transaction_id"}));
  EXPECT_EQ(texts_at(conflict, {"error", "details", "recent_history"}),
            (std::vector<std::string>{"(withheld)", "(withheld)", "node-px 5", "# agent: view edit"}));
}

TEST_F(ViewToolsTest, TheHistoryKeeps200TransactionsAndAFullHostHistoryStaysUndoable) {
  auto& session = *service->session;
  std::string first;
  // One more than the history keeps, so the first transaction has to drop out. Passing the present
  // revision and undo depth as the state before the edit makes each one count as no change.
  for (int i = 0; i < 201; ++i) {
    auto t = control::record_agent_transaction(*service, host, session.view_revision, host.undo_depth());
    if (i == 0) first = t.transaction_id;
    EXPECT_FALSE(t.undoable);  // nothing changed
  }
  EXPECT_EQ(session.edits.size(), control::kAgentHistoryKeep);
  EXPECT_NE(session.edits.front().transaction_id, first);
  // A transaction that has dropped out is reported as expired, the same code an unknown scope
  // gets.
  EXPECT_EQ(code_of(undo(first)), "HANDLE_EXPIRED");

  // The host's undo history is full: an edit no longer makes it grow.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(host.apply_commands({script::NodePxCommand{float(5 + i % 2)}}, "user"));
  // The sizes set above switch between 5 and 6, so each command really changes the view and fills
  // one entry. The service then takes in these user edits before the agent's own.
  control::handle_agent_requests(*service, host);
  ASSERT_EQ(host.undo_depth(), 200u);
  auto env = apply(R"({"node_px":9})");
  ASSERT_TRUE(ok(env)) << compact(env);
  // The depth is 200 before and after, so growth of the history can't be the sign that an edit is
  // undoable.
  EXPECT_EQ(host.undo_depth(), 200u);
  EXPECT_TRUE(flag_at(env, {"data", "undoable"}));
  auto undone = undo(text_at(env, {"data", "transaction_id"}));
  EXPECT_TRUE(ok(undone)) << compact(undone);
  EXPECT_EQ(session.edits.size(), control::kAgentHistoryKeep);
}

// ---- orbel_view_preview ---------------------------------------------------------------

TEST_F(ViewToolsTest, PreviewSizesAndTheQueuedJob) {
  // Counts how often the service asks the window to come and work on its queue.
  int wakes = 0;
  service->wake = [&] { ++wakes; };
  struct Case {
    std::string extra;
    std::optional<std::uint32_t> side;  // none: refused
  };
  // Both ends of the range, 64 and 1280, are allowed, and the values just outside are refused.
  // Leaving the size out gives 1024.
  for (auto const& c : std::vector<Case>{{R"("max_side_px":63)", {}},
                                         {R"("max_side_px":64)", 64},
                                         {R"("max_side_px":1280)", 1280},
                                         {R"("max_side_px":1281)", {}},
                                         {"", 1024}}) {
    SCOPED_TRACE(c.extra);
    // Starts each case with an empty queue, so that the size of 1 below belongs to this request
    // and the limit on waiting previews is not reached.
    service->previews.clear();
    auto env = preview(c.extra);
    if (!c.side) {
      EXPECT_EQ(code_of(env), "INVALID_ARGUMENT");
      EXPECT_EQ(message_of(env), "64–1280");
      EXPECT_EQ(text_at(env, {"error", "field_path"}), "max_side_px");
      EXPECT_EQ(text_at(env, {"error", "recovery"}), "Pass max_side_px from 64 to 1280, or leave it out for 1024.");
      EXPECT_TRUE(service->previews.empty());
      continue;
    }
    ASSERT_TRUE(ok(env)) << compact(env);
    ASSERT_EQ(service->previews.size(), 1u);
    auto const& pending = service->previews[0];
    EXPECT_EQ(pending.longest_side, *c.side);
    EXPECT_EQ(pending.view_revision, 1u);
    EXPECT_EQ(pending.job_id, text_at(env, {"data", "job_id"}));
    EXPECT_EQ(text_at(env, {"data", "state"}), "queued");
    // The job is registered at the same time as the queue entry and under the same ID, so an agent
    // can follow it before anything is drawn.
    auto job = service->jobs->record(pending.job_id);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->kind, "preview");
    EXPECT_EQ(job->label, "preview of revision 1");
    EXPECT_EQ(job->session_id, sid());
  }
  // Three of the five requests were accepted. Refused ones must not wake the window.
  EXPECT_EQ(wakes, 3);
}

TEST_F(ViewToolsTest, PreviewRefusalsCreateNoJob) {
  put_profile("viewer", false);
  auto no_previews = preview("", "viewer");
  EXPECT_EQ(code_of(no_previews), "ACCESS_DENIED");
  EXPECT_EQ(message_of(no_previews), "this profile does not allow image previews");
  // Every refusal says what to do instead.
  EXPECT_EQ(text_at(no_previews, {"error", "recovery"}),
            "Describe the view from orbel_inspect instead, or ask the user to allow preview images in File ▸ Agent "
            "access….");

  auto stale = call("orbel_view_preview", with_session(R"("view_revision":7)"));
  EXPECT_EQ(code_of(stale), "STALE_REVISION");
  EXPECT_EQ(text_at(stale, {"error", "field_path"}), "view_revision");

  // Four previews may wait at once. The fifth is refused as something to retry, and the checks
  // below make sure that it left neither a queue entry nor a job.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(ok(preview()));
  auto fifth = preview();
  EXPECT_EQ(code_of(fifth), "RESOURCE_LIMIT");
  EXPECT_TRUE(flag_at(fifth, {"error", "retryable"}));
  EXPECT_EQ(message_of(fifth), "previews are already queued; wait for them");
  EXPECT_EQ(text_at(fifth, {"error", "recovery"}),
            "Follow the queued previews with orbel_jobs until they end, then ask again.");
  EXPECT_EQ(service->previews.size(), 4u);
  auto listed = service->jobs->list_jobs(sid(), std::nullopt);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 4u);
  // Once the window took one, a new request is accepted.
  control::finish_preview(*service, service->previews.front().job_id,
                          ca::make_control_error(ca::ErrorCode::NotReady, "not rendered", true));
  // Finishing the first one, even with an error, took it off the queue. That leaves three waiting
  // and room for one more.
  EXPECT_TRUE(ok(preview()));

  // Empties the queue so that the next refusal can come only from the missing layout and not from
  // the limit.
  service->previews.clear();
  host.view().slot.clear();
  control::handle_agent_requests(*service, host);
  auto no_layout = preview();
  EXPECT_EQ(code_of(no_layout), "NOT_READY");
  EXPECT_EQ(message_of(no_layout), "no layout is shown yet");
  EXPECT_EQ(text_at(no_layout, {"error", "recovery"}), "Wait for the dataset to finish loading.");
  EXPECT_TRUE(service->previews.empty());
}

// ---- orbel_view_save ------------------------------------------------------------------

TEST_F(ViewToolsTest, SavingReplacesAnExistingViewOnlyWithItsCurrentFingerprint) {
  auto first = save("overview", R"("operation_id":"op-save-1")");
  ASSERT_TRUE(ok(first)) << compact(first);
  const fs::path file = bundle / "views" / "overview.json";
  EXPECT_EQ(text_at(first, {"data", "path"}), "views/overview.json");
  const std::string fp1 = text_at(first, {"data", "fingerprint"});
  // The fingerprint in the reply is the one worked out from the file on disk, so a caller can
  // later use it to prove which version it saw.
  EXPECT_EQ(fp1, control::file_fingerprint(file).value_or("<none>"));
  EXPECT_EQ(fp1.size(), 16u);
  // Dependencies map "layout:" and the slot name to the layout's fingerprint, which ties the saved
  // view to the exact layout it was drawn on.
  EXPECT_EQ(compact(*member(first, {"data", "dependencies"})),
            fmt::format(R"({{"layout:main":"{}"}})", control::layout_fingerprint(*service->session->dataset, "main").value_or("?")));
  EXPECT_EQ(texts_at(first, {"data", "replay"}).size(), 1u);  // the camera
  EXPECT_EQ(host.notices.back(), "Agent saved view `overview`");
  EXPECT_EQ(recent_activity(), "saved view `overview`");

  // Without a fingerprint an existing view is not replaced. The error carries the current one,
  // which is what a caller needs for a deliberate replacement.
  auto exists = save("overview");
  EXPECT_EQ(code_of(exists), "OUTPUT_EXISTS");
  EXPECT_EQ(message_of(exists), "a saved view `overview` exists");
  EXPECT_EQ(text_at(exists, {"error", "field_path"}), "name");
  EXPECT_EQ(text_at(exists, {"error", "details", "fingerprint"}), fp1);
  EXPECT_EQ(text_at(exists, {"error", "recovery"}), "Choose another name, or pass replace_fingerprint to replace it.");

  // Changes the view first, so that the new file has other contents and so another fingerprint.
  ASSERT_TRUE(ok(apply(R"({"node_px":7})")));
  auto replaced = save("overview", fmt::format(R"("replace_fingerprint":"{}")", fp1));
  ASSERT_TRUE(ok(replaced)) << compact(replaced);
  const std::string fp2 = text_at(replaced, {"data", "fingerprint"});
  EXPECT_NE(fp2, fp1);
  EXPECT_EQ(texts_at(replaced, {"data", "replay"}).back(), "node-px 7");

  // fp1 was valid until the replacement above. Using it again must fail, report fp2 and leave the
  // file as it is; otherwise a caller could overwrite a version it has not seen.
  auto stale = save("overview", fmt::format(R"("replace_fingerprint":"{}")", fp1));
  EXPECT_EQ(code_of(stale), "STALE_INPUT");
  EXPECT_EQ(message_of(stale), "the saved view changed since its fingerprint was read");
  EXPECT_EQ(text_at(stale, {"error", "field_path"}), "replace_fingerprint");
  EXPECT_EQ(text_at(stale, {"error", "details", "fingerprint"}), fp2);
  EXPECT_EQ(control::file_fingerprint(file), fp2);
}

TEST_F(ViewToolsTest, DependenciesAreNullWhenTheSavedFileHasNoFingerprints) {
  // Without a layout there is nothing to take a fingerprint of. Saving still works, and the reply
  // says null and not an empty object.
  host.view().slot.clear();
  control::handle_agent_requests(*service, host);
  auto env = save("bare");
  ASSERT_TRUE(ok(env)) << compact(env);
  EXPECT_EQ(compact(*member(env, {"data", "dependencies"})), "null");
}

TEST_F(ViewToolsTest, HostRefusalsOfFramesAndUndoChangeNothing) {
  auto a = apply(R"({"node_px":5})");
  const std::string ta = text_at(a, {"data", "transaction_id"});
  // From here on the host turns down every edit, so framing and undo pass the service's own checks
  // and fail at the last step.
  host.refuse_edits = "the canvas is gone";
  const auto view = host.view();
  auto framed = frame(R"({"kind":"all"})");
  EXPECT_EQ(code_of(framed), "INTERNAL");
  EXPECT_EQ(message_of(framed), "camera: the canvas is gone");
  auto undone = undo(ta);
  EXPECT_EQ(code_of(undone), "INTERNAL");
  EXPECT_EQ(message_of(undone), "the canvas is gone");
  EXPECT_EQ(host.view(), view);
  EXPECT_EQ(revision(), 2u);
  ASSERT_EQ(service->session->edits.size(), 1u);
  // The transaction must not be marked as undone when the host refused. If it were, the undo at
  // the end, with the host willing again, would be answered with "already undone".
  EXPECT_FALSE(service->session->edits[0].undone);
  host.refuse_edits.reset();
  EXPECT_TRUE(ok(undo(ta)));
}

TEST_F(ViewToolsTest, SaveChecksNameBeforeTheWriterLock) {
  // With the lock given up, a check of the lock ahead of the name would answer WRITER_BUSY to the
  // names below. INVALID_ARGUMENT shows that the name is looked at first.
  host.drop_writer_lock();
  for (std::string name : {"my view", "-x", "../x", ""}) {
    SCOPED_TRACE(name);
    auto env = save(name);
    EXPECT_EQ(code_of(env), "INVALID_ARGUMENT");
    EXPECT_EQ(text_at(env, {"error", "field_path"}), "name");
  }
  // A good name gets as far as the lock. The error can be retried, since the other holder may let
  // go, and no file has been written.
  auto busy = save("fine");
  EXPECT_EQ(code_of(busy), "WRITER_BUSY");
  EXPECT_TRUE(flag_at(busy, {"error", "retryable"}));
  EXPECT_EQ(message_of(busy), "another process holds this bundle's writer lock");
  EXPECT_FALSE(fs::exists(bundle / "views" / "fine.json"));
  // Revision 9 does not exist here, and the error names it although the lock is still missing, so
  // this check comes before the lock as well.
  auto stale = call("orbel_view_save", with_session(R"("view_revision":9,"name":"fine","operation_id":"op-stale")"));
  EXPECT_EQ(text_at(stale, {"error", "field_path"}), "view_revision");
}

TEST_F(ViewToolsTest, ALinkOrFifoAtTheSavedViewIsNeverFollowedOrReplaced) {
  const fs::path views = bundle / "views";
  fs::create_directories(views);
  // The link's target lies outside the bundle and has known contents, so any write through the
  // link would show up at the end.
  const fs::path outside = tmp / "outside.json";
  std::ofstream(outside) << "{\"secret\":1}";
  fs::create_symlink(outside, views / "linked.json");
  // Opening a FIFO for reading normally blocks until someone writes to it, so code that opened
  // this one like a plain file would hang.
  ASSERT_EQ(::mkfifo((views / "piped.json").c_str(), 0600), 0);
  for (std::string name : {"linked", "piped"}) {
    SCOPED_TRACE(name);
    auto env = save(name);
    EXPECT_EQ(code_of(env), "OUTPUT_EXISTS");
    // No fingerprint is given for something that is not a regular file, so the caller gets no
    // value with which to ask for a replacement.
    EXPECT_EQ(text_at(env, {"error", "details", "fingerprint"}), "");
    EXPECT_EQ(control::file_fingerprint(views / (name + ".json")), std::nullopt);
  }
  std::ifstream in(outside);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\"secret\":1}");
}

TEST_F(ViewToolsTest, ReplayMasksWithheldFields) {
  put_profile("desktop", true, {"secret"});
  // Set on the host as if the user had chosen it; the agent's profile hides this field.
  host.view().color = "secret";
  control::handle_agent_requests(*service, host);
  auto env = save("masked");
  ASSERT_TRUE(ok(env)) << compact(env);
  auto replay = texts_at(env, {"data", "replay"});
  // Exactly one line is replaced, the one for the colour. The count of 0 below makes sure that the
  // plain command is not listed beside it.
  EXPECT_EQ(std::ranges::count(replay, "(withheld)"), 1);
  EXPECT_EQ(std::ranges::count(replay, "color secret"), 0);
}

TEST(BundlePathText, InsideAndOutsideTheBundle) {
  struct Case {
    std::string path, bundle, text;
  };
  // A path inside the bundle becomes relative, after ".." and a trailing slash have been resolved.
  // The bundle folder itself and paths outside stay absolute. "/data/bb" begins with the same
  // letters as "/data/b" but is another folder, so a plain comparison of prefixes would be wrong.
  for (auto const& c : std::vector<Case>{{"/data/b/views/x.json", "/data/b", "views/x.json"},
                                         {"/data/b/views/../views/x.json", "/data/b/", "views/x.json"},
                                         {"/data/other/x.json", "/data/b", "/data/other/x.json"},
                                         {"/data/b", "/data/b", "/data/b"},
                                         {"/data/bb/x.json", "/data/b", "/data/bb/x.json"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(control::bundle_path_text(c.path, c.bundle), c.text);
  }
}

// ---- orbel_artifact_read --------------------------------------------------------------

struct ArtifactReadTest : ViewToolsTest {
  // Puts an artifact into the service's store directly, without a preview job, so a test can pick
  // its size and session. The bytes need not be a real PNG. The function returns the ID and so
  // can't use ASSERT; a failed store is recorded and the test goes on.
  std::string store(std::string bytes, std::string session) {
    ca::StoredArtifact a;
    a.info.artifact_id = "art_" + ca::random_hex(8);
    a.info.kind = "workbench_preview";
    a.info.media_type = "image/png";
    a.info.bytes = bytes.size();
    a.info.created = "2026-01-01T00:00:00+00:00";
    a.info.provenance = json::Value(json::Object{});
    a.session_id = std::move(session);
    a.created_unix = control::unix_now_seconds().value_or(0);
    EXPECT_TRUE(control::store_artifact(service->artifacts, a, bytes));
    return a.info.artifact_id;
  }
  // The representation is "metadata" for the description alone or "image" for the bytes in base64
  // as well.
  json::Value read(std::string const& id, std::string_view representation, std::string profile = "desktop") {
    return call("orbel_artifact_read",
                with_session(fmt::format(R"("artifact_id":"{}","representation":"{}")", id, representation)),
                std::move(profile));
  }
};

TEST_F(ArtifactReadTest, InlineLimitAndProfiles) {
  // One artifact of exactly the inline limit and one a single byte larger, to pin down which side
  // of the limit is refused.
  const std::string at_limit = store(std::string(control::kMaxInlineImageBytes, 'x'), sid());
  const std::string over = store(std::string(control::kMaxInlineImageBytes + 1, 'x'), sid());
  auto image = read(at_limit, "image");
  ASSERT_TRUE(ok(image)) << code_of(image);
  // Base64 writes 4 characters for every 3 bytes begun; adding 2 before the division rounds up.
  // Four bytes give 4 * (6 / 3) = 8 characters.
  EXPECT_EQ(text_at(image, {"data", "image_base64"}).size(), 4 * ((control::kMaxInlineImageBytes + 2) / 3));
  auto refused = read(over, "image");
  EXPECT_EQ(code_of(refused), "RESOURCE_LIMIT");
  EXPECT_TRUE(flag_at(refused, {"error", "retryable"}));
  EXPECT_EQ(message_of(refused), "the image is larger than the inline limit");
  // The limit concerns the image bytes only, so the metadata of the larger artifact can still be
  // read and tells its true size.
  auto meta = read(over, "metadata");
  ASSERT_TRUE(ok(meta));
  EXPECT_EQ(member(meta, {"data", "image_base64"}), nullptr);
  EXPECT_EQ(number_at(meta, {"data", "artifact", "bytes"}), control::kMaxInlineImageBytes + 1);

  put_profile("viewer", false);
  // A profile without previews may still read the description of an artifact; only the image is
  // denied.
  EXPECT_TRUE(ok(read(at_limit, "metadata", "viewer")));
  auto denied = read(at_limit, "image", "viewer");
  EXPECT_EQ(code_of(denied), "ACCESS_DENIED");
  EXPECT_EQ(message_of(denied), "this profile does not return images");
  // The same way out as a refused preview.
  EXPECT_EQ(text_at(denied, {"error", "recovery"}),
            "Describe the view from orbel_inspect instead, or ask the user to allow preview images in File ▸ Agent "
            "access….");

  // Another session's artifact and an unknown id answer the store's errors.
  EXPECT_FALSE(ok(read(store("png", "ses_other_1"), "metadata")));
  EXPECT_FALSE(ok(read("art_00", "metadata")));
}

TEST_F(ArtifactReadTest, ARenderedPreviewReadsBackAsAPngOfTheRequestedSize) {
  // The module belongs to Python's standard library, so this mainly skips the test where Python
  // can't be run.
  if (auto why = python_module_missing("base64"); !why.empty()) GTEST_SKIP() << why;
  auto queued = preview(R"("max_side_px":100)");
  ASSERT_TRUE(ok(queued)) << compact(queued);
  const std::string job = text_at(queued, {"data", "job_id"});
  // The window renders it: 100 × 75 pixels for the 4:3 canvas.
  std::vector<std::uint8_t> pixels(100 * 75 * 3, 0x80);
  // The test takes the window's part: it draws a grey image, 3 bytes per pixel. A longest side of
  // 100 on the 800 × 600 canvas gives a height of 75.
  auto png = core::encode_png_bytes(100, 75, core::PngColour::Rgb, pixels);
  ASSERT_TRUE(png);
  // Moves the job on from queued, as the window does when it takes one up, before the finished
  // image is handed in.
  service->jobs->start_queued_job(job);
  control::finish_preview(*service, job, control::PreviewImage{*png, 100, 75, json::Value(json::Object{})});
  auto record = service->jobs->record(job);
  // The finished job lists the stored image as its one artifact, which is how an agent gets from
  // the job ID to something it can read.
  ASSERT_TRUE(record && record->artifacts.size() == 1);
  const std::string artifact = record->artifacts[0];

  auto image = read(artifact, "image");
  ASSERT_TRUE(ok(image)) << compact(image);
  json::Object task;
  task.set("base64", text_at(image, {"data", "image_base64"}));
  // Python decodes the base64 text and reads the size from the PNG itself, independently of the
  // encoder used above.
  auto out = run_peer(kPython, "control", "png_size.py", compact(json::Value(std::move(task))));
  ASSERT_TRUE(out) << "the Python check did not run";
  EXPECT_EQ(*out, fmt::format("{} {}\n", number_at(image, {"data", "artifact", "width"}),
                              number_at(image, {"data", "artifact", "height"})));
  // The check before this one compares the image with its metadata; this one compares it with the
  // size that was asked for, so both can't be wrong in the same way.
  EXPECT_EQ(*out, "100 75\n");
}

}  // namespace
}  // namespace orbel::test
