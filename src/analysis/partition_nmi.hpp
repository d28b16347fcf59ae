#pragma once
// Agreement of two partitions of the same nodes as their normalised mutual
// information 2·I / (H1 + H2): 1 for the same grouping (whatever the names
// of the communities), near 0 for unrelated ones.

#include <cstdint>
#include <span>

namespace orbel::analysis {

// One pair of compacted labels (indices into the count lists) and the number
// of nodes carrying both.
struct JointCount {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  double count = 0;
};

// In nats: Σ (n_xy / N) · ln(n_xy · N / (c_x · c_y)).
double mutual_information(std::span<const JointCount> joint, std::span<const double> first_counts,
                          std::span<const double> second_counts, double n);

// Compares the first min(|first|, |second|) nodes, skipping nodes unassigned
// (kNoCommunity) in either. 1 when no node is compared or both entropies are
// 0. Symmetric in its arguments.
double partition_nmi(std::span<const std::uint32_t> first, std::span<const std::uint32_t> second);

}  // namespace orbel::analysis
