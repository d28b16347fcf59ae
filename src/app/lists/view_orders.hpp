#pragma once
// Fixed orders of the analysis views' lists (community profile, lens,
// communities over time, hive plot, BioFabric, Sankey, class breaks).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbel::app::lists {

struct ProfileEntry {
  std::string column;
  std::string value;
  double member_share = 0.0;
  double overall_share = 0.0;
  bool operator==(ProfileEntry const&) const = default;
};
// "Most over-represented values": member share / overall share descending in
// the total order; collection order kept on equal ratios.
void order_profile_entries(std::vector<ProfileEntry>& entries);

struct CodeCount {
  std::uint32_t code = 0;
  std::uint64_t count = 0;
  bool operator==(CodeCount const&) const = default;
};
// Count descending, smaller code first: the profile's edges out and in, the
// lens picker, the bars of one slice and both Sankey lists.
void order_code_counts(std::span<CodeCount> entries);

struct Ribbon {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t members = 0;
  bool operator==(Ribbon const&) const = default;
};
// Earlier bar, later bar, member count, all ascending.
void order_ribbons(std::span<Ribbon> ribbons);

// One hive axis: positions by weighted degree ascending, smaller position
// first; a position beyond the degree array counts 0.
void order_hive_axis(std::span<std::uint64_t> positions, std::span<std::uint64_t const> weighted_degree);

// BioFabric rows: every position 0..n-1 by degree descending, smaller
// position first; element r is the node on row r.
std::vector<std::uint64_t> biofabric_row_order(std::span<std::uint64_t const> degree);
// The inverse of an order: rank[order[r]] = r.
std::vector<std::uint64_t> ranks_of(std::span<std::uint64_t const> order);

struct EdgeRows {
  std::uint64_t low_row = 0;
  std::uint64_t high_row = 0;
  std::uint64_t edge = 0;
  bool operator==(EdgeRows const&) const = default;
};
// BioFabric columns: lower row, upper row, edge position, all ascending.
void order_biofabric_columns(std::span<EdgeRows> edges);

// Custom class breaks: ascending total order, then every run of neighbours
// equal under == shrinks to its first element (-0 before +0 keeps -0; NaN
// never merges).
void sort_and_merge_class_breaks(std::vector<double>& breaks);

}  // namespace orbel::app::lists
