/*
 * Draws a three-column flow chart of edges: node property values on the left, communities in the
 * middle, property values again on the right. Each frame draw_flow_view settles the property, asks
 * for new counts when the request key has changed, then passes the counts it holds to layout_flows
 * and the result to paint_flows. The layout is plain geometry computed from the counts and a
 * rectangle, with no drawing in it. Colours and names are looked up during painting, by community
 * column index, so the label list must keep the column order of the count tables.
 */
#include "app/views/flow_view.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/jobs/derived_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/kit/option_pickers.hpp"
#include "app/kit/text_looks.hpp"
#include "app/views/matrix.hpp"
#include "render/source.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::app::views {

// x and thickness change linearly from end to end while y follows a smoothstep, whose slope is
// zero at both ends, so the ribbon leaves and meets the bars horizontally. At u = 0.25 the height
// has covered 2.5 * 0.0625 = 0.156 of dy, at u = 0.5 exactly half.
RibbonMesh ribbon_mesh(float x0, float y0, float h0, float x1, float y1, float h1) {
  RibbonMesh mesh;
  float const dx = x1 - x0;
  float const dy = y1 - y0;
  for (std::size_t i = 0; i < kRibbonStations; ++i) {
    float const u = static_cast<float>(i) / static_cast<float>(kRibbonStations - 1);
    float const s = (3.0f - 2.0f * u) * u * u;
    float const x = x0 + u * dx;
    float const y = y0 + s * dy;
    // The floor of half a pixel keeps very small flows visible. It applies to the mesh alone: the
    // layout stacks ribbons by their unrounded heights, so very thin neighbours may overlap
    // slightly.
    float const thickness = std::max(h0 + u * (h1 - h0), 0.5f);
    // Even indices hold the upper edge and odd ones the lower edge; the triangle indices below
    // rely on this pairing.
    mesh.positions[2 * i] = ImVec2(x, y);
    mesh.positions[2 * i + 1] = ImVec2(x, y + thickness);
  }
  // Each pair of neighbouring stations gives one quad, split along the diagonal from 2k + 1 to 2k
  // + 2. The loop stops one station early because a quad also uses the vertices of station k + 1.
  for (std::uint32_t k = 0; k + 1 < kRibbonStations; ++k) {
    std::uint32_t* tri = &mesh.indices[6 * k];
    tri[0] = 2 * k;
    tri[1] = 2 * k + 1;
    tri[2] = 2 * k + 2;
    tri[3] = 2 * k + 1;
    tri[4] = 2 * k + 3;
    tri[5] = 2 * k + 2;
  }
  return mesh;
}

void draw_ribbon(Painter const& painter, ImU32 colour, float x0, float y0, float h0, float x1, float y1,
                 float h1) {
  RibbonMesh const mesh = ribbon_mesh(x0, y0, h0, x1, y1, h1);
  std::array<ImU32, kRibbonVertices> colours;
  colours.fill(colour);
  painter.mesh(mesh.positions, colours, mesh.indices);
}

// Stacks one segment per total downwards from `top`, taking the gaps off the height before sharing
// it out. With 100 pixels usable and a whole of 40, totals of 30 and 10 get 75 and 25. The column
// fills the height exactly when its totals add up to `whole_count`; a whole of zero is divided as
// 1, so zero totals give zero heights.
std::vector<FlowSegment> flow_segments(std::span<const std::uint64_t> totals, float top, float height,
                                       std::uint64_t whole_count) {
  std::vector<FlowSegment> segments;
  segments.reserve(totals.size());
  if (totals.empty()) return segments;
  float const usable = height - static_cast<float>(totals.size() - 1) * kFlowSegmentGap;
  double const divisor = static_cast<double>(std::max<std::uint64_t>(whole_count, 1));
  float y = top;
  for (std::uint64_t total : totals) {
    float const h = static_cast<float>(static_cast<double>(total) * usable / divisor);
    segments.push_back({y, h});
    y += h + kFlowSegmentGap;
  }
  return segments;
}

// "community 7" becomes "7", an empty name with label 7 becomes "#7", and other names stay as they
// are.
std::string flow_community_label(std::string_view name, std::int64_t label) {
  if (name.empty()) return "#" + std::to_string(label);
  constexpr std::string_view kPrefix = "community ";
  if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  return std::string(name);
}

