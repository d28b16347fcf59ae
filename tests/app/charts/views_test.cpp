// The histogram and scatterplot views in the GUI harness: bars and cells in
// the draw list, hover texts, brushes and the node-set steps they make, the
// swap button and the plot sizes.
#include "app/charts/views.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "app/charts/chart_bundle.hpp"
#include "app/charts/chart_job.hpp"
#include "app/charts/charts_state.hpp"
#include "app/charts/panel.hpp"
#include "app/shell/painted_text.hpp"
#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "render/predicate_text.hpp"

namespace orbel::app::charts {
namespace {

using Op = script::SetOp;

// Whole numbers 0..9, one bin each, bin i holding i nodes.
ChartData whole_histogram() {
  ChartData d;
  d.key = "k";
  // The axis runs half a unit past the whole numbers at both ends, which puts each number in the
  // middle of its bin.
  d.x = {"in-degree", -0.5, 9.5, false, true};
  // Ten bins need eleven edges, from -0.5 to 9.5.
  for (int i = 0; i <= 10; ++i) d.edges.push_back(i - 0.5);
  for (std::uint64_t i = 0; i < 10; ++i) d.counts.push_back(i);
  // The same length as counts; all zeros stand for no node set, which decides bar colours and
  // hover texts.
  d.set_counts.assign(10, 0);
  d.total = 45;
  return d;
}

// Axis-aligned filled rectangles of the draw lists in one colour.
std::vector<ImRect> filled_rects(ImDrawData const* data, ImU32 colour) {
  std::vector<ImRect> out;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    auto const& v = data->CmdLists[l]->VtxBuffer;
    // A rectangle may start at any vertex, since other shapes share the buffer, so the window of
    // four slides by one until it matches.
    for (int i = 0; i + 3 < v.Size; ++i) {
      if (v[i].col != colour || v[i + 1].col != colour || v[i + 2].col != colour || v[i + 3].col != colour) continue;
      // Corners are expected in the order top left, top right, bottom right, bottom left. The last
      // comparison drops shapes without width.
      if (v[i].pos.y == v[i + 1].pos.y && v[i + 1].pos.x == v[i + 2].pos.x && v[i + 2].pos.y == v[i + 3].pos.y &&
          v[i + 3].pos.x == v[i].pos.x && v[i].pos.x < v[i + 1].pos.x) {
        out.emplace_back(v[i].pos, v[i + 2].pos);
        // Together with the loop's own increment this passes all four vertices, so a rectangle is
        // not counted twice.
        i += 3;
      }
    }
  }
  return out;
}

float gutter_of(std::vector<AxisTick> const& ticks) {
  // Below any real width, so that it still means "no label" after the loop.
  float widest = -1;
  for (auto const& t : ticks)
    if (t.label) widest = std::max(widest, measure_text(*t.label, 11.0f).x);
  // Mirrors the view's own gutter, which the tests need to aim the pointer: a widest label of 20
  // gives 30, while one of 14 or less gives 24, the same as no labels.
  return widest < 0 ? 24.0f : std::max(widest, 14.0f) + 10.0f;
}

// A harness with one undecorated window running a chart body each frame.
class ChartGui {
 public:
  explicit ChartGui(float width = 400.0f) : width_(width) {}

  template <class Body>
  void frame(Body&& body) {
    gui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width_, 880));
      ImGui::Begin("charts", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      // Taken before the body moves the cursor, as the plot rectangles are worked out from this
      // corner and width.
      origin = ImGui::GetCursorScreenPos();
      avail = ImGui::GetContentRegionAvail().x;
      body();
      // Cleared each frame, so a text found here was painted in the latest one.
      texts.clear();
      for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
      end_window();
    });
  }

  // The histogram's plot rectangle for data whose largest count is `top`.
  ImRect histogram_plot(std::uint64_t top) const {
    // Rests on origin and avail from the last frame, so at least one frame must have been drawn.
    // The gutter comes first because the height depends on the width it leaves.
    float const g = gutter_of(count_ticks(top));
    float const h = histogram_plot_height(avail, g);
    return ImRect(ImVec2(origin.x + g, origin.y + 22), ImVec2(origin.x + avail - 4, origin.y + 22 + h));
  }

  test::GuiHarness gui{ImVec2(1000, 900)};
  std::string texts;  // painted in the last frame, one a line
  ImVec2 origin;
  float avail = 0;

 private:
  float width_;
};

