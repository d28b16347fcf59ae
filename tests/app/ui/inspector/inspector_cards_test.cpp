// The inspector's cards: recipe lines cut at 90 characters, the meta-node
// name rule, removing every meta-node of a name with one click, making a
// meta-node from the set (or the notice when there is none) and the focus
// card's counts and Clear.
#include "app/ui/inspector/inspector_cards.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/bitset.hpp"
#include "app/jobs/derived_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/state/focus.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"
#include "core/progress.hpp"
#include "script/formatter.hpp"

namespace orbel::app::ui {
namespace {

// U+2009, the thin space that groups the thousands of a count.
constexpr std::string_view kThin = "\u2009";

NodeSetStep where_step(std::string value) {
  return NodeSetStep{script::SetOp::Replace, script::WhereSource{"rank", ">", std::move(value)}};
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" adds one.
std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

// A step whose canonical line is `count` code points, its value padded with "é".
NodeSetStep step_of_length(std::size_t count) {
  // Each round adds one code point to the formatted line, so the loop stops at exactly `count`,
  // provided the line with a single "é" is not longer already.
  std::string value = "\u00e9";
  while (code_points(script::format_script_command(
             script::SetCommand{script::SetOp::Replace, where_step(value).source})) < count)
    value += "\u00e9";
  return where_step(value);
}

TEST(InspectorCardText, RecipeLinesAreCutAfter90Characters) {
  // One step on each side of the limit: 90 code points must stay whole and 91 must be cut.
  NodeSetStep const steps[] = {step_of_length(90), step_of_length(91)};
  std::string const whole = script::format_script_command(script::SetCommand{steps[0].op, steps[0].source});
  std::string const longer = script::format_script_command(script::SetCommand{steps[1].op, steps[1].source});
  ASSERT_EQ(code_points(whole), 90u);
  ASSERT_EQ(code_points(longer), 91u);
  ASSERT_GT(longer.size(), 91u);  // more bytes than code points

  auto const lines = node_set_recipe_lines(std::span(&steps[0], 1));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], whole);
  auto const cut = node_set_recipe_lines(std::span(&steps[1], 1));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(code_points(cut[0]), 91u);  // 90 and the ellipsis
  EXPECT_TRUE(cut[0].ends_with("\u2026"));
  // The ellipsis takes three bytes in UTF-8; what is left without them must be the untouched start
  // of the long line.
  EXPECT_EQ(cut[0].substr(0, cut[0].size() - 3), longer.substr(0, cut[0].size() - 3));
}

// A cut counts what a reader sees as one character, and never falls inside
// one: each text is five of one cluster, cut to two.
TEST(InspectorCardText, CutsNeverFallInsideACharacter) {
  struct Case {
    char const* what;
    std::string cluster;
  } const cases[] = {
      {"decomposed Hangul syllable", "\u1112\u1161\u11ab"},
      {"Mongolian letter with a variation selector", "\u1820\u180b"},
      {"Javanese letter with a vowel sign", "\ua98f\ua9b6"},
      {"Devanagari conjunct", "\u0915\u094d\u0937"},
      {"keycap", "1\ufe0f\u20e3"},
      {"thumbs up with a skin tone", "\U0001f44d\U0001f3fd"},
      {"family joined by zero-width joiners", "\U0001f468\u200d\U0001f469\u200d\U0001f467"},
      {"flag", "\U0001f1eb\U0001f1f7"},
      {"a byte that is not UTF-8", "\xff"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    // The family, for one, is 5 code points in 18 bytes, so a cut that counted either of these
    // would split it.
    for (int i = 0; i < 5; ++i) text += c.cluster;
    // A text of exactly the limit gets no ellipsis, and a limit of 0 leaves nothing but the
    // ellipsis.
    EXPECT_EQ(cut_with_ellipsis(text, 5), text);
    EXPECT_EQ(cut_with_ellipsis(text, 2), c.cluster + c.cluster + "\u2026");
    EXPECT_EQ(cut_with_ellipsis(text, 0), "\u2026");
  }
}

TEST(InspectorCardText, RecipeLinesReadBrushedBoundsToSixDigits) {
  // Six significant digits turn the first bound into 2.5. The second, about 3.33333e-8, must be
  // written out in plain decimals and not with an exponent.
  NodeSetStep const step{NodeSetStep::Op::Replace,
                         script::RangeSource{{script::RangeTerm{"rank", 2.500000015312961, 1.0e-7 / 3.0}}}};
  auto const lines = node_set_recipe_lines(std::span(&step, 1));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("range rank 2.5 0.0000000333333"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("2.500000015"), std::string::npos) << lines[0];
}

TEST(InspectorCardText, MetaNodeNamesAreTrimmedOrNumbered) {
  struct Case {
    std::string_view buffer;
    std::size_t meta_nodes;
    std::string_view name;
  };
  // Spaces and tabs at the ends are dropped, those inside stay. If nothing is left, the name is
  // numbered one past the present count, so 3 meta-nodes give "group 4".
  Case const cases[] = {{"", 3, "group 4"},      {" \t ", 3, "group 4"},  {"  hubs \t", 3, "hubs"},
                        {"a  b", 0, "a  b"},     {"", 0, "group 1"}};
  for (auto const& c : cases) EXPECT_EQ(meta_node_name_for(c.buffer, c.meta_nodes), c.name) << c.buffer;
}

TEST(InspectorCardText, FocusCountsAndTruncationNote) {
  Focus focus;
  // Each entry pairs a node with its hop distance from the focus.
  focus.nodes = {{1, 0.0f}, {2, 1.0f}, {3, 1.0f}};
  focus.edges = {0, 1};
  // Without a dataset the ends of the edges cannot be looked up, so the text has no word on
  // self-loops.
  EXPECT_EQ(focus_counts_text(focus, nullptr), "3 nodes, 2 edges");
  // The same node 12345 times over: the text counts entries, not distinct nodes.
  focus.nodes.assign(12345, {0, 0.0f});
  focus.edges.clear();
  focus.truncated = true;
  EXPECT_EQ(focus_counts_text(focus, nullptr),
            "12" + std::string(kThin) + "345 nodes, 0 edges (truncated by work or record limits)");
}

// Opens a workspace of four nodes and two edges for the cards to act on. A card only stores its
// operation in `op`; a test checks that one is pending and then runs it on `state` itself, so it
// can look at the state in between.
class InspectorCards : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(4, {{0, 1}, {1, 2}});
    state.workspace = std::move(ws);
  }
  // Needs an open workspace: it must not be called once a test has reset the optional.
  Workspace& ws() { return *state.workspace; }
  std::shared_ptr<analysis::BitSet const> members(std::initializer_list<std::uint32_t> nodes) {
    // The length matches the fixture's four nodes, so members must lie between 0 and 3.
    auto set = analysis::bitset_with_len(4);
    for (auto v : nodes) analysis::bitset_insert(set, v);
    return std::make_shared<analysis::BitSet const>(std::move(set));
  }
  MetaNode layer(std::string name) {
    MetaNode m;
    m.name = std::move(name);
    m.members = members({0});
    // The count is a field of its own and is not derived from the members, so the two must be set
    // to agree.
    m.count = 1;
    return m;
  }
  std::size_t jobs_labelled(std::string_view label) const {
    std::size_t n = 0;
    for (auto const& j : state.job_list.jobs()) n += core::progress_snapshot(j.progress).label == label;
    return n;
  }
  std::vector<std::string> layer_names() const {
    std::vector<std::string> names;
    for (auto const& l : state.workspace->layers) names.push_back(l.name);
    return names;
  }

