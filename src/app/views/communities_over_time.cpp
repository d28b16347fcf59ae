// Communities over time. The bars' counts and the flows of a slice pair are
// each one pass over the nodes, in fixed pieces on the shared pool with a
// counter table per piece merged in piece order (identical for any thread
// count); a label's bar is looked up in a dense table. The chart never draws
// more than 13 bars per slice, so drawing does not depend on the graph size.
#include "app/views/communities_over_time.hpp"
#include "app/kit/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "app/kit/facade.hpp"
#include "app/lists/panel_lists.hpp"
#include "app/lists/view_orders.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/node_sets.hpp"
#include "app/kit/text_looks.hpp"
#include "app/views/flow_view.hpp"
#include "core/pool.hpp"
#include "render/palette.hpp"
#include "store/failure_words.hpp"

namespace orbel::app::views {
namespace {

constexpr float kBarWidth = 16.0f;
// The gap is a fixed number of pixels and does not scale with the member counts, so
// over_time_geometry sets room aside for it.
constexpr float kBarGap = 3.0f;
constexpr ImU32 kRestGrey = IM_COL32(110, 110, 110, 255);
constexpr ImU32 kSliceLabelGrey = IM_COL32(200, 200, 200, 255);
constexpr char const* kCaption =
    "Bars: the 12 largest communities of each slice (grey: the rest). Ribbons: members moving between consecutive "
    "slices. Colour follows a community while most of its members stay together; events and their significance "
    "are in the `temporal` result's events table.";

// Pieces of the node range: the split depends on the size alone, and counts
// are integers, so the merged result is the same for any thread count.
std::size_t pieces_for(std::size_t n) { return std::clamp<std::size_t>(n / (1 << 16), 1, 64); }

// Labels below this are counted and looked up in dense tables; larger ones
// (a column that does not number its communities from 0) through a hash map.
constexpr std::uint32_t kDenseLabels = 1u << 22;

// The result sizes the dense tables. Nodes without a community are skipped, as their marker is no
// label; an empty column, or one holding only such nodes, gives 0.
std::uint32_t largest_label(std::span<std::uint32_t const> labels) {
  std::size_t const pieces = pieces_for(labels.size());
  // One slot per piece: a piece writes its own slot alone, so no lock is needed and the maximum is
  // taken once the pieces are done.
  std::vector<std::uint32_t> largest(pieces, 0);
  core::parallel_pieces(labels.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::uint32_t m = 0;
    for (std::size_t v = lo; v < hi; ++v)
      if (labels[v] != kNoCommunity) m = std::max(m, labels[v]);
    largest[p] = m;
  });
  return largest.empty() ? 0 : *std::max_element(largest.begin(), largest.end());
}

// Label -> bar index of one slice; labels not kept map to the rest bar when
// there is one.
class BarLookup {
 public:
  // Stands for "no bar", so bar indices have to stay below it; the few bars of a slice are far
  // from that.
  static constexpr std::uint16_t kNoBar = 0xFFFF;

  // The rest bar has to be found before the table is filled: the table starts with rest in each
  // cell, then the kept bars overwrite theirs. Filling in one pass would leave labels outside the
  // kept bars without their grey bar.
  BarLookup(std::span<SliceBar const> bars, std::uint32_t largest) {
    std::uint16_t rest = kNoBar;
    for (std::size_t i = 0; i < bars.size(); ++i)
      if (bars[i].label == kRestBar) rest = static_cast<std::uint16_t>(i);
    rest_ = rest;
    // One cell more than the largest label, so that label itself has a place. For larger labels
    // the table stays empty and the kept bars go to the map.
    if (largest < kDenseLabels) dense_.assign(std::size_t{largest} + 1, rest);
    for (std::size_t i = 0; i < bars.size(); ++i) {
      if (bars[i].label == kRestBar) continue;
      std::uint32_t const label = community_label(bars[i].label);
      if (!dense_.empty() && label < dense_.size()) dense_[label] = static_cast<std::uint16_t>(i);
      else kept_.emplace(label, static_cast<std::uint16_t>(i));
    }
  }
  // The missing-community marker is tested first, or it would fall through to the rest bar and be
  // counted as a member. After that the table answers, then the map, and a label found in neither
  // belongs to the rest.
  std::uint16_t bar_of(std::uint32_t label) const {
    if (label == kNoCommunity) return kNoBar;
    if (label < dense_.size()) return dense_[label];
    if (auto it = kept_.find(label); it != kept_.end()) return it->second;
    return rest_;
  }

