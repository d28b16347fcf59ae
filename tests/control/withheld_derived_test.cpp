// Stored results are withheld by what they were made from, at any depth: a
// result whose parameters name a hidden field, one made from such a result
// (named plainly, as `partition=c1`, or as "analysis:c1/label"), one two
// results away, one scoped by a withheld result's column, one that read a
// hidden role without a parameter naming it (`temporal` the time role, the
// degree analysis the weights), and one made from any of those. Every agent
// route that reaches a result is asked about each of them, with each profile:
// a withheld result is not listed, not queryable, not a source, not
// described, and refused with the same words however it is asked for; with
// nothing withheld each one is visible, so the table can fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "control/fingerprint.hpp"
#include "control/service_fixture.hpp"
#include "control/withheld.hpp"
#include "core/budget.hpp"
#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "viewmodel/saved_view.hpp"
#include "store/layout/position_csv.hpp"
#include "script/parser.hpp"
#include "store/layout/meta.hpp"
#include "store/builder.hpp"
#include "store/file_checksum.hpp"
#include "store/layout/slots.hpp"

namespace orbel::test {
namespace {

std::string compact(json::Value const& v) { return json::write_compact(v).value_or("<unwritable>"); }

constexpr std::string_view kRefusal = "this result was computed from a field this profile withholds";

struct Stored {
  std::string name;
  std::string analysis;
  std::string parameters;  // a JSON object
  std::string scope = "full graph";
  std::set<std::string> made_from;  // the hidden fields that withhold it
  // What the run or the window recorded it read (core/reads.hpp); none: nothing.
  std::optional<std::vector<std::string>> recorded = std::nullopt;
  // Columns and tables beside "value", as the analysis writes them.
  std::vector<std::string> columns = {};
  std::vector<std::string> tables = {};
};

// Every profile below withholds something; what is not known to be made from
// nothing is withheld by each of them.
const std::set<std::string> kAnyField = {"secret", "at", "w"};

// A chain of warm starts, each link stored after the one it starts from:
// its first link is made from nothing, and so is its end, however long.
constexpr int kChain = 40;

// `c1` is the only result whose parameters name the field; the rest are made
// from it or from a role, one step or more away. `plain` names nothing.
const std::vector<Stored> kStored = {
    {"c1", "cands", R"({"property":"secret"})", "full graph", {"secret"}},
    {"r1", "roles", R"({"partition":"c1"})", "full graph", {"secret"}},
    {"m1", "mixing", R"({"groups":"analysis:c1/value"})", "full graph", {"secret"}},
    {"w2", "leiden", R"({"warm_start":"r1"})", "full graph", {"secret"}},
    {"s1", "pagerank", R"({"damping":0.85})", "c1=1", {"secret"}},
    {"leiden", "leiden", R"({"warm_start":"c1"})", "full graph", {"secret"}},
    // Infomap compares its modules with the stored `leiden`; temporal reads
    // the time role with no parameter naming it.
    {"i1", "infomap", R"({"weighted":false})", "full graph", {"secret"}, std::vector<std::string>{"analysis:leiden"}},
    {"t1", "temporal", R"({"slice":"30d"})", "full graph", {"at"}, std::vector<std::string>{"role:time"}},
    {"g1", "mixing", R"({"groups":"t1"})", "full graph", {"at"}},
    // The degree analysis and the distributions read the weights where they
    // hold strengths; an agent's run, which sees no weights, holds none.
    {"d1", "degree", "{}", "full graph", {"w"}, std::vector<std::string>{"role:weight"}, {"strength"}},
    {"d0", "degree", "{}", "full graph", {}},
    {"dist1", "dist", R"({"xmin_candidates":0})", "full graph", {"w"}, std::vector<std::string>{"role:weight"}, {},
     {"ccdf_strength", "fits"}},
    {"dist0", "dist", R"({"xmin_candidates":0})", "full graph", {}, std::nullopt, {}, {"ccdf_degree", "fits"}},
    {"p1", "pagerank", R"({"weighted":true})", "full graph", {"w"}},
    {"n1", "null", R"({"partition":"p1"})", "full graph", {"w"}},
    {"plain", "pagerank", R"({"weighted":false})", "full graph", {}},
    // Marks saved as a result carry what the marks were made from.
    {"sm1", "marks", "{}", "marks", {"secret"}, std::vector<std::string>{"secret"}},
    {"sm2", "marks", "{}", "marks", {"at"}, std::vector<std::string>{"role:time"}},
    {"sm3", "marks", "{}", "marks", {"w"}, std::vector<std::string>{"analysis:p1"}},
    {"sm0", "marks", "{}", "marks", {}, std::vector<std::string>{}},
    {"smu", "marks", "{}", "marks", kAnyField, std::vector<std::string>{"input:unknown"}},
    // Made from a result that was not stored when it was (its own name before
  // there was one, the other of a cycle, another bundle's, one removed): not
  // known.
    {"ws", "leiden", R"({"warm_start":"ws"})", "full graph", kAnyField},
    {"cy1", "leiden", R"({"warm_start":"cy2"})", "full graph", kAnyField},
    {"cy2", "leiden", R"({"warm_start":"cy1"})", "full graph", kAnyField},
    {"far", "leiden", R"({"warm_start":"../other.orbel:leiden"})", "full graph", kAnyField},
    {"gone", "roles", R"({"partition":"removed"})", "full graph", kAnyField},
    {"ch39", "leiden", R"({"warm_start":"ch38"})", "full graph", {}},
    {"ch1", "leiden", R"({"warm_start":"ch0"})", "full graph", {}},
};

// Each result's one node column holds values no other answer has.
std::vector<double> values_of(std::size_t k) {
  std::vector<double> out;
  for (std::size_t v = 0; v < 6; ++v) out.push_back(70000.0 + double(k) * 1000.0 + double(v) + 0.25);
  return out;
}

struct DerivedResults : ServiceFixture {
  std::map<std::string, std::string> ids;  // name → result_id

  void SetUp() override {
    ServiceFixture::SetUp();
    auto const& ds = *host.dataset();
    // The links of the long chain before its last, the first made from nothing
    // (those the table names again are stored again below, as they are here).
    for (int i = 0; i < kChain - 1; ++i) {
      const std::string name = fmt::format("ch{}", i);
      auto r = analysis::new_analysis_result("leiden", "alg", "directed");
      r.meta.name = name;
      r.meta.dataset_id = ds.manifest().dataset_id;
      r.meta.parameters = i == 0 ? obj("{}") : obj(fmt::format(R"({{"warm_start":"ch{}"}})", i - 1));
      analysis::add_result_column(r, "value", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                                  "what it says", std::vector<double>(6, 0.5));
      auto saved = analysis::save_result(ds, r);
      ASSERT_TRUE(saved) << saved.error().display();
    }
    for (std::size_t k = 0; k < kStored.size(); ++k) {
      auto const& s = kStored[k];
      auto r = analysis::new_analysis_result(s.analysis, "alg", "directed");
      r.meta.name = s.name;
      r.meta.dataset_id = ds.manifest().dataset_id;
      r.meta.scope = s.scope;
      r.meta.parameters = obj(s.parameters);
      r.meta.made_from = s.recorded;
      analysis::add_result_column(r, "value", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                                  "what it says", values_of(k));
      for (auto const& column : s.columns)
        analysis::add_result_column(r, column, analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                                    "what it says", std::vector<double>(6, 1.0));
      for (auto const& table : s.tables) analysis::add_result_table(r, analysis::Table{table, {"x", "p"}, {}});
      auto saved = analysis::save_result(ds, r);
      ASSERT_TRUE(saved) << saved.error().display();
      ids[s.name] = control::published_result_id(ds, s.name).value_or("");
      ASSERT_FALSE(ids[s.name].empty()) << s.name;
    }
    // A layout computed with the weight role's field.
    store::LayoutResult layout;
    layout.positions = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}};
    layout.status.assign(6, 0);
    layout.meta.name = "heavy";
    layout.meta.algorithm = "weighted test layout";
    layout.meta.algorithm_id = store::AlgorithmId::GraphNe;
    layout.meta.slot = "heavy";
    layout.meta.dataset_id = ds.manifest().dataset_id;
    layout.meta.bounds = store::layout_bounds(layout.positions);
    layout.meta.params = obj(R"({"seed":3,"weight_field":"w"})");
    layout.meta.lineage = std::vector<std::string>{"w"};
    auto saved = store::save_layout_slot(ds, layout);
    ASSERT_TRUE(saved) << saved.error().display();
  }
  void hide(std::vector<std::string> fields) {
    auto profile = desktop_profile();
    profile.hidden_fields = std::move(fields);
    service->profiles->put(profile);
  }
  std::uint64_t revision() { return service->session->view_revision; }
  // `name` stored as a result made from the field `secret` (or from nothing),
  // its values `values`, over whatever stands under the name.
  void store_input(std::string const& name, bool from_secret, std::vector<double> values) {
    auto const& ds = *host.dataset();
    auto r = analysis::new_analysis_result(from_secret ? "cands" : "pagerank", "alg", "directed");
    r.meta.name = name;
    r.meta.dataset_id = ds.manifest().dataset_id;
    r.meta.parameters = obj(from_secret ? R"({"property":"secret"})" : "{}");
    analysis::add_result_column(r, "value", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                                "what it says", std::move(values));
    auto saved = analysis::save_result(ds, r);
    ASSERT_TRUE(saved) << saved.error().display();
  }
};