// Presses at `from`, drags to `to` and releases; the view's result in the
// release frame.
std::optional<BrushRange> drag_histogram(ChartGui& g, ChartData const& data, float from, float to) {
  // Every frame overwrites this, so a range reported too early fails the checks below and what is
  // returned comes from the release frame alone.
  std::optional<BrushRange> out;
  auto draw = [&] { out = histogram_view(data); };
  g.frame(draw);  // places the plot
  // The floor of 1 follows the view, which labels an all-zero histogram as if its top were 1. The
  // counts must not be empty, since the largest is dereferenced.
  ImRect const plot = g.histogram_plot(std::max<std::uint64_t>(*std::max_element(data.counts.begin(), data.counts.end()), 1));
  float const y = plot.GetCenter().y;
  // The ends of the drag are fractions of the plot's width, 0 at the left edge and 1 at the right.
  g.gui.move(ImVec2(plot.Min.x + from * plot.GetWidth(), y));
  // The pointer rests over the plot before the button goes down, so the press starts on a plot
  // that is already hovered.
  g.frame(draw);
  g.frame(draw);
  g.gui.press();
  g.frame(draw);
  EXPECT_FALSE(out);
  g.gui.move(ImVec2(plot.Min.x + to * plot.GetWidth(), y));
  g.frame(draw);
  EXPECT_FALSE(out);
  g.gui.release();
  g.frame(draw);
  return out;
}

TEST(HistogramView, BrushSnapsOutwardToBinEdges) {
  auto const data = whole_histogram();
  struct Case {
    char const* what;
    float from, to;
    std::optional<BrushRange> range;
  };
  // Each bin takes a tenth of the width. For 0.33 to 0.55 the lower end goes down to 0.3 and the
  // upper up to 0.6, which on an axis from -0.5 to 9.5 is 2.5 to 5.5. The direction of the drag
  // makes no difference.
  Case const cases[] = {
      {"inside one bin", 0.33f, 0.37f, BrushRange{2.5, 3.5}},
      {"bin 3 to bin 5", 0.33f, 0.55f, BrushRange{2.5, 5.5}},
      {"backwards from bin 5 to bin 3", 0.55f, 0.33f, BrushRange{2.5, 5.5}},
      {"beyond both ends", 0.0f, 1.0f, BrushRange{-0.5, 9.5}},
  };
  for (auto const& c : cases) {
    // A new harness for each case keeps pointer and brush state from carrying over.
    ChartGui g;
    auto const got = drag_histogram(g, data, c.from, c.to);
    // All cases expect a range, and this must stop the test before the dereferences below if none
    // came.
    ASSERT_EQ(got.has_value(), c.range.has_value()) << c.what;
    EXPECT_NEAR(got->lo, c.range->lo, 1e-5) << c.what;
    EXPECT_NEAR(got->hi, c.range->hi, 1e-5) << c.what;
  }
}

TEST(HistogramView, AnEmptySnappedBandChangesNothing) {
  // Equal bins over 0..1: a press and release on the plot's left edge spans no bin.
  ChartData d;
  d.x = {"prop:score", 0.0, 1.0, false, false};
  for (int i = 0; i <= 4; ++i) d.edges.push_back(i / 4.0);
  d.counts = {1, 2, 3, 4};
  d.set_counts = {0, 0, 0, 0};
  ChartGui g;
  // Fraction 0 lies exactly on the first edge, so rounding down and rounding up meet there and no
  // range is returned.
  EXPECT_FALSE(drag_histogram(g, d, 0.0f, 0.0f));
  auto const ef = edge_fractions(d);
  // The results are edge indices. 0.5 is edge 2 itself and gives an empty band, 0.6 goes up to
  // edge 3 at 0.75, and 0.1 lies inside bin 0, so even a click without a drag takes that whole
  // bin.
  EXPECT_EQ(snap_to_edges(ef, 0.5f, 0.5f), (std::pair<std::size_t, std::size_t>{2, 2}));
  EXPECT_EQ(snap_to_edges(ef, 0.5f, 0.6f), (std::pair<std::size_t, std::size_t>{2, 3}));
  EXPECT_EQ(snap_to_edges(ef, 0.1f, 0.1f), (std::pair<std::size_t, std::size_t>{0, 1}));
}

