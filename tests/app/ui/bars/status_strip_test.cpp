/*
 * Checks the status strip in three layers: the items and figures computed from plain data, the
 * frame time meter drawn alone, and the whole strip drawn in a rig with a notice, counts and meter
 * competing for one row. Draw statistics are made from a hand-filled packet and turned into items,
 * whose texts, colours and hover texts are compared. The drawn tests search the texts painted in
 * the last frame, so each change of state or width needs a new frame before it is checked. Notices
 * are judged by age and by whether they fit.
 */
#include "app/ui/bars/status_strip.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/bars/frame_time_meter.hpp"
#include "app/ui/bars/status_items.hpp"
#include "app/ui/ui_test_support.hpp"
#include "store/failure_words.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// Written out as numbers, so that the items are compared with fixed colours and not with whatever
// constant the strip itself uses.
constexpr ImU32 kGrey = IM_COL32(0x7f, 0x7f, 0x7f, 0xff);
constexpr ImU32 kOrange = IM_COL32(0xf0, 0x9a, 0x40, 0xff);
constexpr ImU32 kFilter = IM_COL32(0x9e, 0x9e, 0x9e, 0xff);

// Reduces the items to their words, so that a whole row can be compared at once; colours and hover
// texts are checked apart, on two rows.
std::vector<std::string> texts_of(std::vector<StripItem> const& items) {
  std::vector<std::string> out;
  for (auto const& i : items) out.push_back(i.text);
  return out;
}

TEST(StatusStrip, ItemsFromThePacket) {
  render::Style shown, hidden;
  hidden.show_edges = false;
  // Each packet starts with 12345 drawn nodes and gets only the edits its case is about.
  auto packet = [](auto&& edit) {
    render::VisiblePacket p;
    p.stats.nodes_drawn = 12345;
    edit(p);
    return p;
  };
  render::DisplayMasks masks;
  masks.shown = 1234;
  struct Case {
    char const* name;
    render::VisiblePacket packet;
    render::Style const* style;
    render::DisplayMasks const* filter;
    std::vector<std::string> texts;
  };
  // Numbers are grouped in threes by a thin space, U+2009. The checks after the loop take cases[2]
  // and cases[4] by position, so a row added before those would shift them onto other packets.
  std::vector<Case> const cases{
      {"detail, edges hidden, nothing refining", packet([](auto&) {}), &hidden, nullptr, {"Detail", "12\u2009345 nodes"}},
      {"overview", packet([](auto& p) {
         p.has_groups = true;
         p.stats.groups_drawn = 40;
         p.stats.nodes_represented = 100000;
       }),
       &shown, nullptr, {"Overview", "12\u2009345 nodes + 40 groups of 100\u2009000 nodes"}},
      {"individual edges, omissions and budget", packet([](auto& p) {
         // Each of the three edge facts becomes an item of its own, in this order: drawn edges at
         // index 2, omitted ones at 3, the reached budget at 4. The hover checks below use these
         // positions.
         p.edges.kind = render::EdgeRepresentation::Kind::Original;
         p.stats.edges_drawn = 40000;
         p.stats.edges_omitted_density = 17;
         p.stats.edge_budget_hit = true;
       }),
       &shown, nullptr,
       {"Detail", "12\u2009345 nodes", "\u00b7  40\u2009000 edges", "17 long overlapping edges omitted",
        "edge budget reached"}},
      {"aggregated, settled", packet([](auto& p) {
         // The two numbers have different sources: the edges come from edges_represented and the
         // connections from the length of aggs.
         p.edges = {render::EdgeRepresentation::Kind::Aggregated, 5};
         p.stats.edges_represented = 2000000;
         p.aggs.resize(3);
       }),
       &shown, nullptr, {"Detail", "12\u2009345 nodes", "\u00b7  2\u2009000\u2009000 edges as 3 cell-to-cell connections"}},
      {"aggregated, refining, weak omitted, filtered", packet([](auto& p) {
         // Depth 5 is drawn while 7 is wanted and work is pending, which yields "refining to depth
         // 7…". The filter item comes last and takes its 1 234 from the masks.
         p.edges = {render::EdgeRepresentation::Kind::Aggregated, 5};
         p.stats.edges_represented = 10;
         p.aggs.resize(2);
         p.stats.agg_edges_pending = true;
         p.stats.agg_depth_wanted = 7;
         p.stats.agg_edges_omitted = 4;
       }),
       &shown, &masks,
       {"Detail", "12\u2009345 nodes", "\u00b7  10 edges as 2 cell-to-cell connections", "refining to depth 7\u2026",
        "4 weakest connections omitted", "\u00b7  filter: 1\u2009234 shown"}},
      {"no edges yet, aggregate computing", packet([](auto& p) { p.stats.agg_edges_pending = true; }), &shown, nullptr,
       {"Detail", "12\u2009345 nodes", "\u00b7  aggregate edges computing\u2026"}},
      {"no edges, edges hidden", packet([](auto& p) { p.stats.agg_edges_pending = true; }), &hidden, nullptr,
       {"Detail", "12\u2009345 nodes"}},
      // Every node in view inside a group: no "0 nodes +".
      {"overview of groups only", packet([](auto& p) {
         p.has_groups = true;
         p.stats.nodes_drawn = 0;
         p.stats.groups_drawn = 46208;
         p.stats.nodes_represented = 100000;
       }),
       &shown, nullptr, {"Overview", "46\u2009208 groups of 100\u2009000 nodes"}},
  };
  for (auto const& c : cases) {
    auto const items = status_strip_items(draw_statistics(c.packet, *c.style, c.filter));
    EXPECT_EQ(texts_of(items), c.texts) << c.name;
  }
  // Colours and hover texts of one full row.
  auto const items = status_strip_items(draw_statistics(cases[4].packet, shown, &masks));
  // Index 2 is the edge count, 4 the omitted connections and 5 the filter; the depth of 5 from the
  // packet reappears in the hover text.
  EXPECT_EQ(items[2].colour, kGrey);
  EXPECT_EQ(items[2].hover,
            "Edges between the same two spatial cells are drawn as one connection carrying their count (depth 5+). "
            "Overlapping edges add up on a log scale.");
  EXPECT_EQ(items[4].colour, kOrange);
  EXPECT_EQ(items[5].colour, kFilter);
  auto const individual = status_strip_items(draw_statistics(cases[2].packet, shown, nullptr));
  EXPECT_EQ(individual[3].hover, "fill budget reached; zoom in to see them");
  EXPECT_EQ(individual[4].hover, "some visible edges are omitted");
  EXPECT_EQ(individual[0].hover, "every node in view is drawn individually");
}