 private:
  std::vector<std::uint16_t> dense_;
  std::unordered_map<std::uint32_t, std::uint16_t> kept_;
  std::uint16_t rest_ = kNoBar;
};

bool is_slice_column(std::string_view name) { return name.size() > 4 && name.starts_with("slice"); }

// Bars, flows and colours; none once `cancel` is seen set between slices.
std::optional<CommunitiesOverTime> record_of(std::span<std::vector<std::uint32_t> const> slices,
                                             core::CancelFlag const* cancel) {
  // Bars of all slices come first because a flow needs the bars at both of its ends; colours come
  // last because they follow the flows.
  CommunitiesOverTime record;
  for (auto const& labels : slices) {
    if (core::cancel_requested(cancel)) return std::nullopt;
    record.bars.push_back(slice_bars(labels));
  }
  // Written as s + 1 < size, since size() - 1 would wrap round for an empty list. For n slices
  // there are n - 1 flow lists, and flows[s] leads from slice s to s + 1.
  for (std::size_t s = 0; s + 1 < slices.size(); ++s) {
    if (core::cancel_requested(cancel)) return std::nullopt;
    record.flows.push_back(slice_flows(slices[s], record.bars[s], slices[s + 1], record.bars[s + 1]));
  }
  record.colours = track_colours(record.bars, record.flows);
  return record;
}

}  // namespace

// Counts the members per label, orders the counts and folds those past the kept number into one
// rest bar. The position of a bar in the result is its identity from here on: flows, colours and
// rectangles refer to it by index.
std::vector<SliceBar> slice_bars(std::span<std::uint32_t const> labels) {
  std::vector<lists::CodeCount> pairs;
  std::uint32_t const largest = largest_label(labels);
  // Each piece has a table of its own, so the cost is labels times pieces. A million nodes make 15
  // pieces; with 1000 labels that is 15000 cells, below the limit of 1048576, so dense counting is
  // used.
  std::size_t const pieces = pieces_for(labels.size());
  // Dense counting while the per-piece tables stay within the label column's size.
  if (largest < kDenseLabels && (std::size_t{largest} + 1) * pieces <= std::max<std::size_t>(labels.size(), 1 << 20)) {
    std::vector<std::vector<std::uint64_t>> parts(pieces);
    core::parallel_pieces(labels.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      auto& counts = parts[p];
      // Allocated inside the piece, so the tables are cleared in parallel too.
      counts.assign(std::size_t{largest} + 1, 0);
      for (std::size_t v = lo; v < hi; ++v)
        if (labels[v] != kNoCommunity) ++counts[labels[v]];
    });
    std::vector<std::uint64_t> counts(std::size_t{largest} + 1, 0);
    for (auto const& part : parts)
      for (std::size_t l = 0; l < part.size(); ++l) counts[l] += part[l];
    for (std::size_t l = 0; l < counts.size(); ++l)
      if (counts[l] > 0) pairs.push_back({static_cast<std::uint32_t>(l), counts[l]});
  } else {
    // This path runs on one thread, so there is a single map. It yields its pairs in no fixed
    // order; the sort after the branches decides which of them become bars.
    std::unordered_map<std::uint32_t, std::uint64_t> counts;
    for (std::uint32_t l : labels)
      if (l != kNoCommunity) ++counts[l];
    for (auto const& [l, c] : counts) pairs.push_back({l, c});
  }
  lists::order_code_counts(pairs);
  std::vector<SliceBar> bars;
  std::uint64_t rest = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // The label is stored as a signed number in the same field that marks the rest bar;
    // community_label is used to turn it back before it is compared or shown.
    if (i < kSliceBarsKept) bars.push_back({static_cast<std::int32_t>(pairs[i].code), pairs[i].count});
    else rest += pairs[i].count;
  }
  // Left out when nothing remains, so a slice with few communities has no grey bar. When present
  // it is the last bar.
  if (rest > 0) bars.push_back({kRestBar, rest});
  return bars;
}