TEST(HistogramView, BarsHoverAndAllZeroCounts) {
  auto data = whole_histogram();
  ChartGui g;
  g.frame([&] { histogram_view(data); });
  // Nine bars (bin 0 is empty) in the colour without a node set.
  auto bars = filled_rects(g.gui.draw_data(), IM_COL32(255, 255, 255, 110));
  // A count of zero draws no rectangle at all, so the first bar found is bin 1's and the last is
  // bin 9's.
  ASSERT_EQ(bars.size(), 9u);
  ImRect const plot = g.histogram_plot(9);
  EXPECT_NEAR(bars.back().Max.y, plot.Max.y, 1e-3);
  EXPECT_NEAR(bars.back().Min.y, plot.Min.y, 1e-3);  // the largest count reaches the top
  // Heights follow the square root of the count's share of the largest: one node of nine reaches a
  // third of the plot.
  EXPECT_NEAR(bars.front().Min.y, plot.Max.y - std::sqrt(1.0f / 9.0f) * plot.GetHeight(), 1e-3);

  // Hovering bin 4 brightens it.
  g.gui.move(ImVec2(plot.Min.x + 0.45f * plot.GetWidth(), plot.GetCenter().y));
  // The pointer is at 0.45 of the width, the middle of bin 4, which spans 0.4 to 0.5.
  g.frame([&] { histogram_view(data); });
  g.frame([&] { histogram_view(data); });
  EXPECT_EQ(filled_rects(g.gui.draw_data(), IM_COL32(255, 255, 255, 190)).size(), 1u);

  // A node set dims the bars and adds its line.
  data.set_counts[3] = 2;
  // Two nodes in one bin's set count are enough to change the colour of all the bars.
  g.frame([&] { histogram_view(data); });
  // Eight rather than nine, because the pointer still rests on bin 4 and that bar keeps its hover
  // colour.
  EXPECT_EQ(filled_rects(g.gui.draw_data(), IM_COL32(255, 255, 255, 60)).size(), 8u);

  ChartData zero = whole_histogram();
  zero.counts.assign(10, 0);
  ChartGui z;
  z.frame([&] { histogram_view(zero); });
  // The three alphas are those of a plain bar, a bar dimmed by a node set and a hovered bar.
  for (std::uint8_t alpha : {110, 60, 190}) EXPECT_TRUE(filled_rects(z.gui.draw_data(), IM_COL32(255, 255, 255, alpha)).empty());
  // The largest count is taken as at least 1, which keeps the scale from dividing by zero and
  // leaves one tick at the top.
  EXPECT_EQ(count_ticks(0), (std::vector<AxisTick>{{"1", 1.0f, true}}));
  EXPECT_EQ(histogram_hover_text(zero, 3), "3: 0 nodes");
}

// Ticks share the bars' square-root scale: the label 2 under a largest count of 10 stands at
// sqrt(0.2), about 0.45 of the height.
TEST(HistogramView, CountTicksDropRepeats) {
  // 10: 0.9 -> none, 3.6 -> 2, 10 -> 10.
  EXPECT_EQ(count_ticks(10), (std::vector<AxisTick>{{"2", static_cast<float>(std::sqrt(0.2)), true},
                                                    {"10", 1.0f, true}}));
  // 3: 0.27 and 1.08 both round down to 1 -> one tick 1, then 3 -> 2.
  auto const three = count_ticks(3);
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0].label, "1");
  EXPECT_EQ(three[1].label, "2");
}