// Whether `text` holds `token` as a whole: not inside a longer word or
// number, so that the digits of a random handle or instance ID never count.
bool holds_token(std::string_view text, std::string_view token) {
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  if (token.empty()) return false;
  const bool number = std::ranges::all_of(token, [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; });
  for (auto at = text.find(token); at != std::string_view::npos; at = text.find(token, at + 1)) {
    std::size_t end = at + token.size();
    // The same number written with a fraction of zeros ("1010.0").
    if (number && end < text.size() && text[end] == '.') {
      std::size_t past = end + 1;
      while (past < text.size() && text[past] == '0') ++past;
      if (past > end + 1) end = past;
    }
    const bool starts = at == 0 || !word(token.front()) || !word(text[at - 1]);
    const bool ends = end == text.size() || !word(token.back()) || !word(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

// Whether `text` gives result `k` away: its name (as a word in quotes or after
// "analysis:"), its handle or one of its values.
bool gives_away(std::string const& text, std::size_t k, std::string const& id) {
  auto const& name = kStored[k].name;
  if (holds_token(text, id)) return true;
  // The name as a JSON value, but not as another result's analysis ("leiden").
  std::string rest = text;
  for (std::string const analysis = fmt::format(R"("analysis":"{}")", name);;) {
    auto at = rest.find(analysis);
    if (at == std::string::npos) break;
    rest.erase(at, analysis.size());
  }
  for (auto const& form : {fmt::format(R"(\"{}\")", name), fmt::format(R"("{}")", name),
                           fmt::format("analysis:{}/", name), fmt::format("analysis:{}\"", name), fmt::format("{}/value", name)})
    if (holds_token(rest, form)) return true;
  for (double v : values_of(k))
    if (holds_token(text, fmt::format("{}", v))) return true;
  return false;
}

TEST_F(DerivedResults, AResultIsWithheldByWhatItWasMadeFromThroughEveryRoute) {
  struct Profile {
    std::vector<std::string> hidden;
  };
  const std::vector<Profile> profiles = {{{"secret"}}, {{"at"}}, {{"w"}}, {{}}};
  std::map<std::string, int> outcome;  // "withheld", "visible", "other"
  for (auto const& p : profiles) {
    hide(p.hidden);
    const std::string field = p.hidden.empty() ? std::string() : p.hidden.front();
    auto scope = deferred("orbel_scope_create", with_session(R"("source":{"kind":"all"},"edges":{"kind":"all"})"));
    ASSERT_TRUE(ok(scope)) << compact(scope);
    const std::string scope_id = text_at(scope, {"data", "scope_id"});
    for (std::size_t k = 0; k < kStored.size(); ++k) {
      auto const& s = kStored[k];
      const bool withheld = !field.empty() && s.made_from.contains(field);
      SCOPED_TRACE(fmt::format("{} with `{}` withheld", s.name, field));
      const std::string& id = ids[s.name];
      const std::string source = fmt::format("analysis:{}/value", s.name);
      // What each route answers: (route, envelope, whether it was refused).
      std::vector<std::tuple<std::string, json::Value, bool>> answers;
      auto refused = [&](json::Value const& env) {
        return code_of(env) == "ACCESS_DENIED" && message_of(env) == kRefusal;
      };

      // The user mapped the result to colour in the window.
      host.view() = TestView{host.view().center, host.view().zoom, host.view().canvas};
      host.view().slot = "main";
      host.view().color = source;
      host.view().legend = {fmt::format("colour: {} (ember palette)", source)};
      host.recording = {{1, "color " + source}};
      control::handle_agent_requests(*service, host);

      auto listing = call("orbel_inspect", with_session(R"("sections":["results"],"limit":100)"));
      ASSERT_TRUE(ok(listing)) << compact(listing);
      answers.emplace_back("inspect results", listing, !gives_away(compact(listing), k, id));
      auto inspect = call("orbel_inspect", with_session(R"("sections":["state","layouts","history"])"));
      answers.emplace_back("inspect state and history", inspect, !gives_away(compact(inspect), k, id));
      auto preview = call("orbel_view_preview", with_session(fmt::format(R"("view_revision":{})", revision())));
      answers.emplace_back("preview", preview, code_of(preview) == "ACCESS_DENIED");
      service->previews.clear();

      for (auto const& query :
           {fmt::format(R"({{"kind":"table","columns":[{{"kind":"result","result_id":"{}"}}]}})", id),
            fmt::format(R"({{"kind":"top_k","column":{{"kind":"result","result_id":"{}","column":"value"}},"k":2}})", id),
            fmt::format(R"({{"kind":"node","id":"d","columns":[{{"kind":"result","result_id":"{}"}}]}})", id)}) {
        auto answer = deferred("orbel_query", with_session(fmt::format(R"("scope_id":"{}","query":{})", scope_id, query)));
        answers.emplace_back("query " + query, answer, refused(answer));
      }
      host.view().color = "none";
      control::handle_agent_requests(*service, host);
      auto apply = call("orbel_view_apply",
                        with_session(fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}","allow_context_result":true,)"
                                                 R"("patch":{{"color":{{"source":{{"kind":"result","result_id":"{}",)"
                                                 R"("column":"value"}}}}}})",
                                                 revision(), ++serial, id)));
      answers.emplace_back("view_apply colour", apply, refused(apply));

      for (auto const& [route, env, hid] : answers) {
        SCOPED_TRACE(route);
        const std::string text = compact(env);
        if (withheld) {
          EXPECT_TRUE(hid) << text;
          EXPECT_FALSE(gives_away(text, k, id)) << text;
          if (!field.empty()) {
            EXPECT_EQ(text.find("\"" + field + "\""), std::string::npos) << text;
          }
        } else {
          EXPECT_FALSE(hid) << text;
          // Visible: listed, drawn, queried and mapped as any other result.
          if (route.starts_with("query") || route == "inspect results" || route == "view_apply colour") {
            EXPECT_TRUE(ok(env) && gives_away(text, k, id)) << text;
          }
        }
        ++outcome[hid == withheld ? (withheld ? "withheld" : "visible") : "other"];
      }
      // The agent's own edit is undone for the next row.
      if (ok(apply)) host.view().color = "none";
    }
  }
  EXPECT_EQ(outcome["other"], 0);
  std::cout << "[ derived ] withheld " << outcome["withheld"] << ", visible " << outcome["visible"] << ", other "
            << outcome["other"] << "\n";
}

// A layout computed with the weight role's field is a result made from it:
// not listed, not chosen by an agent's edit, not drawn in a preview and not
// named among a saved view's dependencies while the window shows it; with
// nothing withheld it is all of them.
TEST_F(DerivedResults, ALayoutComputedWithAWithheldWeightIsWithheld) {
  auto const& ds = *host.dataset();
  const std::string id = control::layout_fingerprint(ds, "heavy").value_or("");
  ASSERT_FALSE(id.empty());
  std::map<std::string, int> outcome;
  for (bool withhold : {true, false}) {
    SCOPED_TRACE(withhold ? "weight withheld" : "nothing withheld");
    hide(withhold ? std::vector<std::string>{"w"} : std::vector<std::string>{});
    host.view() = TestView{host.view().center, host.view().zoom, host.view().canvas};
    host.view().slot = "heavy";
    control::handle_agent_requests(*service, host);
    auto listing = call("orbel_inspect", with_session(R"("sections":["layouts"])"));
    ASSERT_TRUE(ok(listing)) << compact(listing);
    const bool listed = compact(listing).find(id) != std::string::npos;
    // The state names the layout it shows only while it may be seen.
    auto state = call("orbel_inspect", with_session(R"("sections":["state"])"));
    ASSERT_TRUE(ok(state)) << compact(state);
    const bool named = compact(state).find(id) != std::string::npos ||
                       compact(state).find(R"("heavy")") != std::string::npos ||
                       compact(state).find("weighted test layout") != std::string::npos;
    // The camera is a place in the layout, and a frame reads positions out of it.
    auto const* camera = member(state, {"data", "state", "camera"});
    const bool placed = camera && !camera->is_null();
    auto frame = call("orbel_view_frame",
                      with_session(fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}",)"
                                               R"("target":{{"kind":"node","id":"d"}})",
                                               revision(), ++serial)));
    const bool framed = ok(frame);
    if (withhold) {
      EXPECT_EQ(message_of(frame), "the view's layout uses a field this profile withholds; a frame would show it");
    } else {
      EXPECT_TRUE(member(frame, {"data", "camera"})) << compact(frame);
    }
    auto preview = call("orbel_view_preview", with_session(fmt::format(R"("view_revision":{})", revision())));
    const bool drawn = ok(preview);
    // The saved view depends on the layout it shows; its answer names the
    // slot only while the layout may be seen.
    auto saved = call("orbel_view_save",
                      with_session(fmt::format(R"("view_revision":{},"name":"on_heavy_{}","operation_id":"op_{}")",
                                               revision(), withhold ? 1 : 0, ++serial)));
    ASSERT_TRUE(ok(saved)) << compact(saved);
    const bool depends = compact(saved).find("layout:heavy") != std::string::npos;
    if (withhold) {
      EXPECT_EQ(message_of(preview),
                "the view's layout uses a field this profile withholds; a preview would show it");
    }
    service->previews.clear();
    host.view().slot = "main";
    control::handle_agent_requests(*service, host);
    auto apply = call("orbel_view_apply",
                      with_session(fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}",)"
                                               R"("patch":{{"layout_id":"{}"}})",
                                               revision(), ++serial, id)));
    const bool chosen = ok(apply);
    for (bool shown : {listed, named, placed, framed, drawn, chosen, depends})
      ++outcome[shown != withhold ? (withhold ? "withheld" : "visible") : "other"];
    for (auto const* env : {&listing, &state, &frame, &preview, &apply, &saved})
      EXPECT_EQ(compact(*env).find("\"w\""), std::string::npos);
  }
  EXPECT_EQ(outcome["withheld"], 7);
  EXPECT_EQ(outcome["visible"], 7);
  EXPECT_EQ(outcome["other"], 0);
}