// Counts nodes per pair of bars in a flat table with one row per source bar. A node without a
// community in either slice is left out, so the flows leaving a bar may add up to less than its
// members, but not to more.
std::vector<SliceFlow> slice_flows(std::span<std::uint32_t const> a, std::span<SliceBar const> bars_a,
                                   std::span<std::uint32_t const> b, std::span<SliceBar const> bars_b) {
  BarLookup const from(bars_a, largest_label(a)), to(bars_b, largest_label(b));
  // The two columns are paired by node index; where one is longer, its tail is ignored.
  std::size_t const n = std::min(a.size(), b.size());
  std::size_t const width = bars_b.size();
  std::size_t const cells = bars_a.size() * width;
  std::size_t const pieces = pieces_for(n);
  std::vector<std::vector<std::uint64_t>> parts(pieces);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    auto& counts = parts[p];
    counts.assign(cells, 0);
    for (std::size_t v = lo; v < hi; ++v) {
      std::uint16_t const f = from.bar_of(a[v]);
      if (f == BarLookup::kNoBar) continue;
      std::uint16_t const t = to.bar_of(b[v]);
      if (t == BarLookup::kNoBar) continue;
      // With 13 target bars, a move from bar 2 to bar 5 counts in cell 2 * 13 + 5 = 31; below, 31
      // / 13 = 2 and 31 % 13 = 5 give the pair back.
      ++counts[f * width + t];
    }
  });
  std::vector<std::uint64_t> counts(cells, 0);
  for (auto const& part : parts)
    for (std::size_t i = 0; i < cells; ++i) counts[i] += part[i];
  std::vector<SliceFlow> flows;
  // Flows come out by source bar, then target bar. The tie rule in track_colours and the stacking
  // of the ribbons both lean on this order. With no target bars there are no cells, so the
  // division by width is not reached.
  for (std::size_t i = 0; i < cells; ++i)
    if (counts[i] > 0) flows.push_back({i / width, i % width, counts[i]});
  return flows;
}

// Colour ids are handed down from slice to slice: a bar takes the id of the bar that sent it most
// members, if that flow is at least half of the bar, and a fresh id otherwise. When a community
// splits, both parts can take the same id, so ids are not unique within a slice.
std::vector<std::vector<std::uint64_t>> track_colours(std::span<std::vector<SliceBar> const> bars,
                                                      std::span<std::vector<SliceFlow> const> flows) {
  std::vector<std::vector<std::uint64_t>> colours(bars.size());
  std::uint64_t next = 0;
  for (std::size_t s = 0; s < bars.size(); ++s) {
    auto& ids = colours[s];
    ids.resize(bars[s].size());
    if (s == 0) {
      for (std::size_t k = 0; k < bars[s].size(); ++k) ids[k] = next++;
      continue;
    }
    // A missing flow list counts as no incoming members, so the bars of that slice all get fresh
    // ids.
    std::span<SliceFlow const> incoming = s - 1 < flows.size() ? std::span(flows[s - 1]) : std::span<SliceFlow const>();
    for (std::size_t k = 0; k < bars[s].size(); ++k) {
      std::optional<SliceFlow> best;
      // The rest bar is a mixture, so it neither inherits an id nor, by the test on the source
      // below, passes one on.
      if (bars[s][k].label != kRestBar) {
        for (auto const& f : incoming) {
          if (f.to != k || f.from >= bars[s - 1].size() || bars[s - 1][f.from].label == kRestBar) continue;
          // Later flows (higher source bars) win ties.
          if (!best || f.members >= best->members) best = f;
        }
      }
      // Doubling avoids a fraction: for a bar of 100 members a flow of 50 keeps the colour and one
      // of 49 does not.
      if (best && 2 * best->members >= bars[s][k].members) ids[k] = colours[s - 1][best->from];
      else ids[k] = next++;
    }
  }
  return colours;
}

