#include "app/views/flow_view.hpp"

#include <algorithm>

namespace orbel::app::views {

RibbonMesh ribbon_mesh(float x0, float y0, float h0, float x1, float y1, float h1) {
  RibbonMesh mesh;
  float const dx = x1 - x0;
  float const dy = y1 - y0;
  for (std::size_t i = 0; i < kRibbonStations; ++i) {
    float const u = static_cast<float>(i) / static_cast<float>(kRibbonStations - 1);
    float const s = (3.0f - 2.0f * u) * u * u;
    float const x = x0 + u * dx;
    float const y = y0 + s * dy;
    float const thickness = std::max(h0 + u * (h1 - h0), 0.5f);
    mesh.positions[2 * i] = ImVec2(x, y);
    mesh.positions[2 * i + 1] = ImVec2(x, y + thickness);
  }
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

std::string flow_community_label(std::string_view name, std::int64_t label) {
  if (name.empty()) return "#" + std::to_string(label);
  constexpr std::string_view kPrefix = "community ";
  if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  return std::string(name);
}

std::string choose_flow_attribute(std::span<const std::string> names, std::string_view current) {
  if (names.empty()) return {};
  if (std::ranges::find(names, current) != names.end()) return std::string(current);
  return names.front();
}

namespace {

std::uint64_t count_at(std::span<const std::uint64_t> counts, std::size_t index) {
  return index < counts.size() ? counts[index] : 0;
}

}  // namespace

FlowLayout layout_flows(FlowTableView const& table, ImRect rect) {
  FlowLayout out;
  std::size_t const v_count = table.values;
  std::size_t const c_count = table.communities;
  out.left_bar = rect.Min.x + 110.0f;
  out.middle_bar = (rect.Min.x + rect.Max.x) / 2.0f - kFlowBarWidth / 2.0f;
  out.right_bar = rect.Max.x - 124.0f;

  std::vector<std::uint64_t> left_total(v_count, 0), right_total(v_count, 0);
  std::vector<std::uint64_t> middle_in(c_count, 0), middle_out(c_count, 0);
  std::uint64_t whole = 0;
  for (std::size_t v = 0; v < v_count; ++v)
    for (std::size_t c = 0; c < c_count; ++c) {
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
  out.middle = flow_segments(middle_in, top, height, whole);
  out.right = flow_segments(right_total, top, height, whole);

  float const left_edge = out.left_bar + kFlowBarWidth;
  float const middle_left = out.middle_bar;
  float const middle_right = out.middle_bar + kFlowBarWidth;
  float const right_edge = out.right_bar;

  std::vector<float> value_cursor(v_count), in_cursor(c_count), out_cursor(c_count);
  for (std::size_t v = 0; v < v_count; ++v) value_cursor[v] = out.left[v].top;
  for (std::size_t c = 0; c < c_count; ++c) in_cursor[c] = out_cursor[c] = out.middle[c].top;
  for (std::size_t v = 0; v < v_count; ++v)
    for (std::size_t c = 0; c < c_count; ++c) {
      std::uint64_t const count = count_at(table.to_community, v * c_count + c);
      if (count == 0) continue;
      double const n = static_cast<double>(count);
      float const h0 = static_cast<float>(out.left[v].height * n /
                                          static_cast<double>(std::max<std::uint64_t>(left_total[v], 1)));
      float const h1 = static_cast<float>(out.middle[c].height * n /
                                          static_cast<double>(std::max<std::uint64_t>(middle_in[c], 1)));
      out.ribbons.push_back({left_edge, value_cursor[v], h0, middle_left, in_cursor[c], h1, c});
      value_cursor[v] += h0;
      in_cursor[c] += h1;
    }
  for (std::size_t v = 0; v < v_count; ++v) value_cursor[v] = out.right[v].top;
  for (std::size_t c = 0; c < c_count; ++c)
    for (std::size_t v = 0; v < v_count; ++v) {
      std::uint64_t const count = count_at(table.from_community, c * v_count + v);
      if (count == 0) continue;
      double const n = static_cast<double>(count);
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

}  // namespace orbel::app::views