// Positions brought back from a file keep what they were computed from: the
// sidecar of an export of the weighted layout names the weight, one of an
// unweighted layout names nothing, and a file without a sidecar of this
// dataset (none, another dataset's, unreadable) is unknown input, withheld by
// any profile that withholds anything.
TEST_F(DerivedResults, PositionsImportedFromAFileKeepWhatTheyWereMadeFrom) {
  auto const& ds = *host.dataset();
  auto heavy = store::load_layout_slot(ds, "heavy");
  ASSERT_TRUE(heavy) << heavy.error().display();
  auto plain = store::load_layout_slot(ds, "main");
  ASSERT_TRUE(plain) << plain.error().display();
  auto sidecar = [&](std::string const& name, std::string text) {
    const auto csv = tmp / (name + ".csv");
    ASSERT_TRUE(core::write_file_durable(csv, std::string_view("id,x,y\n")));
    if (!text.empty()) {
      ASSERT_TRUE(core::write_file_durable(store::position_sidecar_path(csv), std::string_view(text)));
    }
  };
  auto heavy_text = store::position_sidecar_text(ds, heavy->meta);
  auto plain_text = store::position_sidecar_text(ds, plain->meta);
  ASSERT_TRUE(heavy_text && plain_text);
  std::string other = *plain_text;
  other.replace(other.find(ds.manifest().dataset_id), ds.manifest().dataset_id.size(), "another-dataset");
  struct Case {
    std::string file;
    std::string sidecar;  // empty: none
    std::set<std::string> withheld_by;
  } const cases[] = {
      {"heavy_export", *heavy_text, {"w"}},
      {"plain_export", *plain_text, {}},
      {"no_sidecar", "", kAnyField},
      {"other_dataset", other, kAnyField},
      {"broken_sidecar", "{ not json", kAnyField},
  };
  std::map<std::string, int> outcome;
  for (auto const& c : cases) {
    sidecar(c.file, c.sidecar);
    auto imported = store::import_layout_positions(ds, plain->positions, c.file, c.file + ".csv");
    ASSERT_TRUE(imported) << imported.error().display();
    imported->meta.lineage = store::imported_positions_lineage(ds, tmp / (c.file + ".csv"));
    // Imported again: what the imported slot was made from goes along.
    auto again = store::import_layout_positions(ds, plain->positions, c.file + "_again", c.file + "_again.csv");
    ASSERT_TRUE(again);
    auto again_text = store::position_sidecar_text(ds, imported->meta);
    ASSERT_TRUE(again_text);
    sidecar(c.file + "_again", *again_text);
    again->meta.lineage = store::imported_positions_lineage(ds, tmp / (c.file + "_again.csv"));
    for (auto const* slot : {&*imported, &*again})
      for (auto const& hidden : std::vector<std::string>{"secret", "at", "w", ""}) {
        SCOPED_TRACE(fmt::format("{} with `{}` withheld", slot->meta.slot, hidden));
        const control::Withholding w(ds, hidden.empty() ? std::vector<std::string>{} : std::vector{hidden});
        const bool expected = !hidden.empty() && c.withheld_by.contains(hidden);
        EXPECT_EQ(w.layout(slot->meta.lineage), expected);
        // A lasso on the shown positions reads what they were made from.
        EXPECT_EQ(w.made_from(control::layout_origins(slot->meta.lineage)), expected);
        ++outcome[w.layout(slot->meta.lineage) == expected ? (expected ? "withheld" : "visible") : "other"];
      }
  }
  EXPECT_EQ(outcome["other"], 0);
}

// The user's own work in the window made from a withheld field, directly,
// through one result, through two or through an implicit role: a search on
// the withheld label, node sets selected by a condition, by the filters, by
// the search or by a lasso on a layout computed with a withheld weight, a
// mark filled from such a set, the nodes the window lists from such a mark
// or from a result's hits, a colour domain and a category
// colour kept after colour moved to a visible field, the filters' counts.
// Each is asked for over every agent route; each answer is searched for the
// field's name, the thing's values and what was computed from them. With
// nothing withheld, each route that shows such a thing shows it.
struct WindowWork {
  std::string name;
  std::string field;  // the field or role field that withholds it
  std::vector<std::string> commands;  // the user's, in the window
  std::vector<std::string> legend;    // as the window would write it afterwards
  // Texts that give the work away in any answer; the first few show it when visible.
  std::vector<std::string> tells;
  // The routes that show the thing when nothing is withheld.
  std::set<std::string> shown_by;
  // A result of the row's own, made from the field, stored before the
  // commands and (`change`) replaced by one made from nothing or removed
  // after them: what the view made from it stays made from the field.
  std::string input = {};
  enum class Change { None, Replaced, Removed } change = Change::None;
};