CommunitiesOverTime communities_from_slices(std::span<std::vector<std::uint32_t> const> slices) {
  // The dereference rests on a null flag not reading as a cancel, which is the one way record_of
  // returns nothing.
  return *record_of(slices, nullptr);
}

// Reads the slice columns of the stored result one by one, checks them, and hands them to
// record_of. Failures come back as text to show; a cancel comes back as kOverTimeCancelled, so a
// caller can tell it from a failure.
std::expected<CommunitiesOverTime, std::string> track_communities_over_time(store::Dataset const& dataset,
                                                                           core::MemoryBudget const* budget,
                                                                           core::CancelFlag const* cancel) {
  auto meta = analysis::load_result_meta(dataset, "temporal");
  if (!meta) return std::unexpected(store::failure_words(meta.error()));
  std::size_t const s = static_cast<std::size_t>(std::count_if(
      meta->columns.begin(), meta->columns.end(), [](analysis::ColumnMeta const& c) { return is_slice_column(c.name); }));
  // Every slice's labels are held at once, and the column being read is a
  // copy of up to 8 bytes per value until it is converted.
  core::MemoryReservation reservation;
  if (budget && s > 0) {
    // Four bytes per label and slice, plus the eight of the column being read: 7 slices take 36
    // bytes per node, or 36 MB for a million nodes.
    auto bytes = core::checked_array_bytes(dataset.node_count(), 4 * std::uint64_t{s} + 8, "slice labels");
    if (!bytes) return std::unexpected(store::failure_words(bytes.error()));
    auto reserved = budget->reserve(*bytes, "slice labels");
    if (!reserved) return std::unexpected(store::failure_words(reserved.error()));
    // Moved to the outer variable so that the reservation lasts as long as the slices, not just to
    // the end of this block.
    reservation = std::move(*reserved);
  }
  std::vector<std::vector<std::uint32_t>> slices;
  slices.reserve(s);
  // The names are built from the count, so the columns have to run from slice0 without a gap: with
  // slice0 and slice2 alone, the second round would ask for slice1.
  for (std::size_t i = 0; i < s; ++i) {
    if (core::cancel_requested(cancel)) return std::unexpected(std::string(kOverTimeCancelled));
    std::string const name = fmt::format("slice{}", i);
    auto column = analysis::load_result_column(dataset, "temporal", name);
    if (!column) return std::unexpected(store::failure_words(column.error()));
    auto labels = analysis::column_values_to_u32(std::move(column->values));
    if (!labels) return std::unexpected(fmt::format("`{}` does not hold community labels", name));
    // slice_flows pairs labels by node index and silently drops the longer tail, so a wrong length
    // has to be caught here.
    if (labels->size() != dataset.node_count())
      return std::unexpected(
          fmt::format("`{}` holds {} labels, the dataset has {} nodes", name, labels->size(), dataset.node_count()));
    slices.push_back(std::move(*labels));
  }
  auto built = record_of(slices, cancel);
  if (!built) return std::unexpected(std::string(kOverTimeCancelled));
  CommunitiesOverTime record = std::move(*built);
  // The labels are an extra: if the table is absent or cannot be loaded, the record goes out
  // without them and the axis shows slice numbers.
  if (std::find(meta->tables.begin(), meta->tables.end(), "slices") != meta->tables.end()) {
    if (auto tables = analysis::load_result_tables(dataset, "temporal")) {
      auto it = std::find_if(tables->begin(), tables->end(), [](analysis::Table const& t) { return t.name == "slices"; });
      if (it != tables->end()) record.slice_labels = lists::slice_labels(it->rows);
    }
  }
  return record;
}

