#pragma once
// The time axis of a temporal run: the slice-width grammar, every edge's time
// span, the cut of the dataset's time range into at most 64 equal half-open
// slices with the visible edges of each, and the UTC text of an instant.
//
// Time arithmetic relative to t_min is unsigned: t_max - t_min and
// t - t_min are taken modulo 2^64, which is exact because t_min <= t <= t_max,
// whereas the signed difference overflows for valid times near +-2^63.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/graph_arrays.hpp"
#include "analysis/graph_view.hpp"
#include "core/error.hpp"

namespace orbel::analysis {

// Microseconds since 1970-01-01 UTC; `start` and `end` mean nothing unless
// `present` (the edge has a start time). end >= start.
struct EdgeTimeSpan {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool present = false;
  bool operator==(EdgeTimeSpan const&) const = default;
};

// "<number><unit>" after trimming white space: digits with at most one full
// stop (".5" and "5." allowed), unit one of s, m, h, d, w (case-sensitive).
// Microseconds, truncated towards zero, saturated at the largest i64; none
// when malformed.
std::optional<std::int64_t> parse_duration(std::string_view text);

// The span of edge e: [start, max(start, end)], the end from the end-time
// array when there is one and it holds a time.
EdgeTimeSpan edge_time_span(GraphArrays const& graph, std::uint32_t e);
// One span per edge row, in edge order (parallel).
std::vector<EdgeTimeSpan> edge_time_spans(GraphArrays const& graph);

inline constexpr std::uint64_t kMaxSlices = 64;

struct TemporalSlicing {
  std::int64_t t_min = 0;
  std::int64_t t_max = 0;
  std::uint64_t span = 0;   // t_max - t_min
  std::uint64_t width = 1;  // microseconds, at least 1
  std::uint64_t count = 1;  // 1..64
  // Per slice: the visible edges whose span meets it, ascending.
  std::vector<std::vector<std::uint32_t>> edges;
};

// (t - t_min) for t_min <= t, exact in unsigned arithmetic.
inline std::uint64_t time_offset(std::int64_t t, std::int64_t t_min) {
  return static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(t_min);
}
// t_min + offset, saturated at the largest i64.
std::int64_t time_at_offset(std::int64_t t_min, std::uint64_t offset);

// Bounds from every timed edge of the dataset, lists from the view's visible
// ones. Errors (validation): "no edge has a time"; "{} slices; use a wider
// `slice` (at most 64)". `width` must be positive.
// Slices of `width` over `span`: "{} slices; use a wider `slice` (at most 64)".
core::Result<std::uint64_t> slice_count(std::uint64_t span, std::uint64_t width);
core::Result<TemporalSlicing> slice_timeline(GraphView const& view, std::span<const EdgeTimeSpan> spans,
                                             std::uint64_t width);

// "YYYY-MM-DDThh:mm:ssZ", seconds floored; the year has at least four
// digits, a negative one a leading "-".
std::string format_utc_timestamp(std::int64_t micros);

}  // namespace orbel::analysis
