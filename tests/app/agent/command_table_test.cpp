// Every command of the view-command language, given to both hosts the control
// service talks to: the window's own state and the headless test host that
// the control server's end-to-end tests run against. The rows are checked
// against the command table itself, so a command added to the language
// without a row here fails; each row names the answer the window gives, and
// the test host must give the same one, accepted or refused in the same
// words. A command the test host answered otherwise would make those tests
// pass against a host unlike the window, or leave the command unreachable.
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "app/agent/host.hpp"
#include "control/service_bundle.hpp"
#include "control/test_host.hpp"
#include "control/withheld.hpp"
#include "core/json/json.hpp"
#include "script/command.hpp"
#include "script/parser.hpp"
#include "viewmodel/similar_nodes.hpp"

namespace orbel::app::agent {
namespace {

// The command word of alternative I of the command table ("show" for the
// alternative that show and hide share).
template <std::size_t I>
constexpr std::string_view alternative_word() {
  using C = std::variant_alternative_t<I, script::ScriptCommand>;
  if constexpr (std::is_same_v<C, script::ShowCommand>)
    return "show";
  else
    return C::kWord;
}

template <std::size_t... I>
std::vector<std::string_view> table_words(std::index_sequence<I...>) {
  return {alternative_word<I>()...};
}

// Every alternative's word, in the table's order.
std::vector<std::string_view> command_table_words() {
  return table_words(std::make_index_sequence<std::variant_size_v<script::ScriptCommand>>{});
}

struct CommandRow {
  // Script lines: the last is the command the row is about, the ones before
  // it set the view up (applied in the same edit).
  const char* script;
  // The answer: empty when the command is taken, else the refusal after
  // "<command>: ".
  const char* refusal = "";
};

// The service bundle: nodes a..f (a→b→c→a, d→e→f→d, c→d) with the label
// "name" (text), "secret" (numbers) and "seen" (times); edges typed by
// "kind" (x, y), weighted by "w" and timed by "at"; the layout "main" and a
// stored result "deg". Nothing is selected at the start of a row.
const CommandRow kRows[] = {
    {"look 12 8 1.5"},
    {"zoom 2"},
    {"center c"},
    {"center zz", "no node `zz`"},
    {"fit"},
    {"select b"},
    {"select zz", "no node `zz`"},
    {"select-edge 3"},
    {"select-edge 99", "no edge row 99"},
    {"select-group 0"},
    {"select-group 99999", "no overview group 99999"},
    {"group", "no overview group in view"},
    {"select b\nclear selection"},
    {"focus out 1 a\nclear focus"},
    {"path a d\nclear path"},
    {"filter secret > 2\nclear filters"},
    {"search node\nclear search"},
    {"select b\nfocus out 1 a\nsearch node\nclear all"},
    {"focus out 2 a"},
    {"focus in 1 zz", "no node `zz`"},
    {"focus both 1", "select a node first"},
    {"select c\nfocus both 1"},
    {"path a f"},
    {"path a zz", "no node `zz`"},
    {"path d a", "no path from `d` to `a`"},
    {"doi both 2 3 d"},
    {"doi out 2 3", "select a node first"},
    {"doi both 2 3 d\nexpand e"},
    {"expand e", "expand needs a DOI focus (`doi`)"},
    {"expand zz", "no node `zz`"},
    {"reach out a"},
    {"select f\nreach in"},
    {"reach in", "select a node first"},
    {"reach out zz", "no node `zz`"},
    {"window 2023-11-14T22:13:21Z 2023-11-14T22:13:30Z\nreach out c"},
    {"search node b"},
    {"search"},
    {"color secret"},
    {"color in-degree"},
    {"color analysis:deg/value"},
    {"color name", "`name` is free text; map a categorical or numeric property"},
    {"color nothing", "no node property `nothing`"},
    {"color analysis:gone/value", "this dataset has no stored result `gone`; compute it first"},
    {"size secret"},
    {"size name", "`name` is free text; map a categorical or numeric property"},
    {"size prop:nothing", "no node property `nothing`"},
    {"scale log"},
    {"size-scale sqrt"},
    {"palette viridis"},
    {"groups max"},
    {"domain 0 5"},
    {"domain auto"},
    {"show labels"},
    {"hide edges"},
    {"label-field name"},
    {"label-field none"},
    {"node-px 5"},
    {"size-range 2 9"},
    {"edge-width 2"},
    {"edge-alpha 0.5"},
    {"edge-norm length"},
    {"top-k 5"},
    {"top-k off"},
    {"cvd-sim deutan"},
    {"classes quantile 4"},
    {"classes custom 1 2"},
    {"classes off"},
    {"window 2023-11-14T22:13:20Z 2023-11-14T22:13:24Z"},
    {"window off"},
    {"baseline 2023-11-14T22:13:20Z 2023-11-14T22:13:22Z"},
    {"edge-types x"},
    {"edge-types all"},
    {"edge-types z", "unknown edge type `z`"},
    {"node-color #a0b1c2"},
    {"edge-color #a0b1c2"},
    {"category-color 4.5 #a1b2c3"},
    {"class-color 2 #a1b2c3"},
    {"select b\nmark hot add"},
    {"mark hot add", "build a node set or select a node first"},
    {"mark hot", "build a node set or select a node first"},
    {"mark-nodes hot a b"},
    {"mark-nodes hot a b\nmark-remove hot"},
    {"mark-remove hot", "no mark `hot`"},
    {"mark-nodes hot a b\nmark-rename hot warm"},
    {"mark-rename hot warm", "no mark `hot`"},
    {"mark-nodes hot a\nmark-nodes cold b\nmark-order cold hot"},
    {"dim-unmarked 0.5"},
    {"mark-nodes hot a b\nsave-marks kept"},
    {"save-marks kept", "there are no marks to save"},
    {"filter secret > 2"},
    {"filter degree >= 2"},
    {"analyze degree"},
    {"analyze nothing", "unknown analysis `nothing`"},
    {"compute multilevel seed=3"},
    {"compute nothing", "unknown layout algorithm `nothing`"},
    {"compute multilevel seed=x", "seed is not a number"},
    {"compute multilevel pace=3", "`compute` has no parameter `pace`"},
    {"layout main"},
    {"layout nothing", "no layout `nothing`"},
    {"set replace where secret > 3"},
    {"set replace where nothing > 3", "no node property `nothing`"},
    {"set add range secret 1 4"},
    {"set replace nodes a b\nset sub nodes b"},
    {"set replace nodes zz", "no node `zz`"},
    {"search node b\nset intersect search"},
    {"focus out 1 a\nset replace focus"},
    {"set replace focus", "no focus is active"},
    // The filters are evaluated once the edit that changed them is over: a
    // step of the same edit reads the display as it was.
    {"filter secret > 2\nset replace filter", "no display filter is active"},
    {"set replace filter", "no display filter is active"},
    {"set replace lasso -1 -1 11 -1 11 1 -1 1"},
    {"set replace nodes a b\nset clear"},
    {"set replace nodes a b\nmeta-node pair"},
    {"meta-node pair", "the node set is empty: build one first"},
    {"meta-node-remove pair", "no group `pair`"},
    {"lens fisheye"},
    {"lens off"},
    {"lens-at 0.5 0.5 40"},
    {"lens-at off"},
    {"compare off"},
    {"similar zz", "no node `zz`"},
    {"similar a", viewmodel::kSimilarNeedsEmbedding.data()},
    {"suggest a"},
    {"suggest zz", "no node `zz`"},
    {"profile secret 1"},
    {"profile off"},
    {"saveview kept"},
    {"saveview kept\nloadview kept"},
    {"loadview nothing"},
    {"exportsub $DIR/part.orbel"},
    {"export-graph $DIR/graph.csv"},
    {"export-image $DIR/map.png"},
    {"export-positions $DIR/positions.csv"},
    {"wait 2"},
    {"undo"},
    {"redo"},
};

class CommandTable : public testing::AgentHostTest {
 protected:
  void SetUp() override {
    AgentHostTest::SetUp();
    root_ = dir_ / "service";
    auto built = test::build_service_bundle(root_);
    ASSERT_TRUE(built) << built.error().display();
    ASSERT_TRUE(test::save_test_result(**built, "deg"));
  }

