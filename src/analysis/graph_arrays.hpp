#pragma once
// The arrays of one graph as the views and queries read them: borrowed spans
// over a dataset's mapped topology (or over a caller's own vectors) plus the
// few manifest facts the readers need. Copying it copies spans, not data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/dataset.hpp"

namespace orbel::analysis {

// How parallel edges' weights merge into one projection weight.
enum class WeightMerge : std::uint8_t { Sum, Min };

struct GraphArrays {
  std::uint64_t node_count = 0;
  std::uint64_t edge_count = 0;
  bool directed = true;
  std::span<const std::uint32_t> src;  // edge_count
  std::span<const std::uint32_t> dst;  // edge_count
  store::CompressedRows out_rows;
  store::CompressedRows in_rows;
  store::SymmetricProjection sym;
  // Role arrays, each present only when its role is declared; reading their
  // values records the role as read (core/reads.hpp).
  core::TypeValues etype;    // 65535 = no type
  core::WeightValues weight;  // NaN = no weight
  core::TimeValues t0;        // INT64_MIN = no time
  core::TimeValues t1;
  // Declared type names, position = type code; absent without a type role.
  std::optional<std::span<const std::string>> type_names;
  // Minimum for weight kinds distance and cost, sum otherwise.
  WeightMerge weight_merge = WeightMerge::Sum;
  // Edge times are approximate (anything but event times), so time-respecting
  // answers are upper bounds.
  bool approximate_times = false;
};

inline constexpr std::uint16_t kNoEdgeType = 65535;
inline constexpr std::int64_t kNoTime = INT64_MIN;

// The arrays of an opened dataset; borrowed, valid while the dataset lives.
GraphArrays graph_arrays(store::Dataset const& dataset);

}  // namespace orbel::analysis
