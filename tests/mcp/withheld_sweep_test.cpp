// One withheld field, used by the user every way a window allows (colour with
// a domain, size, label, filter, node set, category colours, an analysis
// parameter, and the weight, type and time roles of edges; a domain or
// category colour kept after colour moved on, a search, a mark filled from a
// node set selected by it, a node set taken from its filter), swept through
// orbel-mcp in front of orbel-control-testhost over every tool, resource and
// prompt an agent has: no answer names the field or gives one of its values (the
// schema's own list of withheld names aside), and the routes that would show
// it are refused.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "control/fingerprint.hpp"
#include "control/service_bundle.hpp"
#include "mcp_process.hpp"
#include "script/time_text.hpp"
#include "store/bundle_fixture.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/slots.hpp"
#include "testhost_process.hpp"

namespace orbel::test {
namespace {

namespace fs = std::filesystem;

// Microseconds. Edge i gets this plus i seconds, so the seventh edge lies 6,000,000 above it; the
// time role's forbidden words are derived from the same number.
constexpr std::int64_t kFirstMicros = 1'650'000'000'123'456;
// One grade per node, in the order "a" to "f". The spellings are unlikely to turn up in an answer
// by chance, which matters because the sweep looks for them as plain substrings.
const std::vector<std::string> kGrades = {"Gq7alpha", "Gq7beta", "Gq7alpha", "Gq7gamma", "Gq7beta", "Gq7alpha"};
// One salary per node. Each is a sum of powers of two, so the double holds it exactly and its
// printed form is the number written here.
const std::vector<double> kSalaries = {81234.5, 93456.25, 40123.75, 55555.125, 87654.375, 61234.625};
// One weight per edge, in the order of `pairs` below. The refused scope's min_weight of 20 would
// fall between the second and third, so an answer to it would tell edges apart by weight.
const std::vector<double> kWeights = {7.125, 19.375, 31.625, 43.875, 56.125, 68.375, 80.625};

// Six nodes "a".."f" (label "name", properties `grade`, `salary` and `rel`), seven
// edges whose roles are the type `rel`, the weight `wgt` and the time `tstampq`,
// one layout, and the results a user computed: `cands_by_pay` from `grade`
// (its label column holds the grades) and `degree_w`, whose strengths are the
// weights' sums.
void build_sweep_bundle(fs::path const& dest) {
  using namespace store;
  auto field = [](std::string name, PropType type) { return FieldDef{std::move(name), std::move(type), true}; };
  EntitySchema nodes;
  // `rel` names a node field too: withheld, it is listed once. The grades
  // are categories, which the window colours by (free text it refuses).
  nodes.fields = {field("name", PropType::of(PropKind::Utf8)), field("grade", PropType::of(PropKind::Categorical)),
                  field("salary", PropType::of(PropKind::F64)), field("rel", PropType::of(PropKind::Utf8))};
  // The label is `name`, not `grade`, so grades serve as labels only after the user's label-field
  // command.
  nodes.label_field = "name";
  EntitySchema edges;
  edges.fields = {field("rel", PropType::of(PropKind::Utf8)), field("wgt", PropType::of(PropKind::F64)),
                  field("tstampq", PropType::timestamp("us"))};
  auto b = new_dataset_builder(dest, "sweep", true, nodes, edges, true);
  ASSERT_TRUE(b) << b.error().display();
  // The roles point at edge fields by name, so these strings must match the schema above. Hiding
  // one of these fields is what the three role uses test.
  ASSERT_TRUE(declare_edge_roles(*b, EdgeRoles{"rel", WeightDecl{"wgt", WeightKind::Strength},
                                               TimeDecl{"tstampq", {}, TimeSemantics::Event}}));
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e", "f"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Cells are given by position and must follow nodes.fields: name, grade, salary, rel. The node
    // value of `rel` differs from both edge values, so a leak shows which entity it came from.
    std::vector<PropValue> cells{PropValue::Str{"node " + ids[i]}, PropValue::Str{kGrades[i]},
                                 PropValue::F64{kSalaries[i]}, PropValue::Str{"relqqnode"}};
    ASSERT_TRUE(push_node_row(*b, IdRef{std::string_view(ids[i])}, cells));
  }
  // Two triangles, 0-1-2 and 3-4-5, joined by the edge from 2 to 3. Numbers are node rows in the
  // order they were pushed.
  const std::vector<std::array<std::uint32_t, 2>> pairs = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {2, 3}};
  std::vector<std::uint32_t> src, dst;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Even edges get relqqtwo and odd ones relqqone, so edges 0, 2, 4 and 6 share a type. The
    // order is that of edges.fields: rel, wgt, tstampq.
    std::vector<PropValue> cells{PropValue::Str{i % 2 ? "relqqone" : "relqqtwo"}, PropValue::F64{kWeights[i]},
                                 PropValue::I64{kFirstMicros + std::int64_t(i) * 1'000'000}};
    ASSERT_TRUE(push_edge_row(*b, std::nullopt, cells));
    // Endpoints are not part of the edge row; they are collected here and handed over at the end,
    // so entry i of both vectors has to belong to the i-th pushed row.
    src.push_back(pairs[i][0]);
    dst.push_back(pairs[i][1]);
  }
  ASSERT_TRUE(finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32)));
  auto ds = open_dataset(dest);
  ASSERT_TRUE(ds) << ds.error().display();
  ASSERT_TRUE(test::save_test_layout(**ds, {{0, 0}, {10, 0}, {5, 8}, {20, 20}, {30, 20}, {25, 28}}, "main", "{}"));

  // A result computed from `grade`. Its column stores codes into the category list: 0, 1, 0, 2, 1,
  // 0 reads as alpha, beta, alpha, gamma, beta, alpha, which is kGrades again. Showing it would
  // therefore show the withheld field under another name.
  auto cands = analysis::new_analysis_result("cands", "groups", "both");
  cands.meta.name = "cands_by_pay";
  cands.meta.dataset_id = (*ds)->manifest().dataset_id;
  json::Object params;
  // The parameter is the result's recorded link to `grade`; neither its name nor its column
  // mentions the field.
  params.set("property", "grade");
  cands.meta.parameters = json::Value(std::move(params));
  analysis::add_result_column(cands, "label", analysis::ColumnEntity::Node,
                              analysis::column_kind::Categorical{{"Gq7alpha", "Gq7beta", "Gq7gamma"}}, "group",
                              std::vector<double>{0, 1, 0, 2, 1, 0});
  ASSERT_TRUE(analysis::save_result(**ds, cands));

  auto degree = analysis::new_analysis_result("degree", "count", "out");
  degree.meta.name = "degree_w";
  degree.meta.dataset_id = (*ds)->manifest().dataset_id;
  degree.meta.parameters = json::Value(json::Object{});
  // What the run that summed the weights recorded it read.
  degree.meta.made_from = std::vector<std::string>{"role:weight"};
  // Counts each edge at both of its ends: row 2 touches edges 1, 2 and 6 and gets 3. These values
  // do not depend on the weights.
  analysis::add_result_column(degree, "degree", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                              "degree", std::vector<double>{2, 2, 3, 3, 2, 2});
  analysis::add_result_column(degree, "strength", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                              "sum of weights", std::vector<double>{87.875, 51.0, 188.625, 225.875, 124.5, 100.25});
  ASSERT_TRUE(analysis::save_result(**ds, degree));
}

