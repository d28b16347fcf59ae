/*
 * Turns plain panel data into the point lists, text lines, ticks, bars and index lists that panels
 * work with. The functions share no state: they read what the caller passes and return a fresh
 * result or append to the caller's list. Label picking goes through a cheap flag test and then a
 * test per node, and the two degree functions run on one shared template. Sums of edge and cell
 * counts saturate instead of wrapping, and node indexes outside the given tables are skipped or
 * get a fallback.
 */
#include "app/lists/panel_orders.hpp"
#include "app/lists/panel_lists.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <fmt/format.h>

#include "core/numeric.hpp"

namespace orbel::app::lists {

bool any_label_flag(std::span<bool const> label_flags) {
  return std::find(label_flags.begin(), label_flags.end(), true) != label_flags.end();
}

// Mark codes are one above their index in label_flags, with 0 for no mark: code 3 reads
// label_flags[2]. A node past the end of mark_of counts as unmarked. The rectangle's borders
// belong to it.
bool labelled_node_in_rect(LabelSource const& source, std::uint32_t node, WorldRect rect) {
  std::uint8_t const code = node < source.mark_of.size() ? source.mark_of[node] : 0;
  if (code == 0 || code > source.label_flags.size() || !source.label_flags[code - 1]) return false;
  // Without a mask no node is filtered out here. With one, the length is tested before the bit is
  // read, so a node beyond the mask counts as left out.
  if (source.node_mask &&
      !(node < source.node_mask->len && analysis::bitset_contains(*source.node_mask, node))) {
    return false;
  }
  if (node >= source.positions.size()) return false;
  Point2 const p = source.positions[node];
  return rect.x0 <= p.x && p.x <= rect.x1 && rect.y0 <= p.y && p.y <= rect.y1;
}

// No result means that no label flag is set at all; an empty list means that flags are set but no
// node qualified. Nodes keep the order of marked_nodes, so `limit` keeps the earliest ones.
std::optional<std::vector<std::uint32_t>> label_candidates(LabelSource const& source,
                                                           std::span<std::uint32_t const> marked_nodes,
                                                           WorldRect rect, std::size_t limit) {
  if (!any_label_flag(source.label_flags)) return std::nullopt;
  std::vector<std::uint32_t> nodes;
  for (auto const n : marked_nodes) {
    if (nodes.size() >= limit) break;
    if (labelled_node_in_rect(source, n, rect)) nodes.push_back(n);
  }
  return nodes;
}

// Undoes the camera: points become pixels, are measured from the canvas centre and are divided by
// the zoom, which must not be zero. With origin 0, 2 pixels per point, a canvas 800 pixels wide
// and zoom 4, x = 300 gives (600 - 400) / 4 = 50 to the right of the camera's centre.
std::vector<Point2> lasso_world_points(std::span<Point2 const> stroke, LassoCamera const& camera) {
  std::vector<Point2> points;
  points.reserve(stroke.size());
  for (auto const p : stroke) {
    float const ex = ((p.x - camera.canvas_origin.x) * camera.pixels_per_point + camera.canvas_pixels.x * -0.5f) /
                     camera.zoom;
    float const ey = ((p.y - camera.canvas_origin.y) * camera.pixels_per_point + camera.canvas_pixels.y * -0.5f) /
                     camera.zoom;
    // The vertical offset is subtracted because world y runs opposite to the stroke's y.
    points.push_back({camera.centre.x + ex, camera.centre.y - ey});
  }
  return points;
}

// Points first to last, both included, lie on an arc 0.075π (13.5 degrees) apart, starting from
// angle a0 at k = 0. If first is above last the list is empty.
std::vector<Point2> spinner_points(std::uint32_t first, std::uint32_t last, float a0, Point2 centre, float radius) {
  std::vector<Point2> points;
  for (std::uint32_t k = first; k <= last; ++k) {
    float const a = a0 + static_cast<float>(k) * 0.0625f * std::numbers::pi_v<float> * 1.2f;
    points.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    // Leaving here rather than by the loop test matters when last is the largest 32-bit value: ++k
    // would wrap to 0 and the loop would never end.
    if (k == last) break;
  }
  return points;
}

// The last sample sits on the right edge and earlier ones step to the left, so 90 samples span the
// full width. With a width of 178 the step is 2, and three samples land at right - 4, right - 2
// and right. More than 90 would run past the left edge.
std::vector<Point2> frame_chart_points(std::span<float const> frame_times, PlotRect rect) {
  std::vector<Point2> points;
  points.reserve(frame_times.size());
  float const step = (rect.right - rect.left) / 89.0f;
  float const n = static_cast<float>(frame_times.size());
  for (std::size_t i = 0; i < frame_times.size(); ++i) {
    float const x = rect.right - step * (n - 1.0f) + static_cast<float>(i) * step;
    // Times of 33.333332 or more are held at the top edge; half of that lands midway.
    float const y = rect.bottom - (rect.bottom - rect.top) * std::clamp(frame_times[i] / 33.333332f, 0.0f, 1.0f);
    points.push_back({x, y});
  }
  return points;
}

std::vector<Shortcut> menu_shortcuts(std::span<MenuEntry const> entries, std::span<std::uint8_t const> left_out) {
  std::vector<Shortcut> shortcuts;
  for (auto const& e : entries) {
    if (e.separator || !e.key) continue;
    if (std::find(left_out.begin(), left_out.end(), e.command) != left_out.end()) continue;
    shortcuts.push_back({e.command, *e.key, e.shift});
  }
  return shortcuts;
}

// Sorting makes the command order independent of the order the names came in. The list is taken by
// value, so sorting and moving from it cannot disturb an lvalue the caller passes.
void append_category_resets(std::vector<script::ScriptCommand>& commands, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  for (auto& name : names) commands.emplace_back(script::CategoryColorCommand{std::move(name), std::nullopt});
}

void append_class_resets(std::vector<script::ScriptCommand>& commands, std::vector<std::uint32_t> classes) {
  std::sort(classes.begin(), classes.end());
  for (auto const k : classes) {
    // Commands number classes from 1, so class 0 is sent as 1. Saturation keeps the largest class
    // from wrapping to 0.
    commands.emplace_back(script::ClassColorCommand{core::saturating_add<std::uint32_t>(k, 1), std::nullopt});
  }
}

// Reads the log from its back, so the entry added last comes first, and stops after eight lines.
std::vector<std::string> activity_lines(std::deque<ActivityEntry> const& log, std::chrono::steady_clock::time_point now) {
  std::vector<std::string> lines;
  for (auto it = log.rbegin(); it != log.rend() && lines.size() < 8; ++it) {
    float seconds = 0.0f;
    // An entry stamped later than `now` keeps an age of 0 instead of a negative one.
    if (it->stamp <= now) {
      auto const age = now - it->stamp;
      auto const whole = std::chrono::duration_cast<std::chrono::seconds>(age);
      auto const nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(age - whole);
      seconds = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
    }
    lines.push_back(fmt::format("{:>4.0f} s ago  {}", seconds, it->text));
  }
  return lines;
}

// Gives one number per dot-separated piece, so positions stay comparable: "1.+2.x" becomes 1, 2,
// 0, and an empty text gives a single 0.
std::vector<std::uint64_t> version_numbers(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // std::from_chars accepts no plus sign, so one is dropped here; a second one fails the digit
    // test and the piece counts as 0.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::uint64_t value = 0;
    bool const digits = !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      auto const [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
      // A piece of digits alone can fail only by not fitting in 64 bits, and then counts as 0.
      if (ec != std::errc{} || end != piece.data() + piece.size()) value = 0;
    }
    numbers.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return numbers;
}

std::vector<std::string> attribute_lines(std::span<std::pair<std::string, std::string> const> pairs) {
  std::vector<std::string> lines;
  lines.reserve(pairs.size());
  for (auto const& [a, b] : pairs) lines.push_back(fmt::format("{}: {}", a, b));
  return lines;
}

std::vector<std::pair<std::string, json::Value>> manifest_members(std::span<EditorColumn const> columns,
                                                                  std::span<std::string const> left_out) {
  std::vector<std::pair<std::string, json::Value>> members;
  for (auto const& c : columns) {
    if (!c.property || std::find(left_out.begin(), left_out.end(), c.name) != left_out.end()) continue;
    json::Object object;
    object.set("type", json::Value(c.type));
    object.set("nullable", json::Value(true));
    members.emplace_back(c.name, json::Value(std::move(object)));
  }
  return members;
}

std::vector<ColumnSummary> initial_column_summaries(std::span<AxisSource const> sources) {
  std::vector<ColumnSummary> summaries;
  summaries.reserve(sources.size());
  for (auto const& s : sources) summaries.push_back({s.key, 0.0, 1.0, s.log, false});
  return summaries;
}

// Sources a (linear) and b (log) with "x" and "y" give "a:false,b:true|x|y". Source order is part
// of the key, so reordering the sources changes it.
std::string chart_request_key(std::span<AxisSource const> sources, std::string_view second, std::string_view third) {
  std::string items;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i) items += ',';
    items += fmt::format("{}:{}", sources[i].key, sources[i].log ? "true" : "false");
  }
  return fmt::format("{}|{}|{}", items, second, third);
}

