/*
 * Orders and ranks rows by a numeric column and ties paged answers to their question. Values are
 * doubles, with NaN standing for a missing one. The sorting functions work on positions into the
 * values span, and only rank_top translates positions back into node rows. A cursor carries an
 * offset and the key from query_key, so check_cursor must be given a key computed from the same
 * scope, dataset fingerprint and question. No state is kept between calls, and
 * apply_response_budget alone modifies its argument.
 */
#include "control/query_order.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include <fmt/format.h>

#include "analysis/result_columns.hpp"
#include "control/args_digest.hpp"
#include "control_api/journal.hpp"
#include "control_api/row_order.hpp"
#include "core/base64.hpp"
#include "core/json/json.hpp"
#include "core/pool.hpp"

namespace orbel::control {

namespace ca = orbel::control_api;
namespace cs = column_source;

// A row past the end of a property or result column gives NaN instead of an out-of-range read.
// What remains must be a Degree, since std::get throws for another alternative.
double ranking_value(ColumnSource const& column, store::Dataset const& dataset, std::uint32_t row) {
  if (auto const* p = std::get_if<cs::Property>(&column.source)) {
    return p->values && row < p->values->size() ? (*p->values)[row] : std::nan("");
  }
  if (auto const* r = std::get_if<cs::Result>(&column.source)) {
    auto const& stored = r->loaded->columns[r->column];
    return row < stored.size() ? analysis::stored_column_value_f64(stored, row) : std::nan("");
  }
  return static_cast<double>(node_degree(dataset, std::get<cs::Degree>(column.source).direction, row));
}

namespace {

// The identity permutation, {0, 1, 2} for n = 3. Sorting it leaves the values in place, so
// comparators can look them up by position.
std::vector<std::uint32_t> positions(std::size_t n) {
  std::vector<std::uint32_t> out(n);
  std::iota(out.begin(), out.end(), std::uint32_t{0});
  return out;
}

}  // namespace

std::vector<std::uint32_t> neighbour_order(std::span<const double> values, std::span<const std::uint32_t> edge_rows) {
  auto order = positions(values.size());
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return ca::order_rows_descending(a, b, values, edge_rows);
  });
  return order;
}

// Returns positions, not node rows: values {2, NaN, 5} give {2, 0, 1} descending and {0, 2, 1}
// ascending.
std::vector<std::uint32_t> table_order(std::span<const double> values, std::span<const std::uint32_t> node_rows,
                                       bool descending) {
  auto order = positions(values.size());
  // Node rows are distinct, so the order is total and an unstable parallel
  // sort gives the stable sort's answer.
  core::parallel_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return ca::order_rows_by_direction(a, b, values, node_rows, descending);
  });
  return order;
}

// Selects twice, within each piece and then over the merged survivors, before sorting. With k = 2,
// descending, no node_rows and values {3, NaN, 7, 5}, the rows are {2, 3}, total is 3 and nulls is
// 1.
RankedNodes rank_top(std::span<const double> values, std::span<const std::uint32_t> node_rows, std::uint32_t k,
                     bool ascending) {
  RankedNodes out;
  // Without this exit, k - 1 below would wrap around. The values are not scanned, so both counts
  // stay 0.
  if (k == 0) return out;
  auto first = [&](std::uint32_t a, std::uint32_t b) {
    return ca::order_rows_by_direction(a, b, values, node_rows, !ascending);
  };
  // Each piece keeps its own k best positions; the order is total, so the k
  // best of all lie among them and the answer is that of one selection over
  // everything.
  std::size_t const n = values.size();
  constexpr std::size_t kPieceRows = std::size_t{1} << 16;
  // The division rounds down: 200000 rows make at most 3 pieces, and 50000 make 0, which is raised
  // to 1.
  std::size_t const pieces = std::max<std::size_t>(1, std::min(core::thread_count() * 4, n / kPieceRows));
  std::vector<std::vector<std::uint32_t>> kept(pieces);
  std::vector<std::uint64_t> counts(pieces), nulls(pieces);
  // Each piece writes only to its own slot p of kept, counts and nulls, so no lock is needed.
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    auto& mine = kept[p];
    for (std::size_t i = lo; i < hi; ++i) {
      if (std::isnan(values[i])) ++nulls[p];
      else mine.push_back(static_cast<std::uint32_t>(i));
    }
    // Taken before the cut to k, because total also covers the values that are not kept.
    counts[p] = mine.size();
    if (mine.size() > k) {
      std::nth_element(mine.begin(), mine.begin() + (k - 1), mine.end(), first);
      mine.resize(k);
      mine.shrink_to_fit();
    }
  });
  std::vector<std::uint32_t> order;
  for (std::size_t p = 0; p < pieces; ++p) {
    out.total += counts[p];
    out.nulls += nulls[p];
    order.insert(order.end(), kept[p].begin(), kept[p].end());
  }
  // With k = 10 and pieces holding 4 and 3 values, m is 7 and nothing is left to cut.
  auto const m = static_cast<std::size_t>(std::min<std::uint64_t>(k, out.total));
  if (m < order.size()) {
    if (m == 1) {
      order = {*std::min_element(order.begin(), order.end(), first)};
    } else {
      std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(m - 1), order.end(), first);
      order.resize(m);
    }
  }
  // Still needed after the selection, since nth_element leaves the kept positions in no particular
  // order.
  std::stable_sort(order.begin(), order.end(), first);
  out.rows.reserve(m);
  out.values.reserve(m);
  for (auto p : order) {
    out.rows.push_back(node_rows.empty() ? p : node_rows[p]);
    out.values.push_back(values[p]);
  }
  return out;
}