  AppState state{no_resources()};
  DeferredOp op;
  std::vector<script::ScriptCommand> commands;
  test::UiRig rig{ImVec2(320, 600)};
};

TEST_F(InspectorCards, OneClickRemovesEveryMetaNodeOfThatName) {
  // The two layers called "x" are not neighbours, which shows that removal reaches past the
  // clicked row and keeps the order of the rest.
  ws().layers = {layer("a"), layer("x"), layer("b"), layer("x")};
  rig.body = [&] { meta_node_card(ws().layers, op); };
  rig.frame();
  EXPECT_TRUE(test::painted("Meta-nodes"));
  EXPECT_TRUE(test::painted("4"));
  EXPECT_TRUE(test::painted("1 node"));
  // The card's extent is recovered from the colour of its fill, as the button's place is reckoned
  // from the card's right edge.
  auto const card = test::colour_bounds(test::white(9));
  ASSERT_TRUE(card);
  // The remove button at the right end of the second row ("x").
  std::optional<ImRect> x_row;
  // Two rows are called "x"; the first one painted is kept.
  for (auto const& t : painted_kit_texts())
    if (t.text == "x" && !x_row) x_row = t.rect;
  ASSERT_TRUE(x_row);
  rig.click(ImVec2(card->Max.x - 10.0f - 11.0f, x_row->GetCenter().y));
  ASSERT_TRUE(op.pending());
  // Read before the operation runs. Both layers go in one step, so the generation rises by one,
  // not by two, and a single edge job is started.
  std::uint64_t const generation = ws().meta_edges_generation;
  op.run(state);
  EXPECT_EQ(layer_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ws().meta_edges_generation, generation + 1);
  EXPECT_EQ(jobs_labelled("meta-node edges"), 1u);

  // A name no longer listed changes nothing and starts nothing.
  remove_meta_node_op("x")(state);
  EXPECT_EQ(layer_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ws().meta_edges_generation, generation + 1);
}