// Splits the range into 64 equal steps, giving 65 edges. Integer sources have their edges moved to
// half-integers, which can leave far fewer: a linear range of 0 to 3 gives -0.5, 0.5, 1.5, 2.5 and
// 3.5.
std::vector<double> histogram_edges(ColumnSummary const& s) {
  std::vector<double> edges;
  edges.reserve(65);
  for (int k = 0; k <= 64; ++k) {
    double const v = s.lower + k * (s.upper - s.lower) / 64.0;
    if (!s.integer) {
      edges.push_back(v);
      continue;
    }
    // std::round takes halves away from zero: 0 - 0.5 goes to -1 and 1 - 0.5
    // to 1, so the values 0 and 1 share the first bin. That is the intended
    // binning of integer sources, not an off-by-one.
    double const value = s.log ? std::pow(10.0, v) : v;
    double const edge = std::round(value - 0.5) + 0.5;
    // Rounding keeps the edges in order, so equal ones are neighbours and comparing with the last
    // is enough.
    if (!edges.empty() && edges.back() == edge) continue;
    edges.push_back(edge);
  }
  // Rounding needed the plain values; the edges now go back to exponents, the scale on which lower
  // and upper are given.
  if (s.integer && s.log) {
    for (auto& e : edges) e = std::log10(e);
  }
  return edges;
}