TEST(StatusStrip, NoticeShownForTwelveWholeSeconds) {
  using namespace std::chrono;
  AppClock::time_point const t0{hours(5)};
  // Oldest first, as notices are pushed; the second one must win at each age that shows anything.
  std::vector<Notice> notices{{"older", t0 - seconds(1), false}, {"saved", t0, false}};
  struct Case {
    AppClock::duration age;
    bool shown;
  };
  // The limit is exclusive: 11.9 s still shows and exactly 12 s does not. A negative age, a notice
  // stamped later than the present time, still counts as fresh.
  for (Case const c : {Case{milliseconds(0), true}, Case{milliseconds(11'900), true}, Case{milliseconds(12'000), false},
                       Case{seconds(60), false}, Case{-seconds(30), true}}) {
    auto const n = shown_notice(notices, t0 + c.age);
    EXPECT_EQ(n.has_value(), c.shown) << duration_cast<milliseconds>(c.age).count() << " ms";
    if (n) {
      EXPECT_EQ(n->text, "saved") << "the newest";
    }
  }
  EXPECT_FALSE(shown_notice({}, t0));
}

// Draws the meter alone at (20, 30) and keeps what each frame logged and how much width the meter
// reported. The body captures this object, so it has to stay where it was constructed.
struct MeterRig {
  UiRig rig{ImVec2(300, 60)};
  std::deque<float> times;
  std::string logged;
  float used = 0;
  MeterRig() {
    rig.body = [this] { logged = test::logged_while([&] { used = frame_time_meter(20.0f, 30.0f, times); }); };
  }
};