// One scale serves all slices, taken from the slice with the most members, so heights can be
// compared across the chart. Drawing and hit testing both work from this result and therefore
// agree.
OverTimeGeometry over_time_geometry(CommunitiesOverTime const& record, ImRect area) {
  OverTimeGeometry g;
  std::size_t const s = record.bars.size();
  std::uint64_t largest = 0;
  for (auto const& bars : record.bars) {
    std::uint64_t total = 0;
    for (auto const& b : bars) total += b.members;
    largest = std::max(largest, total);
  }
  // Height is set aside for the margins and for the gaps: 13 bars have 12 gaps of 3, which makes
  // 36. In an area 320 high, a largest total of 1000 gives 0.254 per member, so 500 members are
  // 127 high. Without members the scale is 0 rather than a division by zero.
  g.scale = largest > 0 ? (area.GetHeight() - 30.0f - 36.0f) / static_cast<float>(largest) : 0.0f;
  // Bars start 30 in from the left and the last ends 30 before the right. In a width of 600, 524
  // is left to share: three slices start at 30, 292 and 554, and the last ends at 570.
  float const usable = area.GetWidth() - 60.0f - kBarWidth;
  // A single slice would divide by zero; with 1 it simply stands at the left margin.
  float const divisor = s > 1 ? static_cast<float>(s - 1) : 1.0f;
  for (std::size_t i = 0; i < s; ++i) {
    float const x = area.Min.x + 30.0f + static_cast<float>(i) * usable / divisor;
    g.column_x.push_back(x);
    auto& rects = g.bar_rects.emplace_back();
    auto& tops = g.bar_tops.emplace_back();
    float y = area.Min.y + 4.0f;
    for (auto const& b : record.bars[i]) {
      float const h = static_cast<float>(b.members) * g.scale;
      tops.push_back(y);
      // A tiny community is still drawn 1 high, so it can be seen. The next bar is placed by the
      // true height, which keeps the stack in step with the counts.
      rects.emplace_back(x, y, x + kBarWidth, std::max(y + h, y + 1.0f));
      y += h + kBarGap;
    }
  }
  return g;
}

std::optional<BarHit> over_time_hit(OverTimeGeometry const& geometry, ImVec2 pointer) {
  for (std::size_t i = 0; i < geometry.bar_rects.size(); ++i) {
    for (std::size_t k = 0; k < geometry.bar_rects[i].size(); ++k) {
      ImRect r = geometry.bar_rects[i][k];
      // The margin of 2 makes thin bars easier to hit. Bars are 3 apart, so the margins of
      // neighbours can overlap, and the upper one then wins as it is tested first.
      r.Expand(2.0f);
      if (r.Contains(pointer)) return BarHit{i, k};
    }
  }
  return std::nullopt;
}

ImU32 bar_colour(std::int32_t label, std::uint64_t colour_id) {
  if (label == kRestBar) return kRestGrey;
  static render::PaletteRamp const ramp = render::build_palette_ramp(render::Palette::Categorical);
  // The ids grow without limit while the ramp is read at 32 places, so ids 0 and 32 share a
  // colour.
  render::Rgba const c = ramp[colour_id % 32];
  return IM_COL32(channel_byte(c[0]), channel_byte(c[1]), channel_byte(c[2]), 255);
}

// Scales the channels by 0.35 to go with the alpha of 89, which is 0.35 * 255 rounded: a channel
// of 200 becomes 70. The values are premultiplied by then, hence the conversion at the end.
ImU32 ribbon_colour(ImU32 bar) {
  auto faded = [&](int shift) {
    return static_cast<std::uint8_t>(std::lround(static_cast<double>((bar >> shift) & 0xffu) * 0.35));
  };
  return straight_from_premultiplied(faded(IM_COL32_R_SHIFT), faded(IM_COL32_G_SHIFT), faded(IM_COL32_B_SHIFT), 89);
}

