// One undirected graph imported twice by `orbel-graph import`: as its file
// lists it, and with its end columns swapped and its lines shuffled. For
// every node of both imports the window's inspector is drawn, every focus
// its rows offer is run (each neighbourhood, the degree of interest, a
// shortest path, reachability when the edges have times) and the canvas's
// hover text is asked for every node and edge; each answer is compared by
// node ID (edges by their two ends). The storage row the inspector shows
// ("row 12") and an edge's row-based ID are the file's numbering and are set
// aside.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/state/app_state.hpp"
#include "app/state/focus.hpp"
#include "app/state/search.hpp"
#include "app/support/state_options.hpp"
#include "app/ui/canvas/canvas_input.hpp"
#include "app/ui/inspector/inspector.hpp"
#include "app/ui/inspector/explore_rows.hpp"
#include "app/ui/inspector/inspector_explore_section.hpp"
#include "app/ui/ui_test_support.hpp"
#include "core/fnv1a.hpp"
#include "file_orders.hpp"
#include "render/scene.hpp"
#include "spawn_program.hpp"
#include "store/bundle_fixture.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "test_paths.hpp"
#include "store/parallel_edges.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;

struct Side {
  store::testing::ScratchDir dir;
  AppState state{no_resources()};
  std::map<std::string, std::uint32_t> row_of;  // node ID → row

  void import(test::OrderedNetwork const& net, std::string const& text) {
    auto const file = dir.path() / (net.name + ".csv");
    std::ofstream(file, std::ios::binary) << text;
    auto const bundle = dir.path() / (net.name + ".orbel");
    std::vector<std::string> words = {ORBEL_GRAPH_BIN, "import", file.string(), "--out", bundle.string(),
                                      "--undirected"};
    words.insert(words.end(), net.import_flags.begin(), net.import_flags.end());
    auto imported = test::run_program(words);
    ASSERT_TRUE(imported && imported->status == 0) << (imported ? imported->err : "not started");
    auto ds = store::open_dataset(bundle);
    ASSERT_TRUE(ds) << ds.error().display();
    // Positions that are a function of the node ID.
    render::Positions positions;
    for (std::uint32_t v = 0; v < (*ds)->node_count(); ++v) {
      auto const h = core::fnv1a64(store::node_id_text(**ds, v));
      positions.push_back({float(h % 1000), float((h >> 20) % 1000)});
      row_of[store::node_id_text(**ds, v)] = v;
    }
    auto scene = render::build_scene(*ds, std::make_shared<render::Positions const>(std::move(positions)), 1);
    ASSERT_TRUE(scene) << scene.error().display();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = *ds;
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    state.workspace = std::move(ws);
  }
  store::Dataset const& ds() const { return *state.workspace->dataset; }
  std::string id(std::uint32_t v) const { return store::node_id_text(ds(), v); }
  std::string ends(std::uint32_t e) const {
    auto a = id(ds().src()[e]), b = id(ds().dst()[e]);
    return a < b ? a + " " + b : b + " " + a;
  }

  // The focus as IDs: nodes with their values, edges by their ends, the
  // summary and the badges.
  std::vector<std::string> focus() const {
    std::vector<std::string> out;
    auto const& f = state.workspace->focus;
    if (!f) return {"no focus"};
    for (std::size_t i = 0; i < f->nodes.size(); ++i)
      out.push_back(fmt::format("node {} {} {}", id(f->nodes[i].first), f->nodes[i].second,
                                i < f->badges.size() ? f->badges[i] : 0));
    for (auto e : f->edges) out.push_back("edge " + ends(e));
    std::ranges::sort(out);  // a set of nodes and edges: their listing order is not an answer
    out.push_back("summary " + f->summary);
    out.push_back(f->truncated ? "truncated" : "whole");
    return out;
  }
};

// Every focus the explore rows offer for `node` on undirected data, and
// what each shows; `to` is the shortest path's other end.
std::vector<std::string> explored(Side& s, std::uint32_t node, std::uint32_t to, bool timed) {
  std::vector<std::string> out;
  auto note = [&](std::string what, std::expected<void, std::string> const& ran) {
    out.push_back(what + (ran ? "" : " refused: " + ran.error()));
    auto const f = s.focus();
    out.insert(out.end(), f.begin(), f.end());
    s.state.workspace->focus.reset();
  };
  for (std::uint32_t hops : {1u, 2u})
    note(fmt::format("{}-hop", hops), focus_neighbourhood(s.state, node, FocusDir::Both, hops));
  note("Within 2 hops", focus_doi(s.state, node, FocusDir::Both, kInterestHops, kInterestBudget, {}));
  auto const path = show_shortest_path_now(s.state, node, to);
  note("path to " + s.id(to), path);
  auto const line = shortest_path_line(s.ds(), s.state.workspace->focus_overlay.get(), node);
  out.push_back("path line " + line.value_or("none"));
  if (s.state.workspace->focus_overlay)
    for (auto v : s.state.workspace->focus_overlay->nodes) out.push_back("path node " + s.id(v));
  if (timed)
    for (bool forward : {true, false})
      note(forward ? "reach forward" : "reach backward", focus_reachability(s.state, node, forward));
  return out;
}