TEST(FrameTimeMeter, OneFrameManyFramesAndTheSlowColour) {
  MeterRig m;
  m.rig.frame();
  EXPECT_EQ(m.used, 0.0f) << "nothing without frame times";
  EXPECT_FALSE(frame_time_figures(m.times));

  m.times = {12.0f};
  m.rig.frame();
  auto const f = frame_time_figures(m.times);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->median, 12.0f);
  EXPECT_EQ(f->slowest, 12.0f);
  auto const label = painted("12.0 ms");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->colour, theme::kDim);
  // The graph starts 6 points after the label and is kMeterWidth wide; the meter reports its width
  // from its own left edge at 20.
  float const area_left = label->rect.Max.x + 6.0f, area_right = area_left + kMeterWidth;
  EXPECT_NEAR(m.used, area_right - 20.0f, 0.01f);
  // 14 points high around the meter's middle line at 30; the colour searches below look only
  // inside it, so the label cannot match.
  ImRect const area(area_left, 23, area_right, 37);
  EXPECT_FALSE(test::colour_bounds(IM_COL32(255, 255, 255, 10), area)) << "no area with one sample";
  EXPECT_FALSE(test::colour_bounds(theme::kHint, area)) << "no line with one sample";
  auto const dot = test::colour_bounds(theme::kDim, area);
  ASSERT_TRUE(dot);
  EXPECT_NEAR(dot->GetCenter().x, area_right, 1.0f) << "the dot on the right edge";
  // The 60 fps guide: dashes 1.5 long every 4 points, the last cut at the edge.
  auto const guide = test::colour_bounds(IM_COL32(255, 255, 255, 13), area);
  ASSERT_TRUE(guide);
  EXPECT_NEAR(guide->Min.x, area_left, 0.6f);
  EXPECT_LE(guide->Max.x, area_right + 0.6f);

  m.times.clear();
  // A sawtooth from 0 to 19 ms, repeated 12 times, so the line has slopes everywhere and its
  // extent can be measured.
  for (int i = 0; i < 240; ++i) m.times.push_back(static_cast<float>(i % 20));
  m.rig.hover(ImVec2(area_left + 30, 30));
  EXPECT_NE(m.logged.find("Frame time over the last 240 frames"), std::string::npos) << m.logged;
  EXPECT_NE(m.logged.find("The dotted line is the 60 fps budget (16.7 ms)."), std::string::npos);
  // Widened by a point on either side, so that the ends of the line, which may be drawn half over
  // the edge, are not lost.
  EXPECT_TRUE(test::colour_bounds(IM_COL32(255, 255, 255, 10), ImRect(area_left - 1, 23, area_right + 1, 37)));
  auto const line = test::colour_bounds(theme::kHint, ImRect(area_left - 1, 23, area_right + 1, 37));
  ASSERT_TRUE(line);
  EXPECT_NEAR(line->GetWidth(), kMeterWidth, 1.5f) << "90 samples span the area";

  // The 95th percentile exactly at 33.333332 ms is grey; one float above is orange.
  for (auto [p95, colour] : {std::pair{kSlowFrameMs, theme::kDim},
                             std::pair{std::nextafter(kSlowFrameMs, 100.0f), theme::kWarning}}) {
    // Twenty equal samples make the 95th percentile exactly that value, whichever index is picked.
    // Both values print as 33.3 ms, so only the colour tells them apart.
    m.times.assign(20, p95);
    m.rig.frame();
    auto const l = painted("33.3 ms");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->colour, colour) << p95;
  }
}

class StatusStripFrame : public app::testing::ViewBundles {};