TEST(HistogramView, HoverTexts) {
  auto data = whole_histogram();
  ChartData wide = data;
  // Bin 1 runs from 2.5 to 5.5 and so holds the whole numbers 3, 4 and 5; the text names the first
  // and last of them instead of the edges.
  wide.edges = {-0.5, 2.5, 5.5, 9.5};
  wide.counts = {3, 12345, 30};
  wide.set_counts = {0, 0, 0};
  ChartData real;
  real.x = {"prop:score", 0.0, 1.0, false, false};
  real.edges = {0.0, 0.25, 0.5};
  real.counts = {1, 2};
  // One node in bin 1 is enough to add the set's part to the text of every bin, so bin 0 reads "0
  // in the set".
  real.set_counts = {0, 1};
  ChartData log = data;
  log.x.log = true;
  log.x.integer = true;
  // On a log axis the edges are base-ten exponents. Bin 2 goes back to 2.5 and 3.5, which enclose
  // only the 3.
  log.edges = {std::log10(0.5), std::log10(1.5), std::log10(2.5), std::log10(3.5)};
  log.counts = {1, 2, 3};
  log.set_counts = {0, 0, 0};
  struct Case {
    ChartData const* data;
    std::size_t bin;
    char const* text;
  };
  Case const cases[] = {
      {&data, 3, "3: 3 nodes"},
      {&wide, 1, "3 \u2013 5: 12\u2009345 nodes"},
      {&real, 0, "0 \u2013 0.25: 1 node, 0 in the set"},
      {&real, 1, "0.25 \u2013 0.5: 2 nodes, 1 in the set"},
      {&log, 2, "3: 3 nodes"},
  };
  for (auto const& c : cases) EXPECT_EQ(histogram_hover_text(*c.data, c.bin), c.text);
}

// All eight combinations: Ctrl wins over Alt and Alt over Shift, so several keys held together act
// as the strongest one.
TEST(ChartBrush, ModifierTable) {
  struct Case {
    bool ctrl, alt, shift;
    Op op;
  };
  Case const cases[] = {
      {false, false, false, Op::Replace}, {true, false, false, Op::Add},    {false, true, false, Op::Sub},
      {false, false, true, Op::Intersect}, {true, true, false, Op::Add},    {true, false, true, Op::Add},
      {false, true, true, Op::Sub},       {true, true, true, Op::Add},
  };
  for (auto const& c : cases) EXPECT_EQ(brush_mode(c.ctrl, c.alt, c.shift), c.op) << c.ctrl << c.alt << c.shift;
}

// State for the tests that need a dataset or an apply step. Spawned jobs are only counted, so a
// test that wants chart data computes or builds it itself and stores it where the view looks.
class ChartViews : public testing::ChartBundles {
 protected:
  void SetUp() override {
    ChartBundles::SetUp();
    test::TestHome::get().reset();
    state_ = std::make_unique<AppState>(no_resources());
    state_->job_list.set_spawner([this](std::string, std::function<void()>, FaultHandler) -> core::Status {
      ++spawned_;
      return {};
    });
  }
  void open(store::DatasetHandle ds) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(ds);
    state_->workspace = std::move(ws);
  }
  std::unique_ptr<AppState> state_;
  int spawned_ = 0;
};

TEST_F(ChartViews, ABrushWithoutADatasetIsNoticed) {
  std::pair<std::string, BrushRange> const ranges[] = {{"in-degree", {1, 2}}};
  apply_brush(*state_, ranges, Op::Replace);
  ASSERT_EQ(state_->notices.size(), 1u);
  EXPECT_EQ(state_->notices[0].text, "brush: no dataset is open");
  EXPECT_TRUE(state_->notices[0].is_error);
}