std::expected<void, std::string> select_slice_community(AppState& state, std::size_t slice, std::int32_t label) {
  // The rest bar stands for many communities and has no label to select by, so it counts as
  // success with nothing done. Community 7 of slice 2 becomes the condition
  // "analysis:temporal/slice2" = "7".
  if (label == kRestBar) return {};
  return apply_node_set_step(
      state, NodeSetStep::Op::Replace,
      script::WhereSource{fmt::format("analysis:temporal/slice{}", slice), "=", fmt::format("{}", community_label(label))});
}

// Picks labels from left to right and holds room for the last one. With gap 4, width 20 and left
// edges 0, 15, 30 and 60, the second overlaps the first, the third ends at 50 and leaves room, so
// 0, 2 and 3 are shown. Labels must come in order of their left edge.
std::vector<std::size_t> shown_axis_labels(std::span<AxisLabel const> labels, float gap) {
  std::vector<std::size_t> shown;
  if (labels.empty()) return shown;
  auto const right = [&](std::size_t i) { return labels[i].left + labels[i].width; };
  std::size_t const last = labels.size() - 1;
  shown.push_back(0);
  for (std::size_t i = 1; i < last; ++i)
    if (labels[i].left >= right(shown.back()) + gap && right(i) + gap <= labels[last].left) shown.push_back(i);
  // The test for last > 0 keeps a single label from being listed twice. The last one is still
  // dropped when it would touch the first.
  if (last > 0 && labels[last].left >= right(shown.back()) + gap) shown.push_back(last);
  return shown;
}

namespace {

// The chart's height when the window is sized to its content, and the least
// it is drawn with in a window the free area keeps smaller.
constexpr float kChartHeight = 320.0f;
constexpr float kLeastChartHeight = 120.0f;

// The wrapped caption's height at `width`, as small_grey_label_wrapped lays
// it out (11 points).
float caption_height(float width) {
  ImFont const* font = family_font(FontFamily::Proportional);
  // A wrap width of 0 means no wrapping in Dear ImGui, which would report a single line, so at
  // least 1 is passed.
  ImVec2 const text = font->CalcTextSizeA(11.0f, FLT_MAX, std::max(width, 1.0f), kCaption);
  return std::ceil(text.y);
}

}  // namespace

// Has to add up the same parts as draw_communities_over_time takes away, or a window sized by it
// would not give the chart its preferred height.
float over_time_content_height(float width) {
  return kChartHeight + ImGui::GetStyle().ItemSpacing.y + caption_height(width);
}

