// Label refresh: the candidate rules, the marks in view, and requests through
// the state against a small bundle whose nodes carry a "rank" property.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "app/state/labels.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "core/random.hpp"
#include "layout/test_bundle.hpp"
#include "render/packet.hpp"

namespace orbel::app {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint32_t> iota(std::uint32_t from, std::uint32_t n) {
  std::vector<std::uint32_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(LabelCandidates, LimitsOrderAndExclusions) {
  std::map<std::uint32_t, std::optional<std::string>> const none_known;
  std::unordered_set<std::uint32_t> const none_pending;

  auto const five_thousand = iota(0, 5000);
  LabelSources many;
  many.packet_nodes = five_thousand;
  auto got = label_request_nodes(many, none_known, none_pending);
  EXPECT_EQ(got, iota(0, 4000));
  // The rest comes with a later call, once the first 4000 are pending.
  std::unordered_set<std::uint32_t> pending(got.begin(), got.end());
  EXPECT_EQ(label_request_nodes(many, none_known, pending), iota(4000, 1000));

  std::vector<std::pair<std::uint32_t, float>> focus;
  for (std::uint32_t v = 0; v < 1000; ++v) focus.emplace_back(v, 1.0f);
  auto const hits = iota(5000, 300);
  LabelSources prominent;
  prominent.focus_nodes = focus;
  prominent.search_hits = hits;
  got = label_request_nodes(prominent, none_known, none_pending);
  ASSERT_EQ(got.size(), 400u);
  EXPECT_EQ(got[199], 199u);
  EXPECT_EQ(got[200], 5000u);

  // Gathering order, a duplicate kept, known and pending ones left out.
  auto const packet = std::vector<std::uint32_t>{7, 3, 9, 4};
  auto const marks = std::vector<std::uint32_t>{11, 3};
  LabelSources mixed;
  mixed.packet_nodes = packet;
  mixed.selected_node = 7;
  mixed.marks_in_view = marks;
  std::map<std::uint32_t, std::optional<std::string>> known{{9, std::nullopt}};
  std::unordered_set<std::uint32_t> asked{4};
  EXPECT_EQ(label_request_nodes(mixed, known, asked), (std::vector<std::uint32_t>{7, 3, 7, 11, 3}));
}

TEST(LabelCandidates, MarksInView) {
  render::StyleMapping mapping;
  mapping.mark_slots = {render::MarkSlot{"shown", false, {}, 1, true}, render::MarkSlot{"quiet", false, {}, 1, false}};
  //                 node: 0  1  2  3  4  5
  mapping.mark_of = std::make_shared<std::vector<std::uint8_t> const>(std::vector<std::uint8_t>{1, 1, 2, 0, 1, 1});
  mapping.marked_nodes = std::make_shared<std::vector<std::uint32_t> const>(std::vector<std::uint32_t>{5, 0, 1, 2, 4, 9});
  render::Positions const pos = {{0, 0}, {10, 10}, {0, 0}, {0, 0}, {10.01f, 0}, {-10, -10}};
  std::array<float, 4> const view{-10, -10, 10, 10};
  // 5 and 1 sit on the bounds (inclusive), 4 just outside, 2's mark has no
  // labels, 9 is beyond the dataset.
  EXPECT_EQ(labelled_marks_in_view(mapping, pos, nullptr, view), (std::vector<std::uint32_t>{5, 0, 1}));
  auto mask = analysis::bitset_with_len(6);
  analysis::bitset_insert(mask, 0);
  analysis::bitset_insert(mask, 1);
  EXPECT_EQ(labelled_marks_in_view(mapping, pos, &mask, view), (std::vector<std::uint32_t>{0, 1}));
  mapping.mark_slots[0].labels = false;
  EXPECT_TRUE(labelled_marks_in_view(mapping, pos, nullptr, view).empty());

  // The view rectangle: centre moved by the canvas offset in world units.
  render::Camera cam;
  cam.center = {100, 50};
  cam.zoom = 2;
  EXPECT_EQ(label_view_rect(cam, {800, 600}, {40, 20}), (std::array<float, 4>{-120, -90, 280, 210}));
}

class LabelRequests : public layout::testing::TempBundles {};

TEST_F(LabelRequests, ThroughTheState) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.dataset = bundle(4, {{0, 1}}, {1.5, 2.0, std::nan(""), 4.0});
  auto packet = std::make_shared<render::VisiblePacket>();
  packet->node_ids = {0, 1, 2};
  ws.packet = packet;
  ws.selection = Selection{Selection::Kind::Node, 1};
  state.workspace = std::move(ws);
  auto& w = *state.workspace;