// The shortest decimal text that reads back as the same double, so 81234.5 is searched for as
// "81234.5".
std::string number_text(double v) { return fmt::format("{}", v); }

// One row of the sweep: the field withheld, what the user did with it, the words no answer may
// contain, and what must be refused. Members left out at the end of a row keep their defaults, an
// empty list and 0.
struct Use {
  std::string name;
  std::string hidden;
  std::vector<std::string> user;       // the user's commands
  std::vector<std::string> forbidden;  // beyond the field's name
  // Chooses between two checks: with true the preview must answer ACCESS_DENIED, with false it
  // must run through to an artifact that can be read.
  bool preview_refused = false;
  // The agent's own attempts that must be refused, as (tool, arguments
  // after the session) pairs.
  std::vector<std::pair<std::string, std::string>> refused;
  // The user's last commands that did not use the field (colour moved on).
  std::size_t visible_lines = 0;
};

std::vector<std::string> texts(std::vector<double> const& values) {
  std::vector<std::string> out;
  for (double v : values) out.push_back(number_text(v));
  return out;
}

// Takes the first list by value, so the shared constants stay as they are while a use adds its own
// words to a copy.
std::vector<std::string> plus(std::vector<std::string> a, std::vector<std::string> const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds the agent's requests for one adapter process. Callers pass tool arguments as bare JSON
// members without braces, and call() puts the session in front of them. Until set_session runs
// there is no session member, which is how orbel_sessions can be asked first.
class Agent {
 public:
  Agent(McpProcess& p) : p_(p) {}
  // The tools that change something carry a fresh operation ID.
  json::Value call(std::string_view tool, std::string args) {
    // Static, so the count runs on across the agents of all uses and no operation ID comes up
    // twice in a test run. The first is 00000000-0000-4000-8000-000000000001.
    static std::uint64_t operations = 0;
    for (std::string_view changing : {"orbel_analysis_run", "orbel_view_apply", "orbel_view_save"})
      if (tool == changing)
        args += fmt::format(R"({}"operation_id":"00000000-0000-4000-8000-{:012}")", args.empty() ? "" : ",",
                            ++operations);
    // The comma between session and arguments is written only when both are there; with either one
    // empty it would make the JSON invalid.
    return p_.request("tools/call", json::Value(++n_),
                      parse(fmt::format(R"({{"name":"{}","arguments":{{{}{}{}}}}})", tool, with_,
                                        with_.empty() || args.empty() ? "" : ",", args)));
  }
  // Shares the request counter with call() and read(), so an id is not reused within one process.
  json::Value rpc(std::string_view method, std::string_view params) {
    return p_.request(std::string(method), json::Value(++n_), parse(params));
  }
  json::Value read(std::string const& uri) {
    return p_.request("resources/read", json::Value(++n_), parse(fmt::format(R"({{"uri":"{}"}})", uri)));
  }
  void set_session(std::string const& sid) {
    sid_ = sid;
    with_ = fmt::format(R"("session_id":"{}")", sid);
  }
  std::string const& session() const { return sid_; }

 private:
  McpProcess& p_;
  std::uint64_t n_ = 0;
  std::string sid_;
  std::string with_;
};

// Returns a copy because `data` points into the local result. An answer without data gives a
// default value, in which later lookups find nothing.
json::Value data_of(json::Value const& answer) {
  const json::Value result = result_of(answer);
  const json::Value* data = member(result, {"structuredContent", "data"});
  return data ? *data : json::Value();
}
// An empty string means the answer carried no error code; the checks below use that as their sign
// of success.
std::string code_of_answer(json::Value const& answer) {
  const json::Value result = result_of(answer);
  const json::Value* code = member(result, {"structuredContent", "error", "code"});
  return code && code->as_string() ? *code->as_string() : "";
}

// Each use gets its own host and adapter. The user's commands run first, then the agent asks for
// everything it can, and each answer goes through `check`. The refused routes come last, as they
// need a scope and a revision from the earlier steps.
TEST(WithheldSweep, NoAnswerNamesTheFieldOrItsValuesWhateverTheUserDidWithIt) {
  store::testing::ScratchDir tmp;
  build_sweep_bundle(tmp / "bundle");
  // An ASSERT inside the helper leaves just the helper, so the test has to look for the failure
  // itself before it uses the bundle.
  if (::testing::Test::HasFatalFailure()) return;
  const auto dataset = store::open_dataset(tmp / "bundle");
  ASSERT_TRUE(dataset);
  // An agent may guess a handle from a name it saw elsewhere.
  const std::string cands_id = control::published_result_id(**dataset, "cands_by_pay").value_or("res_none");
  // The handle of the weighted result is worked out here from the bundle, not learned from an
  // answer. The weight role's refused query uses it to ask for `strength` directly.
  const std::string degree_w_id = control::published_result_id(**dataset, "degree_w").value_or("res_none");
  // The first and last edge times as text. The time role forbids both, along with the raw number
  // of microseconds for the first edge.
  const std::string first_time = script::format_timestamp_micros(kFirstMicros);
  const std::string last_time = script::format_timestamp_micros(kFirstMicros + 6'000'000);

  // The numbers a user typed are forbidden as well as the field's values: "filter salary > 80000"
  // would give a bound on salaries even where no salary is shown. In the refused arguments, SCOPE
  // and REVISION are placeholders filled in just before the call.
  const std::vector<Use> uses = {
      {"colour with a domain", "salary", {"color salary", "domain 40000 90000"},
       plus(texts(kSalaries), {"40000", "90000"}), true, {}},
      {"size", "salary", {"size salary"}, texts(kSalaries), true, {}},
      {"label", "grade", {"label-field grade"}, kGrades, false, {}},
      {"filter", "salary", {"filter salary > 80000"}, plus(texts(kSalaries), {"80000"}), true, {}},
      {"node set", "grade", {"set replace where grade = Gq7alpha"}, kGrades, true, {}},
      {"category colours", "grade", {"color grade", "category-color Gq7beta #ff0000"}, kGrades, true, {}},
      // What the user made from the field keeps it after the field is no longer shown.
      {"colour domain kept after colour moved on", "salary", {"color salary", "domain 40000 90000", "color degree"},
       plus(texts(kSalaries), {"40000", "90000"}), true, {}, 1},
      {"category colour kept after colour moved on", "grade",
       {"color grade", "category-color Gq7beta #a1b2c3", "color degree"}, plus(kGrades, {"#a1b2c3"}), true, {}, 1},
      {"search", "grade", {"search Gq7beta"}, kGrades, true, {}},
      {"mark from a node set", "grade", {"set replace where grade = Gq7alpha", "mark elite add"},
       plus(kGrades, {"elite"}), true, {}},
      {"node set from the filters", "salary", {"filter salary > 80000", "set replace filter", "clear filters"},
       plus(texts(kSalaries), {"80000"}), true, {}, 1},
      {"analysis parameter",
       "grade",
       {"color analysis:cands_by_pay/label"},
       plus(kGrades, {"cands_by_pay"}),
       true,
       {{"orbel_query", fmt::format(R"("scope_id":"SCOPE","query":{{"kind":"table","columns":[{{"kind":"result","result_id":"{}","column":"label"}}]}})", cands_id)},
        {"orbel_view_apply", fmt::format(R"("expected_view_revision":REVISION,"patch":{{"color":{{"source":{{"kind":"result","result_id":"{}","column":"label"}}}}}})", cands_id)}}},
      {"weight role",
       "wgt",
       {},
       plus(texts(kWeights), {"strength", "degree_w"}),
       false,
       {{"orbel_scope_create", R"("source":{"kind":"all"},"edges":{"kind":"selector","min_weight":20})"},
        {"orbel_query", fmt::format(R"("scope_id":"SCOPE","query":{{"kind":"top_k","column":{{"kind":"result","result_id":"{}","column":"strength"}},"k":3}})", degree_w_id)},
        {"orbel_analysis_run", R"("analysis":"ppr","scope_id":"SCOPE","parameters":{"seeds":["a"],"weighted":true})"}}},
      {"type role",
       "rel",
       {},
       {"relqqone", "relqqtwo", "relqqnode"},
       false,
       {{"orbel_scope_create", R"("source":{"kind":"all"},"edges":{"kind":"selector","types":["relqqone"]})"},
        {"orbel_scope_create", R"("source":{"kind":"all"},"edges":{"kind":"selector","types":["guess"]})"}}},
      {"time role",
       "tstampq",
       {},
       {first_time, last_time, std::to_string(kFirstMicros)},
       false,
       {{"orbel_scope_create",
         R"("source":{"kind":"all"},"edges":{"kind":"selector","window_from":"1650000000000000","window_to":"1650000003000000"})"}}},
  };

  // Lives outside the loop because the first use sets the text that each later use is compared
  // with.
  std::string first_prompts;
  for (auto const& use : uses) {
    SCOPED_TRACE(use.name);
    // Folders, host and adapter are new for each use, so one user's commands cannot affect the
    // next check. The bundle is shared.
    AgentFolders folders;
    TesthostProcess host;
    // For the first use this becomes --hidden salary --user "color salary" --user "domain 40000
    // 90000". The commands keep their order, which matters where a later one builds on an earlier
    // one.
    std::vector<std::string> args = {"--hidden", use.hidden};
    for (auto const& command : use.user) {
      args.push_back("--user");
      args.push_back(command);
    }
    host.start(folders, tmp / "bundle", args);
    if (::testing::Test::HasFatalFailure()) return;
    McpProcess p({});
    // MCP requires this handshake before ordinary requests.
    p.initialize();
    Agent agent(p);
    std::vector<std::string> forbidden = use.forbidden;
    // The field's own name is forbidden in each use, so the table leaves it out.
    forbidden.push_back(use.hidden);
    // The same list occurs in two spellings: with escaped quotes where an envelope is carried as
    // JSON text inside a string, and plain in structured content.
    const std::string listed_escaped = fmt::format(R"(\"withheld_fields\":[\"{}\"])", use.hidden);
    const std::string listed_plain = fmt::format(R"("withheld_fields":["{}"])", use.hidden);
    // Removes the permitted lists, then looks for each forbidden word anywhere in what is left,
    // inside longer words too. A list naming anything besides the hidden field does not match the
    // pattern, so it stays and is searched. Failures do not stop the sweep, so one run reports all
    // the words given away.
    auto check = [&](json::Value const& answer, std::string_view what) {
      std::string text = compact(answer);
      for (auto const& listed : {listed_escaped, listed_plain})
        for (auto at = text.find(listed); at != std::string::npos; at = text.find(listed)) text.erase(at, listed.size());
      for (auto const& word : forbidden) EXPECT_EQ(text.find(word), std::string::npos) << what << " gives `" << word << "` away: " << text;
    };

    auto sessions = agent.call("orbel_sessions", "");
    check(sessions, "sessions");
    // Kept in a variable because member() returns a pointer into it; a temporary would be gone
    // before the pointer is used.
    const json::Value sessions_data = data_of(sessions);
    const json::Value* listed = member(sessions_data, {"sessions"});
    // Exactly one session is expected, since one host runs in these folders. Its id goes into each
    // later tool call.
    ASSERT_TRUE(listed && listed->as_array() && listed->as_array()->size() == 1) << compact(sessions);
    agent.set_session(text_at((*listed->as_array())[0], {"session_id"}));
    auto capabilities = agent.call("orbel_capabilities", "");
    check(capabilities, "capabilities");
    // A withheld edge role is said among what the answers leave out, by its
    // role alone; a withheld property is no role.
    const std::string omits = compact(data_of(capabilities));
    // The keys are use names and must match the table above exactly. A renamed role use would fall
    // into the other branch, which expects no such line.
    const std::map<std::string, std::string> role_lines = {{"weight role", "edge weights: withheld by this profile"},
                                                           {"type role", "edge types: withheld by this profile"},
                                                           {"time role", "edge times: withheld by this profile"}};
    if (auto role = role_lines.find(use.name); role != role_lines.end())
      EXPECT_NE(omits.find(role->second), std::string::npos) << omits;
    else
      EXPECT_EQ(omits.find("withheld by this profile"), std::string::npos) << omits;
    const std::string all_sections = R"("sections":["schema","state","results","layouts","history"])";
    auto inspect = agent.call("orbel_inspect", all_sections);
    check(inspect, "inspect");
    const json::Value inspected = data_of(inspect);
    // The user's commands are the history; each one used the field.
    const json::Value* history = member(inspected, {"history"});
    ASSERT_TRUE(history && history->as_array()) << compact(inspect);
    // An equal count shows that the agent's reads so far have added nothing to the history. The
    // role uses have no commands and expect it to be empty.
    ASSERT_EQ(history->as_array()->size(), use.user.size()) << compact(inspect);
    // Adding on the left avoids subtracting unsigned sizes. With three commands and visible_lines
    // 1, entries 0 and 1 must read "(withheld)", and the last is not compared.
    for (std::size_t i = 0; i + use.visible_lines < use.user.size(); ++i)
      EXPECT_EQ(text_at((*history->as_array())[i], {"command"}), "(withheld)") << compact(inspect);
    // The withheld field is named once, in its list, whichever entity has it.
    const json::Value* withheld = member(inspected, {"schema", "withheld_fields"});
    ASSERT_TRUE(withheld && withheld->as_array()) << compact(inspect);
    // The case that needs this is `rel`, a field of nodes and of edges alike: both are withheld,
    // yet the list holds one name.
    EXPECT_EQ(withheld->as_array()->size(), 1u);
    // Asks again at each use because the agent's edits can move the revision, and a remembered one
    // would be out of date. It gives 0 when the answer has none.
    auto revision = [&] {
      auto state = data_of(agent.call("orbel_inspect", R"("sections":["state"])"));
      const json::Value* r = member(state, {"state", "view_revision"});
      return r && r->as_unsigned() ? *r->as_unsigned() : 0;
    };
    check(agent.read(fmt::format("orbel://sessions/{}/state", agent.session())), "state resource");
    // The prompts read nothing of the window: whatever the user did and
    // whatever is withheld, each says the same.
    std::string prompts = compact(result_of(agent.rpc("prompts/list", "{}")));
    for (auto const& [prompt, argument] : {std::pair{"explore_graph", "goal"}, std::pair{"explain_selection", "question"}})
      prompts += compact(result_of(agent.rpc(
          "prompts/get", fmt::format(R"({{"name":"{}","arguments":{{"{}":"what stands out"}}}})", prompt, argument))));
    // The first use has nothing to compare with and sets the standard. The search below then makes
    // sure the prompts really came back with the argument in them, as equal but empty texts would
    // also compare equal.
    if (first_prompts.empty()) first_prompts = prompts;
    EXPECT_EQ(prompts, first_prompts);
    EXPECT_NE(prompts.find("what stands out"), std::string::npos) << prompts;

    // Scopes and every query kind.
    std::string scope_id;
    for (auto source : {R"({"kind":"all"})", R"({"kind":"display"})", R"({"kind":"selection"})"}) {
      auto scope = agent.call("orbel_scope_create",
                              fmt::format(R"("source":{},"edges":{{"kind":"all"}},"expected_view_revision":{})", source,
                                          revision()));
      check(scope, source);
      // Keeps the first id obtained, normally that of the whole graph, so the queries below can
      // find nodes c and d whatever the user selected or filtered.
      if (scope_id.empty()) scope_id = text_at(data_of(scope), {"scope_id"});
    }
    ASSERT_FALSE(scope_id.empty());
    for (std::string_view q :
         {R"({"kind":"node","id":"d"})", R"({"kind":"node","label":"node d"})",
          R"({"kind":"neighbors","id":"c","direction":"both"})",
          R"({"kind":"table","columns":[{"kind":"degree","direction":"total"}]})",
          R"({"kind":"top_k","column":{"kind":"degree","direction":"in"},"k":3})"}) {
      // These queries do not touch the withheld field, so they must succeed: a window that refused
      // everything would pass the leak check without proving anything.
      auto answer = agent.call("orbel_query", fmt::format(R"("scope_id":"{}","query":{})", scope_id, q));
      EXPECT_EQ(code_of_answer(answer), "") << compact(answer);
      check(answer, q);
    }

    // The agent's own run and its result.
    auto run = agent.call("orbel_analysis_run",
                          fmt::format(R"("analysis":"degree","scope_id":"{}","result_name":"sweep_degree_{}")", scope_id,
                                      &use - uses.data()));
    // The result name ends in the use's index, which keeps the names apart in the bundle all uses
    // share.
    check(run, "analysis run");
    const std::string job = text_at(data_of(run), {"job_id"});
    ASSERT_FALSE(job.empty()) << compact(run);
    // The steady clock is not moved by changes to the system time. Each poll asks the server to
    // wait up to a second, so the loop does not spin.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string state;
    while (std::chrono::steady_clock::now() < deadline) {
      auto jobs = agent.call("orbel_jobs", fmt::format(R"("job_ids":["{}"],"wait_ms":1000)", job));
      check(jobs, "jobs");
      const json::Value jobs_data = data_of(jobs);
      const json::Value* list = member(jobs_data, {"jobs"});
      if (list && list->as_array() && !list->as_array()->empty()) state = text_at((*list->as_array())[0], {"state"});
      // Any state but these three ends the wait, failures included, and so does an empty one when
      // no job was listed. The comparison after the loop then tells success from the rest.
      if (state != "queued" && state != "running" && state != "publishing") break;
    }
    EXPECT_EQ(state, "completed");

    // An edit and its read-back, a saved view and its replay.
    auto edit = agent.call("orbel_view_apply",
                           fmt::format(R"("expected_view_revision":{},"patch":{{"node_px":5}})", revision()));
    // This edit concerns node size in pixels, not data, so it must go through whatever is
    // withheld. The save that follows reads the revision anew, since the edit may have changed it.
    check(edit, "view_apply");
    EXPECT_EQ(code_of_answer(edit), "") << compact(edit);
    auto saved = agent.call("orbel_view_save",
                            fmt::format(R"("view_revision":{},"name":"sweep_{}")", revision(), &use - uses.data()));
    check(saved, "view_save");
    EXPECT_EQ(code_of_answer(saved), "") << compact(saved);
    // Reads all sections a second time, because the history, results and state now include the
    // agent's own work next to the user's.
    check(agent.call("orbel_inspect", all_sections), "inspect after the agent's work");

    // The preview, its job and its artifact.
    auto preview = agent.call("orbel_view_preview", fmt::format(R"("view_revision":{})", revision()));
    check(preview, "preview");
    if (use.preview_refused) {
      EXPECT_EQ(code_of_answer(preview), "ACCESS_DENIED") << compact(preview);
    } else {
      const std::string preview_job = text_at(data_of(preview), {"job_id"});
      ASSERT_FALSE(preview_job.empty()) << compact(preview);
      std::string artifact;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // Ends as soon as the job lists an artifact. A job without one yet, or not listed at all, is
      // asked for again until the 30 seconds are over, and the assertion below reports that.
      while (artifact.empty() && std::chrono::steady_clock::now() < until) {
        auto jobs = agent.call("orbel_jobs", fmt::format(R"("job_ids":["{}"],"wait_ms":1000)", preview_job));
        check(jobs, "preview job");
        const json::Value jobs_data = data_of(jobs);
        const json::Value* list = member(jobs_data, {"jobs"});
        if (!list || !list->as_array() || list->as_array()->empty()) continue;
        const json::Value* artifacts = member((*list->as_array())[0], {"artifacts"});
        if (artifacts && artifacts->as_array() && !artifacts->as_array()->empty())
          if (auto const* id = (*artifacts->as_array())[0].as_string()) artifact = *id;
      }
      ASSERT_FALSE(artifact.empty());
      // The artifact is read by both routes, the tool and the resource. The tool is asked for the
      // metadata alone.
      check(agent.call("orbel_artifact_read", fmt::format(R"("artifact_id":"{}","representation":"metadata")", artifact)),
            "artifact");
      check(agent.read(fmt::format("orbel://artifacts/{}/{}", agent.session(), artifact)), "artifact resource");
    }

    // The routes that would read the field are refused, without naming it.
    for (auto const& [tool, raw] : use.refused) {
      // A copy, because the placeholders are replaced in it and the table is const. The search is
      // case-sensitive, so it finds SCOPE and skips the key scope_id; the lengths 5 and 8 are
      // those of the two placeholders.
      std::string args = raw;
      if (auto at = args.find("SCOPE"); at != std::string::npos) args.replace(at, 5, scope_id);
      // Read at this point, after the edit and the saved view, so the request carries the current
      // revision.
      if (auto at = args.find("REVISION"); at != std::string::npos) args.replace(at, 8, std::to_string(revision()));
      auto answer = agent.call(tool, args);
      // A refusal is searched like any other answer, since its message could name the field. The
      // code must be ACCESS_DENIED for a guessed edge type as well as a real one, so the answer
      // does not tell which types exist.
      check(answer, tool);
      EXPECT_EQ(code_of_answer(answer), "ACCESS_DENIED") << tool << " " << args << ": " << compact(answer);
    }
    // End of input is the adapter's signal to finish. It has to come before the wait, and the exit
    // status must be 0 after all the refusals above.
    p.close_input();
    EXPECT_EQ(p.wait(), 0);
  }
}

}  // namespace
}  // namespace orbel::test