void draw_communities_over_time(AppState& state) {
  request_communities_over_time(state);
  Workspace const* ws = state.workspace ? &*state.workspace : nullptr;
  // The copied pointer keeps the record alive to the end of the frame, even if the workspace gets
  // another one meanwhile.
  std::shared_ptr<CommunitiesOverTime const> const record = ws ? ws->alluvial : nullptr;
  if (!record) {
    // Without a record the reason is shown instead, in this order: still being computed, failed,
    // or the analysis has yet to be run.
    if (ws && ws->alluvial_pending) ui::label({"tracking communities\u2026", ImGui::GetFontSize()});
    else if (ws && ws->alluvial_failure)
      ui::styled_label(*ws->alluvial_failure, ImGui::GetFontSize(), theme::kError, FontFamily::Proportional, 0.0f);
    else
      ui::label({"Run the `temporal` analysis first (Analysis panel or `analyze temporal slice=7d`).",
                 ImGui::GetFontSize()});
    return;
  }
  std::size_t const s = record->bars.size();
  if (s == 0) return;
  ImVec2 const avail = ImGui::GetContentRegionAvail();
  // The caption is laid out under the chart in the window's own height: the
  // chart takes what the caption leaves, so the caption never falls below
  // the window's edge. The window is sized to hold the chart at its
  // preferred size; only a smaller free area makes it smaller.
  float const below = ImGui::GetStyle().ItemSpacing.y + caption_height(avail.x);
  // When the window is very low the least height wins, and the caption then does fall below its
  // edge.
  ImVec2 const size(std::max(avail.x, 1.0f), std::max(avail.y - below, kLeastChartHeight));
  Response const area = allocate(size, Sense::Click, ImGui::GetID("alluvial"));
  Painter const painter = Painter::current();
  OverTimeGeometry const g = over_time_geometry(*record, area.rect);

  for (std::size_t i = 0; i + 1 < s && i < record->flows.size(); ++i) {
    // Copies of the bar tops serve as running positions: each ribbon starts where the previous one
    // at that bar ended, so ribbons stack without overlap. Two flows of heights 20 and 10 leaving
    // a bar at 100 take 100 to 120 and 120 to 130.
    std::vector<float> out_pos = g.bar_tops[i];
    std::vector<float> in_pos = g.bar_tops[i + 1];
    for (auto const& f : record->flows[i]) {
      if (f.from >= out_pos.size() || f.to >= in_pos.size()) continue;
      // Ribbons use the scale of the bars, so the ribbons at a bar do not outgrow its counted
      // height.
      float const w = static_cast<float>(f.members) * g.scale;
      ImU32 const colour = ribbon_colour(bar_colour(record->bars[i][f.from].label, record->colours[i][f.from]));
      draw_ribbon(painter, colour, g.column_x[i] + kBarWidth, out_pos[f.from], w, g.column_x[i + 1], in_pos[f.to], w);
      out_pos[f.from] += w;
      in_pos[f.to] += w;
    }
  }
  // Bars are painted after the ribbons, so the ribbon ends do not cover them.
  for (std::size_t i = 0; i < s; ++i)
    for (std::size_t k = 0; k < record->bars[i].size(); ++k)
      painter.rect_filled(g.bar_rects[i][k], 2.0f, bar_colour(record->bars[i][k].label, record->colours[i][k]));

  // The click is noted here and carried out after the last drawing call, so the state is not
  // changed halfway through the frame.
  std::optional<std::pair<std::size_t, std::int32_t>> clicked;
  if (area.hovered) {
    if (auto hit = over_time_hit(g, ImGui::GetIO().MousePos)) {
      SliceBar const& bar = record->bars[hit->slice][hit->bar];
      if (bar.label == kRestBar) {
        ImGui::SetTooltip("%s", fmt::format("slice {}: smaller communities, {}", hit->slice, format_count(bar.members, "node", "nodes")).c_str());
      } else {
        ImGui::SetTooltip("%s", fmt::format("slice {}: community {}, {}\nclick: node set = its members", hit->slice,
                                            community_label(bar.label), format_count(bar.members, "node", "nodes"))
                                    .c_str());
        if (area.clicked) clicked = std::pair{hit->slice, bar.label};
      }
    }
  }
  // Texts and spans are collected for all slices before any is painted, because the choice of
  // labels depends on their neighbours and on the last one.
  std::vector<std::string> texts;
  std::vector<AxisLabel> spans;
  texts.reserve(s);
  spans.reserve(s);
  for (std::size_t i = 0; i < s; ++i) {
    // A slice without a label of its own, or with an empty one, is shown by its number.
    texts.push_back(i < record->slice_labels.size() && !record->slice_labels[i].empty() ? record->slice_labels[i]
                                                                                         : fmt::format("{}", i));
    float const width = measure_text(texts.back(), 10.0f).x;
    // Centred under its bars, moved inwards where it would cross the chart's edge.
    float const left = std::clamp(g.column_x[i] + kBarWidth / 2 - width / 2, area.rect.Min.x,
                                  std::max(area.rect.Min.x, area.rect.Max.x - width));
    spans.push_back({left, width});
  }
  for (std::size_t const i : shown_axis_labels(spans, kAxisLabelGap)) {
    ImVec2 const t = measure_text(texts[i], 10.0f);
    painter.text(ImVec2(spans[i].left, area.rect.Max.y - 4.0f - t.y), texts[i], 10.0f, kSliceLabelGrey);
  }
  ui::small_grey_label_wrapped(kCaption);
  if (clicked) {
    // A failed selection leaves the chart as it is and is reported as a notice.
    if (auto applied = select_slice_community(state, clicked->first, clicked->second); !applied)
      push_notice(state, applied.error(), true);
  }
}

}  // namespace orbel::app::views
