// Slicing is one parallel pass over the spans per piece of the edge range,
// each piece filling its own per-slice lists, joined in piece order so the
// lists come out ascending for any thread count.

#include "analysis/temporal_slices.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/civil_date.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "core/unicode_space.hpp"

namespace orbel::analysis {

namespace {

constexpr std::size_t kEdgeGrain = 65'536;

// One piece per started grain, at most four per thread: 1,000,000 edges on 8 threads give min(15 +
// 1, 32) = 16. An empty range still gets one piece.
std::size_t piece_count(std::size_t m) {
  return std::max<std::size_t>(1, std::min<std::size_t>(m / kEdgeGrain + 1, core::thread_count() * 4));
}

}  // namespace

// Splits the trimmed text at the first character that is neither a digit nor a full stop. `1.5h`
// gives 1.5 * 3,600 * 1,000,000 = 5,400,000,000.
std::optional<std::int64_t> parse_duration(std::string_view text) {
  std::string_view const t = core::trim_unicode_white_space(text);
  std::size_t k = 0;
  while (k < t.size() && ((t[k] >= '0' && t[k] <= '9') || t[k] == '.')) ++k;
  std::string_view const number = t.substr(0, k), unit = t.substr(k);
  if (number.empty() || number == "." || std::count(number.begin(), number.end(), '.') > 1) return std::nullopt;
  // Refuses a bare number and units such as `ms`, and also `5 d`, where the inner space counts as
  // part of the unit.
  if (unit.size() != 1) return std::nullopt;
  double seconds = 0;
  switch (unit[0]) {
    case 's': seconds = 1; break;
    case 'm': seconds = 60; break;
    case 'h': seconds = 3'600; break;
    case 'd': seconds = 86'400; break;
    case 'w': seconds = 604'800; break;
    default: return std::nullopt;
  }
  // Digits and one full stop only, so the decimal reading cannot fail.
  double value = 0;
  std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  double const micros = value * seconds * 1'000'000.0;
  // Converting a double beyond the integer's range is undefined, so large values are caught before
  // the cast.
  if (micros > 9.223372036854775e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(micros);
}

// An edge with an end but no start counts as untimed. An end before the start is raised to it:
// start 100 and end 40 give the span 100 to 100.
EdgeTimeSpan edge_time_span(GraphArrays const& graph, std::uint32_t e) {
  if (!graph.t0 || (*graph.t0)[e] == kNoTime) return {};
  std::int64_t const start = (*graph.t0)[e];
  std::int64_t end = start;
  if (graph.t1 && (*graph.t1)[e] != kNoTime) end = std::max(start, (*graph.t1)[e]);
  return {start, end, true};
}

std::vector<EdgeTimeSpan> edge_time_spans(GraphArrays const& graph) {
  std::vector<EdgeTimeSpan> spans(graph.edge_count);
  // Each index writes only its own element, so the pieces need no lock.
  core::parallel_for(0, spans.size(), kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) spans[e] = edge_time_span(graph, static_cast<std::uint32_t>(e));
  });
  return spans;
}

std::int64_t time_at_offset(std::int64_t t_min, std::uint64_t offset) {
  // The distance to the largest time, taken modulo 2^64 so that it also holds for a negative
  // t_min: for -5 it is the maximum plus 5.
  std::uint64_t const room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                             static_cast<std::uint64_t>(t_min);
  if (offset > room) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(t_min) + offset);
}

// The extra slice holds t_max when the span is a whole multiple of the width: span 10 and width 5
// give 3 slices, starting at offsets 0, 5 and 10.
core::Result<std::uint64_t> slice_count(std::uint64_t span, std::uint64_t width) {
  std::uint64_t const count = span / std::max<std::uint64_t>(width, 1) + 1;
  if (count > kMaxSlices)
    return std::unexpected(core::CoreError::validation(fmt::format("{} slices; use a wider `slice` (at most 64)", count)));
  return count;
}

core::Result<TemporalSlicing> slice_timeline(GraphView const& view, std::span<const EdgeTimeSpan> spans,
                                             std::uint64_t width) {
  TemporalSlicing s;
  s.width = std::max<std::uint64_t>(width, 1);
  bool any = false;
  for (auto const& sp : spans) {
    if (!sp.present) continue;
    if (!any || sp.start < s.t_min) s.t_min = sp.start;
    if (!any || sp.end > s.t_max) s.t_max = sp.end;
    any = true;
  }
  if (!any) return std::unexpected(core::CoreError::validation("no edge has a time"));
  s.span = time_offset(s.t_max, s.t_min);
  ORBEL_TRY(std::uint64_t const count, slice_count(s.span, s.width));
  s.count = count;

  std::size_t const pieces = piece_count(spans.size());
  std::vector<std::vector<std::vector<std::uint32_t>>> parts(pieces);
  // Each piece fills only its own entry of `parts`, with edges in ascending order, so no locking
  // is needed.
  core::parallel_pieces(spans.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    auto& lists = parts[p];
    lists.resize(count);
    for (std::size_t e = lo; e < hi; ++e) {
      auto const& sp = spans[e];
      auto const edge = static_cast<std::uint32_t>(e);
      if (!sp.present || !view_edge_visible(view, edge)) continue;
      // An edge joins every slice its span touches. With width 10, offsets 5 to 25 put it in
      // slices 0, 1 and 2; an edge with equal start and end lands in exactly one.
      std::uint64_t const first = time_offset(sp.start, s.t_min) / s.width;
      std::uint64_t const last = std::min(count - 1, time_offset(sp.end, s.t_min) / s.width);
      for (std::uint64_t k = first; k <= last; ++k) lists[k].push_back(edge);
    }
  });
  s.edges.resize(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    std::size_t total = 0;
    for (auto const& lists : parts) total += lists[k].size();
    s.edges[k].reserve(total);
    for (auto& lists : parts) {
      s.edges[k].insert(s.edges[k].end(), lists[k].begin(), lists[k].end());
      // Swapping with an empty vector gives the memory back, which clear() would not, so the
      // pieces' copies shrink while the joined lists grow.
      std::vector<std::uint32_t>().swap(lists[k]);
    }
  }
  return s;
}

std::string format_utc_timestamp(std::int64_t micros) {
  // Floor division towards minus infinity, safe at the i64 minimum.
  std::int64_t seconds = micros / 1'000'000;
  // Division truncates towards zero, so a negative remainder needs one step down. For -1
  // microsecond the seconds become -1, then the day -1 with 86,399 seconds left:
  // 1969-12-31T23:59:59Z.
  if (micros % 1'000'000 < 0) --seconds;
  std::int64_t days = seconds / 86'400;
  std::int64_t rest = seconds % 86'400;
  if (rest < 0) {
    rest += 86'400;
    --days;
  }
  auto const date = core::civil_from_days(days);
  // The sign is written apart because a width of four would count it as a digit: -44 would come
  // out as `-044` instead of `-0044`.
  std::string const year = date.year < 0 ? fmt::format("-{:04}", -date.year) : fmt::format("{:04}", date.year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, date.month, date.day, rest / 3600, rest / 60 % 60,
                     rest % 60);
}

}  // namespace orbel::analysis