TEST_F(ChartViews, LogDegreeBrushSelectsDegreesThreeToFive) {
  open(degree_ladder());  // nodes 0..9 with in-degrees 1..10
  auto data = compute_chart_data(*state_->workspace->dataset, std::vector<AxisSpec>{{"in-degree", true}}, {}, "k");
  ASSERT_TRUE(data);
  // Where the bin edges fall across the plot. On a log axis the bins of whole degrees differ in
  // width, so the drag is aimed by these fractions and not by equal steps.
  auto const ef = edge_fractions(*data);
  // From the middle of the bin of degree 3 to the middle of that of degree 5, Ctrl held.
  ChartGui g;
  g.gui.hold_ctrl(true);
  // The lowest degree is 1, so bin 2 holds degree 3 and bin 4 holds degree 5.
  float const from = (ef[2] + ef[3]) / 2, to = (ef[4] + ef[5]) / 2;
  auto const range = drag_histogram(g, *data, from, to);
  ASSERT_TRUE(range);
  // The view hands back degrees, not exponents, so the range can go to apply_brush as it is.
  EXPECT_NEAR(range->lo, 2.5, 1e-4);
  EXPECT_NEAR(range->hi, 5.5, 1e-4);
  std::pair<std::string, BrushRange> const ranges[] = {{data->x.key, *range}};
  // current_brush_mode() takes no argument and reads the keys of the current ImGui context, so
  // that has to be the harness's, where Ctrl is held.
  ImGui::SetCurrentContext(g.gui.context());
  apply_brush(*state_, ranges, current_brush_mode());
  auto const& ws = *state_->workspace;
  ASSERT_TRUE(ws.node_set);
  // Node i has in-degree i + 1, so degrees 3 to 5 are nodes 2 to 4. With no earlier set, adding
  // gives just the brushed nodes.
  EXPECT_EQ(test::members(*ws.node_set), (std::vector<std::uint32_t>{2, 3, 4}));
  ASSERT_EQ(ws.node_set_steps.size(), 1u);
  EXPECT_EQ(ws.node_set_steps[0].op, Op::Add);
  auto const* terms = std::get_if<script::RangeSource>(&ws.node_set_steps[0].source);
  ASSERT_TRUE(terms);
  ASSERT_EQ(terms->terms.size(), 1u);
  // The step stores the condition's word for the field, not the chart's key "in-degree".
  EXPECT_EQ(terms->terms[0].field, "indeg");
}

TEST_F(ChartViews, ABrushOnAPropertyNamedLikeADegreeOrAResultSelectsByTheProperty) {
  // Every word a condition reads as something other than a property, as a
  // property's name, on a directed and an undirected dataset.
  std::string const names[] = {"degree", "indeg", "outdeg", "in-degree", "out-degree", "analysis:pagerank",
                               "prop:x", "none", "plain"};
  for (bool const directed : {true, false}) {
    for (std::string const& name : names) {
      SCOPED_TRACE(fmt::format("{} ({})", name, directed ? "directed" : "undirected"));
      open(ladder_with_property(name, directed));
      std::vector<std::string> const choices = chart_axis_choices(*state_);
      // The prefix goes on even if the name already looks like a key: the property "prop:x"
      // becomes "prop:prop:x".
      std::string const key = "prop:" + name;
      ASSERT_NE(std::find(choices.begin(), choices.end(), key), choices.end());
      // 11.5 ... 15.5 holds the property values 12 ... 15: nodes 4 ... 7.
      std::pair<std::string, BrushRange> const ranges[] = {{key, {11.5, 15.5}}};
      // The state is shared by all the names, so a notice left by one would be blamed on the next.
      state_->notices.clear();
      apply_brush(*state_, ranges, Op::Replace);
      for (auto const& n : state_->notices) ADD_FAILURE() << n.text;
      auto const& ws = *state_->workspace;
      ASSERT_TRUE(ws.node_set);
      EXPECT_EQ(test::members(*ws.node_set), (std::vector<std::uint32_t>{4, 5, 6, 7}));
      // The recorded step reads back as the same property when replayed.
      ASSERT_EQ(ws.node_set_steps.size(), 1u);
      auto const* range = std::get_if<script::RangeSource>(&ws.node_set_steps[0].source);
      ASSERT_TRUE(range);
      ASSERT_EQ(range->terms.size(), 1u);
      // Reading the stored text back shows that it names the property itself, even for a word such
      // as "indeg" that has a meaning of its own.
      EXPECT_EQ(render::parse_predicate_field(range->terms[0].field),
                (render::Field{render::Field::Kind::Prop, name}));
    }
  }
}