// Keeps the current choice while it is still on offer, otherwise falls back to the first name;
// empty when there are no names.
std::string choose_flow_attribute(std::span<const std::string> names, std::string_view current) {
  if (names.empty()) return {};
  if (std::ranges::find(names, current) != names.end()) return std::string(current);
  return names.front();
}

namespace {

// An index past the end counts as zero, so a table shorter than its stated dimensions gives
// missing flows, not a read out of bounds.
std::uint64_t count_at(std::span<const std::uint64_t> counts, std::size_t index) {
  return index < counts.size() ? counts[index] : 0;
}

}  // namespace

// First sums both tables into column totals, then places the segments, then walks the tables again
// to cut each segment into ribbons. Cursors hold the next free y on each side of a bar, so the
// ribbons of a segment stack without gaps in loop order.
FlowLayout layout_flows(FlowTableView const& table, ImRect rect) {
  FlowLayout out;
  std::size_t const v_count = table.values;
  std::size_t const c_count = table.communities;
  // The outer margins leave room for the value names, which paint_flows writes outside the left
  // and right bars.
  out.left_bar = rect.Min.x + 110.0f;
  out.middle_bar = (rect.Min.x + rect.Max.x) / 2.0f - kFlowBarWidth / 2.0f;
  out.right_bar = rect.Max.x - 124.0f;

  std::vector<std::uint64_t> left_total(v_count, 0), right_total(v_count, 0);
  std::vector<std::uint64_t> middle_in(c_count, 0), middle_out(c_count, 0);
  std::uint64_t whole = 0;
  for (std::size_t v = 0; v < v_count; ++v)
    for (std::size_t c = 0; c < c_count; ++c) {
      // The two tables are laid out differently: to_community has one row per value,
      // from_community one row per community. Swapping the index formulas would mix up the flows
      // without any error.
      std::uint64_t const in = count_at(table.to_community, v * c_count + c);
      std::uint64_t const from = count_at(table.from_community, c * v_count + v);
      left_total[v] += in;
      middle_in[c] += in;
      whole += in;
      right_total[v] += from;
      middle_out[c] += from;
    }
  out.edges = whole;

  float const top = rect.Min.y;
  float const height = rect.GetHeight();
  out.left = flow_segments(left_total, top, height, whole);
  // The middle bars are sized by incoming edges alone; outgoing ribbons are fitted to that same
  // height further down.
  out.middle = flow_segments(middle_in, top, height, whole);
  out.right = flow_segments(right_total, top, height, whole);

  float const left_edge = out.left_bar + kFlowBarWidth;
  float const middle_left = out.middle_bar;
  float const middle_right = out.middle_bar + kFlowBarWidth;
  float const right_edge = out.right_bar;

  std::vector<float> value_cursor(v_count), in_cursor(c_count), out_cursor(c_count);
  for (std::size_t v = 0; v < v_count; ++v) value_cursor[v] = out.left[v].top;
  // The two sides of a middle bar are filled independently, so each has its own cursor from the
  // same top.
  for (std::size_t c = 0; c < c_count; ++c) in_cursor[c] = out_cursor[c] = out.middle[c].top;
  for (std::size_t v = 0; v < v_count; ++v)
    for (std::size_t c = 0; c < c_count; ++c) {
      std::uint64_t const count = count_at(table.to_community, v * c_count + c);
      // Without this skip an empty pair would still show as a hairline, because ribbon_mesh raises
      // the thickness to half a pixel.
      if (count == 0) continue;
      double const n = static_cast<double>(count);
      // Each end takes its share of its own segment. The ends can differ in height, since columns
      // with different numbers of segments lose different amounts to gaps.
      float const h0 = static_cast<float>(out.left[v].height * n /
                                          static_cast<double>(std::max<std::uint64_t>(left_total[v], 1)));
      float const h1 = static_cast<float>(out.middle[c].height * n /
                                          static_cast<double>(std::max<std::uint64_t>(middle_in[c], 1)));
      out.ribbons.push_back({left_edge, value_cursor[v], h0, middle_left, in_cursor[c], h1, c});
      value_cursor[v] += h0;
      in_cursor[c] += h1;
    }
  // The value cursors are reused for the right column, so they must restart from its tops.
  for (std::size_t v = 0; v < v_count; ++v) value_cursor[v] = out.right[v].top;
  for (std::size_t c = 0; c < c_count; ++c)
    for (std::size_t v = 0; v < v_count; ++v) {
      std::uint64_t const count = count_at(table.from_community, c * v_count + v);
      if (count == 0) continue;
      double const n = static_cast<double>(count);
      // Shares out the bar height by outgoing total, though the bar was sized by incoming edges.
      // For a bar 40 pixels high with 80 outgoing edges, a flow of 8 starts 4 pixels high.
      float const h0 = static_cast<float>(out.middle[c].height * n /
                                          static_cast<double>(std::max<std::uint64_t>(middle_out[c], 1)));
      float const h1 = static_cast<float>(out.right[v].height * n /
                                          static_cast<double>(std::max<std::uint64_t>(right_total[v], 1)));
      out.ribbons.push_back({middle_right, out_cursor[c], h0, right_edge, value_cursor[v], h1, c});
      out_cursor[c] += h0;
      value_cursor[v] += h1;
    }
  return out;
}