TEST_F(StatusStripFrame, LeftPartOnlyWithADatasetAndStatistics) {
  AppState state{no_resources()};
  UiRig rig(ImVec2(900, 40));
  std::optional<DrawStatistics> stats;
  rig.body = [&] {
    ImVec2 const at = ImGui::GetCursorScreenPos();
    status_strip(ImRect(at, ImVec2(at.x + 880, at.y + 22)), stats, state);
  };
  render::VisiblePacket p;
  p.stats.nodes_drawn = 3;
  // Statistics alone must not bring up the left part; the dataset is opened only after this first
  // frame.
  stats = draw_statistics(p, render::Style{}, nullptr);
  rig.frame();
  EXPECT_FALSE(painted("Detail")) << "no dataset open";

  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.dataset = plain(3, {});
  state.workspace = std::move(ws);
  // With two samples the 95th percentile is the larger one, 40 ms, which lies above kSlowFrameMs
  // and makes the label orange.
  state.frame_times = {10.0f, 40.0f};
  state.notices.push_back({"image export: saved", state.now(), true});
  rig.frame();
  auto const chip = painted("Detail");
  ASSERT_TRUE(chip);
  auto const count = painted("3 nodes");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->colour, kGrey);
  // painted() gives the box of the text, not of the chip around it, so 5 points for the chip's
  // inner margin are added to the gap of 8.
  EXPECT_NEAR(count->rect.Min.x - chip->rect.Max.x, 8.0f + 5.0f, 3.0f) << "8 points after the chip";
  auto const notice = painted("image export: saved");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->colour, theme::kError);
  auto const meter = painted("40.0 ms");
  ASSERT_TRUE(meter);
  EXPECT_EQ(meter->colour, kOrange);
  EXPECT_LT(notice->rect.Max.x, meter->rect.Min.x) << "the notice left of the meter";
  // The row begins at x = 8 and is 880 wide, so its right edge, where the graph has to end, is at
  // 888.
  EXPECT_NEAR(meter->rect.Max.x + 6.0f + kMeterWidth, 8.0f + 880.0f, 0.6f) << "the meter ends the row";
  // The dataset stays open; without statistics the left part still goes, while the meter does not
  // depend on them.
  stats.reset();
  rig.frame();
  EXPECT_FALSE(painted("Detail"));
  EXPECT_TRUE(painted("40.0 ms")) << "the right part stays";

  // In a narrow window the counts stop before the right part, never under it.
  float width = 880;
  // Replaces the body by one that reads width afresh on each frame, so the loop can narrow the row
  // without building a new rig.
  rig.body = [&] {
    ImVec2 const at = ImGui::GetCursorScreenPos();
    status_strip(ImRect(at, ImVec2(at.x + width, at.y + 22)), stats, state);
  };
  p.stats.nodes_drawn = 123456;
  p.edges.kind = render::EdgeRepresentation::Kind::Original;
  p.stats.edges_drawn = 7654321;
  stats = draw_statistics(p, render::Style{}, nullptr);
  // 200 comes last on purpose: the check after the loop reads the frame it leaves behind.
  for (float w : {880.0f, 420.0f, 300.0f, 200.0f}) {
    SCOPED_TRACE(w);
    width = w;
    rig.frame();
    // Whole, or cut to what the row leaves it.
    std::optional<app::PaintedText> shown;
    for (auto const& t : painted_kit_texts())
      if (t.text.starts_with("image")) shown = t;
    ASSERT_TRUE(shown);
    EXPECT_GE(shown->rect.Min.x, 8.0f - 0.5f) << shown->text;
    for (std::string_view left : {"Detail", "123\u2009456 nodes", "\u00b7  7\u2009654\u2009321 edges"})
      if (auto const item = painted(left)) {
        // An item that no longer fits may be absent; only those still painted have to end before
        // the notice begins.
        EXPECT_LE(item->rect.Max.x, shown->rect.Min.x) << left;
      }
  }
  EXPECT_FALSE(painted("\u00b7  7\u2009654\u2009321 edges")) << "at 200 points the edge count gives way";
}

