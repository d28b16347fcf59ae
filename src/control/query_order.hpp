#pragma once
// How agent queries order and rank nodes, cut answers into pages, tie a table
// page to its question with a cursor, and keep an answer's rows under a fixed
// size. Every order is total (ties fall back to a row number), so answers do
// not depend on the sorting method.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/columns.hpp"
#include "control_api/error.hpp"
#include "control_api/query_args.hpp"
#include "control_api/work_answers.hpp"
#include "store/dataset.hpp"

namespace orbel::control {

inline constexpr std::uint32_t kDefaultPageLimit = 100;
inline constexpr std::uint32_t kMaxPageLimit = 1000;
inline constexpr std::size_t kResponseBudgetBytes = 65536;

// The float a node is ordered or ranked by, NaN for none: a numeric property's
// value (NaN for a source resolved without values), a stored result's element,
// or the node's edge count in the whole dataset. `row` is below the node count.
double ranking_value(ColumnSource const& column, store::Dataset const& dataset, std::uint32_t row);

// Positions 0..n-1 of neighbour rows reordered by value, highest first, NaN
// last, equal values by edge row; rows that tie completely (a self-loop
// listed once per direction) keep their listed order.
std::vector<std::uint32_t> neighbour_order(std::span<const double> values, std::span<const std::uint32_t> edge_rows);

// Positions 0..n-1 of distinct node rows reordered by value, ascending or
// descending, NaN last either way, equal values by node row. Empty
// `node_rows` stands for the rows 0..n-1 (every node of a dataset).
std::vector<std::uint32_t> table_order(std::span<const double> values, std::span<const std::uint32_t> node_rows,
                                       bool descending);

struct RankedNodes {
  std::vector<std::uint32_t> rows;  // node rows, best first
  std::vector<double> values;       // their values
  std::uint64_t total = 0;          // nodes with a value
  std::uint64_t nulls = 0;          // nodes without one (not ranked)
};
// The min(k, total) best of distinct node rows: largest values first (smallest
// with `ascending`), equal values by node row; NaN values take no part. Only
// the kept ones are sorted. Empty `node_rows` stands for the rows 0..n-1.
RankedNodes rank_top(std::span<const double> values, std::span<const std::uint32_t> node_rows, std::uint32_t k,
                     bool ascending);

// The hashed text of a query key: the canonical compact JSON of
// [scope_id, [dataset_fingerprint, question]], the question with every field
// (absent ones null) and without its cursor.
std::string query_key_text(std::string_view scope_id, std::string_view dataset_fingerprint,
                           control_api::Query const& query);
// 16 lower-case hexadecimal digits of its XXH3-64.
std::string query_key(std::string_view scope_id, std::string_view dataset_fingerprint,
                      control_api::Query const& query);

// {"o":offset,"h":key} in URL-safe Base64 without padding.
std::string encode_cursor(std::uint64_t offset, std::string_view key);
// The offset of a cursor issued for `key`. Anything that is not such a cursor
// is INVALID_ARGUMENT; a cursor of another question, scope or data version is
// HANDLE_EXPIRED. Both on "query.cursor".
std::expected<std::uint64_t, control_api::ControlError> check_cursor(std::string_view cursor, std::string_view key);

// The [begin, end) rows of a page and whether rows remain after it; an offset
// at or beyond the total gives an empty page with nothing remaining.
struct PageBounds {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool more = false;
};
PageBounds page_bounds(std::uint64_t total, std::uint64_t offset, std::uint32_t limit);

// Cuts the rows where their compact JSON reaches the response budget (always
// keeping the first row), marks the answer truncated, drops its cursor and
// says so in a column note. Answers within the budget are left alone.
void apply_response_budget(control_api::QueryData& data);

}  // namespace orbel::control