TEST_F(InspectorCards, MakeMetaNodeNamesItAndStoresTheTrimmedName) {
  // Three layers exist already, so a blank name field must lead to "group 4".
  ws().layers = {layer("a"), layer("b"), layer("c")};
  ws().node_set = members({1, 2});
  ws().node_set_count = 2;
  std::string buffer = "   ";
  // The body reads the buffer and the layers anew whenever it is called, so the changes made
  // further down reach the card without setting the body again.
  rig.body = [&] { node_set_card({2, ws().node_set_steps, ws().layers.size()}, buffer, op, commands); };
  rig.click_text("Make meta-node");
  ASSERT_TRUE(op.pending());
  op.run(state);
  ASSERT_EQ(layer_names().size(), 4u);
  EXPECT_EQ(layer_names().back(), "group 4");
  EXPECT_EQ(ws().layers.back().count, 2u);

  buffer = "  hubs  ";
  rig.click_text("Make meta-node");
  op.run(state);
  EXPECT_EQ(layer_names().back(), "hubs");
  EXPECT_EQ(buffer, "  hubs  ");  // the field keeps what was typed
  EXPECT_TRUE(state.notices.empty());
}

TEST_F(InspectorCards, MakeMetaNodeWithAnEmptySetIsAnErrorNotice) {
  // No set was ever made here, so the pointer is null. The next call has a set without members,
  // and both must end in the same notice.
  make_meta_node_op("g")(state);
  ws().node_set = members({});  // emptied by its steps
  make_meta_node_op("g")(state);
  ASSERT_EQ(state.notices.size(), 2u);
  for (auto const& notice : state.notices) {
    EXPECT_EQ(notice.text, "the node set is empty: build one first");
    EXPECT_TRUE(notice.is_error);
  }
  EXPECT_TRUE(ws().layers.empty());
  // Without a workspace the operation has to report that before it looks at a node set.
  state.workspace.reset();
  make_meta_node_op("g")(state);
  EXPECT_EQ(state.notices.back().text, "no dataset is open");
}

TEST_F(InspectorCards, NodeSetCardShowsSizeRecipeAndHint) {
  ws().node_set = members({1, 2});
  ws().node_set_steps = {where_step("3")};
  std::string buffer;
  rig.body = [&] { node_set_card({2, ws().node_set_steps, 0}, buffer, op, commands); };
  rig.frame();
  EXPECT_TRUE(test::painted("Node set"));
  EXPECT_TRUE(test::painted("2 nodes"));
  EXPECT_TRUE(test::painted(script::format_script_command(script::SetCommand{script::SetOp::Replace,
                                                                              ws().node_set_steps[0].source})));
  // The hint may be painted in several pieces. They are joined with line breaks, so each phrase
  // sought must lie within one piece.
  std::string hint;
  for (auto const& t : painted_kit_texts()) hint += t.text + "\n";
  EXPECT_NE(hint.find("Ctrl adds"), std::string::npos) << hint;
  EXPECT_NE(hint.find("Alt subtracts"), std::string::npos) << hint;
  rig.click_text("Clear");
  ASSERT_TRUE(op.pending());
  op.run(state);
  // Clearing leaves no set at all, not an empty one.
  EXPECT_FALSE(ws().node_set);
}