  request_labels(state);  // no label field
  EXPECT_TRUE(w.label_requests.empty());
  w.style.label_field = "Rank";  // not a node property (case matters)
  request_labels(state);
  EXPECT_TRUE(w.label_requests.empty());

  w.style.label_field = "rank";
  request_labels(state);
  EXPECT_EQ(w.label_requests, (std::unordered_set<std::uint32_t>{0, 1, 2}));
  request_labels(state);  // every candidate pending: nothing more is asked

  // A stray answer for a node beyond the dataset is not stored.
  state.result_tx.send(msg::LabelsLoaded{w.epoch, {{99, std::string("x")}}});
  for (int i = 0; i < 2000 && !w.label_requests.empty(); ++i) {
    poll_job_results(state);
    if (!w.label_requests.empty()) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(w.label_requests.empty());
  EXPECT_EQ(w.labels.size(), 3u);
  EXPECT_FALSE(w.labels.contains(99));
  EXPECT_TRUE(w.labels.at(0).has_value());
  EXPECT_FALSE(w.labels.at(2).has_value());  // a null value has no label
  // Exactly one loader ran: nothing else arrives.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(poll_job_results(state));
}

// The refresh remembers how far it got through each source between calls.
// Whatever changes in between (a new packet, selection, focus, hits, a moved
// camera or a new display filter or style bringing other marks into view,
// answers arriving, labels emptied), each call must ask for exactly what the
// rules give on the state of that moment.
TEST_F(LabelRequests, RepeatedRefreshesAskForWhatTheRulesGive) {
  test::TestHome::get().reset();
  constexpr std::uint32_t n = 9000;  // more than one request's worth
  AppState state(no_resources());
  Workspace ws;
  ws.epoch = next_workspace_epoch();
  std::vector<double> rank(n);
  std::iota(rank.begin(), rank.end(), 0.0);
  ws.dataset = bundle(n, {{0, 1}}, rank);
  ws.style.label_field = "rank";
  state.workspace = std::move(ws);
  state.canvas_size = {200, 200};
  auto& w = *state.workspace;

  core::Xoshiro256 rng(74);
  auto below = [&](std::uint64_t k) { return static_cast<std::uint32_t>(rng.next() % k); };
  auto nodes_of = [&](std::uint32_t count) {
    std::vector<std::uint32_t> v(count);
    for (auto& x : v) x = below(n);
    return v;
  };
  // Node v sits at (v mod 100, v / 100) * 10: a 1000 x 900 grid for the camera.
  auto positions = std::make_shared<render::Positions>(n);
  for (std::uint32_t v = 0; v < n; ++v)
    (*positions)[v] = {static_cast<float>(v % 100) * 10, static_cast<float>(v / 100) * 10};
  auto scene = std::make_shared<render::Scene>();
  scene->positions = positions;
  auto new_style = [&] {
    auto mapping = std::make_shared<render::StyleMapping>();
    mapping->mark_slots = {render::MarkSlot{"a", false, {}, 1, true},
                           render::MarkSlot{"b", false, {}, 1, below(2) == 0}};
    std::vector<std::uint8_t> mark_of(n, 0);
    std::vector<std::uint32_t> marked;
    for (std::uint32_t v = 0; v < n; ++v)
      if (below(3) == 0) {
        mark_of[v] = static_cast<std::uint8_t>(1 + below(2));
        marked.push_back(v);
      }
    mapping->mark_of = std::make_shared<std::vector<std::uint8_t> const>(std::move(mark_of));
    mapping->marked_nodes = std::make_shared<std::vector<std::uint32_t> const>(std::move(marked));
    w.style_columns = mapping;
  };

  // The rules applied afresh to the state as it is now.
  auto expected_request = [&] {
    LabelSources sources;
    if (w.packet) sources.packet_nodes = w.packet->node_ids;
    if (w.selection && w.selection->kind == Selection::Kind::Node) sources.selected_node = w.selection->index;
    if (w.focus) sources.focus_nodes = w.focus->nodes;
    sources.search_hits = w.search_hits;
    std::vector<std::uint32_t> marks;
    if (w.style_columns && w.scene) {
      auto const view = label_view_rect(w.camera, state.canvas_size, state.canvas_offset);
      marks = labelled_marks_in_view(*w.style_columns, *w.scene->positions,
                                     w.display_filter ? w.display_filter->node_mask.get() : nullptr, view);
      sources.marks_in_view = marks;
    }
    auto out = label_request_nodes(sources, w.labels, w.label_requests);
    std::ranges::sort(out);
    return out;
  };

  std::vector<JobMsg> answers;  // held back, delivered later in random batches
  for (int step = 0; step < 400; ++step) {
    switch (below(10)) {
      case 0: {
        auto packet = std::make_shared<render::VisiblePacket>();
        if (below(2) == 0) {
          packet->node_ids = nodes_of(below(300));  // repeats likely
        } else {
          std::uint32_t const from = below(n);
          packet->node_ids = iota(from, below(n - from + 1));
        }
        w.packet = packet;
        break;
      }
      case 1:
        w.selection = below(3) == 0 ? Selection{Selection::Kind::Edge, 0} : Selection{Selection::Kind::Node, below(n)};
        break;
      case 2: {
        Focus focus;
        for (auto v : nodes_of(below(260))) focus.nodes.emplace_back(v, 1.0f);
        w.focus = std::move(focus);
        break;
      }
      case 3: {
        auto more = nodes_of(below(120));
        if (below(2) == 0) w.search_hits.clear();
        w.search_hits.insert(w.search_hits.end(), more.begin(), more.end());
        break;
      }
      case 4:
        w.camera.center = {static_cast<double>(below(1000)), static_cast<double>(below(900))};
        w.camera.zoom = 0.5 + below(4);
        break;
      case 5: {
        if (below(2) == 0) {
          w.display_filter = nullptr;
          break;
        }
        auto mask = analysis::bitset_with_len(n);
        for (std::uint32_t v = 0; v < n; ++v)
          if (below(2) == 0) analysis::bitset_insert(mask, v);
        render::DisplayMasks masks;
        masks.node_mask = std::make_shared<analysis::BitSet const>(std::move(mask));
        w.display_filter = std::make_shared<render::DisplayMasks const>(std::move(masks));
        break;
      }
      case 6:
        new_style();
        w.scene = scene;
        break;
      case 7: {
        std::size_t const batch = below(answers.size() + 1);
        for (std::size_t i = 0; i < batch; ++i) state.result_tx.send(std::move(answers[i]));
        answers.erase(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(batch));
        while (poll_job_results(state)) {
        }
        break;
      }
      case 8:
        w.labels.clear();  // as a change of the label field does
        break;
      default:
        break;  // nothing changed
    }
    auto const expected = expected_request();
    auto const pending_before = w.label_requests.size();
    request_labels(state);
    if (expected.empty()) {
      ASSERT_EQ(w.label_requests.size(), pending_before) << "step " << step << " asked for labels";
      continue;
    }
    ASSERT_GT(w.label_requests.size(), pending_before) << "step " << step << " asked for nothing";
    auto answer = state.result_rx.receive_for(10s);
    ASSERT_TRUE(answer) << "step " << step;
    auto const* loaded = std::get_if<msg::LabelsLoaded>(&answer->payload);
    ASSERT_NE(loaded, nullptr) << "step " << step;
    std::vector<std::uint32_t> asked;
    for (auto const& [v, text] : loaded->labels) asked.push_back(v);
    std::ranges::sort(asked);
    ASSERT_EQ(asked, expected) << "step " << step;
    answers.push_back(std::move(*answer));
  }
}

}  // namespace
}  // namespace orbel::app