// A change in any of the three parts gives a different key, which is how draw_flow_view notices
// that the held counts are out of date.
std::string flow_request_key(std::string_view source, std::string_view property, std::uint64_t revision) {
  return fmt::format("{}|{}|{}", source, property, revision);
}

namespace {

constexpr ImU32 kUncoloured = IM_COL32(92, 94, 105, 255);
constexpr ImU32 kGathered = IM_COL32(110, 110, 110, 255);

// The opaque colour of a community column.
ImU32 column_colour(render::CategoryInfo const* categories, std::span<const std::uint32_t> labels,
                    std::size_t column) {
  // Columns past the label list stand for the gathered rest and get a neutral grey.
  if (column >= labels.size()) return kGathered;
  return community_colour(categories, labels[column]);
}

// Scales one 8-bit channel, picked by its bit shift, to 45%: 200 becomes 90.
std::uint8_t dimmed(ImU32 colour, int shift) {
  return static_cast<std::uint8_t>(std::lround(static_cast<double>((colour >> shift) & 0xffu) * 0.45));
}

}  // namespace

ImU32 flow_ribbon_colour(render::CategoryInfo const* categories, std::span<const std::uint32_t> labels,
                         std::size_t column) {
  ImU32 const c = column_colour(categories, labels, column);
  // The channels are scaled by 0.45 to match the alpha of 115 out of 255, as premultiplied colour
  // requires. Changing one factor without the other would shift the ribbon's brightness.
  return straight_from_premultiplied(dimmed(c, IM_COL32_R_SHIFT), dimmed(c, IM_COL32_G_SHIFT),
                                     dimmed(c, IM_COL32_B_SHIFT), 115);
}