TEST_F(ChartViews, ScatterplotPlaceholderCellsAndSwap) {
  open(degree_ladder());
  auto& charts = state_->charts;
  // Only X is made linear, so the two flags differ and the swap further down can be seen in them.
  charts.x_log = false;
  ChartGui g(340);
  g.frame([&] { scatterplot_view(*state_); });
  EXPECT_EQ(spawned_, 1);  // the request
  EXPECT_NE(g.texts.find("Binning\u2026"), std::string::npos) << g.texts;

  // Data of the current key: two cells of a whole-number X axis.
  ChartData d;
  // Built by the same function as the view's request; with any other key the view would treat the
  // data as stale and ask again.
  d.key = current_chart_key(*state_, std::vector<AxisSpec>{{charts.scatter_x, charts.x_log}, {charts.scatter_y, charts.y_log}});
  d.x = {charts.scatter_x, -0.5, 10.5, false, true};
  d.y = ChartAxis{charts.scatter_y, 0.0, 1.0, true, false};
  d.counts.assign(kGridSide * kGridSide, 0);
  d.set_counts = d.counts;
  // Cells are stored row by row, 128 to a row: index 10 is column 10 of row 0, and 3 * 128 + 20 is
  // column 20 of row 3.
  d.counts[10] = 4;
  d.counts[3 * 128 + 20] = 1;
  // Unlike the 5 nodes in the cells, so the "11 nodes" found below must come from the total and
  // not from a sum.
  d.total = 11;
  charts.chart_data[1] = std::make_shared<ChartData const>(d);
  // No job ran to clear the request, so the test does what a delivery would leave behind.
  charts.pending_keys.clear();
  g.frame([&] { scatterplot_view(*state_); });
  EXPECT_EQ(spawned_, 1);  // held data answers the request
  auto const brightest = filled_rects(g.gui.draw_data(), IM_COL32(205, 205, 205, 255));
  // Only the cell with the largest count gets this grey; the one with a single node is drawn in
  // another colour.
  ASSERT_EQ(brightest.size(), 1u);
  EXPECT_FLOAT_EQ(brightest[0].GetWidth(), 4.5f);  // cells of 300 / 128 drawn wider
  EXPECT_NE(g.texts.find("11 nodes"), std::string::npos) << g.texts;

  // The swap button in the top-right corner.
  ImVec2 const swap(g.origin.x + g.avail - 12, g.origin.y + 9);
  g.gui.move(swap);
  // Move, press and release each get a frame of their own, so the button sees them as separate
  // steps of a click.
  g.frame([&] { scatterplot_view(*state_); });
  g.gui.press();
  g.frame([&] { scatterplot_view(*state_); });
  g.gui.release();
  g.frame([&] { scatterplot_view(*state_); });
  EXPECT_EQ(charts.scatter_x, "out-degree");
  EXPECT_EQ(charts.scatter_y, "in-degree");
  // The log flags travel with their fields: in-degree was linear on X and is now linear on Y.
  EXPECT_TRUE(charts.x_log);
  EXPECT_FALSE(charts.y_log);
  EXPECT_EQ(charts.chart_data[1]->key, d.key);  // the old data stays until the swapped job delivers
}