// A notice longer than the bar is cut to fit inside the row at any width:
// after whole characters, ending in "…", the whole text on hover.
TEST_F(StatusStripFrame, ALongNoticeIsCutInsideTheRowWithTheWholeTextOnHover) {
  AppState state{no_resources()};
  UiRig rig(ImVec2(900, 40));
  // The 200 letters make the text longer than even the widest row, so it is cut at each width, and
  // the Cyrillic folder name puts characters of two bytes each into it.
  std::string const text = "export: could not write /home/someone/Документы/orbel exports/" + std::string(200, 'x') +
                           "/graph.graphml because the disk is full";
  state.notices.push_back({text, state.now(), true});
  float width = 880;
  ImRect row;
  std::string logged;
  rig.body = [&] {
    // The log is overwritten by each frame, so it holds the hover text only if the latest frame
    // drew it.
    logged = test::logged_while([&] {
      ImVec2 const at = ImGui::GetCursorScreenPos();
      // Kept for the checks below, since the row's position is known only while the window is
      // being drawn.
      row = ImRect(at, ImVec2(at.x + width, at.y + 22));
      status_strip(row, std::nullopt, state);
    });
  };
  for (float w : {880.0f, 420.0f, 200.0f, 90.0f}) {
    SCOPED_TRACE(w);
    width = w;
    rig.frame();
    std::optional<app::PaintedText> shown;
    // Three bytes in UTF-8; they are taken off before the rest is compared with the start of the
    // whole text, which tells the cut notice from any other text.
    std::string_view constexpr ellipsis = "\u2026";
    for (auto const& t : painted_kit_texts())
      if (t.text.ends_with(ellipsis) && text.starts_with(t.text.substr(0, t.text.size() - ellipsis.size())))
        shown = t;
    ASSERT_TRUE(shown) << "the notice cut with an ellipsis";
    EXPECT_GE(shown->rect.Min.x, row.Min.x - 0.5f) << shown->text;
    EXPECT_LE(shown->rect.Max.x, row.Max.x + 0.5f) << shown->text;
    rig.hover(shown->rect.GetCenter());
    rig.frame();
    EXPECT_NE(logged.find(text), std::string::npos) << "the whole notice on hover";
  }
}

// Whoever pushes a failure, the bar shows it in words: each kind's display
// text, pushed as the window's places push them (after their context), is
// drawn without an error number or a kind's prefix.
TEST(StatusStripNotices, EveryKindOfFailureIsDrawnInWords) {
  using core::CoreError;
  using core::SystemError;
  AppState state{no_resources()};
  // Wide enough that no notice here is cut, since the check looks for the exact full text.
  UiRig rig(ImVec2(3000, 40));
  rig.body = [&] {
    ImVec2 const at = ImGui::GetCursorScreenPos();
    status_strip(ImRect(at, ImVec2(at.x + 2980, at.y + 22)), std::nullopt, state);
  };
  struct Case {
    std::string context;
    CoreError error;
  };
  // One row for each kind built here, with and without a path and with different system error
  // codes; the context in front has to come through unchanged.
  std::vector<Case> const cases{
      {"GPU: ", CoreError::io_at("/dev/dri/renderD128", SystemError::from_code(EACCES))},
      {"script: ", CoreError::io_at("/home/u/run.orbs", SystemError::from_code(ENOENT))},
      {"activate layout: ", CoreError::io(SystemError::from_code(EROFS))},
      {"labels: ", CoreError::format("labels.u32 is 3 bytes long")},
      {"preview: ", CoreError::limit("the canvas draws at most 16384 pixels, not 20000")},
      {"layout: ", CoreError::admission("layout needs 3 GiB, 1 GiB is free")},
      {"wcc: ", CoreError::writer_busy("orbel-graph (pid 7) is writing to /b")},
      {"colour: ", CoreError::unsupported("`name` is free text; map a categorical or numeric property")},
      {"filter: ", CoreError::validation("`k` must be at least 1")},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.error.display());
    // Earlier notices stay in the list; the strip shows the newest, so each round sees its own.
    push_notice(state, c.context + c.error.display(), true);
    rig.frame();
    auto const drawn = painted(c.context + store::failure_words(c.error));
    ASSERT_TRUE(drawn) << "the notice in words";
    EXPECT_EQ(drawn->colour, theme::kError);
    // Also demands that the words differ from the display text for each of these errors; a kind
    // passed through unchanged would fail here.
    EXPECT_FALSE(painted(c.context + c.error.display())) << "not the display text";
  }
}

}  // namespace
}  // namespace orbel::app::ui
