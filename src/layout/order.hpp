#pragma once
// Ordering rules of the layout engine, each a "less than" used with stable
// sorts (equal elements keep their order), and the seeded start positions of
// a community-graph piece. The order of slot names lives with the slot
// records (store::slot_name_order).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/random.hpp"
#include "store/dataset.hpp"
#include "layout/kernels.hpp"

namespace orbel::layout {

// The dataset's nodes in node-ID order (in index order where its ID index
// does not cover them), directed or not: where a layout numbers, visits,
// seeds or breaks a tie between nodes, it goes by this order, so that two
// files listing one graph, directed too, in other orders give the same
// positions per node ID. The node table's order only repeats the file's.
std::vector<std::uint32_t> nodes_in_id_order(store::Dataset const& dataset);

// Pieces of the community graph: larger summed node weight first (f64 sums
// from −0.0 in list order, IEEE total order); equal sums: smaller first
// community index first. Every piece holds at least one community.
void sort_pieces(std::vector<std::vector<std::uint32_t>>& pieces, std::span<double const> community_weight);

// Communities by member count, largest first; equal counts keep their order.
void sort_communities_by_size(std::vector<std::uint64_t>& communities, std::span<std::uint64_t const> member_count);

// Categories by the angle of their centroid around `centre`, smallest first
// (IEEE total order). Sums are per category in f64; counts at least 1.
struct CategorySums {
  double sum_x = 0, sum_y = 0;
  double count = 0;
};
void sort_categories_by_angle(std::vector<std::uint32_t>& categories, std::span<CategorySums const> sums,
                              std::array<double, 2> centre);

// Start positions of a piece of d communities: (rows[0][i] + j₁, rows[1][i] + j₂)
// (y from jitter alone with a single row), each jitter a unit draw rounded to
// f32 minus 0.5; two draws per community, x before y. Rows holding fewer than
// d values (or none) give no positions.
std::vector<Point> piece_start_positions(std::span<std::vector<float> const> rows, std::size_t d,
                                         core::Xoshiro256& generator);

}  // namespace orbel::layout