TEST_F(InspectorCards, ClearFocusDropsTheFocusAndItsPath) {
  Focus focus;
  focus.summary = "Around n1";
  focus.nodes = {{1, 0.0f}, {0, 1.0f}};
  focus.edges = {0};
  ws().focus = focus;
  ws().focus_overlay = std::make_shared<PathOverlay const>();
  rig.body = [&] {
    // Running the operation empties the optional, so a frame drawn afterwards must not dereference
    // it.
    if (ws().focus) focus_card(*ws().focus, ws().dataset.get(), op);
  };
  rig.frame();
  EXPECT_TRUE(test::painted("Around n1"));
  EXPECT_TRUE(test::painted("2 nodes, 1 edge"));
  rig.click_text("Clear focus");
  ASSERT_TRUE(op.pending());
  op.run(state);
  EXPECT_FALSE(ws().focus);
  EXPECT_FALSE(ws().focus_overlay);
  EXPECT_TRUE(ws().labels_dirty);
}

// A focus and the arrangement drawn of it count one subgraph's edges alike,
// self-loops included, and both say how many of them are self-loops (the
// hive and BioFabric cannot draw them). A directed hub-and-spokes graph with
// loops on the hub and on a spoke (twice), a parallel edge and a reply.
TEST_F(InspectorCards, AFocusAndItsArrangementCountTheSelfLoopsAlike) {
  ws().dataset = plain(7, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0}, {2, 3}, {2, 3}, {5, 6},
                           {0, 0}, {3, 3}, {3, 3}});
  struct Case {
    char const* name;
    std::uint32_t seed;
    std::uint32_t hops;
    std::string edges;
  };
  // Three hops out from the hub 0 reach every node and so all 12 edges. One hop reaches nodes 0 to
  // 5, which leaves out only 5 → 6; edges between two spokes, such as 2 → 3, count as well.
  Case const cases[] = {
      {"every node", 0, 3, "12 edges (3 self-loops"},
      {"the hub's out-neighbourhood", 0, 1, "11 edges (3 self-loops"},
      {"a spoke without a loop", 6, 1, "1 edge"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Node 6 has no outgoing edge, so only the inward direction brings in a neighbour, node 5.
    ASSERT_TRUE(focus_neighbourhood(state, c.seed, c.seed == 6 ? FocusDir::In : FocusDir::Out, c.hops));
    ASSERT_TRUE(ws().focus);
    std::vector<std::uint32_t> nodes;
    for (auto const& [v, hop] : ws().focus->nodes) nodes.push_back(v);
    // The arrangement is given only the nodes and finds the edges among them by itself, which
    // makes its count independent of the focus.
    auto const arranged = arrange_nodes(*ws().dataset, nodes, nullptr);
    std::string const focus_text = focus_counts_text(*ws().focus, ws().dataset.get());
    // The leading comma and space keep "1 edge" from matching inside "11 edges".
    EXPECT_NE(focus_text.find(", " + c.edges), std::string::npos) << focus_text;
    EXPECT_NE(arranged.caption.find(", " + c.edges), std::string::npos) << arranged.caption;
    bool const loops = c.edges.find("self-loop") != std::string::npos;
    EXPECT_EQ(arranged.caption.ends_with("self-loops, not drawn)"), loops) << arranged.caption;
    // Loops are left out of the drawn edges but still counted: for every node that is 9 drawn and
    // 3 loops, 12 in the focus.
    EXPECT_EQ(arranged.edges.size() + arranged.self_loops, ws().focus->edges.size());
  }
}

}  // namespace
}  // namespace orbel::app::ui