const std::vector<WindowWork> kWindowWork = {
    {"a search on the withheld label", "name", {"search node d"}, {},
     {R"("search":"node d")", "node d"}, {"state", "history", "replay", "preview"}},
    {"a node set from a search on the withheld label", "name", {"search node e", "set replace search"}, {},
     {R"("node_set":1)", "node e", "the node set (1 nodes)"}, {"state", "history", "replay", "selection scope", "preview"}},
    {"a node set by a condition on the field", "secret", {"set replace where secret > 3"}, {},
     {R"("node_set":3)", "where secret", "the node set (3 nodes)"},
     {"state", "history", "replay", "selection scope", "preview"}},
    {"a node set from the filters on the field", "secret", {"filter secret > 3", "set replace filter", "clear filters"},
     {}, {R"("node_set":3)", "filter secret", "the node set (3 nodes)"},
     {"state", "history", "selection scope", "preview"}},
    {"a mark filled from a node set made from the field", "secret",
     {"set replace where secret > 3", "mark elite add", "set clear"}, {},
     {R"("elite")", "mark elite", "mark-nodes elite"}, {"state", "history", "replay", "preview"}},
    {"the filters' count", "secret", {"filter secret > 4"}, {},
     {R"("shown_nodes":3)", "filter secret", "(3 of 6 nodes)"}, {"state", "history", "replay", "display scope", "preview"}},
    {"a colour domain kept after colour moved on", "secret", {"color secret", "domain 1010 1060", "color degree"},
     {"colour: degree (ember palette, linear scale, domain 1010 to 1060)"}, {"1010", "1060"},
     {"state", "history", "replay", "preview"}},
    {"a category colour kept after colour moved on", "secret",
     {"color secret", "category-color 4.5 #a1b2c3", "color degree"}, {}, {"#a1b2c3"},
     {"history", "replay", "preview"}},
    {"a colour domain through one result", "secret", {"color analysis:c1/value", "domain 70000 70010", "color degree"},
     {}, {"70000", "70010"}, {"state", "history", "replay", "preview"}},
    {"a category colour through two results", "secret",
     {"color analysis:w2/value", "category-color 73000.25 #a1b2c4", "color degree"}, {}, {"#a1b2c4", "73000.25"},
     {"history", "replay", "preview"}},
    {"a colour domain through an implicit role", "at", {"color analysis:t1/value", "domain 77001 77002", "color degree"},
     {}, {"77001", "77002"}, {"state", "history", "replay", "preview"}},
    {"a colour domain through a weighted run", "w", {"color analysis:p1/value", "domain 80001 80002", "color degree"},
     {}, {"80001", "80002"}, {"state", "history", "replay", "preview"}},
    {"a node set lassoed on a layout computed with the weight", "w",
     {"layout heavy", "set replace lasso -1 -1 2.5 -1 2.5 0.5 -1 0.5", "layout main"}, {},
     {R"("node_set":3)", "set replace lasso", "the node set (3 nodes)"},
     {"state", "history", "replay", "selection scope", "preview"}},
    {"a mark filled from a lassoed node set", "w",
     {"layout heavy", "set replace lasso -1 -1 2.5 -1 2.5 0.5 -1 0.5", "mark elite add", "set clear", "layout main"},
     {}, {R"("elite")", "mark elite", "mark-nodes elite"}, {"state", "history", "replay", "preview"}},
    // "… from X": nodes the window lists from X, which no script text says.
    {"a node set of the members of a mark made from the field", "secret",
     {"set replace where secret > 3", "mark elite add", "set clear", "set replace nodes d e f from mark:elite"}, {},
     {R"("node_set":3)", "set replace nodes", "the node set (3 nodes)"},
     {"state", "history", "replay", "selection scope", "preview"}},
    {"a node set of the hits of a weighted result", "w", {"set replace nodes a b from analysis:p1"}, {},
     {R"("node_set":2)", "set replace nodes", "the node set (2 nodes)"},
     {"state", "history", "replay", "selection scope", "preview"}},
    // Reachability by time-respecting paths reads the time role: from `a`
    // the edges' times reach four nodes where the graph links all six.
    {"a focus of reachability in time order", "at", {"reach out a"}, {},
     {"reach out a", "by time-respecting paths"}, {"state", "history", "replay", "preview"}},
    {"a node set from a reachability focus", "at", {"reach out a", "set replace focus"}, {},
     {R"("node_set":4)", "reach out a", "the node set (4 nodes)", "set replace focus"},
     {"state", "history", "replay", "selection scope", "preview"}},
    {"a mark filled from a reachability focus", "at", {"reach out a", "set replace focus", "mark early add", "set clear"},
     {}, {R"("early")", "mark early", "mark-nodes early"}, {"state", "history", "replay", "preview"}},
    // A degree-of-interest focus favours the node set's members.
    {"a degree-of-interest focus from a node set made from the field", "secret",
     {"set replace where secret > 3", "doi both 2 3 d"}, {}, {"doi both", "most interesting"},
     {"state", "history", "replay", "preview"}},
    {"a node set from a degree-of-interest focus on a node set made from the field", "secret",
     {"set replace where secret > 3", "doi both 2 3 d", "set replace focus"}, {},
     {"doi both", "most interesting", "the node set ("},
     {"state", "history", "replay", "selection scope", "preview"}},
    // Saved marks are a result made from what the marks were made from.
    {"marks made from the field saved as a result", "secret",
     {"set replace where secret > 3", "mark rich add", "set clear", "save-marks riches"}, {},
     {R"("rich")", "mark rich", "mark-nodes rich", R"("riches")", "save-marks riches"},
     {"state", "history", "replay", "preview", "schema and results"}},
    {"marks lassoed on the weighted layout saved as a result", "w",
     {"layout heavy", "set replace lasso -1 -1 2.5 -1 2.5 0.5 -1 0.5", "mark heavy1 add", "set clear", "layout main",
      "save-marks heavies"},
     {}, {R"("heavy1")", "mark heavy1", "mark-nodes heavy1", R"("heavies")", "save-marks heavies"},
     {"state", "history", "replay", "preview", "schema and results"}},
    {"marks from a reachability focus saved as a result", "at",
     {"reach out a", "set replace focus", "mark early add", "set clear", "clear focus", "save-marks earlies"}, {},
     {R"("early")", "mark early", "mark-nodes early", R"("earlies")", "save-marks earlies"},
     {"state", "history", "replay", "preview", "schema and results"}},
    // A node set by ranges of the field, and the marks saved from it.
    {"a node set by a range of the field", "secret", {"set replace range secret 3 9"}, {},
     {R"("node_set":4)", "range secret", "the node set (4 nodes)"},
     {"state", "history", "replay", "selection scope", "preview"}},
    {"marks from a range of the field saved as a result", "secret",
     {"set replace range secret 3 9", "mark top add", "set clear", "save-marks tops"}, {},
     {R"("top")", "mark top", "mark-nodes top", R"("tops")", "save-marks tops"},
     {"state", "history", "replay", "preview", "schema and results"}},
    // Reachability into a node, and from one within the display's time window.
    {"marks of the nodes that can reach one in time order saved as a result", "at",
     {"reach in f", "set replace focus", "mark late add", "set clear", "clear focus", "save-marks lates"}, {},
     {R"("late")", "mark late", "mark-nodes late", R"("lates")", "save-marks lates"},
     {"state", "history", "replay", "preview", "schema and results"}},
    {"a reachability focus within the display's time window", "at",
     {"window 2023-11-14T22:13:21Z 2023-11-14T22:13:30Z", "reach out c"}, {},
     {"reach out c", "by time-respecting paths"}, {"state", "history", "replay", "preview"}},
    // A meta-node gathers the node set's members: its line tells of them,
    // also where no line before it says what the set was made from.
    {"a meta-node of a node set made from the field", "secret", {"set replace where secret > 3", "meta-node wealthy"},
     {}, {"meta-node wealthy"}, {"history"}},
    {"a meta-node of a node set lassoed on a layout computed with the weight", "w",
     {"layout heavy", "set replace lasso -1 -1 2.5 -1 2.5 0.5 -1 0.5", "meta-node heavyset"}, {},
     {"meta-node heavyset"}, {"history"}},
    // The view's parts keep what their inputs were made from when they were set.
    {"a colour domain through a result replaced since by one made from nothing", "secret",
     {"color analysis:e0/value", "domain 200000 200010", "color degree"}, {}, {"200000", "200010"},
     {"state", "history", "replay", "preview"}, "e0", WindowWork::Change::Replaced},
    {"a category colour through a result removed since", "secret",
     {"color analysis:e1/value", "category-color 201000.25 #a1b2c5", "color degree"}, {}, {"#a1b2c5", "201000.25"},
     {"history", "replay", "preview"}, "e1", WindowWork::Change::Removed},
    {"a mark filled from a node set by a result replaced since", "secret",
     {"set replace where analysis:e2/value > 202002.5", "mark elite add", "set clear"}, {},
     {R"("elite")", "mark elite", "mark-nodes elite"}, {"state", "history", "replay", "preview"},
     "e2", WindowWork::Change::Replaced},
    {"a node set by a result removed since", "secret", {"set replace where analysis:e3/value > 203002.5"}, {},
     {R"("node_set":3)", "where analysis:e3", "the node set (3 nodes)"}, {"state", "history", "selection scope", "preview"},
     "e3", WindowWork::Change::Removed},
    {"a degree-of-interest focus from a node set by a result replaced since", "secret",
     {"set replace where analysis:e4/value > 204002.5", "doi both 2 3 d", "set clear"}, {},
     {"doi both", "most interesting"}, {"state", "history", "replay", "preview"}, "e4", WindowWork::Change::Replaced},
};

// The values of a row's own input: none of them is in another answer.
std::vector<double> input_values(std::size_t k) {
  std::vector<double> out;
  for (std::size_t v = 0; v < 6; ++v) out.push_back(200000.0 + double(k) * 1000.0 + double(v) + 0.25);
  return out;
}

// Whether `text` names `field` as a field: as a JSON value, or as a word of a
// command line (the service bundle's label field is called "name", a JSON
// member of several answers; the roles' fields are "w" and "at").
bool names_field(std::string const& text, std::string const& field) {
  const std::string quoted = fmt::format(R"("{}")", field);
  for (auto at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 1)) {
    const std::size_t end = at + quoted.size();
    if (end < text.size() && text[end] == ':') continue;  // a member's name
    if (at > 0 && (text[at - 1] == ':' || text[at - 1] == '[' || text[at - 1] == ',')) return true;
  }
  for (auto const& form : {fmt::format("where {} ", field), fmt::format("filter {} ", field),
                           fmt::format("color {}", field), fmt::format("prop:{}", field)})
    if (text.find(form) != std::string::npos) return true;
  // A name too short or too common to be searched for as text is searched for as above only.
  return field == "secret" && text.find(field) != std::string::npos;
}