namespace {

// The cursor is left out so that every page of one question has the same key; otherwise sending
// the cursor of page one would change the key it is checked against.
json::Value query_key_value(std::string_view dataset_fingerprint, ca::Query const& query) {
  json::Value question = json::to_value(query);
  if (auto* object = question.as_object()) {
    std::erase_if(object->members(), [](json::Object::Member const& m) { return m.first == "cursor"; });
  }
  return json::Value(json::Value::Array{json::Value(std::string(dataset_fingerprint)), std::move(question)});
}

}  // namespace

std::string query_key_text(std::string_view scope_id, std::string_view dataset_fingerprint, ca::Query const& query) {
  return args_digest_text(scope_id, query_key_value(dataset_fingerprint, query));
}

std::string query_key(std::string_view scope_id, std::string_view dataset_fingerprint, ca::Query const& query) {
  return args_digest(scope_id, query_key_value(dataset_fingerprint, query));
}

std::string encode_cursor(std::uint64_t offset, std::string_view key) {
  return core::encode_base64url(ca::cursor_body_text(ca::CursorBody{offset, std::string(key)}));
}

std::expected<std::uint64_t, ca::ControlError> check_cursor(std::string_view cursor, std::string_view key) {
  auto not_ours = [] {
    return ca::make_control_error(ca::ErrorCode::InvalidArgument, "not a cursor of this API", false, "query.cursor");
  };
  auto bytes = core::decode_base64url(cursor);
  if (!bytes) return std::unexpected(not_ours());
  auto body = ca::read_cursor_body(*bytes);
  if (!body) return std::unexpected(not_ours());
  if (body->h != key) {
    return std::unexpected(ca::make_control_error(ca::ErrorCode::HandleExpired,
                                                  "the cursor belongs to a different query, scope or data version",
                                                  false, "query.cursor", "Repeat the query without a cursor."));
  }
  return body->o;
}

PageBounds page_bounds(std::uint64_t total, std::uint64_t offset, std::uint32_t limit) {
  if (offset >= total) return {total, total, false};
  // Taking the minimum with total - offset keeps the sum from overflowing. For total 250 and limit
  // 100, offset 100 gives {100, 200, true} and offset 200 gives {200, 250, false}.
  std::uint64_t const end = offset + std::min<std::uint64_t>(limit, total - offset);
  return {offset, end, end < total};
}

// Only the rows' own JSON is counted. Three rows of 30000 bytes pass the limit at the third, so
// two are kept.
void apply_response_budget(ca::QueryData& data) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < data.rows.size(); ++i) {
    auto text = json::write_compact(data.rows[i]);
    used += text ? text->size() : 0;
    if (used > kResponseBudgetBytes) {
      data.rows.resize(std::max<std::size_t>(i, 1));
      data.truncated = true;
      // A cursor counted from the uncut page would skip the rows dropped here.
      data.next_cursor.reset();
      data.column_notes.push_back(fmt::format("rows truncated at the {} KiB response budget; page with a smaller limit",
                                              kResponseBudgetBytes / 1024));
      return;
    }
  }
}

}  // namespace orbel::control