// The inspector's painted texts for the selected node, every line but the
// dataset's ID (the two files are two datasets): none follows the order the
// file stored the nodes in, the line under the title included.
std::vector<std::string> inspector_texts(Side& s, test::UiRig& rig, std::uint32_t node) {
  s.state.workspace->selection = Selection{Selection::Kind::Node, node};
  rig.body = [&] { draw_inspector(s.state, ImRect()); };
  rig.frame();
  rig.frame();
  std::vector<std::string> out;
  auto const dataset = node_dataset_text(s.ds().manifest().dataset_id);
  for (auto const& t : painted_kit_texts())
    if (t.text != dataset) out.push_back(t.text);
  return out;
}

class InspectorOrders : public ::testing::TestWithParam<int> {};

TEST_P(InspectorOrders, EveryNodesRowsTextsAndFocusesAreTheSameByNodeId) {
  auto const net = test::ordered_network(GetParam());
  Side a, b;
  a.import(net, net.text);
  b.import(net, test::swapped_and_shuffled(net.text));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(a.id(0) + a.id(1), b.id(0) + b.id(1)) << "the two imports number the nodes alike; the test would show nothing";
  bool const timed = a.ds().t0().has_value();
  std::vector<std::string> ids;
  for (auto const& [id, row] : a.row_of) ids.push_back(id);

  // Every focus answers (none is refused alike, which would compare nothing).
  for (auto const& line : explored(a, a.row_of[ids[0]], a.row_of[ids[1]], timed))
    EXPECT_EQ(line.find(" refused: "), std::string::npos) << line;

  test::UiRig rig{ImVec2(320, 1400)};
  struct Count {
    std::size_t asked = 0, equal = 0;
  };
  std::map<std::string, Count> counts;
  auto compare = [&](std::string const& what, std::string const& subject, auto const& x, auto const& y) {
    auto& c = counts[what];
    ++c.asked;
    if (x == y) return void(++c.equal);
    if (c.asked - c.equal <= 2) {
      std::size_t i = 0, heading = 0;
      while (i < x.size() && i < y.size() && x[i] == y[i]) {
        if (!x[i].starts_with("node ") && !x[i].starts_with("edge ")) heading = i;
        ++i;
      }
      ADD_FAILURE() << what << " of " << subject << ", after `" << (x.empty() ? "" : x[heading]) << "`: "
                    << (i < x.size() ? x[i] : "(end)") << " against " << (i < y.size() ? y[i] : "(end)");
    }
  };
  for (std::size_t k = 0; k < ids.size(); ++k) {
    auto const& id = ids[k];
    auto const& to = ids[(k + ids.size() / 2) % ids.size()];
    compare("explore rows' focuses", id, explored(a, a.row_of[id], a.row_of[to], timed),
            explored(b, b.row_of[id], b.row_of[to], timed));
    compare("node inspector texts", id, inspector_texts(a, rig, a.row_of[id]), inspector_texts(b, rig, b.row_of[id]));
    auto hover = [](Side const& s, std::uint32_t v) {
      return std::vector<std::string>{hover_text(s.state, Selection{Selection::Kind::Node, v}).value_or("none")};
    };
    compare("node hover text", id, hover(a, a.row_of[id]), hover(b, b.row_of[id]));
  }
  // Edges by their ends: each pair's hover texts, the first line (the edge's
  // ID, by row when the file gives none) set aside.
  auto edge_hovers = [](Side const& s) {
    std::map<std::string, std::vector<std::string>> out;
    for (std::uint32_t e = 0; e < s.ds().edge_count(); ++e) {
      auto const text = hover_text(s.state, Selection{Selection::Kind::Edge, e}).value_or("none");
      out[s.ends(e)].push_back(text.substr(text.find('\n') + 1));
    }
    for (auto& [pair, texts] : out) std::ranges::sort(texts);
    return out;
  };
  auto const ha = edge_hovers(a), hb = edge_hovers(b);
  ASSERT_EQ(ha.size(), hb.size());
  for (auto const& [pair, texts] : ha) compare("edge hover text", pair, texts, hb.at(pair));

  std::cout << net.name << ": inspector output × outcome\n";
  for (auto const& [what, c] : counts)
    std::cout << fmt::format("  {:<24} {} asked: equal {}, other {}\n", what, c.asked, c.equal, c.asked - c.equal);
}