void paint_flows(Painter const& painter, FlowLayout const& layout, std::span<const std::string> value_names,
                 std::span<const std::uint32_t> community_labels, render::CategoryInfo const* categories) {
  // Ribbons go first so that the bars and labels painted afterwards stay on top of them.
  for (FlowRibbon const& r : layout.ribbons)
    draw_ribbon(painter, flow_ribbon_colour(categories, community_labels, r.community), r.x0, r.y0, r.h0, r.x1,
                r.y1, r.h1);

  constexpr ImU32 kValueBar = IM_COL32(200, 200, 200, 255);
  constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
  auto value_column = [&](std::vector<FlowSegment> const& segments, float bar, bool names_left) {
    for (std::size_t v = 0; v < segments.size(); ++v) {
      FlowSegment const& s = segments[v];
      painter.rect_filled(ImRect(bar, s.top, bar + kFlowBarWidth, s.top + s.height), 2.0f, kValueBar);
      if (v >= value_names.size()) continue;
      ImVec2 const size = measure_text(value_names[v], 11.0f);
      float const x = names_left ? bar - 4.0f - size.x : bar + kFlowBarWidth + 4.0f;
      painter.text(ImVec2(x, s.top + s.height / 2 - size.y / 2), value_names[v], 11.0f, kWhite);
    }
  };
  value_column(layout.left, layout.left_bar, true);
  value_column(layout.right, layout.right_bar, false);

  float const bar = layout.middle_bar;
  for (std::size_t c = 0; c < layout.middle.size(); ++c) {
    FlowSegment const& s = layout.middle[c];
    painter.rect_filled(ImRect(bar, s.top, bar + kFlowBarWidth, s.top + s.height), 2.0f,
                        column_colour(categories, community_labels, c));
    // Bars of 10 pixels or less get no label, as the 10-pixel text would spill over its
    // neighbours.
    if (!(s.height > 10.0f)) continue;
    std::string text = "other";
    if (c < community_labels.size()) {
      std::uint32_t const label = community_labels[c];
      std::string_view const name =
          categories && label < categories->labels.size() ? std::string_view(categories->labels[label]) : "";
      text = flow_community_label(name, label);
    }
    ImVec2 const size = measure_text(text, 10.0f);
    ImVec2 const at(bar + kFlowBarWidth + 3.0f, s.top + s.height / 2 - size.y / 2);
    // A dark plate behind the text keeps it readable over the ribbons that leave the bar on this
    // side.
    painter.rect_filled(ImRect(at.x - 1.5f, at.y - 1.5f, at.x + size.x + 1.5f, at.y + size.y + 1.5f), 2.0f,
                        straight_from_premultiplied(0, 0, 0, 190));
    painter.text(at, text, 10.0f, kWhite);
  }
}

void draw_flow_view(AppState& state) {
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace& ws = *state.workspace;
  std::vector<std::string> names;
  for (auto const& field : ws.dataset->node_props().fields())
    if (field.type.kind == store::PropKind::Categorical) names.push_back(field.name);
  if (names.empty()) {
    ImGui::TextUnformatted("This dataset has no categorical node property.");
    return;
  }
  // Settled every frame, so a property missing from the present dataset is replaced before the key
  // is built from it.
  state.flow_attribute = choose_flow_attribute(names, state.flow_attribute);
  name_list_combo("attribute", state.flow_attribute, names);

  std::shared_ptr<render::CategoryInfo const> const groups =
      ws.style_columns ? ws.style_columns->category_info : nullptr;
  std::string key =
      flow_request_key(render::mapping_source_spec(ws.style.color.source), state.flow_attribute, ws.style_generation);
  // No request starts while one is pending. If the key changes in the meantime, the finished
  // result no longer matches and a later frame asks again; until then the previous counts stay on
  // screen.
  if (groups && !ws.sankey_pending && (!ws.sankey || ws.sankey->key != key))
    request_sankey(state, groups, state.flow_attribute, std::move(key));
  if (!ws.sankey) {
    ImGui::TextUnformatted("counting flows\u2026");
    return;
  }

  // Held for the frame: a result applied meanwhile cannot free the table.
  std::shared_ptr<SankeyData const> const held = ws.sankey;
  SankeyFlows const& flows = held->flows;
  ImVec2 const avail = ImGui::GetContentRegionAvail();
  // Keeps 52 pixels below the chart for the caption, with a minimum size of 300 by 240 so the
  // columns keep some room in a small window.
  Response const response =
      allocate(ImVec2(std::max(avail.x, 300.0f), std::max(avail.y - 52.0f, 240.0f)), Sense::Hover, "flows");
  // The extra community column holds the edges outside the listed groups. With 12 groups there are
  // 13 columns, and index 12, being past the labels, is painted grey and named "other".
  FlowTableView const table{flows.value_labels.size(), flows.groups.size() + 1, flows.value_to_group,
                            flows.group_to_value};
  FlowLayout const layout = layout_flows(table, response.rect);
  paint_flows(Painter::current(), layout, flows.value_labels, flows.groups, groups.get());
  ui::small_grey_label_wrapped(fmt::format(
      "{} edges. Left: edges from nodes with each {} value into each community; right: from each community to "
      "nodes with each value. The 12 largest communities and 8 most common values; the rest grouped.",
      layout.edges, state.flow_attribute));
}

}  // namespace orbel::app::views
