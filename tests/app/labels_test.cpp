// Label refresh: the candidate rules, the marks in view, and requests through
// the state against a small bundle whose nodes carry a "rank" property.
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "app/state/labels.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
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

}  // namespace
}  // namespace orbel::app