// The inspector's painted texts for the selected edge.
std::vector<std::string> edge_inspector_texts(Side& s, test::UiRig& rig, std::uint32_t edge) {
  s.state.workspace->selection = Selection{Selection::Kind::Edge, edge};
  rig.body = [&] { draw_inspector(s.state, ImRect()); };
  rig.frame();
  rig.frame();
  std::vector<std::string> out;
  for (auto const& t : painted_kit_texts()) out.push_back(t.text);
  return out;
}

// Karate where every third friendship met again on a later day: pairs with
// two and three edges that the file lists apart. Each pair's edge as a click
// picks it, its hover text and its inspector are the same in both file
// orders, and both say how many edges join the pair.
TEST(InspectorParallelEdges, EveryPairShowsItsEdgesAlikeInBothFileOrders) {
  auto net = test::ordered_network(0);
  auto lines = test::nonempty_lines(net.text);
  std::string text = lines[0] + "\n";
  for (std::size_t i = 1; i < lines.size(); ++i) text += lines[i] + "\n";
  for (std::size_t i = 1; i < lines.size(); i += 3) {
    std::string const pair = lines[i].substr(0, lines[i].rfind(','));
    text += pair + ",2020-02-0" + std::to_string(1 + i % 7) + "\n";
    if (i % 9 == 1) text += pair + ",2020-03-01\n";
  }
  net.name = "karate-again";
  Side a, b;
  a.import(net, text);
  b.import(net, test::swapped_and_shuffled(text));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(a.ds().t0().has_value());
  test::UiRig rig{ImVec2(320, 1400)};
  // The edge each pair shows first, by its two ends.
  auto shown = [](Side const& s) {
    std::map<std::string, std::uint32_t> out;
    for (std::uint32_t e = 0; e < s.ds().edge_count(); ++e) out.emplace(s.ends(e), store::parallel_edges(s.ds(), e).front());
    return out;
  };
  auto const sa = shown(a), sb = shown(b);
  ASSERT_EQ(sa.size(), sb.size());
  std::size_t multiple = 0, equal = 0;
  for (auto const& [pair, ea] : sa) {
    SCOPED_TRACE(pair);
    std::uint32_t const eb = sb.at(pair);
    auto const parallel = store::parallel_edges(a.ds(), ea);
    ASSERT_EQ(parallel.size(), store::parallel_edges(b.ds(), eb).size());
    std::string const hover = hover_text(a.state, Selection{Selection::Kind::Edge, ea}).value_or("none");
    EXPECT_EQ(hover, hover_text(b.state, Selection{Selection::Kind::Edge, eb}).value_or("none"));
    auto const ia = edge_inspector_texts(a, rig, ea), ib = edge_inspector_texts(b, rig, eb);
    EXPECT_EQ(ia, ib);
    equal += ia == ib;
    bool const says = hover.ends_with(fmt::format("{} edges join these two nodes", parallel.size()));
    EXPECT_EQ(says, parallel.size() > 1) << hover;
    if (parallel.size() > 1) {
      ++multiple;
      // The list in the inspector: each edge by its day, the earliest first.
      std::vector<std::string> days;
      for (auto const& t : ia)
        if (t.starts_with("at ")) days.push_back(t);
      EXPECT_EQ(days.size(), parallel.size()) << fmt::format("{}", fmt::join(ia, " | "));
      EXPECT_TRUE(std::ranges::is_sorted(days)) << fmt::format("{}", fmt::join(days, " | "));
    }
    // No generated name: the file gave no edge IDs.
    for (auto const& t : ia) EXPECT_FALSE(t.starts_with("row ")) << t;
    EXPECT_EQ(hover.find("edge e"), std::string::npos) << hover;
  }
  EXPECT_GT(multiple, 20u);
  std::cout << fmt::format("karate with parallel edges: {} pairs, {} with more than one edge, {} inspectors equal\n",
                           sa.size(), multiple, equal);
}

INSTANTIATE_TEST_SUITE_P(Networks, InspectorOrders, ::testing::Values(0, 1),
                         [](auto const& info) { return info.param == 0 ? "Karate" : "LesMiserables"; });

}  // namespace
}  // namespace orbel::app::ui