std::vector<Tick> sqrt_count_ticks(std::span<double const> values, double largest_bin, TickLabel label) {
  std::vector<Tick> ticks;
  ticks.reserve(values.size());
  for (double const v : values) {
    // Square-root scale: a count of 25 with a largest bin of 100 sits at 0.5. The floor of 1
    // avoids dividing by zero when all bins are empty.
    ticks.push_back({label(v), static_cast<float>(std::sqrt(v / std::max(largest_bin, 1.0))), true});
  }
  return ticks;
}

std::vector<Tick> linear_axis_ticks(std::span<double const> values, double lower, double upper, TickLabel label) {
  std::vector<Tick> ticks;
  ticks.reserve(values.size());
  for (double const v : values) ticks.push_back({label(v), axis_fraction(v, lower, upper), true});
  return ticks;
}

namespace {

// Adds add(e) at both ends, so a self-loop counts twice for its node. An end outside node_count is
// skipped while the other end still counts.
template <class Add>
std::vector<std::uint64_t> per_node(std::uint64_t node_count, std::span<SubgraphEdge const> edges, Add add) {
  std::vector<std::uint64_t> sums(node_count);
  for (auto const& e : edges) {
    if (e.source < node_count) sums[e.source] = core::saturating_add(sums[e.source], add(e));
    if (e.target < node_count) sums[e.target] = core::saturating_add(sums[e.target], add(e));
  }
  return sums;
}

}  // namespace

// Role 0 has only outgoing counts, 2 only incoming, and 1 both. The counts are summed, not the
// edges, so an edge with count 0 gives its ends no direction.
std::vector<std::uint8_t> hive_roles(std::uint64_t node_count, std::span<SubgraphEdge const> edges) {
  std::vector<std::uint64_t> out(node_count), in(node_count);
  for (auto const& e : edges) {
    if (e.source < node_count) out[e.source] = core::saturating_add(out[e.source], e.count);
    if (e.target < node_count) in[e.target] = core::saturating_add(in[e.target], e.count);
  }
  std::vector<std::uint8_t> roles(node_count);
  for (std::uint64_t n = 0; n < node_count; ++n) {
    // A node with neither comes out as 1 (transit) from the same sum.
    roles[n] = static_cast<std::uint8_t>((in[n] != 0 ? 1 : 0) + (out[n] == 0 ? 1 : 0));
  }
  return roles;
}

std::vector<std::uint64_t> hive_axis_nodes(std::span<std::uint8_t const> roles, std::uint8_t axis) {
  std::vector<std::uint64_t> nodes;
  for (std::uint64_t p = 0; p < roles.size(); ++p) {
    if (roles[p] == axis) nodes.push_back(p);
  }
  return nodes;
}

std::vector<std::uint64_t> weighted_degrees(std::uint64_t node_count, std::span<SubgraphEdge const> edges) {
  return per_node(node_count, edges, [](SubgraphEdge const& e) { return e.count; });
}

// Each edge adds 1 per end whatever its count, where weighted_degrees would add 5 for an edge of
// count 5.
std::vector<std::uint64_t> edge_degrees(std::uint64_t node_count, std::span<SubgraphEdge const> edges) {
  return per_node(node_count, edges, [](SubgraphEdge const&) { return std::uint64_t{1}; });
}