// A tell counts only as a whole value, never inside a random instance ID.
TEST(HoldsToken, AWholeValueIsATellAndAPieceOfALongerWordIsNot) {
  struct Case {
    char const* text;
    char const* tell;
    bool held;
  };
  for (auto const& c : std::vector<Case>{{R"({"domain":[1010,1060]})", "1010", true},
                                         {"domain 1010 to 1060", "1060", true},
                                         {R"({"instance":"i7a1010f3"})", "1010", false},
                                         {R"({"instance":"101060"})", "1060", false},
                                         {R"({"v":1010.0})", "1010", true},
                                         {R"({"v":1010.5})", "1010", false},
                                         {R"({"c":"#a1b2c3"})", "#a1b2c3", true},
                                         {R"({"c":"#a1b2c3d"})", "#a1b2c3", false}})
    EXPECT_EQ(holds_token(c.text, c.tell), c.held) << c.text << " / " << c.tell;
}

TEST_F(DerivedResults, TheUsersWorkMadeFromAWithheldFieldIsWithheldThroughEveryRoute) {
  std::map<std::string, int> outcome;  // "withheld", "visible", "other"
  // The same, for each command word the rows use.
  std::map<std::string, std::map<std::string, int>> by_command;
  std::size_t cells = 0;
  for (auto const& work : kWindowWork) {
    for (bool withhold : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {}", work.name, withhold ? "`" + work.field + "` withheld" : "nothing withheld"));
      hide(withhold ? std::vector<std::string>{work.field} : std::vector<std::string>{});
      // The user's window, made anew for each row.
      host.view() = TestView{host.view().center, host.view().zoom, host.view().canvas};
      host.view().slot = "main";
      host.recording.clear();
      std::vector<script::ScriptCommand> commands;
      for (auto const& line : work.commands) {
        auto const from = line.find(" from ");
        auto parsed = script::parse_script(line.substr(0, from));
        ASSERT_TRUE(parsed && parsed->size() == 1) << line;
        commands.push_back(parsed->front());
        if (from != std::string::npos)
          std::get<script::NodesSource>(std::get<script::SetCommand>(commands.back()).source).made_from = {
              line.substr(from + 6)};
      }
      // Inputs are named e0, e1 …: their digit picks their values.
      std::size_t const k = work.input.empty() ? 0 : static_cast<std::size_t>(work.input.back() - '0');
      if (!work.input.empty()) store_input(work.input, true, input_values(k));
      if (HasFatalFailure()) return;
      auto done = host.apply_user_commands(commands);
      ASSERT_TRUE(done) << done.error();
      if (work.change == WindowWork::Change::Replaced) store_input(work.input, false, input_values(100 + k));
      if (work.change == WindowWork::Change::Removed) {
        std::error_code ec;
        std::filesystem::remove_all(analysis::results_folder(host.dataset()->root()) / work.input, ec);
        ASSERT_FALSE(ec) << ec.message();
      }
      if (HasFatalFailure()) return;
      host.view().legend = work.legend;
      control::handle_agent_requests(*service, host);

      // (route, envelope, whether it held the thing back)
      std::vector<std::tuple<std::string, json::Value, bool>> answers;
      auto tells = [&](json::Value const& env) {
        const std::string text = compact(env);
        return std::ranges::any_of(work.tells, [&](std::string const& t) { return holds_token(text, t); });
      };
      auto add = [&](std::string route, json::Value env, bool held_back) {
        answers.emplace_back(std::move(route), std::move(env), held_back);
      };
      auto state = call("orbel_inspect", with_session(R"("sections":["state"])"));
      add("state", state, ok(state) && !tells(state));
      auto history = call("orbel_inspect", with_session(R"("sections":["history"],"limit":100)"));
      add("history", history, ok(history) && !tells(history));
      for (auto const& [route, tool, args] :
           std::vector<std::tuple<std::string, std::string, json::Value>>{
               {"capabilities", "orbel_capabilities", with_session()},
               {"sessions", "orbel_sessions", obj("{}")},
               {"schema and results", "orbel_inspect", with_session(R"("sections":["schema","results","layouts"],"limit":100)")}}) {
        auto env = call(tool, args);
        add(route, env, !tells(env));
      }
      for (std::string_view source : {"display", "selection"}) {
        auto scope = deferred("orbel_scope_create",
                              with_session(fmt::format(R"("source":{{"kind":"{}"}},"edges":{{"kind":"all"}},)"
                                                       R"("expected_view_revision":{})",
                                                       source, revision())));
        const bool held_back = !tells(scope);
        if (ok(scope)) {
          // Its members, read back by every kind of query: the node set's
          // three, the filters' three.
          for (std::string_view q : {R"({"kind":"table","columns":[{"kind":"degree","direction":"total"}]})",
                                     R"({"kind":"top_k","column":{"kind":"degree","direction":"total"},"k":6})",
                                     R"({"kind":"node","id":"d"})",
                                     R"({"kind":"neighbors","id":"c","direction":"both"})"}) {
            auto members = deferred("orbel_query", with_session(fmt::format(R"("scope_id":"{}","query":{})",
                                                                            text_at(scope, {"data", "scope_id"}), q)));
            add(fmt::format("{} scope query {}", source, q), members, !tells(members));
          }
        }
        add(fmt::format("{} scope", source), scope, held_back);
      }
      auto preview = call("orbel_view_preview", with_session(fmt::format(R"("view_revision":{})", revision())));
      add("preview", preview, code_of(preview) == "ACCESS_DENIED" && !tells(preview));
      // Answered in this pass or by a thread of its own, as the window's load
      // has it: waited for either way.
      auto jobs = deferred("orbel_jobs", with_session());
      add("jobs", jobs, !tells(jobs));
      service->previews.clear();
      auto save = call("orbel_view_save", with_session(fmt::format(R"("view_revision":{},"name":"work{}",)"
                                                                   R"("operation_id":"op_{}")",
                                                                   revision(), serial + 1, serial + 1)));
      add("replay", save, ok(save) && !tells(save));
      auto apply = call("orbel_view_apply",
                        with_session(fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}",)"
                                                 R"("patch":{{"node_px":5}})",
                                                 revision(), ++serial)));
      add("view_apply read-back", apply, !tells(apply));
      auto frame = call("orbel_view_frame",
                        with_session(fmt::format(R"("expected_view_revision":{},"target":{{"kind":"all"}},)"
                                                 R"("operation_id":"op_{}")",
                                                 revision(), ++serial)));
      add("view_frame", frame, !tells(frame));
      auto undo = call("orbel_view_undo",
                       with_session(fmt::format(R"("expected_view_revision":{},"transaction_id":"{}",)"
                                                R"("operation_id":"op_{}")",
                                                revision(), text_at(frame, {"data", "transaction_id"}), ++serial)));
      add("view_undo", undo, !tells(undo));

      std::set<std::string> words;
      for (auto const& c : commands) words.emplace(script::command_word(c));
      for (auto const& [route, env, held_back] : answers) {
        SCOPED_TRACE(route);
        // The profile's own list of what it withholds is no leak.
        std::string text = compact(env);
        if (auto at = text.find(R"("withheld_fields":[)"); at != std::string::npos)
          text.erase(at, text.find(']', at) + 1 - at);
        const bool shows = work.shown_by.contains(route);
        if (withhold) {
          EXPECT_TRUE(held_back) << text;
          EXPECT_FALSE(tells(env)) << text;
          EXPECT_FALSE(names_field(text, work.field)) << text;
        } else if (shows) {
          EXPECT_FALSE(held_back) << text;
        }
        ++cells;
        std::string const kind = withhold ? (held_back ? "withheld" : "other")
                                 : shows  ? (held_back ? "other" : "visible")
                                          : "";
        if (kind.empty()) continue;
        ++outcome[kind];
        for (auto const& word : words) ++by_command[word][kind];
      }
    }
  }
  // Every tool of the control API was asked, but those that read nothing an
  // agent could be told of (a job's cancellation; an artifact, which only a
  // drawn preview makes, and a preview of a withheld part is refused) and the
  // agent's own run, which needs a scope: a scope of withheld work is refused
  // above, and one made before the profile withheld it is refused at use
  // (the service's scope test).
  std::set<std::string> asked;
  for (auto const& [tool, env] : envelopes) asked.insert(tool);
  for (auto const& row : ca::tool_table())
    if (row.name != "orbel_job_cancel" && row.name != "orbel_artifact_read" && row.name != "orbel_analysis_run") {
      EXPECT_TRUE(asked.contains(std::string(row.name))) << row.name << " is not asked by the walk";
    }
  EXPECT_EQ(outcome["other"], 0);
  std::cout << "[ window work ] " << kWindowWork.size() << " kinds × 2 profiles, " << cells << " answers: withheld "
            << outcome["withheld"] << ", visible " << outcome["visible"] << ", other " << outcome["other"] << "\n";
  for (auto& [word, counts] : by_command)
    std::cout << "[ window work ]   " << word << ": withheld " << counts["withheld"] << ", visible "
              << counts["visible"] << ", other " << counts["other"] << "\n";
}

// A few people with a visible label and free-text notes the profile may
// withhold. Lima is in Ana's name; Bo's notes mention her, so a search for
// "lima" that compares the notes finds Bo too.
// A part of the view is judged by what the result it read was made from when
// the part was set: a node set, a mark or a colour domain made from a result
// keeps that when the result is stored again from something else, both ways.
// A mapping draws the result as it is stored now, so it is judged by that too.
TEST_F(DerivedResults, AViewPartIsJudgedByWhatItsResultWasMadeFromWhenThePartWasSet) {
  struct Case {
    std::string_view part;  // as a refused preview names it
    std::vector<std::string> commands;
    bool reads_now;  // draws the result as stored now
  };
  const std::vector<Case> cases = {
      {"node set", {"set replace where analysis:x/value > 200002.5"}, false},
      {"marks", {"set replace where analysis:x/value > 200002.5", "mark m add", "set clear"}, false},
      {"colour domain", {"color analysis:x/value", "domain 200000 200010", "color degree"}, false},
      {"colour mapping", {"color analysis:x/value"}, true},
      {"size mapping", {"size analysis:x/value"}, true},
      {"display filters", {"filter analysis:x/value > 200002.5"}, true},
  };
  for (auto const& c : cases)
    for (bool first_from_secret : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, set from a result made from {}", c.part, first_from_secret ? "`secret`" : "nothing"));
      hide({});
      host.view() = TestView{host.view().center, host.view().zoom, host.view().canvas};
      host.view().slot = "main";
      store_input("x", first_from_secret, input_values(0));
      if (HasFatalFailure()) return;
      std::vector<script::ScriptCommand> commands;
      for (auto const& line : c.commands) {
        auto parsed = script::parse_script(line);
        ASSERT_TRUE(parsed && parsed->size() == 1) << line;
        commands.push_back(parsed->front());
      }
      auto done = host.apply_user_commands(commands);
      ASSERT_TRUE(done) << done.error();
      store_input("x", !first_from_secret, input_values(1));
      if (HasFatalFailure()) return;
      for (auto const& [hidden, withheld] :
           std::vector<std::pair<std::string, bool>>{{"secret", first_from_secret || c.reads_now}, {"at", false}}) {
        SCOPED_TRACE(fmt::format("`{}` withheld", hidden));
        hide({hidden});
        control::handle_agent_requests(*service, host);
        auto preview = call("orbel_view_preview", with_session(fmt::format(R"("view_revision":{})", revision())));
        EXPECT_EQ(code_of(preview) == "ACCESS_DENIED", withheld) << compact(preview);
        if (withheld) {
          EXPECT_NE(message_of(preview).find(c.part), std::string::npos) << compact(preview);
        }
        service->previews.clear();
      }
    }
}

// A refusal confirms no name the profile withholds beyond what a refusal of
// any name does. A handle of a withheld result or layout that is not its
// current one reads as a handle of one not stored (an agent cannot tell a
// withheld name from a name never used); a run under a withheld name, or
// under one that differs from it only by case, is told the name is in use, as
// a run under a name another run holds is. With nothing withheld the stale
// handles say they are stale: the walk tells the two apart.
TEST_F(DerivedResults, ARefusalConfirmsNoWithheldName) {
  auto scope = deferred("orbel_scope_create", with_session(R"("source":{"kind":"all"},"edges":{"kind":"all"})"));
  ASSERT_TRUE(ok(scope)) << compact(scope);
  std::string const scope_id = text_at(scope, {"data", "scope_id"});
  // Each route given a handle; "$H" is the handle.
  struct Route {
    std::string_view name;
    std::string_view prefix;  // of the handle
    std::string withheld;     // the stored name it is asked about, withheld by `secret` or `w`
    std::function<json::Value(std::string const&)> ask;
  };
  const std::vector<Route> routes = {
      {"a query's column", "res_", "c1",
       [&](std::string const& handle) {
         return deferred("orbel_query",
                         with_session(fmt::format(R"("scope_id":"{}","query":{{"kind":"table","columns":)"
                                                  R"([{{"kind":"result","result_id":"{}"}}]}})",
                                                  scope_id, handle)));
       }},
      {"a colour mapping", "res_", "c1",
       [&](std::string const& handle) {
         return call("orbel_view_apply",
                     with_session(fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}",)"
                                              R"("patch":{{"color":{{"source":{{"kind":"result","result_id":"{}"}}}}}})",
                                              revision(), ++serial, handle)));
       }},
      {"the shown layout", "lay_", "heavy",
       [&](std::string const& handle) {
         return call("orbel_view_apply", with_session(fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}",)"
                                                                  R"("patch":{{"layout_id":"{}"}})",
                                                                  revision(), ++serial, handle)));
       }},
  };
  // An answer with the name it was asked about blanked.
  auto words = [](json::Value const& env, std::string const& name) {
    std::string text = code_of(env) + " " + message_of(env) + " " + text_at(env, {"error", "field_path"});
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) text.replace(at, name.size(), "<name>");
    return text;
  };
  for (auto const& r : routes) {
    SCOPED_TRACE(r.name);
    std::string const stale = fmt::format("{}0000000000000000_{}", r.prefix, r.withheld);
    std::string const never = fmt::format("{}0000000000000000_nosuch", r.prefix);
    for (bool withhold : {true, false}) {
      hide(withhold ? std::vector<std::string>{"secret", "w"} : std::vector<std::string>{});
      auto const of_withheld = r.ask(stale);
      auto const of_none = r.ask(never);
      EXPECT_FALSE(ok(of_withheld)) << compact(of_withheld);
      EXPECT_EQ(code_of(of_none), "MISSING_DEPENDENCY") << compact(of_none);
      if (withhold) {
        EXPECT_EQ(words(of_withheld, r.withheld), words(of_none, "nosuch")) << compact(of_withheld);
      } else {
        EXPECT_EQ(code_of(of_withheld), "STALE_INPUT") << compact(of_withheld);
      }
    }
  }
  hide({"secret"});
  for (std::string const name : {"c1", "C1"}) {
    SCOPED_TRACE(name);
    auto const jobs_before = service->jobs->size();
    auto run = call("orbel_analysis_run",
                    with_session(fmt::format(R"("operation_id":"op_{}","analysis":"degree","scope_id":"{}",)"
                                             R"("result_name":"{}")",
                                             ++serial, scope_id, name)));
    EXPECT_EQ(code_of(run), "OUTPUT_EXISTS") << compact(run);
    EXPECT_EQ(message_of(run), fmt::format("the result name `{}` is in use; agent runs never overwrite", name));
    EXPECT_EQ(text_at(run, {"error", "field_path"}), "result_name");
    EXPECT_EQ(service->jobs->size(), jobs_before) << "a refused run left a job";
  }
}