  // Both hosts afresh on the bundle: the window showing the layout "main"
  // fitted, the test host as it opens.
  void open_both() {
    auto dataset = store::open_dataset(root_);
    ASSERT_TRUE(dataset) << dataset.error().display();
    show(*dataset, {{0, 0}, {10, 0}, {5, 8}, {20, 20}, {30, 20}, {25, 28}});
    ws().stored_results = {"deg"};
    ASSERT_TRUE(headless_.open(root_));
  }

  std::filesystem::path root_;
  test::TestHost headless_;
};

// What both hosts must agree on after a command: the selection, the focus,
// the node set's size, the search, the filters, the marks and the shown
// layout. (The count of nodes the filters keep is left out: the window
// counts them once its filter job lands, frames after the edit.)
std::string view_digest(std::optional<control_api::ViewState> const& view) {
  if (!view) return "no view";
  json::Value const whole = json::to_value(*view);
  json::Object out;
  auto copy = [&](json::Value const* from, std::string_view member, std::string const& as) {
    if (json::Value const* v = from ? from->find(member) : nullptr) out.set(as, *v);
  };
  copy(&whole, "selection", "selection");
  if (json::Value const* focus = whole.find("focus"); focus && !focus->is_null()) {
    copy(focus, "title", "focus");
    copy(focus, "nodes", "focus nodes");
    copy(focus, "edges", "focus edges");
  }
  json::Value const* display = whole.find("display");
  for (auto member : {"node_set", "search", "filters"}) copy(display, member, member);
  copy(whole.find("style"), "marks", "marks");
  if (json::Value const* layout = whole.find("layout")) copy(layout, "slot", "slot");
  return json::write_compact(json::Value(std::move(out))).value_or("unwritable");
}

std::string answer_text(control::HostResult<std::vector<script::ScriptCommand>> const& answer) {
  return answer ? std::string("taken") : "refused: " + answer.error();
}

TEST_F(CommandTable, EveryCommandHasARowAndBothHostsAnswerItAlike) {
  // Which alternatives the rows reach, read from the rows' own last commands.
  std::set<std::size_t> reached;
  for (auto const& row : kRows) {
    std::string text = row.script;
    if (auto at = text.find("$DIR"); at != std::string::npos) text.replace(at, 4, (dir_ / "out").string());
    SCOPED_TRACE(text);
    auto commands = script::parse_script(text);
    if (!commands || commands->empty()) {
      ADD_FAILURE() << "not a script: " << (commands ? "empty" : commands.error().message);
      continue;
    }
    reached.insert(commands->back().index());
    open_both();
    DesktopHost window(*state_);
    auto in_window = window.apply_commands(*commands, "command table");
    auto in_host = headless_.apply_commands(*commands, "command table");
    std::string last = text;
    if (auto at = last.rfind('\n'); at != std::string::npos) last = last.substr(at + 1);
    const std::string wanted = *row.refusal ? fmt::format("refused: {}: {}", last, row.refusal) : std::string("taken");
    EXPECT_EQ(answer_text(in_window), wanted) << "the window";
    EXPECT_EQ(answer_text(in_host), answer_text(in_window)) << "the test host";
    EXPECT_EQ(view_digest(headless_.view_state()), view_digest(window.view_state())) << "the view afterwards";
  }
  auto const words = command_table_words();
  ASSERT_EQ(words.size(), std::variant_size_v<script::ScriptCommand>);
  for (std::size_t i = 0; i < words.size(); ++i)
    EXPECT_TRUE(reached.contains(i)) << "no row gives `" << words[i] << "` (alternative " << i << ")";
}

// An agent's search leaves out what its profile withholds in both hosts
// alike: the same fields compared, the same record of what the search was
// made from, the same view afterwards. A hidden name spelled otherwise
// reaches the hosts as the dataset spells it.
TEST_F(CommandTable, AnAgentsSearchComparesTheSameFieldsInBothHosts) {
  struct Case {
    const char* script;
    std::vector<std::string> hidden;  // as the profile names them
    control::Origins searched;
  };
  const Case cases[] = {
      {"search node", {}, {"name"}},
      {"search node", {"name"}, {}},
      {"search node", {"Name "}, {}},
      {"search node", {"secret"}, {"name"}},
      {"search b", {"name"}, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(fmt::format("{} with {} withheld", c.script, fmt::join(c.hidden, ", ")));
    auto commands = script::parse_script(c.script);
    ASSERT_TRUE(commands) << commands.error().message;
    open_both();
    DesktopHost window(*state_);
    auto const withheld = control::Withholding(*headless_.dataset(), c.hidden).dataset_fields();
    auto in_window = window.apply_commands(*commands, "search", withheld);
    auto in_host = headless_.apply_commands(*commands, "search", withheld);
    EXPECT_EQ(answer_text(in_window), "taken");
    EXPECT_EQ(answer_text(in_host), "taken");
    EXPECT_EQ(window.view_origins().search, c.searched);
    EXPECT_EQ(headless_.view_origins().search, window.view_origins().search);
    EXPECT_EQ(view_digest(headless_.view_state()), view_digest(window.view_state()));
  }
}

}  // namespace
}  // namespace orbel::app::agent