// Stores the smaller row first, so direction is dropped; the index i leads back to the edge. With
// row_of {5, 1, 3}, an edge from node 0 to 2 becomes rows 3 and 5. A node without an entry uses
// its own number as its row.
std::vector<EdgeRows> biofabric_edges(std::span<SubgraphEdge const> edges, std::span<std::uint64_t const> row_of) {
  std::vector<EdgeRows> triples;
  triples.reserve(edges.size());
  for (std::uint64_t i = 0; i < edges.size(); ++i) {
    auto const row = [&](std::uint64_t p) { return p < row_of.size() ? row_of[p] : p; };
    std::uint64_t const a = row(edges[i].source);
    std::uint64_t const b = row(edges[i].target);
    triples.push_back({std::min(a, b), std::max(a, b), i});
  }
  return triples;
}

Totals matrix_totals(std::span<std::uint64_t const> cells, std::size_t row_count, std::size_t column_count) {
  Totals totals{std::vector<std::uint64_t>(row_count), std::vector<std::uint64_t>(column_count)};
  for (std::size_t r = 0; r < row_count; ++r) {
    for (std::size_t c = 0; c < column_count; ++c) {
      std::size_t const i = r * column_count + c;
      // Cells lie row by row, so the first missing one ends the sums, and the totals so far are
      // returned at full size.
      if (i >= cells.size()) return totals;
      totals.rows[r] = core::saturating_add(totals.rows[r], cells[i]);
      totals.columns[c] = core::saturating_add(totals.columns[c], cells[i]);
    }
  }
  return totals;
}

// Lengths are shares of grand_total times scale, and gaps come on top. Totals 30 and 10 of 40,
// with start 0, scale 200 and gap 4, give 0 to 150 and 154 to 204. A total of 0 still takes up a
// gap.
std::vector<Segment> sankey_bars(std::span<std::uint64_t const> totals, std::uint64_t grand_total, float start,
                                 float scale, float gap) {
  std::vector<Segment> bars;
  bars.reserve(totals.size());
  float const grand = static_cast<float>(std::max<std::uint64_t>(grand_total, 1));
  float p = start;
  for (auto const t : totals) {
    float const len = static_cast<float>(t) * scale / grand;
    bars.push_back({p, p + len});
    p = p + len + gap;
  }
  return bars;
}

std::vector<std::string> slice_labels(std::span<std::vector<json::Value> const> rows) {
  std::vector<std::string> labels;
  labels.reserve(rows.size());
  for (auto const& row : rows) {
    std::string const* start = row.size() > 1 ? row[1].as_string() : nullptr;
    if (!start) {
      // A row without text in its second cell still gets an empty label, so labels and rows keep
      // the same indexes.
      labels.emplace_back();
      continue;
    }
    // The first 10 characters (code points, not bytes).
    std::size_t end = 0;
    // Each round takes one lead byte and then its UTF-8 continuation bytes (10xxxxxx), so the cut
    // never splits a well-formed character.
    for (int chars = 0; end < start->size() && chars < 10; ++chars) {
      ++end;
      while (end < start->size() && (static_cast<unsigned char>((*start)[end]) & 0xC0) == 0x80) ++end;
    }
    labels.push_back(start->substr(0, end));
  }
  return labels;
}

// Shows the first eight pairs in the order given, without sorting. The no-value code is tested
// before the name lookup; a code with no name, or one in a column starting with "analysis:", is
// shown by number, such as "#3".
std::vector<ProfileRow> profile_rows(std::span<CodeCount const> pairs, std::string_view column_name,
                                     std::span<std::optional<std::string> const> value_names) {
  std::vector<ProfileRow> rows;
  bool const numbered = column_name.starts_with("analysis:");
  for (auto const& p : pairs.first(std::min<std::size_t>(pairs.size(), 8))) {
    if (p.code == kNoValueCode) rows.push_back({"(none)", p.count});
    else if (!numbered && p.code < value_names.size() && value_names[p.code]) rows.push_back({*value_names[p.code], p.count});
    else rows.push_back({fmt::format("#{}", p.code), p.count});
  }
  return rows;
}

// Scans all of group_of, so members come out in ascending order and a group that does not occur
// gives an empty list.
std::vector<std::uint32_t> group_members(std::span<std::uint32_t const> group_of, std::uint32_t group) {
  std::vector<std::uint32_t> members;
  for (std::uint32_t n = 0; n < group_of.size(); ++n) {
    if (group_of[n] == group) members.push_back(n);
  }
  return members;
}

}  // namespace orbel::app::lists