struct PeopleSearch : ServiceFixture {
  void SetUp() override {
    ServiceFixture::SetUp();
    using namespace store;
    auto field = [](std::string name, PropType type) { return FieldDef{std::move(name), std::move(type), true}; };
    EntitySchema nodes;
    nodes.fields = {field("name", PropType::of(PropKind::Utf8)), field("secret", PropType::of(PropKind::Utf8))};
    nodes.label_field = "name";
    auto b = new_dataset_builder(tmp / "people", "people", false, nodes, EntitySchema{}, true);
    ASSERT_TRUE(b) << b.error().display();
    const std::vector<std::array<std::string, 3>> people = {
        {"ana", "Ana Lima", "moved here from Porto in 2019"},
        {"bo", "Bo Sandberg", "still owes Ana Lima for the flat deposit"},
        {"chen", "Chen Wei", "plays chess with Dara on Sundays"},
        {"dara", "Dara Okafor", "treasurer of the allotment club"},
        {"eli", "Eli Navarro", ""},
        {"femi", "Femi Adeyemi", "asked not to be seated next to Bo"}};
    for (auto const& [id, name, notes] : people) {
      std::vector<PropValue> cells{PropValue::Str{name},
                                   notes.empty() ? PropValue(PropValue::Null{}) : PropValue(PropValue::Str{notes})};
      ASSERT_TRUE(push_node_row(*b, IdRef{std::string_view(id)}, cells));
    }
    const std::vector<std::uint32_t> src = {0, 0, 1, 2, 2, 3, 4}, dst = {1, 2, 3, 3, 4, 5, 5};
    ASSERT_TRUE(push_plain_edge_rows(*b, src.size()));
    ASSERT_TRUE(finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32)));
    auto ds = open_dataset(tmp / "people");
    ASSERT_TRUE(ds) << ds.error().display();
    ASSERT_TRUE(save_test_layout(**ds, {{0, 0}, {4, 1}, {2, 5}, {7, 4}, {5, 9}, {9, 8}}, "main", R"({"seed":1})"));
    ASSERT_TRUE(host.open(tmp / "people"));
    control::handle_agent_requests(*service, host);  // the session follows the new dataset
  }
  void hide(std::vector<std::string> fields) {
    auto profile = desktop_profile();
    profile.hidden_fields = std::move(fields);
    service->profiles->put(profile);
  }
  std::uint64_t revision() { return service->session->view_revision; }
  // The IDs of a table answer's rows.
  static std::set<std::string> row_ids(json::Value const& answer) {
    std::set<std::string> out;
    auto const* columns = member(answer, {"data", "columns"});
    auto const* rows = member(answer, {"data", "rows"});
    if (!columns || !rows || !columns->as_array() || !rows->as_array()) return out;
    auto const& names = *columns->as_array();
    const auto id_at = std::size_t(std::ranges::find(names, json::Value("id")) - names.begin());
    for (auto const& row : *rows->as_array())
      if (auto const* cells = row.as_array(); cells && id_at < cells->size())
        if (auto const* id = (*cells)[id_at].as_string()) out.insert(*id);
    return out;
  }
};