TEST_F(ChartViews, ScatterBrushMakesBothRangesTheNodeSet) {
  // Nodes 0..9: in-degree i + 1 and out-degree 0; node 10: in-degree 0 and out-degree 55.
  open(degree_ladder());
  auto& charts = state_->charts;
  charts.x_log = charts.y_log = false;
  std::vector<AxisSpec> const axes{{"in-degree", false}, {"out-degree", false}};
  auto data = compute_chart_data(*state_->workspace->dataset, axes, {}, current_chart_key(*state_, axes));
  ASSERT_TRUE(data);
  charts.chart_data[1] = std::make_shared<ChartData const>(*data);

  ChartGui g(360);
  auto draw = [&] { scatterplot_view(*state_); };
  g.frame(draw);
  // The stored data carries the current key, so drawing it asks for no job.
  ASSERT_EQ(spawned_, 0);
  // A drag from near the plot's left edge halfway up (the Y labels need a
  // gutter of 24) to beyond its bottom-right corner brushes every in-degree
  // and the lower half of the out-degrees.
  float const top = g.origin.y + 22, height = scatter_plot_height(g.avail, 24);
  g.gui.move(ImVec2(g.origin.x + 24 + 1, top + height * 0.5f));
  g.frame(draw);
  g.gui.press();
  g.frame(draw);
  // The pointer leaves the plot on both sides, and the brush is held to the plot's edges. This is
  // why three of the range's ends can be compared exactly with the axis limits below.
  g.gui.move(ImVec2(g.origin.x + g.avail + 50, top + height + 50));
  g.frame(draw);
  g.gui.release();
  g.frame(draw);

  // Unlike histogram_view, which returns its range to the caller, scatterplot_view applies the
  // brush to the state itself on release.
  auto const& ws = *state_->workspace;
  ASSERT_EQ(ws.node_set_steps.size(), 1u) << (state_->notices.empty() ? "" : state_->notices.back().text);
  auto const* range = std::get_if<script::RangeSource>(&ws.node_set_steps[0].source);
  ASSERT_TRUE(range);
  ASSERT_EQ(range->terms.size(), 2u);
  EXPECT_EQ(range->terms[0].field, "indeg");
  EXPECT_EQ(range->terms[1].field, "outdeg");
  EXPECT_DOUBLE_EQ(range->terms[0].lo, data->x.lo);
  EXPECT_DOUBLE_EQ(range->terms[0].hi, data->x.hi);
  EXPECT_DOUBLE_EQ(range->terms[1].lo, data->y->lo);
  EXPECT_LT(range->terms[1].hi, 55.0);
  // Node 10 has in-degree 0, which lies within the X range, so only the out-degree term keeps it
  // out: a node must meet both terms.
  EXPECT_EQ(test::members(*ws.node_set), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(ChartSizes, PlotHeightLimitsAndCellSizes) {
  struct Case {
    float width;
    float hist, scatter;
  };
  // With a gutter of 24, a width of 100 leaves 76, whose 0.42 and 0.78 shares, about 32 and 59,
  // are raised to the minimums 110 and 180. At 600 the histogram's 242 is cut to 220 while the
  // scatterplot's 449 stands; at 2000 both are cut.
  Case const cases[] = {
      {100, 110, 180}, {300, (300 - 24) * 0.42f, (300 - 24) * 0.78f}, {600, 220, (600 - 24) * 0.78f}, {2000, 220, 520}};
  for (auto const& c : cases) {
    EXPECT_FLOAT_EQ(histogram_plot_height(c.width, 24), c.hist) << c.width;
    EXPECT_FLOAT_EQ(scatter_plot_height(c.width, 24), c.scatter) << c.width;
  }
  ChartData d;
  d.x.integer = true;
  d.y = ChartAxis{};
  // 300 / 128 is about 2.3, too narrow for whole numbers that leave gaps between columns, so an
  // integer axis widens the cell to 4.5. The Y axis here is not an integer one and keeps the plain
  // size.
  EXPECT_EQ(scatter_cell_size(d, 300, 300).x, 4.5f);
  EXPECT_FLOAT_EQ(scatter_cell_size(d, 300, 300).y, 300.0f / 128);
  d.x.integer = false;
  EXPECT_FLOAT_EQ(scatter_cell_size(d, 1280, 300).x, 10.0f);
}

TEST(ScatterReadout, CellTexts) {
  ChartData d;
  d.y = ChartAxis{};
  d.counts.assign(kGridSide * kGridSide, 0);
  d.set_counts = d.counts;
  // The text takes column before row, while the index is row times 128 plus column: column 7 of
  // row 5.
  d.counts[5 * 128 + 7] = 1234;
  EXPECT_EQ(scatter_cell_text(d, 7, 5), "1\u2009234 nodes in this cell");
  // An empty cell gives an empty text rather than "0 nodes".
  EXPECT_EQ(scatter_cell_text(d, 8, 5), "");
  // The node lies in cell 0, not in the one read, yet its presence adds the set's part to other
  // cells' texts too.
  d.set_counts[0] = 1;
  EXPECT_EQ(scatter_cell_text(d, 7, 5), "1\u2009234 nodes in this cell, 0 in the set");
}

}  // namespace
}  // namespace orbel::app::charts
