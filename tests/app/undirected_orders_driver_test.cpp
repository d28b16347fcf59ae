// One undirected graph imported twice by `orbel-graph import`, its edge
// columns swapped in the second file, and each opened in the program as it
// ships (its own services, a fresh configuration), every frame a tenth of a
// second of the person's time. A person finds the hub by its ID, asks the
// inspector for its neighbourhoods and its degree-of-interest focus, asks
// both flow questions, and drops a script that filters, colours and shares
// edge ink by out-degree. Each answer equals networkx's and is the same for
// both files; the drawn maps of the two files match; the panels show the
// degree that was applied.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>

#include "analysis/bitset.hpp"
#include "app/jobs/job_list.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/networkx_neighbourhoods.hpp"
#include "app/support/test_home.hpp"
#include "app/support/watched_frame.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/program_services.hpp"
#include "peer_script.hpp"
#include "render/style.hpp"
#include "spawn_program.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Ids = std::set<std::string>;
using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A hub (0, six neighbours) listed in both orientations, a tail of two hops
// and a self-loop at 5.
Edges const kEdges{{0, 1}, {2, 0}, {0, 3}, {4, 0}, {0, 5}, {6, 0}, {1, 2}, {3, 7}, {8, 3}, {7, 9}, {9, 10}, {5, 5}};
constexpr std::uint32_t kNodes = 11;

struct Reference {
  std::vector<double> degree;
  std::vector<Ids> within1, within2;
};

// The peer's rows as the IDs the window shows.
Reference networkx_reference() {
  auto const nx = test::networkx_neighbourhoods(kNodes, kEdges);
  auto const as_ids = [](std::vector<std::uint32_t> const& row) {
    Ids ids;
    for (std::uint32_t u : row) ids.insert(fmt::format("{}", u));
    return ids;
  };
  Reference ref;
  ref.degree = nx.degree;
  for (auto const& row : nx.within1) ref.within1.push_back(as_ids(row));
  for (auto const& row : nx.within2) ref.within2.push_back(as_ids(row));
  return ref;
}

// The graph as GML, node v with the ID v and the label "v{v}", on a circle
// (so both files draw the same map), each edge source then target, or
// swapped.
std::string gml(bool swapped) {
  std::string out = "graph [\n  directed 0\n";
  for (std::uint32_t v = 0; v < kNodes; ++v) {
    double const a = 6.283185307179586 * v / kNodes;
    out += fmt::format("  node [ id {} label \"v{}\" graphics [ x {:.3f} y {:.3f} ] ]\n", v, v, 100 * std::cos(a),
                       100 * std::sin(a));
  }
  for (auto [s, d] : kEdges) {
    if (swapped) std::swap(s, d);
    out += fmt::format("  edge [ source {} target {} ]\n", s, d);
  }
  return out + "]\n";
}

struct Answers {
  Ids one_hop, two_hop, interest, feeds, flows_to, filtered;
  std::optional<test::Frame> map;
  ImRect canvas;
  std::vector<std::string> notes;
  bool style_reads_degree = false, ink_reads_degree = false, question_says_undirected = false;
};

class UndirectedOrdersDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = test::python_module_missing("networkx"); !why.empty()) GTEST_SKIP() << why;
    ref_ = networkx_reference();
    ASSERT_EQ(ref_.degree.size(), kNodes);
    dir_ = fs::temp_directory_path() / ("orbel-orders-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    driver_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path import(bool swapped) {
    fs::path const file = dir_ / (swapped ? "swapped.gml" : "plain.gml");
    std::ofstream(file) << gml(swapped);
    fs::path const bundle = dir_ / (swapped ? "swapped.orbel" : "plain.orbel");
    auto run = test::run_program({ORBEL_GRAPH_BIN, "import", file.string(), "--out", bundle.string()});
    EXPECT_TRUE(run && run->status == 0) << (run ? run->err : "orbel-graph did not start");
    return bundle;
  }

  void start(fs::path const& bundle) {
    test::TestHome::get().reset();
    test::DriverOptions options;
    options.program = fs::path(ORBEL_APP_BIN);
    options.services = test::watched_program_services(seen_);
    options.start_path = bundle.string();
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
    seen_->after = [this] { driver_->clock().advance(100ms); };
    SDL_SetWindowSize(driver_->app().window(), 1440, 900);
    driver_->resize(1440, 900);
    ASSERT_TRUE(driver_->redraw_until([&] {
      auto const& ws = state().workspace;
      return ws && ws->packet && ws->style_columns && ws->scene;
    }));
    state().prefs.tour_offered = true;
    driver_->settle();
  }

  AppState& state() { return driver_->state(); }
  void pass() { driver_->drawn_step(); }
  void idle() { ASSERT_TRUE(driver_->take_in_input()); }
  int px(float points) const { return static_cast<int>(points * ImGui::GetIO().DisplayFramebufferScale.x); }
  std::vector<ImRect> painted(std::string_view text) const {
    std::vector<ImRect> out;
    for (auto const& [t, r] : seen_->texts)
      if (t == text) out.push_back(r);
    std::sort(out.begin(), out.end(), [](ImRect const& a, ImRect const& b) { return a.Min.y < b.Min.y; });
    return out;
  }
  bool painted_starting(std::string_view start) const {
    return std::any_of(seen_->texts.begin(), seen_->texts.end(), [&](auto const& t) { return t.first.starts_with(start); });
  }
  // A person's click: the pointer rests, the button is held a fifth of a
  // second and let go.
  void click(ImVec2 at) {
    int const x = px(at.x), y = px(at.y);
    driver_->move(x, y);
    idle();
    pass();
    driver_->press(x, y);
    idle();
    pass();
    pass();
    driver_->release(x, y);
    idle();
    pass();
  }
  bool click_text(std::string_view text, std::size_t nth = 0) {
    for (int i = 0; i < 5; ++i) {
      auto const at = painted(text);
      if (at.size() > nth) {
        click(at[nth].GetCenter());
        return true;
      }
      pass();
    }
    ADD_FAILURE() << "no painted `" << text << "`";
    return false;
  }
  bool settled() {
    return driver_->redraw_until([&] { return state().script_queue.empty() && !any_job_running(state().job_list); });
  }
  Ids ids_of_focus() {
    Ids out;
    auto const& ws = *state().workspace;
    if (!ws.focus) return out;
    for (auto const& [v, value] : ws.focus->nodes) out.insert(store::node_id_text(*ws.dataset, v));
    return out;
  }

  Answers ask(fs::path const& bundle) {
    Answers a;
    start(bundle);
    // The hub, found by its ID: "/" over the map takes the search field,
    // then the ID and Return.
    driver_->move(px(seen_->canvas.GetCenter().x), px(seen_->canvas.Min.y + 20));
    idle();
    pass();
    driver_->text("/");
    idle();
    pass();
    pass();
    driver_->text("0");
    idle();
    driver_->key(SDLK_RETURN, true);
    idle();
    driver_->key(SDLK_RETURN, false);
    idle();
    EXPECT_TRUE(driver_->redraw_until([&] { return state().workspace->selection.has_value(); }));
    for (int i = 0; i < 3; ++i) pass();
    click_text("1-hop");
    a.one_hop = ids_of_focus();
    click_text("2-hop");
    a.two_hop = ids_of_focus();
    click_text("Within 2 hops");
    a.interest = ids_of_focus();

    // Both flow questions, the node filled in from the selection.
    state().show_questions = true;
    for (int i = 0; i < 3; ++i) pass();
    a.question_says_undirected = painted_starting("This dataset is undirected, so direction has no meaning here");
    for (std::size_t card = 0; card < 2; ++card) {
      state().workspace->focus.reset();
      click_text("Ask", card);
      EXPECT_TRUE(settled());
      (card == 0 ? a.feeds : a.flows_to) = ids_of_focus();
    }
    state().show_questions = false;

    // The script, dropped on the window as a file.
    fs::path const script = dir_ / "directions.orbel-script";
    std::ofstream(script) << "clear focus\nclear selection\nfilter outdeg >= 3\ncolor out-degree\nedge-norm out-degree\n";
    driver_->drop(script);
    EXPECT_TRUE(settled());
    driver_->redraw_until([&] { return state().workspace->display_filter != nullptr; });
    for (int i = 0; i < 4; ++i) pass();
    auto const& ws = *state().workspace;
    if (ws.display_filter && ws.display_filter->node_mask) {
      auto const& mask = *ws.display_filter->node_mask;
      for (std::uint32_t v = 0; v < mask.len; ++v)
        if (analysis::bitset_contains(mask, v)) a.filtered.insert(store::node_id_text(*ws.dataset, v));
    }
    for (auto const& n : state().notices)
      if (!n.is_error) a.notes.push_back(n.text);
    a.style_reads_degree = ws.style.color.source == render::MappingSource::degree() && !painted("degree").empty();
    a.ink_reads_degree = ws.style.edge_norm == render::EdgeNorm::OutDegree;
    // The whole map again, every edge drawn with its share of ink.
    fs::path const whole = dir_ / "whole.orbel-script";
    std::ofstream(whole) << "clear filters\nfit\n";
    driver_->drop(whole);
    EXPECT_TRUE(settled());
    driver_->redraw_until([&] { return state().workspace->packet && !state().workspace->packet_dirty; });
    driver_->move(2, px(seen_->canvas.Max.y + 200));
    idle();
    for (int i = 0; i < 3; ++i) pass();
    a.canvas = seen_->canvas;
    a.map = driver_->read_frame();
    if (a.map) {
      auto const written = test::keep_frame(*a.map, "UndirectedOrders", bundle.stem().string() + ".png");
      EXPECT_TRUE(written) << written.error().display();
    }
    driver_.reset();
    return a;
  }

  Reference ref_;
  fs::path dir_;
  std::shared_ptr<test::WatchedFrame> seen_ = std::make_shared<test::WatchedFrame>();
  std::unique_ptr<test::AppDriver> driver_;
};