// The search an agent's edit carries compares only what the agent's profile
// lets it see, and is then visible to that agent: its text in the state, the
// node set made from its hits as a scope, a preview, a saved view's
// replay. A person whose only
// match is in the withheld notes is not among its hits. The same search made
// by the user compared the notes, so its hits tell about them: withheld
// through the same routes. With nothing withheld both are visible and find
// the notes' match too.
TEST_F(PeopleSearch, AnAgentsOwnSearchIsVisibleWhenItComparedNothingWithheld) {
  struct Case {
    std::string who;                  // "agent" or "user"
    std::vector<std::string> hidden;  // as the profile names them
    bool visible;
    std::set<std::string> hits;
  };
  const Case cases[] = {
      {"agent", {"secret"}, true, {"ana"}},
      // A near miss of the field's name withholds it as well.
      {"agent", {"Secret "}, true, {"ana"}},
      {"user", {"secret"}, false, {"ana", "bo"}},
      {"agent", {}, true, {"ana", "bo"}},
      {"user", {}, true, {"ana", "bo"}},
  };
  auto const commands = script::parse_script("search lima\nset replace search");
  ASSERT_TRUE(commands);
  for (auto const& c : cases) {
    SCOPED_TRACE(fmt::format("{}'s search, {} withheld", c.who, c.hidden.empty() ? "nothing" : c.hidden.front()));
    hide(c.hidden);
    host.view() = TestView{host.view().center, host.view().zoom, host.view().canvas};
    host.view().slot = "main";
    host.recording.clear();
    if (c.who == "agent") {
      // As the view edit hands an agent's commands to the host.
      auto const withheld = control::Withholding(*host.dataset(), c.hidden).dataset_fields();
      ASSERT_TRUE(host.apply_commands(*commands, "find Lima", withheld));
    } else {
      ASSERT_TRUE(host.apply_user_commands(*commands));
    }
    std::set<std::string> hits;
    for (auto v : host.view().search_hits) hits.insert(store::node_id_text(*host.dataset(), v));
    EXPECT_EQ(hits, c.hits);
    control::handle_agent_requests(*service, host);

    auto state = call("orbel_inspect", with_session(R"("sections":["state"])"));
    ASSERT_TRUE(ok(state)) << compact(state);
    EXPECT_EQ(text_at(state, {"data", "state", "display", "search"}), c.visible ? "lima" : control::kWithheld);
    EXPECT_EQ(number_at(state, {"data", "state", "display", "node_set"}), c.visible ? c.hits.size() : 0u)
        << compact(state);

    auto scope = deferred("orbel_scope_create",
                          with_session(fmt::format(R"("source":{{"kind":"selection"}},"edges":{{"kind":"all"}},)"
                                                   R"("expected_view_revision":{})",
                                                   revision())));
    if (c.visible) {
      ASSERT_TRUE(ok(scope)) << compact(scope);
      auto members = deferred(
          "orbel_query",
          with_session(fmt::format(R"("scope_id":"{}","query":{{"kind":"table","columns":[{{"kind":"degree","direction":"total"}}]}})",
                                   text_at(scope, {"data", "scope_id"}))));
      ASSERT_TRUE(ok(members)) << compact(members);
      EXPECT_EQ(row_ids(members), c.hits);
    } else {
      EXPECT_EQ(code_of(scope), "ACCESS_DENIED") << compact(scope);
    }

    auto preview = call("orbel_view_preview", with_session(fmt::format(R"("view_revision":{})", revision())));
    if (c.visible) {
      EXPECT_NE(code_of(preview), "ACCESS_DENIED") << compact(preview);
    } else {
      EXPECT_EQ(code_of(preview), "ACCESS_DENIED") << compact(preview);
      EXPECT_NE(message_of(preview).find("search"), std::string::npos) << compact(preview);
    }
    service->previews.clear();

    // The view saved: its replay gives the search and the node set made from it.
    auto save = call("orbel_view_save", with_session(fmt::format(R"("view_revision":{},"name":"people{}",)"
                                                                 R"("operation_id":"op_{}")",
                                                                 revision(), serial + 1, serial + 1)));
    ASSERT_TRUE(ok(save)) << compact(save);
    std::vector<std::string> replay;
    if (auto const* lines = member(save, {"data", "replay"}); lines && lines->as_array())
      for (auto const& line : *lines->as_array())
        if (auto const* text = line.as_string()) replay.push_back(*text);
    for (std::string const line : {"search lima", "set replace search"})
      EXPECT_EQ(std::ranges::find(replay, line) != replay.end(), c.visible) << compact(save);
    for (auto const* env : {&state, &scope, &preview, &save})
      if (!c.hidden.empty()) {
        // The profile's own list of what it withholds is no leak.
        std::string text = compact(*env);
        if (auto at = text.find(R"("withheld_fields":[)"); at != std::string::npos)
          text.erase(at, text.find(']', at) + 1 - at);
        EXPECT_EQ(text.find("flat deposit"), std::string::npos) << text;
        EXPECT_FALSE(names_field(text, "secret")) << text;
      }
  }
}

}  // namespace
}  // namespace orbel::test

namespace orbel::test {
namespace {

// What a result is made from is closed when it is stored, so reads that form
// a cycle (a refinement over its own name, two warm starts of each other,
// marks saved over a mark made from their own result) and inputs re-run or
// removed afterwards leave it as it was. Each case is stored by the run path
// the window and the CLI use, then looked at through the listing and a query
// with the seed's field withheld, with another field withheld and with
// nothing: withheld only by the first.
struct ClosedAtStore : ServiceFixture {
  core::JobHandle job = core::new_job_handle("test");
  core::MemoryBudget budget{1ull << 32};

