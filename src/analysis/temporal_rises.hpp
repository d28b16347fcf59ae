#pragma once
// The volume detectors of a temporal run: nodes whose in-degree (degree when
// undirected) rose most
// against the rest of their slice from one slice to the next, and the change
// points of the edge-start rate (PELT over a 200-bucket histogram with a
// normal cost per segment whose variance is at least the segment's mean).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/graph_arrays.hpp"
#include "analysis/temporal_slices.hpp"

namespace orbel::analysis {

// Per node: (in-degree within the edges − mean) / max(population sd, 1e-12);
// on an undirected graph the degree (a loop counts twice).
std::vector<double> in_degree_zscores(GraphArrays const& graph, std::span<const std::uint32_t> edges);

struct RisingNode {
  std::uint64_t slice = 0;  // the later slice of the step
  std::uint32_t node = 0;
  double dz = 0;
};
inline constexpr std::size_t kRisingPerStep = 10;

// For every step s − 1 → s, the ten nodes of largest dz, in step order;
// equal dz by `tie_rank` as order_by_rise does.
std::vector<RisingNode> rising_nodes(GraphArrays const& graph, std::span<const std::vector<std::uint32_t>> slice_edges,
                                     std::span<const std::uint32_t> tie_rank = {});

inline constexpr std::size_t kHistogramBuckets = 200;
inline constexpr std::size_t kPeltMinSegment = 3;
inline constexpr double kPeltPenalty = 31.789904199288216;  // 6·ln 200

// Bucket width max(1, span / 200); every timed edge of the dataset (no view)
// counted in min(199, (start − t_min) / width).
std::uint64_t histogram_bucket_width(TemporalSlicing const& slicing);
std::vector<double> edge_start_histogram(std::span<const EdgeTimeSpan> spans, TemporalSlicing const& slicing);

// Change positions of an optimal segmentation of counts (each between m and
// n − m), ascending; none when n < 2m. Ties go to the earlier candidate. A
// segment's variance is taken as at least max(its mean, kPeltVarianceFloor),
// so counts at a steady rate, equal or not, form one segment.
inline constexpr double kPeltVarianceFloor = 1.0;
std::vector<std::uint64_t> pelt_change_points(std::span<const double> x, std::size_t m, double beta);

struct ChangePoint {
  std::uint64_t bucket = 0;
  std::string time;
};
std::vector<ChangePoint> temporal_change_points(std::span<const EdgeTimeSpan> spans, TemporalSlicing const& slicing);

}  // namespace orbel::analysis