TEST_F(UndirectedOrdersDriver, BothColumnOrdersAnswerAsNetworkxDoes) {
  Ids at_least_3;
  for (std::uint32_t v = 0; v < kNodes; ++v)
    if (ref_.degree[v] >= 3) at_least_3.insert(fmt::format("{}", v));
  std::vector<Answers> answers;
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "columns swapped" : "file order");
    fs::path const bundle = import(swapped);
    Answers const a = ask(bundle);
    EXPECT_EQ(a.one_hop, ref_.within1[0]);
    EXPECT_EQ(a.two_hop, ref_.within2[0]);
    EXPECT_EQ(a.interest, ref_.within2[0]);
    EXPECT_TRUE(a.question_says_undirected);
    EXPECT_EQ(a.feeds, ref_.within2[0]) << "What feeds this node";
    EXPECT_EQ(a.flows_to, ref_.within2[0]) << "Where does its flow go";
    EXPECT_EQ(a.filtered, at_least_3);
    for (std::string_view line : {"filter outdeg >= 3", "color out-degree", "edge-norm out-degree"}) {
      std::string const note = fmt::format("{}: the dataset is undirected, so this reads the degree", line);
      EXPECT_NE(std::find(a.notes.begin(), a.notes.end(), note), a.notes.end()) << note;
    }
    EXPECT_TRUE(a.style_reads_degree) << "the Style panel shows the degree it colours by";
    EXPECT_TRUE(a.ink_reads_degree);
    answers.push_back(a);
  }
  ASSERT_EQ(answers.size(), 2u);
  auto const& one = answers[0];
  auto const& two = answers[1];
  ASSERT_TRUE(one.map && two.map);
  ASSERT_EQ(one.map->width, two.map->width);
  ASSERT_EQ(one.map->height, two.map->height);
  // The canvas of both files, pixel by pixel: an edge drawn from its other
  // end may round a covered pixel's coverage differently, by a level or two.
  float const scale = static_cast<float>(one.map->width) / 1440.0f;
  std::uint64_t differing = 0, pixels = 0;
  for (auto y = static_cast<std::uint32_t>(one.canvas.Min.y * scale); y < static_cast<std::uint32_t>(one.canvas.Max.y * scale) && y < one.map->height; ++y)
    for (auto x = static_cast<std::uint32_t>(one.canvas.Min.x * scale); x < static_cast<std::uint32_t>(one.canvas.Max.x * scale) && x < one.map->width; ++x) {
      auto const p = one.map->at(x, y), q = two.map->at(x, y);
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int{p[c]} - int{q[c]}));
      ++pixels;
      differing += d > 4;
    }
  EXPECT_GT(pixels, 100'000u);
  EXPECT_EQ(differing, 0u) << "of " << pixels << " canvas pixels";
}

}  // namespace
}  // namespace orbel::app