  // A result the window stored from marks made from `field`.
  void seed(std::string const& name, std::optional<std::string> field) {
    auto const& ds = *host.dataset();
    auto r = analysis::new_analysis_result("marks", "marks", "none");
    r.meta.name = name;
    r.meta.dataset_id = ds.manifest().dataset_id;
    r.meta.scope = "marks";
    r.meta.made_from = field ? std::vector<std::string>{*field} : std::vector<std::string>{};
    analysis::add_result_column(r, "mark", analysis::ColumnEntity::Node,
                                analysis::column_kind::Categorical{{"m0", "m1"}},
                                "the node's highest mark", analysis::ColumnValues(std::vector<std::uint32_t>{0, 0, 0, 1, 1, 1}));
    auto saved = analysis::save_result(ds, r);
    ASSERT_TRUE(saved) << saved.error().display();
  }
  // `leiden` stored as `name`, started from `warm` when given, replacing
  // what stands under the name as a user's run does.
  void leiden(std::string const& name, std::optional<std::string> warm) {
    auto request = analysis::new_analysis_request("leiden");
    request.result_name = name;
    request.origin = analysis::RequestOrigin::CommandLine;
    if (warm) request.params = {{"warm_start", *warm}};
    auto ran = analysis::run_analysis_by_name(*host.dataset(), request, job, budget);
    ASSERT_TRUE(ran) << name << ": " << ran.error().display();
  }
  // The user marks nodes by what `made_from` records and saves the marks as `name`.
  void save_marks(std::string const& name, control::Origins made_from) {
    host.view().marks = {"m"};
    host.view().mark_nodes["m"] = {"a", "b"};
    host.view().origins.marks["m"] = std::move(made_from);
    auto saved = host.apply_user_commands({script::SaveMarksCommand{name}});
    ASSERT_TRUE(saved) << saved.error();
  }
  void remove(std::string const& name) {
    std::error_code ec;
    std::filesystem::remove_all(analysis::results_folder(host.dataset()->root()) / name, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  void hide(std::vector<std::string> fields) {
    auto profile = desktop_profile();
    profile.hidden_fields = std::move(fields);
    service->profiles->put(profile);
  }
};

TEST_F(ClosedAtStore, AResultKeepsWhatItWasMadeFromThroughCyclesRerunsAndRemovals) {
  struct Case {
    std::string_view name;
    std::function<void(ClosedAtStore&)> store;
    std::vector<std::string> probed;  // each made from the seed's field, or (made_from_secret false) from nothing
    bool made_from_secret;
  };
  const std::vector<Case> cases = {
      {"a refinement over its own name",
       [](ClosedAtStore& f) {
         f.seed("s", "secret");
         f.leiden("ws", "s");
         f.leiden("ws", "ws");
         f.leiden("ws", "ws");
       },
       {"ws"}, true},
      {"a refinement over its own name from nothing",
       [](ClosedAtStore& f) {
         f.leiden("ws", std::nullopt);
         f.leiden("ws", "ws");
       },
       {"ws"}, false},
      {"two warm starts of each other",
       [](ClosedAtStore& f) {
         f.seed("s", "secret");
         f.leiden("x", "s");
         f.leiden("y", "x");
         f.leiden("x", "y");
         f.leiden("y", "x");
       },
       {"x", "y"}, true},
      {"two warm starts of each other from nothing",
       [](ClosedAtStore& f) {
         f.leiden("x", std::nullopt);
         f.leiden("y", "x");
         f.leiden("x", "y");
       },
       {"x", "y"}, false},
      {"marks saved over a mark made from their own result",
       [](ClosedAtStore& f) {
         f.seed("s", "secret");
         f.save_marks("mk", {"analysis:s"});
         f.save_marks("mk", {"analysis:mk"});
         f.save_marks("mk", {"analysis:mk"});
       },
       {"mk"}, true},
      {"marks saved over a mark made from their own result, from nothing",
       [](ClosedAtStore& f) {
         f.save_marks("mk", {});
         f.save_marks("mk", {"analysis:mk"});
       },
       {"mk"}, false},
      {"an input re-run as a plain run",
       [](ClosedAtStore& f) {
         f.seed("s", "secret");
         f.leiden("l2", "s");
         f.save_marks("mk2", {"analysis:l2"});
         f.leiden("l3", "l2");
         f.leiden("l2", std::nullopt);
       },
       {"mk2", "l3"}, true},
      {"an input removed",
       [](ClosedAtStore& f) {
         f.seed("s", "secret");
         f.leiden("l2", "s");
         f.save_marks("mk2", {"analysis:l2"});
         f.leiden("l3", "l2");
         f.remove("l2");
         f.remove("s");
       },
       {"mk2", "l3"}, true},
      {"a chain of warm starts of any length",
       [](ClosedAtStore& f) {
         f.seed("s", "secret");
         f.leiden("c0", "s");
         for (int i = 1; i < 40; ++i) f.leiden(fmt::format("c{}", i), fmt::format("c{}", i - 1));
       },
       {"c39"}, true},
  };
  std::map<std::string, int> outcome;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const root = analysis::results_folder(host.dataset()->root());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    c.store(*this);
    if (HasFatalFailure()) return;
    for (auto const& hidden : std::vector<std::vector<std::string>>{{"secret"}, {"at"}, {}}) {
      hide(hidden);
      const bool withheld = c.made_from_secret && hidden == std::vector<std::string>{"secret"};
      auto listing = call("orbel_inspect", with_session(R"("sections":["results"],"limit":100)"));
      ASSERT_TRUE(ok(listing)) << compact(listing);
      for (auto const& name : c.probed) {
        SCOPED_TRACE(fmt::format("{} with {} withheld", name, hidden.empty() ? "nothing" : hidden.front()));
        const bool listed = compact(listing).find(fmt::format(R"("name":"{}")", name)) != std::string::npos;
        auto const id = control::published_result_id(*host.dataset(), name).value_or("");
        ASSERT_FALSE(id.empty());
        auto scope = deferred("orbel_scope_create", with_session(R"("source":{"kind":"all"},"edges":{"kind":"all"})"));
        ASSERT_TRUE(ok(scope)) << compact(scope);
        auto query = deferred(
            "orbel_query",
            with_session(fmt::format(R"("scope_id":"{}","query":{{"kind":"table","columns":[{{"kind":"result","result_id":"{}"}}]}})",
                                     text_at(scope, {"data", "scope_id"}), id)));
        const bool refused = code_of(query) == "ACCESS_DENIED" && message_of(query) == kRefusal;
        EXPECT_EQ(listed, !withheld) << compact(listing);
        EXPECT_EQ(refused, withheld) << compact(query);
        EXPECT_EQ(ok(query), !withheld) << compact(query);
        ++outcome[listed == !withheld && refused == withheld ? (withheld ? "withheld" : "listed") : "other"];
      }
    }
  }
  EXPECT_EQ(outcome["other"], 0);
  std::cout << "[ closed ] withheld " << outcome["withheld"] << ", listed " << outcome["listed"] << ", other "
            << outcome["other"] << "\n";
}

// A saved view keeps what its parts were made from as they were when it was
// saved: the result its mark and colour read re-run as a plain run, or
// removed, leaves the loaded view's parts made from the withheld field.
TEST_F(ClosedAtStore, ASavedViewKeepsWhatItsPartsWereMadeFromWhenItsInputsChange) {
  seed("s", "secret");
  leiden("l2", "s");
  control::ViewOrigins view;
  view.marks["m"] = {"analysis:l2"};
  view.colour = {"analysis:l2/community"};
  auto const saved = control::saved_origins(view, *host.dataset());
  for (auto const& change : {std::function<void()>([&] { leiden("l2", std::nullopt); }),
                             std::function<void()>([&] { remove("l2"); })}) {
    change();
    control::ViewOrigins loaded;
    control::restore_saved_origins(loaded, saved);
    for (auto const& [hidden, withheld] :
         std::vector<std::pair<std::vector<std::string>, bool>>{{{"secret"}, true}, {{"at"}, false}, {{}, false}}) {
      const control::Withholding w(*host.dataset(), hidden);
      EXPECT_EQ(w.made_from(loaded.marks["m"]), withheld);
      EXPECT_EQ(w.made_from(loaded.colour), withheld);
    }
  }
}

// Size and labels are kept apart from the colour when a view is saved: set
// from a result made from the withheld field, they stay withheld after the
// result is re-run plainly and the view is loaded again, in the state and in
// the replay a save answers alike, and are listed where nothing is withheld.
TEST_F(ClosedAtStore, ASavedViewsSizeAndLabelsKeepWhatTheirResultWasMadeFrom) {
  seed("s", "secret");
  leiden("l2", "s");
  auto set = host.apply_user_commands({script::ColorCommand{"analysis:l2/community"},
                                       script::SizeCommand{"analysis:l2/community"},
                                       script::LabelFieldCommand{"analysis:l2/community"},
                                       script::SaveViewCommand{"v"}});
  ASSERT_TRUE(set) << set.error();
  leiden("l2", std::nullopt);
  auto loaded = host.apply_user_commands({script::ColorCommand{"degree"}, script::SizeCommand{"none"},
                                          script::LabelFieldCommand{std::nullopt}, script::LoadViewCommand{"v"}});
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(host.view().size, "analysis:l2/community");
  for (auto const& [hidden, withheld] :
       std::vector<std::pair<std::vector<std::string>, bool>>{{{"secret"}, true}, {{}, false}}) {
    SCOPED_TRACE(hidden.empty() ? "nothing withheld" : "secret withheld");
    hide(hidden);
    auto state = call("orbel_inspect", with_session(R"("sections":["state"])"));
    ASSERT_TRUE(ok(state)) << compact(state);
    EXPECT_EQ(text_at(state, {"data", "state", "style", "size", "source"}) == "(withheld)", withheld) << compact(state);
    EXPECT_EQ(text_at(state, {"data", "state", "style", "label_field"}) == "(withheld)", withheld) << compact(state);
    ++serial;
    auto saved = call("orbel_view_save", with_session(fmt::format(R"("view_revision":{},"operation_id":"op_{}",)"
                                                                  R"("name":"again{}")",
                                                                  service->session->view_revision, serial, serial)));
    ASSERT_TRUE(ok(saved)) << compact(saved);
    for (std::string_view line : {"color analysis:l2/community", "size analysis:l2/community",
                                  "label-field analysis:l2/community"})
      EXPECT_EQ(compact(saved).find(fmt::format(R"("{}")", line)) == std::string::npos, withheld)
          << line << ": " << compact(saved);
  }
}

// A view saved before views recorded what their parts were made from is not
// known to be made from nothing: each part it sets is withheld while any
// field is, the camera among them.
TEST_F(ClosedAtStore, AViewSavedBeforeTheRecordIsWithheldWhileAnyFieldIs) {
  auto set = host.apply_user_commands({script::ColorCommand{"secret"}, script::SaveViewCommand{"old"}});
  ASSERT_TRUE(set) << set.error();
  auto const where = viewmodel::saved_view_path(host.dataset()->root(), "old");
  ASSERT_TRUE(where);
  auto const path = *where;
  std::string text;
  ASSERT_TRUE(core::read_file_text(path.c_str(), text)) << path;
  auto doc = json::parse(text);
  ASSERT_TRUE(doc && doc->as_object());
  json::Object kept;
  for (auto const& [key, value] : *doc->as_object())
    if (key != "made_from") kept.set(key, value);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << json::write_compact(json::Value(std::move(kept))).value_or("");
    ASSERT_TRUE(out.good());
  }
  auto loaded = host.apply_user_commands({script::ColorCommand{"degree"}, script::LoadViewCommand{"old"}});
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(host.view().color, "secret");
  for (auto const& [hidden, withheld] :
       std::vector<std::pair<std::vector<std::string>, bool>>{{{"at"}, true}, {{}, false}}) {
    SCOPED_TRACE(hidden.empty() ? "nothing withheld" : "at withheld");
    hide(hidden);
    auto state = call("orbel_inspect", with_session(R"("sections":["state"])"));
    ASSERT_TRUE(ok(state)) << compact(state);
    EXPECT_EQ(text_at(state, {"data", "state", "style", "color", "source"}) == "(withheld)", withheld)
        << compact(state);
    auto const* camera = member(state, {"data", "state", "camera"});
    EXPECT_EQ(!camera || camera->is_null(), withheld) << compact(state);
  }
}

// A result stored before results recorded what they were made from is not
// known to be made from nothing: withheld while any field is.
TEST_F(ClosedAtStore, AResultStoredBeforeTheRecordIsWithheldWhileAnyFieldIs) {
  seed("old", std::nullopt);
  auto const path = analysis::results_folder(host.dataset()->root()) / "old" / "meta.json";
  auto meta = analysis::load_result_meta(*host.dataset(), "old");
  ASSERT_TRUE(meta) << meta.error().display();
  ASSERT_TRUE(meta->lineage);
  meta->lineage.reset();
  auto text = analysis::serialize_meta(*meta);
  ASSERT_TRUE(text);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << *text;
    ASSERT_TRUE(out.good());
  }
  // Its checksum as such a result carries it in a bundle that records sums.
  {
    std::ofstream sum(path.parent_path() / "meta.sum", std::ios::binary | std::ios::trunc);
    sum << store::checksum_text(store::checksum_bytes(std::as_bytes(std::span(*text))));
    ASSERT_TRUE(sum.good());
  }
  for (auto const& [hidden, withheld] :
       std::vector<std::pair<std::vector<std::string>, bool>>{{{"at"}, true}, {{"secret"}, true}, {{}, false}}) {
    hide(hidden);
    auto listing = call("orbel_inspect", with_session(R"("sections":["results"],"limit":100)"));
    ASSERT_TRUE(ok(listing)) << compact(listing);
    EXPECT_EQ(compact(listing).find(R"("name":"old")") == std::string::npos, withheld) << compact(listing);
  }
}

}  // namespace
}  // namespace orbel::test
